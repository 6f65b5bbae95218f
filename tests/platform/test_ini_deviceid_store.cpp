// The INI store of the device-ID groups, alone and under CDeviceIdMgr.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "devlib/deviceid/DeviceIdMgr.h"
#include "platform/IniDeviceIdStore.h"
#include "tests/deviceid/OpensslTool.h"
#include "tests/support/TempDir.h"

using DEVICEID_MGR::CDeviceIdMgr;
using VTQ_PLATFORM::CIniDeviceIdStore;

namespace {

// Writes small INI texts to one path in a temporary directory, makes a store on that path and
// checks what it answers, either directly through Query or through CDeviceIdMgr::Load. The direct
// tests fix the parsing rules: trimming, name matching, duplicates, bad headers and the group key.
// The manager tests show what these rules mean for a whole group, where a missing value ends the
// numbered entries and a missing section is a group that cannot be opened. The path is shared
// within a test, so the file has to be in place before the store is made.
constexpr const char* kAudioGroup = "VTQ AUDIO DeviceId Group";
const char* const kAllGroups[] = {"VTQ USB DeviceId Group", "VTQ HID DeviceId Group", "VTQ AUDIO DeviceId Group",
                                  "VTQ HIDSYM DeviceId Group"};

// Keeps the identities alone, as a set, so that a comparison depends neither on the order of the
// entries nor on what is stored with them.
std::set<std::string> Accepted(const CDeviceIdMgr& mgr)
{
    std::set<std::string> identities;
    for (const auto& entry : mgr.AcceptedEntries()) {
        identities.insert(entry.first);
    }
    return identities;
}

// The result of QueryValue is dropped. The marker survives when the store leaves the output alone,
// which tells a missing name ("<missing>") from a name with an empty value ("").
std::string Query(CIniDeviceIdStore& store, const std::string& group, const std::string& name)
{
    std::string value = "<missing>";
    store.QueryValue(group, name, value);
    return value;
}

class IniDeviceIdStoreTest : public ::testing::Test {
protected:
    // Replaces the whole file. Binary mode keeps the \r\n of the test texts as written, and the
    // temporary stream closes at the end of the statement, so the text is on disk before a store
    // reads it.
    void Write(const std::string& text) const { std::ofstream(m_strPath, std::ios::binary) << text; }

