// One JSON object per line: its members' keys and values.
#include <charconv>
#include <cmath>

#include "foundation/MoxErrors.h"
#include "foundation/MoxUtf8.h"
#include "model/TextParsers.h"

namespace lumo {

namespace {
// Moves forward over one line: each reader starts at FPos and leaves it just past what it took, so
// the next can go on from there. FPos never passes the end of the text, which keeps the substr
// calls valid. The text is only a view, so the line's characters must outlive the cursor. Errors
// leave through Fail as exceptions, never as return values.
class TJsonCursor {
public:
    TJsonCursor(std::string_view line, int64_t lineNo) : FText(line), FLineNo(lineNo) {}

    // The column counts bytes from 1 and tells where the cursor stands, which is one past the
    // offending character where String or Hex4 has already stepped over it.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EFormatError("Line " + std::to_string(FLineNo) + ": " + what + " (column " + std::to_string(FPos + 1) +
                           ")");
    }
    void SkipSpace()
    {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r'))
            ++FPos;
    }
    bool AtEnd() const { return FPos >= FText.size(); }
    // Moves on only when w matches. It does not look at what follows: "nullx" passes here and is
    // refused by the caller, which then finds neither ',' nor '}'.
    bool Word(std::string_view w)
    {
        if (!FText.substr(FPos).starts_with(w))
            return false;
        FPos += w.size();
        return true;
    }
    // The end reads as '\0', but so does a NUL byte in the line; where the two must be told apart,
    // AtEnd decides.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    void Expect(char c, const char* what)
    {
        SkipSpace();
        if (Peek() != c)
            Fail(what);
        ++FPos;
    }

    // A string's value, escapes decoded; the cursor is on its opening quote.
    void String(std::string& out)
    {
        out.clear();
        ++FPos;
        for (;;) {
            if (AtEnd())
                Fail("a string is not closed");
            const char c = FText[FPos++];
            if (c == '"')
                return;
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed, and be refused here.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                Fail("a string is not closed");
            const char e = FText[FPos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && FText.substr(FPos, 2) == "\\u") {
                    const size_t back = FPos;
                    FPos += 2;
                    const char32_t low = Hex4();
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        FPos = back;
                }
                AppendUtf8(out, cp >= 0xD800 && cp < 0xE000 ? char32_t(0xFFFD) : cp); // a lone half is no character
                break;
            }
            default: Fail(std::string("an unknown escape \\") + e);
            }
        }
    }

    // A number as JSON writes it; its text goes to out.
    double Number(std::string& out)
    {
        const size_t start = FPos;
        // Takes a run of digits and tells whether there was at least one, so "-", "1." and "1e"
        // are all refused.
        auto digits = [this] {
            const size_t from = FPos;
            while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9')
                ++FPos;
            return FPos > from;
        };
        if (Peek() == '-')
            ++FPos;
        if (!digits())
            Fail("a value that is not JSON");
        if (Peek() == '.') {
            ++FPos;
            if (!digits())
                Fail("a number without digits after its point");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-')
                ++FPos;
            if (!digits())
                Fail("a number without digits in its exponent");
        }
        // The text stays as written: 1.50 keeps its last zero although its number is 1.5.
        out.assign(FText.substr(start, FPos - start));
        double v = 0;
        const auto r = std::from_chars(out.data(), out.data() + out.size(), v);
        // A number out of a double's range, such as 1e999, comes back as infinity;
        // ParseJsonObjectLine then keeps its text alone.
        return r.ec == std::errc() ? v : HUGE_VAL;
    }

    // true, false or a nested object or array: its JSON text as it stands.
    void Literal(std::string& out)
    {
        const size_t start = FPos;
        if (Word("true") || Word("false")) {
            out.assign(FText.substr(start, FPos - start));
            return;
        }
        if (Peek() != '{' && Peek() != '[')
            Fail("a value that is not JSON");
        // Nested values are kept as text: only their brackets and strings are followed.
        std::string open;
        std::string scratch;
        // `open` holds the closing brackets still awaited, the innermost last: for {"a":[1]} it
        // goes "}", "}]", "}", empty. The first round always pushes one, so back() has something
        // to read in every later round.
        do {
            const char c = Peek();
            if (AtEnd())
                Fail("a nested value is not closed");
            if (c == '"') {
                // Read as a string so that brackets and escaped quotes inside it are not taken for
                // structure; the decoded text is dropped.
                String(scratch);
                continue;
            }
            if (c == '{' || c == '[') {
                open += c == '{' ? '}' : ']';
            } else if (c == '}' || c == ']') {
                if (c != open.back())
                    Fail("a nested value closed by the wrong bracket");
                open.pop_back();
            }
            ++FPos;
        } while (!open.empty());
        out.assign(FText.substr(start, FPos - start));
    }

private:
    char32_t Hex4()
    {
        // Checked once for all four digits, so the loop can read without looking for the end.
        if (FPos + 4 > FText.size())
            Fail("a \\u escape without four hex digits");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = FText[FPos++];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                Fail("a \\u escape without four hex digits");
            v = v * 16 + char32_t(d);
        }
        return v;
    }

    std::string_view FText;
    int64_t FLineNo;
    size_t FPos = 0;
};
} // namespace

// Only the first `count` members belong to this line; those after it are left from earlier ones.
// Number is meaningful only for jkNumber, as other kinds do not reset it. A repeated key gives a
// member each time, in the line's order. If this throws, count may include a half-filled member.
void ParseJsonObjectLine(std::string_view line, int64_t lineNo, std::vector<TJsonMember>& members, size_t& count)
{
    count = 0;
    TJsonCursor c(line, lineNo);
    c.Expect('{', "the line is not a JSON object");
    c.SkipSpace();
    if (c.Peek() == '}') {
        c.Expect('}', "");
    } else {
        for (;;) {
            // The vector grows but never shrinks, so the strings of earlier lines lend their
            // memory to this one.
            if (count == members.size())
                members.emplace_back();
            TJsonMember& m = members[count++];
            c.SkipSpace();
            if (c.Peek() != '"')
                c.Fail("a key that is not a string");
            c.String(m.Key);
            c.Expect(':', "a key without ':' after it");
            c.SkipSpace();
            const char v = c.Peek();
            if (v == '"') {
                m.Kind = jkString;
                c.String(m.Text);
            } else if (v == '-' || (v >= '0' && v <= '9')) {
                m.Number = c.Number(m.Text);
                // Number has to run first, since the kind depends on its result.
                m.Kind = std::isfinite(m.Number) ? jkNumber : jkLiteral; // too large for a double: its text
            } else if (c.Word("null")) {
                m.Kind = jkNull;
                // The reused member may still hold an earlier line's text.
                m.Text.clear();
            } else {
                m.Kind = jkLiteral;
                c.Literal(m.Text);
            }
            c.SkipSpace();
            if (c.Peek() == ',') {
                c.Expect(',', "");
                // The next round demands a key, so a comma before the closing brace is an error.
                continue;
            }
            c.Expect('}', "a member without ',' or '}' after it");
            break;
        }
    }
    // A '\r' left from a CRLF line end is skipped as space; a second object on the line is
    // refused.
    c.SkipSpace();
    if (!c.AtEnd())
        c.Fail("text after the object");
}

} // namespace lumo
