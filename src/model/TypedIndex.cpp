// A text load's index of a field of typed values.
#include "model/TypedIndex.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/MoxBinaryTree.h"
#include "model/FieldValues.h"
#include "qvd/QVDLib.h"

namespace lumo {

namespace {
// The number as its symbol keeps it: a whole number in 32 bits as an integer (so -0 is 0).
uint32_t NumberHash(double v)
{
    if (v == std::floor(v) && v >= INT32_MIN && v <= INT32_MAX)
        v = double(int32_t(v));
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return uint32_t(HashMix(bits));
}

// The hash of symbol id's number, or of its text when it has no number; false for a symbol
// without bytes.
bool SymbolHash(const TMoxBinaryTree& dict, int32_t id, uint32_t& hash)
{
    const TCArray& raw = dict.ValuesBuffer();
    const int32_t rec = dict.RecordId(id);
    if (rec < 0 || size_t(rec) >= raw.size())
        return false;
    const uint8_t type = raw[size_t(rec)];
    if (type == qstText) {
        const auto* text = reinterpret_cast<const char*>(raw.data() + rec + 1);
        const size_t room = raw.size() - size_t(rec) - 1;
        hash = dict.HashOf(std::string_view(text, FindZeroByte(raw.data() + rec + 1, room)));
        return true;
    }
    double v;
    if (!QvdSymbolNumber(dict, uint32_t(id), v))
        return false;
    hash = NumberHash(v);
    return true;
}
} // namespace

uint32_t TTypedIndex::Hash(const TMoxBinaryTree& dict, bool isNumber, double number, std::string_view text)
{
    return isNumber ? NumberHash(number) : dict.HashOf(text);
}

void TTypedIndex::Insert(uint32_t hash, int32_t id)
{
    const uint64_t mask = (uint64_t(1) << FBits) - 1;
    uint64_t i = hash & mask;
    while (FSlots[size_t(i)])
        i = (i + 1) & mask;
    FSlots[size_t(i)] = uint32_t(((uint64_t(hash) >> FBits) << FBits) | (uint64_t(id) + 1));
}

void TTypedIndex::Grow(const TMoxBinaryTree& dict, size_t symbols)
{
    unsigned bits = FBits ? FBits + 1 : 10;
    while ((uint64_t(symbols) + 1) * 10 > (uint64_t(1) << bits) * 7)
        ++bits;
    FBits = bits;
    TSlots().swap(FSlots);
    FSlots.assign(size_t(1) << bits, 0);
    // From the symbols' bytes, in order: reading them costs less than keeping each one's hash.
    for (int32_t id = 0; id < FIndexed; ++id) {
        uint32_t h;
        if (SymbolHash(dict, id, h))
            Insert(h, id);
    }
}

void TTypedIndex::Reserve(const TMoxBinaryTree& dict, size_t symbols)
{
    if ((uint64_t(symbols) + 1) * 10 > uint64_t(FSlots.size()) * 7)
        Grow(dict, symbols);
}

void TTypedIndex::CatchUp(const TMoxBinaryTree& dict)
{
    const int32_t count = dict.Count();
    if (FIndexed == count)
        return;
    if (FSlots.empty() || (uint64_t(count) + 1) * 10 > uint64_t(FSlots.size()) * 7)
        Grow(dict, size_t(count));
    for (; FIndexed < count; ++FIndexed) {
        uint32_t h;
        if (SymbolHash(dict, FIndexed, h))
            Insert(h, FIndexed);
    }
}

int32_t TTypedIndex::Find(const TMoxBinaryTree& dict, bool isNumber, double number, std::string_view text)
{
    CatchUp(dict);
    if (FSlots.empty())
        return -1;
    const uint32_t hash = Hash(dict, isNumber, number, text);
    const uint64_t mask = (uint64_t(1) << FBits) - 1;
    const uint64_t tag = uint64_t(hash) >> FBits;
    std::string scratch;
    int others = 0;
    for (uint64_t i = hash & mask; const uint32_t slot = FSlots[size_t(i)]; i = (i + 1) & mask) {
        if (uint64_t(slot) >> FBits != tag)
            continue;
        const int32_t id = int32_t((slot & mask) - 1);
        uint32_t h;
        if (!SymbolHash(dict, id, h) || h != hash)
            continue;
        // The same number is not yet the same text ("1.50" and "1.5").
        if (dict.StrView(id, scratch) == text)
            return id;
        FCrowded = FCrowded || ++others > CrowdedFrom;
    }
    return -1;
}

void TTypedIndex::Clear()
{
    TSlots().swap(FSlots);
    FBits = 0;
    FIndexed = 0;
    FCrowded = false;
}

} // namespace lumo
