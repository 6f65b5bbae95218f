// The window while another program holds the device lock: it keeps processing its
// events and says that it waits, at start-up and in a read, and goes on normally
// once the lock is free; and with a lock that cannot be had at all.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "WindowFixture.h"
#include "common/MsgTable.h"
#include "devlib/Usb46xxNames.h"
#include "platform/FlockMutexProvider.h"
#include "wiring/DeviceWiring.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_OK;

constexpr uint16_t kVid = 0x3A70;
constexpr uint16_t kPid = 0x4620;
// How long the other program holds the lock in the tests: past the announcement.
constexpr int kHoldMs = 1600;
// A window that never processes its events during the wait would never release the
// lock; this guard does, so that the test fails instead of hanging.
constexpr auto kGuardRelease = std::chrono::seconds(20);

// Another program's hold on a lock file: an open file description of its own,
// locked with flock() as any other process locks it.
class CLockHolder {
public:
    explicit CLockHolder(const std::string& file)
    {
        m_nFd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        m_bHeld = m_nFd >= 0 && flock(m_nFd, LOCK_EX | LOCK_NB) == 0;
        m_Guard = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_cvReleased.wait_for(lock, kGuardRelease, [this] { return !m_bHeld; })) {
                m_bReleasedByGuard = true;
                ReleaseLocked();
            }
        });
    }
    ~CLockHolder()
    {
        Release();
        m_Guard.join();
        if (m_nFd >= 0)
            close(m_nFd);
    }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

    bool Held()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bHeld;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ReleaseLocked();
        m_cvReleased.notify_all();
    }
    bool ReleasedByGuard()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bReleasedByGuard;
    }

private:
    void ReleaseLocked()
    {
        if (m_bHeld)
            flock(m_nFd, LOCK_UN);
        m_bHeld = false;
    }

    int m_nFd = -1;
    std::mutex m_Mutex;
    std::condition_variable m_cvReleased;
    bool m_bHeld = false;
    bool m_bReleasedByGuard = false;
    std::thread m_Guard;
};

// Counts the paints of a control that happen while a condition holds.
class CPaintCounter : public QObject {
public:
    CPaintCounter(QWidget* control, std::function<bool()> when) : m_When(std::move(when))
    {
        control->installEventFilter(this);
    }
    int Count() const { return m_nCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_When())
            ++m_nCount;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_When;
    int m_nCount = 0;
};

// What the window showed at the moment the other program let go.
struct AT_RELEASE {
    bool bFired = false;
    QString strStatus;
    size_t nReports = 0;
    bool bReadEnabled = false;
    bool bVisible = false;
    int nChipsListed = -1;
};

class LockWait : public CWindowTest {
protected:
    void PlugChips() override
    {
        m_nChip = AddChip(kVid, kPid, VTQ_SIM::kReportType2, 256);
        // Makes the bench's lock file, as the first program to lock does.
        USB46XX_MGR::LOCK_ERROR error;
        ASSERT_NE(m_Rig.m_pLocks->Create(USB46XX_MGR::kHidMutexName, error), nullptr) << error.strReason;
        if (HeldAtStart())
            m_pHolder = std::make_unique<CLockHolder>(LockFile());
    }
    virtual bool HeldAtStart() const { return false; }

    std::string LockFile() const
    {
        return VTQ_WIRING::BenchLockDirectory(m_Rig.BenchDir()) + "/" +
               VTQ_PLATFORM::CFlockMutexProvider::LockFileName(USB46XX_MGR::kHidMutexName);
    }
    QLabel* Status() const { return Find<QLabel>("StatusLabel"); }
    QString WaitingText() const { return MsgText(m_pForm->Language(), VTQ_COMMON::MSG_WAITING_FOR_CHIP); }

    // After kHoldMs of the event loop (which only a wait that processes the events
    // runs), notes what the window shows and lets go of the lock.
    void ReleaseLater(CLockHolder& holder, AT_RELEASE& seen)
    {
        QTimer::singleShot(kHoldMs, m_pForm.get(), [this, &holder, &seen] {
            seen.bFired = true;
            seen.strStatus = Status()->toolTip();
            seen.nReports = m_pBackend->Records().size();
            seen.bReadEnabled = Button("ReadEEPROMBitBtn")->isEnabled();
            seen.bVisible = m_pForm->isVisible();
            seen.nChipsListed = List("VIDPIDComboBox")->count();
            // A click on Read meanwhile must not start a second read inside the first.
            QTest::mouseClick(Button("ReadEEPROMBitBtn"), Qt::LeftButton);
            holder.Release();
        });
    }

    std::unique_ptr<CLockHolder> m_pHolder;
    VTQ_SIM::SimDeviceId m_nChip = VTQ_SIM::kNoSimDevice;
};

class LockHeldAtStart : public LockWait {
protected:
    bool HeldAtStart() const override { return true; }
};

