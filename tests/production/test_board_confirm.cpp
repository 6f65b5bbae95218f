// --confirm's steps over a scripted restart: a power cycle where the port can be
// switched, else the operator's re-plug within the time limit; the board passes
// only when it comes back with the image's identity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "image/RomDataMgr.h"
#include "image/UsbIdentity.h"
#include "production/BoardConfirm.h"

namespace {

using namespace VTQ_PRODUCTION;

// A board at one place that restarts with `m_Next` after a power cycle, or after
// the operator's re-plug (m_nPollsAway reads absent, once the tool asked for it).
class CScriptedReplug : public USBHID_MGR::IBoardReplug {
public:
    bool bSwitchable = true;
    bool bOperatorReplugs = true;
    // What the board reports at present, and what it will report after its restart.
    VTQ_COMMON::USB_IDENTITY Now, Next;
    int nCycles = 0;
    // Set by the fixture when ConfirmBoard says its first line; until then the scripted operator
    // does nothing.
    std::atomic<bool> bAsked{false};

    bool CanPowerCycle(const std::string&, std::string& why) override
    {
        why = "the hub does not switch";
        return bSwitchable;
    }
    int PowerCycle(const std::string&, uint32_t, std::string&) override
    {
        ++nCycles;
        Now = Next;
        return USBHID_MGR::REPLUG_OK;
    }
    // Once asked, the first three reads find the board absent; the third also swaps in the new
    // identity, so the fourth read returns it. The counter is not reset, so an object plays one
    // re-plug.
    int ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out) override
    {
        if (place != "1-2")
            return USBHID_MGR::REPLUG_NOT_USB;
        if (bAsked && bOperatorReplugs && m_nAway < 3) {
            ++m_nAway;
            if (m_nAway == 3)
                Now = Next;
            return USBHID_MGR::REPLUG_ABSENT;
        }
        out = Now;
        return USBHID_MGR::REPLUG_OK;
    }

private:
    int m_nAway = 0;
};

class Confirm : public testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(m_Image, VTQ_IMAGE::GetDefaultImage(), sizeof m_Image);
        // The board starts with the chip's built-in identity and restarts with the one that the
        // image gives it, so a pass needs a real restart.
        m_Replug.Now = VTQ_IMAGE::BuiltInIdentity();
        m_Replug.Next = VTQ_IMAGE::BootIdentity(m_Image);
        // Short, to keep the failing case quick. The messages give the limit in whole seconds, so
        // these 300 ms appear as 1 s in the texts checked below.
        m_Settings.dwTimeoutMs = 300;
        m_Settings.dwPollMs = 1;
    }
    // The callback both records what the operator is told and sets the scripted re-plug going.
    CONFIRM_OUTCOME Run(const std::string& place = "1-2")
    {
        return ConfirmBoard(m_Replug, place, m_Image, m_Settings, [this](const std::string& line) {
            m_vSaid.push_back(line);
            m_Replug.bAsked = true;
        });
    }
    uint8_t m_Image[256];
    CScriptedReplug m_Replug;
    CONFIRM_SETTINGS m_Settings;
    std::vector<std::string> m_vSaid;
};

TEST_F(Confirm, APowerCycleBringsTheBoardBackAsTheImageSays)
{
    const CONFIRM_OUTCOME out = Run();
    EXPECT_EQ(out.nResult, CONFIRM_OK) << out.strWhy;
    EXPECT_TRUE(out.bPowerCycled);
    EXPECT_EQ(m_Replug.nCycles, 1);
    EXPECT_TRUE(m_vSaid.empty());
    EXPECT_EQ(out.Seen.strProduct, "USB PnP Audio Device(EEPROM)");
}

TEST_F(Confirm, ABoardThatComesBackWrongFailsAndSaysWhy)
{
    // Without the signature BootIdentity falls back to the built-in PID 4620, while byte 0x1A
    // makes the image ask for 4624, so the two differ. Next has to be worked out again because
    // SetUp took it from the unchanged image.
    m_Image[0] = 0x00;  // no signature: the chip keeps its built-in identity
    m_Image[0x1A] = 0x24;
    m_Replug.Next = VTQ_IMAGE::BootIdentity(m_Image);
    const CONFIRM_OUTCOME out = Run();
    EXPECT_EQ(out.nResult, CONFIRM_MISMATCH);
    ASSERT_TRUE(out.bSeen);
    EXPECT_EQ(out.Seen.wPID, VTQ_IMAGE::kBuiltInPid);
    EXPECT_NE(out.strWhy.find("PID 4620, not 4624"), std::string::npos) << out.strWhy;
    EXPECT_NE(out.strWhy.find("no valid signature"), std::string::npos) << out.strWhy;
}

TEST_F(Confirm, WithoutAPowerSwitchTheOperatorIsAskedAndTheReplugIsAwaited)
{
    m_Replug.bSwitchable = false;
    const CONFIRM_OUTCOME out = Run();
    EXPECT_EQ(out.nResult, CONFIRM_OK) << out.strWhy;
    // The re-plug alone brought the new identity; no power cycle is claimed.
    EXPECT_FALSE(out.bPowerCycled);
    ASSERT_EQ(m_vSaid.size(), 1u);
    EXPECT_NE(m_vSaid[0].find("unplug the board at 1-2 and plug it in again (waiting up to 1 s)"), std::string::npos)
        << m_vSaid[0];
}

TEST_F(Confirm, AnOperatorWhoNeverReplugsEndsInTheTimeLimit)
{
    m_Replug.bSwitchable = false;
    // Reads go on returning the old identity and never find the board absent, so the wait ends at
    // its first stage, the unplugging.
    m_Replug.bOperatorReplugs = false;
    const CONFIRM_OUTCOME out = Run();
    EXPECT_EQ(out.nResult, CONFIRM_TIMED_OUT);
    EXPECT_NE(out.strWhy.find("was not unplugged within 1 s"), std::string::npos) << out.strWhy;
}

TEST_F(Confirm, APlaceOnNoUsbPortCannotBeConfirmed)
{
    // ReadIdentity answers REPLUG_NOT_USB for this place. The port would count as switchable, yet
    // no power cycle may be tried.
    const CONFIRM_OUTCOME out = Run("vtq-test/left");
    EXPECT_EQ(out.nResult, CONFIRM_FAILED);
    EXPECT_EQ(m_Replug.nCycles, 0);
}

}  // namespace
