// The SQLite store on a file in a temporary directory of its own.
#pragma once

#include "StoreBackends.h"

namespace VTQ_TEST {

std::unique_ptr<IStoreBackend> MakeSqliteBackend();

}  // namespace VTQ_TEST
