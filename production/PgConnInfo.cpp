#include "production/PgConnInfo.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>

namespace VTQ_PRODUCTION {

namespace {

constexpr const char* kPassFileAdvice =
    "put the password in the password file instead (a line host:port:database:user:password in ~/.pgpass, "
    "or in the file PGPASSFILE names, readable by its owner only)";

// The parsed keywords with a value; empty with why when libpq cannot parse the string.
bool ParseConnString(const std::string& szDb, std::map<std::string, std::string>& values, std::string& why)
{
    char* pszError = nullptr;
    PQconninfoOption* pOptions = PQconninfoParse(szDb.c_str(), &pszError);
    if (pOptions == nullptr) {
        // libpq's message quotes no part of the string's values.
        why = pszError != nullptr ? pszError : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        PQfreemem(pszError);
        return false;
    }
    for (PQconninfoOption* p = pOptions; p->keyword != nullptr; ++p)
        if (p->val != nullptr && p->val[0] != '\0')
            values[p->keyword] = p->val;
    PQconninfoFree(pOptions);
    return true;
}

}  // namespace

bool CheckPgConnString(const std::string& szDb, std::string& why)
{
    std::map<std::string, std::string> values;
    std::string parseError;
    if (!ParseConnString(szDb, values, parseError)) {
        why = "the PostgreSQL connection string cannot be read: " + parseError;
        return false;
    }
    if (values.count("password") != 0) {
        why = std::string("the PostgreSQL connection string carries a password, which would show in the "
                          "process list and in logs; remove it and ") +
              kPassFileAdvice;
        return false;
    }
    const char* pszEnv = std::getenv("PGPASSWORD");
    if (pszEnv != nullptr && pszEnv[0] != '\0') {
        why = std::string("PGPASSWORD is set, which other processes can read; unset it and ") + kPassFileAdvice;
        return false;
    }
    return true;
}

std::string PgDisplayName(const std::string& szDb)
{
    std::map<std::string, std::string> values;
    std::string why;
    if (!ParseConnString(szDb, values, why))
        return "PostgreSQL (unreadable connection string)";
    std::string out;
    if (values.count("user"))
        out += values["user"] + "@";
    out += values.count("host") ? values["host"] : (values.count("hostaddr") ? values["hostaddr"] : "localhost");
    if (values.count("port"))
        out += ":" + values["port"];
    out += "/" + (values.count("dbname") ? values["dbname"] : std::string());
    return out;
}

}  // namespace VTQ_PRODUCTION
