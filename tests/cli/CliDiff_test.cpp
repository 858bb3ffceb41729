#include <gtest/gtest.h>

#include "support/CliTestSupport.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Id, Name: rows (1, a), (2, b), (3, c) with one of them changed, and a row appended.
void WriteTables(const TempDir& dir)
{
    const std::vector<std::string> names = {"Id", "Name"};
    const std::vector<TMoxFieldType> types = {dftFloat, dftString};
    WriteTextTable(dir.file("a.qvd"), names, types, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    WriteTextTable(dir.file("b.qvd"), names, types, {{"1", "a"}, {"2", "x"}, {"3", "c"}, {"4", std::nullopt}});
}
} // namespace

TEST(CliDiff, ExitCodesAsDiff)
{
    TempDir dir;
    WriteTables(dir);
    EXPECT_EQ(RunCli({"diff", dir.file("a.qvd"), dir.file("a.qvd")}).rc, 0);
    EXPECT_EQ(RunCli({"diff", dir.file("a.qvd"), dir.file("b.qvd")}).rc, 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diff", dir.file("a.qvd")}, {"diff", dir.file("a.qvd"), dir.file("none.qvd")},
          {"diff", dir.file("a.qvd"), TestData("damaged.qvd")}, {"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--key", "Nope"},
          {"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--fields", "Id,Nope"},
          {"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--max", "x"},
          {"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--bogus"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.rc, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(RunCli({"diff", "--help"}).rc, 0);
}

TEST(CliDiff, JsonWithKey)
{
    TempDir dir;
    WriteTables(dir);
    const CliResult r = RunCli({"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--key", "Id", "--json"});
    ASSERT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.out, "{\n"
                     "  \"same\": false,\n"
                     "  \"tables\": {\"a\": \"T\", \"b\": \"T\"},\n"
                     "  \"fields\": {\"only_in_a\": [], \"only_in_b\": [], \"changed_kind\": []},\n"
                     "  \"rows\": {\"a\": 3, \"b\": 4, \"only_in_a\": 0, \"only_in_b\": 1, \"changed\": 1, "
                     "\"duplicate_keys_a\": 0, \"duplicate_keys_b\": 0},\n"
                     "  \"differences\": [\n"
                     "    {\"kind\": \"changed\", \"row_a\": 2, \"row_b\": 2, \"cells\": {\"Name\": {\"a\": \"b\", \"b\": \"x\"}}},\n"
                     "    {\"kind\": \"only_in_b\", \"row_a\": null, \"row_b\": 4, \"cells\": {\"Id\": {\"a\": null, \"b\": \"4\"}, "
                     "\"Name\": {\"a\": null, \"b\": null}}}\n"
                     "  ]\n"
                     "}\n");
}

TEST(CliDiff, TextSummaryAndLimit)
{
    TempDir dir;
    WriteTables(dir);
    CliResult r = RunCli({"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--max", "1"});
    ASSERT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.out.find("Rows only in A: 1, only in B: 2\nThe tables differ.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDifferences (the first 1 of 3)\nonly in A  row 2: Id \"2\"; Name \"b\"\n"), std::string::npos)
        << r.out;
    r = RunCli({"diff", dir.file("a.qvd"), dir.file("b.qvd"), "--fields", "Name", "--key", "Id", "--max", "0"});
    EXPECT_NE(r.out.find("Key: Id\nCompared: Name\nRows only in A: 0, only in B: 1, changed: 1\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Differences"), std::string::npos);
    // A QVD and the QVX saved from it hold the same table.
    ASSERT_EQ(RunCli({"convert", dir.file("b.qvd"), dir.file("b.qvx")}).rc, 0);
    r = RunCli({"diff", dir.file("b.qvd"), dir.file("b.qvx")});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("The tables are the same.\n"), std::string::npos);
}