TEST_F(LockWait, AReadWaitsForTheLockWithTheWindowAliveAndSaysSoInBothLanguages)
{
    std::vector<uint8_t> image = DefaultImage(256);
    image[0x18] = 0x34;
    image[0x19] = 0x12;
    m_pBackend->Chip(m_nChip)->Eeprom().SetContent(image.data(), image.size());
    struct CASE {
        const char* szName;
        bool bChinese;
        const char* szWaiting;
    } cases[] = {{"English", false, "waiting for the chip: another program is using it"},
                 {"Chinese", true, "正在等待芯片: 另一个程序正在使用它"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.bChinese)
            m_pForm->OnPanel1Click();
        ASSERT_EQ(WaitingText(), QString::fromUtf8(c.szWaiting));
        const QString statusBefore = Status()->toolTip();
        CLockHolder holder(LockFile());
        ASSERT_TRUE(holder.Held());
        const CPaintCounter paints(Status(), [&] { return holder.Held() && Status()->toolTip() == WaitingText(); });
        AT_RELEASE seen;
        ReleaseLater(holder, seen);
        m_pBackend->ClearRecords();
        m_Dialogs.ClearShown();

        m_Dialogs.AnswerModal([](QDialog& form) {
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
            return form.result();
        });
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("ReadEEPROMBitBtn");

        ASSERT_FALSE(holder.ReleasedByGuard()) << "the window processed no events while it waited";
        ASSERT_TRUE(seen.bFired);
        EXPECT_EQ(seen.strStatus, WaitingText());
        EXPECT_GT(paints.Count(), 0) << "the waiting text was painted while the lock was held";
        EXPECT_EQ(seen.nReports, 0u) << "no report before the lock is taken";
        EXPECT_FALSE(seen.bReadEnabled);
        // The read then runs as ever, once.
        const size_t nPrompts = std::count_if(m_Dialogs.Shown().begin(), m_Dialogs.Shown().end(),
                                              [](const SHOWN_DIALOG& d) { return d.nKind == DIALOG_KIND::kModalForm; });
        EXPECT_EQ(nPrompts, 1u);
        EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load data from EEPROM OK!")});
        EXPECT_TRUE(std::equal(image.begin(), image.end(), State().m_btLoadBuf));
        EXPECT_EQ(Record().wVID, 0x1234);
        EXPECT_EQ(Status()->toolTip(), statusBefore) << "the waiting text is gone once the lock is taken";
        EXPECT_TRUE(Button("ReadEEPROMBitBtn")->isEnabled());
    }
}

TEST_F(LockHeldAtStart, TheWindowShowsAtOnceAndItsFirstSearchWaitsVisibly)
{
    // Built and shown without waiting: the guard has not let go, no chip is listed yet.
    ASSERT_TRUE(m_pHolder->Held());
    EXPECT_TRUE(m_pForm->FirstSearchPending());
    EXPECT_TRUE(m_pForm->isVisible());
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 0);
    EXPECT_FALSE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(m_Dialogs.Shown().empty());

    const CPaintCounter paints(Status(), [&] { return m_pHolder->Held() && Status()->toolTip() == WaitingText(); });
    AT_RELEASE seen;
    ReleaseLater(*m_pHolder, seen);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_pForm->FirstSearchPending(); }, 30000));

    ASSERT_FALSE(m_pHolder->ReleasedByGuard()) << "the window processed no events while it waited";
    ASSERT_TRUE(seen.bFired);
    EXPECT_TRUE(seen.bVisible);
    EXPECT_EQ(seen.strStatus, WaitingText());
    EXPECT_EQ(seen.nChipsListed, 0);
    EXPECT_GT(paints.Count(), 0);
    // Then the chip is found as at any start.
    EXPECT_TRUE(m_Dialogs.Shown().empty());
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 1);
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
    EXPECT_TRUE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled()) << "nothing to write before an image is taken in";
    EXPECT_TRUE(Status()->toolTip().isEmpty());
}

// A lock that cannot be had at all: a file holds the place of the bench's lock directory.
class LockUnusable : public CWindowTest {
protected:
    void PlugChips() override
    {
        AddChip(kVid, kPid, VTQ_SIM::kReportType2, 256);
        std::filesystem::remove_all(LockDir());
        WriteBytes(QString::fromStdString(LockDir()), {1});
        m_Dialogs.AnswerBox(MSGBOX_OK);
    }
    std::string LockDir() const { return VTQ_WIRING::BenchLockDirectory(m_Rig.BenchDir()); }
};

TEST_F(LockUnusable, TheWindowSaysWhyOnceAndStaysUsableOffline)
{
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_pForm->FirstSearchPending(); }, 10000));
    const std::vector<QString> boxes = m_Dialogs.BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The chip was not reached: the device lock ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(LockDir()))) << "it names the lock's place";
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 0);
    EXPECT_FALSE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled());
    // Files and the editor go on without a chip.
    LoadImage(DefaultImage(256));
    EXPECT_TRUE(Edit("VIDEdit")->isEnabled());
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());
    // A write tried anyway says why, and nothing reaches the chip.
    m_pBackend->ClearRecords();
    m_Dialogs.ClearShown();
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("WriteEEPROMBitBtn");
    ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
    EXPECT_TRUE(m_Dialogs.BoxTexts()[0].contains(QStringLiteral("the device lock")))
        << m_Dialogs.BoxTexts()[0].toStdString();
    EXPECT_TRUE(m_pBackend->Records().empty());
    EXPECT_TRUE(Button("LoadFileBitBtn")->isEnabled());
}

}  // namespace
}  // namespace VTQ_TEST
