#include "cli/CliBatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "cli/CliCommands.h"
#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"

extern char** environ;

namespace lumo::cli {

namespace fs = std::filesystem;

namespace {
const char* const BatchUsage =
    "Usage: lumo-cli convert IN... --out-dir DIR --to KIND [--recursive] [--jobs N] [--log FILE] [--force]\n"
    "                        [the options of convert]\n"
    "  Converts every table among IN (files, or the .qvd and .qvx files of folders) into DIR, each\n"
    "  named after its input with KIND as extension (qvd qvx txt xml sql xls xlsx, and every other\n"
    "  kind convert writes). An output newer than its input, written with the same options, is\n"
    "  skipped. A failed input leaves no output; the others go on.\n"
    "  --recursive  also the subfolders of folders, mirrored under DIR\n"
    "  --jobs N     convert N files at once (default: the number of cores)\n"
    "  --log FILE   one JSON line per input: input, output, status (ok, skipped, failed), rows,\n"
    "               bytes, seconds, error\n"
    "  --force      convert also what would be skipped\n"
    "  Exit code 0 when every input is ok or skipped, 1 when any failed, 2 for a usage error.\n"
    "lumo-cli info|profile --json IN... [--recursive]: one JSON line per table, for an inventory.\n";

// Options of the single-file commands that take a value: the word after them is no input.
const std::set<std::string> ValueOptions = {"--table-name", "--fields", "--rename", "--delimiter", "--compression",
                                            "--encoding",   "--top",    "--key",    "--max",       "-n",
                                            "--field",      "--date-format", "--in-delimiter"};

// Attribute on an output naming the options it was written with, so a later run can skip it.
const char* const OptionsAttribute = "user.lumo.convert";

bool IsTableFile(const fs::path& p)
{
    const std::string ext = ExtractFileExtLower(p.string());
    return ext == ".qvd" || ext == ".qvx";
}

struct TInput {
    fs::path path;
    fs::path relativeDir; // below the output folder
};

// The inputs in a stable order: files as given, folders' tables sorted by name.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& names, bool recursive, std::string& problem)
{
    std::vector<TInput> inputs;
    for (const std::string& n : names) {
        std::error_code ec;
        const fs::path p(n);
        if (fs::is_directory(p, ec)) {
            std::vector<TInput> found;
            auto take = [&](const fs::directory_entry& e) {
                if (!e.is_regular_file(ec) || !IsTableFile(e.path()))
                    return;
                fs::path rel = e.path().parent_path().lexically_relative(p);
                found.push_back({e.path(), rel == "." ? fs::path() : rel});
            };
            if (recursive)
                for (const auto& e : fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec))
                    take(e);
            else
                for (const auto& e : fs::directory_iterator(p, ec))
                    take(e);
            std::sort(found.begin(), found.end(), [](const TInput& a, const TInput& b) { return a.path < b.path; });
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::exists(p, ec)) {
            inputs.push_back({p, fs::path()});
        } else {
            problem = "no such file or folder: " + n;
            return {};
        }
    }
    return inputs;
}

// Positional arguments and the rest, by ValueOptions.
void SplitArguments(const std::vector<std::string>& args, std::vector<std::string>& positional,
                    std::vector<std::string>& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            options.push_back(a);
            if (ValueOptions.count(a) && i + 1 < args.size())
                options.push_back(args[++i]);
        } else {
            positional.push_back(a);
        }
    }
}

// A JSON document on one line: its line breaks are formatting (a JSON string holds none).
std::string OneJsonLine(const std::string& json)
{
    std::string line;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\n') {
            line += json[i];
            continue;
        }
        while (i + 1 < json.size() && json[i + 1] == ' ')
            ++i;
    }
    return line;
}

std::string SelfPath()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("lumo-cli") : self.string();
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool OutputIsCurrent(const fs::path& in, const fs::path& out, const std::string& options)
{
    struct stat si{}, so{};
    if (stat(in.c_str(), &si) != 0 || stat(out.c_str(), &so) != 0)
        return false;
    if (std::tie(so.st_mtim.tv_sec, so.st_mtim.tv_nsec) <= std::tie(si.st_mtim.tv_sec, si.st_mtim.tv_nsec))
        return false;
    char stored[4096];
    const ssize_t n = getxattr(out.c_str(), OptionsAttribute, stored, sizeof stored);
    if (n < 0)
        return errno == ENOTSUP; // a file system without attributes: the time alone decides
    return std::string(stored, size_t(n)) == options;
}

