/*
 * Tests the command line in process: Cli hands an argument list to cli::Run and gathers the exit
 * code, standard output and standard error, which the tests compare with exact or partial texts.
 * Input comes from test data files or is written by the test, and output goes to a TempDir of the
 * test's own. Converted files are checked by running head on them or by their first bytes. An exit
 * code of 2 stands for a wrong command line, 1 for a file that could not be read or written.
 */
#include "cli/CliCommands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/moxtools.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
struct Result {
    int rc;
    std::string out, err;
};

Result Cli(std::vector<std::string> args)
{
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines;
    SplitText(s, "\n", lines);
    // Output ends with a line break, which leaves one empty piece after the split: "a\nb\n" counts
    // as two lines. Only one is dropped, so a blank last line still counts.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}
} // namespace

TEST(Cli, HeadWritesDisplayTextsAsTabSeparatedLines)
{
    const Result r = Cli({"head", TestData("medium.qvd"), "-n", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 24), "CustomerKey\tGeographyKey");
    EXPECT_EQ(lines[1], "11000\t26\t\tJon\tYang\t1966-04-08 00:00:00.000\tM\t\tM\tjon24@adventure-works.com\t90000\t2\t"
                        "Professional");
    // Each count includes the header: all 60,398 rows for "all", 20 rows when -n is left out, and
    // none for the empty table.
    EXPECT_EQ(Lines(Cli({"head", TestData("large.qvd"), "-n", "all"}).out).size(), 60399u);
    EXPECT_EQ(Lines(Cli({"head", TestData("small.qvd")}).out).size(), 21u);
    EXPECT_EQ(Lines(Cli({"head", TestData("empty_qvd.qvd")}).out).size(), 1u);
}

TEST(Cli, CellsStayOnOneLine)
{
    // The backslash is doubled too, so that a tab written as \t can be told from a backslash and a
    // t in the data.
    EXPECT_EQ(cli::EscapeCell("a\tb\r\nc\\d"), "a\\tb\\r\\nc\\\\d");
    EXPECT_EQ(cli::JsonString("q\"\\\x01"), "\"q\\\"\\\\\\u0001\"");
}

