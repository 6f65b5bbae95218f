// What a run says on stdout: text lines (the default), no progress and no summary
// (--quiet: the exit code says it all), or one JSON document (--json). Every command
// prints its summary through here, so the three modes hold for all of them.
//
// The JSON document of a run is one object: "command" (the command's words, "sim list"),
// the command's own fields, then "exit_code", "errors" and "warnings" (the lines that
// went to stderr, without the "vtq4620: " prefix). Field names are lower-case words
// joined by "_"; they are an interface, documented in the README: add, never rename.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/PrintfFormat.h"
namespace VTQ_CLI {

// Set once by main after parsing; --json with --quiet gives the document, no progress.
// A JSON document asked for while parsing (RequestJson) stays asked for.
void SetOutputMode(bool quiet, bool json);
// A command's own --json flag (report's) asks for the document as soon as it is
// parsed, so that a command line refused after it still gets one.
void RequestJson();

// Standard output carries data (an image for "-"): the run's text goes to stderr.
void SendTextToStderr();

// Progress lines and bars on stderr are wanted (not --quiet).
bool ProgressWanted();
// Summary and report text on stdout is wanted (neither --quiet nor --json).
bool TextWanted();
// The run ends with a JSON document on stdout.
bool JsonWanted();

// A summary line on stdout (a newline is added), only when TextWanted().
void PrintText(const std::string& line);
// printf-style, same rule.
void PrintTextF(const char* format, ...) VTQ_PRINTF_FORMAT(1, 2);

// The run's document, to which the command adds its fields (only read under --json).
nlohmann::ordered_json& JsonDocument();
// Prints `document` on stdout now as the run's whole output (report --json's array of
// rows), and FinishOutput then prints none of its own. The last thing a run that
// succeeds does; a run that fails prints its document as any other.
void PrintJsonInstead(const nlohmann::ordered_json& document);

// printf-style into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text a command exists to print (a udev rule, a completion script, a help page):
// on stdout as it is, whatever --quiet says, or under --json as the string `field` of
// the document, so that stdout holds the document alone.
void PrintProduct(const std::string& field, const std::string& text);

// The command the run executes ("read", "sim list"); the document's first field.
void SetOutputCommand(const std::string& words);
// Records an error or warning line for the document (CliCommand's PrintError does).
void RecordError(const std::string& text);
void RecordWarning(const std::string& text);
// Forgets the last command's document, errors and warnings and the output mode, for
// a process that runs one command after another (the fuzz targets).
void ResetOutput();

// Ends the run's output: under --json prints the document with `exitCode`. Returns
// `exitCode`.
int FinishOutput(int exitCode);

}  // namespace VTQ_CLI
