// TMainForm's life: construction, the first show, the close question, tear-down,
// and the editing lock.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <iterator>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_APP {

using VTQ_COMMON::Trace;

MAIN_FORM_UI::MAIN_FORM_UI(QWidget* form)
{
    setupUi(form);
    Timer1 = new QTimer(form);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollIntervalMs);
    Timer1->start();
}

VTQ_TRANSFER::TRANSFER_SETTINGS TMainForm::InitialSettings()
{
    // Until the first show sets the transfer values, the edits read 0, and until a
    // chip tells its report format, reports carry an ID.
    VTQ_TRANSFER::TRANSFER_SETTINGS settings;
    settings.nReadTimeOut = 0;
    settings.nReadContinueSleep = 0;
    settings.nWriteTimeOut = 0;
    settings.nWriteContinueSleep = 0;
    settings.dwI2CSpeed = 0;
    settings.btReportId = 1;
    return settings;
}

TMainForm::TMainForm(const USB46XX_MGR::USB46XX_DEPS& deps, IDialogs& dialogs, QWidget* owner)
    : QWidget(owner), m_Ui(this), m_Dialogs(dialogs),
      m_HotKeys(this, [this](const HOTKEY_MESSAGE& message) { WndProc(message); }), m_Image(), m_LogManager(),
      m_LockWait(deps.pMutexes), m_Usb46xxMgr(FacadeDeps(deps, m_LockWait)),
      m_TransferMgr(m_Usb46xxMgr, m_LogManager, *this),
      m_Clock(deps.pClock != nullptr ? *deps.pClock : VTQ_COMMON::CSystemClock::Instance())
{
    std::fill(std::begin(m_btWriteImage), std::end(m_btWriteImage), uint8_t(0xFF));
    // A fixed single border with system menu and minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kMainFormWidth, kMainFormHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kMainFormWidth / 2, kMainFormHeight / 2));
    }
    ConnectControls();
    InstallKeyFilters();
    m_LockWait.SetHandlers([this] { OnLockWaiting(); }, [this] { OnLockWaitOver(); });

    // A device lock held by another program does not keep the window from showing:
    // it then comes up without chips and its first search waits once it is shown.
    // (A holder that comes in between this check and the search makes the search
    // wait here, while its events are processed.)
    if (DeviceLockFreeNow()) {
        m_Usb46xxMgr.SetLockWait(m_LockWait.Wait());
        FirstSearch();
    } else {
        // As without chips until then (not even the form's placeholder entry).
        m_bFirstSearchPending = true;
        m_Ui.VIDPIDComboBox->clear();
    }
    WatchDeviceNotices();

    m_Image.m_bReadAGCFromOutSide = false;
    m_Image.m_nImageSource = 1;
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    // The members go now, in reverse order (facade, log, image state), then the
    // base form with its controls.
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_bShown) {
        m_bShown = true;
        FormShow();
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TMainForm::FormShow()
{
    m_Ui.ChangeStringBitBtn->setEnabled(false);
    m_Image.m_bFilling = true;

    PaintLanguagePanels(VTQ_COMMON::kLangEnglish);
    SetEnglishTexts();
    QString version;
    BuildTitle(m_szTitle, m_szMsgCaption, version);
    setWindowTitle(m_szTitle);

    m_Image.m_dwReadRomSize = VTQ_IMAGE::kGenConfigSize;
    m_Image.m_dwImageSize = VTQ_IMAGE::kGenConfigSize;
    ShowFileSize(VTQ_IMAGE::kGenConfigSize);
    ShowRomSize(VTQ_IMAGE::kGenConfigSize);

    m_szProductText.clear();
    m_szManufacturerText.clear();

    FillPlayVolumeList();
    FillRecordVolumeList();
    FillMaxPowerList();
    FillMixVolumeList();

    m_Image.LoadDefaultImage();
    const VTQ_IMAGE::GEN_CONFIG rec = m_Image.m_RecInternalOpt;

    m_szProductText = m_Ui.ProductStringEdit->text();
    m_szManufacturerText = m_Ui.ManufactureStringEdit->text();

    m_Ui.ReadEEPROMRomSizeComboBox->setEnabled(false);
    EnableConfigControls(false);

    // The handler is installed whether or not the device lock is free: no wait for
    // it here, where it would keep the window from showing.
    m_Usb46xxMgr.SetLockWait(CWindowLockWait::NoWait());
    const int nResult = m_Usb46xxMgr.SetDeviceChange(
        [this](uint16_t vid, uint16_t pid, void* window, uint32_t message, uint32_t eventCode, const void* eventData) {
            return OnDeviceChangeEx(vid, pid, window, message, eventCode, eventData);
        });
    m_Usb46xxMgr.SetLockWait(m_LockWait.Wait());
    m_Usb46xxMgr.ClearLockError();
    if (nResult != 0) {
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_SET_DEVICE_CHANGE_FAIL);
        // Ends the event loop without the close question: the window never finished showing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
    }

    m_Image.m_bFilling = false;
    TestFillGainNew();
    FillConfigControls(rec);

    Trace("[TMainForm::FormShow] m_DeviceId.Number = %d", m_DeviceId.Number);

    m_Ui.WriteFileBitBtn->setEnabled(false);
    m_Ui.WriteEEPROMBitBtn->setEnabled(false);
    m_Ui.ChangeStringBitBtn->setEnabled(false);

    m_Settings.nWriteTimeOut = VTQ_TRANSFER::kDefaultTimeOutMs;
    m_Settings.nReadTimeOut = VTQ_TRANSFER::kDefaultTimeOutMs;
    m_Settings.nWriteContinueSleep = VTQ_TRANSFER::kDefaultContinueSleepMs;
    m_Settings.nReadContinueSleep = VTQ_TRANSFER::kDefaultContinueSleepMs;
    m_Settings.dwI2CSpeed = VTQ_TRANSFER::kDefaultI2CSpeed;
    ShowRWTimeValues();
    m_Ui.I2CEdit->setText(QString::asprintf("%.2x", m_Settings.dwI2CSpeed));

    ShowLogControls(false, false);
    ShowRWTimeControls(false, false);
    ShowI2CControls(false, false);

    // Once the window is on the screen, where the wait can be seen.
    if (m_bFirstSearchPending)
        QTimer::singleShot(0, this, [this] { RunPendingFirstSearch(); });
}

