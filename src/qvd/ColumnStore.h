#pragma once
// A table's columns and their dictionaries: the one home of every table's values, whatever it
// was read from (a QVD, a QVX, delimited text) or made as (a new table, an inserted column).
// Values are kept as QVD symbols, so a QVD's symbol tables are taken over as they are and a
// save copies them back; TQvdFile only reads and writes the file format around a store.
#include <cstdint>
#include <deque>
#include <string_view>

#include "foundation/MoxFormatSettings.h"
#include "foundation/MoxTypes.h"
#include "qvd/QVDLib.h"

namespace lumo {

class TColumnStore {
public:
    TColumnStore();
    TColumnStore(const TColumnStore&) = delete;
    TColumnStore& operator=(const TColumnStore&) = delete;

    int32_t NumberOfFields() const { return int32_t(Fields.size()); }
    // n empty fields, each with a dictionary of no symbols.
    void SetNumberOfFields(int32_t n);
    // Appends one empty field (an owning dictionary, no symbols) and returns its index; the
    // other fields keep their dictionaries.
    int32_t AppendField();

    // Returns the value's symbol number (NullSymbol for an empty text no symbol holds).
    uint32_t AssignFieldValueString(int32_t field, std::string_view value);
    // Like AssignFieldValueString for a typed value: Null stays Null, an empty text is a text,
    // a number becomes a number symbol, a dual one (number and its own text) where the text is
    // not how the field shows the plain number. Returns the symbol number, NullSymbol for Null.
    uint32_t AssignFieldValue(int32_t field, const TTrValue& value);
    // The same for a value the caller knows no symbol holds yet (not Null). It is not indexed:
    // the next look-up indexes it.
    uint32_t AppendNewFieldValue(int32_t field, const TTrValue& value);
    // oldValue: the offset of the replaced symbol's bytes, -1 for Null, or QvdNewSymbolMarker.
    // Returns the new value's symbol number, NullSymbol for an empty text.
    uint32_t EditFieldValue(int32_t fieldNo, int32_t oldValue, std::string_view newValue);

    // Locale used for display texts and conversions (copied from the process snapshot on creation).
    TFormatSettings FormatSettings;
    // A deque: a field added later (a new column) leaves the others where they are, so the
    // table's pointers to them stay valid.
    std::deque<TQvdField> Fields;

private:
    int32_t AppendSymbol(TQvdField& f, const TTrValue& v, std::string_view text);
};

} // namespace lumo
