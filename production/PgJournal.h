// The station's journal of the PostgreSQL record: a small local SQLite file that keeps
// the final rows of boards (and the ends of runs) that finished while the server could
// not be reached, and the rows of boards that got no serial while it stayed away, until
// they are sent. Each entry is keyed by the server, the station and the row's id on the
// server (a board without a row there yet: its run, place and start), so keeping one
// twice or sending one again changes nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "production/IRecordStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace VTQ_PRODUCTION {

// $XDG_DATA_HOME/vtq4620/pg-journal.db (or ~/.local/share/vtq4620/pg-journal.db).
std::string DefaultPgJournalPath();

class CPgJournal {
public:
    explicit CPgJournal(std::string szPath) : m_strPath(std::move(szPath)) {}
    ~CPgJournal();
    CPgJournal(const CPgJournal&) = delete;
    CPgJournal& operator=(const CPgJournal&) = delete;

    // Opens the file, creating it and its directory on first use unless !bCreate (a
    // reader's: a journal that does not exist keeps nothing, and IsOpen() stays false).
    // false with why.
    bool Open(std::string& why, bool bCreate = true);
    bool IsOpen() const { return m_pDb != nullptr; }
    const std::string& Path() const { return m_strPath; }

    // Keeps a board's final row or a run's end for `szTarget` (the server's display
    // name). Durable when it returns true.
    bool KeepBoard(const std::string& szTarget, const BOARD_RECORD& board, std::string& why);
    bool KeepRun(const std::string& szTarget, const RUN_RECORD& run, std::string& why);
    // Keeps the whole row of a board that has none on the server yet (it got no serial).
    bool KeepNewBoard(const std::string& szTarget, const BOARD_RECORD& board, std::string& why);

    // What is kept for szTarget, oldest first.
    bool Boards(const std::string& szTarget, std::vector<BOARD_RECORD>& boards, std::string& why);
    bool Runs(const std::string& szTarget, std::vector<RUN_RECORD>& runs, std::string& why);
    bool NewBoards(const std::string& szTarget, std::vector<BOARD_RECORD>& boards, std::string& why);
    // Forgets an entry once the server holds it; bDropped tells whether this call
    // removed it (false: another process sending the same journal did).
    bool DropBoard(const std::string& szTarget, const BOARD_RECORD& board, bool& bDropped, std::string& why);
    bool DropRun(const std::string& szTarget, const RUN_RECORD& run, bool& bDropped, std::string& why);
    bool DropNewBoard(const std::string& szTarget, const BOARD_RECORD& board, bool& bDropped, std::string& why);

private:
    bool Exec(const char* pszSql, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row, std::string& why);

    std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    int m_nChanges = 0;  // rows the last statement changed
};

}  // namespace VTQ_PRODUCTION
