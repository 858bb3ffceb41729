// Delimited text and JSON lines as a table: the file's bytes as UTF-8, the typing of a cell and
// the field store built from the rows.
#include "model/TextTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "foundation/FileMapping.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFiles.h"
#include "foundation/MoxNumbers.h"
#include "foundation/MoxUtf8.h"
#include "foundation/OrderedChunks.h"
#include "model/DatArray.h"
#include "model/TextChunks.h"
#include "model/TextParsers.h"
#include "qvd/ColumnStore.h"

namespace lumo {

bool TextKindOfName(const std::string& name, TTextKind& kind)
{
    const std::string ext = ExtractFileExtLower(name);
    if (ext == ".csv" || ext == ".tsv" || ext == ".txt") {
        kind = tkDelimited;
        return true;
    }
    if (ext == ".jsonl" || ext == ".ndjson") {
        kind = tkJsonLines;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- typing

namespace {
bool Digits(std::string_view s, size_t at, size_t n, int& value)
{
    if (at + n > s.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", then optionally " hh:mm", ":ss" and ".f…" (or T for the space).
bool IsoDateTime(std::string_view s, double& value, bool& hasTime)
{
    int y, m, d;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) ||
        !Digits(s, 8, 2, d) || !TryEncodeDate(y, m, d, value))
        return false;
    hasTime = s.size() > 10;
    if (!hasTime)
        return true;
    double time;
    if ((s[10] != ' ' && s[10] != 'T') || !ReadTimeOfDay(s.substr(11), 2, time))
        return false;
    value += time;
    return true;
}

// A decimal number: an optional sign, digits with an optional point, an optional exponent.
bool PlainNumber(std::string_view s, double& value)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const size_t body = i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == from)
            return false;
    }
    if (i != s.size())
        return false;
    const auto r = std::from_chars(s.data() + body, s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value))
        return false; // too large or too small for a double: kept as the text it is
    if (s[0] == '-')
        value = -value;
    return true;
}
} // namespace

TTextCellType TypeCellText(std::string_view text, double& value, const TDateForm* dates)
{
    if (text.empty())
        return tcText;
    const char c = text[0];
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.')
        return tcText; // the common case of a text, decided at its first byte
    bool hasTime = false;
    if (IsoDateTime(text, value, hasTime) || (dates && dates->Parse(text, value, hasTime)))
        return hasTime ? tcTimestamp : tcDate;
    return PlainNumber(text, value) ? tcNumber : tcText;
}

// ---------------------------------------------------------------- the file as UTF-8 text

namespace {
// The file's bytes; a private mapping of it where it is large enough.
void ReadWholeFile(const std::string& name, TCArray& bytes)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError("File open error (" + std::string(std::strerror(errno)) + ")");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0)
        throw EInOutError("File error (" + std::string(std::strerror(errno)) + ")");
    const size_t size = size_t(st.st_size);
    bool mapped;
    {
        TMapNextAllocation map(fd, 0, size, size, false);
        bytes.resize(size);
        mapped = map.Used();
    }
    for (size_t done = 0; !mapped && done < size;) {
        const ssize_t r = pread(fd, bytes.data() + done, size - done, off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw EReader("Read error: the file ended at byte " + std::to_string(done) + " of " + std::to_string(size));
        done += size_t(r);
    }
}

// The text in UTF-8 from a code page iconv knows; the line of a byte it cannot convert is named.
std::string ConvertToUtf8(std::string_view in, const std::string& encoding)
{
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == iconv_t(-1))
        throw EConvertError("Unknown encoding '" + encoding + "'");
    struct Closer {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};
    std::string out;
    if (IconvAppend(cd, in, out) != 0) {
        const int64_t line = 1 + std::count(out.begin(), out.end(), '\n');
        throw EFormatError("Line " + std::to_string(line) + ": bytes that are not " + encoding + " text");
    }
    return out;
}

