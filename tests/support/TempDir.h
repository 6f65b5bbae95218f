// The test's own temporary directory: made under $TMPDIR (or /tmp) with a prefix
// that tells whose it is, removed with everything in it when the object goes. A
// directory that cannot be made fails the test there and then (the constructor
// throws after recording the failure), so that no test runs on an empty path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VTQ_TEST {

class CTempDir {
public:
    explicit CTempDir(const std::string& prefix = "vtq-test");
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    // The path of `name` (a relative path) inside the directory.
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }
    // The names of the directory's entries, sorted.
    std::vector<std::string> Files() const;

private:
    std::string m_strPath;
};

// A whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
// Writes the file anew; a failure fails the test.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace VTQ_TEST
