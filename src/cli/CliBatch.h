#pragma once
// lumo-cli over many files: `convert IN... --out-dir DIR --to KIND` converts every table of the
// inputs (files, or folders and with --recursive their subfolders) in child processes, several
// at once, with a JSON-lines log; `info --json` and `profile --json` over several inputs write
// one JSON line per file.
#include <iosfwd>
#include <string>
#include <vector>

namespace lumo::cli {

// Whether the arguments of `command` ask for the batch form.
bool IsBatch(const std::string& command, const std::vector<std::string>& args);
// Runs the batch form; the exit code: 0 when every input was converted or skipped, 1 when any
// failed, 2 for a usage error.
int Batch(const std::string& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace lumo::cli
