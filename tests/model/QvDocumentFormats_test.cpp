// What a file says about its fields and itself survives a save: number formats, tags and
// comments of fields whose values keep their kind, the table's comment and lineage; fields that
// get new kinds of values are described as Qlik describes them.
#include <gtest/gtest.h>

#include <map>

#include "foundation/MoxXmlText.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
std::string HeaderOf(const std::string& file)
{
    const std::string bytes = ReadFileBytes(file);
    return bytes.substr(0, bytes.find('\0'));
}

// Per field name: the number format's elements, the tags and the comment, as raw header texts.
std::map<std::string, std::vector<std::string>> FieldDescriptions(const std::string& header)
{
    std::map<std::string, std::vector<std::string>> out;
    std::string_view rest = header;
    while (true) {
        const size_t a = FindNoCase(rest, "<QvdFieldHeader>");
        const size_t b = FindNoCase(rest, "</QvdFieldHeader>");
        if (a == std::string::npos || b == std::string::npos)
            break;
        const std::string_view f = rest.substr(a, b - a);
        std::vector<std::string> d;
        const std::string format = GetXmlTagValue(f, "NumberFormat");
        for (const char* e : {"Type", "nDec", "UseThou", "Fmt", "Dec", "Thou"})
            d.push_back(std::string(e) + "=" + GetXmlTagText(format, e));
        std::string tags = GetXmlTagValue(f, "Tags");
        for (const char* ws : {"\r", "\n", " "})
            tags = ReplaceAllNoCase(tags, ws, "");
        d.push_back("Tags=" + tags);
        d.push_back("Comment=" + GetXmlTagText(f, "Comment"));
        out[GetXmlTagText(f, "FieldName")] = d;
        rest = rest.substr(b + 17);
    }
    return out;
}

std::string TableTail(const std::string& header)
{
    // The lineage and the table comment, after the field list; the lines' spacing may differ.
    std::string tail = header.substr(FindNoCase(header, "<Lineage>"));
    std::string out;
    for (char c : tail)
        if (c != '\r' && c != '\n' && c != ' ')
            out += c;
    return out.substr(0, out.find("</Comment>"));
}
} // namespace

TEST(SavedFormats, RealFilesResavedUnchangedKeepEveryFieldsFormatTagsAndComment)
{
    TempDir dir;
    for (const char* source : {"small.qvd", "medium.qvd", "large.qvd", "empty_qvd.qvd"}) {
        TQvDocument d;
        d.LoadData(TestData(source), false);
        const std::string out = dir.file(std::string("resaved-") + source);
        d.SaveToFile(out, false);
        const std::string before = HeaderOf(TestData(source)), after = HeaderOf(out);
        const auto a = FieldDescriptions(before), b = FieldDescriptions(after);
        ASSERT_FALSE(a.empty()) << source;
        EXPECT_EQ(b, a) << source;
        EXPECT_EQ(TableTail(after), TableTail(before)) << source;
    }
}

TEST(SavedFormats, TagsCommentsAndLineageAreWrittenAsRead)
{
    TempDir dir;
    std::string h = MakeQvd({RawField{"A", 0, 8, 0, SymInt(1) + SymInt(2), 2, "INTEGER",
                                      "<String>$numeric</String><String>my tag &amp; more</String>"}},
                            1, 1, std::string(1, '\0'));
    const std::string tail = "<Lineage><LineageInfo><Discriminator>lib://x/&lt;y&gt;.csv\nsecond line</Discriminator>"
                             "<Statement>LOAD * FROM x</Statement></LineageInfo></Lineage>"
                             "<Comment>Sales &amp; costs</Comment>\r\n</QvdTableHeader>";
    h.replace(h.find("</QvdTableHeader>"), 17, tail);
    h = ReplaceAllNoCase(h, "<Comment></Comment>", "<Comment>field note</Comment>");
    WriteFileBytes(dir.file("in.qvd"), h);
    TQvDocument d;
    d.LoadData(dir.file("in.qvd"), false);
    d.SaveToFile(dir.file("out.qvd"), false);
    TQvdFile r;
    OpenQvd(r, dir.file("out.qvd"));
    ASSERT_EQ(r.Store().NumberOfFields(), 1);
    EXPECT_EQ(r.Store().Fields[0].TagList, (std::vector<std::string>{"$numeric", "my tag & more"}));
    EXPECT_EQ(r.Store().Fields[0].FTypeName, "INTEGER");
    EXPECT_EQ(r.Store().Fields[0].Comment, "field note");
    EXPECT_EQ(r.Comment, "Sales & costs");
    EXPECT_EQ(r.Lineage, (std::vector<TQvdLineageInfo>{{"lib://x/<y>.csv\nsecond line", "LOAD * FROM x"}}));
}

