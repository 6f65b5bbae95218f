/*
 * Carries QString paths over to the std::string file helpers and back, with QFile's encodeName and
 * decodeName, so that both sides name the same file in the local encoding.
 */
#include "GuiFiles.h"

#include <QFile>

namespace VTQ_TEST {

QString PathIn(const CTempDir& dir, const std::string& name) { return QFile::decodeName(dir.File(name).c_str()); }

void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    WriteBytes(QFile::encodeName(path).toStdString(), bytes);
}

void WriteText(const QString& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const QString& path) { return ReadBytes(QFile::encodeName(path).toStdString()); }

}  // namespace VTQ_TEST
