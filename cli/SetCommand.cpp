// `set`: the configuration editor on the command line. Every option is one control of
// the editor, with that control's values and checks, made from the general block's
// field table; the result goes through BuildOutputImage and the writer of the output's
// extension.
#include <CLI/CLI.hpp>

#include <strings.h>

#include <array>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "cli/OfflineCommands.h"
#include "cli/ValueParsers.h"
#include "common/MsgTable.h"
#include "image/EditorTables.h"
#include "image/GainSteps.h"
#include "image/GenConfigFields.h"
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

// One option of a field of the general block: the row's value as the editor offers it,
// or (bCode) its raw code.
struct FIELD_OPTION {
    const GEN_FIELD* pField = nullptr;
    bool bCode = false;
    std::string strValue;
    int nValue = 0;
    CLI::Option* pOption = nullptr;
    bool Given() const { return pOption != nullptr && pOption->count() > 0; }
};

struct SET_ARGS {
    std::string strFile;
    std::string strOut;
    bool bForce = false;
    std::deque<FIELD_OPTION> vFields;  // in the table's order; a deque keeps the bound values in place
    OPT<int> agcIrBank, irEnable;
    OPT<std::string> necIrGpo;
    bool bGrow = false;
};

void AddFlag01(CLI::App* cmd, OPT<int>& opt, const std::string& names, const std::string& help)
{
    opt.pOption = cmd->add_option(names, opt.value, help)->check(CLI::Range(0, 1));
}

uint8_t Flag(int value) { return static_cast<uint8_t>(value != 0); }

// The device lists' items in list order; the option's check takes them in any case,
// and the value keeps the case it was typed in.
template <size_t N>
std::vector<std::string> DeviceWords(const std::array<TERM_TYPE, N>& items)
{
    std::vector<std::string> words;
    for (const TERM_TYPE& t : items)
        words.push_back(TermTypeWord(t));
    return words;
}

const std::vector<std::string>& PlayDeviceWords()
{
    static const std::vector<std::string> words = DeviceWords(g_PlayTermTypes);
    return words;
}

const std::vector<std::string>& RecordDeviceWords()
{
    static const std::vector<std::string> words = DeviceWords(g_RecTermTypes);
    return words;
}

