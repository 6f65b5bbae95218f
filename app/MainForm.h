// TMainForm: the main window and the composition root of a run. It owns the image
// state, the diagnostic log and the device facade, and binds the form's controls
// to them. Its handlers are split by concern: MainFormLifecycle.cpp, ...Language,
// ...Connect, ...Editor, ...Switches, ...Strings, ...Gain, ...AgcIr, ...Files,
// ...Engineering, ...HotKeys, ...Presence and ...Transfers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "app/HotKeys.h"
#include "app/QtTranslations.h"
#include "app/WindowLockWait.h"
#include "common/Clock.h"
#include "devlib/Usb46xxMgr.h"
#include "image/ImageState.h"
#include "transfer/LogManager.h"
#include "transfer/TransferMgr.h"
#include "transfer/TransferSettings.h"
#include "transfer/TransferUi.h"
#include "ui_MainForm.h"

class QLineEdit;
class QSocketNotifier;

namespace VTQ_APP {

class IDialogs;
class TReadEEPROMForm;

// The window's own sizes and timings.
constexpr int kMainFormWidth = 797;
constexpr int kMainFormHeight = 679;
constexpr int kPollIntervalMs = 4000;
// The poll's pause before it searches again after the count changed.
constexpr uint32_t kPollSettleMs = 500;
// EnableMICBoostControlLabel's top edge: the English caption fills two lines from
// the top, the one-line Chinese caption sits lower so that it is centred the same.
constexpr int kBoostControlLabelTopEnglish = 142;
constexpr int kBoostControlLabelTopChinese = 150;
// The hot keys that FormCreate registers.
constexpr int kHotKeyCount = 21;

// The form resource: every control, named as the window's handlers know it, and
// the poll timer, which the resource starts.
struct MAIN_FORM_UI : Ui::MainForm {
    explicit MAIN_FORM_UI(QWidget* form);
    QTimer* Timer1 = nullptr;
};

class TMainForm : public QWidget, public VTQ_IMAGE::IImageView, public VTQ_TRANSFER::ITransferUi {
    Q_OBJECT
public:
    TMainForm(const USB46XX_MGR::USB46XX_DEPS& deps, IDialogs& dialogs, QWidget* owner = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The size prompt that the entry point creates next to the window.
    void SetReadEEPROMForm(TReadEEPROMForm* form) { m_pReadEEPROMForm = form; }

    // --- lifecycle (MainFormLifecycle.cpp) ---
    void FormCreate();
    void FormShow();
    // The close question; true closes the window (Action "free"), false keeps it.
    bool FormClose();
    void FormDestroy();
    void EnableConfigControls(bool enable);

    // --- language (MainFormLanguage.cpp) ---
    // Result EMsgBoxResult; MSGBOX_NONE when no box is shown (a language other
    // than 0 and 1, or a number the table does not hold).
    int MsgBoxOK(int language, int number);
    int MsgBoxOKCancel(int language, int number);
    // Text of message `number` in the window's language (English for any language
    // but Chinese); empty for a number the table does not hold.
    QString MessageText(int number) const;
    void OnPanel1Click();  // ChinesePanel
    void OnPanel2Click();  // EnglishPanel
    void SetEnglishTexts();
    void SetChineseTexts();
    // Prefix of the current language (kept for any other language), the program
    // file's version text, and prefix + "V" + version.
    void BuildTitle(QString& title, QString& prefix, QString& version) const;

    // --- the configuration editor (MainFormEditor.cpp, ...Switches.cpp, ...Strings.cpp) ---
    void FillConfigControls(const VTQ_IMAGE::GEN_CONFIG& rec) override;
    void ShowRecordVolumeRange();
    void UpdateStrings(const QByteArray& p, const QByteArray& m, bool cp, bool cm);
    void FillPlayVolumeList();
    void FillMixVolumeList();
    void FillMaxPowerList();
    void FillRecordVolumeList();
    void OnVIDChange();
    void OnPIDChange();
    void OnSerialNumberChange();
    void OnProdcuctStringChange();
    void OnManufacturerChange();
    void OnChangeString();
    // Key filters: true when the box takes the typed character; otherwise the key
    // is discarded with "Invalid character".
    bool OnKeyPress(char16_t key);               // VIDEdit, PIDEdit
    bool OnSerialKeyPress(char16_t key);         // SerialNumberEdit: hexadecimal digits only
    bool OnNumberKeyPress(char16_t key);         // PlayVolumeDefaultEdit, RecordVolumeDefaultEdit
    bool OnMaxPowerGain1KeyPress(char16_t key);  // MaxPowerDefaultGain1Edit
    bool OnStringKeyPress(char16_t key);         // ProductStringEdit, ManufactureStringEdit
    void OnProductStringControlCheckBoxClick();
    void OnSerialNumbercontrlCheckBoxClick();
    void OnManufactureStringControlCheckBoxClick();
    void OnPlaySettingComboBoxChange();
    void OnRecordSettingComboBoxClick();
    void OnEnableMICHighPassFilterRCheckBoxClick();
    void OnEnableMICHighPassFilterLCheckBoxClick();
    void OnPlayDefaultComboBoxChange();
    void OnMixVolumeDefaultComboBoxChange();
    void OnMaxPowerDefaultGain1ComboBoxChange();
    void OnRecordVolumeDefaultComboBoxChange();
    void OnMixMuteCheckBoxClick();
    void OnMicBoostControlClick();
    void OnMicBoostDefaultClick();
    void OnEnableMICBoostClick();
    void OnPlayDefaultChange();
    void OnRecordDefaultChange();
    void OnMaxPowerGain1Change();
    void OnPlaySettingCheckBoxClick();
    void OnRecordSettingCheckBoxClick();
    void OnPlayVolumeDefaultCheckBoxClick();
    void OnMaxPowerDefaultGain1CheckBoxClick();
    void OnMixVolumeDefaultCheckBoxClick();
    void OnRecordVolumeDefaultCheckBoxClick();
    void OnRecGainCheckBoxClick();
    void ResetBitBtnClick();

    // --- record gain (MainFormGain.cpp) ---
    void TestFillGainNew();
    void OnGainClick();

    // --- AGC/IR bank (MainFormAgcIr.cpp) ---
    void AGCIRBankCheckBoxClick();
    void IREnableCheckBoxClick();
    void OnNECIRGPONUMChange();
    void FillAgcIrControls() override;

    // --- image files (MainFormFiles.cpp) ---
    void LoadFileBitBtnClick();
    void OnWriteFileBitBtnClick();
    void ShowFileSize(uint32_t size);
    void ShowRomSize(uint32_t size);
    // Both size boxes show size: the type's name, or "<n> B" for a length of no type.
    void ShowSizeBoxes(uint32_t size);
    // The status line (StatusLabel): a long text shortened, the whole as its tool tip.
    void ShowStatus(const QString& text);
    // Backups go to this folder; empty (the default) means the per-user backup folder.
    void SetBackupDirectory(const std::string& dir) { m_strBackupDir = dir; }
    const QString& LastBackup() const { return m_strLastBackup; }
    void DumpReadFileSize() const;
    void GetSelectedRomSize(uint32_t& size) const;

    // --- engineering row (MainFormEngineering.cpp) ---
    void ShowLogControls(bool visible, bool checked);
    void ShowRWTimeControls(bool visible, bool checked);
    void ShowI2CControls(bool visible, bool checked);
    void OnLogFileCheckBoxClick();
    void OnReadWriteCheckBoxClick();
    void OnI2CCheckBoxClick();
    void OnReadTimeOutChange();
    void OnReadContinuousChange();
    void OnWriteTimeOutChange();
    void OnWriteContinuousChange();
    void OnI2CChange();

    // --- hot keys (MainFormHotKeys.cpp; FormCreate and FormDestroy live there too) ---
    // The window procedure's hot-key branch: the key chooses the action.
    void WndProc(const HOTKEY_MESSAGE& message);
    const CHotKeyMgr& HotKeys() const { return m_HotKeys; }

    // --- device presence (MainFormPresence.cpp) ---
    // 1 when a failure was shown to the user, else 0 (no chip, or chips listed).
    int SearchPresentDevice();
    // true until the first search has run: at start-up another program held the
    // device lock, so the search waits for it once the window is shown.
    bool FirstSearchPending() const { return m_bFirstSearchPending; }
    void HasDuplicateDevices(int& flag) const;
    // The list's entry of the chip (and place, for a pair that boards share); -1: none.
    int IndexOfChip(uint16_t vid, uint16_t pid, const std::string& place) const;
    // The list's entries from the search: one per pair, and one per board for a pair
    // that several boards share (told apart by place).
    void BuildListEntries();
    void ApplyInputReportLength();
    int OnDeviceChangeEx(uint16_t vid, uint16_t pid, void* window, uint32_t message, uint32_t eventCode,
                         const void* eventData);
    void Timer1Timer();
    void OnVIDPIDComboBoxChange();
    void ResetProgressDisplay();

    // --- EEPROM transfers (MainFormTransfers.cpp) ---
    void OnReadEEPROMBitBtnClick();
    void OnWriteEEPROMBitBtnClick();

    // ITransferUi: the transfers' boxes, progress displays and message pumping.
    void ShowTableMessage(int language, int msgNumber) override;
    void ShowTextMessage(const std::string& text) override;
    void ShowReadProgress(int position, const std::string& percentText) override;
    void ShowWriteProgress(int position, const std::string& percentText) override;
    void ProcessPendingMessages() override;

    // IImageView: a message of the table in the current language.
    void ShowImageMessage(int msgNumber) override;

    // What the window holds, for the workflows and the tests.
    VTQ_IMAGE::CImageState& Image() { return m_Image; }
    const VTQ_IMAGE::CImageState& Image() const { return m_Image; }
    int Language() const { return m_nLanguage; }
    const QString& Title() const { return m_szTitle; }
    const QString& MsgCaption() const { return m_szMsgCaption; }
    const QString& FileName() const { return m_szFileName; }
    bool LogSwitch() const { return m_Settings.bLogFile; }
    bool RWTimeOverride() const { return m_Settings.bRWTimeOverride; }
    bool I2CSpeedOverride() const { return m_Settings.bI2CSpeedOverride; }
    int32_t ReadTimeOut() const { return m_Settings.nReadTimeOut; }
    int32_t ReadContinueSleep() const { return m_Settings.nReadContinueSleep; }
    int32_t WriteTimeOut() const { return m_Settings.nWriteTimeOut; }
    int32_t WriteContinueSleep() const { return m_Settings.nWriteContinueSleep; }
    uint32_t I2CSpeed() const { return m_Settings.dwI2CSpeed; }
    const USB46XX_MGR::_DEVICE_LIST& DeviceList() const { return m_DeviceId; }
    uint16_t SelectedVID() const { return m_wSelVID; }
    uint16_t SelectedPID() const { return m_wSelPID; }
    // The board's place when its pair is shared with another board; empty otherwise.
    const std::string& SelectedPlace() const { return m_strSelPlace; }
    uint8_t ReportId() const { return m_Settings.btReportId; }
    const uint8_t* WriteImage() const { return m_btWriteImage; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The key filters' common end: true for a taken key, else the box and false.
    bool TakeKeyOrRefuse(bool bTaken);
    static VTQ_TRANSFER::TRANSFER_SETTINGS InitialSettings();
    void ConnectControls();
    void InstallKeyFilters();
    void ApplyLanguage(int language);
    void RebuildDeviceLists();
    void PaintLanguagePanels(int language);
    void TranslateDoneWord(QLineEdit* box, int language);
    void ClearPercentBoxes();
    void EnableDeviceButton(QWidget* button);
    void EnableButtonsAfterFailedLoad();
    bool AcceptStringBox(QLineEdit* edit, QString& lastAccepted);
    // Refuses a box's text the record cannot hold ("Invalid character") and puts back
    // lastAccepted, the cursor kept where it was in that text.
    void RefuseBoxText(QLineEdit* edit, const QString& text, const QString& lastAccepted);
    // The start the two string boxes share: false for a refused text, and while the
    // image fills the boxes; a taken text holds the write buttons until OK.
    bool TakeStringChange(QLineEdit* edit, QString& lastAccepted);
    QString StringAreaText(const VTQ_IMAGE::GEN_CONFIG& rec, int first, int count) const;
    void ShowRWTimeValues();
    // I2CEdit shows m_dwI2CSpeed ("%.2x") unless its text already means that value.
    void ShowI2CSpeed();
    void WatchDeviceNotices();
    // --- the wait for the device lock (MainFormPresence.cpp) ---
    static USB46XX_MGR::USB46XX_DEPS FacadeDeps(const USB46XX_MGR::USB46XX_DEPS& deps, CWindowLockWait& lockWait);
    // The start-up's device work: the facade switched to probing, and the first search.
    void FirstSearch();
    // The first search after the first show, when start-up found the device lock held.
    void RunPendingFirstSearch();
    // true when the device lock could be taken at once (it is released again).
    bool DeviceLockFreeNow();
    void OnLockWaiting();
    void OnLockWaitOver();
    void DisableTransferButtons();
    void EnableTransferButtons();
    void ShowDoneWord(QLineEdit* box, bool success);
    VTQ_TRANSFER::TRANSFER_SETTINGS TakeTransferSettings();
    void KeepTransferSettings(const VTQ_TRANSFER::TRANSFER_SETTINGS& settings);
    void FinishTransfer();
    void ShowReadBackDifference();
    // --- backup before a write (MainFormBackup.cpp) ---
    // Reads the bytes the write will replace and saves them as a new backup file;
    // false (the box says why, nothing may be written) when either fails.
    // Saves the write's backup read (message boxes and the status line on failure);
    // false: nothing may be written.
    bool SaveWriteBackup(const VTQ_TRANSFER::TRANSFER_SETTINGS& settings, const uint8_t* bytes, uint32_t size);
    void ShowBackupFailure(const QString& reason);

    MAIN_FORM_UI m_Ui;  // first: the form resource builds the controls before anything else
    IDialogs& m_Dialogs;
    CHotKeyMgr m_HotKeys;
    int m_nHotKeyIds[kHotKeyCount] = {};  // in registration order; 0 for the keys without an atom
    TReadEEPROMForm* m_pReadEEPROMForm = nullptr;

    // Owned objects, built in this order and destroyed in reverse.
    VTQ_IMAGE::CImageState m_Image;  // CRomDataMgr, CAgcIrMgr, CI2CInitMgr, CEQGainMgr
    VTQ_TRANSFER::CLogManager m_LogManager;
    CWindowLockWait m_LockWait;  // the facade's locks, watched, and its wait
    USB46XX_MGR::CUsb46xxMgr m_Usb46xxMgr;
    VTQ_TRANSFER::CTransferMgr m_TransferMgr;  // the workflows on the facade and the log, shown by this window
    VTQ_COMMON::IClock& m_Clock;               // the poll's pause; the facade's clock
    QSocketNotifier* m_pDeviceNotifier = nullptr;

    // Language and titles.
    int m_nLanguage = 0;
    CQtTranslationMgr m_QtTranslations;  // Qt's standard buttons in the window's language
    QString m_szTitle;
    QString m_szMsgCaption;

    // Present chips, as the last search found them.
    USB46XX_MGR::_DEVICE_LIST m_DeviceId{};
    USB46XX_MGR::_DEVICE_LIST m_PollDeviceList{};  // the last poll's; only its count is used
    uint16_t m_wSelVID = 0;                        // the chip the transfers address
    uint16_t m_wSelPID = 0;
    std::string m_strSelPlace;       // the board, when another board shares its pair
    bool m_bUserPickedChip = false;  // the user picked m_wSelVID/PID in the list
    // What the list shows, entry by entry: a pair, and for a pair boards share, a place.
    struct LIST_ENTRY {
        uint16_t wVID = 0;
        uint16_t wPID = 0;
        std::string strPlace;
        uint8_t btReportIdFlag = 0;  // the board's own, for an entry with a place
    };
    std::vector<LIST_ENTRY> m_vListEntries;
    // Set while a read or write runs: plug events then wait for its end, so that a
    // nested search neither re-enables the buttons nor reselects the chip mid-transfer.
    bool m_bTransferRunning = false;
    bool m_bDeviceChangePending = false;
    bool m_bFirstSearchPending = false;
    bool m_bLockFailureShown = false;  // the first search has said that the device lock cannot be had
    // Plug notices that came during a wait for the device lock, handled after it.
    bool m_bNoticesHeld = false;
    QString m_strStatusBeforeWait;                      // the status line's text that the waiting text replaced
    uint8_t m_btWriteImage[VTQ_IMAGE::kRomBufferSize];  // the image the last write sent

    // The engineering row's switches and values and the report-ID flag, as the
    // transfers take them (the chip and the language are filled in at each start).
    VTQ_TRANSFER::TRANSFER_SETTINGS m_Settings = InitialSettings();

    // Strings as edited, and the last text each string box held that the chip can store.
    QString m_szProductText;
    QString m_szManufacturerText;
    int m_nProductSize = 0;
    int m_nManufacturerSize = 0;
    QString m_strProductBoxText;
    QString m_strManufacturerBoxText;
    QString m_strSerialBoxText;  // the last serial box text the record took

    QString m_szFileName;  // the last file loaded or saved
    std::string m_strBackupDir;
    QString m_strLastBackup;  // the file the last backup went to
    bool m_bShown = false;
};

}  // namespace VTQ_APP