// The file's text as UTF-8, without a byte-order mark; converted holds it when it had to be.
std::string_view Utf8Text(const TCArray& bytes, const std::string& encoding, std::string& converted)
{
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string from = encoding;
    if (raw.starts_with("\xEF\xBB\xBF")) {
        raw.remove_prefix(3);
    } else if (from.empty() && (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF"))) {
        from = raw[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        raw.remove_prefix(2);
    }
    for (const char* utf8 : {"utf-8", "utf8"})
        if (from.size() == std::strlen(utf8) && strncasecmp(from.c_str(), utf8, from.size()) == 0)
            from.clear();
    if (!from.empty()) {
        converted = ConvertToUtf8(raw, from);
        raw = converted;
    }
    // Zero bytes are no text: a binary file, or UTF-16 without its mark.
    if (!raw.empty() && std::memchr(raw.data(), 0, std::min<size_t>(raw.size(), 1 << 16)))
        throw EFormatError("The file is not text: it holds zero bytes (name its encoding if it is UTF-16)");
    return raw;
}

void CheckUtf8(std::string_view bytes, int64_t line)
{
    if (!IsValidUtf8(bytes))
        throw EFormatError("Line " + std::to_string(line) + ": bytes that are not UTF-8 (name the file's encoding)");
}
} // namespace


// ---------------------------------------------------------------- the table

namespace {
// The text is read in pieces of about this size, a window of them at a time on all cores; the
// pages of a window are let go once its values are in the dictionaries.
constexpr size_t ChunkBytes = size_t(2) << 20;
constexpr size_t WindowChunks = 4;

// The start of the line after byte `at` (the text's end when there is none).
size_t NextLineStart(std::string_view text, size_t at)
{
    if (at >= text.size())
        return text.size();
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    return nl ? size_t(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
}

// Hands the pages of text in [from, to) back when they are a mapping of the file: a page is
// read again from the page cache when it is needed, and the file's pages would else all stay
// resident. Returns where the pages handed back end.
size_t ReleasePages(std::string_view text, const TCArray& bytes, size_t from, size_t to)
{
    const auto base = reinterpret_cast<uintptr_t>(bytes.data());
    const auto start = reinterpret_cast<uintptr_t>(text.data());
    if (bytes.empty() || !IsMappedBuffer(bytes.data()) || start < base || start > base + bytes.size())
        return from; // read, or converted to UTF-8 elsewhere
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (start + from + page - 1) / page * page, last = (start + to) / page * page;
    if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
        return size_t(last - start);
    return from;
}

// The same for the text before `upTo`, once its values are in the dictionaries.
void ReleaseText(std::string_view text, const TCArray& bytes, size_t& released, size_t upTo)
{
    released = std::max(released, ReleasePages(text, bytes, released, upTo));
}

struct TTextReader {
    std::string_view Text;
    const TTextOpenOptions& Options;
    TTextStore& Store;
    const TCellTyping& Typing;
    const TCArray& Bytes;
    size_t Released = 0;

    void Cell(TTextChunk& c, size_t col, std::string_view text, TLocalClass cls, double number = 0)
    {
        if (text.empty() && !Options.EmptyAsText && cls != lcNumber)
            return Null(c, col);
        c.Cells.push_back(c.Columns[col].Add(text, cls, number, Text.data(), Text.data() + Text.size(), Typing));
    }
    static void Null(TTextChunk& c, size_t col)
    {
        c.Columns[col].HasNull = true;
        c.Cells.push_back(LocalNull);
    }

    // Reads pieces [0, count) on all cores with read(piece, from), each into a piece of the
    // thread's own: the pieces lie side by side, and a reader writes its piece at every cell.
    template <class Read> static void ReadPieces(std::vector<TTextChunk>& chunks, size_t count, const Read& read)
    {
        RunOnThreads(int64_t(count), [&](int64_t k) {
            TTextChunk piece = std::move(chunks[size_t(k)]);
            read(piece, piece.From);
            chunks[size_t(k)] = std::move(piece);
        });
    }

    // Checks pieces [0, count) in order with check(piece, expectedStart, line), which re-reads a
    // piece that started at a wrong place and raises its bad input.
    template <class Check>
    static void CheckPieces(std::vector<TTextChunk>& chunks, size_t count, const Check& check, size_t& expected,
                            int64_t& line)
    {
        for (size_t k = 0; k < count; ++k) {
            check(chunks[k], expected, line);
            line += chunks[k].Lines;
            expected = chunks[k].End;
        }
    }

    // share: how much of the text the rows joined so far stand for (1: the rows end here).
    void JoinPieces(std::vector<TTextChunk>& chunks, size_t count, size_t expected, double share)
    {
        Store.Join(chunks, count, share);
        ReleaseText(Text, Bytes, Released, expected);
    }

    template <class Read, class Check>
    void Window(std::vector<TTextChunk>& chunks, size_t count, const Read& read, const Check& check, size_t& expected,
                int64_t& line)
    {
        ReadPieces(chunks, count, read);
        CheckPieces(chunks, count, check, expected, line);
        JoinPieces(chunks, count, expected, 1.0); // the rows a load of the first ones takes
    }

    // Cuts [from, end of text) into windows of pieces that start at line starts, and reads, checks
    // and joins each. The next window is read while one is joined: a join is a field a thread,
    // and a field of a million values keeps one thread on it while the others wait.
    template <class Read, class Check>
    void Windows(size_t from, const Read& read, const Check& check, size_t& expected, int64_t& line,
                 const std::function<void(int64_t, int64_t)>& progress)
    {
        std::vector<TTextChunk> now(WindowChunks), next(WindowChunks);
        auto cut = [&](std::vector<TTextChunk>& chunks) {
            size_t count = 0;
            for (; count < WindowChunks && from < Text.size(); ++count) {
                chunks[count].From = from;
                from = chunks[count].Limit = NextLineStart(Text, from + ChunkBytes - 1);
            }
            return count;
        };
        size_t count = cut(now);
        ReadPieces(now, count, read);
        while (count > 0) {
            CheckPieces(now, count, check, expected, line);
            const size_t nextCount = cut(next);
            const double share = double(expected) / double(Text.size());
            RunBeside([&] { ReadPieces(next, nextCount, read); }, [&] { JoinPieces(now, count, expected, share); });
            if (progress)
                progress(int64_t(expected), int64_t(Text.size()));
            std::swap(now, next);
            count = nextCount;
        }
    }
};

std::string CellCountError(int64_t line, size_t cells, size_t width)
{
    return "Line " + std::to_string(line) + " has " + std::to_string(cells) + (cells == 1 ? " cell" : " cells") +
           " where the header has " + std::to_string(width);
}

// The rows of delimited text that start in [c.Limit's piece): from `from` on, at most maxRows.
void ReadDelimitedChunk(TTextReader& r, char delimiter, TTextChunk& c, size_t from, int64_t maxRows)
{
    const size_t width = r.Store.Width();
    c.Reset(width);
    TDelimitedRows skip(r.Text, delimiter, from, 0);
    skip.AtEnd();
    c.Start = skip.Position();
    TDelimitedRows rows(r.Text, delimiter, c.Start, 0); // lines counted from its first row
    // Text that is UTF-8 as a whole is so in every row (rows split at line ends). The first rows
    // of a file are checked row by row: the piece is the whole text, and its pages are not read.
    bool checkRows = maxRows >= 0 || (c.Start < c.Limit && !IsValidUtf8(r.Text.substr(c.Start, c.Limit - c.Start)));
    std::vector<std::string_view> cells;
    for (bool again = true; again;) {
        again = false;
        size_t start = c.Start;
        try {
            while (rows.Position() < c.Limit && (maxRows < 0 || c.Rows < maxRows)) {
                start = rows.Position();
                c.FailedLine = rows.NextLine();
                if (!rows.Next(cells))
                    break;
                if ((checkRows && !IsValidUtf8(r.Text.substr(start, rows.Position() - start))) ||
                    (cells.size() != width && (cells.size() > width || !r.Options.PadShortRows))) {
                    c.Failed = true;
                    break;
                }
                if (cells.size() < width && c.Padded++ == 0)
                    c.FirstPadded = rows.Line();
                for (size_t col = 0; col < width; ++col)
                    col < cells.size() ? r.Cell(c, col, cells[col], lcTyped) : TTextReader::Null(c, col);
                ++c.Rows;
                rows.AtEnd();
            }
        } catch (const EFormatError&) {
            c.Failed = true;
        }
        c.FailedAt = start;
        c.End = rows.Position();
        c.Lines = rows.NextLine();
        // A last row that runs past the piece's end (a quoted line break) is checked there.
        if (!c.Failed && !checkRows && c.End > c.Limit &&
            !IsValidUtf8(r.Text.substr(c.Limit, c.End - c.Limit))) {
            const size_t first = c.Start;
            c.Reset(width);
            c.Start = first;
            rows = TDelimitedRows(r.Text, delimiter, first, 0);
            checkRows = again = true;
        }
    }
}

// Raises the bad input of a checked piece with its line: the row read again from its start.
void RaiseDelimitedError(const TTextReader& r, char delimiter, const TTextChunk& c, int64_t line)
{
    const size_t width = r.Store.Width();
    TDelimitedRows rows(r.Text, delimiter, c.FailedAt, line + c.FailedLine);
    std::vector<std::string_view> cells;
    rows.Next(cells);
    CheckUtf8(r.Text.substr(c.FailedAt, rows.Position() - c.FailedAt), rows.Line());
    throw EFormatError(CellCountError(rows.Line(), cells.size(), width));
}

TTextLoadResult ReadDelimited(TTextReader& r, char delimiter, int64_t maxRows,
                              const std::function<void(int64_t, int64_t)>& progress)
{
    TTextLoadResult result;
    TDelimitedRows header(r.Text, delimiter);
    std::vector<std::string_view> cells;
    if (!header.Next(cells))
        throw EFormatError("The file is empty: it has no header row");
    CheckUtf8(r.Text.substr(0, header.Position()), 1);
    r.Store.SetFields(std::vector<std::string>(cells.begin(), cells.end()));
    header.AtEnd();
    size_t expected = header.Position();
    int64_t line = header.NextLine();
    int64_t padded = 0, firstPadded = 0;
    auto check = [&](TTextChunk& c, size_t start, int64_t atLine) {
        if (c.Start != start) // it started inside a row: read again from where the last one ended
            ReadDelimitedChunk(r, delimiter, c, start, maxRows);
        if (c.Failed)
            RaiseDelimitedError(r, delimiter, c, atLine);
        if (c.Padded && padded == 0)
            firstPadded = atLine + c.FirstPadded;
        padded += c.Padded;
    };
    std::vector<TTextChunk> chunks(1);
    if (maxRows >= 0) { // the first rows only: one piece
        chunks[0].From = expected;
        chunks[0].Limit = r.Text.size();
        r.Window(chunks, 1, [&](TTextChunk& c, size_t from) { ReadDelimitedChunk(r, delimiter, c, from, maxRows); },
                 check, expected, line);
        result.MoreRows = expected < r.Text.size();
    } else {
        r.Windows(
            expected, [&](TTextChunk& c, size_t from) { ReadDelimitedChunk(r, delimiter, c, from, -1); }, check,
            expected, line, progress);
    }
    if (padded)
        result.Warning = std::to_string(padded) + (padded == 1 ? " row" : " rows") +
                         " had fewer cells than the header and were padded with Nulls (the first on line " +
                         std::to_string(firstPadded) + ")";
    return result;
}

// Calls row(line, lineNo, end) for each line of [from, to) that is not blank (lineNo counted
// from 0 at from), until it returns false; returns the lines passed.
template <class F> int64_t ForEachLine(std::string_view text, size_t from, size_t to, F&& row)
{
    int64_t lineNo = 0;
    for (size_t pos = from; pos < to;) {
        size_t end = text.find('\n', pos);
        if (end == text.npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") != line.npos && !row(line, lineNo, pos))
            return lineNo;
        ++lineNo;
    }
    return lineNo;
}

// The keys of the JSON objects of a piece in their first-seen order, and its rows; at most maxRows.
struct TKeyChunk {
    std::vector<std::string> Names;
    int64_t Rows = 0, Lines = 0;
    bool Failed = false, More = false;
    size_t FailedAt = 0, FailedEnd = 0;
    int64_t FailedLine = 0;
};

// Returned rather than filled in place: the pieces' figures lie side by side, and the threads
// reading neighbouring pieces would share their cache lines at every line.
TKeyChunk ReadKeys(std::string_view text, size_t from, size_t to, int64_t maxRows)
{
    TKeyChunk k;
    std::vector<TJsonMember> members;
    size_t count = 0;
    std::unordered_set<std::string> seen;
    k.Lines = ForEachLine(text, from, to, [&](std::string_view line, int64_t lineNo, size_t) {
        if (maxRows >= 0 && k.Rows == maxRows) {
            k.More = true;
            return false;
        }
        try {
            if (!IsValidUtf8(line))
                throw EFormatError("");
            ParseJsonObjectLine(line, lineNo, members, count);
        } catch (const EFormatError&) {
            k.Failed = true;
            k.FailedAt = size_t(line.data() - text.data());
            k.FailedEnd = k.FailedAt + line.size();
            k.FailedLine = lineNo;
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            if (seen.insert(members[i].Key).second)
                k.Names.push_back(members[i].Key);
        ++k.Rows;
        return true;
    });
    return k;
}

// The rows of a piece of JSON lines, at most maxRows.
void ReadJsonChunk(TTextReader& r, const std::unordered_map<std::string, size_t>& field, TTextChunk& c,
                   int64_t maxRows)
{
    const size_t width = r.Store.Width();
    c.Reset(width);
    c.Start = c.End = c.From;
    std::vector<TJsonMember> members;
    size_t count = 0;
    std::vector<int64_t> seen(width, -1);
    std::vector<size_t> memberOf(width);
    c.Lines = ForEachLine(r.Text, c.From, c.Limit, [&](std::string_view line, int64_t lineNo, size_t end) {
        if (c.Rows == maxRows)
            return false;
        ParseJsonObjectLine(line, lineNo, members, count);
        for (size_t i = 0; i < count; ++i) { // a key given twice: its last value
            const size_t f = field.at(members[i].Key);
            seen[f] = c.Rows;
            memberOf[f] = i;
        }
        for (size_t f = 0; f < width; ++f) {
            if (seen[f] != c.Rows) {
                TTextReader::Null(c, f);
                continue;
            }
            const TJsonMember& m = members[memberOf[f]];
            switch (m.Kind) {
            case jkNull: TTextReader::Null(c, f); break;
            case jkNumber: r.Cell(c, f, m.Text, lcNumber, m.Number); break;
            case jkString: r.Cell(c, f, m.Text, r.Options.TypeJsonStrings ? lcTyped : lcText); break;
            case jkLiteral: r.Cell(c, f, m.Text, lcText); break;
            }
        }
        ++c.Rows;
        c.End = end;
        return true;
    });
}

TTextLoadResult ReadJsonLines(TTextReader& r, int64_t maxRows, const std::function<void(int64_t, int64_t)>& progress)
{
    TTextLoadResult result;
    const std::string_view text = r.Text;
    // The fields are the keys of all rows in their first-seen order: the first pass finds them
    // (and any bad line) before a value is stored.
    std::vector<TKeyChunk> keys;
    std::vector<size_t> starts{0};
    if (maxRows >= 0) {
        starts.push_back(text.size());
    } else {
        while (starts.back() < text.size())
            starts.push_back(NextLineStart(text, starts.back() + ChunkBytes - 1));
    }
    if (starts.size() < 2)
        starts.push_back(text.size()); // an empty text is one empty piece: every piece needs its end
    keys.resize(starts.size() - 1);
    RunOnThreads(int64_t(keys.size()),
                 [&](int64_t k) {
                     keys[size_t(k)] = ReadKeys(text, starts[size_t(k)], starts[size_t(k) + 1], maxRows);
                     ReleasePages(text, r.Bytes, starts[size_t(k)], starts[size_t(k) + 1]);
                 });
    std::vector<std::string> names;
    std::unordered_map<std::string, size_t> field;
    int64_t rows = 0, line = 1;
    for (const TKeyChunk& k : keys) {
        if (k.Failed) {
            const std::string_view bad = text.substr(k.FailedAt, k.FailedEnd - k.FailedAt);
            std::vector<TJsonMember> members;
            size_t count = 0;
            CheckUtf8(bad, line + k.FailedLine);
            ParseJsonObjectLine(bad, line + k.FailedLine, members, count);
        }
        for (const std::string& name : k.Names)
            if (field.emplace(name, names.size()).second)
                names.push_back(name);
        rows += k.Rows;
        line += k.Lines;
        result.MoreRows |= k.More;
    }
    if (names.empty() && rows == 0)
        throw EFormatError("The file is empty: it holds no JSON object");
    r.Store.SetFields(names);
    size_t expected = 0;
    line = 0;
    auto check = [](TTextChunk&, size_t, int64_t) {};
    std::vector<TTextChunk> chunks(1);
    auto read = [&](TTextChunk& c, size_t) { ReadJsonChunk(r, field, c, maxRows); };
    if (maxRows >= 0) {
        chunks[0].From = 0;
        chunks[0].Limit = text.size();
        r.Window(chunks, 1, read, check, expected, line);
    } else {
        r.Windows(0, read, check, expected, line, progress);
    }
    return result;
}
} // namespace

TTextLoadResult ReadTextTable(const std::string& fileName, TTextKind kind, const TTextOpenOptions& o, TColumnStore& q,
                              TDatArray& dd, int64_t maxRows, const std::function<void(int64_t, int64_t)>& progress)
{
    const TDateForm dates(o.DateFormat.empty() ? TDateForm() : TDateForm(o.DateFormat));
    TCArray bytes;
    ReadWholeFile(fileName, bytes);
    std::string converted;
    const std::string_view text = Utf8Text(bytes, o.Encoding, converted);
    TTextStore store(q, dd);
    const TCellTyping typing{q.FormatSettings, dates};
    TTextReader reader{text, o, store, typing, bytes};
    TTextLoadResult result;
    if (kind == tkJsonLines) {
        result = ReadJsonLines(reader, maxRows, progress);
    } else {
        const char delimiter = o.Delimiter ? o.Delimiter
                               : ExtractFileExtLower(fileName) == ".tsv" ? '\t'
                                                                        : SniffDelimiter(text);
        result = ReadDelimited(reader, delimiter, maxRows, progress);
    }
    if (!bytes.empty() && MappedBufferChanged(bytes.data()))
        throw EReader("The file was cut short by another program while it was read");
    store.Finish();
    result.Rows = store.Rows();
    return result;
}

} // namespace lumo