bool TMainForm::FormClose()
{
    Trace("FormClose");
    // Nothing is saved here; the question only reminds the user.
    return MsgBoxOKCancel(m_nLanguage, VTQ_COMMON::MSG_CONFIRM_EXIT) == MSGBOX_OK;
}

void TMainForm::EnableConfigControls(bool enable)
{
    QLineEdit* const edits[] = {m_Ui.VIDEdit,
                                m_Ui.PIDEdit,
                                m_Ui.PlayVolumeDefaultEdit,
                                m_Ui.RecordVolumeDefaultEdit,
                                m_Ui.MaxPowerDefaultGain1Edit,
                                m_Ui.SerialNumberEdit,
                                m_Ui.ProductStringEdit,
                                m_Ui.ManufactureStringEdit};
    QWidget* const switches[] = {m_Ui.EnableMICBoostCheckBox,           m_Ui.EnableMICBoostControlCheckBox,
                                 m_Ui.EnableMICBoostDefaultCheckBox,    m_Ui.MixMuteCheckBox,
                                 m_Ui.EnableMICHighPassFilterRCheckBox, m_Ui.EnableMICHighPassFilterLCheckBox};
    QWidget* const lists[] = {m_Ui.PlayVolumeDefaultComboBox, m_Ui.MaxPowerDefaultGain1ComboBox,
                              m_Ui.RecordVolumeDefaultComboBox, m_Ui.MixVolumeDefaultComboBox, m_Ui.IFGainComboBox};
    QWidget* const stringBoxes[] = {m_Ui.SerialNumbercontrlCheckBox, m_Ui.ProductStringControlCheckBox,
                                    m_Ui.ManufactureStringControlCheckBox};
    // The seven field check boxes, each with the label and the list it unlocks.
    struct FIELD_ROW {
        QCheckBox* pBox;
        QWidget* pLabel;
        QWidget* pList;
    };
    const FIELD_ROW fields[] = {
        {m_Ui.PlaySettingCheckBox, m_Ui.PlaySettingLabel, m_Ui.PlaySettingComboBox},
        {m_Ui.RecordSettingCheckBox, m_Ui.RecordSettingLabel, m_Ui.RecordSettingComboBox},
        {m_Ui.PlayVolumeDefaultCheckBox, m_Ui.PlayVolumeDefaultLabel, m_Ui.PlayVolumeDefaultComboBox},
        {m_Ui.MaxPowerDefaultGain1CheckBox, m_Ui.MaxPowerDefaultGain1Label, m_Ui.MaxPowerDefaultGain1ComboBox},
        {m_Ui.MixVolumeDefaultCheckBox, m_Ui.MixVolumeDefaultLabel, m_Ui.MixVolumeDefaultComboBox},
        {m_Ui.RecordVolumeDefaultCheckBox, m_Ui.RecordVolumeDefaultLabel, m_Ui.RecordVolumeDefaultComboBox},
        {m_Ui.IFGainCheckBox, m_Ui.GainLabel, m_Ui.IFGainComboBox},
    };

    for (QLineEdit* edit : edits) {
        edit->setReadOnly(!enable);
        edit->setEnabled(enable);
    }
    for (QWidget* w : switches)
        w->setEnabled(enable);
    for (QWidget* w : lists)
        w->setEnabled(enable);
    for (QWidget* w : stringBoxes)
        w->setEnabled(enable);
    for (const FIELD_ROW& row : fields) {
        row.pBox->setEnabled(enable);
        row.pLabel->setEnabled(enable);
        row.pList->setEnabled(enable);
    }
    m_Ui.ReadEEPROMRomSizeComboBox->setEnabled(enable);
    m_Ui.GainTrackBar->setEnabled(enable);
    m_Ui.MinRecVolumeLabel->setEnabled(enable);
    m_Ui.MaxRecVolumeLabel->setEnabled(enable);

    if (!enable) {
        QWidget* const labels[] = {
            m_Ui.EnableMICHighPassFilterLLabel, m_Ui.SerialNumberLabel, m_Ui.ProductStringLabel,
            m_Ui.ManufactureStringLabel,        m_Ui.MixMuteLabel,      m_Ui.EnableMICBoostDefaultLabel,
            m_Ui.EnableMICBoostControlLabel};
        for (QWidget* w : labels)
            w->setEnabled(false);
        return;
    }

    for (const FIELD_ROW& row : fields) {
        if (!row.pBox->isChecked()) {
            row.pLabel->setEnabled(false);
            row.pList->setEnabled(false);
        }
    }
    const bool bSerial = m_Ui.SerialNumbercontrlCheckBox->isChecked();
    m_Ui.SerialNumberLabel->setEnabled(bSerial);
    m_Ui.SerialNumberEdit->setEnabled(bSerial);
    const bool bProduct = m_Ui.ProductStringControlCheckBox->isChecked();
    m_Ui.ProductStringLabel->setEnabled(bProduct);
    m_Ui.ProductStringEdit->setEnabled(bProduct);
    const bool bManufacturer = m_Ui.ManufactureStringControlCheckBox->isChecked();
    m_Ui.ManufactureStringLabel->setEnabled(bManufacturer);
    m_Ui.ManufactureStringEdit->setEnabled(bManufacturer);
}

void TMainForm::ShowImageMessage(int msgNumber) { MsgBoxOK(m_nLanguage, msgNumber); }

void TMainForm::EnableDeviceButton(QWidget* button)
{
    // The transfer buttons need a chip; without one they stay disabled.
    button->setEnabled(m_DeviceId.Number > 0);
}

}  // namespace VTQ_APP
