// Rows of delimited text and the choice of its delimiter.
#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/MoxErrors.h"
#include "model/TextParsers.h"
#include "model/TextTable.h"

namespace lumo {

// Counts "\r\n" as one line end and a lone '\r' or '\n' as one each, so "\r\n\r\n" adds 2 to
// FLine. Blank lines between rows are passed over here and so yield no rows.
void TDelimitedRows::SkipLineEnds()
{
    while (FPos < FText.size() && (FText[FPos] == '\n' || FText[FPos] == '\r')) {
        if (FText[FPos] == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n')
            ++FPos;
        ++FPos;
        ++FLine;
    }
}

// Moves the position past blank lines before testing it, so line ends trailing the last row don't
// produce an empty row.
bool TDelimitedRows::AtEnd()
{
    SkipLineEnds();
    return FPos >= FText.size();
}

// Expects FPos on the opening quote and leaves it on a delimiter, a line end or the end of the
// text. The cell is a view into FText unless it holds doubled quotes; then it views a string of
// FUnquoted, which the next row reuses. Growing FUnquoted must not move its strings, because
// earlier cells of the same row may still point into them.
std::string_view TDelimitedRows::QuotedCell()
{
    const int64_t openLine = FLine;
    const char* const t = FText.data();
    const size_t n = FText.size();
    size_t from = FPos + 1; // past the opening quote
    std::string* unquoted = nullptr;
    for (;;) {
        const void* q = from < n ? std::memchr(t + from, '"', n - from) : nullptr;
        if (!q)
            throw EFormatError("Line " + std::to_string(openLine) + ": a quote opened here is never closed");
        const size_t at = size_t(static_cast<const char*>(q) - t);
        // Line breaks inside quotes belong to the cell, but they must still be counted or later
        // line numbers in errors would lag.
        FLine += std::count(t + from, t + at, '\n');
        if (at + 1 < n && t[at + 1] == '"') { // a doubled quote stands for one
            if (!unquoted) {
                if (FUnquotedUsed == FUnquoted.size())
                    FUnquoted.emplace_back();
                unquoted = &FUnquoted[FUnquotedUsed++];
                unquoted->clear();
            }
            // The length takes in the first quote of the pair, and the scan resumes after the
            // second: a""b appends a" here and b at the closing quote.
            unquoted->append(t + from, at + 1 - from);
            from = at + 2;
            continue;
        }
        std::string_view cell;
        if (unquoted) {
            unquoted->append(t + from, at - from);
            cell = *unquoted;
        } else {
            cell = std::string_view(t + FPos + 1, at - FPos - 1);
        }
        FPos = at + 1;
        if (FPos < n && t[FPos] != FDelim && t[FPos] != '\n' && t[FPos] != '\r')
            throw EFormatError("Line " + std::to_string(FLine) + ": text follows the closing quote of a cell");
        return cell;
    }
}

// The views in cells hold only until the next call. A delimiter always leads to another cell, so
// "a,b," gives three cells, the last one empty.
bool TDelimitedRows::Next(std::vector<std::string_view>& cells)
{
    cells.clear();
    FUnquotedUsed = 0;
    if (AtEnd())
        return false;
    // Read after AtEnd has skipped blank lines, so it is the line the row starts on even when a
    // quoted cell spans several.
    FRowLine = FLine;
    const char* const t = FText.data();
    const size_t n = FText.size();
    for (;;) {
        if (FPos < n && t[FPos] == '"') {
            cells.push_back(QuotedCell());
        } else {
            const size_t start = FPos;
            while (FPos < n && t[FPos] != FDelim && t[FPos] != '\n' && t[FPos] != '\r')
                ++FPos;
            cells.emplace_back(t + start, FPos - start);
        }
        if (FPos < n && t[FPos] == FDelim) {
            ++FPos;
            continue;
        }
        if (FPos < n) { // one line end closes the row
            if (t[FPos] == '\r' && FPos + 1 < n && t[FPos + 1] == '\n')
                ++FPos;
            ++FPos;
            ++FLine;
        }
        return true;
    }
}

// Prefers the candidate found equally often, and at least once, on each sampled line; the highest
// count wins and a tie goes to the earlier candidate. Lines "a;b;c" and "d;e;f" count 2 and 2 for
// ';', so it is chosen. With no candidate on the first line the answer is a comma.
char SniffDelimiter(std::string_view text)
{
    constexpr std::array<char, 4> candidates{',', ';', '\t', '|'};
    constexpr size_t maxLines = 20, maxBytes = 1 << 16;
    // Occurrences outside quotes on each of the first lines.
    std::vector<std::array<int64_t, 4>> counts(1, std::array<int64_t, 4>{});
    bool quoted = false, complete = false;
    size_t i = 0;
    for (; i < text.size() && i < maxBytes; ++i) {
        const char c = text[i];
        if (c == '"') {
            // A doubled quote flips this twice and so leaves the state as it was.
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // Reached at the end of the twentieth line, so the last count is of a whole line and
            // must not be dropped below.
            if (counts.size() == maxLines) {
                complete = true;
                break;
            }
            counts.emplace_back();
        } else if (!quoted) {
            for (size_t k = 0; k < candidates.size(); ++k)
                counts.back()[k] += c == candidates[k];
        }
    }
    // A last line cut off by the sample's end says nothing.
    if (!complete && i < text.size() && counts.size() > 1)
        counts.pop_back();
    // Left in, its zeros would keep every candidate that occurs on the first line from having
    // equal counts.
    if (counts.size() > 1 && counts.back() == std::array<int64_t, 4>{})
        counts.pop_back(); // the empty line after the last line end
    int best = -1;
    int64_t bestCount = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const int64_t first = counts[0][k];
        const bool same = std::all_of(counts.begin(), counts.end(), [&](const auto& c) { return c[k] == first; });
        if (same && first > bestCount) {
            best = int(k);
            bestCount = first;
        }
    }
    if (best < 0) // no candidate is on every line as often: the header's commonest
        for (size_t k = 0; k < candidates.size(); ++k)
            if (counts[0][k] > bestCount) {
                best = int(k);
                bestCount = counts[0][k];
            }
    return best < 0 ? ',' : candidates[size_t(best)];
}

} // namespace lumo
