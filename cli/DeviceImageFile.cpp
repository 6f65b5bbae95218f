// Raw image files for what is read from a chip: any EEPROM content, configuration or
// not, is kept byte for byte (the image encoder rewrites bytes it does not model).
#include "cli/RawImageFiles.h"
#include "cli/CliCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/StdStreams.h"
#include "image/ImageFiles.h"
#include "image/ImageFilesSafe.h"
#include "transfer/Backup.h"

namespace VTQ_CLI {

int CheckRawImagePath(const std::string& path, bool force)
{
    if (IsStdStream(path)) {
        std::string why;
        const int code = CheckStdoutImage(why);
        if (code != kExitOk)
            PrintError(why);
        return code;
    }
    if (VTQ_IMAGE::GetImageFileType(path) == VTQ_IMAGE::IMAGE_FILE_UNKNOWN) {
        PrintError(path + ": unknown file type (the name must end in .bin or .hex)");
        return kExitBadInput;
    }
    if (!force && VTQ_IMAGE::SystemFileOps().pfnKindOf(path) != VTQ_IMAGE::FILE_KIND_NONE) {
        PrintError(path + ": the file exists (use --force to replace it)");
        return kExitCannotWrite;
    }
    return kExitOk;
}

int SaveRawImage(const std::string& path, const uint8_t* bytes, uint32_t length, bool force)
{
    const int check = CheckRawImagePath(path, force);
    if (check != kExitOk)
        return check;
    if (IsStdStream(path)) {
        std::string why;
        const int code = WriteStdoutImage(bytes, length, why);
        if (code != kExitOk)
            PrintError(why);
        return code;
    }
    // Without --force an existing file is never replaced, not even one that appeared
    // since the check; the file is on the disk before it takes its name.
    const VTQ_TRANSFER::BACKUP_RESULT r = VTQ_TRANSFER::SaveBackupFile(path, bytes, length, force);
    if (r.nResult == VTQ_TRANSFER::BACKUP_OK)
        return kExitOk;
    if (r.nResult == VTQ_TRANSFER::BACKUP_EXISTS) {
        PrintError(path + ": the file exists (use --force to replace it)");
    } else {
        PrintError(r.strReason);
    }
    return kExitCannotWrite;
}

}  // namespace VTQ_CLI
