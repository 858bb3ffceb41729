// The distinct values of a piece of a text table.
#include "model/TextChunks.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/MoxNumbers.h"

namespace lumo {

namespace {
uint64_t HashBytes(std::string_view s, TLocalClass cls)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(s.size()) << 8) ^ cls;
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    if (n > 0) // an empty text may have no storage: memcpy must not see its null pointer
        std::memcpy(&w, p, n);
    h ^= w; // then every bit of h reaches every bit of the result (numbers differ in high bytes)
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// The number's text as a JSON number shows in a field: an integer plainly, else as numbers are
// formatted.
std::string NumberText(double v, const TFormatSettings& fs)
{
    std::string text;
    if (v == std::floor(v) && v >= INT32_MIN && v <= INT32_MAX) {
        char buf[16];
        text.assign(buf, std::to_chars(buf, buf + sizeof buf, int32_t(v)).ptr);
    } else {
        AppendFloatToStr(text, v, fs);
    }
    return text;
}
} // namespace

void TLocalDictionary::Clear()
{
    FValues.clear();
    FHashes.clear();
    FSlots.clear();
    FCopies.clear();
    HasNull = false;
    FAppendOnly = false;
    FCells = 0;
}

void TLocalDictionary::Grow()
{
    const size_t size = FSlots.empty() ? 1024 : FSlots.size() * 2;
    FSlots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < FValues.size(); ++i) {
        size_t at = size_t(FHashes[i]) & mask;
        while (FSlots[at])
            at = (at + 1) & mask;
        FSlots[at] = (FHashes[i] & ~uint64_t(UINT32_MAX)) | (i + 1);
    }
}

uint32_t TLocalDictionary::Add(std::string_view key, TLocalClass cls, double number, const char* keepFrom,
                               const char* keepTo, const TCellTyping& typing)
{
    ++FCells;
    if (FAppendOnly)
        return NewValue(key, cls, number, keepFrom, keepTo, typing);
    if (FCells == AppendOnlyAfter && FValues.size() * 2 > AppendOnlyAfter) {
        // Mostly distinct values (keys, amounts): looking each up here costs more than the
        // field's dictionary finding the few repeated ones later.
        FAppendOnly = true;
        std::vector<uint64_t>().swap(FSlots);
        std::vector<uint64_t>().swap(FHashes);
        return NewValue(key, cls, number, keepFrom, keepTo, typing);
    }
    if ((FValues.size() + 1) * 2 > FSlots.size())
        Grow();
    const uint64_t h = HashBytes(key, cls);
    const size_t mask = FSlots.size() - 1;
    size_t at = size_t(h) & mask;
    const uint64_t tag = h & ~uint64_t(UINT32_MAX);
    for (; FSlots[at]; at = (at + 1) & mask) {
        if ((FSlots[at] & ~uint64_t(UINT32_MAX)) != tag)
            continue;
        const uint32_t i = uint32_t(FSlots[at]) - 1;
        const TLocalValue& v = FValues[i];
        if (v.Class == cls && v.Key == key)
            return i;
    }
    const uint32_t i = NewValue(key, cls, number, keepFrom, keepTo, typing);
    FHashes.push_back(h);
    FSlots[at] = tag | (i + 1);
    return i;
}

uint32_t TLocalDictionary::NewValue(std::string_view key, TLocalClass cls, double number, const char* keepFrom,
                                    const char* keepTo, const TCellTyping& typing)
{
    TLocalValue v;
    v.Class = cls;
    if (key.data() < keepFrom || key.data() >= keepTo)
        key = FCopies.emplace_back(key);
    v.Key = v.Text = key;
    if (cls == lcTyped) {
        v.Type = TypeCellText(key, v.Number, &typing.Dates);
    } else if (cls == lcNumber) {
        v.Type = tcNumber;
        v.Number = number;
        v.Text = FCopies.emplace_back(NumberText(number, typing.Format));
    }
    FValues.push_back(v);
    return uint32_t(FValues.size() - 1);
}

void TTextChunk::Reset(size_t width)
{
    Columns.resize(width);
    for (TLocalDictionary& c : Columns)
        c.Clear();
    Cells.clear();
    Rows = Lines = Padded = FirstPadded = FailedLine = 0;
    Failed = false;
    Start = End = FailedAt = 0;
}

} // namespace lumo
