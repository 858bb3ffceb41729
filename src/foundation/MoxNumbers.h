#pragma once
// Number texts in the locale of a TFormatSettings: the general floating-point form, parsing,
// thousands grouping; whole numbers.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/MoxFormatSettings.h"

namespace lumo {

// General floating-point form: at most 15 significant digits, shortest text, locale decimal separator.
std::string FloatToStr(double v, const TFormatSettings& fs = ToolsFormatSettings());
void AppendFloatToStr(std::string& out, double v, const TFormatSettings& fs = ToolsFormatSettings());
// The UTF-16 length of AppendFloatToStr's text, found without writing it where the rounding is
// clear (a profile measures millions).
size_t FloatTextUnits(double v, const TFormatSettings& fs = ToolsFormatSettings());
// Digits and sign of a whole number.
size_t IntegerTextLength(int64_t v);
// Number text in the locale (leading/trailing blanks allowed, optional exponent, no thousands separators).
bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs = ToolsFormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = ToolsFormatSettings());
// A run of digits with the separator between groups of three, counted from the right.
void AppendGroupedDigits(std::string& out, std::string_view digits, std::string_view separator);
// "#,##0" / "#,##0.00" style: thousands separators and a fixed number of decimals.
std::string FormatThousands(double v, int decimals, const TFormatSettings& fs = ToolsFormatSettings());
bool TryStrToInt64(std::string_view s, int64_t& out);
int64_t StrToInt64(std::string_view s);
int32_t StrToInt(std::string_view s);

} // namespace lumo
