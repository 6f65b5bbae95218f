// list, read, write and verify: the device commands that move EEPROM data, each one
// transfer workflow of transfer/ with the CLI's progress and a summary line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/DeviceAccess.h"
#include "cli/RawImageFiles.h"
#include "cli/CliTransferUi.h"
#include "transfer/TransferMgr.h"
#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptNote.h"
#include "cli/ImageDiff.h"
#include "cli/ImageIo.h"
#include "image/GenConfig.h"
#include "image/ImageFiles.h"
#include "transfer/Backup.h"
#include "transfer/WriteFailure.h"

namespace VTQ_CLI {

namespace {

using VTQ_IMAGE::CImageState;
using VTQ_TRANSFER::CLogManager;
using VTQ_TRANSFER::CTransferMgr;
using VTQ_TRANSFER::TRANSFER_SETTINGS;

// What one transfer command holds: the session, the settings and the workflows.
struct RUN {
    CDeviceSession Session;
    TRANSFER_SETTINGS Settings;
    CLogManager Log;
    CCliTransferUi Ui;
    std::unique_ptr<CTransferMgr> pTransfer;
    std::unique_ptr<CImageState> pState = std::make_unique<CImageState>();
    std::chrono::steady_clock::time_point tStart;

    int Open(const DEVICE_OPTIONS& options)
    {
        int code = Session.Open(options);
        if (code == kExitOk)
            code = Session.SelectChip(Settings);
        if (code == kExitOk)
            pTransfer = std::make_unique<CTransferMgr>(Session.Device(), Log, Ui);
        return code;
    }
    std::string Chip() const
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X:%04X", Settings.wSelVID, Settings.wSelPID);
        return buf;
    }
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count(); }
    // Reads `size` bytes into pState->m_btLoadBuf; the facade's code.
    int Read(uint32_t size)
    {
        pState->m_dwImageSize = size;
        pState->m_dwReadRomSize = size;
        Ui.BeginRead(size);
        const int ret = pTransfer->ReadConfirmed(Settings, *pState);
        Ui.Finish();
        return ret;
    }
};

// After a failed transfer: "; the chip is gone" when the board is no longer on the
// bus (unplugged, or its bench file taken away), so that nobody looks for another cause.
std::string GoneNote(RUN& run)
{
    std::vector<CHIP_INFO> chips;
    if (!run.Session.FindChips(chips))
        return {};
    const std::string place = run.Session.Device().GetPlace();
    for (const CHIP_INFO& c : chips)
        if (c.strPlace == place)
            return {};
    return "; the chip is gone";
}

// The summary line of a phase, and the same facts in the run's JSON document (in
// `phase`'s own object for a backup, at the top for the command's main phase): "chip",
// "bytes", "seconds", "result" (`key`) and, for a failure, "device_code".
void Summary(const char* what, uint32_t bytes, const RUN& run, const char* key, const std::string& result,
             int deviceCode = 0)
{
    PrintTextF("%s: %u bytes, chip %s, %.1f s: %s\n", what, bytes, run.Chip().c_str(), run.Seconds(), result.c_str());
    if (!JsonWanted())
        return;
    nlohmann::ordered_json& doc = JsonDocument();
    nlohmann::ordered_json& j = std::string(what) == "backup" ? doc["backup"] : doc;
    j["chip"] = run.Chip();
    j["bytes"] = bytes;
    j["seconds"] = std::round(run.Seconds() * 1000.0) / 1000.0;
    j["result"] = key;
    if (deviceCode != 0)
        j["device_code"] = deviceCode;
}

// Every differing range on its own line, then the count; under --json a "mismatch"
// object with "bytes" and "ranges" (each "first", "last", "bytes").
void PrintMismatch(const uint8_t* expected, const uint8_t* actual, uint32_t size)
{
    const std::vector<BYTE_RANGE> ranges = DiffBytes(expected, size, actual, size);
    PrintTextF("mismatch: %zu bytes differ in %zu range%s\n", CountBytes(ranges), ranges.size(),
               ranges.size() == 1 ? "" : "s");
    for (const BYTE_RANGE& r : ranges)
        PrintTextF("  %s\n", FormatRange(r).c_str());
    if (JsonWanted())
        JsonDocument()["mismatch"] = {{"bytes", CountBytes(ranges)}, {"ranges", RangesToJson(ranges)}};
}

}  // namespace

