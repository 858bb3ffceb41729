/*
 * Converts dates and times between calendar parts, text and a double that counts days from
 * 1899-12-30 with the time of day as its fraction. Formatting goes through DecodeDateTime and then
 * replaces letter runs of the format; reading goes through ParseDateTimeText, which collects
 * parts, and DateTimePartsToValue, which checks their ranges. Below zero the time of day is
 * subtracted from the day number, so encoding and decoding must treat the sign alike. The Try
 * functions and DecodeDateTime report bad input by returning false; parsing, formatting and
 * DateTimePartsToValue throw EConvertError.
 */
#include "foundation/MoxDateTime.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t UnixToDelphiDays = 25569; // 1970-01-01 is day 25569

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so a leap day falls at the end and shifts no later month.
    // January and February therefore belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and (153 * month + 2) / 5 gives the days before a month: 0, 31, 61,
    // 92. For 1970-01-01 that makes doy 306, and the result below comes to 719468 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

void AppendPadded(std::string& out, unsigned v, int width)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    int n = static_cast<int>(r.ptr - buf);
    for (int i = n; i < width; ++i)
        out += '0';
    out.append(buf, r.ptr);
}

bool IsUnicodeSpace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

char32_t FirstChar(std::string_view s)
{
    const std::u32string u = Utf8ToUtf32(s);
    return u.empty() ? 0 : u[0];
}
} // namespace

bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return days[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, double& out)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = static_cast<double>(DaysFromCivil(year, unsigned(month), unsigned(day)) + UnixToDelphiDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int ms, double& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return false;
    out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + ms) / double(MSecsPerDay);
    return true;
}

double DateTimePartsToValue(const DateTimeParts& p)
{
    double date = 0, time = 0;
    // All three parts zero mean a time without a date, which stays at day 0; a partly filled date
    // must be valid.
    if (p.year != 0 || p.month != 0 || p.day != 0) {
        if (!TryEncodeDate(p.year, p.month, p.day, date))
            throw EConvertError("Invalid argument to date encode");
    }
    // The cap keeps the cast to int in range; 1000 is still refused, so too large a fraction
    // throws rather than being shortened.
    if (!TryEncodeTime(p.hour, p.minute, p.second, static_cast<int>(p.fractions > 1000 ? 1000 : p.fractions), time))
        throw EConvertError("Invalid argument to time encode");
    // Day -1 at 06:00 is -1.25, not -0.75, which DecodeDateTime reads as day 0 at 18:00.
    return date >= 0 ? date + time : date - time;
}

bool DecodeDateTime(double value, DateTimeParts& out)
{
    if (!std::isfinite(value) || value <= MinDateTime - 1 || value >= MaxDateTime)
        return false;
    // Rounding to whole milliseconds comes before the split, so 23:59:59.9999 turns into midnight
    // of the next day instead of a second 60.
    const int64_t ms = static_cast<int64_t>(std::nearbyint(value * double(MSecsPerDay)));
    const int64_t day = ms / MSecsPerDay; // toward zero: a negative value's fraction is its time
    int64_t tod = ms % MSecsPerDay;
    if (tod < 0)
        tod = -tod;
    if (day < static_cast<int64_t>(MinDateTime) || day >= static_cast<int64_t>(MaxDateTime))
        return false;
    int y;
    unsigned m, d;
    CivilFromDays(day - UnixToDelphiDays, y, m, d);
    out.year = static_cast<uint16_t>(y);
    out.month = static_cast<uint16_t>(m);
    out.day = static_cast<uint16_t>(d);
    out.hour = static_cast<uint16_t>(tod / 3600000);
    out.minute = static_cast<uint16_t>(tod / 60000 % 60);
    out.second = static_cast<uint16_t>(tod / 1000 % 60);
    out.fractions = static_cast<uint32_t>(tod % 1000);
    return true;
}

