#include "foundation/moxtools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "foundation/MoxNumbers.h"
#include "foundation/MoxUtf8.h"
#include "support/TestSupport.h"

using namespace lumo;

struct XmlCase {
    const char* source;
    const char* name;
    const char* expected;
};

class GetXmlTagValueTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(GetXmlTagValueTest, FindsTheFirstElementThatCloses)
{
    const XmlCase& c = GetParam();
    EXPECT_EQ(GetXmlTagValue(c.source, c.name), c.expected);
}

// An absent element and an empty one both give "", so callers cannot tell the two apart from the
// result alone.
INSTANTIATE_TEST_SUITE_P(Cases, GetXmlTagValueTest,
                         ::testing::Values(XmlCase{"<a><B>x</b></A>", "b", "x"},    // case ignored in both tags
                                           XmlCase{"<a><b></b></a>", "b", ""},       // empty element
                                           XmlCase{"<a><c>1</c></a>", "b", ""},      // absent
                                           XmlCase{"<X>1</X><X>2</X>", "X", "1"},    // first wins
                                           XmlCase{"<b/>", "b", ""},                 // self-closing counts as absent
                                           XmlCase{"<b> x\r\n</b>", "b", " x\r\n"},  // untrimmed
                                           XmlCase{"<b a=\"1\">x</b>", "b", ""},     // attributes are not parsed
                                           XmlCase{"x</b>", "b", ""},                // no opening tag
                                           XmlCase{"<b>R&amp;D</b>", "b", "R&amp;D"} // raw text kept
                                           ));

TEST(XmlText, DecodesEntitiesAndCharacterReferences)
{
    EXPECT_EQ(XmlDecode("R&amp;D &lt;x&gt; &apos;a&apos; &quot;q&quot;"), "R&D <x> 'a' \"q\"");
    // Decimal and hexadecimal references both become UTF-8: U+00E9 takes the two bytes C3 A9,
    // U+1F600 the four bytes F0 9F 98 80.
    EXPECT_EQ(XmlDecode("&#65;&#x42;&#xe9;&#x1F600;"), "AB\xC3\xA9\xF0\x9F\x98\x80");
    // Not entities: left as they stand.
    EXPECT_EQ(XmlDecode("a & b &unknown; &#xZZ; &#;"), "a & b &unknown; &#xZZ; &#;");
    // Escaping covers only &, < and >. Quotes stay as they are, although XmlDecode also
    // understands &quot; and &apos;.
    EXPECT_EQ(XmlEscape("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(XmlDecode(XmlEscape("x<&>y")), "x<&>y");
}

struct SplitCase {
    const char* source;
    const char* delimiter;
    std::vector<std::string> parts;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, SplitsAtEveryDelimiter)
{
    const SplitCase& c = GetParam();
    // Starts with an old entry to prove that SplitText replaces the contents of the vector instead
    // of adding to them.
    std::vector<std::string> parts{"stale"};
    SplitText(c.source, c.delimiter, parts);
    EXPECT_EQ(parts, c.parts);
}

// A text with n delimiters gives n + 1 parts, empty ones included: "a|b|" has two and gives three.
// An empty source still gives one empty part, but an empty delimiter gives no parts at all.
INSTANTIATE_TEST_SUITE_P(Cases, SplitTextTest,
                         ::testing::Values(SplitCase{"a|b", "|", {"a", "b"}}, SplitCase{"a|b|", "|", {"a", "b", ""}},
                                           SplitCase{"|a", "|", {"", "a"}}, SplitCase{"a||b", "|", {"a", "", "b"}},
                                           SplitCase{"", "|", {""}}, SplitCase{"abc", "|", {"abc"}},
                                           SplitCase{"a|b", "", {}}, SplitCase{"a,,b", ",", {"a", "", "b"}}));

struct FloatCase {
    double value;
    const char* english;
    const char* comma;
};

class FloatToStrTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatToStrTest, GeneralFormWithFifteenDigits)
{
    const FloatCase& c = GetParam();
    TFormatSettings en = TFormatSettings::English();
    TFormatSettings de = en;
    // Both separators are swapped, yet the thousand separator must not show up: 123456789012345 is
    // expected without grouping under either setting.
    de.DecimalSeparator = ",";
    de.ThousandSeparator = ".";
    EXPECT_EQ(FloatToStr(c.value, en), c.english);
    EXPECT_EQ(FloatToStr(c.value, de), c.comma);
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(c.english, back, en));
    ASSERT_TRUE(TryStrToFloat(c.comma, back, de));
}

