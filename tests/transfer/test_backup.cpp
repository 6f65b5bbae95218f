// Backups: their folder, their names, and that none ever replaces another.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/TempDir.h"
#include "transfer/Backup.h"
#include "common/Paths.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_TRANSFER;
using VTQ_TEST::CTempDir;

namespace {

// Sets or unsets one environment variable for a test's life.
class CEnvVar {
public:
    CEnvVar(const char* name, const char* value) : m_strName(name)
    {
        // The old value is copied before the change, because setting the variable may invalidate
        // the pointer from getenv.
        if (const char* old = std::getenv(name))
            m_strOld = old, m_bHad = true;
        // A null value means the variable is to be absent, which is not the same as empty.
        if (value != nullptr)
            VTQ_TEST::SetEnv(name, value);
        else
            VTQ_TEST::UnsetEnv(name);
    }
    ~CEnvVar()
    {
        // m_bHad tells a variable that was set but empty from one that was not set; m_strOld is
        // empty in both cases.
        if (m_bHad)
            VTQ_TEST::SetEnv(m_strName, m_strOld);
        else
            VTQ_TEST::UnsetEnv(m_strName);
    }

private:
    std::string m_strName, m_strOld;
    bool m_bHad = false;
};

// Appears as 20261221-143005 at the front of every file name expected below.
const LOCAL_TIME kWhen{2026, 12, 21, 14, 30, 5};

// Each call gives the same second, so repeated saves of one chip are bound to ask for the same
// name.
LocalTimeSource FixedClock()
{
    return [] { return kWhen; };
}

}  // namespace

TEST(BackupFolder, FollowsXdgDataHomeThenHome)
{
    // Compares the text, not the pointers; the paths below hold only where the per-user folder
    // comes from XDG_DATA_HOME.
    if (std::string(VTQ_TEST::kUserDataEnv) != "XDG_DATA_HOME")
        GTEST_SKIP() << "no XDG folders " << VTQ_TEST::kSystemWords << " (the Windows suite checks LOCALAPPDATA)";
    {
        // With both variables set, XDG_DATA_HOME wins and HOME plays no part.
        CEnvVar xdg("XDG_DATA_HOME", "/data/me");
        CEnvVar home("HOME", "/home/me");
        EXPECT_EQ(DefaultBackupDirectory(), "/data/me/vtq4620/backups");
    }
    {
        CEnvVar xdg("XDG_DATA_HOME", nullptr);
        CEnvVar home("HOME", "/home/me");
        EXPECT_EQ(DefaultBackupDirectory(), "/home/me/.local/share/vtq4620/backups");
    }
    {
        // A relative XDG_DATA_HOME is to be ignored.
        CEnvVar xdg("XDG_DATA_HOME", "relative");
        // HOME is unset too, so nothing is left to fall back on: the result is empty, not a path
        // built from "relative".
        CEnvVar home("HOME", nullptr);
        EXPECT_EQ(DefaultBackupDirectory(), "");
    }
}

TEST(BackupName, TimeChipPlaceAndSize)
{
    // The part number counts kilobits: 256 bytes are 2 Kbit, hence 24C02, and 2048 bytes are 16
    // Kbit, hence 24C16. An empty place leaves no gap in the name.
    EXPECT_EQ(MakeBackupFileName({0x3A70, 0x4620, ""}, 256, kWhen), "20261221-143005_3A70-4620_24C02.bin");
    EXPECT_EQ(MakeBackupFileName({0x3A70, 0x4620, "1-2.3"}, 2048, kWhen), "20261221-143005_3A70-4620_1-2.3_24C16.bin");
    // The ids are padded to four hex digits (0x1 gives 0001), and the slash, colon and space of
    // the place become dashes. A size of 300 fits no part and is written as 300B, and the last
    // argument, 3, becomes the _3 suffix.
    EXPECT_EQ(MakeBackupFileName({0x1, 0xAB, "usb/1:2 x"}, 300, kWhen, 3),
              "20261221-143005_0001-00AB_usb-1-2-x_300B_3.bin");
}

