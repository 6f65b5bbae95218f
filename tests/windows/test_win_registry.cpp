// The device-ID groups in the registry: a group's key under HKEY_LOCAL_MACHINE in the
// 32-bit view, values "1", "2", ... read up to the first missing number, the group
// key beside them, and the check of every entry against its enciphered copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/WinText.h"
#include "devlib/deviceid/DeviceIdMgr.h"
#include "platform/windows/RegistryDeviceIdStore.h"

namespace {

using VTQ_COMMON::WideFromUtf8;

// "VID_XXXX&PID_4620" enciphered under the pass phrase CHANGEME.
constexpr const char* kGood = "VID_XXXX&PID_4620 , cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX";
constexpr const char* kGroup = "VTQ AUDIO DeviceId Group";

// Each test works under a parent key of its own, named after the process ID, so two runs at the
// same time do not touch each other's groups. The keys lie under HKEY_LOCAL_MACHINE, so the tests
// need the right to write there.
class WinRegistryStore : public ::testing::Test {
protected:
    // Process 1234 gives "SOFTWARE\vtq4620-test-1234\". The closing backslash matters, because Put
    // joins the parent and the key name by plain concatenation.
    void SetUp() override { m_strParent = "SOFTWARE\\vtq4620-test-" + std::to_string(GetCurrentProcessId()) + "\\"; }
    void TearDown() override
    {
        const std::wstring root = WideFromUtf8(m_strParent.substr(0, m_strParent.size() - 1));
        // RegDeleteKeyExW removes only a key that has no subkeys, so both children go before their
        // parent. The results are ignored, since a test that stopped early may not have made every
        // key.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (root + L"\\" + WideFromUtf8(kGroup)).c_str(), KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (root + L"\\vtq4620").c_str(), KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), KEY_WOW64_32KEY, 0);
    }
    // Writes a string value, in the 32-bit view the tools read.
    void Put(const std::string& key, const std::string& name, const std::string& value) const
    {
        HKEY handle = nullptr;
        // This opens the key when it exists and creates it otherwise, parents included, so several
        // Puts can fill one group. A failed ASSERT leaves only Put; the calling test runs on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(m_strParent + key).c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const std::wstring text = WideFromUtf8(value);
        // The length is in bytes and counts the closing null: "CHANGEME" is stored as (8 + 1) * 2
        // = 18 bytes.
        ASSERT_EQ(RegSetValueExW(handle, WideFromUtf8(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    std::string m_strParent;
};

TEST_F(WinRegistryStore, AGroupIsReadToTheFirstMissingNumberAndChecked)
{
    Put("vtq4620", "group_key", "CHANGEME");
    Put(kGroup, "1", kGood);
    Put(kGroup, "2", "VID_1234&PID_4620 , cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX");  // its copy is another identity
    Put(kGroup, "4", "VID_9999&PID_9999 , x");                                 // after the gap: never read
    VTQ_PLATFORM::CRegistryDeviceIdStore store(m_strParent);
    DEVICEID_MGR::CDeviceIdMgr group;
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadOk);
    // Values 1 and 2 count as read even though 2 fails its check; only the accepted list leaves it
    // out.
    EXPECT_EQ(group.RawEntries().size(), 2u);
    ASSERT_EQ(group.AcceptedEntries().size(), 1u);
    EXPECT_EQ(group.AcceptedEntries().begin()->first, "VID_XXXX&PID_4620");
}

TEST_F(WinRegistryStore, AMissingGroupOrKeyLoadsNothing)
{
    VTQ_PLATFORM::CRegistryDeviceIdStore store(m_strParent);
    DEVICEID_MGR::CDeviceIdMgr group;
    // The same group object is loaded again after each Put, and each step supplies one more piece,
    // so the order of the steps is part of the test.
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadCannotOpen) << "no key for the group";
    Put(kGroup, "1", kGood);
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadCannotOpen) << "no group key beside it";
    Put("vtq4620", "group_key", "TOOLONGKEY");
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadCannotOpen) << "a key of the wrong length";
    Put("vtq4620", "group_key", "CHANGEME");
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadOk);
    EXPECT_EQ(group.AcceptedEntries().size(), 1u);
}

TEST_F(WinRegistryStore, AValueLongerThan2048BytesEndsTheReading)
{
    Put("vtq4620", "group_key", "CHANGEME");
    Put(kGroup, "1", kGood);
    // The size is (1100 + 1) * 2 = 2202 bytes, but only 1100 characters, so the test also shows
    // that the limit counts bytes.
    Put(kGroup, "2", std::string(1100, 'V'));  // 2202 bytes as UTF-16
    VTQ_PLATFORM::CRegistryDeviceIdStore store(m_strParent);
    std::string value;
    EXPECT_TRUE(store.QueryValue(kGroup, "1", value));
    EXPECT_EQ(value, kGood);
    EXPECT_FALSE(store.QueryValue(kGroup, "2", value));
    DEVICEID_MGR::CDeviceIdMgr group;
    // An overlong value acts like a missing number: the load still succeeds, with the entries
    // before it.
    EXPECT_EQ(group.Load(kGroup, store), DEVICEID_MGR::kLoadOk);
    EXPECT_EQ(group.RawEntries().size(), 1u);
}

}  // namespace
