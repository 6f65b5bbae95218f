// Which chips are attached and which one the transfers address: the search at
// start, on plug events and after the poll saw the count change; the user's pick.
#include <QCheckBox>
#include <QComboBox>
#include <QSocketNotifier>
#include <mutex>

#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_APP {

using VTQ_COMMON::Trace;

namespace {

// Held for the whole of a search. Recursive: a plug event or a poll tick handled
// inside a message box of a running search starts a search of its own.
std::recursive_mutex g_csDeviceSearch;

}  // namespace

void TMainForm::WatchDeviceNotices()
{
    const int fd = m_Usb46xxMgr.NotifyFd();
    if (fd == -1)
        return;
    // Through the event loop, so that a transfer's message pumping delivers them too.
    m_pDeviceNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pDeviceNotifier, &QSocketNotifier::activated, this, [this] {
        if (m_LockWait.Waiting()) {
            // A search from a notice would wait inside this wait; the notices stay
            // queued until it is over.
            m_pDeviceNotifier->setEnabled(false);
            m_bNoticesHeld = true;
            return;
        }
        m_Usb46xxMgr.DispatchDeviceNotices();
    });
}

USB46XX_MGR::USB46XX_DEPS TMainForm::FacadeDeps(const USB46XX_MGR::USB46XX_DEPS& deps, CWindowLockWait& lockWait)
{
    USB46XX_MGR::USB46XX_DEPS facade = deps;
    facade.pMutexes = lockWait.Provider();
    // The facade's own first selection does not wait either: the window selects again.
    facade.LockWait = CWindowLockWait::NoWait();
    return facade;
}

bool TMainForm::DeviceLockFreeNow()
{
    // The facade's construction may have found the lock held a moment ago.
    m_Usb46xxMgr.ClearLockError();
    m_Usb46xxMgr.SetLockWait(CWindowLockWait::NoWait());
    const bool bFree = USB46XX_MGR::CUsb46xxMgr::CTransferSection(m_Usb46xxMgr, 0, 0).Result() == 0;
    m_Usb46xxMgr.ClearLockError();
    return bFree;
}

void TMainForm::FirstSearch()
{
    m_Usb46xxMgr.ClearLockError();
    if (m_Usb46xxMgr.SetCheckDeviceId(0) != 0) {
        if (m_Usb46xxMgr.HasLockError()) {
            // Said once: the search's selection then fails for the same reason.
            ShowTextMessage(VTQ_TRANSFER::LockFailureText(m_Usb46xxMgr.LastLockError()));
            m_bLockFailureShown = true;
        } else {
            MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_SET_CHECK_DEVICE_ID_FAIL);
        }
    }
    SearchPresentDevice();
    m_bLockFailureShown = false;
}

void TMainForm::RunPendingFirstSearch()
{
    FirstSearch();
    m_bFirstSearchPending = false;
    // As the first show leaves it: nothing to write before an image is taken in
    // (the user's input waited for the search).
    m_Ui.WriteEEPROMBitBtn->setEnabled(false);
}

void TMainForm::OnLockWaiting()
{
    m_strStatusBeforeWait = m_Ui.StatusLabel->toolTip();
    ShowStatus(MessageText(VTQ_COMMON::MSG_WAITING_FOR_CHIP));
}

void TMainForm::OnLockWaitOver()
{
    ShowStatus(m_strStatusBeforeWait);
    m_strStatusBeforeWait.clear();
    if (m_bNoticesHeld) {
        // The notices still wait in the descriptor: the notifier fires for them again.
        m_bNoticesHeld = false;
        m_pDeviceNotifier->setEnabled(true);
    }
}

