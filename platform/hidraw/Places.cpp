/*
 * Splits a device path at its slashes, tests each component against the form of a USB interface
 * name, and keeps the part before the colon of the last one that fits. The board's place is that
 * port path when there is one, and otherwise the first non-empty of phys and node.
 */
#include "platform/hidraw/Places.h"

#include <cctype>

namespace VTQ_PLATFORM {
namespace {

bool AllDigits(const std::string& text, size_t from, size_t to)
{
    // An empty range is no number, so a name with no bus before the dash or with two dots in a row
    // is refused.
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// "<bus>-<port>[.<port>]...:<config>.<interface>"
bool IsUsbInterfaceName(const std::string& name, std::string& port)
{
    const size_t colon = name.find(':');
    const size_t dash = name.find('-');
    if (colon == std::string::npos || dash == std::string::npos || dash > colon)
        return false;
    if (!AllDigits(name, 0, dash))
        return false;
    size_t from = dash + 1;
    while (from < colon) {
        size_t dot = name.find('.', from);
        // A dot beyond the colon belongs to "<config>.<interface>", so the last port ends at the
        // colon. In "1-2.4:1.3" the colon is at 5: "2" is checked up to the dot at 3, then the
        // next dot at 7 is clamped to 5 and "4" is checked.
        if (dot == std::string::npos || dot > colon)
            dot = colon;
        if (!AllDigits(name, from, dot))
            return false;
        from = dot + 1;
    }
    const size_t dot = name.find('.', colon);
    if (dot == std::string::npos || !AllDigits(name, colon + 1, dot) || !AllDigits(name, dot + 1, name.size()))
        return false;
    port = name.substr(0, colon);
    return true;
}

}  // namespace

std::string UsbPortFromDevpath(const std::string& devpath)
{
    // The deepest USB interface on the way: a HID device sits right under it.
    std::string found;
    size_t pos = 0;
    while (pos <= devpath.size()) {
        size_t end = devpath.find('/', pos);
        if (end == std::string::npos)
            end = devpath.size();
        std::string port;
        if (IsUsbInterfaceName(devpath.substr(pos, end - pos), port))
            found = port;
        pos = end + 1;
    }
    return found;
}

std::string BoardPlace(const std::string& devpath, const std::string& phys, const std::string& node)
{
    std::string place = UsbPortFromDevpath(devpath);
    if (place.empty())
        place = phys;
    if (place.empty())
        place = node;
    return place;
}

}  // namespace VTQ_PLATFORM