// A child that died mid-write leaves its temporary file (OUT.<12 hex digits>.tmp) behind.
void RemoveTemporaries(const fs::path& out)
{
    std::error_code ec;
    const std::string prefix = out.filename().string() + ".";
    for (const auto& e : fs::directory_iterator(out.parent_path().empty() ? fs::path(".") : out.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 16 && name.rfind(prefix, 0) == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
            std::all_of(name.begin() + ptrdiff_t(prefix.size()), name.end() - 4, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            fs::remove(e.path(), ec);
    }
}

struct TJob {
    TInput input;
    fs::path output;
    std::string status = "failed", error;
    int64_t rows = -1, bytes = 0;
    double seconds = 0;
    std::chrono::steady_clock::time_point started;
    std::string errFile;
    int exitCode = -1;
};

// Starts `lumo-cli convert IN OUT options...` with its standard error in a file of its own.
pid_t StartChild(const std::string& self, TJob& job, const std::vector<std::string>& options)
{
    char tmpl[] = "/tmp/lumo-batch-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return -1;
    job.errFile = tmpl;
    std::vector<std::string> argv = {self, "convert", job.input.path.string(), job.output.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, raw.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    job.started = std::chrono::steady_clock::now();
    return pid;
}

// What the child said: "Wrote N rows to OUT" or "lumo-cli: message".
void FinishJob(TJob& job, int status)
{
    job.seconds = Seconds(job.started);
    std::ifstream f(job.errFile);
    std::string line, last;
    while (std::getline(f, line)) {
        const size_t cr = line.rfind('\r'); // a progress bar before it
        if (cr != std::string::npos)
            line = line.substr(cr + 1);
        if (line.rfind("\x1b[K", 0) == 0)
            line = line.substr(3);
        if (line.rfind("Wrote ", 0) == 0) {
            std::string digits;
            for (char c : line.substr(6, line.find(" row") - 6))
                if (c >= '0' && c <= '9')
                    digits += c;
            job.rows = digits.empty() ? -1 : std::stoll(digits);
        } else if (!line.empty() && (last.rfind("lumo-cli: ", 0) != 0 || line.rfind("lumo-cli: ", 0) == 0)) {
            last = line; // the first message line wins over a usage text after it
        }
    }
    std::remove(job.errFile.c_str());
    job.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (job.exitCode == 0) {
        job.status = "ok";
        std::error_code ec;
        job.bytes = int64_t(fs::file_size(job.output, ec));
        return;
    }
    job.status = "failed";
    if (WIFSIGNALED(status))
        job.error = "the conversion ended by signal " + std::to_string(WTERMSIG(status));
    else
        job.error = last.rfind("lumo-cli: ", 0) == 0 ? last.substr(10) : last;
    RemoveTemporaries(job.output);
}

std::string LogLine(const TJob& j)
{
    std::ostringstream s;
    s << "{\"input\": " << JsonString(j.input.path.string()) << ", \"output\": " << JsonString(j.output.string())
      << ", \"status\": \"" << j.status << "\", \"rows\": ";
    if (j.rows >= 0)
        s << j.rows;
    else
        s << "null";
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", j.seconds);
    s << ", \"bytes\": " << j.bytes << ", \"seconds\": " << secs << ", \"error\": ";
    if (j.error.empty())
        s << "null";
    else
        s << JsonString(j.error);
    s << "}";
    return s.str();
}

int ConvertBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << BatchUsage;
        return ExitOk;
    }
    std::vector<std::string> names, passOn;
    std::string outDir, kind, logName;
    bool recursive = false, force = false;
    unsigned jobs = UsableCores();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--out-dir") {
            if (!value(outDir))
                return UsageError(err, "--out-dir needs a folder", BatchUsage);
        } else if (a == "--to") {
            if (!value(kind))
                return UsageError(err, "--to needs a kind", BatchUsage);
        } else if (a == "--log") {
            if (!value(logName))
                return UsageError(err, "--log needs a file", BatchUsage);
        } else if (a == "--jobs") {
            if (!value(v) || v.find_first_not_of("0123456789") != std::string::npos || v.empty() || std::stoul(v) == 0 ||
                v.size() > 4)
                return UsageError(err, "--jobs needs a number from 1 on", BatchUsage);
            jobs = unsigned(std::stoul(v));
        } else if (a == "--recursive") {
            recursive = true;
        } else if (a == "--force") {
            force = true;
        } else if (a.size() > 1 && a[0] == '-') {
            passOn.push_back(a);
            if (ValueOptions.count(a) && value(v))
                passOn.push_back(v);
        } else {
            names.push_back(a);
        }
    }
    if (names.empty())
        return UsageError(err, "no input given", BatchUsage);
    if (kind.empty())
        return UsageError(err, "--to needs a kind", BatchUsage);
    while (!kind.empty() && kind[0] == '.')
        kind.erase(0, 1);
    const std::string ext = "." + LowerCaseAscii(kind);
    if (kind.find_first_of("/\\") != std::string::npos || (ExportKindOf("x" + ext) == ekQvd && ext != ".qvd"))
        return UsageError(err, "unknown kind '" + kind + "'", BatchUsage);
    std::string problem;
    std::vector<TInput> inputs = ExpandInputs(names, recursive, problem);
    if (!problem.empty())
        return UsageError(err, problem, BatchUsage);

    std::ofstream log;
    if (!logName.empty()) {
        log.open(logName, std::ios::app);
        if (!log)
            throw EInOutError("Cannot write the log " + logName);
    }
    std::string optionString = ext;
    for (const std::string& o : passOn)
        optionString += " " + o;

    std::vector<TJob> all(inputs.size());
    int64_t totalBytes = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
        all[k].input = inputs[k];
        all[k].output = fs::path(outDir) / inputs[k].relativeDir / (inputs[k].path.stem().string() + ext);
        std::error_code ec;
        totalBytes += int64_t(fs::file_size(inputs[k].path, ec));
    }
    const bool bar = isatty(STDERR_FILENO) != 0;
    size_t done = 0, failed = 0;
    int64_t bytesDone = 0;
    auto finished = [&](TJob& j) {
        ++done;
        std::error_code ec;
        bytesDone += int64_t(fs::file_size(j.input.path, ec));
        if (j.status == "failed")
            ++failed;
        if (log)
            log << LogLine(j) << "\n" << std::flush;
        if (bar)
            err << "\r" << done << "/" << all.size() << " files, " << bytesDone / (1024 * 1024) << "/"
                << totalBytes / (1024 * 1024) << " MB" << (failed ? ", " + std::to_string(failed) + " failed" : "")
                << "\x1b[K" << std::flush;
        else if (j.status == "failed") // the engine's messages name the file already
            err << "lumo-cli: " << (j.error.rfind(j.input.path.string(), 0) == 0 ? "" : j.input.path.string() + ": ")
                << j.error << "\n";
    };

    const std::string self = SelfPath();
    std::map<pid_t, size_t> running;
    size_t next = 0;
    bool usage = false;
    while (next < all.size() || !running.empty()) {
        while (next < all.size() && running.size() < jobs && !usage) {
            TJob& j = all[next++];
            std::error_code ec;
            fs::create_directories(j.output.parent_path().empty() ? fs::path(".") : j.output.parent_path(), ec);
            if (!force && OutputIsCurrent(j.input.path, j.output, optionString)) {
                j.status = "skipped";
                j.bytes = int64_t(fs::file_size(j.output, ec));
                finished(j);
                continue;
            }
            const pid_t pid = StartChild(self, j, passOn);
            if (pid < 0) {
                j.error = "the conversion could not be started";
                finished(j);
                continue;
            }
            running[pid] = size_t(&j - all.data());
        }
        if (running.empty())
            break;
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end())
            continue;
        TJob& j = all[it->second];
        running.erase(it);
        FinishJob(j, status);
        if (j.exitCode == ExitUsage) {
            if (!usage) // an option convert does not take: the same for every file
                err << (bar ? "\r\x1b[K" : "") << "lumo-cli: " << j.error << "\n";
            usage = true;
            continue;
        }
        if (j.status == "ok")
            setxattr(j.output.c_str(), OptionsAttribute, optionString.data(), optionString.size(), 0);
        finished(j);
    }
    if (bar)
        err << "\n";
    if (usage)
        return ExitUsage;
    const size_t ok = size_t(std::count_if(all.begin(), all.end(), [](const TJob& j) { return j.status == "ok"; }));
    const size_t skipped = size_t(std::count_if(all.begin(), all.end(), [](const TJob& j) { return j.status == "skipped"; }));
    err << ok << " converted, " << skipped << " skipped, " << failed << " failed\n";
    return failed ? ExitFailure : ExitOk;
}

