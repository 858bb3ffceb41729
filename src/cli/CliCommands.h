#pragma once
// The commands of lumo-cli. Each takes its arguments (after the command name) and the output
// streams, and returns the process exit code.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "model/TextTable.h"

namespace lumo {
class TQvDocument;
}

// The lines of a command's usage that tell how text inputs are read; convert names its input's
// delimiter --in-delimiter, as --delimiter is its CSV output's.
#define LUMO_TEXT_INPUT_OPTIONS(delimiter)                                                                \
    "  " delimiter " C\n"                                                                                 \
    "                     a .csv .tsv .txt input's delimiter: , ; | or tab (default: found from its lines)\n" \
    "  --encoding NAME    a text input's code page, as iconv names it (default UTF-8)\n"                     \
    "  --empty-as-text    an empty cell of a text input is an empty text, not Null\n"                        \
    "  --pad-short-rows   a text input's row with fewer cells than the header gets Nulls\n"                 \
    "  --date-format P    a text input's dates besides ISO, as DD.MM.YYYY, M/D/YYYY, YYYY/MM/DD,\n"      \
    "                     optionally with a time (default: the locale's short date; ISO: ISO only)\n"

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
// info FILE --header: the header alone (CliProfile.cpp).
int InfoHeader(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Profile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// diff A B: exit 0 the same, 1 different, 2 trouble (CliDiff.cpp).
int Diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Runs a whole command line (argv[1..]); the entry point of the tool and of its tests.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A cell text on one line: tab, CR, LF and backslash written as \t, \r, \n and \\.
std::string EscapeCell(const std::string& text);
// Appends the text as EscapeCell writes it.
void AppendEscapedCell(std::string& out, std::string_view text);
// A JSON string literal.
std::string JsonString(const std::string& text);

// ---- shared by the commands ----
bool WantsHelp(const std::vector<std::string>& args);
// Line breaks and tabs shown as \n \r \t.
std::string OneLine(const std::string& text);
// Writes the message and the usage; returns ExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* usage);
// How this run of the tool reads delimited text and JSON lines; Run takes the options.
TTextOpenOptions& TextInputOptions();
// Which background passes the command uses; `wait` waits for the value counts.
struct TPassesWanted {
    bool counts = false, lengths = false, wait = false;
};
// Loads a file as the application does (text inputs with TextInputOptions), starting only the
// background passes asked for. A warning about the file (it may have been cut short) goes to err
// and the command goes on.
void Load(TQvDocument& doc, const std::string& file, bool partial, TPassesWanted passes, std::ostream& err);
// Raises when the file was cut short while mapped.
void CheckSourceKept(const TQvDocument& doc, const std::string& file);
std::string Absolute(const std::string& file);
// "A,B,C" split at commas; a name may not be empty.
std::vector<std::string> SplitNames(const std::string& list);

} // namespace lumo::cli
