/*
 * Wraps one libpq connection and sorts what happens on it into done, lost or refused. Connect
 * stores the handle, Exec sends statements over it, and Exec hands a failed result to Fail, which
 * saves the message and SQLSTATE and closes the handle when the connection is gone. After PG_LOST
 * the caller has to Connect again before the next Exec can work. A successful Exec leaves
 * m_strError alone, so the reason of a failure outlives a ROLLBACK that succeeds.
 */
#include "production/PgConnection.h"

#include <libpq-fe.h>

namespace VTQ_PRODUCTION {

namespace {

// Line breaks inside the text become spaces and those at the end go away, so a message of two
// lines reads as one. Null gives "".
std::string OneLine(const char* psz)
{
    std::string s = psz != nullptr ? psz : "";
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Classes of SQLSTATE that mean the server went away rather than refused the statement:
// connection exceptions (08), operator intervention (57: shutdown, crash, cannot connect
// now).
bool IsConnectionState(const std::string& state) { return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0; }

}  // namespace

CPgConnection::~CPgConnection() { Close(); }

void CPgConnection::Close()
{
    if (m_pConn != nullptr)
        PQfinish(m_pConn);
    m_pConn = nullptr;
}

// PQstatus tells what libpq last saw and asks the server nothing; a server that vanished meanwhile
// is noticed by the next Exec.
bool CPgConnection::IsOpen() const { return m_pConn != nullptr && PQstatus(m_pConn) == CONNECTION_OK; }

int CPgConnection::Connect(const std::string& szConnString)
{
    Close();
    // The caller's string comes last, so its own settings win over these defaults.
    const char* keywords[] = {"connect_timeout", "application_name", "keepalives_idle", "dbname", nullptr};
    const char* values[] = {"5", "vtq4620", "10", szConnString.c_str(), nullptr};
    // The 1 makes libpq expand dbname as a whole connection string.
    m_pConn = PQconnectdbParams(keywords, values, 1);
    if (m_pConn != nullptr && PQstatus(m_pConn) == CONNECTION_OK) {
        m_strError.clear();
        // Our notices (e.g. "relation already exists, skipping") are not the user's business.
        PQsetNoticeProcessor(
            m_pConn, [](void*, const char*) {}, nullptr);
        return PG_OK;
    }
    // The message belongs to the handle, so it is copied before Close frees it.
    m_strError = m_pConn != nullptr ? OneLine(PQerrorMessage(m_pConn)) : "out of memory";
    Close();
    // A refusal by a running server (bad password, no such database or role) does not
    // get better by waiting; anything else may be a server that is down.
    const bool bRefused = m_strError.find("authentication failed") != std::string::npos ||
                          m_strError.find("does not exist") != std::string::npos ||
                          m_strError.find("no password supplied") != std::string::npos ||
                          m_strError.find("no pg_hba.conf entry") != std::string::npos ||
                          m_strError.find("permission denied") != std::string::npos;
    return bRefused ? PG_REFUSED : PG_LOST;
}

// Takes ownership of pResult, which is null when libpq could not make a result.
int CPgConnection::Fail(pg_result* pResult)
{
    m_strState.clear();
    if (pResult != nullptr) {
        const char* pszState = PQresultErrorField(pResult, PG_DIAG_SQLSTATE);
        if (pszState != nullptr)
            m_strState = pszState;
        m_strError = OneLine(PQresultErrorMessage(pResult));
        PQclear(pResult);
    } else {
        m_strError = OneLine(PQerrorMessage(m_pConn));
    }
    if (m_strError.empty())
        m_strError = OneLine(PQerrorMessage(m_pConn));
    // Both tests are needed: the server can announce its shutdown with a 57P code while PQstatus
    // still says OK. A unique violation (23505) meets neither and keeps the connection open.
    if (PQstatus(m_pConn) != CONNECTION_OK || IsConnectionState(m_strState)) {
        Close();
        return PG_LOST;
    }
    return PG_REFUSED;
}

int CPgConnection::Exec(const char* pszSql, const std::vector<std::optional<std::string>>& params, PG_ROWS* pRows)
{
    if (!IsOpen()) {
        m_strError = "not connected to the server";
        return PG_LOST;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    pg_result* pResult =
        PQexecParams(m_pConn, pszSql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = pResult != nullptr ? PQresultStatus(pResult) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return Fail(pResult);
    // Rows are replaced on success only; after a failure pRows holds what it held before.
    if (pRows != nullptr) {
        pRows->Rows.clear();
        const int nRows = PQntuples(pResult), nCols = PQnfields(pResult);
        for (int r = 0; r < nRows; ++r) {
            std::vector<std::optional<std::string>> row;
            for (int c = 0; c < nCols; ++c) {
                if (PQgetisnull(pResult, r, c))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(
                        std::string(PQgetvalue(pResult, r, c), static_cast<size_t>(PQgetlength(pResult, r, c))));
            }
            pRows->Rows.push_back(std::move(row));
        }
        // Commands such as BEGIN give an empty string here, on which std::stoll would throw.
        const char* pszAffected = PQcmdTuples(pResult);
        pRows->qwAffected = (pszAffected != nullptr && pszAffected[0] != '\0') ? std::stoll(pszAffected) : 0;
    }
    PQclear(pResult);
    return PG_OK;
}

}  // namespace VTQ_PRODUCTION
