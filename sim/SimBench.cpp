#include "sim/SimBench.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/Trace.h"

namespace VTQ_SIM {

namespace {

constexpr mode_t kBenchDirMode = 0700;
constexpr int kMaxNameSuffix = 1000;
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

// mkdir -p; true when the directory exists at the end.
bool MakeDirectories(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), kBenchDirMode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The name of an inotify event concerns the bench when it is a chip file's.
bool IsChipFileName(const char* name)
{
    const size_t len = std::strlen(name);
    const size_t suffix = sizeof kChipFileSuffix - 1;
    return name[0] != '.' && len > suffix && std::strcmp(name + len - suffix, kChipFileSuffix) == 0;
}

}  // namespace

CSimBench::~CSimBench()
{
    Detach();
    if (m_nDirFd >= 0)
        close(m_nDirFd);
}

int CSimBench::Open(const std::string& directory)
{
    Detach();
    if (m_nDirFd >= 0)
        close(m_nDirFd);
    m_nDirFd = -1;
    m_strDirectory = directory;
    m_vLastErrors.clear();
    if (directory.empty() || !MakeDirectories(directory)) {
        m_vLastErrors.push_back("bench directory '" + directory + "': cannot create: " + std::strerror(errno));
        return kBenchDirectory;
    }
    m_nDirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_nDirFd < 0) {
        m_vLastErrors.push_back("bench directory '" + directory + "': cannot open: " + std::strerror(errno));
        return kBenchDirectory;
    }
    return kBenchOk;
}

int CSimBench::ListNames(std::vector<std::string>& names, std::vector<std::string>* pOthers)
{
    names.clear();
    if (m_nDirFd < 0)
        return kBenchNotOpen;
    const int fd = dup(m_nDirFd);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return kBenchDirectory;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsChipFileName(entry->d_name))
            continue;
        const std::string name = ChipNameOfFile(entry->d_name);
        if (!name.empty())
            names.push_back(name);
        else if (pOthers)
            pOthers->push_back(std::string("chip file '") + entry->d_name +
                               "': the name is not a chip name (letters, digits, _ and -, at most 64)");
    }
    closedir(dir);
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
        if (ReadChipFile(m_nDirFd, name, chip, id, nullptr, error) == kBenchOk)
            chips.push_back(chip);
        else if (pErrors)
            pErrors->push_back(error);
    }
    return kBenchOk;
}

int CSimBench::AddChip(const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length, std::string* pName)
{
    if (m_nDirFd < 0)
        return kBenchNotOpen;
    SIM_CHIP_FILE named = chip;
    std::string error;
    int result;
    if (!named.strName.empty()) {
        result = CreateChipFile(m_nDirFd, named, content, length, error);
    } else {
        char base[32];
        std::snprintf(base, sizeof base, "chip-%04X-%04X", chip.wVID, chip.wPID);
        result = kBenchExists;
        for (int n = 1; n <= kMaxNameSuffix && result == kBenchExists; ++n) {
            named.strName = n == 1 ? std::string(base) : std::string(base) + "-" + std::to_string(n);
            result = CreateChipFile(m_nDirFd, named, content, length, error);
        }
    }
    if (result != kBenchOk) {
        m_vLastErrors = {error};
        return result;
    }
    if (pName)
        *pName = named.strName;
    // A journal left by an earlier chip of that name is not this one's.
    unlinkat(m_nDirFd, (named.strName + kFaultJournalSuffix).c_str(), 0);
    if (m_pBackend)
        Rescan();
    return kBenchOk;
}

int CSimBench::RemoveChip(const std::string& name)
{
    if (m_nDirFd < 0)
        return kBenchNotOpen;
    if (!IsValidChipName(name)) {
        m_vLastErrors = {"'" + name + "' is not a chip name"};
        return kBenchBadArgument;
    }
    const std::string fileName = name + kChipFileSuffix;
    if (unlinkat(m_nDirFd, fileName.c_str(), 0) != 0) {
        const int err = errno;
        m_vLastErrors = {"chip file '" + fileName + "': cannot remove: " + std::strerror(err)};
        return err == ENOENT ? kBenchNotFound : kBenchIo;
    }
    unlinkat(m_nDirFd, (name + kFaultJournalSuffix).c_str(), 0);
    if (m_pBackend)
        Rescan();
    return kBenchOk;
}

