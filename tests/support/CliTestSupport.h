/*
 * Hands the arguments to cli::Run with string streams for output and errors, so a test can check
 * the return code and both texts.
 */
#pragma once
// Running lumo-cli commands in-process and reading what they wrote.
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "foundation/moxtools.h"

namespace lumo::test {

struct CliResult {
    int rc;
    std::string out, err;
};

inline CliResult RunCli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

inline std::vector<std::string> OutputLines(const std::string& s)
{
    std::vector<std::string> lines;
    SplitText(s, "\n", lines);
    // Drops at most one empty entry, the one after a final newline.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace lumo::test