TEST(Cli, InfoInTextAndJson)
{
    Result r = Cli({"info", TestData("small.qvd")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Table:  Products"), std::string::npos);
    EXPECT_NE(r.out.find("1\tProductKey\t606\tUnique\t0\t100.00%\t16\t5,346\tUNKNOWN"), std::string::npos) << r.out;
    r = Cli({"info", "--json", TestData("medium.qvd")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\"rows\": 18484"), std::string::npos);
    // Uniqueness is taken against all rows, not just those with a value: 5 / 18484 is 0.027%,
    // shown as 0.03%, while the 101 rows that are not null would give about 5%.
    EXPECT_NE(r.out.find("{\"no\": 3, \"name\": \"Title\", \"uniqueValues\": 5, \"uniqueness\": \"0.03%\", \"nulls\": 18383"),
              std::string::npos)
        << r.out.substr(0, 2000);
}

TEST(Cli, ConvertBetweenFormats)
{
    TempDir dir;
    for (const char* ext : {"qvd", "qvx", "txt", "xml", "sql"}) {
        const std::string out = dir.file(std::string("small.") + ext);
        const Result r = Cli({"convert", TestData("small.qvd"), out, "--table-name", "Prod"});
        // ASSERT, because the checks below read these files.
        ASSERT_EQ(r.rc, 0) << ext << ": " << r.err;
        EXPECT_TRUE(FileExists(out));
    }
    // QVD and QVX outputs read back with the same cells.
    const std::string original = Cli({"head", TestData("small.qvd"), "-n", "all"}).out;
    EXPECT_EQ(Cli({"head", dir.file("small.qvd"), "-n", "all"}).out, original);
    EXPECT_EQ(Cli({"head", dir.file("small.qvx"), "-n", "all"}).out, original);
    // The 17 characters are the statement's start with the table name and the carriage return
    // after it.
    EXPECT_EQ(ReadFileBytes(dir.file("small.sql")).substr(0, 17), "Insert into Prod\r");
    // A backup only when asked for.
    Result r = Cli({"convert", "--backup", TestData("medium.qvd"), dir.file("small.qvd")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Backup: " + dir.file("small.qvd") + "."), std::string::npos) << r.err;
    r = Cli({"convert", TestData("medium.qvd"), dir.file("small.qvd"), "--partial"});
    // 1000 of the 18,484 rows, plus the header.
    EXPECT_EQ(Lines(Cli({"head", dir.file("small.qvd"), "-n", "all"}).out).size(), 1001u);
}

TEST(Cli, ConvertChoosesAndRenamesFieldsForEveryKind)
{
    TempDir dir;
    for (const char* ext : {"qvd", "qvx", "txt", "csv", "jsonl", "sqlite", "parquet"}) {
        const std::string out = dir.file(std::string("chosen.") + ext);
        // --fields sets the order of the columns as well as the choice, and both options use the
        // source's names, so Color comes first and appears as Colour.
        const Result r = Cli({"convert", TestData("small.qvd"), out, "--fields", "Color,ProductKey", "--rename",
                              "ProductKey=Key", "--rename", "Color=Colour"});
        ASSERT_EQ(r.rc, 0) << ext << ": " << r.err;
    }
    const auto lines = Lines(Cli({"head", dir.file("chosen.qvd"), "-n", "2"}).out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Colour\tKey");
    EXPECT_EQ(lines[1], "NA\t1");
    EXPECT_EQ(Cli({"head", dir.file("chosen.qvx"), "-n", "2"}).out, Cli({"head", dir.file("chosen.qvd"), "-n", "2"}).out);
    // rfind with position 0 returns 0 only when the text starts with the argument; the rest of the
    // file is not looked at.
    EXPECT_EQ(ReadFileBytes(dir.file("chosen.txt")).rfind("\"Colour\"\t\"Key\"\r\n\"NA\"\t\"1\"", 0), 0u);
    EXPECT_EQ(ReadFileBytes(dir.file("chosen.csv")).rfind("Colour,Key\r\nNA,1\r\n", 0), 0u);
    EXPECT_EQ(ReadFileBytes(dir.file("chosen.jsonl")).rfind("{\"Colour\":\"NA\",\"Key\":1}\n", 0), 0u);
    const Result semi = Cli({"convert", TestData("small.qvd"), dir.file("semi.csv"), "--fields", "ProductName,ProductKey",
                             "--delimiter", ";"});
    ASSERT_EQ(semi.rc, 0) << semi.err;
    EXPECT_EQ(ReadFileBytes(dir.file("semi.csv")).rfind("ProductName;ProductKey\r\nAdjustable Race;1\r\n", 0), 0u);
}

TEST(Cli, ErrorsGoToStandardErrorWithAnExitCode)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string message;
    };
    // Each case gives the arguments, the exit code and a piece of the error text. Code 2 goes with
    // a command line that is wrong in itself or names a field the input lacks, code 1 with a file
    // that cannot be read or created.
    const std::vector<Case> cases = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"head", "--bogus", "x.qvd"}, 2, "unknown option '--bogus'"},
        {{"head", TestData("small.qvd"), "-n"}, 2, "-n needs"},
        {{"head", TestData("small.qvd"), "-n", "x"}, 2, "-n needs"},
        {{"convert", TestData("small.qvd")}, 2, "needs an input and an output"},
        {{"info", dir.file("missing.qvd")}, 1, "File not found"},
        {{"head", TestData("damaged.qvd")}, 1, "QvBuildNo"},
        {{"convert", TestData("damaged.qvd"), dir.file("never.txt")}, 1, "QvBuildNo"},
        {{"convert", TestData("small.qvd"), dir.file("no/such/dir/out.txt")}, 1, "Cannot create"},
        // The target is named, not the work files beside it.
        {{"convert", TestData("small.qvd"), dir.file("no/such/dir/out.qvd")}, 1,
         "Cannot create file \"" + dir.file("no/such/dir/out.qvd") + "\": No such file or directory"},
        {{"info", TestData("MANIFEST.md")}, 1, "MANIFEST.md: Not a QVX file"},
        {{"convert", TestData("small.qvd"), dir.file("f.csv"), "--fields", "Color,Colour"}, 2,
         "no field named 'Colour'"},
        {{"convert", TestData("small.qvd"), dir.file("f.qvd"), "--rename", "Hue=Colour"}, 2, "no field named 'Hue'"},
        {{"convert", TestData("small.qvd"), dir.file("f.qvd"), "--rename", "Color"}, 2, "--rename needs OLD=NEW"},
        {{"convert", TestData("small.qvd"), dir.file("f.qvd"), "--fields", "Color,Color"}, 2, "names 'Color' twice"},
        {{"convert", TestData("small.qvd"), dir.file("f.csv"), "--delimiter", "x"}, 2, "--delimiter is one of"},
        {{"convert", TestData("small.qvd"), dir.file("f.parquet"), "--delimiter", ";"}, 2, "for .csv outputs"},
        {{"convert", TestData("small.qvd"), dir.file("f.parquet"), "--compression", "gzip"}, 2, "--compression is one of"},
        {{"convert", TestData("small.qvd"), dir.file("f.csv"), "--compression", "none"}, 2, "for .parquet outputs"},
        {{"convert", TestData("small.qvd"), dir.file("f.qvd"), "--fields"}, 2, "--fields needs a value"},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(FileExists(dir.file("never.txt")));
    // Counting every entry, whatever its name, also finds work files left beside a target.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 0); // no partial output left behind
}

// A QVX that ends after a complete record without its end-of-file mark is read, with a warning.
TEST(Cli, AQvxWithoutItsEndMarkIsReadWithAWarning)
{
    TempDir dir;
    const std::string bytes = ReadFileBytes(TestData("CurrencyExchangeRate.qvx"));
    const std::string cut = dir.file("cut.qvx");
    // Cutting one byte removes just the end mark; all five records stay whole.
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 1));
    const std::string warning =
        "lumo-cli: warning: " + cut + " has no end-of-file mark after row 5; it may have been cut short\n";
    Result r = Cli({"head", cut});
    EXPECT_EQ(r.rc, 0);
    // head writes nothing else to standard error, so the whole text is compared; convert adds its
    // own message, hence the prefix check below.
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(r.out, Cli({"head", TestData("CurrencyExchangeRate.qvx")}).out);
    r = Cli({"convert", cut, dir.file("out.qvd")});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    // Three bytes less takes the mark and two bytes of record 5, so row 4 is the last whole one
    // and the run fails.
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 3)); // inside the last record
    r = Cli({"head", cut});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("after row 4"), std::string::npos) << r.err;
}

