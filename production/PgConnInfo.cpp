#include "production/PgConnInfo.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

namespace VTQ_PRODUCTION {

namespace {

constexpr const char* kPassFileAdvice =
    "put the password in the password file instead (a line host:port:database:user:password in ~/.pgpass, "
    "or in the file PGPASSFILE names, readable by its owner only)";

// The settings the tool prints; every other value of a string stays unprinted.
constexpr const char* kShownKeys[] = {"user", "host", "hostaddr", "port", "dbname"};

// The keywords whose value is a secret by its nature.
constexpr const char* kSecretKeys[] = {"password", "sslpassword"};

bool IsShownKey(const std::string& key)
{
    for (const char* k : kShownKeys)
        if (key == k)
            return true;
    return false;
}

// A value that reads as settings of its own: libpq would take it as a plain name.
bool HoldsSettings(const std::string& value)
{
    return value.find('=') != std::string::npos || value.find("://") != std::string::npos;
}

// The parsed keywords with a value; false when libpq cannot parse the string. libpq's
// own message is not kept: it may quote the string, the part with a secret included.
bool ParseConnString(const std::string& szDb, std::map<std::string, std::string>& values)
{
    char* pszError = nullptr;
    PQconninfoOption* pOptions = PQconninfoParse(szDb.c_str(), &pszError);
    PQfreemem(pszError);
    if (pOptions == nullptr)
        return false;
    for (PQconninfoOption* p = pOptions; p->keyword != nullptr; ++p)
        if (p->val != nullptr && p->val[0] != '\0')
            values[p->keyword] = p->val;
    PQconninfoFree(pOptions);
    return true;
}

}  // namespace

bool CheckPgConnString(const std::string& szDb, std::string& why)
{
    std::map<std::string, std::string> values;
    if (!ParseConnString(szDb, values)) {
        why = "the PostgreSQL connection string cannot be read: it is neither key=value settings (a value with "
              "spaces in single quotes) nor a postgresql:// URL that libpq takes";
        return false;
    }
    for (const char* pszKey : kSecretKeys) {
        if (values.count(pszKey) != 0) {
            why = std::string("the PostgreSQL connection string carries a ") + pszKey +
                  ", which would show in the process list and in logs; remove it and " + kPassFileAdvice;
            return false;
        }
    }
    for (const char* pszKey : kShownKeys) {
        if (values.count(pszKey) != 0 && HoldsSettings(values[pszKey])) {
            why = std::string("the PostgreSQL connection string's ") + pszKey +
                  " holds settings of its own ('=' or '://'), which libpq takes as a plain name; give each "
                  "setting on its own (host=... dbname=NAME user=NAME), and never a password: " +
                  kPassFileAdvice;
            return false;
        }
    }
    const char* pszEnv = std::getenv("PGPASSWORD");
    if (pszEnv != nullptr && pszEnv[0] != '\0') {
        why = std::string("PGPASSWORD is set, which other processes can read; unset it and ") + kPassFileAdvice;
        return false;
    }
    return true;
}

std::string PgDisplayName(const std::string& szDb)
{
    std::map<std::string, std::string> values;
    if (!ParseConnString(szDb, values))
        return "PostgreSQL (unreadable connection string)";
    // A shown setting that holds settings of its own is refused; it is not shown either.
    for (auto& [key, value] : values)
        if (IsShownKey(key) && HoldsSettings(value))
            value = "(hidden)";
    std::string out;
    if (values.count("user"))
        out += values["user"] + "@";
    out += values.count("host") ? values["host"] : (values.count("hostaddr") ? values["hostaddr"] : "localhost");
    if (values.count("port"))
        out += ":" + values["port"];
    out += "/" + (values.count("dbname") ? values["dbname"] : std::string());
    return out;
}

std::string PgSafeText(const std::string& szDb, const std::string& szText)
{
    std::map<std::string, std::string> values;
    if (!ParseConnString(szDb, values))
        return szText;
    // A value and its words: the server quotes a part of a setting ("-c name=value") as
    // readily as the whole of it.
    const auto pieces = [](const std::string& value) {
        std::vector<std::string> out{value};
        std::string word;
        for (size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && std::isalnum(static_cast<unsigned char>(value[i]))) {
                word += value[i];
                continue;
            }
            if (word.size() >= 3 && word != value)
                out.push_back(word);
            word.clear();
        }
        return out;
    };
    std::vector<std::string> shown, hidden;
    for (const auto& [key, value] : values) {
        const bool bShown = IsShownKey(key) && !HoldsSettings(value);
        for (const std::string& piece : pieces(value))
            (bShown ? shown : hidden).push_back(piece);
    }
    std::string out = szText;
    for (const std::string& value : hidden) {
        // What the display name shows anyway (application_name=line beside user=line) is
        // left; anything else is blotted out wherever it stands as a word of its own.
        if (value.empty() || std::find(shown.begin(), shown.end(), value) != shown.end())
            continue;
        const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        size_t at = 0;
        while ((at = out.find(value, at)) != std::string::npos) {
            const size_t end = at + value.size();
            const bool starts = at == 0 || !isWord(out[at - 1]) || !isWord(value.front());
            const bool ends = end == out.size() || !isWord(out[end]) || !isWord(value.back());
            if (starts && ends) {
                out.replace(at, value.size(), "***");
                at += 3;
            } else {
                at = end;
            }
        }
    }
    return out;
}

}  // namespace VTQ_PRODUCTION
