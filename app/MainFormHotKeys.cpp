// The window's hot keys: their registration at creation, their removal at
// tear-down, and what each key does to the engineering row and its values.
#include <QCheckBox>
#include <QLineEdit>
#include <QSocketNotifier>
#include <array>

#include "app/AtomTable.h"
#include "app/MainForm.h"
#include "common/Trace.h"

namespace VTQ_APP {
namespace {

using VTQ_COMMON::Trace;

// The atoms, created in this order.
constexpr std::array<const char*, 17> kAtomNames = {
    "HotKeyAddSpeed",  "HotKeySubSpeed",   "HotKeyAddSpeedUpDown", "HotKeySubSpeedUpDowm",  "HotKeyReportIdEnable",
    "HotKeyShow",      "HotKeyI2CSpeedUp", "HotKeyI2CSpeedDown",   "HotKeyI2CSpeedDefault", "HotKeyI2CSpeed1",
    "HotKeyI2CSpeed2", "HotKeyI2CSpeed3",  "HotKeyI2CSpeed4",      "HotKeyI2CSpeed5",       "HotKeyI2CSpeed6",
    "HotKeyI2CSpeed7", "HotKeyI2CSpeed8",
};
// The keys, registered in this order, each with the name of its atom (nullptr: id 0).
struct HOTKEY_ENTRY {
    EHotKey Key;
    const char* pAtomName;
};
constexpr std::array<HOTKEY_ENTRY, kHotKeyCount> kHotKeyTable = {{
    {EHotKey::Down, "HotKeyReportIdEnable"},
    {EHotKey::Return, "HotKeyShow"},
    {EHotKey::A, "HotKeyAddSpeed"},
    {EHotKey::S, "HotKeySubSpeed"},
    {EHotKey::Left, "HotKeyAddSpeedUpDown"},
    {EHotKey::Right, "HotKeySubSpeedUpDowm"},
    {EHotKey::KeypadPlus, nullptr},
    {EHotKey::KeypadMinus, nullptr},
    {EHotKey::L, nullptr},
    {EHotKey::M, nullptr},
    {EHotKey::I, "HotKeyI2CSpeedUp"},
    {EHotKey::C, "HotKeyI2CSpeedDown"},
    {EHotKey::T, "HotKeyI2CSpeedDefault"},
    {EHotKey::Digit1, "HotKeyI2CSpeed1"},
    {EHotKey::Digit2, "HotKeyI2CSpeed2"},
    {EHotKey::Digit3, "HotKeyI2CSpeed3"},
    {EHotKey::Digit4, "HotKeyI2CSpeed4"},
    {EHotKey::Digit5, "HotKeyI2CSpeed5"},
    {EHotKey::Digit6, "HotKeyI2CSpeed6"},
    {EHotKey::Digit7, "HotKeyI2CSpeed7"},
    {EHotKey::Digit8, "HotKeyI2CSpeed8"},
}};

// The I2C speeds of I, C and T.
constexpr uint32_t kI2CSpeedUp = 0x10;
constexpr uint32_t kI2CSpeedDown = 0x20;
constexpr uint32_t kI2CSpeedDefault = 0x40;

// Limits of the lengthen and shorten rules. The values are compared unsigned, so
// a negative value counts as very large.
constexpr uint32_t kTimeOutMax = 1024;
constexpr uint32_t kTimeOutMin = 64;
constexpr uint32_t kTimeOutDoubleTop = 512;    // from here lengthening gives the maximum
constexpr uint32_t kTimeOutHalveTop = 2048;    // above this shortening gives the maximum
constexpr uint32_t kTimeOutHalveBottom = 128;  // at or below this shortening gives the minimum
constexpr uint32_t kContinueMax = 80;
constexpr uint32_t kContinueMin = 5;
constexpr uint32_t kContinueShortest = 2;
constexpr uint32_t kContinueDoubleTop = 40;
constexpr uint32_t kContinueHalveTop = 160;

uint32_t LengthenTimeOut(uint32_t v)
{
    if (v >= kTimeOutDoubleTop)
        return kTimeOutMax;
    return v >= kTimeOutMin ? v * 2 : kTimeOutMin;
}

uint32_t LengthenContinue(uint32_t v)
{
    if (v >= kContinueDoubleTop)
        return kContinueMax;
    return v >= kContinueMin ? v * 2 : kContinueMin;
}

uint32_t ShortenTimeOut(uint32_t v)
{
    if (v > kTimeOutHalveTop)
        return kTimeOutMax;
    return v > kTimeOutHalveBottom ? v / 2 : kTimeOutMin;
}

uint32_t ShortenContinue(uint32_t v)
{
    if (v > kContinueHalveTop)
        return kContinueMax;
    return v > kContinueMin ? v / 2 : kContinueShortest;
}

void Apply(int32_t& value, uint32_t (*rule)(uint32_t)) { value = int32_t(rule(uint32_t(value))); }

}  // namespace

void TMainForm::FormCreate()
{
    Trace("[TMainForm::FormCreate]");
    CAtomTable& atoms = CAtomTable::Global();
    for (const char* name : kAtomNames)
        atoms.AddAtom(QLatin1String(name));

    for (size_t i = 0; i < kHotKeyTable.size(); ++i) {
        const HOTKEY_ENTRY& entry = kHotKeyTable[i];
        // The atom exists now: adding it again only looks it up.
        m_nHotKeyIds[i] = entry.pAtomName == nullptr ? 0 : int(atoms.AddAtom(QLatin1String(entry.pAtomName)));
        // A key that someone else holds simply does nothing for this window.
        if (!m_HotKeys.RegisterHotKey(m_nHotKeyIds[i], entry.Key))
            Trace("[TMainForm::FormCreate] hot key %zu not registered", i);
    }
}

void TMainForm::FormDestroy()
{
    Trace("[TMainForm::FormDestroy]");
    for (const int id : m_nHotKeyIds)
        m_HotKeys.UnregisterHotKey(id);
    // The facade goes before the base form's children: no notice may reach it then.
    delete m_pDeviceNotifier;
    m_pDeviceNotifier = nullptr;
}

void TMainForm::WndProc(const HOTKEY_MESSAGE& message)
{
    switch (message.Key) {
    case EHotKey::Down:
        m_Ui.ReportIdCheckBox->setVisible(m_Ui.ReportIdCheckBox->isHidden());
        break;
    case EHotKey::Return: {
        Trace("[WndProc]==  VK_RETURN  ==");
        const bool bShow = m_Ui.LogFileCheckBox->isHidden();
        ShowLogControls(bShow, m_Ui.LogFileCheckBox->isChecked());
        ShowRWTimeControls(bShow, m_Ui.EnableRWTimeCheckBox->isChecked());
        ShowI2CControls(bShow, m_Ui.EnableI2CCheckBox->isChecked());
        break;
    }
    case EHotKey::A:
    case EHotKey::Left:
    case EHotKey::KeypadPlus:
        if (m_Settings.bRWTimeOverride) {
            Apply(m_Settings.nReadTimeOut, LengthenTimeOut);
            Apply(m_Settings.nReadContinueSleep, LengthenContinue);
            Apply(m_Settings.nWriteTimeOut, LengthenTimeOut);
            Apply(m_Settings.nWriteContinueSleep, LengthenContinue);
            ShowRWTimeValues();
        }
        break;
    case EHotKey::S:
    case EHotKey::Right:
    case EHotKey::KeypadMinus:
        if (m_Settings.bRWTimeOverride) {
            Apply(m_Settings.nReadTimeOut, ShortenTimeOut);
            Apply(m_Settings.nReadContinueSleep, ShortenContinue);
            Apply(m_Settings.nWriteTimeOut, ShortenTimeOut);
            Apply(m_Settings.nWriteContinueSleep, ShortenContinue);
            ShowRWTimeValues();
        }
        break;
    case EHotKey::L:
        ShowLogControls(!m_Ui.LogFileCheckBox->isHidden(), !m_Ui.LogFileCheckBox->isChecked());
        break;
    case EHotKey::M:
        ShowRWTimeControls(!m_Ui.EnableRWTimeCheckBox->isHidden(), !m_Ui.EnableRWTimeCheckBox->isChecked());
        break;
    case EHotKey::I:
    case EHotKey::C:
    case EHotKey::T:
        // The time override's box decides here, not the I2C box.
        if (m_Ui.EnableRWTimeCheckBox->isChecked())
            m_Settings.dwI2CSpeed = message.Key == EHotKey::I   ? kI2CSpeedUp
                                    : message.Key == EHotKey::C ? kI2CSpeedDown
                                                                : kI2CSpeedDefault;
        m_Ui.I2CEdit->setText(QString::asprintf("%.2x", m_Settings.dwI2CSpeed));
        break;
    default: {  // the digits 1 to 8
        const int shift = int(message.Key) - int(EHotKey::Digit1);
        if (m_Settings.bI2CSpeedOverride) {
            m_Settings.dwI2CSpeed = 1u << shift;
            m_Ui.I2CEdit->setText(QString::asprintf("%.2x", m_Settings.dwI2CSpeed));
        }
        Trace("m_dwI2CSpeed = 0x%02X", m_Settings.dwI2CSpeed);
        break;
    }
    }
}

}  // namespace VTQ_APP
