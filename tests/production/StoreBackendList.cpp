// The implementations the record store contract suite runs on.
#include "SqliteBackend.h"

namespace VTQ_TEST {

std::vector<STORE_BACKEND_PARAM> StoreBackends()
{
    return {
        {"Sqlite", MakeSqliteBackend},
    };
}

}  // namespace VTQ_TEST