// The image of FILE as it will be written: its bytes as they are, erased (0xFF) up to
// the EEPROM type's size. `sizeName` empty takes the file's length (verify only); an
// image longer than the type is refused, as it would wrap round onto its first bytes.
// An exit code.
int LoadWriteImage(const std::string& file, const std::string& sizeName, std::vector<uint8_t>& image, uint32_t& size)
{
    auto state = std::make_unique<CImageState>();
    const IO_RESULT load = LoadImageFile(file, *state);
    if (load.nExitCode != kExitOk) {
        PrintError(load.strError);
        return load.nExitCode;
    }
    const uint32_t fileLength = state->m_dwImageSize;
    if (fileLength == 0) {
        PrintError(file + ": the image is empty");
        return kExitBadInput;
    }
    size = fileLength;
    if (!sizeName.empty()) {
        std::string why;
        size = ParseEepromType(sizeName, why);
        if (size == 0) {
            PrintError(why);
            return kExitBadInput;
        }
        if (fileLength > size) {
            PrintError(file + ": the image (" + std::to_string(fileLength) + " bytes) does not fit a " + sizeName +
                       " (" + std::to_string(size) + " bytes); nothing written");
            return kExitBadInput;
        }
    }
    image.assign(VTQ_IMAGE::kRomBufferSize, 0xFF);
    std::memcpy(image.data(), state->m_btLoadBuf, fileLength);
    return kExitOk;
}

namespace {

// Saves the backup's bytes: to args.strBackup, or to a new file in the default backup
// folder. Prints "backup: PATH". An exit code; anything but kExitOk means nothing may
// be written.
int SaveBackupOfChip(RUN& run, const WRITE_ARGS& args, const uint8_t* bytes, uint32_t size, std::string& path)
{
    VTQ_TRANSFER::BACKUP_RESULT saved;
    if (!args.strBackup.empty()) {
        saved = VTQ_TRANSFER::SaveBackupFile(args.strBackup, bytes, size, args.bForce);
    } else {
        const VTQ_TRANSFER::BACKUP_CHIP chip{run.Settings.wSelVID, run.Settings.wSelPID,
                                             run.Session.Device().GetPlace()};
        saved = VTQ_TRANSFER::SaveBackup(chip, bytes, size);
    }
    if (saved.nResult != VTQ_TRANSFER::BACKUP_OK) {
        PrintError((saved.nResult == VTQ_TRANSFER::BACKUP_EXISTS ? saved.strReason + " (use --force to replace it)"
                                                                 : saved.strReason) +
                   "; no backup, nothing written");
        return kExitCannotWrite;
    }
    path = saved.strPath;
    PrintTextF("backup: %s\n", saved.strPath.c_str());
    std::fflush(stdout);
    if (JsonWanted()) {
        nlohmann::ordered_json& j = JsonDocument()["backup"];
        j["file"] = saved.strPath;
        j["chip"] = run.Chip();
        j["bytes"] = size;
        j["seconds"] = std::round(run.Seconds() * 1000.0) / 1000.0;
        j["result"] = "ok";
    }
    return kExitOk;
}

// After a replug the board answers with the image's IDs; without a udev rule for
// them a user other than root can no longer open it.
void WarnWhenNoRuleCovers(const std::vector<uint8_t>& image)
{
    if (image.size() < VTQ_IMAGE::kGenConfigSize || !VTQ_IMAGE::IsValidSignature(image.data()))
        return;
    VTQ_IMAGE::CGenConfigMgr decoder;
    decoder.ParseGenConfig(image.data());
    VTQ_IMAGE::GEN_CONFIG rec{};
    decoder.GetGenConfig(rec);
    if (InstalledRuleCovers(rec.wVID, rec.wPID))
        return;
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X", rec.wVID, rec.wPID);
    PrintWarning(std::string("the image gives the board the IDs ") + ids +
                 ", which no installed udev rule covers: after a replug only root can open it (vtq4620 udev-rule "
                 "--vid " +
                 std::string(ids, 4) + " --pid " + std::string(ids + 5, 4) + " prints a rule)");
}

}  // namespace

int RunList(const DEVICE_OPTIONS& options)
{
    CDeviceSession session;
    int code = session.Open(options);
    if (code != kExitOk)
        return code;
    std::vector<CHIP_INFO> chips;
    code = session.ListChips(chips);
    if (code == kExitLockFailed)
        return code;
    if (code == kExitNoChip)
        PrintError(options.bSimulate ? "vtq4620 --simulate sim add puts a chip on the bench"
                                     : "vtq4620 doctor tells what stands between the tool and a board; "
                                       "vtq4620 --simulate list looks at the simulated bench instead");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CHIP_INFO& c : chips) {
        PrintText(ChipLine(c));
        list.push_back(ChipJson(c));
    }
    if (JsonWanted())
        JsonDocument()["chips"] = std::move(list);
    return code;
}

