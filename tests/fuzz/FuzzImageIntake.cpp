// Image intake: any bytes as a .bin and as a .hex file through loading, decoding,
// the banks, the text and JSON reports, composing and saving. What a save writes
// must load again to the same record and banks, and saving that gives the same
// bytes again.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "cli/ImageReport.h"
#include "image/ImageState.h"

namespace VTQ_FUZZ {
namespace {

using VTQ_IMAGE::CImageState;
using VTQ_IMAGE::GEN_CONFIG;

std::string ScratchFile(const char* name) { return std::string(ScratchDir()) + "/" + name; }

void WriteWhole(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string CText(const uint8_t* text, size_t capacity)
{
    const void* pEnd = std::memchr(text, 0, capacity);
    return std::string(reinterpret_cast<const char*>(text),
                       pEnd == nullptr ? capacity : static_cast<size_t>(static_cast<const uint8_t*>(pEnd) - text));
}

// The record as a user meets it: every coded field, and the strings up to their ends.
void CheckSameRecord(const GEN_CONFIG& a, const GEN_CONFIG& b)
{
    FUZZ_CHECK(a.wVID == b.wVID && a.wPID == b.wPID);
    FUZZ_CHECK(std::memcmp(a.btSerial, b.btSerial, sizeof a.btSerial) == 0);
    FUZZ_CHECK(a.btPlayVolume == b.btPlayVolume && a.btRecordVolume == b.btRecordVolume &&
               a.btMixerVolume == b.btMixerVolume && a.btMaxPowerGain == b.btMaxPowerGain);
    FUZZ_CHECK(a.btMonitorMute == b.btMonitorMute && a.btMicBoostControl == b.btMicBoostControl &&
               a.btMicBoostDefault == b.btMicBoostDefault);
    FUZZ_CHECK(a.btPlayTermType == b.btPlayTermType && a.btPlayTermSubType == b.btPlayTermSubType &&
               a.btRecTermType == b.btRecTermType && a.btRecTermSubType == b.btRecTermSubType &&
               a.btRec2TermType == b.btRec2TermType && a.btRec2TermSubType == b.btRec2TermSubType);
    FUZZ_CHECK(a.btHpfR == b.btHpfR && a.btHpfL == b.btHpfL);
    FUZZ_CHECK(a.btProductLen == b.btProductLen && a.btManufacturerLen == b.btManufacturerLen);
    FUZZ_CHECK(a.btProductEnable == b.btProductEnable && a.btSerialEnable == b.btSerialEnable &&
               a.btManufacturerEnable == b.btManufacturerEnable);
    FUZZ_CHECK(a.btGainA == b.btGainA && a.btGainB == b.btGainB && a.btGainC == b.btGainC);
    FUZZ_CHECK(a.btSignature == b.btSignature);
    FUZZ_CHECK(CText(a.szProduct, sizeof a.szProduct) == CText(b.szProduct, sizeof b.szProduct));
    FUZZ_CHECK(CText(a.szManufacturer, sizeof a.szManufacturer) == CText(b.szManufacturer, sizeof b.szManufacturer));
}

void CheckSameBanks(CImageState& a, CImageState& b)
{
    FUZZ_CHECK(a.m_I2CInit.GetExist() == b.m_I2CInit.GetExist());
    FUZZ_CHECK(a.m_EQGain.GetExist() == b.m_EQGain.GetExist());
    FUZZ_CHECK(a.m_AgcIr.GetExist() == b.m_AgcIr.GetExist());
    uint32_t nA = 0, nB = 0;
    a.m_I2CInit.GetI2CBankCount(nA);
    b.m_I2CInit.GetI2CBankCount(nB);
    FUZZ_CHECK(nA == nB);
    a.m_EQGain.GetEqBankCount(nA);
    b.m_EQGain.GetEqBankCount(nB);
    FUZZ_CHECK(nA == nB);
}

void Report(const CImageState& state)
{
    const VTQ_CLI::IMAGE_SUMMARY summary = VTQ_CLI::SummariseImage(state);
    std::ostringstream text;
    VTQ_CLI::PrintImageText(summary, text);
    FUZZ_CHECK(!text.str().empty());
    const std::string json =
        VTQ_CLI::ImageToJson(summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    FUZZ_CHECK(nlohmann::json::accept(json));
}

// Loads `path` into a fresh state; null when the loader refused it (with a code of its own).
std::unique_ptr<CImageState> Load(const std::string& path)
{
    auto pState = std::make_unique<CImageState>();
    const VTQ_CLI::IO_RESULT r = VTQ_CLI::LoadImageFile(path, *pState);
    if (r.nExitCode != VTQ_CLI::kExitOk) {
        FUZZ_CHECK(r.nExitCode == VTQ_CLI::kExitBadInput && !r.strError.empty());
        return nullptr;
    }
    FUZZ_CHECK(pState->m_dwImageSize <= VTQ_IMAGE::kMaxImageSize);
    return pState;
}

void RoundTrip(const std::string& inPath)
{
    std::unique_ptr<CImageState> pFirst = Load(inPath);
    if (!pFirst)
        return;
    Report(*pFirst);

    const std::string outBin = ScratchFile("out.bin");
    const std::string outHex = ScratchFile("out.hex");
    const VTQ_CLI::IO_RESULT rBin = VTQ_CLI::SaveImageFile(outBin, *pFirst, true);
    const VTQ_CLI::IO_RESULT rHex = VTQ_CLI::SaveImageFile(outHex, *pFirst, true);
    // Banks that do not fit are refused alike by both writers, and nothing else fails.
    FUZZ_CHECK(rBin.nExitCode == rHex.nExitCode);
    if (rBin.nExitCode != VTQ_CLI::kExitOk) {
        FUZZ_CHECK(rBin.nExitCode == VTQ_CLI::kExitBadInput);
        return;
    }
    const std::vector<uint8_t> savedBin = ReadWhole(outBin);
    FUZZ_CHECK(savedBin.size() == pFirst->m_dwImageSize);
    FUZZ_CHECK(ReadWhole(outHex).size() == 3 * savedBin.size());

    for (const std::string& saved : {outBin, outHex}) {
        std::unique_ptr<CImageState> pAgain = Load(saved);
        FUZZ_CHECK(pAgain != nullptr);
        FUZZ_CHECK(pAgain->m_dwImageSize == pFirst->m_dwImageSize);
        CheckSameRecord(pFirst->m_RecInternalOpt, pAgain->m_RecInternalOpt);
        CheckSameBanks(*pFirst, *pAgain);
        // A saved image is its own save.
        const std::string outAgain = ScratchFile("again.bin");
        FUZZ_CHECK(VTQ_CLI::SaveImageFile(outAgain, *pAgain, true).nExitCode == VTQ_CLI::kExitOk);
        FUZZ_CHECK(ReadWhole(outAgain) == savedBin);
    }
}

}  // namespace

int FuzzImageIntake(const uint8_t* data, size_t size)
{
    const std::string inBin = ScratchFile("in.bin");
    const std::string inHex = ScratchFile("in.hex");
    WriteWhole(inBin, data, size);
    WriteWhole(inHex, data, size);
    RoundTrip(inBin);
    RoundTrip(inHex);
    // The warnings of one run are not kept for the next (a list that grew with every
    // run would have libFuzzer look for leaks after each).
    VTQ_CLI::ResetOutput();
    return 0;
}

}  // namespace VTQ_FUZZ
