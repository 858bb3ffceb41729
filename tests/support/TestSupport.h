#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// A fresh folder under the system temp dir, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteFileBytes(const std::string& name, std::string_view bytes);
std::string ReadFileBytes(const std::string& name);
// Path of a file in the shared test data folder.
std::string TestData(std::string_view name);
// "41 42 0D" style hex dump, for readable byte comparisons.
std::string Hex(std::string_view bytes);
// The names of the files in the folder, sorted (to see that no work file was left behind).
std::vector<std::string> FilesIn(const TempDir& dir);
// n bytes that differ from position to position, so a block written twice, skipped or moved shows.
std::string PatternBytes(size_t n);

} // namespace lumo::test