int DeviceItem(const std::string& name, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(name.c_str(), names[i].c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

const FIELD_OPTION* OptionOf(const SET_ARGS& a, const char* fieldName)
{
    for (const FIELD_OPTION& o : a.vFields)
        if (!o.bCode && std::string_view(o.pField->Record.szName) == fieldName)
            return &o;
    return nullptr;
}

// The string boxes: either text may change; the two together hold at most 56 characters.
bool ApplyStrings(const SET_ARGS& a, GEN_CONFIG& rec)
{
    const FIELD_OPTION* pProduct = OptionOf(a, "szProduct");
    const FIELD_OPTION* pManufacturer = OptionOf(a, "szManufacturer");
    if (!pProduct->Given() && !pManufacturer->Given())
        return true;
    const std::string product = pProduct->Given() ? pProduct->strValue : std::string(ProductText(rec));
    const std::string manufacturer =
        pManufacturer->Given() ? pManufacturer->strValue : std::string(ManufacturerText(rec));
    if (product.size() + manufacturer.size() > kMaxStringBoxChars) {
        // The editor's own message, so that bench notes and scripts read the same text.
        PrintError(std::string(VTQ_COMMON::GetMsgText(VTQ_COMMON::kLangEnglish, VTQ_COMMON::MSG_MAX_LENGTH_56)) +
                   ": the two strings hold " + std::to_string(product.size() + manufacturer.size()) + " characters");
        return false;
    }
    SetRecordStrings(rec, product, manufacturer);
    // As in the editor, a changed text ticks its control box when it is not empty.
    for (const FIELD_OPTION* pText : {pProduct, pManufacturer})
        if (pText->Given())
            FindGenField(pText->pField->szEnable)->Set(rec, pText->strValue.empty() ? 0 : 1);
    return true;
}

// The check of a field's option, by what it takes: a bad value is refused while parsing.
CLI::Validator ValueCheck(GEN_VALUE nValue)
{
    switch (nValue) {
    case VALUE_HEX_ID:
        return MakeValidator("HEX", [](const std::string& t, std::string& why) {
            uint16_t w = 0;
            return ParseHexId(t, w, why);
        });
    case VALUE_SERIAL:
        return MakeValidator("HEX12", [](const std::string& t, std::string& why) {
            std::string digits;
            return ParseSerialDigits(t, digits, why);
        });
    case VALUE_TEXT:
        return MakeValidator("STRING", [](const std::string& t, std::string& why) {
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
    case VALUE_VOLUME_DB:
        return MakeValidator("DB", [](const std::string& t, std::string& why) {
            uint8_t code = 0;
            return ParseVolumeDb(t, code, why);
        });
    case VALUE_RECORD_VOLUME_DB:
        return MakeValidator("DB", [](const std::string& t, std::string& why) {
            uint8_t code = 0;
            return ParseRecordVolumeDb(t, code, why);
        });
    case VALUE_HEADPHONE_POWER:
        return MakeValidator("ITEM", [](const std::string& t, std::string& why) {
            uint8_t index = 0;
            return ParseHeadphonePower(t, index, why);
        });
    case VALUE_PLAY_DEVICE:
        return CLI::IsMember(PlayDeviceWords(), CLI::ignore_case);
    case VALUE_RECORD_DEVICE:
        return CLI::IsMember(RecordDeviceWords(), CLI::ignore_case);
    case VALUE_RECORD_GAIN:
        return MakeValidator("DB", [](const std::string& t, std::string& why) {
            int index = 0;
            return ParseRecordGainDb(t, index, why);
        });
    case VALUE_FLAG:
    case VALUE_SECOND_INPUT:
    case VALUE_RAW:
        break;
    }
    return CLI::Validator();
}

// Applies one given option of a field; every value was validated while parsing, so
// the parsers here only convert. False when the record cannot take it.
bool ApplyField(const SET_ARGS& a, const FIELD_OPTION& o, GEN_CONFIG& rec, bool& bStringsDone)
{
    const GEN_FIELD& f = *o.pField;
    std::string why;
    if (o.bCode) {
        if (f.nValue == VALUE_RECORD_GAIN)
            SetRecordGain(rec, o.nValue);
        else
            f.Set(rec, static_cast<unsigned>(o.nValue));
        return true;
    }
    uint8_t code = 0;
    switch (f.nValue) {
    case VALUE_HEX_ID: {
        uint16_t w = 0;
        ParseHexId(o.strValue, w, why);
        f.Set(rec, w);
        break;
    }
    case VALUE_SERIAL:
        SetSerialFromHex(rec, o.strValue);
        break;
    case VALUE_TEXT:
        // The two texts share the area, so they are taken together.
        if (!bStringsDone) {
            bStringsDone = true;
            return ApplyStrings(a, rec);
        }
        break;
    case VALUE_FLAG:
        f.Set(rec, Flag(o.nValue));
        break;
    case VALUE_VOLUME_DB:
        ParseVolumeDb(o.strValue, code, why);
        f.Set(rec, code);
        break;
    case VALUE_RECORD_VOLUME_DB:
        ParseRecordVolumeDb(o.strValue, code, why);
        f.Set(rec, code);
        break;
    case VALUE_HEADPHONE_POWER:
        ParseHeadphonePower(o.strValue, code, why);
        f.Set(rec, code);
        break;
    case VALUE_PLAY_DEVICE:
        SetPlayDevice(rec, DeviceItem(o.strValue, PlayDeviceWords()));
        break;
    case VALUE_RECORD_DEVICE:
        SetRecordDevice(rec, DeviceItem(o.strValue, RecordDeviceWords()));
        break;
    case VALUE_RECORD_GAIN: {
        int nStep = -1;
        ParseRecordGainDb(o.strValue, nStep, why);
        SetRecordGain(rec, nStep);
        break;
    }
    case VALUE_SECOND_INPUT:
    case VALUE_RAW:
        break;  // no option of their own
    }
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
    bool bStringsDone = false;
    for (const FIELD_OPTION& o : a.vFields)
        if (o.Given() && !ApplyField(a, o, rec, bStringsDone))
            return kExitBadInput;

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

    // The general block's fields, in the table's order: the value as the editor offers
    // it, then the raw code, which excludes it.
    for (const GEN_FIELD& f : g_GenFields) {
        CLI::Option* pValueOption = nullptr;
        for (int n = 0; n < 2; ++n) {
            const GEN_OPTION& option = f.Options[n];
            if (option.szName == nullptr)
                continue;
            FIELD_OPTION& o = a.vFields.emplace_back();
            o.pField = &f;
            o.bCode = n == 1;
            if (o.bCode) {
                const int nMax = f.nValue == VALUE_RECORD_GAIN ? kRecGainStepCount - 1 : static_cast<int>(f.Max());
                o.pOption = cmd->add_option(option.szName, o.nValue, option.szHelp)->check(CLI::Range(0, nMax));
                if (pValueOption != nullptr)
                    o.pOption->excludes(pValueOption);
            } else if (f.nValue == VALUE_FLAG) {
                o.pOption = cmd->add_option(option.szName, o.nValue, option.szHelp)
                                ->check(CLI::Range(0, static_cast<int>(f.Max())));
            } else {
                o.pOption = cmd->add_option(option.szName, o.strValue, option.szHelp)->check(ValueCheck(f.nValue));
            }
            pValueOption = o.pOption;
        }
    }

    AddFlag01(cmd, a.agcIrBank, "--agc-ir-bank",
              "AGC/IR bank present (0/1); a new bank gets its default values, one the image holds is kept");
    cmd->add_flag("--grow", a.bGrow,
                  "Let a new AGC/IR bank grow the image to the next EEPROM size when it does not fit");
    AddFlag01(cmd, a.irEnable, "--ir-enable", "IR enable in the AGC/IR bank (0/1)");
    a.necIrGpo.pOption =
        cmd->add_option("--nec-ir-gpo", a.necIrGpo.value, "NEC IR GPO number in the AGC/IR bank, one hex digit 0..F");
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
