/*
 * Turns what the parser knows of an option into the text shown after its name and into the values
 * offered for completion. Both start from CheckTexts, which collects the descriptions of the
 * option's checks, and then recognise each one by its wording: the EEPROM type list, a range, a
 * list in braces or a value name. OptionValueText makes a name and a bracketed remark of them,
 * while OptionChoices keeps just a short list of values. A description in another wording is
 * passed over without an error, so a change in how checks describe themselves shows up only as
 * poorer help.
 */
#include "cli/HelpFormatter.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "image/EepromTypes.h"

namespace VTQ_CLI {
namespace {

// The parser's own names for the C++ type behind an option, which say nothing of what
// the value is.
bool IsTypeTag(const std::string& name)
{
    // An empty name counts as a tag, so a check may supply a better one. A name declared for the
    // option, such as FILE, is no tag and is kept.
    return name == "TEXT" || name == "INT" || name == "UINT" || name == "FLOAT" || name == "BOOLEAN" ||
           name == "CHAR" || name.empty();
}

// A value name a check gives itself (HEX, VID:PID, DB): capitals, digits and ':'.
bool IsValueName(const std::string& text)
{
    // "VID:PID" passes; "24C02" fails on its first character and "INT in [1 - 9]" on its first
    // space. The casts are needed because isupper and isdigit are undefined for negative char
    // values.
    if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != ':')
            return false;
    return true;
}

// The checks' own descriptions, in order. The parser joins them to the type name with
// ':' and keeps no other way to tell them apart.
std::vector<std::string> CheckTexts(const CLI::Option& option)
{
    std::vector<std::string> texts;
    auto& editable = const_cast<CLI::Option&>(option);  // read only: the lookup is not const
    for (int i = 0;; ++i) {
        // The parser gives no count of checks: asking for an index past the last one throws, and
        // that is the loop's only way out. A check without a description is skipped but does not
        // end the search.
        try {
            const CLI::Validator* pCheck = editable.get_validator(i);
            const std::string text = pCheck->get_description();
            if (!text.empty())
                texts.push_back(text);
        } catch (const CLI::OptionNotFound&) {
            break;
        }
    }
    return texts;
}

// The bounds stay text, so the help shows them just as the check wrote them.
struct RANGE {
    std::string strLow, strHigh;
};

// "INT in [1 - 60000]" as 1 and 60000.
bool ParseRange(const std::string& text, RANGE& range)
{
    // In "INT in [1 - 60000]" open is 3, dash 9 and close 17. The low bound starts at 3 + 5 = 8
    // and is 1 long, the high bound starts at 9 + 3 = 12 and is 5 long. The spaces around the dash
    // keep a minus sign from being taken for the separator.
    const size_t open = text.find(" in [");
    const size_t dash = text.find(" - ", open);
    const size_t close = text.rfind(']');
    if (open == std::string::npos || dash == std::string::npos || close == std::string::npos || close < dash)
        return false;
    range.strLow = text.substr(open + 5, dash - open - 5);
    range.strHigh = text.substr(dash + 3, close - dash - 3);
    return !range.strLow.empty() && !range.strHigh.empty();
}

// "{speaker,headset,headphone}" as "speaker|headset|headphone".
bool ParseMembers(const std::string& text, std::string& members)
{
    // At least one character must stand between the braces. On false `members` is left untouched,
    // which OptionChoices depends on.
    if (text.size() < 3 || text.front() != '{' || text.back() != '}')
        return false;
    members = text.substr(1, text.size() - 2);
    for (char& c : members)
        if (c == ',')
            c = '|';
    return true;
}

// A range of a few whole numbers reads best as its values (0|1, 0|1|2).
std::string SmallRangeValues(const RANGE& range)
{
    char* pEnd = nullptr;
    // Each bound must be a whole number to its last character, so "0.5" gives no values. At most
    // three values are listed: 0 to 2 gives "0|1|2", 0 to 3 gives "".
    const long low = std::strtol(range.strLow.c_str(), &pEnd, 10);
    if (*pEnd != '\0')
        return "";
    const long high = std::strtol(range.strHigh.c_str(), &pEnd, 10);
    if (*pEnd != '\0' || high < low || high - low > 2)
        return "";
    std::string values;
    for (long v = low; v <= high; ++v)
        values += (values.empty() ? "" : "|") + std::to_string(v);
    return values;
}

class CHelpFormatter : public CLI::Formatter {
public:
    CHelpFormatter()
    {
        label("SUBCOMMAND", "COMMAND");
        label("SUBCOMMANDS", "COMMANDS");
        label("Positionals", "Arguments");
        column_width(32);
    }

