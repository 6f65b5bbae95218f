#include "sim/SimBench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/Paths.h"
#include "common/Trace.h"

namespace VTQ_SIM {

namespace {

constexpr unsigned kBenchDirMode = 0700;
constexpr int kMaxNameSuffix = 1000;

// A directory entry concerns the bench when it is a chip file's (a dot hides the
// half-made files).
bool IsChipFileName(const std::string& name)
{
    const size_t suffix = sizeof kChipFileSuffix - 1;
    return !name.empty() && name[0] != '.' && name.size() > suffix &&
           name.compare(name.size() - suffix, suffix, kChipFileSuffix) == 0;
}

}  // namespace

CSimBench::~CSimBench()
{
    Detach();
    m_Dir.Close();
}

int CSimBench::Open(const std::string& directory)
{
    Detach();
    m_Dir.Close();
    m_strDirectory = directory;
    m_vLastErrors.clear();
    std::string why = "no directory named";
    if (directory.empty() || !VTQ_COMMON::MakeDirectories(directory, kBenchDirMode, why)) {
        m_vLastErrors.push_back("bench directory '" + directory + "': " + why);
        return kBenchDirectory;
    }
    if (!m_Dir.Open(directory, why)) {
        m_vLastErrors.push_back("bench directory '" + directory + "': cannot open: " + why);
        return kBenchDirectory;
    }
    return kBenchOk;
}

int CSimBench::ListNames(std::vector<std::string>& names, std::vector<std::string>* pOthers)
{
    names.clear();
    if (!m_Dir.IsOpen())
        return kBenchNotOpen;
    std::vector<std::string> entries;
    if (!m_Dir.ListNames(entries))
        return kBenchDirectory;
    for (const std::string& entry : entries) {
        if (!IsChipFileName(entry))
            continue;
        const std::string name = ChipNameOfFile(entry);
        if (!name.empty())
            names.push_back(name);
        else if (pOthers)
            pOthers->push_back("chip file '" + entry +
                               "': the name is not a chip name (letters, digits, _ and -, at most 64)");
    }
    std::sort(names.begin(), names.end());
    return kBenchOk;
}

int CSimBench::ListChips(std::vector<SIM_CHIP_FILE>& chips, std::vector<std::string>* pErrors)
{
    chips.clear();
    std::vector<std::string> names;
    const int result = ListNames(names, pErrors);
    if (result != kBenchOk)
        return result;
    for (const auto& name : names) {
        SIM_CHIP_FILE chip;
        SIM_FILE_ID id;
        std::string error;
        if (ReadChipFile(m_Dir, name, chip, id, nullptr, error) == kBenchOk)
            chips.push_back(chip);
        else if (pErrors)
            pErrors->push_back(error);
    }
    return kBenchOk;
}

int CSimBench::AddChip(const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length, std::string* pName)
{
    if (!m_Dir.IsOpen())
        return kBenchNotOpen;
    SIM_CHIP_FILE named = chip;
    std::string error;
    int result;
    if (!named.strName.empty()) {
        result = CreateChipFile(m_Dir, named, content, length, error);
    } else {
        char base[32];
        std::snprintf(base, sizeof base, "chip-%04X-%04X", chip.wVID, chip.wPID);
        result = kBenchExists;
        for (int n = 1; n <= kMaxNameSuffix && result == kBenchExists; ++n) {
            named.strName = n == 1 ? std::string(base) : std::string(base) + "-" + std::to_string(n);
            result = CreateChipFile(m_Dir, named, content, length, error);
        }
    }
    if (result != kBenchOk) {
        m_vLastErrors = {error};
        return result;
    }
    if (pName)
        *pName = named.strName;
    // A journal left by an earlier chip of that name is not this one's.
    std::string none;
    m_Dir.RemoveFile(named.strName + kFaultJournalSuffix, none);
    if (m_pBackend)
        Rescan();
    return kBenchOk;
}

int CSimBench::RemoveChip(const std::string& name)
{
    if (!m_Dir.IsOpen())
        return kBenchNotOpen;
    if (!IsValidChipName(name)) {
        m_vLastErrors = {"'" + name + "' is not a chip name"};
        return kBenchBadArgument;
    }
    const std::string fileName = name + kChipFileSuffix;
    std::string why;
    const int removed = m_Dir.RemoveFile(fileName, why);
    if (removed != kBenchOk) {
        m_vLastErrors = {"chip file '" + fileName + "': " + why};
        return removed;
    }
    // Its fault journal, if it had one, goes with it.
    m_Dir.RemoveFile(name + kFaultJournalSuffix, why);
    if (m_pBackend)
        Rescan();
    return kBenchOk;
}

int CSimBench::Attach(CSimHidBackend& backend)
{
    if (!m_Dir.IsOpen())
        return kBenchNotOpen;
    Detach();
    m_pBackend = &backend;
    backend.SetRecording(false);
    m_Dir.StartWatch();
    // The backend going first ends the attachment instead of leaving a dangling pointer.
    backend.SetNoticeSource(
        m_Dir.WatchFd(), [this] { OnWatchReadable(); }, [this] { OnBackendGone(); });
    // The chips already on the bench were plugged in before the tool started.
    m_bColdPlug = true;
    Rescan();
    m_bColdPlug = false;
    return kBenchOk;
}

void CSimBench::OnBackendGone()
{
    m_Dir.StopWatch();
    m_mapAttached.clear();
    m_pBackend = nullptr;
}

void CSimBench::Detach()
{
    if (!m_pBackend)
        return;
    m_pBackend->SetNoticeSource(-1, nullptr);
    m_Dir.StopWatch();
    for (const auto& [name, attached] : m_mapAttached)
        m_pBackend->RemoveDevice(attached.nDevice);
    m_mapAttached.clear();
    m_pBackend = nullptr;
}

SimDeviceId CSimBench::DeviceOf(const std::string& name) const
{
    auto it = m_mapAttached.find(name);
    return it == m_mapAttached.end() ? kNoSimDevice : it->second.nDevice;
}

void CSimBench::ReplugDue()
{
    if (!m_pBackend)
        return;
    const uint64_t now = m_pBackend->Clock().NowUs();
    bool any = false;
    for (auto it = m_mapAttached.begin(); it != m_mapAttached.end();) {
        const ATTACHED& a = it->second;
        if (a.pFaults && !m_pBackend->IsPresent(a.nDevice) && a.pFaults->ReplugDue(now)) {
            m_mapReplugging[it->first] = a.pFaults;
            m_pBackend->ReleaseDevice(a.nDevice);
            it = m_mapAttached.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any)
        Rescan();
}

void CSimBench::OnWatchReadable()
{
    ReplugDue();
    if (m_Dir.TakeWatchEvents())
        Rescan();
}

void CSimBench::Rescan()
{
    if (!m_pBackend || !m_Dir.IsOpen())
        return;
    std::vector<std::string> names;
    m_vLastErrors.clear();
    if (ListNames(names, &m_vLastErrors) != kBenchOk) {
        m_vLastErrors.push_back("bench directory '" + m_strDirectory + "': cannot list");
        return;
    }
    // Gone or replaced files first, so a replacement plugs as a new device.
    for (auto it = m_mapAttached.begin(); it != m_mapAttached.end();) {
        SIM_FILE_ID now;
        const bool same = m_Dir.FileIdOf(it->first + kChipFileSuffix, now) && now == it->second.FileId;
        if (same) {
            ++it;
            continue;
        }
        // The file is gone or replaced: nothing reaches this chip again, so its
        // registers and open file go with it instead of piling up plug after plug.
        m_pBackend->RemoveDevice(it->second.nDevice);
        m_pBackend->ReleaseDevice(it->second.nDevice);
        it = m_mapAttached.erase(it);
    }
    for (const auto& name : names) {
        if (m_mapAttached.count(name))
            continue;
        SIM_CHIP_FILE chip;
        SIM_FILE_ID fileId;
        std::shared_ptr<CChipFileCells> cells;
        std::string error;
        // Checked read-only first: closing a descriptor opened for writing raises a
        // watch event, and a broken file would otherwise keep the watch busy for ever.
        if (ReadChipFile(m_Dir, name, chip, fileId, nullptr, error) != kBenchOk ||
            ReadChipFile(m_Dir, name, chip, fileId, &cells, error) != kBenchOk) {
            m_vLastErrors.push_back(error);
            VTQ_COMMON::Trace("sim: %s", error.c_str());
            continue;
        }
        std::shared_ptr<CSimFaults> faults;
        if (auto back = m_mapReplugging.find(name); back != m_mapReplugging.end()) {
            faults = back->second;
            m_mapReplugging.erase(back);
        } else if (chip.Faults.Any()) {
            // The journal beside the chip file lists every fault met, for a check afterwards.
            faults = std::make_shared<CSimFaults>(chip.Faults,
                                                  VTQ_COMMON::JoinPath(m_strDirectory, name + kFaultJournalSuffix));
        }
        SIM_DEVICE_CONFIG cfg;
        cfg.wVID = chip.wVID;
        cfg.wPID = chip.wPID;
        cfg.strSerial = chip.strName;
        cfg.Chip.wChipId = chip.wChipId;
        cfg.Chip.dwEepromSize = chip.dwEepromSize;
        cfg.Chip.dwBusyPolls = chip.dwBusyPolls;
        cfg.Chip.pFaults = faults;
        cfg.dwLatencyUs = chip.dwLatencyUs;
        cfg.pEepromStorage = cells;
        cfg.vInterfaces[0].btReportType = chip.btReportType;
        cfg.bAnnounce = !m_bColdPlug;
        // The chip file is the board: its lock serialises every program on the bench.
        cfg.strLockFile = VTQ_COMMON::JoinPath(m_strDirectory, name + kChipFileSuffix);
        // The watch is only read between transfers; a removal in the middle of one
        // is caught at the next report by the file no longer being this one, which
        // the directory answers far below the wire time of a report, and a file cut
        // short or rewritten in place at the next reach into its cells, which then
        // fails and unplugs the board. The file stays open while the device is
        // attached.
        cfg.fnStillPlugged = [dir = &m_Dir, fileName = name + kChipFileSuffix, fileId,
                              seen = std::make_shared<uint64_t>(0)] {
            return dir->StillThere(fileName, fileId, *seen);
        };
        m_mapAttached[name] = ATTACHED{m_pBackend->AddDevice(cfg), fileId, faults};
    }
}

}  // namespace VTQ_SIM