TEST(BackupSave, MakesTheFolderAndNeverReplacesAnEarlierBackup)
{
    CTempDir tmp{"vtq-transfer"};
    // None of the three levels exists yet, so the first save has to make them all.
    const std::string dir = tmp.Path() + "/a/b/backups";
    // A different fill for each save, so that an overwritten file would show in the bytes read
    // back.
    const std::vector<uint8_t> first(256, 0x11), second(256, 0x22), third(256, 0x33);

    const BACKUP_RESULT r1 = SaveBackup({0x3A70, 0x4620, ""}, first.data(), 256, dir, FixedClock());
    ASSERT_EQ(r1.nResult, BACKUP_OK) << r1.strReason;
    EXPECT_EQ(r1.strPath, VTQ_COMMON::JoinPath(dir, "20261221-143005_3A70-4620_24C02.bin"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Windows gives the folder its parent's access rights, and no mode bits.
    if (VTQ_TEST::kHasFileModes) {
        // Only the owner may enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Same second, same chip: the next names, the earlier bytes stay.
    const BACKUP_RESULT r2 = SaveBackup({0x3A70, 0x4620, ""}, second.data(), 256, dir, FixedClock());
    // The first name carries no number, so the second save ends in _2 and the third in _3.
    const BACKUP_RESULT r3 = SaveBackup({0x3A70, 0x4620, ""}, third.data(), 256, dir, FixedClock());
    ASSERT_EQ(r2.nResult, BACKUP_OK);
    ASSERT_EQ(r3.nResult, BACKUP_OK);
    EXPECT_EQ(r2.strPath, VTQ_COMMON::JoinPath(dir, "20261221-143005_3A70-4620_24C02_2.bin"));
    EXPECT_EQ(r3.strPath, VTQ_COMMON::JoinPath(dir, "20261221-143005_3A70-4620_24C02_3.bin"));
    // Read back only after all three saves, so that a late overwrite of an earlier file would be
    // seen.
    EXPECT_EQ(VTQ_TEST::ReadBytes(r1.strPath), first);
    EXPECT_EQ(VTQ_TEST::ReadBytes(r2.strPath), second);
    EXPECT_EQ(VTQ_TEST::ReadBytes(r3.strPath), third);
    // Nothing but the backups: no temporary file left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
}

TEST(BackupSave, AFolderThatCannotBeMadeIsAReason)
{
    CTempDir tmp{"vtq-transfer"};
    const std::string blocker = tmp.Path() + "/file";
    // A regular file stands where the parent folder should be, so no folder can be made below it,
    // not even by root.
    std::ofstream(blocker) << "x";
    const std::vector<uint8_t> bytes(256, 0);
    const BACKUP_RESULT r = SaveBackup({1, 2, ""}, bytes.data(), 256, blocker + "/backups", FixedClock());
    EXPECT_EQ(r.nResult, BACKUP_NO_DIRECTORY);
    EXPECT_TRUE(r.strPath.empty());
    // The reason has to name the path, so that the user can tell which folder is meant.
    EXPECT_NE(r.strReason.find(blocker), std::string::npos) << r.strReason;
}

TEST(BackupSaveFile, BinAndHexAndNoReplaceWithoutAsking)
{
    CTempDir tmp{"vtq-transfer"};
    const std::vector<uint8_t> bytes = {0x00, 0xA5, 0xFF};
    // The upper-case .HEX shows that the case of the extension does not matter.
    const std::string bin = tmp.Path() + "/b.bin", hex = tmp.Path() + "/b.HEX";
    ASSERT_EQ(SaveBackupFile(bin, bytes.data(), 3, false).nResult, BACKUP_OK);
    ASSERT_EQ(SaveBackupFile(hex, bytes.data(), 3, false).nResult, BACKUP_OK);
    EXPECT_EQ(VTQ_TEST::ReadBytes(bin), bytes);
    const std::vector<uint8_t> text = VTQ_TEST::ReadBytes(hex);
    // Each byte is two upper-case digits and a carriage return with no line feed, the last byte
    // included. Reading the file as raw bytes keeps these endings visible.
    EXPECT_EQ(std::string(text.begin(), text.end()), "00\rA5\rFF\r");

    const std::vector<uint8_t> other = {1, 2, 3};
    // The last argument is the leave to replace: with false an existing file is refused and keeps
    // its bytes, with true it is overwritten.
    EXPECT_EQ(SaveBackupFile(bin, other.data(), 3, false).nResult, BACKUP_EXISTS);
    EXPECT_EQ(VTQ_TEST::ReadBytes(bin), bytes);
    EXPECT_EQ(SaveBackupFile(bin, other.data(), 3, true).nResult, BACKUP_OK);
    EXPECT_EQ(VTQ_TEST::ReadBytes(bin), other);
    // The extension picks the format, so .txt is refused even though replacing is allowed.
    EXPECT_EQ(SaveBackupFile(tmp.Path() + "/b.txt", other.data(), 3, true).nResult, BACKUP_BAD_NAME);
}
