// Saving the backups of EEPROM content taken before a write.
#include "transfer/Backup.h"

#include <cstdlib>
#include <vector>

#include "common/Paths.h"
#include "common/UserData.h"
#include "image/HexCodec.h"
#include "image/ImageFiles.h"
#include "image/ImageFilesSafe.h"
#include "transfer/TextFormat.h"

namespace VTQ_TRANSFER {

namespace {

constexpr unsigned kBackupDirMode = 0700;  // the backups are the user's own
// Enough for any burst of backups in one second; past it something else is wrong.
constexpr uint32_t kMaxClash = 10000;

// The ranges are spelled out, so the result does not depend on the locale, and path separators are
// replaced too: a place can never lead into another folder. "PCIROOT(0)#USB(3)" becomes
// "PCIROOT-0--USB-3-". Different places can end up alike; the clash number then keeps their files
// apart.
std::string SafePlace(const std::string& place)
{
    std::string out = place;
    for (char& c : out) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '_';
        if (!keep)
            c = '-';
    }
    return out;
}

BACKUP_RESULT Failed(int result, std::string reason)
{
    BACKUP_RESULT r;
    r.nResult = result;
    r.strReason = std::move(reason);
    return r;
}

}  // namespace

std::string DefaultBackupDirectory() { return VTQ_COMMON::UserDataPath("backups"); }

std::string MakeBackupFileName(const BACKUP_CHIP& chip, uint32_t size, const LOCAL_TIME& when, uint32_t clash)
{
    // The fixed-width, zero-padded date and time make the names sort by time in a plain listing.
    std::string name = FormatText("%.4d%.2d%.2d-%.2d%.2d%.2d_%.4X-%.4X", when.nYear, when.nMonth, when.nDay, when.nHour,
                                  when.nMinute, when.nSecond, chip.wVID, chip.wPID);
    if (!chip.strPlace.empty())
        name += "_" + SafePlace(chip.strPlace);
    // A size without a type name gives null here and is written as a count: 300 bytes become
    // "_300B".
    const char* type = VTQ_IMAGE::GetRomSizeName(size);
    name += type != nullptr ? std::string("_") + type : FormatText("_%uB", size);
    if (clash > 1)
        name += FormatText("_%u", clash);
    return name + ".bin";
}

BACKUP_RESULT SaveBackup(const BACKUP_CHIP& chip, const uint8_t* bytes, uint32_t size, const std::string& dir,
                         const LocalTimeSource& when)
{
    const std::string folder = dir.empty() ? DefaultBackupDirectory() : dir;
    if (folder.empty()) {
        // This call is made only for its reason text; the directory it yields is not used.
        std::string none, why;
        VTQ_COMMON::UserDataDirectory(none, why);
        return Failed(BACKUP_NO_DIRECTORY, why);
    }
    std::string reason;
    if (!VTQ_COMMON::MakeDirectories(folder, kBackupDirMode, reason))
        return Failed(BACKUP_NO_DIRECTORY, reason);

    // The time is read once, before the loop, so every clash number tried belongs to the same
    // second.
    const LOCAL_TIME now = when ? when() : ReadSystemLocalTime();
    for (uint32_t clash = 1; clash <= kMaxClash; ++clash) {
        const std::string path = VTQ_COMMON::JoinPath(folder, MakeBackupFileName(chip, size, now, clash));
        // The write itself reports a taken name, so no separate existence check is made that
        // another process could slip past. Only that result moves on to the next number; any other
        // failure ends the save at once.
        const int r = VTQ_IMAGE::WriteFileWhole(path, bytes, size, /*replace=*/false, reason);
        if (r == VTQ_IMAGE::SAFE_WRITE_EXISTS)
            continue;
        if (r != VTQ_IMAGE::SAFE_WRITE_OK)
            return Failed(BACKUP_WRITE_FAILED, path + ": " + reason);
        BACKUP_RESULT ok;
        ok.strPath = path;
        return ok;
    }
    return Failed(BACKUP_WRITE_FAILED, folder + ": every backup name of this second is taken");
}

BACKUP_RESULT SaveBackupFile(const std::string& path, const uint8_t* bytes, uint32_t size, bool replace)
{
    const VTQ_IMAGE::EImageFileType type = VTQ_IMAGE::GetImageFileType(path);
    // The name is checked before anything is encoded or written, so a bad one leaves the disk
    // untouched.
    if (type == VTQ_IMAGE::IMAGE_FILE_UNKNOWN)
        return Failed(BACKUP_BAD_NAME, path + ": unknown file type (the name must end in .bin or .hex)");
    std::vector<uint8_t> text;
    const uint8_t* out = bytes;
    size_t outLength = size;
    if (type == VTQ_IMAGE::IMAGE_FILE_HEX) {
        // The cast widens the size before the multiplication, which keeps the product from
        // wrapping at 32 bits on a 64-bit build. The buffer is declared outside this block because
        // out points into it until the write is done.
        text.resize(size_t(size) * VTQ_IMAGE::kHexCharsPerByte);
        outLength = VTQ_IMAGE::EncodeHexText(bytes, size, text.data(), text.size());
        out = text.data();
    }
    std::string reason;
    const int r = VTQ_IMAGE::WriteFileWhole(path, out, outLength, replace, reason);
    if (r == VTQ_IMAGE::SAFE_WRITE_EXISTS)
        return Failed(BACKUP_EXISTS, path + ": the file exists");
    if (r != VTQ_IMAGE::SAFE_WRITE_OK)
        return Failed(BACKUP_WRITE_FAILED, path + ": " + reason);
    BACKUP_RESULT ok;
    ok.strPath = path;
    return ok;
}

}  // namespace VTQ_TRANSFER
