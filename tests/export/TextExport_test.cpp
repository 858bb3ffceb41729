/*
 * Pins down the exact bytes of the text, XML and SQL exports, and the helpers that turn field
 * names into SQL identifiers and XML elements and file names into export kinds. Most cases run
 * through Export, which writes a small table to a temporary file and returns its content. The last
 * test drops a writer before Close and expects the earlier file to survive.
 */
#include <gtest/gtest.h>

#include "export/ExportWriter.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
using Rows = std::vector<std::vector<std::string>>;

// The kind is passed in, so the path needs no extension. Close must come before the read, since an
// export that is not closed does not reach its target path.
std::string Export(TExportKind kind, const std::vector<std::string>& names, const Rows& rows,
                   const std::string& table = "T")
{
    TempDir dir;
    const std::string path = dir.file("out");
    auto w = CreateTextExport(kind, path, table);
    w->WriteHeader(names);
    for (const auto& r : rows) {
        // These views borrow from r, which outlives the WriteRow call.
        std::vector<std::string_view> cells(r.begin(), r.end());
        w->WriteRow(cells);
    }
    w->Close();
    return ReadFileBytes(path);
}
} // namespace

struct ExportCase {
    const char* name;
    TExportKind kind;
    std::vector<std::string> fields;
    Rows rows;
    std::string expected;
};

class TextExportTest : public ::testing::TestWithParam<ExportCase> {};