int TMainForm::SearchPresentDevice()
{
    std::lock_guard<std::recursive_mutex> lock(g_csDeviceSearch);
    m_Usb46xxMgr.ClearLockError();

    if (m_Usb46xxMgr.Search_Present_Device(m_DeviceId) != 0) {
        m_Ui.VIDPIDComboBox->clear();
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_PLUG_AGAIN);
        m_Ui.ReadEEPROMBitBtn->setEnabled(false);
        m_Ui.WriteEEPROMBitBtn->setEnabled(false);
        m_Ui.VIDPIDLabel->setEnabled(false);
        Trace("SearchPresentDevice[1]");
        return 1;
    }
    if (m_DeviceId.Number == 0) {
        m_Ui.VIDPIDComboBox->clear();
        Trace("***** Device Number <= 0");
        m_Ui.ReadEEPROMBitBtn->setEnabled(false);
        m_Ui.WriteEEPROMBitBtn->setEnabled(false);
        m_Ui.VIDPIDLabel->setEnabled(false);
        m_Ui.VIDPIDComboBox->setEnabled(false);
        return 0;
    }

    m_Ui.ReadEEPROMBitBtn->setEnabled(true);
    m_Ui.WriteEEPROMBitBtn->setEnabled(true);
    m_Ui.VIDPIDLabel->setEnabled(true);
    m_Ui.VIDPIDComboBox->setEnabled(true);
    m_Ui.Timer1->start();
    BuildListEntries();
    // The user's pick stays while that chip is listed, so that a chip plugged in
    // beside it never takes the next transfer; without a pick the first chip serves.
    int nSelected = m_bUserPickedChip ? IndexOfChip(m_wSelVID, m_wSelPID, m_strSelPlace) : -1;
    if (nSelected < 0) {
        m_bUserPickedChip = false;
        nSelected = 0;
    }
    m_wSelVID = m_vListEntries[nSelected].wVID;
    m_wSelPID = m_vListEntries[nSelected].wPID;
    m_strSelPlace = m_vListEntries[nSelected].strPlace;

    auto selectionFailed = [this] {
        if (m_Usb46xxMgr.HasLockError()) {
            // Not the chip but the device lock: the window says why and stays usable
            // offline, with files and the editor.
            m_Ui.ReadEEPROMBitBtn->setEnabled(false);
            m_Ui.WriteEEPROMBitBtn->setEnabled(false);
            m_Ui.VIDPIDLabel->setEnabled(false);
            if (!m_bLockFailureShown)
                ShowTextMessage(VTQ_TRANSFER::LockFailureText(m_Usb46xxMgr.LastLockError()));
            return 1;
        }
        Trace("VTQ_RE_PLUGIN_CN[1]");
        m_Ui.LoadFileBitBtn->setEnabled(false);
        m_Ui.ReadEEPROMBitBtn->setEnabled(false);
        m_Ui.VIDPIDLabel->setEnabled(false);
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_PLUG_AGAIN);
        return 1;
    };
    if (m_Usb46xxMgr.SetActiveDevice(m_wSelVID, m_wSelPID) != 0)
        return selectionFailed();
    if (m_Usb46xxMgr.SetCheckDeviceId(0) != 0)
        return selectionFailed();

    ApplyInputReportLength();

    m_Ui.VIDPIDComboBox->clear();
    for (const LIST_ENTRY& e : m_vListEntries) {
        QString text = QString::asprintf("VID = 0x%.4X, PID = 0x%.4X", unsigned(e.wVID), unsigned(e.wPID));
        if (!e.strPlace.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(e.strPlace));
        m_Ui.VIDPIDComboBox->addItem(text);
    }
    m_Ui.VIDPIDComboBox->setCurrentIndex(nSelected);

    int duplicate = 0;
    HasDuplicateDevices(duplicate);
    if (duplicate != 0)
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_REMOVE_DUPLICATE);
    return 0;
}

int TMainForm::IndexOfChip(uint16_t vid, uint16_t pid, const std::string& place) const
{
    for (size_t i = 0; i < m_vListEntries.size(); ++i)
        if (m_vListEntries[i].wVID == vid && m_vListEntries[i].wPID == pid && m_vListEntries[i].strPlace == place)
            return static_cast<int>(i);
    return -1;
}

void TMainForm::BuildListEntries()
{
    // A pair that several boards share gets one entry per board, with its place, so
    // that the pick addresses that board; every other pair keeps its one entry.
    std::vector<USBHID_MGR::BOARD_INFO> boards;
    if (m_Usb46xxMgr.SearchBoards(boards) != 0)
        boards.clear();
    m_vListEntries.clear();
    for (int i = 0; i < m_DeviceId.Number; ++i) {
        std::vector<const USBHID_MGR::BOARD_INFO*> sharing;
        for (const USBHID_MGR::BOARD_INFO& b : boards)
            if (b.wVID == m_DeviceId.VID[i] && b.wPID == m_DeviceId.PID[i])
                sharing.push_back(&b);
        if (sharing.size() < 2) {
            m_vListEntries.push_back({m_DeviceId.VID[i], m_DeviceId.PID[i], std::string(), 0});
            continue;
        }
        for (const USBHID_MGR::BOARD_INFO* b : sharing)
            m_vListEntries.push_back({b->wVID, b->wPID, b->strPlace, b->btReportId});
    }
}

