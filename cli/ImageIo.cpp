/*
 * Moves an image between a file or standard stream and a CImageState, and turns each outcome into
 * an exit code with its message. Loading has two stages: LoadRawImageFile brings in the bytes, and
 * LoadImageFile then applies them to the state. Saving checks the path first, then either composes
 * the bytes for standard output or hands the state to the .bin or .hex writer. Failures are
 * returned for the caller to print, while warnings raised as an image is applied are printed at
 * once.
 */
#include "cli/ImageIo.h"

#include "cli/CliCommand.h"
#include "cli/ExitCodes.h"
#include "cli/StdStreams.h"
#include "common/MsgTable.h"
#include "image/EepromTypes.h"
#include "image/ImageFiles.h"

namespace VTQ_CLI {
namespace {

using namespace VTQ_IMAGE;

// Taking an image in from the command line shows nothing but warnings.
class CCliImageView final : public IImageView {
public:
    explicit CCliImageView(const std::string& path) : m_strPath(path) {}
    void ShowImageMessage(int msgNumber) override
    {
        // A message number without a text is still reported, as "message 12" for example, so no
        // warning is lost.
        const char* pszText = VTQ_COMMON::GetMsgText(VTQ_COMMON::kLangEnglish, msgNumber);
        PrintWarning(m_strPath + ": " + (pszText != nullptr ? pszText : "message " + std::to_string(msgNumber)));
    }
    // There are no controls to fill on the command line; the interface still demands both methods.
    void FillConfigControls(const GEN_CONFIG&) override {}
    void FillAgcIrControls() override {}

private:
    std::string m_strPath;
};

IO_RESULT Fail(int code, std::string text) { return {code, std::move(text)}; }

// Composing again tells which refusal it was; it changes nothing the writer had not.
std::string ComposeFailureText(CImageState& state)
{
    uint8_t btScratch[kMaxImageSize];
    switch (state.BuildOutputImage(btScratch)) {
    case COMPOSE_EQ_OFFSET:
        return "the EQ extern banks would start beyond 1008, which byte 0x8E cannot record";
    case COMPOSE_IMAGE_TOO_LONG:
        return ImageTooLongText();
    default:
        return "the image's banks do not fit in its " + std::to_string(state.m_dwImageSize) + " bytes";
    }
}

}  // namespace

std::string ImageTooLongText() { return "the image is longer than " + std::to_string(kMaxImageSize) + " bytes"; }

// Returns the size in bytes, or 0 for an unknown name. `why` is written only in that case, so
// callers must test the result before using it.
uint32_t ParseEepromType(const std::string& name, std::string& why)
{
    const EEPROM_TYPE* pType = FindEepromTypeByName(name);
    if (pType != nullptr)
        return pType->dwSize;
    why = "unknown EEPROM type '" + name + "' (" + EepromTypeListText() + ")";
    return 0;
}

IO_RESULT LoadImageFile(const std::string& path, CImageState& state)
{
    IO_RESULT raw = LoadRawImageFile(path, state);
    if (raw.nExitCode != kExitOk)
        return raw;
    state.m_nImageSource = 1;
    // An image size that has a ROM name is taken as the size read; any other size falls back to
    // that of the configuration block alone. Both members are set before ApplyLoadedImage works on
    // the state.
    state.m_dwReadRomSize = GetRomSizeName(state.m_dwImageSize) != nullptr ? state.m_dwImageSize : kGenConfigSize;
    CCliImageView view(path);
    state.ApplyLoadedImage(view);
    // An empty result means success: its exit code is 0, which is kExitOk.
    return {};
}

IO_RESULT LoadRawImageFile(const std::string& path, CImageState& state)
{
    // The standard stream is looked for before the file type, since the name that stands for it
    // has no extension and would be refused as unknown.
    if (IsStdStream(path)) {
        std::string why;
        if (!ReadStdinImage(state, why))
            return Fail(kExitBadInput, why);
        if (state.m_dwImageSize == 0)
            return Fail(kExitBadInput, "standard input holds no image byte");
        return {};
    }
    const EImageFileType eType = GetImageFileType(path);
    if (eType == IMAGE_FILE_UNKNOWN)
        return Fail(kExitBadInput, path + ": unknown file type (the name must end in .bin or .hex)");
    std::string reason;
    // The reader fills `reason`, and the messages below pass it on, except for a file that is not
    // regular, which has a fixed text. Each failure to read counts as bad input, not as a failed
    // transfer.
    const int nRead = eType == IMAGE_FILE_BIN ? ReadBinFile(path, state, &reason) : ReadHexFile(path, state, &reason);
    switch (nRead) {
    case READ_FILE_OK:
        break;
    case READ_FILE_CANNOT_OPEN:
        return Fail(kExitBadInput, path + ": cannot open the file: " + reason);
    case READ_FILE_TOO_LONG:
        return Fail(kExitBadInput, path + ": " + reason);
    case READ_FILE_NOT_REGULAR:
        return Fail(kExitBadInput, path + ": not a regular file (a directory, FIFO or device is never read)");
    default:
        return Fail(kExitBadInput, path + ": the file could not be read whole: " + reason);
    }
    // No byte is no image: a report of one would show values the file never held.
    if (state.m_dwImageSize == 0)
        return Fail(kExitBadInput, path + ": the file holds no image byte");
    return {};
}

// Checks the name only, or standard output's fitness for an image. Whether a file exists or can be
// created comes out at the write itself. SaveImageFile makes this check too, so calling it
// beforehand just brings the refusal earlier.
IO_RESULT CheckOutputPath(const std::string& path)
{
    std::string why;
    if (IsStdStream(path)) {
        const int nCode = CheckStdoutImage(why);
        return {nCode, why};
    }
    if (GetImageFileType(path) == IMAGE_FILE_UNKNOWN)
        return Fail(kExitBadInput, path + ": unknown file type (the name must end in .bin or .hex)");
    return {};
}

IO_RESULT SaveImageFile(const std::string& path, CImageState& state, bool force)
{
    IO_RESULT check = CheckOutputPath(path);
    if (check.nExitCode != kExitOk)
        return check;
    if (IsStdStream(path)) {
        // The .bin writer's bytes: the record encoded, the banks composed, 0xFF after.
        uint8_t btImage[kMaxImageSize];
        // The whole image is composed before a byte goes out, so a refusal leaves standard output
        // without half an image. The buffer has the maximum size, but only m_dwImageSize bytes of
        // it are sent.
        if (state.BuildOutputImage(btImage) != COMPOSE_OK)
            return Fail(kExitBadInput, "-: not written: " + ComposeFailureText(state));
        std::string why;
        const int nCode = WriteStdoutImage(btImage, state.m_dwImageSize, why);
        return {nCode, why};
    }
    // The writers ask this before replacing a file. It answers with `force` and never waits for a
    // user, so a script cannot hang here; without --force the answer is no and the write ends as
    // WRITE_FILE_DECLINED.
    const OverwritePrompt prompt = [force](const std::string&) { return force; };
    int nWrite;
    std::string reason;
    // CheckOutputPath has already refused unknown types, so whatever is not .bin here is .hex.
    if (GetImageFileType(path) == IMAGE_FILE_BIN) {
        nWrite = WriteBinFile(path, state, prompt, &reason);
    } else {
        // The .hex writer takes the encoded block as it is, so encode first as the save does.
        state.m_RomData.SetGenConfig(state.m_RecInternalOpt);
        state.m_RomData.BuildGenConfig();
        nWrite = WriteHexFile(path, state, prompt, &reason);
    }
    // The exit code tells whose fault it was: banks that do not fit are bad input (2), while
    // trouble with the output file itself is kExitCannotWrite (5).
    switch (nWrite) {
    case WRITE_FILE_OK:
        return {};
    case WRITE_FILE_DECLINED:
        return Fail(kExitCannotWrite, path + ": the file exists (use --force to replace it)");
    case WRITE_FILE_CANNOT_CREATE:
        return Fail(kExitCannotWrite, path + ": cannot create the file: " + reason);
    case WRITE_FILE_COMPOSE_FAILED:
        return Fail(kExitBadInput, path + ": not written: " + ComposeFailureText(state));
    default:
        return Fail(kExitCannotWrite, path + ": writing the file failed (" + reason + "); any old file is as it was");
    }
}

}  // namespace VTQ_CLI
