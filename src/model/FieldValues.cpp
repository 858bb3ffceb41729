#include "model/FieldValues.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace lumo {

namespace {

uint64_t NumberBits(double v)
{
    if (v == 0)
        v = 0; // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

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
}

uint8_t TFieldValues::Type(int32_t s) const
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

bool TFieldValues::Number(int32_t s, double& out) const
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

TValueKind TFieldValues::Kind(int32_t s) const
{
    double v;
    if (!Number(s, v))
        return vkText;
    const bool whole = std::isfinite(v) && v == std::floor(v);
    if (FField.IsDate)
        return whole ? vkDate : vkTimestamp;
    const uint8_t t = Type(s);
    std::string scratch;
    if ((t == qstIntegerText || t == qstDoubleText) && !PlainNumberText(Text(s, scratch), v))
        return vkDual;
    return whole && std::fabs(v) < 9007199254740992.0 ? vkInteger : vkNumber;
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
        if (ta == tb && (ta == qstInteger || ta == qstDouble) && a.FField.IsDate == b.FField.IsDate &&
            !a.FField.Values->HasStoredText(s) && !b.FField.Values->HasStoredText(t))
            return true;
    }
    return a.Text(s, scratchA) == b.Text(t, scratchB);
}

// ---------------------------------------------------------------- groups

TValueGroups::TValueGroups(const TFieldValues& a, const TFieldValues* b, size_t expected) : FA(a), FB(b)
{
    size_t n = 16;
    while (n * 7 / 10 < expected)
        n *= 2;
    FSlots.assign(n, 0);
}

uint32_t TValueGroups::HashOf(uint32_t e)
{
    const uint32_t na = uint32_t(FA.Count());
    const uint64_t h = e < na ? FA.Hash(int32_t(e), FScratch1) : FB->Hash(int32_t(e - na), FScratch1);
    return uint32_t(h >> 32);
}

bool TValueGroups::Equal(uint32_t x, uint32_t y)
{
    const uint32_t na = uint32_t(FA.Count());
    const TFieldValues& vx = x < na ? FA : *FB;
    const TFieldValues& vy = y < na ? FA : *FB;
    return TFieldValues::Same(vx, int32_t(x < na ? x : x - na), vy, int32_t(y < na ? y : y - na), FScratch2, FScratch3);
}

// The slot of the entry equal to `entry`, or the empty slot where it belongs. Slots keep their
// entry's hash, so that values are looked at only when hashes meet.
size_t TValueGroups::Probe(uint32_t entry, uint32_t hash)
{
    const size_t mask = FSlots.size() - 1;
    size_t i = hash & mask;
    while (const uint64_t slot = FSlots[i]) {
        if (uint32_t(slot >> 32) == hash && Equal(uint32_t(slot) - 1, entry))
            return i;
        i = (i + 1) & mask;
    }
    return i;
}

uint32_t TValueGroups::Find(uint32_t entry)
{
    const size_t i = Probe(entry, HashOf(entry));
    return FSlots[i] ? uint32_t(FSlots[i]) - 1 : NoEntry;
}

uint32_t TValueGroups::Add(uint32_t entry)
{
    if ((FUsed + 1) * 10 > FSlots.size() * 7)
        Grow();
    const uint32_t hash = HashOf(entry);
    const size_t i = Probe(entry, hash);
    if (FSlots[i])
        return uint32_t(FSlots[i]) - 1;
    FSlots[i] = (uint64_t(hash) << 32) | (uint64_t(entry) + 1);
    ++FUsed;
    return entry;
}

void TValueGroups::Grow()
{
    std::vector<uint64_t> old(FSlots.size() * 2, 0);
    old.swap(FSlots);
    const size_t mask = FSlots.size() - 1;
    for (uint64_t slot : old) {
        if (!slot)
            continue;
        size_t i = size_t(slot >> 32) & mask;
        while (FSlots[i])
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

} // namespace lumo
