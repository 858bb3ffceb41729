#pragma once
// The commands of lumo-cli. Each takes its arguments (after the command name) and the output
// streams, and returns the process exit code.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1, // the file could not be read or written
    ExitUsage = 2,   // unknown command or option, missing argument
};

int Info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Head(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int LoadStatement(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Runs a whole command line (argv[1..]); the entry point of the tool and of its tests.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A cell text on one line: tab, CR, LF and backslash written as \t, \r, \n and \\.
std::string EscapeCell(const std::string& text);
// Appends the text as EscapeCell writes it.
void AppendEscapedCell(std::string& out, std::string_view text);
// A JSON string literal.
std::string JsonString(const std::string& text);
// Writes "lumo-cli: message" and the usage to err; returns ExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* usage);

} // namespace lumo::cli
