#include <gtest/gtest.h>

#include "support/CliTestSupport.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
} // namespace

TEST(CliInfoHeader, ShowsTheHeaderAsInfoDoes)
{
    for (const char* name : {"small.qvd", "medium.qvd", "CurrencyExchangeRate.qvx"}) {
        SCOPED_TRACE(name);
        const CliResult full = RunCli({"info", TestData(name)});
        const CliResult header = RunCli({"info", TestData(name), "--header"});
        ASSERT_EQ(header.rc, 0) << header.err;
        // The same lines down to the field table: file, table, rows (QVD), attributes.
        const std::string head = full.out.substr(0, full.out.find("\nNo\t"));
        if (std::string(name).ends_with(".qvd"))
            EXPECT_EQ(header.out.substr(0, head.size()), head);
        else
            EXPECT_TRUE(Has(header.out, "Rows:   unknown"));
        EXPECT_TRUE(Has(header.out, "\nNo\tField\tSymbols\tBit Width\tSize, bytes\tXml Type\tTags\tComments\n"));
    }
    const CliResult json = RunCli({"info", "--header", "--json", TestData("small.qvd")});
    ASSERT_EQ(json.rc, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"rows\": 606,"));
    EXPECT_TRUE(Has(json.out, "{\"no\": 1, \"name\": \"ProductKey\", \"symbols\": 606, \"bitWidth\": 16, \"sizeBytes\": 5346"))
        << json.out;
}

// Symbols and records are never read: a file whose symbol table is damaged still shows its header.
TEST(CliInfoHeader, ReadsNothingButTheHeader)
{
    TempDir dir;
    const std::string path = dir.file("t.qvd");
    // The text symbol has no terminating zero: reading the symbols fails.
    WriteFileBytes(path, MakeQvd({RawField{"A", 0, 8, 0, std::string("\x04" "abc", 4), 1, "UNKNOWN", ""}}, 1, 2, std::string("\0\0", 2)));
    EXPECT_EQ(RunCli({"info", path}).rc, 1);
    const CliResult r = RunCli({"info", path, "--header"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Rows:   2\n"));
    EXPECT_TRUE(Has(r.out, "1\tA\t1\t8\t4\tUNKNOWN"));

    EXPECT_EQ(RunCli({"info", TestData("damaged.qvd"), "--header"}).rc, 1);
    EXPECT_EQ(RunCli({"info", dir.file("missing.qvd"), "--header"}).rc, 1);
    EXPECT_EQ(RunCli({"info", "--header"}).rc, 2);
}

TEST(CliProfile, TextJsonAndOptions)
{
    CliResult r = RunCli({"profile", TestData("small.qvd"), "--top", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Table:   Products\nRows:    606\nFields:  8\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\n1\tProductKey\t606\t0\t0\tinteger 606\t")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nTop values of ProductKey\n"));

    r = RunCli({"profile", "--json", TestData("small.qvd"), "--fields", "ProductKey", "--top", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"rows\": 606,"));
    EXPECT_TRUE(Has(r.out, "\"fields\": [\n    {\"name\": \"ProductKey\", \"distinct\": 606, \"nulls\": 0, \"empty\": 0, "
                           "\"kinds\": {\"integer\": 606, \"number\": 0, \"date\": 0, \"timestamp\": 0, \"text\": 0, "
                           "\"dual\": 0}, \"min\": {\"value\": "))
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 15) << r.out; // one field, one top value

    r = RunCli({"profile", TestData("small.qvd"), "--fields", "NoSuchField"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(Has(r.err, "No field named 'NoSuchField'")) << r.err;
    EXPECT_EQ(RunCli({"profile", TestData("small.qvd"), "--top", "-1"}).rc, 2);
    EXPECT_EQ(RunCli({"profile", TestData("small.qvd"), "--bogus"}).rc, 2);
    EXPECT_EQ(RunCli({"profile"}).rc, 2);
    EXPECT_EQ(RunCli({"profile", TestData("damaged.qvd")}).rc, 1);
    EXPECT_EQ(RunCli({"profile", "--help"}).rc, 0);

    // A text table names the file it was read from, and that file's size.
    TempDir dir;
    WriteFileBytes(dir.file("t.csv"), "a,b\n1,x\n2,y\n");
    r = RunCli({"profile", dir.file("t.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "File:    " + dir.file("t.csv") + "\nTable:   t\nRows:    2\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "File:    12 bytes\n")) << r.out;
}
