/*
 * Registers the new, show, convert and diff commands with CLI11 and runs them on image files. The
 * parser fills an argument struct for each command, and the bound callback later passes it to a
 * Run function, whose return value is the exit code. The commands that write check the output path
 * before they load or build anything. show and diff take images in through LoadImageFile, while
 * convert moves raw bytes only.
 */
#include "cli/OfflineCommands.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/RawImageFiles.h"
#include "cli/ExitCodes.h"
#include "cli/ImageDiff.h"
#include "cli/ImageIo.h"
#include "cli/ImageReport.h"
#include "cli/ValueParsers.h"
#include "image/EepromTypes.h"
#include "image/ImageFiles.h"

namespace VTQ_CLI {
namespace {

using VTQ_IMAGE::CImageState;

// Prints the error line only on failure and passes the code through, so a caller can return a load
// or save result directly.
int Report(const IO_RESULT& result)
{
    if (result.nExitCode != kExitOk)
        PrintError(result.strError);
    return result.nExitCode;
}

struct NEW_ARGS {
    std::string strOut;
    // The default is the first entry of the type table, so reordering that table changes what
    // `new` writes.
    std::string strSize = VTQ_IMAGE::kEepromTypes[0].szName;
    bool bForce = false;
};

int RunNew(const NEW_ARGS& a)
{
    const IO_RESULT check = CheckOutputPath(a.strOut);
    if (check.nExitCode != kExitOk)
        return Report(check);
    std::string why;
    const uint32_t dwSize = ParseEepromType(a.strSize, why);
    // Zero is the mark for an unknown type, and `why` then holds the message.
    if (dwSize == 0) {
        PrintError(why);
        return kExitBadInput;
    }
    auto pState = std::make_unique<CImageState>();
    pState->LoadDefaultImage();
    // Set after LoadDefaultImage, so that the chosen size stands whatever the load left in these
    // two fields.
    pState->m_dwImageSize = dwSize;
    pState->m_dwReadRomSize = dwSize;
    return Report(SaveImageFile(a.strOut, *pState, a.bForce));
}

struct SHOW_ARGS {
    std::string strFile;
};

int RunShow(const SHOW_ARGS& a)
{
    auto pState = std::make_unique<CImageState>();
    const IO_RESULT load = LoadImageFile(a.strFile, *pState);
    if (load.nExitCode != kExitOk)
        return Report(load);
    const IMAGE_SUMMARY summary = SummariseImage(*pState);
    if (JsonWanted()) {
        nlohmann::ordered_json& doc = JsonDocument();
        doc["file"] = a.strFile;
        const nlohmann::ordered_json image = ImageToJson(summary);
        // Copied key by key, because assigning the whole object would drop "file" and anything
        // else already in the shared document.
        for (const auto& [key, value] : image.items())
            doc[key] = value;
    } else if (TextWanted()) {
        PrintImageText(summary, std::cout);
    }
    return kExitOk;
}

struct CONVERT_ARGS {
    std::string strIn;
    std::string strOut;
    bool bForce = false;
};

int RunConvert(const CONVERT_ARGS& a)
{
    const IO_RESULT check = CheckOutputPath(a.strOut);
    if (check.nExitCode != kExitOk)
        return Report(check);
    // A change of format only: the bytes go across as they are, never encoded again.
    auto pState = std::make_unique<CImageState>();
    // The raw load fills just m_btLoadBuf and m_dwImageSize, the two fields handed to SaveRawImage
    // below; the decoded fields of this state must not be used here.
    const IO_RESULT load = LoadRawImageFile(a.strIn, *pState);
    if (load.nExitCode != kExitOk)
        return Report(load);
    return SaveRawImage(a.strOut, pState->m_btLoadBuf, pState->m_dwImageSize, a.bForce);
}

struct DIFF_ARGS {
    std::string strA;
    std::string strB;
};

int RunDiff(const DIFF_ARGS& a)
{
    auto pA = std::make_unique<CImageState>();
    auto pB = std::make_unique<CImageState>();
    IO_RESULT load = LoadImageFile(a.strA, *pA);
    // The second file is read only if the first one loaded, so `load` holds the first failure and
    // one error line is printed.
    if (load.nExitCode == kExitOk)
        load = LoadImageFile(a.strB, *pB);
    if (load.nExitCode != kExitOk)
        return Report(load);

    // Compares the records as loaded and, separately, the file bytes. A change outside the
    // record's fields shows up only in the byte ranges.
    const std::vector<FIELD_DIFF> vFields = DiffFields(pA->m_RecLoadedOpt, pB->m_RecLoadedOpt);
    const std::vector<BYTE_RANGE> vRanges =
        DiffBytes(pA->m_btLoadBuf, pA->m_dwImageSize, pB->m_btLoadBuf, pB->m_dwImageSize);
    // The lengths are not compared here; a difference in size counts only through the ranges that
    // DiffBytes returns for it.
    const bool bEqual = vFields.empty() && vRanges.empty();
    // Filled before the early returns below, so equal images get a complete document too, with
    // "equal" true and empty lists.
    if (JsonWanted()) {
        nlohmann::ordered_json& doc = JsonDocument();
        doc["a"] = a.strA;
        doc["b"] = a.strB;
        doc["equal"] = bEqual;
        doc["image_bytes_a"] = pA->m_dwImageSize;
        doc["image_bytes_b"] = pB->m_dwImageSize;
        nlohmann::ordered_json fields = nlohmann::ordered_json::array();
        for (const FIELD_DIFF& d : vFields)
            fields.push_back({{"name", d.strName}, {"a", d.strA}, {"b", d.strB}});
        doc["fields"] = std::move(fields);
        doc["bytes"] = CountBytes(vRanges);
        doc["ranges"] = RangesToJson(vRanges);
    }
    // Equal images print no text at all; the exit code is the answer.
    if (bEqual)
        return kExitOk;
    // The exit code must stay the same when text output is off.
    if (!TextWanted())
        return kExitDifferent;

    if (pA->m_dwImageSize != pB->m_dwImageSize)
        std::cout << "image size: " << pA->m_dwImageSize << " -> " << pB->m_dwImageSize << " bytes\n";
    if (!vFields.empty()) {
        std::cout << "Fields that differ:\n";
        for (const FIELD_DIFF& d : vFields)
            std::cout << "  " << d.strName << ": " << d.strA << " -> " << d.strB << '\n';
    }
    if (!vRanges.empty()) {
        std::cout << "Bytes that differ (" << CountBytes(vRanges) << " in " << vRanges.size() << " range"
                  << (vRanges.size() == 1 ? "" : "s") << "):\n";
        for (const BYTE_RANGE& r : vRanges)
            std::cout << "  " << FormatRange(r) << '\n';
    }
    return kExitDifferent;
}

}  // namespace

void AddOfflineCommands(CLI::App& app)
{
    // The options keep references to the members of this struct, and parsing happens after this
    // function has returned. The copy of the shared pointer in the callback keeps the struct alive
    // until then; the other commands do the same.
    auto pNew = std::make_shared<NEW_ARGS>();
    CLI::App* pNewCmd = app.add_subcommand("new", "Write the built-in default image, 0xFF-filled to the EEPROM size");
    pNewCmd->add_option("-o,--output", pNew->strOut, "Output file (.bin or .hex)")->required()->type_name("FILE");
    // The validator refuses a wrong type during parsing; RunNew parses the text again to get the
    // size. capture_default_str reads strSize now, so its default must already be set.
    pNewCmd->add_option("--size", pNew->strSize, "EEPROM type")->check(EepromTypeValidator())->capture_default_str();
    pNewCmd->add_flag("-f,--force", pNew->bForce, "Replace an existing output file");
    BindCommand(pNewCmd, [pNew] { return RunNew(*pNew); });

    auto pShow = std::make_shared<SHOW_ARGS>();
    CLI::App* pShowCmd = app.add_subcommand("show", "Show the configuration an image file holds");
    pShowCmd->add_option("FILE", pShow->strFile, "Image file (.bin or .hex)")->required();
    BindCommand(pShowCmd, [pShow] { return RunShow(*pShow); });

    auto pConvert = std::make_shared<CONVERT_ARGS>();
    CLI::App* pConvertCmd = app.add_subcommand("convert", "Convert between .bin and .hex (by the file extensions)");
    pConvertCmd->add_option("IN", pConvert->strIn, "Input image file")->required();
    pConvertCmd->add_option("OUT", pConvert->strOut, "Output image file")->required();
    pConvertCmd->add_flag("-f,--force", pConvert->bForce, "Replace an existing output file");
    BindCommand(pConvertCmd, [pConvert] { return RunConvert(*pConvert); });

    auto pDiff = std::make_shared<DIFF_ARGS>();
    CLI::App* pDiffCmd = app.add_subcommand("diff", "Compare two image files: exit 0 when equal, 1 when they differ");
    pDiffCmd->add_option("A", pDiff->strA, "First image file")->required();
    pDiffCmd->add_option("B", pDiff->strB, "Second image file")->required();
    BindCommand(pDiffCmd, [pDiff] { return RunDiff(*pDiff); });

    AddSetCommand(app);
}

}  // namespace VTQ_CLI