    std::string make_option_name(const CLI::Option* pOption, bool bPositional) const override
    {
        // Options keep the parser's own naming; only positionals are put in capitals.
        if (!bPositional)
            return CLI::Formatter::make_option_name(pOption, bPositional);
        std::string name = pOption->get_name(true, false);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

    std::string make_option_opts(const CLI::Option* pOption) const override
    {
        std::string out = pOption->get_positional() ? ValueChoices(*pOption) : OptionValueText(*pOption);
        // A flag takes no value, so it is never marked as required here.
        if (pOption->get_expected_max() != 0 && pOption->get_required())
            out += " " + get_label("REQUIRED");
        if (!pOption->get_excludes().empty()) {
            out += " (not with";
            for (const CLI::Option* pOther : pOption->get_excludes())
                out += " " + pOther->get_name();
            out += ")";
        }
        return out;
    }

    // Positionals: the name says what the value is; only a list of values adds to it.
    static std::string ValueChoices(const CLI::Option& option)
    {
        std::string members;
        for (const std::string& text : CheckTexts(option))
            if (ParseMembers(text, members))
                return " (" + members + ")";
        return "";
    }
};

}  // namespace

std::string OptionValueText(const CLI::Option& option)
{
    if (option.get_expected_max() == 0)
        return "";  // a flag
    const std::vector<std::string> checks = CheckTexts(option);
    // The type name as declared: the full name less the checks' descriptions.
    std::string name = option.get_type_name();
    // The descriptions were joined in order, so they are taken off from the last: "TEXT:A:B" loses
    // ":B", then ":A". Going forwards, ":A" would not be at the end when its turn came and would
    // stay in the name. The extra 1 removes the colon.
    for (auto it = checks.rbegin(); it != checks.rend(); ++it)
        if (name.size() > it->size() && name.ends_with(":" + *it))
            name.erase(name.size() - it->size() - 1);

    std::string choices;
    for (const std::string& text : checks) {
        RANGE range;
        std::string members;
        // The EEPROM list is known by equality because it has no braces for ParseMembers to find.
        // In all branches a check names the value only while the name is still a type tag, and a
        // later check's choices replace an earlier one's.
        if (text == VTQ_IMAGE::EepromTypeChoices()) {
            if (IsTypeTag(name))
                name = "TYPE";
            choices = text;
        } else if (ParseRange(text, range)) {
            // A plain number from 0 to 1 becomes " 0|1", with the values as its name. One declared
            // as MS keeps that name and gets the range as a remark: " MS (1..60000)".
            const std::string values = SmallRangeValues(range);
            if (IsTypeTag(name) && !values.empty())
                name = values;
            else
                choices = range.strLow + ".." + range.strHigh;
        } else if (ParseMembers(text, members)) {
            if (IsTypeTag(name))
                name = members;
            else
                choices = members;
        } else if (IsValueName(text) && IsTypeTag(name)) {
            name = text;
        }
    }
    // A number without a better name is a count.
    if (name == "INT" || name == "UINT")
        name = "N";
    if (!option.get_default_str().empty())
        choices += (choices.empty() ? "default " : "; default ") + option.get_default_str();

    // A minimum of 0 means the value may be left out, shown as "[=DIR]" right against the option's
    // name.
    std::string out = option.get_expected_min() == 0 ? "[=" + name + "]" : " " + name;
    if (!choices.empty())
        out += " (" + choices + ")";
    if (option.get_expected_max() >= CLI::detail::expected_max_vector_size)
        out += " ...";
    return out;
}

std::vector<std::string> OptionChoices(const CLI::Option& option)
{
    std::vector<std::string> choices;
    if (option.get_expected_max() == 0)
        return choices;
    std::string list;
    // The last check that sets the list wins. A range too wide to list sets it to "", while text
    // that is no list in braces leaves it as it was.
    for (const std::string& text : CheckTexts(option)) {
        RANGE range;
        if (text == VTQ_IMAGE::EepromTypeChoices())
            list = text;
        else if (ParseRange(text, range))
            list = SmallRangeValues(range);
        else
            ParseMembers(text, list);
    }
    // For "0|1|2" the bars are at 1 and 3; the third search finds none and is cut to the length,
    // 5, which yields "2". start then becomes 6 and ends the loop. An empty list yields no entry
    // at all.
    for (size_t start = 0; !list.empty() && start <= list.size();) {
        const size_t bar = std::min(list.find('|', start), list.size());
        choices.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return choices;
}

void UseHelpFormatter(CLI::App& app) { app.formatter(std::make_shared<CHelpFormatter>()); }

}  // namespace VTQ_CLI
