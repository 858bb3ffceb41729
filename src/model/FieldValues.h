#pragma once
// The values of a field as a profile or a comparison sees them: a value is its number, when it
// has one, and its display text. Two values are the same when both are; the dictionary's own
// index goes by text alone, so these have their own. A symbol's kind and number are read from
// its raw bytes; display texts are formatted only where a text decides.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvd/QVDLib.h"

namespace lumo {

enum TValueKind : uint8_t { vkInteger, vkNumber, vkDate, vkTimestamp, vkText, vkDual, vkKindCount };

// Spreads the bits of a 64-bit value over all of it (splitmix64's finaliser): hashes of values
// and rows that differ in a few bits differ everywhere.
inline uint64_t HashMix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// "integer", "number", "date", "timestamp", "text", "dual".
const char* ValueKindName(TValueKind k);

// One field's dictionary, read-only. Safe to share between threads (scratch is the caller's).
class TFieldValues {
public:
    // textOnly: values are told apart by their display texts alone, numbers ignored (used where
    // the other side of a comparison holds texts without numbers, as a QVX load does).
    explicit TFieldValues(const TQvdField& f, bool textOnly = false);

    int32_t Count() const { return FCount; }
    const TQvdField& Field() const { return FField; }
    // The symbol type byte of the value, or 0 for a value kept as text only.
    uint8_t Type(int32_t s) const
    {
        if (uint32_t(s) < FStrided)
            return FRaw[size_t(s) * FStride] == FStridedType ? FStridedType : TypeAt(s);
        return TypeAt(s);
    }
    // The value's number, when it has one (never in textOnly mode).
    bool Number(int32_t s, double& out) const { return InPlaceNumber(s, out) || NumberAt(s, out); }
    // The number of a value of a column of fixed-size numbers as read, at its place without a
    // look-up; false for any other value (Number tells). Inline throughout, so that a loop over
    // many keeps the number in a register.
    bool InPlaceNumber(int32_t s, double& out) const
    {
        if (uint32_t(s) >= FStrided || FRaw[size_t(s) * FStride] != FStridedType)
            return false;
        const uint8_t* p = FRaw + size_t(s) * FStride + 1;
        if (FStridedType == qstInteger) {
            int32_t i;
            std::memcpy(&i, p, 4);
            out = double(i);
        } else {
            std::memcpy(&out, p, 8);
        }
        return true;
    }
    // qstInteger or qstDouble when the value is a plain number symbol without a text of its
    // own (it shows as its number), with the number; otherwise 0. One read of the symbol.
    uint8_t PlainNumber(int32_t s, double& out) const;
    // A number whose own text only writes it plainly counts as the number, not as a dual.
    TValueKind Kind(int32_t s) const;
    // The kind of a number without a text of its own: an integer where it is whole and exact.
    static TValueKind PlainNumberKind(double v);
    std::string_view Text(int32_t s, std::string& scratch) const { return FField.Values->StrView(s, scratch); }
    uint64_t Hash(int32_t s, std::string& scratch) const;
    // Value s of a equals value t of b (same number where either has one, same display text).
    static bool Same(const TFieldValues& a, int32_t s, const TFieldValues& b, int32_t t, std::string& scratchA,
                     std::string& scratchB);
    // The field keeps raw symbols (a QVD's), so its values have numbers and kinds.
    static bool HasSymbols(const TQvdField& f) { return f.Values->Count() == 0 || !f.ValuesBuffer().empty(); }

private:
    uint8_t TypeAt(int32_t s) const;
    bool NumberAt(int32_t s, double& out) const;

    const TQvdField& FField;
    const uint8_t* FRaw;
    size_t FRawSize;
    int32_t FCount;
    bool FTextOnly;
    // Symbols [0, FStrided) lie FStride bytes apart from the start; those whose type byte is
    // FStridedType (qstInteger in 5 bytes, qstDouble in 9) are read in place.
    uint32_t FStrided = 0;
    uint32_t FStride = 0;
    uint8_t FStridedType = 0;
};

// A number as a key for equality: -0 is 0 (NaNs keep their bits; callers that want all NaNs
// alike pass one).
uint64_t NumberKey(double v);

// Entries grouped into equal values, for `count` entries numbered from 0. keys(from, to, out)
// appends the entries of [from, to) that take part, each with a 64-bit key (its number's bits,
// or a hash), in ascending order; it returns false when an entry cannot be keyed so (then so
// does this, having grouped nothing). Entries of equal keys are one value when same(x, y) says
// so (no same: equal keys are equal values). Every entry equal to a smaller entry gives the pair
// (entry, the smallest entry equal to it) in `merges`, in no particular order.
// The entries are spread over buckets by hash that fit the cache, on all cores, and each bucket
// finds its equal keys with a small hash table: one sort of all entries, or one table as large
// as the column, would miss the cache at every entry.
struct TKeyedEntry {
    uint64_t key;
    uint32_t entry;
};
using TEntryKeys = std::function<bool(uint32_t from, uint32_t to, std::vector<TKeyedEntry>& out)>;
using TSameEntries = std::function<bool(uint32_t x, uint32_t y)>;
bool GroupEqualValues(uint32_t count, const TEntryKeys& keys, const TSameEntries& same,
                      std::vector<std::pair<uint32_t, uint32_t>>& merges);

} // namespace lumo
