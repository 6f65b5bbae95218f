// The lock name of one board, from its place string.
#include <cstdio>

#include "devlib/INamedMutex.h"

namespace USB46XX_MGR {

// Bytes other than letters, digits and '-' become '_' and two hex digits, so "1-2.3" ends the name
// as "1-2_2E3". '_' is itself written "_5F", which keeps different places from sharing a name.
std::string BoardLockName(const std::string& place)
{
    std::string name = "Global\\VTQ_BoardLock_";
    for (const char ch : place) {
        // Through a signed char, a byte above 7F would be widened as negative and print more than
        // two digits.
        const unsigned char byte = static_cast<unsigned char>(ch);
        const bool bKeep =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        if (bKeep) {
            name += ch;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", byte);
            name += hex;
        }
    }
    return name;
}

}  // namespace USB46XX_MGR
