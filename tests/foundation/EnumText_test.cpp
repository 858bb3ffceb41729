#include "foundation/EnumText.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "qvx/QvxLib.h"

using namespace lumo;

namespace {

enum TColour : uint8_t { cRed, cGreen, cBlue };
constexpr const char* ColourNames[] = {"RED", "GREEN", "BLUE"};
constexpr TEnumTexts<TColour, std::size(ColourNames)> Colours(ColourNames);

TEST(EnumText, EveryValueRoundTrips)
{
    for (TColour c : {cRed, cGreen, cBlue}) {
        TColour back = cRed;
        ASSERT_TRUE(Colours.TryValue(Colours.Text(c), back)) << Colours.Text(c);
        EXPECT_EQ(back, c);
    }
    static_assert(std::string_view(Colours.Text(cBlue)) == "BLUE"); // usable at compile time
}

TEST(EnumText, UnknownTextsLeaveTheValueAlone)
{
    for (const char* text : {"", "Red", "red", " RED", "RED ", "PURPLE", "REDGREEN"}) {
        TColour c = cGreen;
        EXPECT_FALSE(Colours.TryValue(text, c)) << text;
        EXPECT_EQ(c, cGreen) << text;
    }
}

TEST(EnumText, AValuePastTheTableGetsTheFallback)
{
    EXPECT_STREQ(Colours.Text(static_cast<TColour>(3)), "");
    EXPECT_STREQ(Colours.Text(static_cast<TColour>(200), "UNKNOWN"), "UNKNOWN");
}

// The header texts a QVX writer spells, read back to the values they came from.
TEST(EnumText, QvxHeaderTextsRoundTrip)
{
    for (int v = 0; v <= qvQVX_QV_DUAL; ++v) {
        TqvFieldType t = qvQVX_TEXT;
        ASSERT_TRUE(TryQvxFieldTypeFromText(QvxFieldTypeText(TqvFieldType(v)), t)) << v;
        EXPECT_EQ(t, v);
    }
    for (int v = 0; v <= qvQVX_QV_SPECIAL; ++v) {
        TqvFieldExtent e = qvQVX_COUNTED;
        ASSERT_TRUE(TryQvxFieldExtentFromText(QvxFieldExtentText(TqvFieldExtent(v)), e)) << v;
        EXPECT_EQ(e, v);
    }
    for (int v = 0; v <= qvQVX_NULL_FLAG_SUPPRESS_DATA; ++v) {
        TqvFieldNullRepresentation n = qvQVX_NULL_NEVER;
        ASSERT_TRUE(TryQvxNullRepresentationFromText(QvxNullRepresentationText(TqvFieldNullRepresentation(v)), n));
        EXPECT_EQ(n, v);
    }
    for (int v = 0; v <= qvFAT_INTERVAL; ++v) {
        TqvFieldAttrType a = qvFAT_UNKNOWN;
        ASSERT_TRUE(TryQvxFieldAttrTypeFromText(QvxFieldAttrTypeText(TqvFieldAttrType(v)), a)) << v;
        EXPECT_EQ(a, v);
    }
    EXPECT_STREQ(QvxFieldTypeText(qvQVX_QV_DUAL), "QVX_QV_DUAL");
    EXPECT_STREQ(QvxNullRepresentationText(qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA), "QVX_NULL_FLAG_WITH_UNDEFINED_DATA");
    EXPECT_STREQ(QvxFieldAttrTypeText(qvFAT_TIMESTAMP), "TIMESTAMP");
    EXPECT_STREQ(QvxFieldExtentText(static_cast<TqvFieldExtent>(9)), "");
}

} // namespace
