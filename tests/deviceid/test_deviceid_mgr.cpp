// Loading and checking device-ID groups whose entries the openssl command enciphered.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "devlib/deviceid/DeviceIdMgr.h"
#include "tests/deviceid/MemoryDeviceIdStore.h"
#include "tests/deviceid/OpensslTool.h"

using namespace DEVICEID_MGR;

namespace {

constexpr const char* kGroup = "VTQ AUDIO DeviceId Group";
constexpr const char* kKey = "CHANGEME";

// Each test gets its own fixture, so the store and the manager start empty. Enciphered and Entry
// make the texts, Put stores them, Load reads them, and Accepted returns the identities that
// passed the check.
class DeviceIdGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VTQ_TEST::OpensslAvailable()) {
            // A skip in SetUp also keeps the test body from running, so the tests of this fixture
            // need openssl even where they look only at the reading of entries.
            GTEST_SKIP() << VTQ_TEST::kNoOpensslMessage;
        }
        m_Store.m_strKey = kKey;
    }

    std::string Enciphered(const std::string& identity, const std::string& key = kKey)
    {
        std::string base64;
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the test goes on with whatever came back.
        EXPECT_TRUE(VTQ_TEST::OpensslEncipherIdentity(identity, key, base64)) << identity;
        return base64;
    }
    // "identity , enciphered" as the writing tool stores it.
    std::string Entry(const std::string& identity) { return identity + "," + Enciphered(identity); }

    // The names are plain decimal numbers such as "1" or "10". Putting a number again replaces its
    // value.
    void Put(int number, const std::string& value) { m_Store.m_mapGroups[kGroup][std::to_string(number)] = value; }

    std::set<std::string> Accepted() const
    {
        std::set<std::string> identities;
        for (const auto& entry : m_Mgr.AcceptedEntries()) {
            // Keeps the identities without their enciphered texts, in a set, so that comparisons
            // do not depend on the order of the entries.
            identities.insert(entry.first);
        }
        return identities;
    }

    VTQ_TEST::CMemoryDeviceIdStore m_Store;
    CDeviceIdMgr m_Mgr;
};

TEST_F(DeviceIdGroupTest, KeepsOnlyEntriesWhoseTwoFormsAgree)
{
    const std::string audio = "VID_XXXX&PID_4620";
    const std::string base64 = Enciphered(audio);
    // Numbers the entries without a gap, because Load stops at the first missing number and the
    // later cases would go unread.
    int n = 0;
    Put(++n, Entry(audio));
    Put(++n, Entry("VID_3A70&PID_46XX"));
    Put(++n, "  VID_1234&PID_0001   ,   " + Enciphered("VID_1234&PID_0001") + "  ");  // blanks around both parts
    Put(++n, "vid_xxxx&pid_4621," + Enciphered("VID_XXXX&PID_4621"));                 // letter case differs
    Put(++n, "VID_AAAA&PID_0002," + Enciphered("VID_AAAA&PID_0003"));                 // another identity
    Put(++n, "VID_AAAA&PID_0004," + Enciphered("VID_AAAA&PID_0004", "OTHERKEY"));     // another key
    // The 17 characters encipher to 24 bytes and 32 Base64 characters; dropping one leaves 31. The
    // next case puts "*" in place of the first character, so its length stays right and only the
    // character is wrong.
    Put(++n, "VID_AAAA&PID_0005," + Enciphered("VID_AAAA&PID_0005").substr(1));       // length no multiple of 4
    Put(++n, "VID_AAAA&PID_0006," + std::string("*") + Enciphered("VID_AAAA&PID_0006").substr(1));  // bad Base64
    Put(++n, "VID_AAAA&PID_0007,QUJDREVGRw==");                         // 7 bytes: no multiple of 8
    Put(++n, "VID_AAAA&PID_0008," + Enciphered("VID_AAAA&PID_0008 "));  // the clear part is longer
    Put(++n, "VID_AAAA&PID_0009 " + Enciphered("VID_AAAA&PID_0009"));   // no comma: skipped
    Put(++n, "VID_AAAA&PID_000A," + Enciphered("VID_AAAA&PID_000"));    // the clear part is shorter
    Put(++n, audio + " , " + Enciphered(audio));                        // the same identity again
    // Deciphered text ends at its first zero byte.
    Put(++n, "VID_BBBB&PID_0001," + Enciphered(std::string("VID_BBBB&PID_0001\0tail", 22)));

    // Entries that fail the check are left out without changing the result code, and they still
    // count in RawEntries.
    EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    EXPECT_EQ(m_Mgr.RawEntries().size(), static_cast<size_t>(n));
    EXPECT_EQ(Accepted(),
              (std::set<std::string>{audio, "VID_3A70&PID_46XX", "VID_1234&PID_0001", "VID_BBBB&PID_0001"}));
    // The first of two entries of one identity is the one kept.
    EXPECT_EQ(m_Mgr.AcceptedEntries().at(audio), base64);
}

