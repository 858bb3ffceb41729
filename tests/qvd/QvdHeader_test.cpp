#include <gtest/gtest.h>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// A writer-side table whose dictionaries hold the given numbers of values.
void SetUpLayout(TQvdFile& q, const std::vector<int>& counts, const std::vector<bool>& nulls)
{
    q.Store().SetNumberOfFields(int32_t(counts.size()));
    for (size_t i = 0; i < counts.size(); ++i) {
        q.Store().Fields[i].FieldName = "F" + std::to_string(i);
        for (int k = 0; k < counts[i]; ++k)
            q.Store().Fields[i].Values->AddStringToArray(std::to_string(k));
        q.Store().Fields[i].Layout.Bias = nulls[i] ? -2 : 0;
    }
}
} // namespace

struct LayoutCase {
    const char* name;
    std::vector<int> counts;
    std::vector<bool> nulls;
    std::vector<int> offsets, widths, biases;
    int recordByteSize;
};

class QvdLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(QvdLayoutTest, GeneratingTheHeaderFixesTheRecordLayout)
{
    const LayoutCase& c = GetParam();
    TQvdFile q;
    SetUpLayout(q, c.counts, c.nulls);
    q.XmlHeader();
    for (size_t i = 0; i < c.counts.size(); ++i) {
        EXPECT_EQ(q.Store().Fields[i].Layout.BitOffset, c.offsets[i]) << i;
        EXPECT_EQ(q.Store().Fields[i].Layout.BitWidth, c.widths[i]) << i;
        EXPECT_EQ(q.Store().Fields[i].Layout.Bias, c.biases[i]) << i;
    }
    EXPECT_EQ(q.RecordByteSize(), c.recordByteSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvdLayoutTest,
    ::testing::Values(LayoutCase{"two_three_one", {2, 3, 1}, {false, false, false}, {0, 1, 3}, {1, 2, 5}, {0, 0, 0}, 1},
                      LayoutCase{"single_value_not_last", {1, 2}, {false, false}, {0, 0}, {0, 8}, {0, 0}, 1},
                      LayoutCase{"all_null_column", {0, 5}, {true, false}, {0, 0}, {0, 8}, {-2, 0}, 1},
                      LayoutCase{"three_and_null", {3, 300}, {true, false}, {0, 4}, {4, 12}, {-2, 0}, 2},
                      LayoutCase{"wide", {70000, 70000}, {false, false}, {0, 17}, {17, 23}, {0, 0}, 5}),
    [](const auto& info) { return info.param.name; });

TEST(QvdHeader, AGeneratedHeaderReadsBack)
{
    TQvdFile w;
    SetUpLayout(w, {2, 3, 1}, {false, true, false});
    w.TableName = "Sales & <Costs>";
    w.Store().Fields[0].FieldName = "R&D";
    w.Store().Fields[1].ValFieldType = dftDate;
    w.Store().Fields[2].ValFieldType = dftFloat;
    w.NoOfRecords = 7;
    w.Offset = 99;
    w.SetFileName("/tmp/x.qvd");
    const std::string header = w.XmlHeader();
    EXPECT_NE(header.find("<FieldName>R&amp;D</FieldName>"), std::string::npos);
    EXPECT_NE(header.find("<TableName>Sales &amp; &lt;Costs&gt;</TableName>"), std::string::npos);

    TQvdFile r;
    r.SetXmlHeader(header);
    EXPECT_EQ(r.TableName, "Sales & <Costs>");
    EXPECT_EQ(r.QvBuildNo, 11271);
    EXPECT_EQ(r.SourceFileSize, -1);
    EXPECT_EQ(r.SourceCreateUtcTime, 0);
    EXPECT_EQ(r.NoOfRecords, 7);
    EXPECT_EQ(r.Offset, 99);
    EXPECT_EQ(r.RecordByteSize(), w.RecordByteSize());
    EXPECT_EQ(r.DataLength, 7 * w.RecordByteSize());
    ASSERT_EQ(r.Store().NumberOfFields(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Store().Fields[size_t(i)].FieldName, w.Store().Fields[size_t(i)].FieldName);
        EXPECT_EQ(r.Store().Fields[size_t(i)].Layout.BitOffset, w.Store().Fields[size_t(i)].Layout.BitOffset);
        EXPECT_EQ(r.Store().Fields[size_t(i)].Layout.BitWidth, w.Store().Fields[size_t(i)].Layout.BitWidth);
        EXPECT_EQ(r.Store().Fields[size_t(i)].Layout.Bias, w.Store().Fields[size_t(i)].Layout.Bias);
        EXPECT_EQ(r.Store().Fields[size_t(i)].NoOfSymbols, w.Store().Fields[size_t(i)].Values->Count());
    }
    EXPECT_EQ(r.Store().Fields[0].Tags, "$ascii,$text");
    EXPECT_EQ(r.Store().Fields[1].Tags, "$numeric,$integer,$timestamp,$date");
    EXPECT_EQ(r.Store().Fields[1].FType, qvdFAT_DATE); // whole days
    EXPECT_TRUE(r.Store().Fields[1].Kinds.IsDate);
    EXPECT_EQ(r.Store().Fields[2].FTypeName, "INTEGER");
    EXPECT_FALSE(r.Store().Fields[2].Kinds.IsDate);
}

// Other readers take the header as Qlik lays it out: element order, empty elements as a tag pair,
// CR LF after every tag, the lineage naming the written file.
TEST(QvdHeader, GeneratedHeaderBytes)
{
    TQvdFile q;
    q.Store().FormatSettings = TFormatSettings::English();
    SetUpLayout(q, {2, 3}, {false, true});
    q.CreateUtcTime = StrToDateTimeFmt("2024-05-06 07:08:09", QvdHeaderDateFormat);
    q.TableName = "Sales & <Costs>";
    q.Store().Fields[0].FieldName = "R&D";
    q.Store().Fields[1].ValFieldType = dftFloat;
    // A format read from a file is written as it was.
    q.Store().Fields[1].FormatFromFile = true;
    q.Store().Fields[1].FTypeName = "MONEY";
    q.Store().Fields[1].TagList = {"$numeric", "$integer"};
    q.Store().Fields[1].nDec = 2;
    q.Store().Fields[1].Dec = ".";
    q.Store().Fields[1].Thou = ",";
    q.Store().Fields[1].Fmt = "#,##0.00<x>";
    q.NoOfRecords = 3;
    q.Offset = 10;
    q.SetFileName("/data/a&b.qvd");
    EXPECT_EQ(q.XmlHeader(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n"
              "<QvBuildNo>11271</QvBuildNo>\r\n<CreatorDoc></CreatorDoc>\r\n"
              "<CreateUtcTime>2024-05-06 07:08:09</CreateUtcTime>\r\n"
              "<SourceCreateUtcTime></SourceCreateUtcTime>\r\n<SourceFileUtcTime></SourceFileUtcTime>\r\n"
              "<SourceFileSize>-1</SourceFileSize>\r\n<StaleUtcTime></StaleUtcTime>\r\n"
              "<TableName>Sales &amp; &lt;Costs&gt;</TableName>\r\n<Fields>\r\n"
              "<QvdFieldHeader>\r\n<FieldName>R&amp;D</FieldName>\r\n<BitOffset>0</BitOffset>\r\n"
              "<BitWidth>1</BitWidth>\r\n<Bias>0</Bias>\r\n<NumberFormat>\r\n<Type>UNKNOWN</Type>\r\n"
              "<nDec>0</nDec>\r\n<UseThou>0</UseThou>\r\n<Fmt></Fmt>\r\n<Dec></Dec>\r\n<Thou></Thou>\r\n"
              "</NumberFormat>\r\n<NoOfSymbols>2</NoOfSymbols>\r\n<Offset>0</Offset>\r\n<Length>0</Length>\r\n"
              "<Comment></Comment>\r\n<Tags>\r\n<String>$ascii</String>\r\n<String>$text</String>\r\n</Tags>\r\n"
              "</QvdFieldHeader>\r\n"
              "<QvdFieldHeader>\r\n<FieldName>F1</FieldName>\r\n<BitOffset>1</BitOffset>\r\n"
              "<BitWidth>7</BitWidth>\r\n<Bias>-2</Bias>\r\n<NumberFormat>\r\n<Type>MONEY</Type>\r\n"
              "<nDec>2</nDec>\r\n<UseThou>0</UseThou>\r\n<Fmt>#,##0.00&lt;x&gt;</Fmt>\r\n<Dec>.</Dec>\r\n"
              "<Thou>,</Thou>\r\n</NumberFormat>\r\n<NoOfSymbols>3</NoOfSymbols>\r\n<Offset>0</Offset>\r\n"
              "<Length>0</Length>\r\n<Comment></Comment>\r\n<Tags>\r\n<String>$numeric</String>\r\n"
              "<String>$integer</String>\r\n</Tags>\r\n</QvdFieldHeader>\r\n"
              "</Fields>\r\n<Compression></Compression>\r\n<RecordByteSize>1</RecordByteSize>\r\n"
              "<NoOfRecords>3</NoOfRecords>\r\n<Offset>10</Offset>\r\n<Length>3</Length>\r\n"
              "<Lineage>\r\n<LineageInfo>\r\n<Discriminator>/data/a&amp;b.qvd</Discriminator>\r\n"
              "<Statement></Statement>\r\n</LineageInfo>\r\n<LineageInfo>\r\n<Discriminator>INLINE</Discriminator>\r\n"
              "<Statement></Statement>\r\n</LineageInfo>\r\n</Lineage>\r\n<Comment></Comment>\r\n"
              "</QvdTableHeader>\r\n");
}

TEST(QvdHeader, ElementsAreFoundInAnyLetterCaseAndTypeNamesAreExact)
{
    std::string h = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1, "Timestamp", ""},
                             RawField{"B", 8, 8, 0, SymText("y"), 1, "UNKNOWN",
                                      "\r\n<String>$numeric</String>\r\n  <String>$timestamp</String>\r\n"}},
                            2, 0, "");
    h = h.substr(0, h.find('\0'));
    for (const char* tag : {"QvBuildNo", "FieldName", "BitWidth", "NoOfRecords", "RecordByteSize", "Fields"}) {
        h = ReplaceAllNoCase(h, std::string("<") + tag + ">", "<" + UpperCaseAscii(tag) + ">");
        h = ReplaceAllNoCase(h, std::string("</") + tag + ">", "</" + UpperCaseAscii(tag) + ">");
    }
    TQvdFile q;
    q.SetXmlHeader(h);
    ASSERT_EQ(q.Store().NumberOfFields(), 2);
    EXPECT_EQ(q.QvBuildNo, 50504);
    EXPECT_EQ(q.Store().Fields[1].Layout.BitWidth, 8);
    EXPECT_EQ(q.Store().Fields[0].FType, qvdFAT_UNKNOWN); // 'Timestamp' is not 'TIMESTAMP'
    EXPECT_FALSE(q.Store().Fields[0].Kinds.IsDate);
    EXPECT_EQ(q.Store().Fields[1].Tags, "$numeric,$timestamp");
    EXPECT_TRUE(q.Store().Fields[1].Kinds.IsDate); // the tag decides even with type UNKNOWN
    EXPECT_EQ(q.Store().Fields[1].Layout.StartByteNo, 1);
}

