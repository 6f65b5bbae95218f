// Files of the window tests, named as the dialogs hand paths over (QString).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace VTQ_TEST {

// The path of `name` inside the directory.
QString PathIn(const CTempDir& dir, const std::string& name);

void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes);
void WriteText(const QString& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const QString& path);

}  // namespace VTQ_TEST
