/*
 * Checks the exact bytes TXmlWriter produces. Open starts a nested element, Element writes a
 * complete one on a line of its own, Close ends the innermost open element, and Finish ends those
 * still open and returns the text. Tags that end a line are followed by CR LF, and there is no
 * indentation.
 */
#include "foundation/XmlWriter.h"

#include <gtest/gtest.h>

#include "foundation/moxtools.h"

using namespace lumo;

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string written;
};

class XmlWriterEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XmlWriterEscapeTest, ElementTextIsEscapedAndReadsBack)
{
    const EscapeCase& c = GetParam();
    TXmlWriter x;
    x.Element("A", c.text);
    const std::string xml = x.Finish();
    EXPECT_EQ(xml, "<A>" + c.written + "</A>\r\n");
    // Reading back must undo exactly one level of escaping: "&amp;" is written as "&amp;amp;" and
    // has to return as "&amp;", not as "&".
    EXPECT_EQ(GetXmlTagText(xml, "A"), c.text);
}

// The UTF-8 literal is split before "e" because a hex escape takes in every hex digit that
// follows, and "e" is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlWriterEscapeTest,
    ::testing::Values(EscapeCase{"plain", "abc", "abc"}, EscapeCase{"ampersand", "R&D", "R&amp;D"},
                      EscapeCase{"angle_brackets", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
                      // An entity in the text is text: it must come back as written, not decoded.
                      EscapeCase{"entity_lookalike", "&amp;", "&amp;amp;"},
                      // Quotes need no escape in element text; other readers take them as they are.
                      EscapeCase{"quotes", "it's \"x\"", "it's \"x\""},
                      EscapeCase{"utf8_and_line_break", "Gr\xC3\xBC\xC3\x9F" "e\r\nx", "Gr\xC3\xBC\xC3\x9F" "e\r\nx"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlWriter, EmptyElementsKeepBothTags)
{
    TXmlWriter x;
    x.Element("Comment", "");
    x.Element("Fmt", std::string());
    // An opened element has a line break after its start tag even when nothing follows inside,
    // unlike an empty Element, whose tags stay together.
    x.Open("Fields");
    x.Close();
    EXPECT_EQ(x.Finish(), "<Comment></Comment>\r\n<Fmt></Fmt>\r\n<Fields>\r\n</Fields>\r\n");
}

TEST(XmlWriter, CloseEndsTheInnermostAndFinishClosesTheRest)
{
    TXmlWriter x;
    x.Open("Outer");
    x.Open("Inner");
    x.Element("Leaf", "1");
    // Close takes no name and ends Inner, so Second becomes its sibling within Outer. Finish then
    // ends Third, Second and Outer, in that order.
    x.Close();
    x.Open("Second");
    x.Open("Third");
    EXPECT_EQ(x.Finish(), "<Outer>\r\n<Inner>\r\n<Leaf>1</Leaf>\r\n</Inner>\r\n<Second>\r\n<Third>\r\n</Third>\r\n"
                          "</Second>\r\n</Outer>\r\n");

    TXmlWriter y;
    // A surplus Close must also leave the nesting intact, so that the element after it comes out
    // as usual.
    y.Close(); // nothing open: nothing written
    y.Element("A", "x");
    EXPECT_EQ(y.Finish(), "<A>x</A>\r\n");
}

TEST(XmlWriter, NumbersOfEveryWidth)
{
    TXmlWriter x;
    x.Element("Bias", -2);
    // Larger than 32 bits can hold (4294967295 at most), so a narrowing on the way would change
    // the digits.
    x.Element("Length", int64_t(5'000'000'000));
    x.Element("Width", uint8_t(200)); // a byte is a number, not a character
    x.Element("Zero", 0);
    EXPECT_EQ(x.Finish(), "<Bias>-2</Bias>\r\n<Length>5000000000</Length>\r\n<Width>200</Width>\r\n<Zero>0</Zero>\r\n");
}

TEST(XmlWriter, SmallHeaderBytes)
{
    TXmlWriter x;
    // Comes first, since XML allows the declaration only at the very start of a document.
    x.Declaration();
    x.Open("QvxTableHeader");
    x.Element("TableName", "Sales & Costs");
    x.Open("Fields");
    x.Open("QvxFieldHeader");
    x.Element("FieldName", "A");
    x.Element("ByteWidth", 2);
    // Ends QvxFieldHeader only; Fields and QvxTableHeader are left for Finish.
    x.Close();
    EXPECT_EQ(x.Finish(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                          "<QvxTableHeader>\r\n<TableName>Sales &amp; Costs</TableName>\r\n<Fields>\r\n"
                          "<QvxFieldHeader>\r\n<FieldName>A</FieldName>\r\n<ByteWidth>2</ByteWidth>\r\n"
                          "</QvxFieldHeader>\r\n</Fields>\r\n</QvxTableHeader>\r\n");
}

} // namespace
