// The installed tmpfiles.d entry makes exactly the lock directory and lock files
// that the tool opens, as root's, in the modes that the checks accept.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "devlib/Usb46xxNames.h"
#include "platform/FlockMutexProvider.h"

namespace {

// Reads the entry line by line, checks owner and mode of each line, and collects the file paths to
// compare them with the names that the lock provider derives from the mutex names.
TEST(TmpfilesEntry, MakesTheLockDirectoryAndTheSharedLockFiles)
{
    std::ifstream in(VTQ_TMPFILES_ENTRY);
    ASSERT_TRUE(in) << VTQ_TMPFILES_ENTRY;
    const std::string dir = VTQ_PLATFORM::kDefaultLockDir;
    std::set<std::string> files;
    bool bDir = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string type, path, mode, user, group;
        // Further fields are ignored. A line with too few fields leaves the rest empty and fails
        // the checks below.
        fields >> type >> path >> mode >> user >> group;
        EXPECT_EQ(user, "root") << line;
        EXPECT_EQ(group, "root") << line;
        if (type == "d") {
            EXPECT_EQ(path, dir);
            // The leading 1 is the sticky bit: everyone may create files here, but not remove
            // those of others.
            EXPECT_EQ(mode, "1777");
            bDir = true;
        } else {
            EXPECT_EQ(type, "f") << line;
            EXPECT_EQ(mode, "0666") << line;
            files.insert(path);
        }
    }
    EXPECT_TRUE(bDir);
    const std::set<std::string> expected = {
        dir + "/" + VTQ_PLATFORM::CFlockMutexProvider::LockFileName(USB46XX_MGR::kAudioMutexName),
        dir + "/" + VTQ_PLATFORM::CFlockMutexProvider::LockFileName(USB46XX_MGR::kHidMutexName),
        dir + "/" + VTQ_PLATFORM::CFlockMutexProvider::LockFileName(USB46XX_MGR::kSpeakerMutexName),
    };
    // Equality of the sets catches a surplus lock file as well as a missing one.
    EXPECT_EQ(files, expected);
}

}  // namespace
