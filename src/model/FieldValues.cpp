#include "model/FieldValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/BigAllocator.h"
#include "foundation/OrderedChunks.h"

namespace lumo {

namespace {

// Every NaN is one value: they all show as "NAN", whatever bits a writer left in them.
uint64_t NumberBits(double v) { return NumberKey(std::isnan(v) ? std::nan("") : v); }

bool SameNumber(double x, double y) { return NumberBits(x) == NumberBits(y); }

// The text is the number written plainly (shortest digits, a point or a comma before the
// fraction): a number with a text of its own that says nothing more is no dual.
bool PlainNumberText(std::string_view text, double v)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view plain(buf, size_t(r.ptr - buf));
    if (text.size() != plain.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != plain[i] && !(plain[i] == '.' && text[i] == ','))
            return false;
    return true;
}
} // namespace

uint64_t NumberKey(double v)
{
    if (v == 0)
        v = 0; // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

bool GroupEqualValues(uint32_t count, const TEntryKeys& produce, const TSameEntries& same,
                      std::vector<std::pair<uint32_t, uint32_t>>& merges)
{
    merges.clear();
    // At most 128 chunks and 16,384 buckets, so that the counts of each chunk's buckets stay small.
    const uint32_t ChunkEntries = std::max<uint32_t>(65536, uint32_t((size_t(count) + 127) / 128));
    const size_t chunks = (size_t(count) + ChunkEntries - 1) / ChunkEntries;
    // About 4,000 entries a bucket (64 KB).
    unsigned bits = 0;
    while (bits < 14 && (size_t(count) >> bits) > 4096)
        ++bits;
    const size_t buckets = size_t(1) << bits;
    auto bucketOf = [bits](uint64_t hash) { return bits == 0 ? size_t(0) : size_t(hash >> (64 - bits)); };
    // How many of each chunk's entries fall in each bucket; then each chunk keys its entries
    // again and writes them to its own places in the buckets, so that a bucket holds its entries
    // in ascending order. Keying twice costs less than keeping every key in fresh memory.
    std::vector<uint32_t> counts(chunks * buckets, 0);
    std::atomic<bool> refused{false};
    auto eachBatch = [&](int64_t c, const std::function<void(const std::vector<TKeyedEntry>&)>& use) {
        std::vector<TKeyedEntry> out;
        const uint32_t from = uint32_t(c) * ChunkEntries;
        for (uint32_t at = from, end = uint32_t(std::min<size_t>(count, size_t(from) + ChunkEntries)); at < end;) {
            const uint32_t next = std::min<uint32_t>(end, at + 16384);
            out.clear();
            if (refused.load(std::memory_order_relaxed) || !produce(at, next, out)) {
                refused = true;
                return;
            }
            use(out);
            at = next;
        }
    };
    RunOnThreads(int64_t(chunks), [&](int64_t c) {
        uint32_t* n = counts.data() + size_t(c) * buckets;
        eachBatch(c, [&](const std::vector<TKeyedEntry>& out) {
            for (const TKeyedEntry& e : out)
                ++n[bucketOf(HashMix(e.key))];
        });
    });
    if (refused)
        return false;
    TBucketPlaces places = BucketPlaces(counts, chunks, buckets);
    const std::vector<size_t>& start = places.Start;
    std::vector<size_t>& at = places.At;
    const size_t total = start[buckets];
    counts = {};
    // On huge pages, left uninitialised: first touches of fresh small pages cost more than the
    // grouping. Each entry keeps 32 bits of its key's hash beside its number, 8 bytes: where
    // `same` tells values apart that is all it needs, and fresh memory costs more than the few
    // calls where the bits meet. Without `same` the keys decide, kept beside in a second array:
    // keying an entry again costs more where most of them have an equal (a comparison's B).
    BigVector<uint64_t> spread(total);
    BigVector<uint64_t> spreadKeys(same ? 0 : total);
    RunOnThreads(int64_t(chunks), [&](int64_t c) {
        size_t* to = at.data() + size_t(c) * buckets;
        eachBatch(c, [&](const std::vector<TKeyedEntry>& out) {
            for (const TKeyedEntry& e : out) {
                const uint64_t h = HashMix(e.key);
                const size_t place = to[bucketOf(h)]++;
                spread[place] = (h << 32) | e.entry;
                if (!same)
                    spreadKeys[place] = e.key;
            }
        });
    });
    // Buckets in parts of their own, each part's merges kept apart until all are done.
    const size_t parts = std::min<size_t>(buckets, 64);
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> found(parts);
    RunOnThreads(int64_t(parts), [&](int64_t part) {
        std::vector<std::pair<uint32_t, uint32_t>> merged; // the part's own until it is done
        std::vector<uint32_t> slots; // index in the bucket + 1; 0 is free
        for (size_t b = buckets * size_t(part) / parts; b < buckets * size_t(part + 1) / parts; ++b) {
            const uint64_t* first = spread.data() + start[b];
            const uint64_t* keys = same ? nullptr : spreadKeys.data() + start[b];
            const size_t n = start[b + 1] - start[b];
            size_t size = 16;
            while (size < 2 * n)
                size *= 2;
            slots.assign(size, 0);
            const size_t mask = size - 1;
            for (size_t k = 0; k < n; ++k) {
                const uint32_t bits32 = uint32_t(first[k] >> 32), entry = uint32_t(first[k]);
                size_t i = size_t(bits32) & mask; // the hash's low bits, apart from the bucket's
                for (; slots[i] != 0; i = (i + 1) & mask) {
                    const uint64_t met = first[slots[i] - 1];
                    if (uint32_t(met >> 32) == bits32 &&
                        (same ? same(entry, uint32_t(met)) : keys[slots[i] - 1] == keys[k])) {
                        merged.emplace_back(entry, uint32_t(met));
                        break;
                    }
                }
                if (slots[i] == 0)
                    slots[i] = uint32_t(k + 1);
            }
        }
        found[size_t(part)] = std::move(merged);
    });
    for (const auto& f : found)
        merges.insert(merges.end(), f.begin(), f.end());
    return true;
}

const char* ValueKindName(TValueKind k)
{
    switch (k) {
    case vkInteger: return "integer";
    case vkNumber: return "number";
    case vkDate: return "date";
    case vkTimestamp: return "timestamp";
    case vkText: return "text";
    default: return "dual";
    }
}

TFieldValues::TFieldValues(const TQvdField& f, bool textOnly)
    : FField(f), FRaw(f.ValuesBuffer().data()), FRawSize(f.ValuesBuffer().size()), FCount(f.Values->Count()),
      FTextOnly(textOnly)
{
    const auto [count, stride] = f.Values->Strided();
    if (!textOnly && count > 0 && (stride == 5 || stride == 9)) {
        FStride = uint32_t(stride);
        FStridedType = stride == 5 ? qstInteger : qstDouble;
        FStrided = uint32_t(std::min<size_t>(size_t(count), FRawSize / FStride));
    }
}

uint8_t TFieldValues::TypeAt(int32_t s) const
{
    const int32_t rec = FField.Values->RecordId(s);
    if (rec < 0 || size_t(rec) >= FRawSize)
        return 0;
    const uint8_t t = FRaw[rec];
    // Any other type byte is read as a double, as the display does.
    if (t != qstInteger && t != qstText && t != qstIntegerText && t != qstDoubleText)
        return qstDouble;
    return t;
}

bool TFieldValues::NumberAt(int32_t s, double& out) const
{
    if (FTextOnly)
        return false;
    const uint8_t t = Type(s);
    if (t == 0 || t == qstText)
        return false;
    const size_t at = size_t(FField.Values->RecordId(s)) + 1;
    if (t == qstInteger || t == qstIntegerText) {
        if (at + 4 > FRawSize)
            return false;
        int32_t i;
        std::memcpy(&i, FRaw + at, 4);
        out = double(i);
    } else {
        if (at + 8 > FRawSize)
            return false;
        std::memcpy(&out, FRaw + at, 8);
    }
    return true;
}

uint8_t TFieldValues::PlainNumber(int32_t s, double& out) const
{
    const int32_t rec = FField.Values->RecordId(s);
    if (FTextOnly || rec < 0 || size_t(rec) >= FRawSize)
        return 0;
    const uint8_t t = FRaw[rec];
    if (t == qstInteger && size_t(rec) + 5 <= FRawSize) {
        int32_t i;
        std::memcpy(&i, FRaw + rec + 1, 4);
        out = double(i);
    } else if (t == qstDouble && size_t(rec) + 9 <= FRawSize) {
        std::memcpy(&out, FRaw + rec + 1, 8);
    } else {
        return 0;
    }
    return FField.Values->HasStoredText(s) ? 0 : t;
}

TValueKind TFieldValues::Kind(int32_t s) const
{
    double v;
    if (!Number(s, v))
        return vkText;
    const bool whole = std::isfinite(v) && v == std::floor(v);
    if (FField.Kinds.IsDate)
        return whole ? vkDate : vkTimestamp;
    const uint8_t t = Type(s);
    std::string scratch;
    if ((t == qstIntegerText || t == qstDoubleText) && !PlainNumberText(Text(s, scratch), v))
        return vkDual;
    return PlainNumberKind(v);
}

TValueKind TFieldValues::PlainNumberKind(double v)
{
    // Below 2^53 in size a conversion to int64 and back is exact for whole numbers only (NaN
    // and infinities fail the bound); floor would be a libm call per value.
    return std::fabs(v) < 9007199254740992.0 && v == double(int64_t(v)) ? vkInteger : vkNumber;
}

uint64_t TFieldValues::Hash(int32_t s, std::string& scratch) const
{
    // Numbered values go by their number alone (their texts are compared only when numbers
    // meet), so a column of numbers is never formatted.
    double v;
    if (Number(s, v))
        return HashMix(NumberBits(v));
    return HashMix(std::hash<std::string_view>{}(Text(s, scratch)) ^ 0x5bd1e995u);
}

bool TFieldValues::Same(const TFieldValues& a, int32_t s, const TFieldValues& b, int32_t t, std::string& scratchA,
                        std::string& scratchB)
{
    double x = 0, y = 0;
    const bool nx = a.Number(s, x), ny = b.Number(t, y);
    if (nx != ny || (nx && !SameNumber(x, y)))
        return false;
    if (nx) {
        // A plain number shows as its field's decoder formats it: the same type in fields shown
        // alike gives the same text.
        const uint8_t ta = a.Type(s), tb = b.Type(t);
        if (ta == tb && (ta == qstInteger || ta == qstDouble) && a.FField.Kinds.IsDate == b.FField.Kinds.IsDate &&
            !a.FField.Values->HasStoredText(s) && !b.FField.Values->HasStoredText(t))
            return true;
    }
    return a.Text(s, scratchA) == b.Text(t, scratchB);
}

} // namespace lumo
