// `set`: the configuration editor on the command line. Every option is one control of
// the editor, with that control's values and checks; the result goes through
// BuildOutputImage and the writer of the output's extension.
#include <CLI/CLI.hpp>

#include <strings.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "cli/OfflineCommands.h"
#include "cli/ValueParsers.h"
#include "common/MsgTable.h"
#include "image/GainSteps.h"
#include "image/RecordEdits.h"

namespace VTQ_CLI {
namespace {

using namespace VTQ_IMAGE;

// The value of an option and whether it was given.
template <typename T>
struct OPT {
    T value{};
    CLI::Option* pOption = nullptr;
    bool Given() const { return pOption != nullptr && pOption->count() > 0; }
};

struct SET_ARGS {
    std::string strFile;
    std::string strOut;
    bool bForce = false;
    OPT<std::string> vid, pid, serial, product, manufacturer;
    OPT<int> productEnable, serialEnable, manufacturerEnable;
    OPT<std::string> playVolume, monitorVolume, recordVolume, headphonePower, recordGain;
    OPT<int> playVolumeCode, recordVolumeCode, recordGainIndex;
    OPT<int> monitorMute, micBoostControl, micBoostDefault, hpfR, hpfL;
    OPT<std::string> playDevice, recordDevice;
    OPT<int> agcIrBank, irEnable;
    OPT<std::string> necIrGpo;
    bool bGrow = false;
};

template <typename T>
void AddValue(CLI::App* cmd, OPT<T>& opt, const std::string& names, const std::string& help)
{
    opt.pOption = cmd->add_option(names, opt.value, help);
}

void AddFlag01(CLI::App* cmd, OPT<int>& opt, const std::string& names, const std::string& help)
{
    opt.pOption = cmd->add_option(names, opt.value, help)->check(CLI::Range(0, 1));
}

uint8_t Flag(int value) { return static_cast<uint8_t>(value != 0); }

// The device lists' items in list order; the option's check takes them in any case,
// and the value keeps the case it was typed in.
const std::vector<std::string> kPlayDeviceNames = {"speaker", "headset", "headphone"};
const std::vector<std::string> kRecordDeviceNames = {"mic", "headset", "mic-array"};

int DeviceItem(const std::string& name, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(name.c_str(), names[i].c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

// The string boxes: either text may change; the two together hold at most 56 characters.
bool ApplyStrings(const SET_ARGS& a, GEN_CONFIG& rec)
{
    if (!a.product.Given() && !a.manufacturer.Given())
        return true;
    const std::string product = a.product.Given() ? a.product.value : std::string(ProductText(rec));
    const std::string manufacturer = a.manufacturer.Given() ? a.manufacturer.value : std::string(ManufacturerText(rec));
    if (product.size() + manufacturer.size() > kMaxStringBoxChars) {
        // The editor's own message, so that bench notes and scripts read the same text.
        PrintError(std::string(VTQ_COMMON::GetMsgText(VTQ_COMMON::kLangEnglish, VTQ_COMMON::MSG_MAX_LENGTH_56)) +
                   ": the two strings hold " + std::to_string(product.size() + manufacturer.size()) + " characters");
        return false;
    }
    SetRecordStrings(rec, product, manufacturer);
    // As in the editor, a changed text ticks its control box when it is not empty.
    if (a.product.Given())
        rec.btProductEnable = product.empty() ? 0 : 1;
    if (a.manufacturer.Given())
        rec.btManufacturerEnable = manufacturer.empty() ? 0 : 1;
    return true;
}

std::string EnglishMsg(int number) { return VTQ_COMMON::GetMsgText(VTQ_COMMON::kLangEnglish, number); }

// The AGC/IR bank switch, IR enable and the NEC IR GPO number, with the editor's rules:
// a new bank gets its default values (a bank the image came with keeps its bytes), it
// must fit (the editor's size question is answered by --grow), and it cannot be removed
// while I2C initial banks are there (the editor disables the switch then).
bool ApplyAgcIr(const SET_ARGS& a, CImageState& state)
{
    CAgcIrMgr& bank = state.m_AgcIr;
    if (a.agcIrBank.Given() && a.agcIrBank.value == 0 && bank.GetExist()) {
        if (!state.m_I2CInit.Banks().empty()) {
            PrintError(
                "--agc-ir-bank 0: the AGC/IR bank ends the I2C initial banks of this image and cannot be removed");
            return false;
        }
        bank.SetExist(false);
        bank.ClearAgcIr();
        state.m_bReadAGCFromOutSide = false;
    }
    if (a.agcIrBank.Given() && a.agcIrBank.value == 1 && !bank.GetExist()) {
        uint32_t newSize = 0;
        switch (state.CheckAgcRoom(newSize)) {
        case AGC_ROOM_FITS:
            break;
        case AGC_ROOM_ASK_GROW:
            if (!a.bGrow) {
                PrintError(EnglishMsg(VTQ_COMMON::MSG_AGC_NEED_MORE_SIZE) + " (give --grow to make the image " +
                           std::to_string(newSize) + " bytes)");
                return false;
            }
            state.m_dwReadRomSize = newSize;
            state.m_dwImageSize = newSize;
            break;
        case AGC_ROOM_NONE:
            PrintError(EnglishMsg(VTQ_COMMON::MSG_AGC_NO_ROOM));
            return false;
        }
        bank.SetExist(true);
        bank.LoadAgcIrDefault();
    }
    if ((a.irEnable.Given() || a.necIrGpo.Given()) && !bank.GetExist()) {
        PrintError("IR enable and the NEC IR GPO number live in the AGC/IR bank, which this image does not hold "
                   "(add it with --agc-ir-bank 1)");
        return false;
    }
    if (a.irEnable.Given())
        bank.SetIrEnable(Flag(a.irEnable.value));
    if (a.necIrGpo.Given())
        bank.SetNecIrGpoNum(static_cast<uint8_t>(std::stoul(a.necIrGpo.value, nullptr, 16) & 0x0F));
    return true;
}

int RunSet(const SET_ARGS& a)
{
    const IO_RESULT check = CheckOutputPath(a.strOut);
    if (check.nExitCode != kExitOk) {
        PrintError(check.strError);
        return check.nExitCode;
    }
    auto pState = std::make_unique<CImageState>();
    const IO_RESULT load = LoadImageFile(a.strFile, *pState);
    if (load.nExitCode != kExitOk) {
        PrintError(load.strError);
        return load.nExitCode;
    }
    GEN_CONFIG rec = pState->m_RecInternalOpt;
    std::string why;  // every value was validated while parsing; these only convert
    if (a.vid.Given())
        ParseHexId(a.vid.value, rec.wVID, why);
    if (a.pid.Given())
        ParseHexId(a.pid.value, rec.wPID, why);
    if (a.serial.Given())
        SetSerialFromHex(rec, a.serial.value);
    if (!ApplyStrings(a, rec))
        return kExitBadInput;
    if (a.productEnable.Given())
        rec.btProductEnable = Flag(a.productEnable.value);
    if (a.serialEnable.Given())
        rec.btSerialEnable = Flag(a.serialEnable.value);
    if (a.manufacturerEnable.Given())
        rec.btManufacturerEnable = Flag(a.manufacturerEnable.value);

    if (a.playVolume.Given())
        ParseVolumeDb(a.playVolume.value, rec.btPlayVolume, why);
    if (a.playVolumeCode.Given())
        rec.btPlayVolume = static_cast<uint8_t>(a.playVolumeCode.value);
    if (a.monitorVolume.Given())
        ParseVolumeDb(a.monitorVolume.value, rec.btMixerVolume, why);
    if (a.recordVolume.Given())
        ParseRecordVolumeDb(a.recordVolume.value, rec.btRecordVolume, why);
    if (a.recordVolumeCode.Given())
        rec.btRecordVolume = static_cast<uint8_t>(a.recordVolumeCode.value);
    if (a.headphonePower.Given())
        ParseHeadphonePower(a.headphonePower.value, rec.btMaxPowerGain, why);

    if (a.monitorMute.Given())
        rec.btMonitorMute = Flag(a.monitorMute.value);
    if (a.micBoostControl.Given())
        rec.btMicBoostControl = Flag(a.micBoostControl.value);
    if (a.micBoostDefault.Given())
        rec.btMicBoostDefault = Flag(a.micBoostDefault.value);
    if (a.hpfR.Given())
        rec.btHpfR = Flag(a.hpfR.value);
    if (a.hpfL.Given())
        rec.btHpfL = Flag(a.hpfL.value);

    if (a.playDevice.Given())
        SetPlayDevice(rec, DeviceItem(a.playDevice.value, kPlayDeviceNames));
    if (a.recordDevice.Given())
        SetRecordDevice(rec, DeviceItem(a.recordDevice.value, kRecordDeviceNames));

    int nGainIndex = -1;
    if (a.recordGain.Given())
        ParseRecordGainDb(a.recordGain.value, nGainIndex, why);
    if (a.recordGainIndex.Given())
        nGainIndex = a.recordGainIndex.value;
    int nA = 0, nB = 0, nC = 0;
    if (nGainIndex >= 0 && GetGainCodes(nGainIndex, nA, nB, nC)) {
        rec.btGainA = static_cast<uint8_t>(nA);
        rec.btGainB = static_cast<uint8_t>(nB);
        rec.btGainC = static_cast<uint8_t>(nC);
    }

    if (!ApplyAgcIr(a, *pState))
        return kExitBadInput;

    pState->m_RecInternalOpt = rec;
    const IO_RESULT save = SaveImageFile(a.strOut, *pState, a.bForce);
    if (save.nExitCode != kExitOk)
        PrintError(save.strError);
    return save.nExitCode;
}

}  // namespace

void AddSetCommand(CLI::App& app)
{
    auto p = std::make_shared<SET_ARGS>();
    SET_ARGS& a = *p;
    CLI::App* cmd = app.add_subcommand("set", "Change configuration fields of an image file and write the result");
    cmd->add_option("FILE", a.strFile, "Image file to start from (.bin or .hex)")->required();
    cmd->add_option("-o,--output", a.strOut, "Output file (.bin or .hex)")->required()->type_name("FILE");
    cmd->add_flag("-f,--force", a.bForce, "Replace an existing output file");

    const auto hexId = MakeValidator("HEX", [](const std::string& t, std::string& why) {
        uint16_t w = 0;
        return ParseHexId(t, w, why);
    });
    const auto serialDigits = MakeValidator("HEX12", [](const std::string& t, std::string& why) {
        std::string digits;
        return ParseSerialDigits(t, digits, why);
    });
    const auto boxText = MakeValidator("STRING", [](const std::string& t, std::string& why) {
        if (!IsPrintableAscii(t)) {
            why = "only printable ASCII characters are allowed";
            return false;
        }
        if (t.size() > kMaxStringBoxChars) {
            why = "at most 56 characters";
            return false;
        }
        return true;
    });
    const auto volumeDb = MakeValidator("DB", [](const std::string& t, std::string& why) {
        uint8_t code = 0;
        return ParseVolumeDb(t, code, why);
    });
    const auto recordVolumeDb = MakeValidator("DB", [](const std::string& t, std::string& why) {
        uint8_t code = 0;
        return ParseRecordVolumeDb(t, code, why);
    });
    const auto headphonePower = MakeValidator("ITEM", [](const std::string& t, std::string& why) {
        uint8_t index = 0;
        return ParseHeadphonePower(t, index, why);
    });
    const auto recordGainDb = MakeValidator("DB", [](const std::string& t, std::string& why) {
        int index = 0;
        return ParseRecordGainDb(t, index, why);
    });

    AddValue(cmd, a.vid, "--vid", "USB vendor ID, hexadecimal");
    a.vid.pOption->check(hexId);
    AddValue(cmd, a.pid, "--pid", "USB product ID, hexadecimal");
    a.pid.pOption->check(hexId);
    AddValue(cmd, a.serial, "--serial", "Serial number, up to 12 hex digits (right-aligned)");
    a.serial.pOption->check(serialDigits);
    AddValue(cmd, a.product, "--product", "Product string (printable ASCII)");
    a.product.pOption->check(boxText);
    AddValue(cmd, a.manufacturer, "--manufacturer", "Manufacturer string (printable ASCII)");
    a.manufacturer.pOption->check(boxText);
    AddFlag01(cmd, a.productEnable, "--product-enable", "Product string in use (0/1)");
    AddFlag01(cmd, a.serialEnable, "--serial-enable", "Serial number in use (0/1)");
    AddFlag01(cmd, a.manufacturerEnable, "--manufacturer-enable", "Manufacturer string in use (0/1)");

    AddValue(cmd, a.playVolume, "--play-volume", "Play volume in dB: 0, -0.75, ... -47.25");
    a.playVolume.pOption->check(volumeDb);
    a.playVolumeCode.pOption = cmd->add_option("--play-volume-code", a.playVolumeCode.value, "Play volume code")
                                   ->check(CLI::Range(0, 63))
                                   ->excludes(a.playVolume.pOption);
    AddValue(cmd, a.monitorVolume, "--monitor-volume", "Monitor (mixer) volume in dB: 0, -0.75, ... -47.25");
    a.monitorVolume.pOption->check(volumeDb);
    AddValue(cmd, a.recordVolume, "--record-volume", "Record volume in dB: 21.00, 20.25, ... -4.50");
    a.recordVolume.pOption->check(recordVolumeDb);
    a.recordVolumeCode.pOption = cmd->add_option("--record-volume-code", a.recordVolumeCode.value,
                                                 "Record volume code (also codes without a list item)")
                                     ->check(CLI::Range(0, 63))
                                     ->excludes(a.recordVolume.pOption);
    AddValue(cmd, a.headphonePower, "--headphone-power",
             "Headphone power: Mute, -62.4 dB ... 0 dB ... 12.0 dB, or the item index 0..63");
    a.headphonePower.pOption->check(headphonePower);

    AddFlag01(cmd, a.monitorMute, "--monitor-mute", "Monitor muted by default (0/1)");
    AddFlag01(cmd, a.micBoostControl, "--mic-boost-control", "MIC boost control (0/1)");
    AddFlag01(cmd, a.micBoostDefault, "--mic-boost-default", "MIC boost on by default (0/1)");
    AddFlag01(cmd, a.hpfR, "--hpf-r", "MIC high-pass filter R on (0/1)");
    AddFlag01(cmd, a.hpfL, "--hpf-l", "MIC high-pass filter L on (0/1)");

    AddValue(cmd, a.playDevice, "--play-device", "Play terminal: speaker, headset or headphone");
    a.playDevice.pOption->check(CLI::IsMember(kPlayDeviceNames, CLI::ignore_case));
    AddValue(cmd, a.recordDevice, "--record-device",
             "Record terminal: mic, headset (sets the second input too) or mic-array");
    a.recordDevice.pOption->check(CLI::IsMember(kRecordDeviceNames, CLI::ignore_case));

    AddValue(cmd, a.recordGain, "--record-gain", "Record gain step in dB, e.g. 0.0 or -2.8 (13.5 ... -26.9)");
    a.recordGain.pOption->check(recordGainDb);
    a.recordGainIndex.pOption = cmd->add_option("--record-gain-index", a.recordGainIndex.value,
                                                "Record gain step index, 0 (13.5 dB) .. 85 (-26.9 dB)")
                                    ->check(CLI::Range(0, kRecGainStepCount - 1))
                                    ->excludes(a.recordGain.pOption);

    AddFlag01(cmd, a.agcIrBank, "--agc-ir-bank",
              "AGC/IR bank present (0/1); a new bank gets its default values, one the image holds is kept");
    cmd->add_flag("--grow", a.bGrow,
                  "Let a new AGC/IR bank grow the image to the next EEPROM size when it does not fit");
    AddFlag01(cmd, a.irEnable, "--ir-enable", "IR enable in the AGC/IR bank (0/1)");
    AddValue(cmd, a.necIrGpo, "--nec-ir-gpo", "NEC IR GPO number in the AGC/IR bank, one hex digit 0..F");
    a.necIrGpo.pOption->check(MakeValidator("HEX", [](const std::string& t, std::string& why) {
        if (t.size() != 1 || !std::isxdigit(static_cast<unsigned char>(t[0]))) {
            why = "one hexadecimal digit, 0..F";
            return false;
        }
        return true;
    }));

    BindCommand(cmd, [p] { return RunSet(*p); });
}

}  // namespace VTQ_CLI
