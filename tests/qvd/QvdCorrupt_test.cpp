// Damaged files: every case opens or fails with a clear error; nothing crashes, hangs or
// allocates from an unchecked number.
#include <gtest/gtest.h>

#include <random>

#include "foundation/MoxErrors.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Opens like the application and touches every cell; returns the error text or "".
std::string TryOpen(const std::string& path)
{
    try {
        LoadedQvd t(path);
        std::string sink;
        for (int64_t r = 0; r < t.qvd.NoOfRecords; ++r)
            for (int32_t f = 0; f < t.qvd.Store().NumberOfFields(); ++f)
                if (auto c = t.Cell(r, f))
                    sink += c->empty() ? ' ' : (*c)[0];
        return "";
    } catch (const ELumo& e) {
        EXPECT_GT(std::strlen(e.what()), 0u);
        return e.what();
    }
}
} // namespace

TEST(QvdCorrupt, TruncatedAtEveryOffset)
{
    TempDir dir;
    const std::string bytes = ReadFileBytes(TestData("small.qvd"));
    const std::string path = dir.file("cut.qvd");
    int opened = 0;
    for (size_t n = 0; n < bytes.size(); n += (n < 6000 ? 1 : 7)) {
        WriteFileBytes(path, bytes.substr(0, n));
        opened += TryOpen(path).empty();
    }
    EXPECT_EQ(opened, 0); // a QVD cut anywhere is incomplete
    WriteFileBytes(path, bytes);
    EXPECT_EQ(TryOpen(path), "");
}

TEST(QvdCorrupt, RandomByteFlips)
{
    TempDir dir;
    const std::string original = ReadFileBytes(TestData("small.qvd"));
    const std::string path = dir.file("flip.qvd");
    std::mt19937 rng(12345);
    for (int round = 0; round < 1500; ++round) {
        std::string bytes = original;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Half of the flips hit the header, where the numbers are.
            const size_t at = (rng() % 2) ? rng() % 7000 : rng() % bytes.size();
            bytes[at] = char(rng());
        }
        WriteFileBytes(path, bytes);
        TryOpen(path);
    }
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    const char* message; // a part of the expected message
};

class QvdHostileHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(QvdHostileHeaderTest, IsRefusedBeforeAnythingIsAllocated)
{
    const HeaderCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir.file("h.qvd"), c.bytes);
    const std::string error = TryOpen(dir.file("h.qvd"));
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvdHostileHeaderTest,
    ::testing::Values(
        HeaderCase{"huge_record_count", MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 4000000000000, "x"),
                   "Read error: the index table"},
        HeaderCase{"huge_record_size", MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 2000000000, 5, "x"),
                   "Read error: the index table"},
        HeaderCase{"huge_symbol_table",
                   MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 1, "x").replace(
                       MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 1, "x").find("<Length>3<"), 10,
                       "<Length>2000000000<"),
                   "symbol table of field 'A' runs past the end"},
        HeaderCase{"too_many_symbols", MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 2000000000}}, 1, 1, "x"),
                   "claims 2000000000 symbols"},
        HeaderCase{"more_symbols_than_the_table_holds",
                   MakeQvd({RawField{"A", 0, 8, 0, SymText("x") + SymText("y"), 3}}, 1, 1, "x"),
                   "symbol 2 of field 'A' lies past the end"},
        HeaderCase{"text_without_end", MakeQvd({RawField{"A", 0, 8, 0, std::string("\x04xy", 3), 1}}, 1, 1, "x"),
                   "runs past the end of its symbol table"},
        HeaderCase{"width_too_large", MakeQvd({RawField{"A", 0, 40, 0, SymText("x"), 1}}, 5, 1, "xxxxx"),
                   "bit width of 40"},
        HeaderCase{"field_outside_record", MakeQvd({RawField{"A", 6, 8, 0, SymText("x"), 1}}, 1, 1, "x"),
                   "lies outside the 1-byte record"},
        HeaderCase{"negative_offset", MakeQvd({RawField{"A", -3, 8, 0, SymText("x"), 1}}, 1, 1, "x"),
                   "lies outside"},
        HeaderCase{"not_a_qvd", std::string("hello world"), "Not a QVD file: it does not start with an XML header"},
        HeaderCase{"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Not a QVD file"},
        HeaderCase{"empty", std::string(), "Not a QVD file: the file is empty"},
        HeaderCase{"other_xml", std::string("<?xml version=\"1.0\"?><html></html>"), "QvBuildNo"}),
    [](const auto& info) { return info.param.name; });

// A header whose numbers the file cannot hold is one kind of error, whichever number it is.
TEST(QvdCorrupt, HeaderNumbersTheFileCannotHoldAreFormatErrors)
{
    TempDir dir;
    const std::string one = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 1, "x");
    const std::vector<std::pair<const char*, std::string>> headers = {
        {"records_past_the_end", MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 4000000000000, "x")},
        {"symbol_table_past_the_end", std::string(one).replace(one.find("<Length>3<"), 10, "<Length>2000000000<")},
        {"too_many_symbols", MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 2000000000}}, 1, 1, "x")},
        {"width_too_large", MakeQvd({RawField{"A", 0, 40, 0, SymText("x"), 1}}, 5, 1, "xxxxx")},
        {"field_outside_record", MakeQvd({RawField{"A", 6, 8, 0, SymText("x"), 1}}, 1, 1, "x")}};
    for (const auto& [name, bytes] : headers) {
        WriteFileBytes(dir.file("h.qvd"), bytes);
        TQvdFile q;
        q.SetFileName(dir.file("h.qvd"));
        EXPECT_THROW(q.ReadHeader(), EFormatError) << name;
    }
}
