/*
 * Replaces a file by writing its new content to a temporary neighbour and renaming that over the
 * target. A TTempFile creates the neighbour, the caller writes through its descriptor or name, and
 * Commit syncs, closes and renames; destruction without Commit deletes it. Meanwhile the name sits
 * in a fixed table shared by the whole process, which the signal handler walks to unlink what is
 * left. InstallTempFileCleanup must have run for that handler to act.
 */
#include "foundation/TempFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"

namespace lumo {

namespace {
constexpr int MaxRegistered = 32;
constexpr size_t MaxPath = 4096;
// Fixed storage, because a signal handler must not allocate or wait for a lock. A slot's name
// counts only while its Used flag is set.
char Registered[MaxRegistered][MaxPath];
std::atomic<bool> Used[MaxRegistered];
} // namespace

void RegisterTempFile(const std::string& name)
{
    // A name too long for a slot, or one that finds the table full, is skipped silently: the file
    // still works, but a terminating signal leaves it behind.
    if (name.size() >= MaxPath)
        return;
    for (int i = 0; i < MaxRegistered; ++i) {
        bool expected = false;
        // The exchange lets just one thread claim a free slot; a loser moves on to the next.
        if (Used[i].load() || !Used[i].compare_exchange_strong(expected, true))
            continue;
        std::memcpy(Registered[i], name.c_str(), name.size() + 1);
        return;
    }
}

void UnregisterTempFile(const std::string& name)
{
    for (int i = 0; i < MaxRegistered; ++i)
        if (Used[i].load() && name == Registered[i]) {
            // The name is emptied before the slot is released, since another thread may start
            // filling the slot as soon as Used is false.
            Registered[i][0] = '\0';
            Used[i].store(false);
        }
}

void RemoveTempFile(const std::string& name)
{
    unlink(name.c_str());
    UnregisterTempFile(name);
}

void RemoveRegisteredTempFiles()
{
    for (int i = 0; i < MaxRegistered; ++i)
        if (Used[i].load() && Registered[i][0])
            unlink(Registered[i]);
}

namespace {
void OnTerminatingSignal(int sig)
{
    RemoveRegisteredTempFiles();
    // With the default action restored, raising the signal again ends the process with that signal
    // as the cause its parent sees.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
} // namespace

void InstallTempFileCleanup()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, OnTerminatingSignal);
}

std::string ResolveWriteTarget(const std::string& target)
{
    struct stat st{};
    if (lstat(target.c_str(), &st) != 0)
        return target; // a new file
    std::string real = target;
    // lstat described the link itself, so st is read again for the file behind it before the
    // checks below.
    if (S_ISLNK(st.st_mode)) {
        char* r = realpath(target.c_str(), nullptr);
        if (!r)
            throw EInOutError("Cannot write file \"" + target + "\": the symbolic link leads nowhere");
        real = r;
        std::free(r);
        if (stat(real.c_str(), &st) != 0)
            return real;
    }
    if (!S_ISREG(st.st_mode))
        throw EInOutError("Cannot write file \"" + target + "\": not a regular file");
    if (access(real.c_str(), W_OK) != 0)
        throw EInOutError("Cannot write file \"" + target + "\": " + std::strerror(errno));
    return real;
}

int CreateTempFileBeside(const std::string& requested, std::string& tempName)
{
    const std::string target = ResolveWriteTarget(requested);
    mode_t mode = 0666;
    struct stat st{};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists)
        mode = st.st_mode & 07777;
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        tempName = target + suffix;
        // A replacement starts at 0600, so that no other user can open it before the target's own
        // mode is applied; a new file gets 0666 less the umask. O_EXCL makes a taken name fail
        // instead of being overwritten.
        int fd = open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
        if (fd >= 0) {
            if (exists) {
                fchmod(fd, mode);
                if (fchown(fd, st.st_uid, st.st_gid) != 0) {
                } // only root may give the file away: others keep their own
            }
            RegisterTempFile(tempName);
            return fd;
        }
        if (errno != EEXIST)
            throw EInOutError("Cannot create file \"" + target + "\": " + std::strerror(errno));
    }
    throw EInOutError("Cannot create file \"" + target + "\": no free temporary name");
}

void ReplaceFile(const std::string& tempName, const std::string& requested)
{
    std::string target;
    try {
        // Resolved here too, so that the rename hits the file behind a symbolic link and not the
        // link itself.
        target = ResolveWriteTarget(requested);
    } catch (...) {
        RemoveTempFile(tempName);
        throw;
    }
    if (std::rename(tempName.c_str(), target.c_str()) != 0) {
        const int err = errno;
        RemoveTempFile(tempName);
        throw EInOutError("Cannot replace file \"" + requested + "\": " + std::strerror(err));
    }
    UnregisterTempFile(tempName);
}

TTempFile::TTempFile(const std::string& target, const std::string& nameForErrors)
    : FTarget(target), FNameForErrors(nameForErrors.empty() ? target : nameForErrors)
{
    FFd = CreateTempFileBeside(FTarget, FName);
}

TTempFile::~TTempFile()
{
    CloseFd();
    if (!FCommitted)
        RemoveTempFile(FName);
}

void TTempFile::CloseFd()
{
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
}

int TTempFile::ReleaseFd()
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void TTempFile::Commit()
{
    // After CloseFd or ReleaseFd the file is opened again just to sync it: fsync flushes the
    // file's data whichever descriptor wrote it.
    const bool byName = FFd < 0;
    const int fd = byName ? open(FName.c_str(), O_RDONLY | O_CLOEXEC) : FFd;
    FFd = -1;
    const bool synced = fd >= 0 && fsync(fd) == 0;
    // Saved at once, because close may overwrite errno and the sync error is the one to report.
    int err = errno;
    const bool closed = fd >= 0 && close(fd) == 0;
    if (synced && !closed)
        err = errno;
    if (!synced || !closed)
        throw EInOutError("Cannot write file \"" + FNameForErrors + "\": " + std::strerror(err));
    FCommitted = true; // ReplaceFile removes the temporary file itself when it fails
    ReplaceFile(FName, FTarget);
}

void WriteAll(int fd, const void* data, size_t count, const std::string& nameForErrors)
{
    const char* p = static_cast<const char*>(data);
    size_t off = 0;
    // write may take fewer bytes than asked, so the loop continues from the offset reached; an
    // interrupted call is repeated.
    while (off < count) {
        ssize_t w = ::write(fd, p + off, count - off);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError("Cannot write file \"" + nameForErrors + "\": " + std::strerror(errno));
        }
        off += size_t(w);
    }
}

} // namespace lumo
