#include "model/TableProfile.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"

namespace lumo {

namespace {
struct TFileFacts {
    bool qvd = false;
    int64_t fileRows = 0;
    int64_t fileBytes = 0;
};

// The most used values: a heap of the best `top` so far, its worst on top.
class TTopValues {
public:
    explicit TTopValues(size_t top) : FTop(top) {}
    void Offer(int64_t count, int32_t symbol)
    {
        if (FTop == 0)
            return;
        if (FHeap.size() < FTop) {
            FHeap.push({count, symbol});
        } else if (Better({count, symbol}, FHeap.top())) {
            FHeap.pop();
            FHeap.push({count, symbol});
        }
    }
    // Best first.
    std::vector<std::pair<int64_t, int32_t>> Take()
    {
        std::vector<std::pair<int64_t, int32_t>> out;
        for (; !FHeap.empty(); FHeap.pop())
            out.push_back(FHeap.top());
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    using TItem = std::pair<int64_t, int32_t>;
    static bool Better(const TItem& x, const TItem& y) { return x.first > y.first || (x.first == y.first && x.second < y.second); }
    struct Worse {
        bool operator()(const TItem& x, const TItem& y) const { return Better(x, y); }
    };
    size_t FTop;
    std::priority_queue<TItem, std::vector<TItem>, Worse> FHeap;
};

// Equal values (a writer may store one twice) count once: the rows of a later one go to the
// first (extra), and the later ones are left out (merged). Returns the distinct values used.
int64_t GroupValues(const TFieldValues& values, const TMoxBinaryTree& dict, std::unordered_map<int32_t, int64_t>& extra,
                    std::unordered_set<int32_t>& merged)
{
    const int32_t n = values.Count();
    const TQvdField& f = values.Field();
    int64_t usedCount = 0;
    for (int32_t s = 0; s < n; ++s)
        usedCount += dict.EntryCount(s) != 0;
    // Plain numbers of one type show as their number does, so equal numbers are equal values.
    // Numbers that rise from symbol to symbol (ids, dates in load order) are distinct as they
    // stand; others are sorted, which finds the equal ones in sequential passes where a hash
    // table would miss the cache at every value.
    const bool plain = f.FFieldTypeStable && (f.FFieldType == qstInteger || f.FFieldType == qstDouble);
    bool allPlain = plain, rising = true;
    double last = -HUGE_VAL;
    for (int32_t s = 0; allPlain && s < n; ++s) {
        double v = 0;
        if (dict.EntryCount(s) == 0)
            continue;
        allPlain = values.Type(s) == f.FFieldType && !dict.HasStoredText(s) && values.Number(s, v);
        rising = rising && v > last;
        last = v;
    }
    if (allPlain && rising)
        return usedCount;
    if (allPlain) {
        std::vector<std::pair<double, int32_t>> numbers;
        numbers.reserve(size_t(usedCount));
        for (int32_t s = 0; s < n; ++s) {
            double v;
            if (dict.EntryCount(s) != 0 && values.Number(s, v))
                numbers.emplace_back(v == 0 ? 0.0 : v, s);
        }
        std::sort(numbers.begin(), numbers.end(), [](const auto& x, const auto& y) {
            // NaNs (all alike) last, each number's symbols in order
            const bool nx = std::isnan(x.first), ny = std::isnan(y.first);
            if (nx || ny)
                return nx != ny ? ny : x.second < y.second;
            return x.first != y.first ? x.first < y.first : x.second < y.second;
        });
        int64_t distinct = 0;
        for (size_t k = 0; k < numbers.size(); ++k) {
            const bool same = k > 0 && (numbers[k].first == numbers[k - 1].first ||
                                        (std::isnan(numbers[k].first) && std::isnan(numbers[k - 1].first)));
            if (!same) {
                ++distinct;
                continue;
            }
            size_t first = k - 1;
            while (merged.count(numbers[first].second))
                --first;
            extra[numbers[first].second] += dict.EntryCount(numbers[k].second);
            merged.insert(numbers[k].second);
        }
        return distinct;
    }
    TValueGroups groups(values, nullptr, size_t(usedCount));
    int64_t distinct = 0;
    for (int32_t s = 0; s < n; ++s) {
        if (dict.EntryCount(s) == 0)
            continue;
        const uint32_t g = groups.Add(uint32_t(s));
        if (g == uint32_t(s)) {
            ++distinct;
        } else {
            extra[int32_t(g)] += dict.EntryCount(s);
            merged.insert(s);
        }
    }
    return distinct;
}

void ProfileValues(const TQvdField& f, size_t top, TFieldProfile& p)
{
    const TFieldValues values(f);
    const TMoxBinaryTree& dict = *f.Values;
    const int32_t n = values.Count();
    std::unordered_map<int32_t, int64_t> extra;
    std::unordered_set<int32_t> merged;
    p.Distinct = GroupValues(values, dict, extra, merged);
    std::string scratch;
    size_t shortest = SIZE_MAX, longest = 0;
    int32_t minSymbol = -1, maxSymbol = -1;
    double minValue = 0, maxValue = 0;
    for (int32_t s = 0; s < n; ++s) {
        const int64_t count = dict.EntryCount(s);
        if (count == 0)
            continue;
        p.Kinds[values.Kind(s)] += count;
        double v;
        if (values.Number(s, v) && !std::isnan(v)) {
            if (minSymbol < 0 || v < minValue)
                minSymbol = s, minValue = v;
            if (maxSymbol < 0 || v > maxValue)
                maxSymbol = s, maxValue = v;
        }
        const std::string_view text = values.Text(s, scratch);
        if (text.empty())
            p.Empty += count;
        const size_t len = Utf16Length(text);
        if (len < shortest) {
            shortest = len;
            p.Shortest = std::string(text);
        }
        if (len > longest || !p.Longest) {
            longest = std::max(longest, len);
            p.Longest = std::string(text);
        }
    }
    if (minSymbol >= 0) {
        p.Min = TProfileValue{minValue, std::string(values.Text(minSymbol, scratch)), 0};
        p.Max = TProfileValue{maxValue, std::string(values.Text(maxSymbol, scratch)), 0};
    }
    TTopValues best(top);
    for (int32_t s = 0; s < n; ++s) {
        const int64_t count = dict.EntryCount(s);
        if (count == 0 || (!merged.empty() && merged.count(s)))
            continue;
        const auto it = extra.find(s);
        best.Offer(count + (it == extra.end() ? 0 : it->second), s);
    }
    for (const auto& [count, s] : best.Take())
        p.Top.push_back(TProfileValue{0, std::string(values.Text(s, scratch)), count});
}

TFieldProfile ProfileField(const TQvdField& f, int32_t column, size_t top, const TFileFacts& file)
{
    TFieldProfile p;
    p.Name = f.FieldName;
    p.Column = column;
    p.Nulls = f.NumberOfNulls;
    p.BitWidth = f.BitWidth;
    ProfileValues(f, top, p);
    if (file.qvd) {
        // Its symbol table and its bits of every record the file holds (whole bytes of them, so
        // that the fields never add up to more than the file).
        p.SymbolBytes = f.FieldLength;
        p.Bytes = p.SymbolBytes + int64_t(f.BitWidth) * file.fileRows / 8;
        p.Share = file.fileBytes > 0 ? double(p.Bytes) / double(file.fileBytes) : 0;
    }
    return p;
}
} // namespace

TTableProfile ProfileTable(TQvDocument& doc, size_t top, const std::vector<int32_t>& columns)
{
    TDatArray& dd = doc.DD();
    dd.WaitForCounts(); // the length pass may go on: it only reads, as the profile does
    const TFP& fp = dd.FP;
    if (dd.TasksFailed())
        throw EOutOfMemory("Not enough memory to count the values of " + doc.Filename());
    TTableProfile t;
    // The tab names its file; a load alone leaves the name with the reader.
    t.File = !doc.Filename().empty() ? doc.Filename() : !doc.QVD().FileName().empty() ? doc.QVD().FileName() : doc.QVX().FileName;
    t.TableName = doc.TableName;
    t.Rows = dd.RowCount();
    t.FileRows = doc.FileRows();
    t.Partial = doc.PartiallyLoaded();
    t.FieldCount = dd.FieldsCount();
    t.FileBytes = t.File.empty() ? 0 : std::max<int64_t>(0, FileSizeByName(t.File));
    const TQvdFile& q = doc.QVD();
    // A QVD load leaves the header's figures in the store; a QVX load has no index table.
    t.Qvd = !doc.FXML.empty() && q.DataStart() > 0 && doc.QVX().NumberOfFields() == 0;
    TFileFacts file{t.Qvd, t.Qvd ? q.NoOfRecords : 0, t.FileBytes};
    if (t.Qvd) {
        t.RecordSize = q.RecordByteSize();
        t.RecordBytes = q.RecordByteSize() * q.NoOfRecords;
        t.HeaderBytes = q.DataStart();
    }
    std::vector<int32_t> cols = columns;
    if (cols.empty())
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            cols.push_back(c);
    for (int32_t c : cols)
        if (c < 0 || c >= dd.FieldsCount())
            throw ELumo("No column " + std::to_string(c + 1) + " in the table");
    t.Fields.resize(cols.size());
    // One field per chunk: fields are profiled on all cores, nothing is written in order.
    FormatRowsInOrder(
        int64_t(cols.size()), 1,
        [&](int64_t from, int64_t to, std::string&) {
            for (int64_t k = from; k < to; ++k)
                t.Fields[size_t(k)] = ProfileField(*fp[size_t(cols[size_t(k)])], cols[size_t(k)], top, file);
        },
        [](std::string_view, int64_t) {});
    return t;
}

} // namespace lumo
