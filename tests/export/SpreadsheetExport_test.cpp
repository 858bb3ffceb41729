/*
 * Checks the XLS and XLSX writers through the factory and the files they leave, and the BIFF8
 * workbook by decoding its byte stream. The parameterised tests cover size limits, replacement of
 * an existing file and the cutting of long texts. The stream test collects the workbook's output,
 * splits it with Records, decodes the shared strings with ReadSst and follows the cell records
 * back to the source table. ReadSst leaves its record index on the record after the strings, which
 * the last checks depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "export/Biff8Writer.h"
#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// n counts copies, not bytes: Repeat(kEmoji, 2) is 8 bytes and 4 UTF-16 code units.
std::string Repeat(std::string_view s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80"; // U+1F600, a surrogate pair in UTF-16

// Reads /proc, so it needs Linux. The handle the iteration itself opens is counted too, but
// equally in both calls, so comparing two results still shows a leak.
size_t OpenFileCount()
{
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}
} // namespace

// ---------------------------------------------------------------- limits

struct LimitCase {
    // Becomes part of the test's name: letters, digits and underscores only, and different for
    // each case.
    const char* name;
    const char* file;
    // Data rows, without the header: 65,535 plus the header fill an XLS sheet, so 65,536 is one
    // too many.
    int64_t rows, columns;
    const char* error; // nullptr: the writer is created
};

class SpreadsheetLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SpreadsheetLimits, RaiseBeforeAnyFileExists)
{
    const LimitCase& c = GetParam();
    TempDir dir;
    if (c.error) {
        try {
            CreateSpreadsheetExport(dir.file(c.file), c.rows, c.columns);
            FAIL() << "no error";
        } catch (const ELumo& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    } else {
        // Within the limits the writer starts; dropped unfinished, it leaves nothing behind.
        CreateSpreadsheetExport(dir.file(c.file), c.rows, c.columns);
    }
    // The unnamed writer was destroyed at the end of its own statement, so its clean-up has
    // already run.
    EXPECT_TRUE(FilesIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadsheetLimits,
    ::testing::Values(
        LimitCase{"xls_largest", "a.xls", 65535, 256, nullptr},
        LimitCase{"xls_one_row_too_many", "a.xls", 65536, 1,
                  "The table has 65,536 rows: an XLS sheet holds at most 65,536 rows including the header row"},
        LimitCase{"xls_rows", "a.XLS", 70000, 3,
                  "The table has 70,000 rows: an XLS sheet holds at most 65,536 rows including the header row"},
        LimitCase{"xls_columns", "a.xls", 10, 257,
                  "The table has 257 columns: an XLS sheet holds at most 256 columns"},
        LimitCase{"xlsx_largest", "a.xlsx", 1048575, 16384, nullptr},
        LimitCase{"xlsx_rows", "a.xlsx", 1048576, 1,
                  "The table has 1,048,576 rows: an XLSX sheet holds at most 1,048,576 rows including the header row"},
        LimitCase{"xlsx_columns", "a.xlsx", 0, 16385,
                  "The table has 16,385 columns: an XLSX sheet holds at most 16,384 columns"}),
    [](const auto& info) { return info.param.name; });

// The size given to the factory is the caller's word: rows or cells written past the format's
// limit are refused all the same.
TEST(SpreadsheetExport, RefusesRowsAndColumnsBeyondTheFormat)
{
    TempDir dir;
    {
        // Declaring no rows passes the factory's check and leaves the limit to WriteRow.
        auto xls = CreateSpreadsheetExport(dir.file("a.xls"), 0, 1);
        xls->WriteHeader({"A"});
        const std::vector<std::string_view> row{"x"};
        // Writes 65,535 rows; with the header the sheet is then full.
        for (int r = 1; r < 65536; ++r)
            xls->WriteRow(row);
        EXPECT_THROW(xls->WriteRow(row), ELumo);
        EXPECT_THROW(xls->WriteRow(std::vector<std::string_view>(257, "x")), ELumo);
    }
    {
        auto xlsx = CreateSpreadsheetExport(dir.file("a.xlsx"), 0, 1);
        xlsx->WriteHeader({"A"});
        EXPECT_THROW(xlsx->WriteRow(std::vector<std::string_view>(16385, "x")), ELumo);
    }
    EXPECT_TRUE(FilesIn(dir).empty());
}

// ---------------------------------------------------------------- safe replacement

class SpreadsheetReplace : public ::testing::TestWithParam<const char*> {};

TEST_P(SpreadsheetReplace, UnfinishedWriterLeavesTheExistingFileAlone)
{
    TempDir dir;
    const std::string target = dir.file(std::string("out") + GetParam());
    WriteFileBytes(target, "old content");
    // Taken after the old file is written and before the writer exists, so a difference at the end
    // is the writer's own.
    const size_t openFiles = OpenFileCount();
    {
        auto w = CreateSpreadsheetExport(target, 2, 2);
        w->WriteHeader({"A", "B"});
        w->WriteRow({"1", "2"});
        w->WriteRow({"3", "4"});
    }
    EXPECT_EQ(ReadFileBytes(target), "old content");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{std::string("out") + GetParam()});
    EXPECT_EQ(OpenFileCount(), openFiles) << "the writer's spool files stay open";
}

TEST_P(SpreadsheetReplace, CloseReplacesTheExistingFile)
{
    TempDir dir;
    const std::string target = dir.file(std::string("out") + GetParam());
    WriteFileBytes(target, "old content");
    auto w = CreateSpreadsheetExport(target, 1, 2);
    w->WriteHeader({"A", "B"});
    w->WriteRow({"1", ""});
    // Until this call the old content stays; only Close puts the new file in its place.
    w->Close();
    const std::string bytes = ReadFileBytes(target);
    // Compared as a string_view because == on two char pointers would compare addresses.
    const bool xls = std::string_view(GetParam()) == ".xls";
    // A compound file or a ZIP package.
    EXPECT_EQ(Hex(bytes.substr(0, 4)), xls ? "D0 CF 11 E0" : "50 4B 03 04");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{std::string("out") + GetParam()});
}

TEST_P(SpreadsheetReplace, MissingFolderFailsAtTheStart)
{
    TempDir dir;
    EXPECT_THROW(CreateSpreadsheetExport(dir.file("none/out") + GetParam(), 1, 1), EInOutError);
}

// The + 1 skips the dot, which a test name may not contain.
INSTANTIATE_TEST_SUITE_P(Formats, SpreadsheetReplace, ::testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param + 1); });

// ---------------------------------------------------------------- cell limit

struct CutCase {
    const char* name;
    std::string text;
    std::string expected;
};

class SpreadsheetCellLimit : public ::testing::TestWithParam<CutCase> {};

// The limit is 32,767 UTF-16 code units, not bytes: 40,000 two-byte characters keep 32,767 of
// them, while a character outside the BMP costs two units. With "a" in front, 16,383 pairs make 1
// + 32,766 units and fit exactly.
TEST_P(SpreadsheetCellLimit, CutsBetweenCharacters)
{
    EXPECT_EQ(std::string(CutToCellLimit(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadsheetCellLimit,
    ::testing::Values(CutCase{"short", "abc", "abc"},
                      CutCase{"exactly_the_limit", std::string(32767, 'x'), std::string(32767, 'x')},
                      CutCase{"ascii", std::string(40000, 'x'), std::string(32767, 'x')},
                      CutCase{"two_byte_characters", Repeat("\xC3\xA9", 40000), Repeat("\xC3\xA9", 32767)},
                      CutCase{"three_byte_characters", Repeat("\xE4\xB8\xAD", 40000), Repeat("\xE4\xB8\xAD", 32767)},
                      // 32,766 code units of pairs: one more pair would pass the limit.
                      CutCase{"surrogate_pairs", Repeat(kEmoji, 20000), Repeat(kEmoji, 16383)},
                      CutCase{"pair_ends_on_the_limit", "a" + Repeat(kEmoji, 20000), "a" + Repeat(kEmoji, 16383)}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- BIFF8 stream

// Reads the stream back with its own small record reader and checks what the read-back test's
// readers do not look at: record sizes, the sheet offset, where strings are split, and the
// EXTSST index Excel uses to find strings.
namespace {
// data is a view into the stream given to Records, so that string must outlive the record
// unchanged.
struct Record {
    uint16_t type;
    size_t pos; // of the record header in the stream
    std::string_view data;
};

// Little-endian. The uint8_t casts stop bytes from 0x80 up being sign-extended.
unsigned U16(std::string_view d, size_t at) { return uint8_t(d[at]) | uint8_t(d[at + 1]) << 8; }
uint32_t U32(std::string_view d, size_t at) { return U16(d, at) | uint32_t(U16(d, at + 2)) << 16; }

// A record is a type, a data length (two bytes each) and the data. One cut short pushes p past the
// end of the stream, and one to three stray bytes leave it before the end; the check after the
// loop catches both.
std::vector<Record> Records(std::string_view stream)
{
    std::vector<Record> out;
    size_t p = 0;
    while (p + 4 <= stream.size()) {
        const unsigned len = U16(stream, p + 2);
        out.push_back({uint16_t(U16(stream, p)), p, stream.substr(p + 4, len)});
        p += 4 + len;
    }
    EXPECT_EQ(p, stream.size());
    return out;
}

struct SstString {
    std::u16string text;
    size_t pos;         // of its length field in the stream
    size_t recordStart; // header position of the record it starts in
};

// Decodes the SST at records[at] and its CONTINUE records; at ends on the record after them.
std::vector<SstString> ReadSst(const std::vector<Record>& recs, size_t& at, uint32_t& total)
{
    std::vector<SstString> out;
    size_t off = 8;
    total = U32(recs[at].data, 0);
    const uint32_t unique = U32(recs[at].data, 4);
    auto nextRecord = [&] {
        ++at;
        EXPECT_EQ(recs[at].type, 0x003C);
        off = 0;
    };
    for (uint32_t i = 0; i < unique; ++i) {
        // A string that starts right at a record boundary has its normal header in the CONTINUE
        // record, with no extra flags byte before it, unlike a break inside a string further down.
        if (off == recs[at].data.size())
            nextRecord();
        const std::string_view d0 = recs[at].data;
        SstString s{u"", recs[at].pos + 4 + off, recs[at].pos};
        const unsigned cch = U16(d0, off);
        unsigned flags = uint8_t(d0[off + 2]);
        // Only bit 0, the character width, may be set; other flags would add fields this reader
        // does not skip.
        EXPECT_EQ(flags & ~1u, 0u);
        off += 3;
        // Length, flags and first character must share a record. An empty string needs only the
        // three header bytes.
        EXPECT_LE(off + (cch ? 1 + (flags & 1) : 0), d0.size()) << "string " << i << " split from its header";
        while (s.text.size() < cch) {
            if (off == recs[at].data.size()) {
                EXPECT_FALSE(!s.text.empty() && s.text.back() >= 0xD800 && s.text.back() <= 0xDBFF) << "pair split in string " << i;
                nextRecord();
                // Text that goes on in a CONTINUE record starts with a new flags byte, so the
                // width can change within a string.
                flags = uint8_t(recs[at].data[off++]);
            }
            const std::string_view d = recs[at].data;
            if (flags & 1) {
                EXPECT_LE(off + 2, d.size());
                s.text += char16_t(U16(d, off));
                off += 2;
            } else {
                s.text += char16_t(uint8_t(d[off++]));
            }
        }
        out.push_back(std::move(s));
    }
    EXPECT_EQ(off, recs[at].data.size());
    ++at;
    return out;
}
} // namespace

TEST(Biff8Workbook, StreamLayoutReadsBack)
{
    std::vector<std::vector<std::string>> table{{"Name", "Value", "Note"}};
    for (int i = 0; i < 1500; ++i)
        table.push_back({"name " + std::to_string(i), "\xE5\x80\xA4" + std::to_string(i * 3), i % 5 ? "shared" : ""});
    // Each text has 9,000 or 9,001 UTF-16 units, more than a record holds. The leading "a" shifts
    // the pairs by one unit, so a break that suits one emoji text may fall inside a pair of the
    // other.
    table.push_back({std::string(9000, 'x'), Repeat(kEmoji, 4500), "a" + Repeat(kEmoji, 4500)});
    table.push_back({"bad \xFF byte", "", Repeat("\xC3\xA9", 9000)});

    TBiff8Workbook book("Data");
    for (const auto& row : table)
        book.AddRow(std::vector<std::string_view>(row.begin(), row.end()));
    std::string stream;
    book.Write([&](const uint8_t* p, size_t n) { stream.append(reinterpret_cast<const char*>(p), n); });

    const std::vector<Record> recs = Records(stream);
    // Has to stop the test, because the lines below index recs directly.
    ASSERT_GT(recs.size(), 10u);
    for (const Record& r : recs)
        EXPECT_LE(r.data.size(), TBiff8Workbook::MaxRecordData) << "record " << std::hex << r.type;
    EXPECT_EQ(recs[0].type, 0x0809);
    EXPECT_EQ(U16(recs[0].data, 2), 0x0005u); // workbook globals

    size_t at = 0;
    while (recs[at].type != 0x0085)
        ++at;
    const uint32_t sheetPos = U32(recs[at].data, 0);
    // A length byte, a flags byte and the name. The literal is split because \x00 would otherwise
    // take D and a as further hex digits; the length 6 keeps the zero byte.
    EXPECT_EQ(recs[at].data.substr(6), std::string("\x04\x00" "Data", 6));
    while (recs[at].type != 0x00FC)
        ++at;
    uint32_t total = 0;
    const std::vector<SstString> sst = ReadSst(recs, at, total);

    // The cells, through the strings they point at, are the table (invalid bytes as U+FFFD).
    uint32_t cells = 0;
    std::map<std::pair<unsigned, unsigned>, std::u16string> sheet;
    size_t s = 0;
    while (s < recs.size() && recs[s].pos != sheetPos)
        ++s;
    ASSERT_LT(s, recs.size()) << "no record at the sheet's offset";
    EXPECT_EQ(recs[s].type, 0x0809);
    EXPECT_EQ(U16(recs[s].data, 2), 0x0010u); // worksheet
    for (; s < recs.size(); ++s) {
        // DIMENSIONS stores the last row and column plus one: here 1,503 rows (the header, 1,500
        // and 2 more) and 3 columns.
        if (recs[s].type == 0x0200) {
            EXPECT_EQ(U32(recs[s].data, 4), uint32_t(table.size()));
            EXPECT_EQ(U16(recs[s].data, 10), 3u);
        }
        // LABELSST holds the row, column, format index and string index of one text cell.
        if (recs[s].type != 0x00FD)
            continue;
        const std::string_view d = recs[s].data;
        ASSERT_LT(U32(d, 6), sst.size());
        EXPECT_EQ(U16(d, 4), 15u);
        sheet[{U16(d, 0), U16(d, 2)}] = sst[U32(d, 6)].text;
        ++cells;
    }
    EXPECT_EQ(recs.back().type, 0x000A);
    // The SST's total counts uses, not distinct strings: 4,208 for this table, where "shared"
    // alone is used 1,200 times.
    EXPECT_EQ(total, cells);
    for (unsigned r = 0; r < table.size(); ++r) {
        for (unsigned c = 0; c < table[r].size(); ++c) {
            // An empty text must have no cell record at all, rather than one pointing at an empty
            // string.
            auto it = sheet.find({r, c});
            if (table[r][c].empty())
                EXPECT_EQ(it, sheet.end()) << r << "," << c;
            else if (it == sheet.end())
                ADD_FAILURE() << "no cell " << r << "," << c;
            else
                EXPECT_EQ(Utf16ToUtf8(it->second), SanitizeUtf8(table[r][c])) << r << "," << c;
        }
    }

    // EXTSST: for every bucket, where its first string starts in the stream and in its record.
    ASSERT_EQ(recs[at].type, 0x00FF);
    const std::string_view ext = recs[at].data;
    const unsigned perBucket = U16(ext, 0);
    EXPECT_GE(perBucket, 8u);
    // Rounds the buckets up: 9 strings in buckets of 8 need (9 + 7) / 8 = 2 entries of 8 bytes, 18
    // bytes with the leading count.
    ASSERT_EQ(ext.size(), 2 + 8 * ((sst.size() + perBucket - 1) / perBucket));
    for (size_t k = 0; k * perBucket < sst.size(); ++k) {
        const SstString& first = sst[k * perBucket];
        EXPECT_EQ(U32(ext, 2 + 8 * k), first.pos) << "bucket " << k;
        // Counted from the record's header, so the first string of the SST is at 4 + 8 = 12.
        EXPECT_EQ(U16(ext, 6 + 8 * k), first.pos - first.recordStart) << "bucket " << k;
    }
}
