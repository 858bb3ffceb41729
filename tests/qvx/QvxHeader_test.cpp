#include <gtest/gtest.h>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "support/QvxTestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// The parsed header in one line per item, so that a case states everything it expects at once.
std::string Summary(const TQVXFile& q)
{
    std::string s = "major=" + q.MajorVersion + " minor=" + q.MinorVersion +
                    " time=" + FormatDateTime(QvdHeaderDateFormat, q.CreateUtcTime) + " table=" + q.TableName +
                    " sep=" + (q.UsesSeparatorByte ? "1" : "0") + " block=" + std::to_string(q.BlockSize) +
                    " fields=" + std::to_string(q.NumberOfFields()) + "\n";
    for (const TQwField& f : q.Fields) {
        s += "[" + f.FieldName + "] " + QvxFieldTypeText(f.FieldType) + "(" + f.FTypeName + ") " +
             QvxFieldExtentText(f.Extent) + " " + QvxNullRepresentationText(f.NullRepresentation) +
             " le=" + (f.LittleEndian ? "1" : "0") + " be=" + (f.BigEndian ? "1" : "0") +
             " cp=" + std::to_string(f.CodePage) + " bw=" + std::to_string(f.ByteWidth) +
             " fpd=" + std::to_string(f.FixPointDecimals) + " fmt=" + QvxFieldAttrTypeText(f.FType) + "/" +
             std::to_string(f.nDec) + "/" + std::to_string(f.UseThou) + "/" + f.Fmt + "/" + f.Dec + "/" + f.Thou +
             "\n";
    }
    return s;
}

struct HeaderCase {
    const char* name;
    std::string header;
    std::string expected;
};

class QvxHeaderParse : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(QvxHeaderParse, ParsesIntoTheObject)
{
    TQVXFile q;
    q.CreateUtcTime = 45000; // 2023-03-15, what a header without a readable time keeps
    q.SetXmlHeader(GetParam().header);
    EXPECT_EQ(Summary(q), GetParam().expected);
}

const std::string Table = "<MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                          "<CreateUtcTime>2011-03-15 16:18:01</CreateUtcTime><TableName>T</TableName>"
                          "<UsesSeparatorByte>true</UsesSeparatorByte><BlockSize>0</BlockSize>";
const std::string TableLine = "major=1 minor=0 time=2011-03-15 16:18:01 table=T sep=1 block=0 ";

