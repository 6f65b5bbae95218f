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
    // szPath: the database file (made when missing and bMayCreate; its folder must exist).
    // nBusyTimeoutMs: how long a call waits for another process's transaction.
    CSqliteRecordStore(std::string szPath, std::string szStation, int nBusyTimeoutMs = kSqliteBusyTimeoutMs,
                       bool bMayCreate = true);
    ~CSqliteRecordStore() override;
    CSqliteRecordStore(const CSqliteRecordStore&) = delete;
    CSqliteRecordStore& operator=(const CSqliteRecordStore&) = delete;

    int Open() override;
    int SchemaVersion() const override;
    int StartRun(RUN_RECORD& run) override;
    int BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board) override;
    int FinishBoard(const BOARD_RECORD& board) override;
    int FinishRun(const RUN_RECORD& run) override;
    int ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards) override;
    int ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs) override;
    std::string LastError() const override;

private:
    int CreateOrUpgradeSchema();
    // Maps an SQLite result to an EStoreResult and keeps the message.
    int Fail(int nSqliteCode, const std::string& szWhat);
    int Exec(const char* pszSql, const char* pszWhat);
    void Rollback();

    std::string m_szPath;
    std::string m_szStation;
    int m_nBusyTimeoutMs;
    bool m_bMayCreate;
    sqlite3* m_pDb = nullptr;
    int m_nSchemaVersion = 0;
    mutable std::mutex m_Mutex;
    std::string m_szLastError;
};

}  // namespace VTQ_PRODUCTION