TEST(Cli, VersionAndRowCountWording)
{
    const Result v = Cli({"--version"});
    EXPECT_EQ(v.rc, 0);
    EXPECT_EQ(v.out.rfind("lumo-cli ", 0), 0u);
    // Only a dot is looked for, so a new version number does not break the test.
    EXPECT_NE(v.out.find('.'), std::string::npos) << v.out;
    TempDir dir;
    const Result c = Cli({"convert", TestData("test_expressor_single.qvx"), dir.file("one.qvd")});
    EXPECT_NE(c.err.find("Wrote 1 row to "), std::string::npos) << c.err;
    const Result m = Cli({"convert", TestData("CurrencyExchangeRate.qvx"), dir.file("five.qvd")});
    EXPECT_NE(m.err.find("Wrote 5 rows to "), std::string::npos) << m.err;
}

TEST(Cli, HelpForEveryCommand)
{
    for (const char* cmd : {"info", "head", "convert", "load-statement"}) {
        const Result r = Cli({cmd, "--help"});
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: lumo-cli ") + cmd, 0), 0u) << r.out;
    }
    EXPECT_EQ(Cli({"--help"}).rc, 0);
}

TEST(Cli, LoadStatement)
{
    const Result r = Cli({"load-statement", TestData("small.qvd")});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The spaces after LOAD and From belong to the expected text, and the path appears as it was
    // given.
    EXPECT_EQ(r.out, "[Products]:\nLOAD \n[ProductKey],\n[ProductSubcategoryKey],\n[ProductName],\n[Color],\n"
                     "[ListPrice],\n[Size],\n[Weight],\n[DaysToManufacture]\nFrom \n[" +
                         TestData("small.qvd") + "]\n(QVD);\n");
}