TEST(QvdHeader, MissingNumberFormatDetailsDefaultToZero)
{
    std::string h = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 0, "");
    h = h.substr(0, h.find('\0'));
    h = ReplaceAllNoCase(h, "<nDec>0</nDec>", "");
    h = ReplaceAllNoCase(h, "<UseThou>0</UseThou>", "");
    TQvdFile q;
    q.SetXmlHeader(h);
    ASSERT_EQ(q.Store().NumberOfFields(), 1);
    EXPECT_EQ(q.Store().Fields[0].nDec, 0);
    EXPECT_EQ(q.Store().Fields[0].Layout.BitWidth, 8);
}

TEST(QvdHeader, CreateTimeIsReadWhenValidAndKeptOtherwise)
{
    TQvdFile q;
    const double before = q.CreateUtcTime;
    std::string h = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 0, "");
    h = h.substr(0, h.find('\0'));
    q.SetXmlHeader(h);
    EXPECT_NEAR(q.CreateUtcTime, 41705.4619097222, 1e-9);
    TQvdFile g;
    g.SetXmlHeader(ReplaceAllNoCase(h, "2014-03-07 11:05:09", "garbage"));
    EXPECT_NEAR(g.CreateUtcTime, before, 1.0 / 24); // the object's own creation time stays
}

