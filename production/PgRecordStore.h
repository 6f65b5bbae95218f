// CPgRecordStore: the production record in PostgreSQL, for lines with several
// stations. Serial numbers come from the server, one transaction per board, under a
// row lock shared by all stations. When the server goes away, the final rows of the
// boards under way are kept in the station's journal (CPgJournal) and sent when it is
// back: at the next board, by SyncJournal (`vtq4620 report --sync`) or at the next Open.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "production/IRecordStore.h"
#include "production/PgConnection.h"
#include "production/PgJournal.h"

namespace VTQ_PRODUCTION {

struct PG_STORE_OPTIONS {
    std::string szConnString;   // refused by Open when it carries a password
    std::string szStation;      // for the rows that name none
    std::string szJournalPath;  // empty: DefaultPgJournalPath()
    // A reader only SELECTs: it makes no schema and no journal (it sends a journal that
    // is there, when its role may). Only a writer makes its journal.
    ERecordAccess nAccess = RECORD_WRITE;
    // How long BeginBoard waits for a server that went away before it gives up (the
    // board then gets no serial and nothing is written to it).
    int nReconnectWaitMs = 60000;
    // One line for the operator: the server went away, came back, rows were sent.
    std::function<void(const std::string&)> Notice;
};

class CPgRecordStore final : public IRecordStore {
public:
    explicit CPgRecordStore(PG_STORE_OPTIONS options);

    int Open() override;
    int SchemaVersion() const override { return m_nSchemaVersion; }
    bool MadeSchema() const override { return m_bMadeSchema; }
    int StartRun(RUN_RECORD& run) override;
    // STORE_UNREACHABLE when the server stayed away for the whole wait.
    int BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board) override;
    int FinishBoard(const BOARD_RECORD& board) override;
    int RecordUntouchedBoard(int64_t qwRunId, BOARD_RECORD& board) override;
    int FinishRun(const RUN_RECORD& run) override;
    int ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards) override;
    int ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs) override;
    std::string LastError() const override;

    // Sends what the journal keeps for this server; needs no Open. STORE_UNREACHABLE
    // when the server is still away (the journal keeps the rows).
    int SyncJournal(int& nSent, int& nKept) override;
    // Rows the journal keeps for this server (boards and run ends).
    int JournalCount(int& nPending);
    const std::string& JournalPath() const { return m_Journal.Path(); }

private:
    int EnsureConnected();
    int WaitForServer();
    // Connects and checks the schema as the access says (Open's and SyncJournal's).
    int ConnectAndCheck();
    // Sends the journal; nSent counts the rows this call took out of it.
    int SendJournalLocked(int& nSent);
    int CountJournalLocked(int& nPending);
    int UpdateBoard(const BOARD_RECORD& board);
    int UpdateRun(const RUN_RECORD& run);
    int InsertUntouched(const BOARD_RECORD& board, int64_t& qwBoardId);
    int InsertBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board);
    int Failed(int nPg, const std::string& szWhat);
    void Notice(const std::string& line);

    PG_STORE_OPTIONS m_Options;
    std::string m_strTarget;  // the server's display name, never with a secret
    CPgConnection m_Conn;
    CPgJournal m_Journal;
    mutable std::mutex m_Mutex;
    std::string m_strError;
    std::string m_strRefusal;  // why the server refused the last row sent to it
    int m_nSchemaVersion = 0;
    bool m_bMadeSchema = false;
    bool m_bOpen = false;
    bool m_bAway = false;  // the server was found gone and not yet back
};

}  // namespace VTQ_PRODUCTION
