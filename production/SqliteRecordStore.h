// CSqliteRecordStore: the production record of one station in an SQLite file, in WAL
// mode with full syncs, so that a committed serial number survives a kill or a power
// loss. The schema is in the README ("The production record").
#pragma once

#include <mutex>
#include <string>

#include "production/IRecordStore.h"

struct sqlite3;

namespace VTQ_PRODUCTION {

constexpr int kSqliteBusyTimeoutMs = 5000;

class CSqliteRecordStore final : public IRecordStore {
public:
    // szPath: the database file (a writer makes it when missing; its folder must exist).
    // nBusyTimeoutMs: how long a call waits for another process's transaction, and how
    // long Open waits for another process that is making the same new record.
    CSqliteRecordStore(std::string szPath, std::string szStation, int nBusyTimeoutMs = kSqliteBusyTimeoutMs,
                       ERecordAccess access = RECORD_WRITE);
    ~CSqliteRecordStore() override;
    CSqliteRecordStore(const CSqliteRecordStore&) = delete;
    CSqliteRecordStore& operator=(const CSqliteRecordStore&) = delete;

    int Open() override;
    int SchemaVersion() const override;
    bool MadeSchema() const override;
    int StartRun(RUN_RECORD& run) override;
    int BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board) override;
    int FinishBoard(const BOARD_RECORD& board) override;
    int RecordUntouchedBoard(int64_t qwRunId, BOARD_RECORD& board) override;
    int FinishRun(const RUN_RECORD& run) override;
    int ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards) override;
    int ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs) override;
    std::string LastError() const override;

private:
    int OpenLocked();
    int SetWalMode();
    int CreateOrUpgradeSchema();
    int ReadSchema();
    // The schema version of the open file (0: none) or a refusal of a file that is not
    // ours; inside a transaction.
    int FindSchemaVersion(int& nVersion);
    int PeekSchemaVersion(int& nVersion);
    // Moves the run's passed and failed counts by a board's change of result.
    int CountInRun(int64_t qwRunId, const std::string& szBefore, const std::string& szAfter);
    // Maps an SQLite result to an EStoreResult and keeps the message.
    int Fail(int nSqliteCode, const std::string& szWhat);
    int Exec(const char* pszSql, const char* pszWhat);
    void Rollback();

    std::string m_szPath;
    std::string m_szStation;
    int m_nBusyTimeoutMs;
    ERecordAccess m_nAccess;
    sqlite3* m_pDb = nullptr;
    int m_nSchemaVersion = 0;
    bool m_bMadeSchema = false;
    mutable std::mutex m_Mutex;
    std::string m_szLastError;
};

}  // namespace VTQ_PRODUCTION