TEST(QvdHeader, NumbersThatAreNotNumbersFailWithTheElementName)
{
    std::string h = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 0, "");
    h = h.substr(0, h.find('\0'));
    for (const char* element : {"QvBuildNo", "BitWidth", "RecordByteSize", "NoOfRecords"}) {
        const std::string open = std::string("<") + element + ">";
        const size_t p = h.find(open) + open.size();
        std::string bad = h;
        bad.insert(p, "x");
        TQvdFile q;
        try {
            q.SetXmlHeader(bad);
            ADD_FAILURE() << element;
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(element), std::string::npos) << e.what();
        }
    }
}

TEST(QvdHeader, ReadHeaderFindsTheDataStartAndLeavesMissingFilesAlone)
{
    TempDir dir;
    const std::string bytes = MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 1, std::string(1, '\0'));
    WriteFileBytes(dir.file("t.qvd"), bytes);
    TQvdFile q;
    OpenQvd(q, dir.file("t.qvd"));
    EXPECT_EQ(q.DataStart(), int64_t(bytes.find('\0')) + 1);
    EXPECT_EQ(q.FileXmlHeader, bytes.substr(0, bytes.find('\0')));
    EXPECT_EQ(q.CreatorDoc, "doc");

    TQvdFile missing;
    OpenQvd(missing, dir.file("none.qvd"));
    EXPECT_EQ(missing.Store().NumberOfFields(), 0);

    WriteFileBytes(dir.file("empty.qvd"), "");
    TQvdFile empty;
    empty.SetFileName(dir.file("empty.qvd"));
    EXPECT_THROW(empty.ReadHeader(), EFormatError);
}

