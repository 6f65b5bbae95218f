// Access to the boards' hidraw nodes on Linux: the words for a node the system would
// not open, and whether the installed udev rules cover a pair.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "cli/DeviceAccess.h"

namespace VTQ_CLI {

namespace {

// Searched in this order, and the first rule that covers the pair ends the search, so the order
// decides which file the caller is told about.
const char* const kRuleDirectories[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                        "/lib/udev/rules.d"};

// Four digits with leading zeros, as rules write IDs: 0x03A7 gives "03a7". Both sides must have
// this form because they are compared as text.
std::string Hex4Lower(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for a negative char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of KEY=="value" in a rule line; empty when the line has none.
std::string RuleValue(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "==\"");
    if (at == std::string::npos)
        return {};
    // The 3 skips =="; for ATTRS{idVendor}=="3a70" at column 0 the key has 15 characters, so from
    // is 18, to is 22 and the value is the four characters between.
    const size_t from = at + key.size() + 3;
    const size_t to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

}  // namespace

// Matches text line by line, so vendor and product must stand on the same line as the word hidraw.
// *pWhere is written only on success.
bool InstalledRuleCovers(uint16_t vid, uint16_t pid, std::string* pWhere)
{
    for (const char* pszDir : kRuleDirectories) {
        DIR* pDir = opendir(pszDir);
        if (pDir == nullptr)
            continue;
        std::vector<std::string> files;
        while (const dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            // The length test comes first because size() - 6 would wrap round for a shorter name.
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".rules") == 0)
                files.push_back(name);
        }
        closedir(pDir);
        for (const std::string& name : files) {
            std::ifstream in(std::string(pszDir) + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#' || line.find("hidraw") == std::string::npos)
                    continue;
                const std::string v = Lower(RuleValue(line, "ATTRS{idVendor}"));
                const std::string p = Lower(RuleValue(line, "ATTRS{idProduct}"));
                // A line without a vendor gives an empty v, which cannot equal four digits. A line
                // without a product covers every product of that vendor.
                if (v == Hex4Lower(vid) && (p.empty() || p == Hex4Lower(pid))) {
                    if (pWhere != nullptr)
                        *pWhere = std::string(pszDir) + "/" + name;
                    return true;
                }
            }
        }
    }
    return false;
}

std::string OpenFailureText(const USBHID_MGR::HID_OPEN_FAILURE& f)
{
    std::string text = "cannot open " + f.strNode + ": " + f.strReason;
    // Only a refusal for lack of rights gets the hint, since a rule cannot cure other errors.
    if (f.nError == EACCES || f.nError == EPERM)
        text += "; a udev rule grants the logged-in user access: vtq4620 udev-rule --vid HEX --pid HEX | sudo tee "
                "/etc/udev/rules.d/70-vtq4620.rules, then replug the board (see vtq4620 doctor)";
    return text;
}

}  // namespace VTQ_CLI
