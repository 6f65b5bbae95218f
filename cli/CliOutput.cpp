// The run's output mode and its JSON document.
#include "cli/CliOutput.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace VTQ_CLI {
namespace {

struct OUTPUT_STATE {
    bool bQuiet = false;
    bool bJson = false;
    bool bJsonRequested = false;
    bool bPrinted = false;  // the run's output is out already (PrintJsonInstead)
    std::FILE* pText = stdout;
    nlohmann::ordered_json Document = nlohmann::ordered_json::object();
    nlohmann::ordered_json Errors = nlohmann::ordered_json::array();
    nlohmann::ordered_json Warnings = nlohmann::ordered_json::array();
};

OUTPUT_STATE& State()
{
    static OUTPUT_STATE s_State;
    return s_State;
}

}  // namespace

void SetOutputMode(bool quiet, bool json)
{
    State().bQuiet = quiet;
    State().bJson = json || State().bJsonRequested;
}

void RequestJson()
{
    State().bJsonRequested = true;
    State().bJson = true;
}

void SendTextToStderr() { State().pText = stderr; }

bool ProgressWanted() { return !State().bQuiet; }
bool TextWanted() { return !State().bQuiet && !State().bJson; }
bool JsonWanted() { return State().bJson; }

void PrintText(const std::string& line)
{
    if (TextWanted())
        std::fprintf(State().pText, "%s\n", line.c_str());
}

void PrintTextF(const char* format, ...)
{
    if (!TextWanted())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(State().pText, format, args);
    va_end(args);
}

nlohmann::ordered_json& JsonDocument() { return State().Document; }

void PrintJsonInstead(const nlohmann::ordered_json& document)
{
    std::fflush(stdout);
    // Strings from a record may hold any byte: invalid UTF-8 is replaced, never fatal.
    std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    std::cout.flush();
    State().bPrinted = true;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void PrintProduct(const std::string& field, const std::string& text)
{
    if (State().bJson) {
        // A one-line text (the version) without its line end; longer ones as they are.
        const bool oneLine = text.find('\n') == text.size() - 1;
        State().Document[field] = oneLine ? text.substr(0, text.size() - 1) : text;
        return;
    }
    std::fputs(text.c_str(), stdout);
}

void SetOutputCommand(const std::string& words)
{
    // First in the document, ahead of anything the command adds.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["command"] = words;
    for (auto& [key, value] : State().Document.items())
        if (key != "command")
            doc[key] = value;
    State().Document = std::move(doc);
}

void RecordError(const std::string& text) { State().Errors.push_back(text); }
void RecordWarning(const std::string& text) { State().Warnings.push_back(text); }
void ResetOutput() { State() = OUTPUT_STATE{}; }

int FinishOutput(int exitCode)
{
    if (!State().bJson)
        return exitCode;
    std::fflush(stdout);
    if (State().bPrinted)
        return exitCode;
    if (!State().Document.contains("command")) {
        // No command was chosen (--help, a refused command line): null, still first.
        nlohmann::ordered_json first = {{"command", nullptr}};
        first.update(State().Document);
        State().Document = std::move(first);
    }
    nlohmann::ordered_json& doc = State().Document;
    doc["exit_code"] = exitCode;
    doc["errors"] = State().Errors;
    doc["warnings"] = State().Warnings;
    // Strings from images may hold any byte: invalid UTF-8 is replaced, never fatal.
    std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    std::cout.flush();
    return exitCode;
}

}  // namespace VTQ_CLI
