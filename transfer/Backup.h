// Backups of an EEPROM's bytes taken before a write: where they go, what they are
// called, and saving them so that no backup ever replaces another. The tool never
// deletes one.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/LogManager.h"

namespace VTQ_TRANSFER {

// Results of the savers.
enum EBackupResult : int {
    BACKUP_OK = 0,
    BACKUP_NO_DIRECTORY = 1,  // no folder for it: none given, no XDG_DATA_HOME or HOME, or it cannot be made
    BACKUP_EXISTS = 2,        // SaveBackupFile without replace: the file exists; nothing written
    BACKUP_WRITE_FAILED = 3,  // creating, writing, flushing or renaming failed; no file left
    BACKUP_BAD_NAME = 4,      // SaveBackupFile: the name does not end in .bin or .hex
};

// The chip a backup comes from. strPlace is the board's place (a USB port path such
// as "1-2.3") when the caller has one; empty otherwise.
struct BACKUP_CHIP {
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strPlace;
};

// The outcome of a save: nResult is an EBackupResult; strPath the file written (on
// BACKUP_OK), strReason one line saying why (otherwise).
struct BACKUP_RESULT {
    int nResult = BACKUP_OK;
    std::string strPath;
    std::string strReason;
};

// $XDG_DATA_HOME/vtq4620/backups, or ~/.local/share/vtq4620/backups when XDG_DATA_HOME
// is unset or not absolute; "" when there is no home either.
std::string DefaultBackupDirectory();

// The file name (no folder) of a backup: "20261221-143005_3A70-4620_24C02.bin", with
// the place after the IDs when there is one ("..._3A70-4620_1-2.3_24C02.bin"; any
// character other than a letter, digit, '.', '-' or '_' becomes '-'), the type name for
// the four EEPROM sizes and "<n>B" for any other, and "_<clash>" before ".bin" for a
// clash number above 1.
std::string MakeBackupFileName(const BACKUP_CHIP& chip, uint32_t size, const LOCAL_TIME& when, uint32_t clash = 1);

// Saves `size` bytes as a .bin backup in `dir` ("" = DefaultBackupDirectory()),
// creating the folder and its parents (mode 0700) when missing, under
// MakeBackupFileName at the local time `when` (default: now); on a clash the next free
// clash number is taken, so an existing file is never replaced. The file reaches the
// disk before it takes its name.
BACKUP_RESULT SaveBackup(const BACKUP_CHIP& chip, const uint8_t* bytes, uint32_t size, const std::string& dir = "",
                         const LocalTimeSource& when = {});

// Saves `size` bytes to exactly `path` (raw for .bin, "%.2X\r" per byte for .hex),
// replacing an existing file only with `replace`. The file reaches the disk before it
// takes its name; a failure leaves any old file as it was.
BACKUP_RESULT SaveBackupFile(const std::string& path, const uint8_t* bytes, uint32_t size, bool replace);

}  // namespace VTQ_TRANSFER