// The values sit on the edges of the format. 0.1 + 0.2 is slightly above 0.3 and loses the excess
// at 15 digits. A number with 16 digits before the point turns to exponent form, its last digits
// 56 rounded to 6. On the small side 0.00001 is still fixed and 0.000001 becomes 1E-6. Exponents
// carry no plus sign and no leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToStrTest,
    ::testing::Values(FloatCase{1.5, "1.5", "1,5"}, FloatCase{3, "3", "3"}, FloatCase{-3, "-3", "-3"},
                      FloatCase{0, "0", "0"}, FloatCase{0.1 + 0.2, "0.3", "0,3"}, FloatCase{-0.665, "-0.665", "-0,665"},
                      FloatCase{123456789012345.0, "123456789012345", "123456789012345"},
                      FloatCase{1234567890123456.0, "1.23456789012346E15", "1,23456789012346E15"},
                      FloatCase{1e20, "1E20", "1E20"}, FloatCase{0.00001, "0.00001", "0,00001"},
                      FloatCase{0.000001, "1E-6", "1E-6"}, FloatCase{1.5e-10, "1.5E-10", "1,5E-10"},
                      FloatCase{41705.4619126157, "41705.4619126157", "41705,4619126157"},
                      FloatCase{2.675, "2.675", "2,675"}, FloatCase{99999999999999.9, "99999999999999.9", "99999999999999,9"}));

TEST(Numbers, ParsingFollowsTheLocaleAndRejectsGarbage)
{
    TFormatSettings en = TFormatSettings::English();
    TFormatSettings de = en;
    de.DecimalSeparator = ",";
    double v = 0;
    // Blanks around the number are accepted, while the list below shows that a blank inside it, as
    // in "1 000", is not.
    EXPECT_TRUE(TryStrToFloat(" -1.25e2 ", v, en));
    EXPECT_DOUBLE_EQ(v, -125);
    EXPECT_TRUE(TryStrToFloat("1,5", v, de));
    EXPECT_DOUBLE_EQ(v, 1.5);
    // All of these are parsed with the comma as decimal separator, which is why "1.5" belongs to
    // the bad ones.
    for (const char* bad : {"", "abc", "1.5", "1,5x", "1e", "--1", "1 000"})
        EXPECT_FALSE(TryStrToFloat(bad, v, de)) << bad;
    EXPECT_FALSE(TryStrToFloat("1,5", v, en));
    // The syntax is right but the value is beyond the range of a double, so it has to be refused
    // and not returned as infinity.
    EXPECT_FALSE(TryStrToFloat("1e999", v, en));

    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    // A leading $ marks a hexadecimal number.
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt64("9000000000"), 9000000000LL);
    // Caught by hand because the message is checked too, not just the type. FAIL() is reached only
    // when nothing was thrown.
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt(""), EConvertError);
    // 9000000000 is above 2147483647, the largest 32-bit value, so StrToInt throws where
    // StrToInt64 accepted the same text.
    EXPECT_THROW(StrToInt("9000000000"), EConvertError);
}

