#pragma once
// File names, file facts and the platform: quoting and the documents folder in names, existence,
// locks, sizes, extensions, the user.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

std::string CleanFileName(std::string_view name);
std::string ExpandCommonDocumentsDir(std::string_view text);
// The user's documents folder (XDG); empty when it cannot be found.
std::string GetDocumentsFolderPath();
bool FileExists(const std::string& name);
// True when another process holds an exclusive lock on the existing file.
bool IsFileInUse(const std::string& name);
int64_t FileSizeByName(const std::string& name);
// What tells one version of a file from another: its identity, size and modification time.
struct TFileStamp {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1; // -1: the file could not be found
    int64_t ModifiedNs = 0;
    bool SameFile(const TFileStamp& o) const { return Device == o.Device && Inode == o.Inode; }
    bool operator==(const TFileStamp& o) const = default;
};
TFileStamp FileStampOf(const std::string& name);
void AppendFileToFile(const std::string& source, const std::string& destination);
const std::string& UserName();
const char* PlatformSuffix();
// The name with its extension replaced (ext with its dot, e.g. ".qvdv").
std::string ChangeFileExt(std::string_view name, std::string_view ext);
// Lower-cased extension with its dot, e.g. ".qvd"; empty when none.
std::string ExtractFileExtLower(std::string_view name);

} // namespace lumo
