// The whole-file writer through its table of file operations: the system's calls with
// a log of their order, and faults put in at each step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "image/ImageFilesSafe.h"
#include "common/Paths.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_IMAGE;
using namespace VTQ_IMAGE_TEST;

namespace {

// What the writer did, in order, and the step to fail (with its error number).
std::vector<std::string> g_Log;
std::string g_FailAt;
int g_nFailErr = 0;

int Step(const char* name)
{
    g_Log.push_back(name);
    return g_FailAt == name ? g_nFailErr : 0;
}

const FILE_OPS& Real() { return SystemFileOps(); }

const FILE_OPS kLogged = {
    [](const std::string& path) { return Real().pfnKindOf(path); },
    [](const std::string& dir, std::string& tmp, int& handle) {
        const int nErr = Step("create");
        return nErr != 0 ? nErr : Real().pfnCreateTemp(dir, tmp, handle);
    },
    [](int handle, const uint8_t* bytes, size_t n) {
        const int nErr = Step("write");
        return nErr != 0 ? nErr : Real().pfnWrite(handle, bytes, n);
    },
    [](int handle) {
        const int nErr = Step("flush");
        return nErr != 0 ? nErr : Real().pfnFlush(handle);
    },
    [](int handle) {
        const int nReal = Real().pfnClose(handle);
        const int nErr = Step("close");
        return nErr != 0 ? nErr : nReal;
    },
    [](const std::string& from, const std::string& to, bool replace) {
        const int nErr = Step("rename");
        return nErr != 0 ? nErr : Real().pfnRename(from, to, replace);
    },
    [](const std::string& path) {
        Step("remove");
        Real().pfnRemove(path);
    },
    [](const std::string& dir) {
        Step("flush-dir");
        Real().pfnFlushDirectory(dir);
    },
};

class FileWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Log.clear();
        g_FailAt.clear();
        WriteAll(Old(), "old", 3);
    }
    std::string Old() const { return m_Dir.File("keep.bin"); }
    // The writer's temporary files left in the folder.
    size_t Leftovers() const
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(m_Dir.Path()))
            n += e.path().filename().string().rfind(".vtq4620-", 0) == 0 ? 1 : 0;
        return n;
    }
    CTempDir m_Dir{"vtq-writer"};
    const std::vector<uint8_t> m_New = std::vector<uint8_t>(300, 0xA5);
};

// Mended: a writer that renamed before its data reached the disk was invisible to the
// tests. The data is flushed, the file closed, and only then does it take the name.
TEST_F(FileWriter, TheDataIsFlushedBeforeTheRename)
{
    std::string reason;
    ASSERT_EQ(WriteFileWhole(Old(), m_New.data(), m_New.size(), true, reason, kLogged), SAFE_WRITE_OK) << reason;
    EXPECT_EQ(g_Log, (std::vector<std::string>{"create", "write", "flush", "close", "rename", "flush-dir"}));
    EXPECT_EQ(ReadAll(Old()), m_New);
    EXPECT_EQ(Leftovers(), 0u);
}

// A fault at any step before the rename leaves the old file as it was, no temporary file
// behind, and says why in the system's words.
TEST_F(FileWriter, AFaultAtAnyStepLeavesTheOldFileWhole)
{
    struct CASE {
        const char* pszStep;
        int nErr;
        int nResult;
        const char* pszReason;
    };
    const CASE kCases[] = {
        {"create", EACCES, SAFE_WRITE_CANNOT_CREATE, ""},
        {"write", ENOSPC, SAFE_WRITE_FAILED, "writing failed: "},
        {"flush", EIO, SAFE_WRITE_FAILED, "writing failed: "},
        {"close", EFBIG, SAFE_WRITE_FAILED, "writing failed: "},
        {"rename", EXDEV, SAFE_WRITE_FAILED, "cannot rename the new file into place: "},
        {"rename", EEXIST, SAFE_WRITE_EXISTS, "the file exists"},
    };
    for (const CASE& c : kCases) {
        SCOPED_TRACE(std::string(c.pszStep) + " " + c.pszReason);
        g_Log.clear();
        g_FailAt = c.pszStep;
        g_nFailErr = c.nErr;
        std::string reason;
        EXPECT_EQ(WriteFileWhole(Old(), m_New.data(), m_New.size(), true, reason, kLogged), c.nResult);
        // The reason in the system's own words for the error.
        const std::string words = c.nResult == SAFE_WRITE_EXISTS ? "" : std::strerror(c.nErr);
        EXPECT_NE(reason.find(c.pszReason + words), std::string::npos) << reason;
        EXPECT_EQ(ReadAll(Old()), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(Leftovers(), 0u);
        // Nothing is renamed after a failed write, flush or close.
        const bool bRenamed = std::find(g_Log.begin(), g_Log.end(), "rename") != g_Log.end();
        EXPECT_EQ(bRenamed, std::string(c.pszStep) == "rename");
    }
}

// A link at the target is replaced itself, whatever it names; without replacing, a
// link (even one that names nothing) is a name that is taken.
TEST_F(FileWriter, ALinkAtTheTargetIsReplacedItselfNeverWrittenThrough)
{
    if (!VTQ_TEST::kHasFifosAndDevices)
        GTEST_SKIP() << "no links to /dev/null " << VTQ_TEST::kSystemWords
                     << " (wine makes no reparse points; the Windows suite writes over what it has)";
    const std::string aimed = m_Dir.File("aimed.bin");
    WriteAll(aimed, "mine", 4);
    struct CASE {
        const char* pszLink;
        std::string strTarget;
    };
    const CASE kCases[] = {
        {"to-file.bin", aimed},
        {"to-nothing.bin", m_Dir.File("nothing.bin")},
        {"to-device.bin", "/dev/null"},
        {"to-folder.bin", m_Dir.Path()},
    };
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.pszLink);
        const std::string link = m_Dir.File(c.pszLink);
        ASSERT_TRUE(VTQ_TEST::MakeSymlink(c.strTarget, link));
        std::string reason;
        EXPECT_EQ(WriteFileWhole(link, m_New.data(), m_New.size(), false, reason), SAFE_WRITE_EXISTS);
        EXPECT_EQ(WriteFileWhole(link, m_New.data(), m_New.size(), true, reason), SAFE_WRITE_OK) << reason;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(VTQ_COMMON::FsPath(link))));
        EXPECT_EQ(ReadAll(link), m_New);
    }
    EXPECT_EQ(ReadAll(aimed), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nothing.bin")));
}

}  // namespace
