/*
 * Checks the texts and figures derived from a table's structure: bracketed names, a LOAD
 * statement, the attributes read from a QVD header, and statistics per field. Most inputs are
 * built in place as names, header XML or an empty document with renamed fields. The statistics are
 * taken from a loaded file and use format settings that the test changes midway, so its later
 * checks depend on that order.
 */
#include "model/TableMetadata.h"

#include <gtest/gtest.h>

#include "model/QvDocument.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

struct BracketCase {
    const char* name;
    const char* bracketed;
};

class BracketTest : public ::testing::TestWithParam<BracketCase> {};

// The two ends are looked at separately: "A]" gains only the opening bracket, and a name that has
// both stays as it is.
TEST_P(BracketTest, AddsOnlyTheMissingBrackets) { EXPECT_EQ(Bracketed(GetParam().name), GetParam().bracketed); }

INSTANTIATE_TEST_SUITE_P(Cases, BracketTest,
                         ::testing::Values(BracketCase{"Id", "[Id]"}, BracketCase{"[A B]", "[A B]"},
                                           BracketCase{"A]", "[A]"}, BracketCase{"[A", "[A]"}, BracketCase{"", "[]"}));

TEST(LoadStatement, LinesForTableFieldsAndFile)
{
    TQvDocument d;
    // Two of the four starting columns go, so that the statement shows a comma after the first
    // field and none after the last.
    d.DD().DeleteCols(2, 2);
    d.DD().FP[0]->FieldName = "Id";
    d.DD().FP[1]->FieldName = "Amount";
    EXPECT_EQ(BuildLoadStatement("Sales", d.DD().FP, "C:\\data\\sales.qvd"),
              "[Sales]:\r\nLOAD \r\n[Id],\r\n[Amount]\r\nFrom \r\n[C:\\data\\sales.qvd]\r\n(QVD);\r\n");
    // The extension is matched without regard to case. Other extensions, and an empty path, fall
    // back to QVD.
    EXPECT_EQ(BuildLoadStatement("S", {}, "/x/sales.QvX"), "[S]:\r\nLOAD \r\nFrom \r\n[/x/sales.QvX]\r\n(QVX);\r\n");
    EXPECT_EQ(BuildLoadStatement("S", {}, "sales.txt"), "[S]:\r\nLOAD \r\nFrom \r\n[sales.txt]\r\n(QVD);\r\n");
    EXPECT_EQ(BuildLoadStatement("S", {}, ""), "[S]:\r\nLOAD \r\nFrom \r\n[]\r\n(QVD);\r\n");
}

TEST(HeaderAttributes, InOrderWithTwoLineageRecordsAtMost)
{
    const std::string lineage = "<Lineage><LineageInfo><Discriminator>one</Discriminator><Statement>s1</Statement>"
                                "</LineageInfo><LineageInfo><Discriminator>two</Discriminator><Statement>" +
                                std::string(300, 'x') +
                                "</Statement></LineageInfo><LineageInfo><Discriminator>three</Discriminator>"
                                "</LineageInfo></Lineage>";
    // The empty CreatorDoc is there to be skipped, and the escaped ampersand must come back as a
    // plain one.
    const std::string xml = "<QvdTableHeader><QvBuildNo>7</QvBuildNo><CreatorDoc></CreatorDoc><TableName>R&amp;D"
                            "</TableName><NoOfRecords>3</NoOfRecords>" +
                            lineage + "</QvdTableHeader>";
    const auto a = HeaderAttributes(xml);
    // Three plain attributes and two records of two entries each make 7; the third lineage record
    // is dropped.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0], (std::pair<std::string, std::string>{"QvBuildNo", "7"}));
    EXPECT_EQ(a[1], (std::pair<std::string, std::string>{"TableName", "R&D"}));
    EXPECT_EQ(a[3], (std::pair<std::string, std::string>{"Discriminator", "one"}));
    EXPECT_EQ(a[4], (std::pair<std::string, std::string>{"Statement", "s1"}));
    EXPECT_EQ(a[5], (std::pair<std::string, std::string>{"Discriminator", "two"}));
    EXPECT_EQ(a[6].second, std::string(255, 'x')); // cut to the grid's column size
}

TEST(FieldStatistics, UniquenessAndDensity)
{
    TQvDocument d;
    d.LoadData(TestData("medium.qvd"), false);
    d.DD().WaitForTasks();
    TFormatSettings fs = TFormatSettings::English();
    const auto rows = FieldStatistics(d.DD().FP, int32_t(d.DD().RowCount()), fs);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].Uniqueness, "Unique");
    EXPECT_EQ(rows[0].Density, "100.00% ");
    EXPECT_EQ(rows[2].Field, "Title");
    EXPECT_EQ(rows[2].NumberOfNulls, 18383);
    // 18,484 rows less 18,383 Nulls leave 101 filled ones, and 101 / 18,484 is 0.55%.
    EXPECT_EQ(rows[2].Density, "0.55% ");
    EXPECT_EQ(rows[5].XmlType, "DATE");
    // The field is unique and has no gaps, so it stores 18,484 values, at five bytes each.
    EXPECT_EQ(rows[0].SizeBytes, 18484 * 5);
    // With no rows there is nothing to divide by, so the density stays empty.
    EXPECT_TRUE(FieldStatistics(d.DD().FP, 0, fs)[2].Density.empty());
    fs.DecimalSeparator = ",";
    fs.ThousandSeparator = ".";
    EXPECT_EQ(PercentText(1234.5, fs), "1.234,50% ");
}