INSTANTIATE_TEST_SUITE_P(
    Cases, QvxHeaderParse,
    ::testing::Values(
        HeaderCase{"FullFieldBlock",
                   "<QvxTableHeader>" + Table +
                       "<Fields><QvxFieldHeader><FieldName>Amount</FieldName><Type>QVX_IEEE_REAL</Type>"
                       "<Extent>QVX_FIX</Extent><NullRepresentation>QVX_NULL_FLAG_SUPPRESS_DATA</NullRepresentation>"
                       "<LittleEndian>true</LittleEndian><CodePage>1252</CodePage><ByteWidth>8</ByteWidth>"
                       "<FixPointDecimals>2</FixPointDecimals><FieldFormat><Type>MONEY</Type><nDec>2</nDec>"
                       "<UseThou>1</UseThou><Fmt>#,##0.00</Fmt><Dec>.</Dec><Thou>,</Thou></FieldFormat>"
                       "<BigEndian>false</BigEndian></QvxFieldHeader></Fields></QvxTableHeader>",
                   TableLine + "fields=1\n[Amount] QVX_IEEE_REAL(QVX_IEEE_REAL) QVX_FIX QVX_NULL_FLAG_SUPPRESS_DATA "
                               "le=1 be=0 cp=1252 bw=8 fpd=2 fmt=MONEY/2/1/#,##0.00/./,\n"},
        // As written by QlikView Expressor: no BlockSize, no FixPointDecimals, no FieldFormat.
        HeaderCase{"MissingElementsKeepDefaults",
                   "<QvxTableHeader><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                   "<CreateUtcTime>2012-03-06 19:22:15</CreateUtcTime><TableName>test</TableName>"
                   "<UsesSeparatorByte>true</UsesSeparatorByte><Fields><QvxFieldHeader><FieldName>A</FieldName>"
                   "<Type>QVX_SIGNED_INTEGER</Type><Extent>QVX_FIX</Extent>"
                   "<NullRepresentation>QVX_NULL_FLAG_SUPPRESS_DATA</NullRepresentation><BigEndian>false</BigEndian>"
                   "<CodePage>65001</CodePage><ByteWidth>8</ByteWidth></QvxFieldHeader><QvxFieldHeader>"
                   "<FieldName>B</FieldName></QvxFieldHeader></Fields></QvxTableHeader>",
                   "major=1 minor=0 time=2012-03-06 19:22:15 table=test sep=1 block=0 fields=2\n"
                   "[A] QVX_SIGNED_INTEGER(QVX_SIGNED_INTEGER) QVX_FIX QVX_NULL_FLAG_SUPPRESS_DATA le=0 be=0 cp=65001 "
                   "bw=8 fpd=0 fmt=UNKNOWN/0/0///\n"
                   "[B] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=0 fmt=UNKNOWN/0/0///\n"},
        // The example of the public format description: 0/1 booleans, "Codepage", a table name over two lines.
        HeaderCase{"NumericBooleansAndCodepageSpelling",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<QvxTableHeader>\n"
                   "<MajorVersion>1</MajorVersion>\n<MinorVersion>0</MinorVersion>\n"
                   "<CreateUtcTime>2010-03-25 10:12:52</CreateUtcTime>\n<TableName>SELECT a FROM\nb\n</TableName>\n"
                   "<UsesSeparatorByte>0</UsesSeparatorByte>\n<BlockSize>0</BlockSize>\n<Fields>\n"
                   "<QvxFieldHeader>\n<FieldName>ProductID</FieldName>\n<Type>QVX_SIGNED_INTEGER</Type>\n"
                   "<Extent>QVX_FIX</Extent>\n<NullRepresentation>QVX_NULL_NEVER</NullRepresentation>\n"
                   "<BigEndian>1</BigEndian>\n<Codepage>1201</Codepage>\n<ByteWidth>4</ByteWidth>\n"
                   "<FieldFormat>\n<Type>INTEGER</Type>\n<nDec>0</nDec>\n</FieldFormat>\n</QvxFieldHeader>\n"
                   "</Fields>\n</QvxTableHeader>",
                   "major=1 minor=0 time=2010-03-25 10:12:52 table=SELECT a FROM\nb\n sep=0 block=0 fields=1\n"
                   "[ProductID] QVX_SIGNED_INTEGER(QVX_SIGNED_INTEGER) QVX_FIX QVX_NULL_NEVER le=0 be=1 cp=1201 bw=4 "
                   "fpd=0 fmt=INTEGER/0/0///\n"},
        HeaderCase{"ElementNamesInAnyCaseAndBigEndianBeforeFieldFormat",
                   "<QVXTABLEHEADER><majorversion>2</majorversion><MINORVERSION>5</MINORVERSION>"
                   "<tablename>x</tablename><usesseparatorbyte>TRUE</usesseparatorbyte><blocksize>7</blocksize>"
                   "<fields><qvxfieldheader><fieldname>F</fieldname><type>QVX_TEXT</type>"
                   "<extent>QVX_ZERO_TERMINATED</extent><bigendian>true</bigendian><codepage>1200</codepage>"
                   "<fieldformat><type>ASCII</type></fieldformat></qvxfieldheader></fields></QVXTABLEHEADER>",
                   "major=2 minor=5 time=2023-03-15 00:00:00 table=x sep=1 block=7 fields=1\n"
                   "[F] QVX_TEXT(QVX_TEXT) QVX_ZERO_TERMINATED QVX_NULL_NEVER le=0 be=1 cp=1200 bw=2 fpd=0 "
                   "fmt=ASCII/0/0///\n"},
        HeaderCase{"CreatorBlockWithItsOwnVersion",
                   "<QvxTableHeader><Creator><Name>Tool</Name><MajorVersion>11</MajorVersion>"
                   "<MinorVersion>20</MinorVersion></Creator>" +
                       Table + "<Fields>" + QvxField("a", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 4) +
                       "</Fields><Creator><MajorVersion>12</MajorVersion></Creator></QvxTableHeader>",
                   TableLine + "fields=1\n[a] QVX_TEXT(QVX_TEXT) QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=4 "
                               "fpd=0 fmt=UNKNOWN/0/0///\n"},
        HeaderCase{"EntitiesCharacterReferencesAndCdata",
                   "<QvxTableHeader><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                   "<CreateUtcTime>2011-03-15 16:18:01</CreateUtcTime><TableName><![CDATA[a<b & c]]></TableName>"
                   "<UsesSeparatorByte>true</UsesSeparatorByte><BlockSize>0</BlockSize><Fields>"
                   "<QvxFieldHeader><FieldName>R&amp;D &lt;x&gt; &quot;q&quot; &#233;&#x41;</FieldName>"
                   "<FieldFormat><Fmt>&lt;0&gt;</Fmt></FieldFormat></QvxFieldHeader></Fields></QvxTableHeader>",
                   "major=1 minor=0 time=2011-03-15 16:18:01 table=a<b & c sep=1 block=0 fields=1\n"
                   "[R&D <x> \"q\" \xC3\xA9" "A] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=0 "
                   "fmt=UNKNOWN/0/0/<0>//\n"},
        // Indented output of XML serialisers: attributes, empty elements, white space around values.
        HeaderCase{"PrettyPrintedWithAttributesAndEmptyElements",
                   "<QvxTableHeader xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
                   "  <MajorVersion>1</MajorVersion>\r\n  <MinorVersion>0</MinorVersion>\r\n"
                   "  <CreateUtcTime> 2011-03-15 16:18:01 </CreateUtcTime>\r\n  <TableName />\r\n"
                   "  <UsesSeparatorByte> true </UsesSeparatorByte>\r\n  <BlockSize> 0 </BlockSize>\r\n"
                   "  <Fields>\r\n    <QvxFieldHeader>\r\n      <FieldName xml:space=\"preserve\"> a b </FieldName>\r\n"
                   "      <Type> QVX_UNSIGNED_INTEGER </Type>\r\n      <Extent>QVX_FIX</Extent>\r\n"
                   "      <ByteWidth> 2 </ByteWidth>\r\n      <FieldFormat>\r\n        <Type>FIX</Type>\r\n"
                   "        <Fmt />\r\n        <Dec>,</Dec>\r\n      </FieldFormat>\r\n    </QvxFieldHeader>\r\n"
                   "    <QvxFieldHeader>\r\n      <FieldName>c</FieldName>\r\n    </QvxFieldHeader>\r\n"
                   "  </Fields>\r\n</QvxTableHeader>\r\n",
                   TableLine.substr(0, TableLine.find("table=T")) + "table= sep=1 block=0 fields=2\n"
                       "[ a b ] QVX_UNSIGNED_INTEGER( QVX_UNSIGNED_INTEGER ) QVX_FIX QVX_NULL_NEVER le=0 be=0 "
                       "cp=65001 bw=2 fpd=0 fmt=FIX/0/0//,/\n"
                       "[c] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=0 fmt=UNKNOWN/0/0///\n"},
        HeaderCase{"IsoTimeAndNoFieldFormat",
                   "<QvxTableHeader><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                   "<CreateUtcTime>2011-03-15T16:18:01.250Z</CreateUtcTime><TableName>T</TableName>"
                   "<UsesSeparatorByte>1</UsesSeparatorByte><Fields></Fields></QvxTableHeader>",
                   TableLine.substr(0, TableLine.find(" block=")) + " block=0 fields=1\n[] QVX_TEXT() QVX_COUNTED "
                                                                    "QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=0 "
                                                                    "fmt=UNKNOWN/0/0///\n"},
        HeaderCase{"EmptyFieldsElementGivesOneDefaultField", "<QvxTableHeader>" + Table + "<Fields></Fields></QvxTableHeader>",
                   TableLine + "fields=1\n[] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=0 "
                               "fmt=UNKNOWN/0/0///\n"},
        HeaderCase{"NoFieldsElementGivesNoFields", "<QvxTableHeader>" + Table + "</QvxTableHeader>",
                   TableLine + "fields=0\n"},
        // Values that only describe the table (time, block size, byte-order flags the reader does
        // not consult, an empty code page) fall back to their defaults.
        HeaderCase{"UnreadableDescriptiveValuesKeepDefaults",
                   "<QvxTableHeader><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                   "<CreateUtcTime>yesterday</CreateUtcTime><TableName>T</TableName>"
                   "<UsesSeparatorByte>true</UsesSeparatorByte><BlockSize>many</BlockSize><Fields>"
                   "<QvxFieldHeader><FieldName>y</FieldName><LittleEndian>yes</LittleEndian><CodePage></CodePage>"
                   "<FixPointDecimals>1</FixPointDecimals><FieldFormat><nDec>x</nDec></FieldFormat>"
                   "</QvxFieldHeader><QvxFieldHeader><FieldName>z</FieldName><ByteWidth>1</ByteWidth>"
                   "</QvxFieldHeader></Fields></QvxTableHeader>",
                   "major=1 minor=0 time=2023-03-15 00:00:00 table=T sep=1 block=0 fields=2\n"
                   "[y] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=2 fpd=1 fmt=UNKNOWN/0/0///\n"
                   "[z] QVX_TEXT() QVX_COUNTED QVX_NULL_NEVER le=0 be=0 cp=65001 bw=1 fpd=0 fmt=UNKNOWN/0/0///\n"}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// ---- values that decide how records are read must be readable ----------------------------------

struct HeaderErrorCase {
    const char* name;
    std::string header;
    std::string message;
};

class QvxHeaderParseError : public ::testing::TestWithParam<HeaderErrorCase> {};

TEST_P(QvxHeaderParseError, NamesWhatCannotBeRead)
{
    TQVXFile q;
    try {
        q.SetXmlHeader(GetParam().header);
        ADD_FAILURE() << "no error";
    } catch (const EFormatError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvxHeaderParseError,
    ::testing::Values(
        HeaderErrorCase{"UnknownType",
                        "<QvxTableHeader>" + Table + "<Fields>" + QvxField("a", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 2) +
                            QvxField("u", "QVX_FOO", "QVX_COUNTED", "QVX_NULL_NEVER", 3) + "</Fields></QvxTableHeader>",
                        "Field 2 of the QVX header could not be read: unknown Type 'QVX_FOO'"},
        HeaderErrorCase{"UnknownExtent",
                        "<QvxTableHeader>" + Table + "<Fields>" +
                            QvxField("u", "QVX_TEXT", "QVX_BAR", "QVX_NULL_NEVER", 3) + "</Fields></QvxTableHeader>",
                        "Field 1 of the QVX header could not be read: unknown Extent 'QVX_BAR'"},
        HeaderErrorCase{"UnknownNullRepresentation",
                        "<QvxTableHeader>" + Table + "<Fields>" +
                            QvxField("u", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_SOMETIMES", 3) + "</Fields></QvxTableHeader>",
                        "Field 1 of the QVX header could not be read: unknown NullRepresentation 'QVX_NULL_SOMETIMES'"},
        HeaderErrorCase{"ByteWidthNotANumber",
                        "<QvxTableHeader>" + Table +
                            "<Fields><QvxFieldHeader><FieldName>y</FieldName><ByteWidth>four</ByteWidth>"
                            "</QvxFieldHeader></Fields></QvxTableHeader>",
                        "Field 1 of the QVX header could not be read: ByteWidth 'four' is not a whole number"},
        HeaderErrorCase{"UnclosedFieldBlock",
                        "<QvxTableHeader>" + Table + "<Fields>" + QvxField("a", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 2) +
                            "<QvxFieldHeader><FieldName>b</FieldName></Fields></QvxTableHeader>",
                        "Field 2 of the QVX header could not be read: its <QvxFieldHeader> block is not closed"},
        HeaderErrorCase{"SeparatorNeitherTrueNorFalse",
                        "<QvxTableHeader><TableName>T</TableName><UsesSeparatorByte>maybe</UsesSeparatorByte>"
                        "</QvxTableHeader>",
                        "The QVX header could not be read: UsesSeparatorByte 'maybe' is neither true nor false"}),
    [](const ::testing::TestParamInfo<HeaderErrorCase>& i) { return std::string(i.param.name); });

// ---- framing: the header ends at the first byte 0 --------------------------------------------

struct FramingCase {
    const char* name;
    std::string file;
    std::string header;  // FileXmlHeader
    int records;         // -1: reading the records raises, the file ends early
};

class QvxHeaderFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(QvxHeaderFraming, FindsTheHeaderAndTheFirstRecord)
{
    TempDir dir;
    const std::string name = dir.file("f.qvx");
    WriteFileBytes(name, GetParam().file);
    TQVXFile q;
    OpenQvx(q, name);
    EXPECT_EQ(q.FileXmlHeader, GetParam().header);
    if (GetParam().records < 0)
        EXPECT_THROW(ReadAllRows(q), EFormatError);
    else
        EXPECT_EQ(ReadAllRows(q).size(), size_t(GetParam().records));
}

const std::string OneDual = QvxHeaderText({QvxField("d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0)});
const std::string NoFields = "<QvxTableHeader><TableName>\xFF</TableName></QvxTableHeader>";

INSTANTIATE_TEST_SUITE_P(
    Cases, QvxHeaderFraming,
    ::testing::Values(FramingCase{"RecordsFollowTheZeroByte", OneDual + H("00 1E 04 61 00 1C"), OneDual, 1},
                      // No byte 0: every byte but the last is header text; no end byte follows.
                      FramingCase{"NoZeroByte", OneDual + "X", OneDual, -1},
                      FramingCase{"InvalidUtf8InHeaderIsReplaced", NoFields + H("00"),
                                  "<QvxTableHeader><TableName>\xEF\xBF\xBD</TableName></QvxTableHeader>", 0},
                      FramingCase{"BomDeclarationAndCommentBeforeTheHeader",
                                  "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\n" + OneDual +
                                      H("00 1E 04 61 00 1C"),
                                  "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\n" + OneDual, 1}),
    [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

// ---- files that are no QVX, or whose header is cut: an error, never an empty table --------------

struct ForeignCase {
    const char* name;
    std::string file;
    std::string message;
};

class QvxHeaderForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(QvxHeaderForeign, RaisesInsteadOfAnEmptyTable)
{
    TempDir dir;
    const std::string name = dir.file("x.qvx");
    WriteFileBytes(name, GetParam().file);
    TQVXFile q;
    q.FileName = name;
    try {
        q.ReadHeader();
        ADD_FAILURE() << "no error";
    } catch (const EFormatError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

const std::string NotQvx = "Not a QVX file: it does not start with a <QvxTableHeader> element";
const std::string Truncated = "The QVX header is incomplete: the file is truncated";

INSTANTIATE_TEST_SUITE_P(
    Cases, QvxHeaderForeign,
    ::testing::Values(ForeignCase{"EmptyFile", "", "Not a QVX file: the file is empty"},
                      ForeignCase{"PlainText", "Name\tAmount\nx\t1\n", NotQvx},
                      ForeignCase{"Png", H("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), NotQvx},
                      ForeignCase{"OnlyTheZeroByte", std::string(1, '\0'), NotQvx},
                      ForeignCase{"OtherXml", "<?xml version=\"1.0\"?><html><body/></html>", NotQvx},
                      ForeignCase{"QvdHeader", "<?xml version=\"1.0\"?>\r\n<QvdTableHeader></QvdTableHeader>" + H("00"),
                                  NotQvx},
                      ForeignCase{"OneByte", "<", Truncated},
                      ForeignCase{"OnlyTheDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", Truncated},
                      ForeignCase{"CutInsideTheFields", OneDual.substr(0, OneDual.find("</Fields>")), Truncated},
                      ForeignCase{"ZeroByteBeforeTheClosingTag",
                                  OneDual.substr(0, OneDual.find("</Fields>")) + H("00 1E 04 61 00 1C"),
                                  "The QVX header is incomplete: it has no closing </QvxTableHeader> tag"}),
    [](const ::testing::TestParamInfo<ForeignCase>& i) { return std::string(i.param.name); });

TEST(QvxHeaderRead, MissingFileIsNothing)
{
    TempDir dir;
    TQVXFile m;
    m.FileName = dir.file("missing.qvx");
    EXPECT_NO_THROW(m.ReadHeader());
    EXPECT_EQ(m.NumberOfFields(), 0);
    TTrValues row;
    EXPECT_FALSE(m.ReadRecord(row));
}

TEST(QvxHeaderRead, RealFileHeaders)
{
    TQVXFile q;
    OpenQvx(q, TestData("CurrencyExchangeRate.qvx"));
    EXPECT_EQ(Summary(q),
              "major=1 minor=0 time=2011-03-15 16:18:01 table=CurrencyExchangeRate sep=1 block=0 fields=2\n"
              "[LocalCurrency] QVX_QV_DUAL(QVX_QV_DUAL) QVX_QV_SPECIAL QVX_NULL_NEVER le=0 be=0 cp=65001 bw=0 fpd=0 "
              "fmt=UNKNOWN/0/0///\n"
              "[Exchange Rate] QVX_QV_DUAL(QVX_QV_DUAL) QVX_QV_SPECIAL QVX_NULL_NEVER le=0 be=0 cp=65001 bw=0 fpd=0 "
              "fmt=UNKNOWN/0/0///\n");
    EXPECT_EQ(q.FileXmlHeader.size(), 0x46CU);

    TQVXFile e;
    OpenQvx(e, TestData("test_expressor_single.qvx"));
    ASSERT_EQ(e.NumberOfFields(), 19);
    EXPECT_EQ(e.TableName, "test");
    EXPECT_EQ(e.Fields[2].FieldName, "InvoiceDate");
    EXPECT_EQ(e.Fields[2].FType, qvFAT_TIMESTAMP);
    EXPECT_EQ(e.Fields[2].Fmt, "YYYY-MM-DD hh:mm:ss.fff");
    EXPECT_EQ(e.Fields[14].FieldType, qvQVX_PACKED_BCD);
    EXPECT_EQ(e.Fields[14].ByteWidth, 18);
    EXPECT_EQ(e.Fields[14].FixPointDecimals, 4);
    EXPECT_EQ(e.Fields[18].FieldName, "ofDaystoShip");
}

// ---- generating -------------------------------------------------------------------------------

TEST(QvxHeaderWrite, DualTableHeaderText)
{
    TQVXFile q;
    q.CreateUtcTime = StrToDateTimeFmt("2024-05-06 07:08:09", QvdHeaderDateFormat);
    q.TableName = "Sales & <Costs>";
    q.SetNumberOfFields(1);
    q.Fields[0].FieldName = "R&D";
    q.Fields[0].FType = qvFAT_MONEY;
    q.Fields[0].Fmt = "x";
    q.SetDualType(true);
    EXPECT_EQ(q.XmlHeader(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "<QvxTableHeader>\r\n<MajorVersion>1</MajorVersion>\r\n<MinorVersion>0</MinorVersion>\r\n"
              "<CreateUtcTime>2024-05-06 07:08:09</CreateUtcTime>\r\n"
              "<TableName>Sales &amp; &lt;Costs&gt;</TableName>\r\n"
              "<UsesSeparatorByte>true</UsesSeparatorByte>\r\n<BlockSize>0</BlockSize>\r\n<Fields>\r\n"
              "<QvxFieldHeader>\r\n<FieldName>R&amp;D</FieldName>\r\n<Type>QVX_QV_DUAL</Type>\r\n"
              "<Extent>QVX_QV_SPECIAL</Extent>\r\n<NullRepresentation>QVX_NULL_NEVER</NullRepresentation>\r\n"
              "<LittleEndian>false</LittleEndian>\r\n<CodePage>65001</CodePage>\r\n<ByteWidth>0</ByteWidth>\r\n"
              "<FixPointDecimals>0</FixPointDecimals>\r\n<FieldFormat>\r\n<Type>UNKNOWN</Type>\r\n<nDec>0</nDec>\r\n"
              "<UseThou>0</UseThou>\r\n<Fmt></Fmt>\r\n<Dec></Dec>\r\n<Thou></Thou>\r\n</FieldFormat>\r\n"
              "<BigEndian>true</BigEndian>\r\n</QvxFieldHeader>\r\n</Fields>\r\n</QvxTableHeader>\r\n");

    // Parsed back, the texts come out as they went in.
    TQVXFile r;
    r.SetXmlHeader(q.XmlHeader());
    EXPECT_EQ(r.TableName, "Sales & <Costs>");
    ASSERT_EQ(r.NumberOfFields(), 1);
    EXPECT_EQ(r.Fields[0].FieldName, "R&D");
    EXPECT_EQ(r.Fields[0].FieldType, qvQVX_QV_DUAL);
    EXPECT_TRUE(r.Fields[0].BigEndian);
}

TEST(QvxHeaderWrite, NoFieldsAndDualTypeOff)
{
    TQVXFile q;
    const std::string h = q.XmlHeader();
    EXPECT_NE(h.find("<Fields>\r\n</Fields>\r\n"), std::string::npos);

    // Switching dual off changes the flags only.
    q.SetNumberOfFields(2);
    q.SetDualType(true);
    q.SetDualType(false);
    EXPECT_FALSE(q.DualType());
    EXPECT_FALSE(q.Fields[1].DualType);
    EXPECT_EQ(q.Fields[1].FieldType, qvQVX_QV_DUAL);
    // Resizing resets every field, the old ones too.
    q.SetNumberOfFields(3);
    EXPECT_EQ(q.Fields[0].FieldType, qvQVX_TEXT);
    EXPECT_EQ(q.Fields[0].ByteWidth, 2);
    EXPECT_EQ(q.Fields[0].FNumericMarker, 6);
    EXPECT_EQ(q.Fields[0].FTextMarker, 4);
}

} // namespace
