// A temporary directory of the test's own (mkdtemp), removed with its contents.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VTQ_TEST {

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // The path of `name` inside the directory, as the dialogs hand paths over.
    QString File(const std::string& name) const;

private:
    std::filesystem::path m_Path;
};

void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes);
void WriteText(const QString& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const QString& path);

}  // namespace VTQ_TEST