void AppendFormatDateTime(std::string& out, std::string_view format, double value, const TFormatSettings& fs)
{
    DateTimeParts p;
    if (!DecodeDateTime(value, p))
        throw EConvertError("Invalid date-time value " + FloatToStr(value, fs));
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        const char u = UpperAscii(c);
        size_t run = 1;
        // A run of one letter, in either case, is one field, and its length picks the padding: for
        // 7 May, d.m gives 7.5 and dd.mm gives 07.05.
        while (i + run < format.size() && UpperAscii(format[i + run]) == u)
            ++run;
        switch (u) {
        case 'Y':
            if (run <= 2)
                AppendPadded(out, p.year % 100, 2);
            else
                AppendPadded(out, p.year, 4);
            break;
        case 'M': AppendPadded(out, p.month, run >= 2 ? 2 : 1); break;
        case 'D': AppendPadded(out, p.day, run >= 2 ? 2 : 1); break;
        case 'H': AppendPadded(out, p.hour, run >= 2 ? 2 : 1); break;
        case 'N': AppendPadded(out, p.minute, run >= 2 ? 2 : 1); break;
        case 'S': AppendPadded(out, p.second, run >= 2 ? 2 : 1); break;
        case 'Z': AppendPadded(out, p.fractions, run >= 3 ? 3 : 1); break;
        case ':':
            for (size_t k = 0; k < run; ++k)
                out += fs.TimeSeparator;
            break;
        case '/':
            for (size_t k = 0; k < run; ++k)
                out += fs.DateSeparator;
            break;
        default: out.append(format.substr(i, run));
        }
        i += run;
    }
}

std::string FormatDateTime(std::string_view format, double value, const TFormatSettings& fs)
{
    std::string s;
    AppendFormatDateTime(s, format, value, fs);
    return s;
}

