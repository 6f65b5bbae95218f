/*
 * Gives a test a uniquely named directory under $TMPDIR, or /tmp when that is unset or empty, and
 * reads and writes whole files by QString path. An empty m_Path means that creation failed.
 */
#include "TempDir.h"

#include <QFile>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace VTQ_TEST {

CTempDir::CTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vtq-gui-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    else
        m_Path = buffer.data();
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, where the other one would throw
    // out of a destructor.
    if (!m_Path.empty())
        std::filesystem::remove_all(m_Path, ec);
}

QString CTempDir::File(const std::string& name) const
{
    return QFile::decodeName((m_Path / name).string().c_str());
}

void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path.toStdString();
}

void WriteText(const QString& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as an empty vector, so callers should check the size.
std::vector<uint8_t> ReadBytes(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace VTQ_TEST