// Compares whole files, so line ends count as well. An empty cell is "" in text, an empty element
// in XML and Null in SQL. Without rows, text keeps its header line and XML its outer tag, while
// SQL writes nothing.
TEST_P(TextExportTest, WritesExactBytes)
{
    const ExportCase& c = GetParam();
    EXPECT_EQ(Export(c.kind, c.fields, c.rows), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextExportTest,
    ::testing::Values(
        ExportCase{"text", ekText, {"A", "B"}, {{"x", ""}, {"y", "z"}},
                   "\"A\"\t\"B\"\r\n\"x\"\t\"\"\r\n\"y\"\t\"z\"\r\n"},
        ExportCase{"text_inner_quotes_doubled", ekText, {"\"A\""}, {{"a\"b"}, {"\""}},
                   "\"\"\"A\"\"\"\r\n\"a\"\"b\"\r\n\"\"\"\"\r\n"},
        ExportCase{"text_no_rows", ekText, {"A", "B"}, {}, "\"A\"\t\"B\"\r\n"},
        ExportCase{"xml", ekXml, {"A", "[Amount]"}, {{"a\"b", ""}, {"O'Neil", "<1&2>"}},
                   "<TableTag>\r\n<Row><A>a&quot;b</A><Amount/></Row>\r\n"
                   "<Row><A>O&apos;Neil</A><Amount>&lt;1&amp;2&gt;</Amount></Row>\r\n</TableTag>\r\n"},
        ExportCase{"xml_no_rows", ekXml, {"A"}, {}, "<TableTag>\r\n</TableTag>\r\n"},
        ExportCase{"sql", ekSql, {"A", "B"}, {{"x", ""}}, "Insert into T\r\n (A,B)\r\n Values \r\n ('x',Null);\r\n"},
        ExportCase{"sql_quotes_and_brackets", ekSql, {"[Amount]", "Name"}, {{"1", "O'Neil"}, {"", ""}},
                   "Insert into T\r\n (Amount,Name)\r\n Values \r\n ('1','O''Neil');\r\n"
                   "Insert into T\r\n (Amount,Name)\r\n Values \r\n (Null,Null);\r\n"},
        ExportCase{"sql_no_rows", ekSql, {"A"}, {}, ""}),
    [](const auto& info) { return info.param.name; });

// Table and field names follow the same rule: a name with a space, a semicolon or a quote, a
// leading digit or no characters goes into double quotes, with inner quotes doubled, so a"b
// becomes "a""b".
TEST(TextExport, SqlNamesThatAreNotPlainIdentifiersAreQuoted)
{
    EXPECT_EQ(Export(ekSql, {"first name", "a\"b", "ok_1"}, {{"1", "2", "3"}}, "T; DROP TABLE x"),
              "Insert into \"T; DROP TABLE x\"\r\n (\"first name\",\"a\"\"b\",ok_1)\r\n Values \r\n ('1','2','3');\r\n");
    EXPECT_EQ(SqlIdentifier("_x9"), "_x9");
    EXPECT_EQ(SqlIdentifier("9x"), "\"9x\"");
    EXPECT_EQ(SqlIdentifier(""), "\"\"");
}

struct XmlNameCase {
    const char* field;
    const char* element;
};

class XmlElementNameTest : public ::testing::TestWithParam<XmlNameCase> {};

// A character not allowed in an element name becomes _x, four hex digits and _, so a space is
// _x0020_. The leading underscore of "_x y" is itself escaped, to keep it from reading as the
// start of such a sequence. Surrounding brackets are dropped, so "[Amount]" and "Amount" give the
// same element.
TEST_P(XmlElementNameTest, IsAValidNameFromWhichTheFieldNameCanBeRecovered)
{
    EXPECT_EQ(XmlElementName(GetParam().field), GetParam().element);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlElementNameTest,
                         ::testing::Values(XmlNameCase{"Amount", "Amount"}, XmlNameCase{"[Amount]", "Amount"},
                                           XmlNameCase{"my_x", "my_x"}, XmlNameCase{"a b", "a_x0020_b"},
                                           XmlNameCase{"1st", "_x0031_st"}, XmlNameCase{"R&D", "R_x0026_D"},
                                           XmlNameCase{"a<b>", "a_x003C_b_x003E_"}, XmlNameCase{"p:q", "p_x003A_q"},
                                           XmlNameCase{"_x y", "_x005F_x_x0020_y"},
                                           XmlNameCase{"Pr\xC3\xA9s", "Pr\xC3\xA9s"}, XmlNameCase{"", "_x005F_"}));

TEST(TextExport, KindsFollowTheExtension)
{
    EXPECT_EQ(ExportKindOf("a.TXT"), ekText);
    EXPECT_EQ(ExportKindOf("a.xml"), ekXml);
    EXPECT_EQ(ExportKindOf("a.Sql"), ekSql);
    EXPECT_EQ(ExportKindOf("a.qvx"), ekQvx);
    EXPECT_EQ(ExportKindOf("a.xls"), ekSpreadsheet);
    EXPECT_EQ(ExportKindOf("a.XLSX"), ekSpreadsheet);
    EXPECT_EQ(ExportKindOf("a.csv"), ekCsv);
    EXPECT_EQ(ExportKindOf("a.jsonl"), ekJsonLines);
    EXPECT_EQ(ExportKindOf("a.NDJSON"), ekJsonLines);
    EXPECT_EQ(ExportKindOf("a.json"), ekJson);
    EXPECT_EQ(ExportKindOf("a.sqlite"), ekSqlite);
    EXPECT_EQ(ExportKindOf("a.db"), ekSqlite);
    EXPECT_EQ(ExportKindOf("a.parquet"), ekParquet);
    // An unknown extension falls back to QVD.
    EXPECT_EQ(ExportKindOf("a.dat"), ekQvd);
    // The dot belongs to the folder, so this name has no extension and falls back as well.
    EXPECT_EQ(ExportKindOf("/x.y/noext"), ekQvd);
}

TEST(TextExport, AnUnfinishedExportLeavesThePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    WriteFileBytes(path, "old");
    {
        // Goes out of scope without Close, which must discard the new content.
        auto w = CreateTextExport(ekText, path, "T");
        w->WriteHeader({"A"});
    }
    EXPECT_EQ(ReadFileBytes(path), "old");
}