TEST(Cli, TextInputsAndTheirOptions)
{
    TempDir dir;
    const std::string csv = dir.file("in.csv");
    WriteFileBytes(csv, "a|b\n1|x;y\n2|\n");
    // Sniffed, given, and given as convert names it; the QVD written holds the text's values.
    EXPECT_EQ(Cli({"head", csv}).out, "a\tb\n1\tx;y\n2\t\n");
    Result r = Cli({"head", csv, "--delimiter", ";"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("in.csv: Line 2 has 2 cells where the header has 1"), std::string::npos) << r.err;
    r = Cli({"convert", csv, dir.file("out.qvd"), "--in-delimiter", "|", "--empty-as-text"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Cli({"head", dir.file("out.qvd")}).out, "a\tb\n1\tx;y\n2\t\n");
    r = Cli({"info", dir.file("out.qvd"), "--json"});
    EXPECT_NE(r.out.find("\"nulls\": 0"), std::string::npos); // the empty cell was kept as a text
    // Refused although the input is a CSV, because the target is not one.
    EXPECT_EQ(Cli({"convert", csv, dir.file("out.qvd"), "--delimiter", "|"}).rc, 2); // an output option
    EXPECT_EQ(Cli({"head", csv, "--delimiter", "x"}).rc, 2);
    EXPECT_EQ(Cli({"head", csv, "--encoding"}).rc, 2);
    r = Cli({"head", csv, "--encoding", "ISO-8859-15"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // Options of one run do not stay for the next.
    WriteFileBytes(csv, "a,b\n\xE9,1\n");
    // Byte E9 is an e with an acute accent in Latin-1 and becomes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(Cli({"head", csv, "--encoding", "latin1"}).out, "a\tb\n\xC3\xA9\t1\n");
    // Without the option the same file fails, since E9 before a comma is not valid UTF-8; had
    // latin1 stayed from the run before, this would pass.
    EXPECT_EQ(Cli({"head", csv}).rc, 1);
    EXPECT_EQ(Cli({"info", csv, "--header"}).rc, 1);
    // Dates of a form the user names; a pattern that is no form is a usage error.
    WriteFileBytes(csv, "d\n1/5/2024\n12/31/2024\n");
    // Month first: 12/31/2024 has no other reading, while 1/5/2024 alone could be either.
    r = Cli({"convert", csv, dir.file("dates.qvd"), "--date-format", "M/D/YYYY"});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Cli({"info", dir.file("dates.qvd"), "--json"});
    EXPECT_NE(r.out.find("\"DATE\""), std::string::npos) << r.out;
    EXPECT_EQ(Cli({"head", dir.file("dates.qvd")}).out, "d\n1/5/2024\n12/31/2024\n");
    r = Cli({"head", csv, "--date-format", "MM/YYYY"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("is not a date pattern"), std::string::npos) << r.err;
    // ISO is accepted as a name for a pattern, even though this file's dates have another form.
    EXPECT_EQ(Cli({"head", csv, "--date-format", "ISO"}).rc, 0);
}
