#pragma once
// Writing a file safely: the new content goes to a temporary file beside the target and
// replaces the target by a rename only once it is complete.
#include <cstddef>
#include <string>

namespace lumo {

// The file a write to target really replaces: a symbolic link is followed to its file. Raises
// EInOutError when the target exists but is not a regular file (a device, a folder) or may not
// be written, so that a save never swaps such a thing for a file of its own.
std::string ResolveWriteTarget(const std::string& target);
// Creates a new, empty, uniquely named file beside the (resolved) target ("<target>.<random>.tmp"),
// with the target's permissions and owner when it exists. Returns the open descriptor; the name
// goes to tempName. Raises EInOutError when the folder is not writable.
int CreateTempFileBeside(const std::string& target, std::string& tempName);
// Renames tempName over the (resolved) target, atomic on one file system; on failure removes
// tempName and raises.
void ReplaceFile(const std::string& tempName, const std::string& target);

// A new file written under a temporary name beside its target (CreateTempFileBeside). The target
// is replaced only by Commit, once the file is complete and on the disk; a guard destroyed before
// that removes its temporary file, so a failed write leaves the target as it was.
class TTempFile {
public:
    // nameForErrors: the target as the caller named it, for the messages of a failed write.
    explicit TTempFile(const std::string& target, const std::string& nameForErrors = {});
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // The open descriptor; -1 once closed or released.
    int Fd() const { return FFd; }
    const std::string& Name() const { return FName; }
    // For writers that open the name themselves, or own the descriptor from here on (fdopen).
    void CloseFd();
    int ReleaseFd();
    // Syncs the file (through the descriptor while the guard holds one, else by its name),
    // closes it and renames it over the target. Raises EInOutError; the temporary file is then gone.
    void Commit();

private:
    std::string FTarget, FNameForErrors, FName;
    int FFd = -1;
    bool FCommitted = false;
};

// Work files that are to disappear if the process is interrupted (at most 32 at a time).
void RegisterTempFile(const std::string& name);
void UnregisterTempFile(const std::string& name);
// Unlinks the file and forgets it.
void RemoveTempFile(const std::string& name);
// Unlinks every registered file; safe to call from a signal handler.
void RemoveRegisteredTempFiles();
// On SIGINT, SIGTERM and SIGHUP: remove the registered files, then end as the signal would.
void InstallTempFileCleanup();
// Writes all bytes or raises EInOutError naming the file.
void WriteAll(int fd, const void* data, size_t count, const std::string& nameForErrors);

} // namespace lumo
