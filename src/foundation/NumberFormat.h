#pragma once
// A field's number format as QVD (<NumberFormat>) and QVX (<FieldFormat>) headers both spell it.
#include <string_view>

#include "foundation/XmlWriter.h"

namespace lumo {

// The format types, in the order of both formats' enumerations.
inline constexpr const char* NumberFormatTypeTexts[] = {"UNKNOWN", "ASCII", "INTEGER", "REAL",     "FIX",
                                                       "MONEY",   "DATE",  "TIME",    "TIMESTAMP", "INTERVAL"};

// The format block under element: the type's text, then the field's nDec, UseThou, Fmt, Dec and
// Thou (a QVD or a QVX field).
template <class TField>
void WriteNumberFormat(TXmlWriter& x, std::string_view element, std::string_view type, const TField& f)
{
    x.Open(element);
    x.Element("Type", type);
    x.Element("nDec", f.nDec);
    x.Element("UseThou", f.UseThou);
    x.Element("Fmt", f.Fmt);
    x.Element("Dec", f.Dec);
    x.Element("Thou", f.Thou);
    x.Close();
}

} // namespace lumo