// Fields whose values change kind, and new fields, are described from their values.
TEST(SavedFormats, FieldsOfNewKindsGetQliksFormat)
{
    struct Case {
        const char* name;
        std::vector<std::string> values; // typed into the rows of a new field, in order
        std::string type;
        std::vector<std::string> tags;
        std::string dec;
    };
    const std::vector<Case> cases = {
        {"integers", {"1", "42", "-7"}, "INTEGER", {"$numeric", "$integer"}, "."},
        {"reals", {"1.5", "2", "-0.25"}, "REAL", {"$numeric"}, "."},
        {"dates", {"2020-01-01", "2021-12-31"}, "DATE", {"$numeric", "$integer", "$timestamp", "$date"}, ""},
        {"timestamps", {"2020-01-01 10:30:00", "2021-12-31 00:00:01"}, "TIMESTAMP", {"$numeric", "$timestamp"}, ""},
        {"ascii texts", {"abc", "x y"}, "UNKNOWN", {"$ascii", "$text"}, ""},
        {"other texts", {"abc", "\xC3\xA9t\xC3\xA9"}, "UNKNOWN", {"$text"}, ""},
    };
    TempDir dir;
    for (const Case& k : cases) {
        TQvDocument d;
        d.FormatSettings = TFormatSettings::English();
        d.LoadData(TestData("small.qvd"), false);
        TDatArray& t = d.DD();
        t.InsertCol(0);
        t.FP[0]->FieldName = "New";
        for (size_t r = 0; r < k.values.size(); ++r)
            t.SetCellValue(int64_t(r), 0, k.values[r]);
        d.SaveToFile(dir.file("out.qvd"), false);
        TQvdFile r;
        OpenQvd(r, dir.file("out.qvd"));
        ASSERT_EQ(r.Store().Fields[0].FieldName, "New") << k.name;
        EXPECT_EQ(r.Store().Fields[0].FTypeName, k.type) << k.name;
        EXPECT_EQ(r.Store().Fields[0].TagList, k.tags) << k.name;
        EXPECT_EQ(r.Store().Fields[0].Dec, k.dec) << k.name;
        EXPECT_EQ(r.Store().Fields[1].FTypeName, "UNKNOWN") << k.name; // the file's fields keep theirs
        EXPECT_TRUE(r.Store().Fields[1].TagList.empty()) << k.name;
    }
}

TEST(SavedFormats, AnEditThatChangesAFieldsKindRedescribesOnlyThatField)
{
    TempDir dir;
    // A: all Null, formatted INTEGER; B: doubles formatted INTEGER; C: texts with a comment.
    std::string h = MakeQvd({RawField{"A", 0, 0, -2, "", 0, "INTEGER", "<String>$numeric</String>"},
                             RawField{"B", 0, 1, 0, SymDouble(1) + SymDouble(2), 2, "INTEGER",
                                      "<String>$numeric</String><String>$integer</String>"},
                             RawField{"C", 1, 7, 0, SymText("x") + SymText("y"), 2, "UNKNOWN", "<String>$text</String>"}},
                            1, 2, std::string("\x00\x03", 2));
    WriteFileBytes(dir.file("in.qvd"), h);
    TQvDocument d;
    d.LoadData(dir.file("in.qvd"), false);
    d.DD().SetCellValue(0, 0, "2020-05-06"); // a date into the empty field
    d.DD().SetCellValue(1, 1, "2.5");        // a fraction among integers
    d.DD().SetCellValue(0, 2, "z");          // a text among texts: C keeps its format
    d.SaveToFile(dir.file("out.qvd"), false);
    TQvdFile r;
    OpenQvd(r, dir.file("out.qvd"));
    EXPECT_EQ(r.Store().Fields[0].FTypeName, "DATE");
    EXPECT_EQ(r.Store().Fields[0].TagList, (std::vector<std::string>{"$numeric", "$integer", "$timestamp", "$date"}));
    EXPECT_EQ(r.Store().Fields[1].FTypeName, "REAL");
    EXPECT_EQ(r.Store().Fields[1].TagList, (std::vector<std::string>{"$numeric"}));
    EXPECT_EQ(r.Store().Fields[2].FTypeName, "UNKNOWN");
    EXPECT_EQ(r.Store().Fields[2].TagList, (std::vector<std::string>{"$text"}));
}