TEST(QvdHeader, RealFilesFromQlik)
{
    LoadedQvd small(TestData("small.qvd"));
    EXPECT_EQ(small.qvd.TableName, "Products");
    EXPECT_EQ(small.qvd.QvBuildNo, 50504);
    EXPECT_EQ(small.qvd.NoOfRecords, 606);
    ASSERT_EQ(small.qvd.Store().NumberOfFields(), 8);
    EXPECT_EQ(small.qvd.Store().Fields[2].FieldName, "ProductName");
    EXPECT_EQ(small.qvd.Store().Fields[2].Layout.BitOffset, 29);
    EXPECT_EQ(small.qvd.Store().Fields[2].Layout.BitWidth, 9);
    EXPECT_EQ(small.qvd.CreateUtcTime, StrToDateTimeFmt("2017-04-19 12:41:55", QvdHeaderDateFormat));

    TQvdFile empty;
    OpenQvd(empty, TestData("empty_qvd.qvd"));
    EXPECT_EQ(empty.NoOfRecords, 0);
    EXPECT_EQ(empty.Store().NumberOfFields(), 3);
    EXPECT_FALSE(empty.ReadValuesLUMO());

    TQvdFile damaged;
    damaged.SetFileName(TestData("damaged.qvd"));
    try {
        damaged.ReadHeader();
        FAIL() << "damaged.qvd opened";
    } catch (const ELumo& e) {
        EXPECT_NE(std::string(e.what()).find("QvBuildNo"), std::string::npos) << e.what();
    }
}
