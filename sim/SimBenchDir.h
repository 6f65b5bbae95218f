// The file operations of a simulated bench's directory, by name inside one opened
// directory and never through a link: list, identify, open, read and write at an
// offset, create atomically without replacing, remove, append to a journal, and
// watch for changes. The build picks the system's file (SimBenchDir_posix.cpp:
// openat, pread and pwrite, inotify; SimBenchDir_windows.cpp: CreateFileW, ReadFile
// and WriteFile after a move of the file pointer, a rescan in place of a watch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimBenchCodes.h"

namespace VTQ_SIM {

// Which file a chip was read from, to tell a replaced file from the same one:
// device and inode on Linux, volume serial and file index on Windows.
struct SIM_FILE_ID {
    uint64_t qwVolume = 0;
    uint64_t qwFile = 0;
    bool operator==(const SIM_FILE_ID&) const = default;
};

// One open file of the bench.
class CSimBenchFile {
public:
    CSimBenchFile() = default;
    ~CSimBenchFile();
    CSimBenchFile(const CSimBenchFile&) = delete;
    CSimBenchFile& operator=(const CSimBenchFile&) = delete;

    bool IsRegular() const { return m_bRegular; }
    uint64_t Size() const { return m_qwSize; }
    const SIM_FILE_ID& Id() const { return m_Id; }
    // Up to `length` bytes from the start; the count read, or -1 (error says why).
    long ReadStart(char* out, size_t length, std::string& error);
    // Exactly `count` bytes at `offset`; false when fewer are there (the file was cut
    // short) or the system fails. Other processes may read and write the file at once.
    bool ReadAt(uint64_t offset, void* out, size_t count) const;
    // Exactly `count` bytes at `offset` (the file must have been opened for writing).
    bool WriteAt(uint64_t offset, const void* in, size_t count);
    // The file's size now, which another process may have changed since the open.
    bool SizeNow(uint64_t& size) const;

private:
    friend class CSimBenchDir;
    intptr_t m_nHandle = -1;
    bool m_bRegular = false;
    uint64_t m_qwSize = 0;
    SIM_FILE_ID m_Id;
    // Windows: a read or write at an offset moves the handle's file pointer first.
    mutable std::mutex m_Position;
};

class CSimBenchDir {
public:
    CSimBenchDir() = default;
    ~CSimBenchDir();
    CSimBenchDir(const CSimBenchDir&) = delete;
    CSimBenchDir& operator=(const CSimBenchDir&) = delete;

    // Opens an existing directory; false with the system's reason.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return m_nDir != -1; }

    // The names of its entries (without "." and ".."); false when it cannot be read.
    bool ListNames(std::vector<std::string>& names) const;
    // The identity of `name` when it is a regular file (no link).
    bool FileIdOf(const std::string& name, SIM_FILE_ID& id) const;
    // Whether `name` is still the file `id`. Asked at every report of a simulated
    // chip, so it costs far less than a report: on Linux one lookup of the name; on
    // Windows, where a lookup of a file's identity needs an open, a look at the
    // directory's change notice, and the lookup only once a name in the directory has
    // changed since the caller's last answer. `seen` is the caller's memory between
    // calls (0 at first; one per chip).
    bool StillThere(const std::string& name, const SIM_FILE_ID& id, uint64_t& seen) const;
    // kBenchOk, kBenchNotFound, kBenchMalformed (a link: never followed) or kBenchIo,
    // with error set to the system's reason.
    int OpenFile(const std::string& name, bool bWrite, CSimBenchFile& file, std::string& error) const;
    // `name` with `bytes`, flushed to the disk under a hidden temporary name and moved
    // into place only when no file has that name: kBenchOk, kBenchExists or kBenchIo.
    int CreateNew(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) const;
    // kBenchOk, kBenchNotFound or kBenchIo.
    int RemoveFile(const std::string& name, std::string& error) const;
    // Gives `from` the name `to` (replacing a file of that name), also while other
    // programs hold it open: kBenchOk, kBenchNotFound or kBenchIo.
    int RenameFile(const std::string& from, const std::string& to, std::string& error) const;

    // Follows the directory's changes. WatchFd is a descriptor that becomes readable
    // on a change, or -1 when there is none (the owner then rescans at every poll).
    void StartWatch();
    void StopWatch();
    int WatchFd() const { return m_nWatchFd; }
    // Drains the watch; true when a chip file may have come or gone (always true
    // without a watch).
    bool TakeWatchEvents();

private:
    std::string m_strPath;
    intptr_t m_nDir = -1;  // the directory's descriptor; on Windows its change notice
    int m_nWatchFd = -1;
    // Windows: the changes of names seen so far in the directory (StillThere).
    mutable std::mutex m_Mutex;
    [[maybe_unused]] mutable uint64_t m_qwChanges = 1;
};

// This process's ID, for names of its own in a bench directory.
uint64_t ThisProcessId();

// Appends `line` to the file at `path` in one write, making it (0600 on Linux) when
// missing and never through a link, so that lines appended by several processes at
// once stay whole. false when it cannot be opened or written.
bool AppendJournalLine(const std::string& path, const char* line, size_t length);

}  // namespace VTQ_SIM
