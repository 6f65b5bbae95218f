// CSimBench: the persistent bench behind --simulate: a directory with one chip
// file per simulated chip. It lists, adds and removes chips, attaches them to a
// CSimHidBackend and, while attached, turns chip files appearing in or leaving
// the directory into plugged and unplugged devices (and so into plug notices),
// served through the backend's NotifyFd (where the system has no directory watch,
// every dispatch rescans the directory). A chip with seeded faults meets them on
// every device it becomes; one that a replug fault unplugged is plugged in again
// once its time has come, at a dispatch of the backend's notices. Used on one thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimBenchDir.h"
#include "sim/SimChipFile.h"
#include "sim/SimHidBackend.h"

namespace VTQ_SIM {

class CSimBench {
public:
    CSimBench() = default;
    ~CSimBench();
    CSimBench(const CSimBench&) = delete;
    CSimBench& operator=(const CSimBench&) = delete;

    // Opens the directory, creating it (0700) when missing. kBenchOk or kBenchDirectory.
    int Open(const std::string& directory);
    const std::string& Directory() const { return m_strDirectory; }

    // The valid chips in name order; every file that looks like a chip file but is
    // not one gives a line in pErrors. kBenchOk, kBenchNotOpen or kBenchDirectory.
    int ListChips(std::vector<SIM_CHIP_FILE>& chips, std::vector<std::string>* pErrors = nullptr);
    // Adds a chip with the given content (at most the EEPROM's size; the rest is
    // erased to 0xFF). An empty name picks "chip-<VID>-<PID>", with "-2", "-3" ...
    // when taken; pName receives the name used.
    int AddChip(const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length, std::string* pName = nullptr);
    int RemoveChip(const std::string& name);

    // Plugs every valid chip into backend and follows the directory from then on.
    // A backend destroyed first ends the attachment by itself. The backend's report
    // record is switched off, as a tool runs for hours on a bench (a test may switch
    // it on again). Files that could not be taken are
    // reported through LastErrors. kBenchOk, kBenchNotOpen or kBenchDirectory.
    int Attach(CSimHidBackend& backend);
    // Unplugs the chips it plugged and stops following the directory.
    void Detach();
    // The backend's device of an attached chip; kNoSimDevice when it has none.
    SimDeviceId DeviceOf(const std::string& name) const;
    // What went wrong: the files not taken at the last Attach, Rescan or directory
    // change, or the reason a failed Open, AddChip or RemoveChip gave.
    const std::vector<std::string>& LastErrors() const { return m_vLastErrors; }
    // Brings the attached devices in line with the directory now (the watch calls it).
    void Rescan();

private:
    bool m_bColdPlug = false;  // set while Attach takes the chips already there
    struct ATTACHED {
        SimDeviceId nDevice = kNoSimDevice;
        SIM_FILE_ID FileId;
        std::shared_ptr<CSimFaults> pFaults;  // null for a chip without faults
    };

    // Chips that a replug fault unplugged and whose time to come back has come.
    void ReplugDue();

    int ListNames(std::vector<std::string>& names, std::vector<std::string>* pOthers);
    void OnWatchReadable();
    void OnBackendGone();

    std::string m_strDirectory;
    CSimBenchDir m_Dir;
    CSimHidBackend* m_pBackend = nullptr;
    std::map<std::string, ATTACHED> m_mapAttached;
    // The faults of a chip on its way back from a replug: the same stream goes on.
    std::map<std::string, std::shared_ptr<CSimFaults>> m_mapReplugging;
    std::vector<std::string> m_vLastErrors;
};

}  // namespace VTQ_SIM