// info/profile --json over several tables: one line each; a table that cannot be read is a
// line with its error, and the exit code says that one failed.
int InventoryBatch(const std::string& command, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err)
{
    std::vector<std::string> names, options;
    SplitArguments(args, names, options);
    const bool recursive = std::find(options.begin(), options.end(), "--recursive") != options.end();
    options.erase(std::remove(options.begin(), options.end(), "--recursive"), options.end());
    std::string problem;
    const std::vector<TInput> inputs = ExpandInputs(names, recursive, problem);
    if (!problem.empty())
        return UsageError(err, problem, BatchUsage);
    int rc = ExitOk;
    for (const TInput& in : inputs) {
        std::vector<std::string> one = {command, in.path.string()};
        one.insert(one.end(), options.begin(), options.end());
        std::ostringstream o, e;
        const int r = Run(one, o, e);
        if (r == ExitUsage) {
            err << e.str();
            return ExitUsage;
        }
        if (r == ExitOk) {
            out << OneJsonLine(o.str()) << "\n";
        } else {
            std::string message = e.str();
            while (!message.empty() && message.back() == '\n')
                message.pop_back();
            if (message.rfind("lumo-cli: ", 0) == 0)
                message = message.substr(10);
            out << "{\"file\": " << JsonString(in.path.string()) << ", \"error\": " << JsonString(message) << "}\n";
            rc = ExitFailure;
        }
    }
    return rc;
}
} // namespace

bool IsBatch(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "convert")
        return std::find(args.begin(), args.end(), "--out-dir") != args.end();
    if (command != "info" && command != "profile")
        return false;
    if (std::find(args.begin(), args.end(), "--json") == args.end())
        return false;
    std::vector<std::string> positional, options;
    SplitArguments(args, positional, options);
    std::error_code ec;
    return positional.size() > 1 ||
           (positional.size() == 1 && fs::is_directory(positional[0], ec)) ||
           std::find(options.begin(), options.end(), "--recursive") != options.end();
}

int Batch(const std::string& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (command == "convert")
        return ConvertBatch(args, out, err);
    return InventoryBatch(command, args, out, err);
}

} // namespace lumo::cli