int RunRead(const DEVICE_OPTIONS& options, const READ_ARGS& args)
{
    std::string why;
    const uint32_t size = ParseEepromType(args.strSize, why);
    if (size == 0) {
        PrintError(why);
        return kExitBadInput;
    }
    int code = CheckRawImagePath(args.strOut, args.bForce);
    if (code != kExitOk)
        return code;
    auto run = std::make_unique<RUN>();
    if ((code = run->Open(options)) != kExitOk)
        return code;

    run->tStart = std::chrono::steady_clock::now();
    const int ret = run->Read(size);
    if (run->Session.LockFailure() != kExitOk)
        return kExitLockFailed;
    if (ret != 0) {
        if (JsonWanted())
            JsonDocument()["bytes_read"] = run->Ui.BytesRead();
        Summary("read", size, *run, "failed",
                "FAILED after " + std::to_string(run->Ui.BytesRead()) + " bytes (code " + std::to_string(ret) +
                    "); nothing saved" + GoneNote(*run),
                ret);
        return kExitTransferFailed;
    }
    const bool bSignature = VTQ_IMAGE::IsValidSignature(run->pState->m_btLoadBuf);
    if (!bSignature)
        PrintWarning("the EEPROM holds no VTQ4620 image (signature); saved as read");
    code = SaveRawImage(args.strOut, run->pState->m_btLoadBuf, size, args.bForce);
    if (code != kExitOk)
        return code;
    if (JsonWanted()) {
        JsonDocument()["file"] = args.strOut;
        JsonDocument()["signature_valid"] = bSignature;
    }
    Summary("read", size, *run, "ok", "OK, saved to " + args.strOut);
    return kExitOk;
}

