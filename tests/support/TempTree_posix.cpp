/*
 * Makes a uniquely named directory with mkdtemp, under the caller's base or, when that is empty,
 * under the one the environment gives.
 */
#include "tests/support/TempTree.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace VTQ_TEST {

std::string TempBase()
{
    const char* pszTmp = std::getenv("TMPDIR");
    return pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp";
}

std::string MakeTempTree(const std::string& prefix, std::string& error, const std::string& base)
{
    const std::string pattern = (base.empty() ? TempBase() : base) + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
    // terminator.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        error = "cannot make a temporary directory " + pattern + ": " + std::strerror(errno);
        return {};
    }
    return buffer.data();
}

}  // namespace VTQ_TEST