// Walks text and format side by side, one text character per format character, and gathers digits
// by field letter. Milliseconds are read with F here, while AppendFormatDateTime writes them with
// Z. Range checks are left to DateTimePartsToValue.
DateTimeParts ParseDateTimeText(std::string_view textIn, std::string_view formatIn, const TFormatSettings& fs)
{
    static constexpr char32_t Letters[8] = {'Y', 'M', 'D', 'H', 'N', 'S', 'F', 'T'};
    enum { iY, iM, iD, iH, iN, iS, iF, iT };
    struct TDTItem {
        std::u32string StrValue;
        uint16_t value = 0;
        uint8_t digits = 0;
        bool parsed = false;
    } items[8];

    const std::string upper = UpperCaseAscii(textIn);
    const std::u32string text = Utf8ToUtf32(upper);
    const std::u32string format = Utf8ToUtf32(UpperCaseAscii(formatIn));
    const char32_t timeSep = FirstChar(fs.TimeSeparator);
    auto letterIndex = [](char32_t c) {
        for (int k = 0; k < 8; ++k)
            if (Letters[k] == c)
                return k;
        return -1;
    };
    auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };

    bool ok = true;
    size_t t = 0, f = 0;
    while (t < text.size() && text[t] == U' ')
        ++t;
    while (ok && t < text.size() && f < format.size()) {
        char32_t fc = format[f++];
        const char32_t letter = fc;
        if (fc == U':')
            fc = timeSep;
        char32_t tc = text[t];
        if (IsUnicodeSpace(tc))
            tc = U' ';
        if (IsUnicodeSpace(fc))
            fc = U' ';
        const int idx = letterIndex(letter);
        if (idx < 0) {
            ok = tc == fc;
        } else if (isDigit(tc)) {
            TDTItem& it = items[idx];
            ++it.digits;
            it.value = static_cast<uint16_t>(it.value * 10 + (tc - U'0'));
            it.parsed = true;
            // A field given as a single letter may take two digits: with D.M.YYYY, 12.3.2024 reads
            // day 12. The extra step of t keeps text and format aligned.
            if (it.digits == 1 && (f >= format.size() || format[f] != letter) && t + 1 < text.size() &&
                isDigit(text[t + 1])) {
                ++it.digits;
                it.value = static_cast<uint16_t>(it.value * 10 + (text[t + 1] - U'0'));
                ++t;
            }
        } else if (idx == iM || idx == iT) {
            items[idx].StrValue += tc;
        } else {
            ok = false;
        }
        if (ok)
            ++t;
    }

    // Either string may end first without failing: a date alone read with YYYY-MM-DD HH:NN leaves
    // the time at zero.
    DateTimeParts p;
    p.year = items[iY].value;
    p.month = items[iM].value;
    p.day = items[iD].value;
    p.hour = items[iH].value;
    p.minute = items[iN].value;
    p.second = items[iS].value;
    p.fractions = items[iF].value;

    if (!items[iM].StrValue.empty()) {
        const std::string name = UpperCaseUtf8(Utf32ToUtf8(items[iM].StrValue));
        // 13 stands for an unknown name and is refused later. A shortened name matches the first
        // month it begins, so with English names JU is June.
        p.month = 13;
        for (int j = 0; j < 12; ++j) {
            if (fs.LongMonthNames[j].compare(0, name.size(), name) == 0 && name.size() <= fs.LongMonthNames[j].size()) {
                p.month = static_cast<uint16_t>(j + 1);
                break;
            }
        }
    }
    if (!items[iT].StrValue.empty()) {
        const char32_t first = FirstChar(UpperCaseUtf8(Utf32ToUtf8(items[iT].StrValue.substr(0, 1))));
        // 12 PM stays 12 and 3 PM becomes 15; below, 12 AM becomes 0. Only the first character of
        // the mark counts.
        if (first == FirstChar(fs.TimePMString) && p.hour <= 11)
            p.hour = static_cast<uint16_t>(p.hour + 12);
        else if (first == FirstChar(fs.TimeAMString) && p.hour > 11)
            p.hour = static_cast<uint16_t>(p.hour - 12);
    }

    if (ok) {
        if (!items[iY].parsed) {
            p.year = fs.CurrentYear;
        } else if (p.year >= 1 && p.year <= 99 && items[iY].digits <= 2) {
            // Only a year written with two digits is a two-digit year: "0001" stays year 1.
            const int window = fs.TwoDigitYearCenturyWindow;
            // With a window of 50 in 2024 the pivot is 1974: 80 gives 1980, while 30 gives 1930,
            // which is below the pivot and becomes 2030. A window of 0 stays in the current
            // century.
            const int pivot = fs.CurrentYear - window;
            int y = p.year + (pivot / 100) * 100;
            if (window > 0 && y < pivot)
                y += 100;
            p.year = static_cast<uint16_t>(y);
        }
        return p;
    }
    // After a mismatch the parts read so far are still accepted if they hold a numeric month and
    // day, or hour and minute, with neither pair half read: 2024-05-01X with YYYY-MM-DD HH:NN
    // gives the date.
    const bool dateDigits = items[iM].digits > 0 && items[iD].digits > 0;
    const bool timeDigits = items[iH].digits > 0 && items[iN].digits > 0;
    if ((dateDigits || timeDigits) && items[iM].parsed == items[iD].parsed && items[iH].parsed == items[iN].parsed &&
        p.month <= 12)
        return p;
    throw EConvertError("'" + upper + "' is not a valid date and/or time (format: " + std::string(formatIn) + ")");
}

double StrToDateTimeFmt(std::string_view text, std::string_view format, const TFormatSettings& fs)
{
    return DateTimePartsToValue(ParseDateTimeText(text, format, fs));
}

bool TryStrToDateTimeFmt(std::string_view text, std::string_view format, double& out, const TFormatSettings& fs)
{
    try {
        // out is assigned only after the whole conversion has succeeded, so it keeps its value on
        // failure.
        out = StrToDateTimeFmt(text, format, fs);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

double NowDateTime()
{
    struct timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    double date = 0, time = 0;
    TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date);
    // A leap second is held at 59, because TryEncodeTime would refuse 60 and leave the time at
    // midnight.
    TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(tv.tv_usec / 1000), time);
    return date + time;
}

} // namespace lumo