TEST(Text, CaseAndLengthHelpers)
{
    EXPECT_EQ(UpperCaseAscii("abc\xC3\xA9"), "ABC\xC3\xA9");
    EXPECT_EQ(UpperCaseUtf8("m\xC3\xA4rz"), "M\xC3\x84RZ");
    EXPECT_EQ(ReplaceAllNoCase("<String>a</STRING><string>b</String>", "</string>", ","), "<String>a,<string>b,");
    EXPECT_EQ(Utf16Length("a\xC3\xA9\xF0\x9F\x98\x80"), 4u); // a, e-acute, one surrogate pair
    // Runs of eight ASCII bytes are counted whole: other characters before, inside and after them.
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("abcdefgh"), 8u);
    EXPECT_EQ(Utf16Length("abcdefghijklmnopq"), 17u);
    EXPECT_EQ(Utf16Length("abcdefgh\xC3\xA9"), 9u);
    EXPECT_EQ(Utf16Length("abcdefg\xC3\xA9xyzxyzxyz"), 17u);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80" "abcdefghijklmnop"), 18u);
    EXPECT_EQ(Utf16Length("abcdefghijklmnop\xF0\x9F\x98\x80"), 18u);
    EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
}

namespace {
struct Utf16CutCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
    size_t units;
    std::string expected;
};

class CutToUtf16UnitsTest : public ::testing::TestWithParam<Utf16CutCase> {};

TEST_P(CutToUtf16UnitsTest, KeepsWholeCharactersWithinTheUnits)
{
    const Utf16CutCase& c = GetParam();
    const std::string cut(CutToUtf16Units(c.text, c.units));
    EXPECT_EQ(cut, c.expected);
    // Checked apart from the expected text, so that a wrong expectation in a new case cannot hide
    // a result that is too long or broken.
    EXPECT_LE(Utf16Length(cut), c.units);
    EXPECT_TRUE(IsValidUtf8(cut));
}

// e-acute takes 2 bytes, a CJK character 3, an emoji 4 bytes and two units (a surrogate pair).
INSTANTIATE_TEST_SUITE_P(
    Cases, CutToUtf16UnitsTest,
    ::testing::Values(Utf16CutCase{"fits", "abc", 3, "abc"}, Utf16CutCase{"ascii", "abcdef", 4, "abcd"},
                      Utf16CutCase{"empty", "", 2, ""}, Utf16CutCase{"no_units", "abc", 0, ""},
                      Utf16CutCase{"two_byte", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
                      Utf16CutCase{"three_byte", "\xE4\xB8\xAD\xE4\xB8\xAD", 1, "\xE4\xB8\xAD"},
                      Utf16CutCase{"pair_fits", "a\xF0\x9F\x98\x80" "b", 3, "a\xF0\x9F\x98\x80"},
                      // One unit left for a pair: the pair goes whole, never half.
                      Utf16CutCase{"pair_does_not_fit", "a\xF0\x9F\x98\x80" "b", 2, "a"},
                      // More bytes than units, yet every character fits.
                      Utf16CutCase{"fits_in_units_not_bytes", "\xC3\xA9\xE4\xB8\xAD", 2, "\xC3\xA9\xE4\xB8\xAD"}),
    [](const auto& info) { return info.param.name; });
} // namespace

TEST(Numbers, DigitsAreGroupedInThreesFromTheRight)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""},       {"7", "7"},           {"12", "12"},
                                                         {"123", "123"}, {"1234", "1,234"},    {"123456", "123,456"},
                                                         {"1234567", "1,234,567"}};
    for (const auto& [digits, grouped] : cases) {
        // The text already in the string must survive, as the function appends.
        std::string out = "=";
        AppendGroupedDigits(out, digits, ",");
        EXPECT_EQ(out, std::string("=") + grouped) << digits;
    }
    std::string wide;
    AppendGroupedDigits(wide, "1234567", "\xC2\xA0"); // a separator of more than one byte
    EXPECT_EQ(wide, "1\xC2\xA0" "234\xC2\xA0" "567");
    TFormatSettings fs = TFormatSettings::English();
    fs.ThousandSeparator = ".";
    fs.DecimalSeparator = ",";
    // The fraction .891 is rounded to two places, and the sign stands outside the grouping.
    EXPECT_EQ(FormatThousands(-1234567.891, 2, fs), "-1.234.567,89");
    EXPECT_EQ(FormatThousands(-0.001, 2, fs), "0,00"); // no sign on a value shown as zero
}

