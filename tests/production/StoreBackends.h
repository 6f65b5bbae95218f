// The record store implementations the contract suite runs on. Each backend gives
// every test a fresh, empty store location; a backend that cannot (no server) says why,
// and its tests are skipped with that line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "production/IRecordStore.h"

namespace VTQ_TEST {

class IStoreBackend {
public:
    virtual ~IStoreBackend() = default;
    // Makes a fresh, empty location; false with why when none can be had.
    virtual bool Prepare(std::string& why) = 0;
    // The --db value of the location (for child processes and MakeRecordStore).
    virtual std::string Location() const = 0;
    // A new store object (a connection of its own) on the location, not opened.
    virtual std::unique_ptr<VTQ_PRODUCTION::IRecordStore>
    Make(const std::string& station, VTQ_PRODUCTION::ERecordAccess access = VTQ_PRODUCTION::RECORD_WRITE) = 0;
    // Writes a raw schema version into an opened location, as a newer tool would.
    virtual bool ForceSchemaVersion(int version) = 0;
    // The location holds nothing: no file, or no table.
    virtual bool IsEmpty() = 0;
    // The passed and failed counts of a run as its row in the runs table holds them,
    // read past the store (what a query of the table shows).
    virtual bool RunCounts(int64_t qwRunId, int& nPassed, int& nFailed) = 0;
};

struct STORE_BACKEND_PARAM {
    std::string szName;  // the test name suffix: Sqlite, Postgres
    std::function<std::unique_ptr<IStoreBackend>()> Make;
};

// Every implementation the suite runs on (StoreBackendList.cpp).
std::vector<STORE_BACKEND_PARAM> StoreBackends();

inline std::string BackendName(const testing::TestParamInfo<STORE_BACKEND_PARAM>& info) { return info.param.szName; }

}  // namespace VTQ_TEST