int CSimBench::Attach(CSimHidBackend& backend)
{
    if (m_nDirFd < 0)
        return kBenchNotOpen;
    Detach();
    m_pBackend = &backend;
    backend.SetRecording(false);
    m_nWatchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Through the open descriptor, so the watch is on the directory we listed.
    const std::string viaFd = "/proc/self/fd/" + std::to_string(m_nDirFd);
    if (m_nWatchFd >= 0 && inotify_add_watch(m_nWatchFd, viaFd.c_str(), kWatchMask) < 0 &&
        inotify_add_watch(m_nWatchFd, m_strDirectory.c_str(), kWatchMask) < 0) {
        VTQ_COMMON::Trace("sim: cannot watch bench '%s': %s", m_strDirectory.c_str(), std::strerror(errno));
        CloseWatch();
    }
    // The backend going first ends the attachment instead of leaving a dangling pointer.
    backend.SetNoticeSource(
        m_nWatchFd, [this] { OnWatchReadable(); }, [this] { OnBackendGone(); });
    // The chips already on the bench were plugged in before the tool started.
    m_bColdPlug = true;
    Rescan();
    m_bColdPlug = false;
    return kBenchOk;
}

void CSimBench::OnBackendGone()
{
    CloseWatch();
    m_mapAttached.clear();
    m_pBackend = nullptr;
}

void CSimBench::Detach()
{
    if (!m_pBackend)
        return;
    m_pBackend->SetNoticeSource(-1, nullptr);
    CloseWatch();
    for (const auto& [name, attached] : m_mapAttached)
        m_pBackend->RemoveDevice(attached.nDevice);
    m_mapAttached.clear();
    m_pBackend = nullptr;
}

void CSimBench::CloseWatch()
{
    if (m_nWatchFd >= 0)
        close(m_nWatchFd);
    m_nWatchFd = -1;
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
    if (m_nWatchFd < 0) {
        // No watch could be had: every dispatch looks at the directory instead.
        Rescan();
        return;
    }
    alignas(inotify_event) char buf[4096];
    bool relevant = false;
    while (true) {
        const ssize_t n = read(m_nWatchFd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len != 0 && IsChipFileName(ev->name)))
                relevant = true;
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    if (relevant)
        Rescan();
}

void CSimBench::Rescan()
{
    if (!m_pBackend || m_nDirFd < 0)
        return;
    std::vector<std::string> names;
    m_vLastErrors.clear();
    if (ListNames(names, &m_vLastErrors) != kBenchOk) {
        m_vLastErrors.push_back("bench directory '" + m_strDirectory + "': cannot list");
        return;
    }
    // Gone or replaced files first, so a replacement plugs as a new device.
    for (auto it = m_mapAttached.begin(); it != m_mapAttached.end();) {
        struct stat st {};
        const std::string fileName = it->first + kChipFileSuffix;
        const bool same = fstatat(m_nDirFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                          SIM_FILE_ID{st.st_dev, st.st_ino} == it->second.FileId;
        if (same) {
            ++it;
            continue;
        }
        // The file is gone or replaced: nothing reaches this chip again, so its
        // registers and mapping go with it instead of piling up plug after plug.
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
        if (ReadChipFile(m_nDirFd, name, chip, fileId, nullptr, error) != kBenchOk ||
            ReadChipFile(m_nDirFd, name, chip, fileId, &cells, error) != kBenchOk) {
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
            faults = std::make_shared<CSimFaults>(chip.Faults, m_strDirectory + "/" + name + kFaultJournalSuffix);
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
        cfg.strLockFile = m_strDirectory + "/" + name + kChipFileSuffix;
        // The watch is only read between transfers; a removal in the middle of one
        // is caught at the next report by the file no longer being this one (one
        // lookup of one name per report, far below the wire time of a report), and a
        // file cut short or rewritten in place at the next reach into its cells, which
        // then fails and unplugs the board. The descriptor stays open while the device
        // is attached.
        cfg.fnStillPlugged = [dirFd = m_nDirFd, fileName = name + kChipFileSuffix, fileId] {
            struct stat st {};
            return fstatat(dirFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                   SIM_FILE_ID{st.st_dev, st.st_ino} == fileId;
        };
        m_mapAttached[name] = ATTACHED{m_pBackend->AddDevice(cfg), fileId, faults};
    }
}

}  // namespace VTQ_SIM
