/*
 * Makes and removes a test's temporary directory through MakeTempTree and RemoveTempTree, and
 * reads and writes small files for tests. Errors are treated by what they spoil: a directory that
 * cannot be made or a file that cannot be written fails the test, while a failed cleanup only
 * prints a warning.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/Paths.h"
#include "tests/support/TempTree.h"

namespace VTQ_TEST {

CTempDir::CTempDir(const std::string& prefix)
{
    std::string error;
    m_strPath = MakeTempTree(prefix, error);
    // An empty path is the sign of failure; the reason is in `error`.
    if (m_strPath.empty()) {
        ADD_FAILURE() << error;
        // Ends the test (gtest reports the exception) before anything uses the path.
        throw std::runtime_error(error);
    }
}

CTempDir::~CTempDir()
{
    // What cannot be removed is left behind with a word, not a failed test.
    std::string error;
    if (!RemoveTempTree(m_strPath, error))
        std::fprintf(stderr, "warning: %s\n", error.c_str());
}

std::vector<std::string> CTempDir::Files() const
{
    std::vector<std::string> names;
    // Lists this one level, subdirectories included by name. The iterator's order is unspecified,
    // hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(VTQ_COMMON::FsPath(m_strPath))) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps line ends as they are stored. A stream that did not open gives an empty range.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A newline at the end adds no empty line: "a\nb" and "a\nb\n" both give two.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes out buffered bytes first, so that a late write error still shows in the check.
    out.flush();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace VTQ_TEST
