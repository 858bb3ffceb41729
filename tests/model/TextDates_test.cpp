/*
 * Checks date forms made of digits: a pattern such as DD.MM.YYYY becomes a TDateForm, whose Parse
 * turns a cell's text into a day number and tells whether a time of day was read with it. Tables
 * of cases drive the reading, the refusal of bad patterns by the constructor, and the translation
 * of strftime formats into patterns. Expected days come from TryEncodeDate through a small helper.
 * The last test changes LC_ALL for the whole process and puts it back.
 */
#include "model/TextDates.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"

using namespace lumo;

namespace {
// A date that cannot be encoded is reported but does not stop the caller, which goes on with v as
// the call left it.
double Day(int y, int m, int d)
{
    double v = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, v));
    return v;
}
} // namespace

TEST(TextDates, FormsReadTheirDatesAndNothingElse)
{
    const double jan5 = Day(2024, 1, 5), may1 = Day(2024, 5, 1);
    // The value and time columns count just where date is true. A time is a fraction of a day:
    // 13:30 adds 13.5 / 24 = 0.5625.
    const struct {
        const char* pattern;
        const char* text;
        bool date;
        double value;
        bool time;
    } cases[] = {
        {"DD.MM.YYYY", "05.01.2024", true, jan5, false},
        {"DD.MM.YYYY", "5.1.2024", true, jan5, false},
        {"DD.MM.YYYY", "5.1.24", false, 0, false},          // the year has four digits
        {"DD/MM/YY", "05/01/2024", true, jan5, false},        // a locale's YY also reads 2024
        {"DD/MM/YY", "05/01/024", false, 0, false},
        {"YYMMDD", "240105", true, jan5, false},             // touching: two digits only
        {"YYMMDD", "20240105", false, 0, false},
        {"DD.MM.YYYY", "32.01.2024", false, 0, false},
        {"DD.MM.YYYY", "29.02.2023", false, 0, false},      // no leap day that year
        {"DD.MM.YYYY", "05.01.2024x", false, 0, false},
        {"DD.MM.YYYY", "05.01.2024 13:30", true, jan5 + 13.5 / 24, true},
        {"DD.MM.YYYY", "05.01.2024 7:00:30.5", true, jan5 + (7 * 3600 + 30.5) / 86400, true},
        {"DD.MM.YYYY", "05.01.2024 24:00", false, 0, false},
        {"DD.MM.YYYY", "05.01.2024 13:3", false, 0, false},
        {"DD.MM.YYYY", "05.01.2024 ", false, 0, false},
        {"DD.MM.YYYY", "1.5", false, 0, false},             // a number stays a number
        {"M/D/YYYY", "1/5/2024", true, jan5, false},
        {"M/D/YYYY", "5/1/2024", true, may1, false},
        {"M/D/YYYY", "13/1/2024", false, 0, false},
        {"DD/MM/YYYY", "01/05/2024", true, may1, false},
        {"MM/DD/YY", "01/05/24", true, jan5, false},
        {"MM/DD/YY", "01/05/69", true, Day(1969, 1, 5), false}, // 69 and later: the 1900s
        {"MM/DD/YY", "01/05/68", true, Day(2068, 1, 5), false},
        {"YYYY. MM. DD.", "2024. 01. 05.", true, jan5, false}, // literal text after the year
        {"YYYY. MM. DD.", "2024. 01. 05", false, 0, false},
        {"YYYYMMDD", "20240105", true, jan5, false},          // touching parts take two digits
        {"YYYYMMDD", "2024015", false, 0, false},
        {"DDMMYYYY", "05012024", true, jan5, false},
    };
    for (const auto& c : cases) {
        const TDateForm form(c.pattern);
        // No expected value is negative, so -1 shows up if Parse accepts a text without writing v.
        double v = -1;
        bool time = false;
        EXPECT_EQ(form.Parse(c.text, v, time), c.date) << c.pattern << " " << c.text;
        if (c.date) {
            EXPECT_NEAR(v, c.value, 1e-9) << c.pattern << " " << c.text;
            EXPECT_EQ(time, c.time) << c.pattern << " " << c.text;
        }
    }
    double v;
    bool time;
    // A form made without a pattern accepts no text here; v and time are not read afterwards, so
    // they can stay unset.
    EXPECT_FALSE(TDateForm().Parse("05.01.2024", v, time));
}

TEST(TextDates, PatternsThatAreNoFormAreRefused)
{
    for (const char* bad : {"", "DD.MM", "DD.MM.YYYY.DD", "DDD.MM.YYYY", "DD.MM.YYY", "DD1MM1YYYY", "hh:mm",
                            "DD.MM.YYYY hh:mm", "[DD.MM.YYYY]"}) {
        try {
            TDateForm f(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            // Other exception types are not caught here, so they escape and fail the test.
            EXPECT_NE(std::string(e.what()).find("is not a date pattern"), std::string::npos) << e.what();
        }
    }
}

TEST(TextDates, LocaleFormsAsPatterns)
{
    // An empty pattern means the format cannot be used, as with "%d.%m.", which has no year.
    const struct {
        const char* strftime;
        const char* pattern;
    } cases[] = {
        {"%d.%m.%Y", "DD.MM.YYYY"},   // de_DE
        {"%m/%d/%Y", "MM/DD/YYYY"},   // en_US
        {"%d/%m/%y", "DD/MM/YY"},
        {"%-d.%-m.%Y", "DD.MM.YYYY"}, // cs_CZ's unpadded day and month
        {"%Y. %m. %d.", "YYYY. MM. DD."},
        {"%F", "YYYY-MM-DD"},
        {"%e %b %Y", ""},             // a month's name is not a form of digits
        {"%d.%m.", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DatePatternOfStrftime(c.strftime), c.pattern) << c.strftime;
    // The C locale says nothing of the user's dates.
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocaleDatePattern(), "");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LocaleDatePattern(), "");
    // Unset and empty are different states, so a variable that was not set is removed again.
    // EXPECT goes on after a failure, so a failed check above does not skip this.
    saved ? setenv("LC_ALL", keep.c_str(), 1) : unsetenv("LC_ALL");
}
