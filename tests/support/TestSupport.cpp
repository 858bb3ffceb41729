/*
 * Gives tests a scratch folder that lives as long as its TempDir, whole-file reads and writes that
 * throw on failure, and byte strings to compare or store.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumo::test {

TempDir::TempDir()
{
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("lumo-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    // With the error code, a failed removal is ignored instead of throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFileBytes(const std::string& name, std::string_view bytes)
{
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open leaves the stream in error and the write does nothing, so this check covers
    // both.
    if (!f)
        throw std::runtime_error("cannot write " + name);
}

std::string ReadFileBytes(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string TestData(std::string_view name) { return std::string(LUMO_TESTDATA) + "/" + std::string(name); }

std::string Hex(std::string_view bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

std::vector<std::string> FilesIn(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string PatternBytes(size_t n)
{
    std::string s(n, '\0');
    // i * 131 alone repeats every 256 bytes; i / 4096 raises each further 4096-byte block by one,
    // so byte 4096 is 1 where byte 0 is 0.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + i / 4096) & 0xFF);
    return s;
}

} // namespace lumo::test
