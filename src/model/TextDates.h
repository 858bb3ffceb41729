#pragma once
// Dates of a text table in the form the user's locale writes them ("05.01.2024", "1/5/2024"),
// beside the ISO form every text load knows.
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// A date form as a pattern of DD or D (day), MM or M (month), YYYY or YY (year) and the literal
// text around them: "DD.MM.YYYY", "M/D/YYYY", "YYYY. MM. DD.". A day or month takes one or two
// digits (exactly two when another part touches it), a year four digits or, for YY, two (69–99
// the 1900s, 00–68 the 2000s, as strptime reads them) or four unless another part touches it.
// The date may be followed by a space and a time "h:mm", "h:mm:ss" or "h:mm:ss.f…" (0–23 hours).
// A pattern starts with a part and holds no other letters.
class TDateForm {
public:
    TDateForm() = default; // no form: nothing is a date by it
    // Raises EConvertError naming the pattern when it lacks a day, month or year, or repeats one.
    explicit TDateForm(std::string_view pattern);

    bool Empty() const { return FParts.empty(); }
    const std::string& Pattern() const { return FPattern; }
    // The day number of a text in this form; hasTime says whether it had a time.
    bool Parse(std::string_view text, double& value, bool& hasTime) const;

private:
    struct TPart {
        char Field = 0;     // 'D', 'M', 'Y', or 0 for literal text
        std::string Text;   // the literal
        int MinDigits = 0, MaxDigits = 0;
    };
    std::vector<TPart> FParts;
    std::string FPattern;
};

// A time of day that is the whole text: "h:mm", "h:mm:ss" or "h:mm:ss.f…" (up to nine digits),
// the hour of hourDigits to two digits and 0–23; as a fraction of a day.
bool ReadTimeOfDay(std::string_view text, int hourDigits, double& dayFraction);

// The date pattern of the LC_TIME locale the environment names, as TDateForm reads it
// ("DD.MM.YYYY" for de_DE); empty for the C and POSIX locales and for a locale whose short date
// is not day, month and year in digits.
std::string LocaleDatePattern();
// The same from a strftime date format ("%d.%m.%Y" gives "DD.MM.YYYY").
std::string DatePatternOfStrftime(std::string_view format);

} // namespace lumo
