#pragma once
// The two text parsers behind ReadTextTable: rows of delimited text (RFC 4180 quoting) and the
// objects of JSON lines. Both work on text already in memory and raise EFormatError naming the
// line of bad input.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The rows of delimited text, one at a time. A quoted cell may hold the delimiter, line breaks
// and doubled quotes; a quote inside an unquoted cell is an ordinary character. Lines end in
// LF, CR LF or CR; empty lines are skipped.
class TDelimitedRows {
public:
    // Reads from byte `from` of text, which must start a line; that line counts as line `line`.
    TDelimitedRows(std::string_view text, char delimiter, size_t from = 0, int64_t line = 1)
        : FText(text), FDelim(delimiter), FPos(from), FLine(line), FRowLine(line)
    {
    }
    // The next row's cells, valid until the next call; false after the last row.
    bool Next(std::vector<std::string_view>& cells);
    // The line the last row started on (1 = the first line).
    int64_t Line() const { return FRowLine; }
    // Bytes consumed so far.
    size_t Position() const { return FPos; }
    // The line the next row would start on, once AtEnd() skipped the empty lines before it.
    int64_t NextLine() const { return FLine; }
    // Whether any row follows.
    bool AtEnd();

private:
    std::string_view QuotedCell();
    void SkipLineEnds();

    std::string_view FText;
    char FDelim;
    size_t FPos;
    int64_t FLine, FRowLine;
    std::deque<std::string> FUnquoted; // cells with doubled quotes, as they read
    size_t FUnquotedUsed = 0;
};

enum TJsonKind : uint8_t { jkNull, jkNumber, jkString, jkLiteral };

// One member of a JSON object: its key and value. Literal is true, false or a nested object or
// array, as its JSON text.
struct TJsonMember {
    std::string Key;
    TJsonKind Kind = jkNull;
    std::string Text; // the string's value, the number's or literal's JSON text
    double Number = 0;
};

// Parses a line holding one JSON object into members[0 .. count); the members' strings are
// reused from call to call. Raises EFormatError naming lineNo when the line is not one object.
void ParseJsonObjectLine(std::string_view line, int64_t lineNo, std::vector<TJsonMember>& members, size_t& count);

} // namespace lumo
