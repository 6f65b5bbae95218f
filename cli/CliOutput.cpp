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
    State().bJson = json;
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
    nlohmann::ordered_json& doc = State().Document;
    if (!doc.contains("command"))
        doc["command"] = nullptr;
    doc["exit_code"] = exitCode;
    doc["errors"] = State().Errors;
    doc["warnings"] = State().Warnings;
    std::fflush(stdout);
    // Strings from images may hold any byte: invalid UTF-8 is replaced, never fatal.
    std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    std::cout.flush();
    return exitCode;
}

}  // namespace VTQ_CLI