void TMainForm::HasDuplicateDevices(int& flag) const
{
    flag = 0;
    for (int i = 0; i < m_DeviceId.Number && flag == 0; ++i) {
        for (int j = i + 1; j < m_DeviceId.Number; ++j) {
            if (m_DeviceId.VID[i] == m_DeviceId.VID[j] && m_DeviceId.PID[i] == m_DeviceId.PID[j]) {
                flag = 1;
                break;
            }
        }
    }
}

void TMainForm::ApplyInputReportLength()
{
    const int entry = IndexOfChip(m_wSelVID, m_wSelPID, m_strSelPlace);
    if (!m_strSelPlace.empty() && entry >= 0) {
        // One of several boards of the pair: its own interface's flag.
        m_Settings.btReportId = m_vListEntries[entry].btReportIdFlag;
        m_Ui.ReportIdCheckBox->setChecked(m_Settings.btReportId != 0);
        return;
    }
    uint32_t length = 0;
    if (m_Usb46xxMgr.GetInputReportLength(m_wSelVID, m_wSelPID, length) != 0)
        return;
    m_Settings.btReportId = USBHID_MGR::ReportIdFlagOfInputLength(length);
    m_Ui.ReportIdCheckBox->setChecked(m_Settings.btReportId != 0);
}

int TMainForm::OnDeviceChangeEx(uint16_t vid, uint16_t pid, void* /*window*/, uint32_t /*message*/, uint32_t eventCode,
                                const void* /*eventData*/)
{
    Trace("====> OnDeviceChangeEx, VID = 0x%.4X, PDI = 0x%.4X, wParam = %.4X\n", unsigned(vid), unsigned(pid),
          unsigned(eventCode));
    const bool bFollow =
        eventCode == USB46XX_MGR::DBT_DEVICEARRIVAL || eventCode == USB46XX_MGR::DBT_DEVICEREMOVECOMPLETE;
    if (eventCode == USB46XX_MGR::DBT_DEVICEARRIVAL)
        Trace("DBT_DEVICEARRIVAL");
    else if (eventCode == USB46XX_MGR::DBT_DEVICEREMOVECOMPLETE)
        Trace("DBT_DEVICEREMOVECOMPLETE");
    else
        Trace("default");
    if (!bFollow)
        return 0;
    if (m_bTransferRunning) {
        // The transfer's end searches again; until then its own display and chip stay.
        m_bDeviceChangePending = true;
        return 0;
    }
    ResetProgressDisplay();
    SearchPresentDevice();
    if (eventCode == USB46XX_MGR::DBT_DEVICEARRIVAL && m_DeviceId.Number > 0) {
        // With result 0 the facade puts back the chip it had active before the arrival,
        // undoing the selection just made; a chip that arrived into an empty tool would
        // then stay unknown to the facade, and its removal would never be reported.
        // Once the facade is done with this notice, the window's chip is selected again.
        QMetaObject::invokeMethod(
            this, [this] { m_Usb46xxMgr.SetActiveDevice(m_wSelVID, m_wSelPID); }, Qt::QueuedConnection);
    }
    return 0;
}

void TMainForm::Timer1Timer()
{
    // A tick during a wait for the device lock: the next one polls.
    if (m_LockWait.Waiting())
        return;
    m_Ui.Timer1->stop();
    if (m_Usb46xxMgr.Search_Present_Device(m_PollDeviceList) != 0) {
        // The poll stays off until a plug event or a search that finds a chip.
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_SEARCH_PRESENT_DEVICE_FAIL);
        return;
    }
    if (m_PollDeviceList.Number != m_DeviceId.Number) {
        m_Clock.SleepMs(kPollSettleMs);
        SearchPresentDevice();
    }
    if (m_PollDeviceList.Number > 0)
        m_Ui.Timer1->start();
    else
        m_Ui.Timer1->stop();
}

void TMainForm::OnVIDPIDComboBoxChange()
{
    const int index = m_Ui.VIDPIDComboBox->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_vListEntries.size()))
        return;
    m_wSelVID = m_vListEntries[index].wVID;
    m_wSelPID = m_vListEntries[index].wPID;
    m_strSelPlace = m_vListEntries[index].strPlace;
    m_bUserPickedChip = true;
    ApplyInputReportLength();
}

void TMainForm::ResetProgressDisplay() { ClearPercentBoxes(); }

}  // namespace VTQ_APP
