// Telling a PostgreSQL connection string from an SQLite path needs no libpq, so that
// a build without PostgreSQL still recognises one and refuses it by name.
#include "production/PgConnInfo.h"

#include <cctype>

namespace VTQ_PRODUCTION {

bool IsPgConnString(const std::string& szDb)
{
    if (szDb.rfind("postgresql://", 0) == 0 || szDb.rfind("postgres://", 0) == 0)
        return true;
    // key=value: a keyword of letters and underscores, then '='.
    size_t i = 0;
    while (i < szDb.size() && std::isspace(static_cast<unsigned char>(szDb[i])))
        ++i;
    const size_t nStart = i;
    while (i < szDb.size() && (std::isalpha(static_cast<unsigned char>(szDb[i])) || szDb[i] == '_'))
        ++i;
    if (i == nStart)
        return false;
    while (i < szDb.size() && std::isspace(static_cast<unsigned char>(szDb[i])))
        ++i;
    return i < szDb.size() && szDb[i] == '=';
}

}  // namespace VTQ_PRODUCTION