int RunWrite(const DEVICE_OPTIONS& options, const WRITE_ARGS& args)
{
    std::vector<uint8_t> image;
    uint32_t size = 0;
    int code = LoadWriteImage(args.strFile, args.strSize, image, size);
    if (code != kExitOk)
        return code;
    if (!args.strBackup.empty() && (code = CheckRawImagePath(args.strBackup, args.bForce)) != kExitOk)
        return code;
    auto run = std::make_unique<RUN>();
    if ((code = run->Open(options)) != kExitOk)
        return code;
    run->tStart = std::chrono::steady_clock::now();
    if (!options.bSimulate)
        WarnWhenNoRuleCovers(image);

    // Lean transfers for the backup, the write and the read-back alike (opt-in).
    run->Session.Device().SetLean(args.bLean);
    run->pState->m_dwImageSize = size;
    run->pState->m_dwReadRomSize = size;

    // The backup, the write and the read-back are the one write of every front end:
    // one conversation with the board, from the backup's first report to the
    // read-back's last. Only the bytes that differ from the backup go out (without a
    // backup there is nothing to compare with: every byte goes), and the read-back
    // covers the whole image.
    VTQ_TRANSFER::WRITE_PLAN plan;
    plan.bBackup = !args.bNoBackup;
    plan.bChangedOnly = !args.bNoBackup && !args.bAllBytes;
    plan.dwBackupReadPauseMs = static_cast<uint32_t>(run->Settings.nReadContinueSleep);
    int backupCode = kExitOk;
    std::string backupPath;
    uint32_t toSend = size;
    // Ctrl-C or a kill from the first write report on may leave the board partly
    // written: say so.
    const std::string interrupted =
        std::string("vtq4620: interrupted in the middle of the write: the EEPROM may be partly written; ") +
        (args.bNoBackup ? "no backup was made" : "the backup above holds its old content");
    std::optional<CInterruptNote> note;
    plan.OnBackupRead = [&](const uint8_t* old, uint32_t bytes, uint8_t* pImage) {
        run->Ui.Finish();
        if ((backupCode = SaveBackupOfChip(*run, args, old, bytes, backupPath)) != kExitOk)
            return 1;
        if (!args.bAllBytes)
            toSend = static_cast<uint32_t>(CountBytes(DiffBytes(pImage, bytes, old, bytes)));
        run->tStart = std::chrono::steady_clock::now();
        run->Ui.BeginWrite(toSend, bytes);
        note.emplace(interrupted);
        return 0;
    };
    plan.OnBackupCorrected = [&](const uint8_t* old, uint32_t bytes) {
        // A later read found some of the backup's bytes otherwise: the file takes them.
        const VTQ_TRANSFER::BACKUP_RESULT saved = VTQ_TRANSFER::SaveBackupFile(backupPath, old, bytes, true);
        if (saved.nResult != VTQ_TRANSFER::BACKUP_OK)
            PrintWarning("the backup " + backupPath + " could not be corrected: " + saved.strReason);
        else
            PrintWarning("the backup " + backupPath + " was corrected: a second read found some bytes otherwise");
    };
    if (plan.bBackup) {
        run->Ui.BeginRead(size);
    } else {
        run->Ui.BeginWrite(size, size);
        note.emplace(interrupted);
    }
    VTQ_TRANSFER::WRITE_OUTCOME outcome;
    const int result = run->pTransfer->WriteWithBackup(run->Settings, image.data(), *run->pState, plan, outcome);
    note.reset();
    run->Ui.Finish();
    if (run->Session.LockFailure() != kExitOk || outcome.nStage == VTQ_TRANSFER::STAGE_LOCK)
        return kExitLockFailed;
    if (outcome.nStage == VTQ_TRANSFER::STAGE_BACKUP_READ) {
        Summary("backup", size, *run, "failed",
                "read FAILED after " + std::to_string(outcome.dwBackupBytesRead) + " bytes (code " +
                    std::to_string(outcome.nDeviceCode) + "); nothing written" + GoneNote(*run),
                outcome.nDeviceCode);
        return kExitTransferFailed;
    }
    if (outcome.nStage == VTQ_TRANSFER::STAGE_BACKUP_REFUSED)
        return backupCode;
    const int device = run->pTransfer->LastDeviceResult();
    if (JsonWanted()) {
        JsonDocument()["file"] = args.strFile;
        JsonDocument()["bytes_to_send"] = toSend;
    }
    if (result == VTQ_TRANSFER::WRITE_EEPROM_OK) {
        Summary("write", size, *run, "ok", "OK, written and verified");
        return args.Confirm.bConfirm
                   ? ConfirmWrittenBoard(options, args.Confirm, run->Session.Device().GetPlace(), image)
                   : kExitOk;
    }
    if (result == VTQ_TRANSFER::WRITE_EEPROM_WRITE_FAILED) {
        const uint32_t written = run->pTransfer->LastWrittenCount();
        if (JsonWanted()) {
            JsonDocument()["bytes_written"] = written;
            JsonDocument()["eeprom_state"] = VTQ_TRANSFER::WriteFailureState(written, device);
        }
        const std::string of = toSend == size ? "" : " of the " + std::to_string(toSend) + " that differ";
        char at[16];
        std::snprintf(at, sizeof at, "0x%03X", outcome.dwFailedAddress);
        if (JsonWanted())
            JsonDocument()["failed_address"] = at;
        Summary("write", size, *run, "write_failed",
                "FAILED (code " + std::to_string(device) + ") at " + at + " after " + std::to_string(written) +
                    " bytes" + of + "; " + VTQ_TRANSFER::WriteFailureState(written, device) + GoneNote(*run),
                device);
        return kExitTransferFailed;
    }
    if (device != 0) {
        Summary("write", size, *run, "read_back_failed",
                "written, but the read-back FAILED (code " + std::to_string(device) + ")" + GoneNote(*run), device);
        return kExitTransferFailed;
    }
    Summary("write", size, *run, "mismatch", "VERIFY MISMATCH");
    PrintMismatch(run->pTransfer->WriteBuffer(), run->pState->m_btLoadBuf, size);
    return kExitDifferent;
}

int RunVerify(const DEVICE_OPTIONS& options, const VERIFY_ARGS& args)
{
    std::vector<uint8_t> image;
    uint32_t size = 0;
    int code = LoadWriteImage(args.strFile, args.strSize, image, size);
    if (code != kExitOk)
        return code;
    auto run = std::make_unique<RUN>();
    if ((code = run->Open(options)) != kExitOk)
        return code;
    run->tStart = std::chrono::steady_clock::now();
    const int ret = run->Read(size);
    if (run->Session.LockFailure() != kExitOk)
        return kExitLockFailed;
    if (ret != 0) {
        if (JsonWanted())
            JsonDocument()["bytes_read"] = run->Ui.BytesRead();
        Summary("verify", size, *run, "read_failed",
                "read FAILED after " + std::to_string(run->Ui.BytesRead()) + " bytes (code " + std::to_string(ret) +
                    ")" + GoneNote(*run),
                ret);
        return kExitTransferFailed;
    }
    if (JsonWanted())
        JsonDocument()["file"] = args.strFile;
    if (std::memcmp(image.data(), run->pState->m_btLoadBuf, size) == 0) {
        Summary("verify", size, *run, "equal", "OK, equal to " + args.strFile);
        return kExitOk;
    }
    Summary("verify", size, *run, "mismatch", "MISMATCH with " + args.strFile);
    PrintMismatch(image.data(), run->pState->m_btLoadBuf, size);
    return kExitDifferent;
}

}  // namespace VTQ_CLI