TEST(Files, CleanFileNameStripsQuotesAndExpandsDocuments)
{
    test::TempDir dir;
    const std::string docs = dir.file("Docs");
    // The documents folder is looked up in user-dirs.dirs below XDG_CONFIG_HOME. Pointing the
    // variable at the temporary directory keeps the result independent of the user's real folders.
    test::WriteFileBytes(dir.file("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + docs + "\"\n");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(CleanFileName("\"<CommonDocumentsDir>/a.qvd\""), docs + "/a.qvd");
    // A quote at one end only is removed as well.
    EXPECT_EQ(CleanFileName("\"plain.qvd"), "plain.qvd");
    EXPECT_EQ(CleanFileName("<commondocumentsdir>/x"), "<commondocumentsdir>/x"); // exact case only
    // The environment belongs to the whole process, so leaving the variable set would send later
    // tests to a deleted directory.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Files, IsFileInUseSeesExclusiveLocks)
{
    test::TempDir dir;
    const std::string name = dir.file("locked.txt");
    EXPECT_FALSE(IsFileInUse(name)); // missing
    test::WriteFileBytes(name, "x");
    EXPECT_FALSE(IsFileInUse(name));
    // Locks of flock and F_OFD_SETLK belong to the open file description, not to the process. That
    // lets one process hold the lock here and still see it as foreign through another open of the
    // file. Classic F_SETLK locks would not conflict within a process.
    int fd = open(name.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(IsFileInUse(name));
    flock(fd, LOCK_UN);
    EXPECT_FALSE(IsFileInUse(name));
    // The zeroed start and length mean the whole file, and F_OFD_SETLK requires l_pid to be 0.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    EXPECT_TRUE(IsFileInUse(name));
    // Closing the last descriptor of the open file releases its lock, without an explicit unlock.
    close(fd);
    EXPECT_FALSE(IsFileInUse(name));
}

TEST(Files, AppendFileToFileAndSizes)
{
    test::TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    test::WriteFileBytes(a, "abc");
    AppendFileToFile(a, b); // creates the destination
    AppendFileToFile(a, b);
    EXPECT_EQ(test::ReadFileBytes(b), "abcabc");
    AppendFileToFile(dir.file("missing"), b); // leaves it as it was
    EXPECT_EQ(FileSizeByName(b), 6);
    // A missing file is an error here, not size 0, whereas AppendFileToFile above accepts a
    // missing source.
    EXPECT_THROW(FileSizeByName(dir.file("missing")), EInOutError);
}

TEST(Platform, NamesAndSuffix)
{
    EXPECT_STREQ(PlatformSuffix(), sizeof(void*) == 8 ? " (64bit)" : " (32bit)");
    EXPECT_FALSE(UserName().empty());
    // Only a dot in the last path component starts an extension. The dot in the directory "/a.b"
    // must not be taken for one, as the next line shows.
    EXPECT_EQ(ChangeFileExt("/a.b/c.qvd", ".qvdv"), "/a.b/c.qvdv");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".qvdv"), "/a.b/c.qvdv");
    EXPECT_EQ(ExtractFileExtLower("/x/Data.QVD"), ".qvd");
    EXPECT_EQ(ExtractFileExtLower("/x.y/Data"), "");
}

TEST(Numbers, DecimalFastPathAgreesWithFifteenDigitRounding)
{
    // %.15g is the reference in the fixed-notation range both share.
    std::mt19937_64 rng(7);
    TFormatSettings en = TFormatSettings::English();
    auto reference = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v);
        return std::string(buf);
    };
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 4) {
        // The cast to a signed type comes before the subtraction, which would otherwise wrap
        // around for small draws. The values run from -10000000.00 to 9999999.99.
        case 0: v = double(int64_t(rng() % 2000000000) - 1000000000) / 100.0; break;       // two decimals
        case 1: v = double(int64_t(rng() % 100000000)) / 10000.0; break;                   // four decimals
        // Adding 0.1 and 0.2 one after the other leaves small binary errors, so the value lies
        // beside a short decimal and not on the nearest double to it.
        case 2: v = double(int64_t(rng() % 1000000)) / 1000.0 + 0.1 + 0.2; break;          // near-decimals
        // A whole number below 2^52 divided by a power of two up to 2^59 gives many digits and
        // magnitudes.
        default: v = std::ldexp(double(rng() % (1ull << 52)), -int(rng() % 60)); break;    // anything
        }
        // Outside this range the two formats differ by design: %.15g writes 0.00001 as 1e-05,
        // while FloatToStr gives 0.00001.
        if (std::fabs(v) < 1e-4 || std::fabs(v) >= 1e15 || v == 0)
            continue;
        // Stops at the first mismatch and prints the value in hexadecimal, which identifies the
        // exact double.
        ASSERT_EQ(FloatToStr(v, en), reference(v)) << std::hexfloat << v;
    }
}

