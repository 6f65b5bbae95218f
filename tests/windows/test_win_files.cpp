// Files on Windows: paths are UTF-8 from the command line to the system and back, a
// file is replaced whole (MoveFileExW) or never replaced, a symbolic link in a
// target's place is replaced itself and never written through (a chip file that is
// one is refused), and what a user keeps lives under LOCALAPPDATA.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/UserData.h"
#include "common/WinText.h"
#include "image/ImageFilesSafe.h"
#include "sim/SimBench.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

namespace {

const std::string kName = "Pr\xC3\xBC"
                          "fung-\xE6\x97\xA5\xE6\x9C\xAC.bin";  // Prüfung-日本.bin

int Tool(const VTQ_TEST::CTempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{VTQ4620_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return VTQ_TEST::RunToFiles(argv, dir.Path(), dir.File(".out"), dir.File(".err"));
}

TEST(WinFiles, AFileNamedInUtf8RoundTripsThroughTheTool)
{
    VTQ_TEST::CTempDir dir{"vtq-winfiles"};
    ASSERT_EQ(Tool(dir, {"new", "-o", kName}), 0);
    // The system holds the name as UTF-16 of the same characters.
    const std::wstring wide = L"Pr\u00FCfung-\u65E5\u672C.bin";
    EXPECT_NE(GetFileAttributesW(VTQ_COMMON::WideFromUtf8(dir.File("")).append(wide).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{".err", ".out", kName}));
    ASSERT_EQ(Tool(dir, {"convert", kName, "\xE6\x97\xA5\xE6\x9C\xAC.hex"}), 0);
    ASSERT_EQ(Tool(dir, {"convert", "\xE6\x97\xA5\xE6\x9C\xAC.hex", "back.bin"}), 0);
    EXPECT_EQ(VTQ_TEST::ReadBytes(dir.File("back.bin")), VTQ_TEST::ReadBytes(dir.File(kName)));
    EXPECT_EQ(Tool(dir, {"diff", kName, "back.bin"}), 0);
}

TEST(WinFiles, AFileIsReplacedWholeOrNeverReplaced)
{
    VTQ_TEST::CTempDir dir{"vtq-winfiles"};
    const std::string path = dir.File(kName);
    const uint8_t first[3] = {1, 2, 3}, second[2] = {9, 8};
    std::string reason;
    ASSERT_EQ(VTQ_IMAGE::WriteFileWhole(path, first, 3, false, reason), VTQ_IMAGE::SAFE_WRITE_OK) << reason;
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(path, second, 2, false, reason), VTQ_IMAGE::SAFE_WRITE_EXISTS);
    EXPECT_EQ(VTQ_TEST::ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(VTQ_IMAGE::WriteFileWhole(path, second, 2, true, reason), VTQ_IMAGE::SAFE_WRITE_OK) << reason;
    EXPECT_EQ(VTQ_TEST::ReadBytes(path), (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(dir.Files(), std::vector<std::string>{kName}) << "no temporary file left behind";
    // A directory, a device name or a missing folder: nothing made.
    ASSERT_TRUE(VTQ_TEST::MakeDir(dir.File("sub.bin")));
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("sub.bin"), first, 3, true, reason),
              VTQ_IMAGE::SAFE_WRITE_CANNOT_CREATE);
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("NUL"), first, 3, true, reason), VTQ_IMAGE::SAFE_WRITE_CANNOT_CREATE);
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("no\\such\\x.bin"), first, 3, true, reason),
              VTQ_IMAGE::SAFE_WRITE_CANNOT_CREATE);
}

TEST(WinFiles, ASymbolicLinkInTheTargetsPlaceIsNeverWrittenThrough)
{
    VTQ_TEST::CTempDir dir{"vtq-winfiles"};
    const uint8_t bytes[2] = {1, 2};
    std::string reason;
    ASSERT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("real.bin"), bytes, 2, false, reason), VTQ_IMAGE::SAFE_WRITE_OK);
    if (!VTQ_TEST::MakeSymlink(dir.File("real.bin"), dir.File("link.bin")))
        GTEST_SKIP() << "no reparse point can be made here (wine makes none; a link wine shows from Linux is replaced "
                        "as a file, its target left alone)";
    // As on Linux: a link is a name that is taken, and replaced itself, never written through.
    const uint8_t other[1] = {7};
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("link.bin"), other, 1, false, reason), VTQ_IMAGE::SAFE_WRITE_EXISTS);
    EXPECT_EQ(VTQ_IMAGE::WriteFileWhole(dir.File("link.bin"), other, 1, true, reason), VTQ_IMAGE::SAFE_WRITE_OK)
        << reason;
    EXPECT_EQ(VTQ_TEST::ReadBytes(dir.File("link.bin")), (std::vector<uint8_t>{7}));
    EXPECT_EQ(VTQ_TEST::ReadBytes(dir.File("real.bin")), (std::vector<uint8_t>{1, 2}));
    // A chip file that is a link is no chip of the bench either.
    ASSERT_TRUE(VTQ_TEST::MakeDir(dir.File("bench")));
    VTQ_SIM::CSimBench bench;
    ASSERT_EQ(bench.Open(dir.File("bench")), VTQ_SIM::kBenchOk);
    VTQ_SIM::SIM_CHIP_FILE chip;
    chip.strName = "real";
    ASSERT_EQ(bench.AddChip(chip, nullptr, 0), VTQ_SIM::kBenchOk);
    ASSERT_TRUE(VTQ_TEST::MakeSymlink(dir.File("bench\\real.chip"), dir.File("bench\\link.chip")));
    std::vector<VTQ_SIM::SIM_CHIP_FILE> chips;
    std::vector<std::string> errors;
    ASSERT_EQ(bench.ListChips(chips, &errors), VTQ_SIM::kBenchOk);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].strName, "real");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("symbolic link"), std::string::npos) << errors[0];
}

TEST(WinFiles, WhatAUserKeepsLivesUnderLocalAppData)
{
    const char* old = std::getenv("LOCALAPPDATA");
    const std::string saved = old != nullptr ? old : "";
    VTQ_TEST::SetEnv("LOCALAPPDATA", "D:\\Data\\me");
    std::string dir, why;
    ASSERT_TRUE(VTQ_COMMON::UserDataDirectory(dir, why)) << why;
    EXPECT_EQ(dir, "D:\\Data\\me\\vtq4620");
    EXPECT_EQ(VTQ_COMMON::UserDataPath("backups/x.bin"), "D:\\Data\\me\\vtq4620\\backups\\x.bin");
    VTQ_TEST::UnsetEnv("LOCALAPPDATA");
    // Without it, the shell's known folder of the user.
    std::string known;
    ASSERT_TRUE(VTQ_COMMON::UserDataDirectory(known, why)) << why;
    EXPECT_GT(known.size(), 8u);
    EXPECT_EQ(known.substr(known.size() - 8), "\\vtq4620");
    if (!saved.empty())
        VTQ_TEST::SetEnv("LOCALAPPDATA", saved);
}

}  // namespace
