// A unique temporary directory per test, removed with everything in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace VTQ_TEST {

// Owns the directory from construction to destruction. An empty m_strPath marks one that could not
// be made, and the destructor then removes nothing.
class CTempDir {
public:
    CTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vtq_transfer_XXXXXX").string();
        // mkdtemp replaces the X's in place, so it gets a writable copy with a terminator.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) m_strPath = buf.data();
    }
    ~CTempDir() {
        std::error_code ec;
        // The error_code form reports a failed removal through ec, where the other form would
        // throw out of a destructor.
        if (!m_strPath.empty()) std::filesystem::remove_all(m_strPath, ec);
    }
    // A copy would remove the same directory a second time, or while the other object still uses
    // it.
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }

    // File names in the directory, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_strPath)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file that cannot be opened gives an empty vector, just as an empty file does.
    static std::vector<uint8_t> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The newlines are dropped, and one at the end of the file adds no empty last line.
    static std::vector<std::string> ReadLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string m_strPath;
};

}  // namespace VTQ_TEST