// The length a profile measures without writing the text must be the written text's, in every
// notation and near every rounding that the written form decides (ties, powers of ten,
// 15-digit carries), with a one-byte and a two-byte decimal separator.
TEST(Numbers, FloatTextUnitsIsTheLengthOfTheWrittenText)
{
    TFormatSettings en = TFormatSettings::English();
    TFormatSettings arabic = en;
    arabic.DecimalSeparator = "\xD9\xAB"; // one UTF-16 unit in two bytes
    std::vector<double> values = {0, -0.0, 1, -1, 0.5, 2.675, 0.1 + 0.2, 1e-5, 9.99999e-6, 1e-6, 1e15, 1e15 - 1,
                                  999999999999999.4, 999999999999999.5, 99999999999999.95, 123456789012345.5,
                                  0.000123456789012345, 1e300, -1e-300, 5e-324, HUGE_VAL, -HUGE_VAL, std::nan("")};
    std::mt19937_64 rng(11);
    for (int e = -8; e <= 17; ++e) {
        const double p = std::pow(10.0, e);
        for (double m : {1.0, 0.5, 5.0, 9.999999999999995, 9.9999999999999995, 1.000000000000005})
            for (int ulps = -3; ulps <= 3; ++ulps)
                values.push_back(m * p + ulps * std::ldexp(m * p, -52));
    }
    for (int i = 0; i < 300000; ++i) {
        double v;
        switch (i % 4) {
        case 0: v = double(int64_t(rng() % 100000000)) / 100.0 + double(rng() % 7) / 1000.0; break; // sums of decimals
        case 1: v = double(int64_t(rng() % 2000000000) - 1000000000) / 1000.0; break;                // three decimals
        case 2: v = std::ldexp(double(rng() % (1ull << 53)), int(rng() % 120) - 90); break;          // any size
        default: {
            const uint64_t bits = rng();
            std::memcpy(&v, &bits, 8); // any double at all
        }
        }
        values.push_back(v);
    }
    for (double v : values)
        for (const TFormatSettings* fs : {&en, &arabic})
            ASSERT_EQ(FloatTextUnits(v, *fs), Utf16Length(FloatToStr(v, *fs))) << std::hexfloat << v << " " << FloatToStr(v, *fs);
    for (int64_t v : {int64_t(0), int64_t(9), int64_t(10), int64_t(-10), int64_t(999999999999), INT64_MAX, INT64_MIN})
        EXPECT_EQ(IntegerTextLength(v), std::to_string(v).size()) << v;
}

