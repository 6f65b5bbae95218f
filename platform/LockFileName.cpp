/*
 * Reduces a lock name to a single path component: slashes and dots are filtered out, so the result
 * cannot point outside the lock directory.
 */
#include "platform/LockFileName.h"

#include <string_view>

namespace VTQ_PLATFORM {

std::string LockFileName(const std::string& name)
{
    std::string_view rest(name);
    for (const std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    std::string file;
    for (const char ch : rest) {
        const bool bKeep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '{' || ch == '}';
        if (bKeep)
            file += ch;
    }
    // The limit applies before the suffix: 200 kept characters pass and give a 205-character file
    // name, 201 give an empty string.
    if (file.empty() || file.size() > kMaxLockNameChars)
        return std::string();
    return file + kLockFileSuffix;
}

}  // namespace VTQ_PLATFORM
