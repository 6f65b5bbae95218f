// One libpq connection of the PostgreSQL record: parameterised statements only (the
// SQL text is always ours; values from outside go as parameters), transactions, and
// telling a lost connection apart from a statement the server refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace VTQ_PRODUCTION {

// The rows of one statement, as text (NULL as nullopt).
struct PG_ROWS {
    std::vector<std::vector<std::optional<std::string>>> Rows;
    int64_t qwAffected = 0;  // rows an INSERT, UPDATE or DELETE touched
};

enum EPgResult : int {
    PG_OK = 0,
    PG_LOST = 1,     // the server cannot be reached or the connection broke
    PG_REFUSED = 2,  // the server answered with an error (constraint, syntax, rights)
};

class CPgConnection {
public:
    CPgConnection() = default;
    ~CPgConnection();
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;

    // Connects (closing any earlier connection). PG_LOST when the server cannot be
    // reached, PG_REFUSED when it refuses us (authentication, no such database).
    int Connect(const std::string& szConnString);
    bool IsOpen() const;
    void Close();

    // Runs one statement with $1.. bound to `params`. `rows` may be null.
    int Exec(const char* pszSql, const std::vector<std::optional<std::string>>& params = {}, PG_ROWS* pRows = nullptr);

    // The server's or libpq's message of the last failure, one line.
    const std::string& LastError() const { return m_strError; }
    // The SQLSTATE of the last refused statement ("" otherwise).
    const std::string& LastState() const { return m_strState; }

private:
    int Fail(pg_result* pResult);

    pg_conn* m_pConn = nullptr;
    std::string m_strError;
    std::string m_strState;
};

// Runs BEGIN, then body(), then COMMIT; ROLLBACK when body returns non-zero or the
// commit fails. body's result (or the commit's) is returned.
template <typename BODY>
int PgTransaction(CPgConnection& conn, BODY body)
{
    int nResult = conn.Exec("BEGIN");
    if (nResult != PG_OK)
        return nResult;
    nResult = body();
    if (nResult == PG_OK)
        nResult = conn.Exec("COMMIT");
    if (nResult != PG_OK && conn.IsOpen())
        conn.Exec("ROLLBACK");
    return nResult;
}

}  // namespace VTQ_PRODUCTION