TEST_F(DeviceIdGroupTest, ReadingStopsAtTheFirstMissingNumber)
{
    Put(1, Entry("VID_0001&PID_4620"));
    Put(2, Entry("VID_0002&PID_4620"));
    Put(4, Entry("VID_0004&PID_4620"));
    Put(10, Entry("VID_0010&PID_4620"));
    EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    // Number 3 is missing, so 4 and 10 are not read.
    EXPECT_EQ(m_Mgr.RawEntries().size(), 2u);
    EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0001&PID_4620", "VID_0002&PID_4620"}));
}

TEST_F(DeviceIdGroupTest, AnEmptyPartStopsTheCheckAndKeepsEarlierEntries)
{
    for (const std::string& bad :
         {"   , " + Enciphered("VID_0002&PID_4620"), std::string("VID_0002&PID_4620 ,   "), std::string(",")}) {
        Put(1, Entry("VID_0001&PID_4620"));
        Put(2, bad);
        Put(3, Entry("VID_0003&PID_4620"));
        // An entry without a comma is merely skipped, but one with an empty part ends the check.
        // Number 3 is therefore not accepted, although it was read and counts in RawEntries.
        EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadMalformedEntry) << bad;
        EXPECT_EQ(m_Mgr.RawEntries().size(), 3u);
        EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0001&PID_4620"})) << bad;
    }
}

TEST_F(DeviceIdGroupTest, TextsAreTakenUpToTheirTerminator)
{
    // The length 16 is given because the added text begins with a zero byte and would otherwise be
    // taken as empty.
    Put(1, Entry("VID_0001&PID_4620") + std::string("\0, trailing junk", 16));
    EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    ASSERT_EQ(m_Mgr.RawEntries().size(), 1u);
    EXPECT_EQ(m_Mgr.RawEntries()[0], Entry("VID_0001&PID_4620"));
    EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0001&PID_4620"}));
}

TEST_F(DeviceIdGroupTest, AGroupThatCannotBeOpenedKeepsWhatItHeld)
{
    CDeviceIdMgr fresh;
    EXPECT_EQ(fresh.Load("VTQ HID DeviceId Group", m_Store), kLoadCannotOpen);
    EXPECT_TRUE(fresh.RawEntries().empty());
    EXPECT_TRUE(fresh.AcceptedEntries().empty());

    Put(1, Entry("VID_0001&PID_4620"));
    ASSERT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    EXPECT_EQ(m_Mgr.Load("VTQ HID DeviceId Group", m_Store), kLoadCannotOpen);
    EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0001&PID_4620"}));

    // Without a usable pass phrase nothing could be checked: the same answer.
    for (const std::string& key :
         {std::string(), std::string("SEVENCH"), std::string("NINECHARS"), std::string("CHANGE\x01M")}) {
        // The four phrases are empty, 7 characters long, 9 characters long, and 8 long with a
        // control character among them. Each load fails without touching the entries held since
        // the last good one, as the check further down shows.
        m_Store.m_strKey = key;
        EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadCannotOpen) << key;
    }
    m_Store.m_bHasKey = false;
    EXPECT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadCannotOpen);
    EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0001&PID_4620"}));

    m_Mgr.Clear();
    EXPECT_TRUE(m_Mgr.RawEntries().empty());
    EXPECT_TRUE(m_Mgr.AcceptedEntries().empty());
}

TEST_F(DeviceIdGroupTest, ALaterLoadStartsFromAnEmptyGroup)
{
    Put(1, Entry("VID_0001&PID_4620"));
    Put(2, Entry("VID_0002&PID_4620"));
    ASSERT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    // A number 2 left over from the first load would show in the count, and an old number 1 in the
    // set.
    m_Store.m_mapGroups[kGroup].erase("2");
    m_Store.m_mapGroups[kGroup]["1"] = Entry("VID_0009&PID_4620");
    ASSERT_EQ(m_Mgr.Load(kGroup, m_Store), kLoadOk);
    EXPECT_EQ(m_Mgr.RawEntries().size(), 1u);
    EXPECT_EQ(Accepted(), (std::set<std::string>{"VID_0009&PID_4620"}));
}

}  // namespace