    // Declared first because the two paths below are initialised from it.
    VTQ_TEST::CTempDir m_Dir{"vtq-ini-store"};
    const std::string m_strDir = m_Dir.Path();
    const std::string m_strPath = m_Dir.File(VTQ_PLATFORM::kDeviceIdStoreFileName);
};

TEST_F(IniDeviceIdStoreTest, ReadsSectionsValuesAndTheKey)
{
    // Mixes \r\n and \n line ends, both comment signs and blanks around names, values and a
    // section title. The value of "2=a=b==" shows that a line is split at its first equals sign,
    // as base64 padding needs.
    Write("; comment\r\n"
          "# another\r\n"
          "[settings]\r\n"
          "  group_key   =   CHANGEME  \r\n"
          "\r\n"
          "[ VTQ AUDIO DeviceId Group ]\r\n"
          "1 = VID_XXXX&PID_4620 , cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX\r\n"
          "2=a=b==\r\n"
          "[vtq hid deviceid group]\n"
          "1 =\n");
    CIniDeviceIdStore store(m_strPath);
    EXPECT_TRUE(store.IsRead());
    std::string key;
    ASSERT_TRUE(store.GetGroupKey(key));
    EXPECT_EQ(key, "CHANGEME");
    EXPECT_TRUE(store.OpenGroup(kAudioGroup));
    EXPECT_TRUE(store.OpenGroup("vtq audio deviceid GROUP")) << "names are matched as registry names are";
    EXPECT_TRUE(store.OpenGroup("VTQ HID DeviceId Group"));
    EXPECT_FALSE(store.OpenGroup("VTQ USB DeviceId Group"));
    EXPECT_FALSE(store.OpenGroup("settings")) << "the settings are no group";
    EXPECT_EQ(Query(store, kAudioGroup, "1"), "VID_XXXX&PID_4620 , cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX");
    EXPECT_EQ(Query(store, kAudioGroup, "2"), "a=b==");
    EXPECT_EQ(Query(store, kAudioGroup, "3"), "<missing>");
    // Value names are compared as text, not as numbers, so "01" does not find "1".
    EXPECT_EQ(Query(store, kAudioGroup, "01"), "<missing>");
    EXPECT_EQ(Query(store, "VTQ HID DeviceId Group", "1"), "");
    // The key is in the file, yet it is reachable through GetGroupKey only, not as a value of a
    // group.
    EXPECT_EQ(Query(store, "settings", "group_key"), "<missing>");
}

TEST_F(IniDeviceIdStoreTest, MalformedLinesAreIgnored)
{
    // The first of two equal names wins, and that makes the later lines telling: had "3 = under a
    // broken header" been filed under the audio group, it would have hidden "back in the group". A
    // bad header thus ends the section before it, and a repeated good header continues its group.
    Write("1 = before any section\n"
          "[settings]\n"
          "group_key = CHANGEME\n"
          "[VTQ AUDIO DeviceId Group]\n"
          "1 = first\n"
          "just some words\n"
          "= no name\n"
          "1 = second of the same name\n"
          "2 = kept\n"
          "[broken header\n"
          "3 = under a broken header\n"
          "[]\n"
          "4 = under an empty header\n"
          "[VTQ AUDIO DeviceId Group]\n"
          "3 = back in the group\n"
          "\x01\xff binary junk \x00 here\n");
    CIniDeviceIdStore store(m_strPath);
    EXPECT_EQ(Query(store, kAudioGroup, "1"), "first");
    EXPECT_EQ(Query(store, kAudioGroup, "2"), "kept");
    EXPECT_EQ(Query(store, kAudioGroup, "3"), "back in the group");
    EXPECT_EQ(Query(store, kAudioGroup, "4"), "<missing>");
    EXPECT_FALSE(store.OpenGroup("broken header"));
    std::string key;
    EXPECT_TRUE(store.GetGroupKey(key));
}

TEST_F(IniDeviceIdStoreTest, TheGroupKeyIsEightAsciiCharacters)
{
    // The sign # inside a value starts no comment. The key with \xc3\x84 has eight bytes, two for
    // one letter and six more, so it is refused for not being ASCII and not for its length. The
    // last two cases have a good key outside the settings section.
    const std::pair<std::string, bool> cases[] = {
        {"[settings]\ngroup_key = k3y#Pass\n", true},
        {"[settings]\nGROUP_KEY = CHANGEME\n", true},
        {"[settings]\ngroup_key = SEVENCH\n", false},
        {"[settings]\ngroup_key = NINECHARS\n", false},
        {"[settings]\ngroup_key =\n", false},
        {"[settings]\ngroup_key = \xc3\x84NDERN1\n", false},
        {"[settings]\nother = CHANGEME\n", false},
        {"group_key = CHANGEME\n", false},
        {"[VTQ AUDIO DeviceId Group]\ngroup_key = CHANGEME\n", false},
    };
    for (const auto& [text, bValid] : cases) {
        Write(text);
        CIniDeviceIdStore store(m_strPath);
        // A refused key must leave the caller's string as it was.
        std::string key = "untouched";
        EXPECT_EQ(store.GetGroupKey(key), bValid) << text;
        if (!bValid) {
            EXPECT_EQ(key, "untouched");
        }
    }
}

TEST_F(IniDeviceIdStoreTest, AValueOverTheLimitIsMissingAndEndsTheReading)
{
    const std::string atLimit(DEVICEID_MGR::kMaxDeviceIdValueBytes, 'a');
    const std::string overLimit(DEVICEID_MGR::kMaxDeviceIdValueBytes + 1, 'b');
    Write("[settings]\ngroup_key = CHANGEME\n[VTQ AUDIO DeviceId Group]\n1 = " + atLimit + "\n2 = " + overLimit +
          "\n3 = VID_XXXX&PID_4620 , cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX\n");
    CIniDeviceIdStore store(m_strPath);
    EXPECT_EQ(Query(store, kAudioGroup, "1"), atLimit);
    EXPECT_EQ(Query(store, kAudioGroup, "2"), "<missing>");
    CDeviceIdMgr mgr;
    // Load stops at the first missing number: value 1 is read, value 2 is over the limit and
    // counts as missing, so the well-formed entry 3 is not reached. That is a normal end, hence
    // kLoadOk with one raw entry, and a run of the letter a is not an accepted one.
    EXPECT_EQ(mgr.Load(kAudioGroup, store), DEVICEID_MGR::kLoadOk);
    EXPECT_EQ(mgr.RawEntries().size(), 1u);
    EXPECT_TRUE(mgr.AcceptedEntries().empty());
}

TEST_F(IniDeviceIdStoreTest, AMissingOrUnreadableStoreLeavesTheGroupsEmpty)
{
    auto expectEmpty = [](const std::string& path, const char* what) {
        CIniDeviceIdStore store(path);
        EXPECT_FALSE(store.IsRead()) << what;
        std::string key;
        EXPECT_FALSE(store.GetGroupKey(key)) << what;
        for (const char* group : kAllGroups) {
            CDeviceIdMgr mgr;
            EXPECT_EQ(mgr.Load(group, store), DEVICEID_MGR::kLoadCannotOpen) << what;
            EXPECT_TRUE(mgr.AcceptedEntries().empty()) << what;
        }
    };
    // The same path is in turn nothing, a directory, a FIFO and an empty file, so each must be
    // removed before the next is made.
    expectEmpty(m_strPath, "missing file");
    ASSERT_EQ(mkdir(m_strPath.c_str(), 0755), 0);
    expectEmpty(m_strPath, "a directory");
    ASSERT_EQ(rmdir(m_strPath.c_str()), 0);
    // A plain blocking open of a FIFO for reading waits for a writer, so a store that did this
    // would hang the test here instead of failing it.
    ASSERT_EQ(mkfifo(m_strPath.c_str(), 0644), 0);
    expectEmpty(m_strPath, "a FIFO with no writer");

    // Write would block on the FIFO too, as no reader has it open.
    ASSERT_EQ(unlink(m_strPath.c_str()), 0);
    Write("");
    CIniDeviceIdStore empty(m_strPath);
    // An empty file counts as read; it merely has no groups.
    EXPECT_TRUE(empty.IsRead());
    EXPECT_FALSE(empty.OpenGroup(kAudioGroup));
}

TEST_F(IniDeviceIdStoreTest, TheDefaultPathFollowsTheEnvironment)
{
    Write("[settings]\ngroup_key = CHANGEME\n[VTQ AUDIO DeviceId Group]\n1 = x\n");
    ASSERT_EQ(setenv(VTQ_PLATFORM::kConfigDirEnvironment, m_strDir.c_str(), 1), 0);
    EXPECT_EQ(CIniDeviceIdStore::DefaultPath(), m_strPath);
    CIniDeviceIdStore store;
    EXPECT_EQ(store.FilePath(), m_strPath);
    EXPECT_TRUE(store.OpenGroup(kAudioGroup));

    // An empty variable counts as unset, so both give the directory fixed at build time.
    ASSERT_EQ(setenv(VTQ_PLATFORM::kConfigDirEnvironment, "", 1), 0);
    EXPECT_EQ(CIniDeviceIdStore::DefaultPath(), std::string(VTQ_CONFIG_DIR) + "/deviceid-groups.ini");
    // Also keeps the variable from reaching later tests in the same process.
    ASSERT_EQ(unsetenv(VTQ_PLATFORM::kConfigDirEnvironment), 0);
    EXPECT_EQ(CIniDeviceIdStore::DefaultPath(), std::string(VTQ_CONFIG_DIR) + "/deviceid-groups.ini");
}

TEST_F(IniDeviceIdStoreTest, GroupsEncipheredByOpensslLoadThroughTheStore)
{
    if (!VTQ_TEST::OpensslAvailable()) {
        GTEST_SKIP() << VTQ_TEST::kNoOpensslMessage;
    }
    // Builds one value in the form "identity , base64". The key given here must equal the
    // group_key written below, or the entries would not be accepted.
    auto entry = [](const std::string& identity) {
        std::string base64;
        EXPECT_TRUE(VTQ_TEST::OpensslEncipherIdentity(identity, "Tr0ub4d&", base64));
        return identity + " , " + base64;
    };
    // The audio group has no entry 3, so entry 4 is never reached although it is well formed.
    // Entry 2 of the HID group starts with a comma and so has an empty identity: Load reports it
    // as malformed but keeps entry 1.
    Write("[settings]\ngroup_key = Tr0ub4d&\n"
          "[VTQ AUDIO DeviceId Group]\n"
          "1 = " +
          entry("VID_XXXX&PID_4620") +
          "\n"
          "2 = " +
          entry("VID_12AX&PID_46XX") +
          "\n"
          "4 = " +
          entry("VID_0004&PID_0004") +
          "\n"
          "[VTQ HID DeviceId Group]\n"
          "1 = " +
          entry("VID_3A70&PID_4620") +
          "\n"
          "2 = ," +
          entry("VID_0002&PID_0002") + "\n");
    CIniDeviceIdStore store(m_strPath);
    CDeviceIdMgr audio;
    EXPECT_EQ(audio.Load(kAudioGroup, store), DEVICEID_MGR::kLoadOk);
    EXPECT_EQ(Accepted(audio), (std::set<std::string>{"VID_XXXX&PID_4620", "VID_12AX&PID_46XX"}));
    CDeviceIdMgr hid;
    EXPECT_EQ(hid.Load("VTQ HID DeviceId Group", store), DEVICEID_MGR::kLoadMalformedEntry);
    EXPECT_EQ(Accepted(hid), (std::set<std::string>{"VID_3A70&PID_4620"}));
    CDeviceIdMgr usb;
    EXPECT_EQ(usb.Load("VTQ USB DeviceId Group", store), DEVICEID_MGR::kLoadCannotOpen);
    EXPECT_TRUE(usb.AcceptedEntries().empty());
}

TEST_F(IniDeviceIdStoreTest, TheExampleStoreIsConsistent)
{
    CIniDeviceIdStore store(std::string(VTQ_SOURCE_DIR) + "/platform/deviceid-groups.example.ini");
    ASSERT_TRUE(store.IsRead());
    for (const char* group : kAllGroups) {
        CDeviceIdMgr mgr;
        // Every group must load, hold at least one entry and have as many accepted entries as raw
        // ones, so one bad example line fails the test.
        EXPECT_EQ(mgr.Load(group, store), DEVICEID_MGR::kLoadOk) << group;
        EXPECT_FALSE(mgr.RawEntries().empty()) << group;
        EXPECT_EQ(mgr.AcceptedEntries().size(), mgr.RawEntries().size()) << group;
    }
}

}  // namespace
