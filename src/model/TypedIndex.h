#pragma once
// Finds a field's symbols while a text table loads, for a field whose every value so far was typed
// from its text. A text names one number, or none, so a text can only be held by a symbol of its
// number, or by a text symbol: the index goes by the number where there is one, and it is grown
// again from the symbols' bytes without showing a number as text. Four bytes a slot, where the
// dictionary's own index goes by text at eight. A symbol shown as its plain number holds the text
// that is that plain form.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/BigAllocator.h"
#include "foundation/MoxBinaryTree.h"

namespace lumo {

class TTypedIndex {
public:
    // The symbol of dict that holds `text`, typed as `number` (isNumber) or as a text; -1 when
    // none does. Symbols appended since the last call are indexed first.
    int32_t Find(const TMoxBinaryTree& dict, bool isNumber, double number, std::string_view text);
    // Asks for the slot Find will start at, for a look-up a few values ahead: in a large index
    // each look-up would else wait on memory.
    void Prefetch(const TMoxBinaryTree& dict, bool isNumber, double number, std::string_view text) const
    {
        if (FSlots.size() >= TMoxBinaryTree::PrefetchFromSlots)
            __builtin_prefetch(&FSlots[Hash(dict, isNumber, number, text) & (FSlots.size() - 1)]);
    }
    // Indexes the symbols appended since the last call.
    void CatchUp(const TMoxBinaryTree& dict);
    // Room for `symbols` symbols of dict without growing again.
    void Reserve(const TMoxBinaryTree& dict, size_t symbols);
    void Clear();
    bool Empty() const { return FSlots.empty(); }
    // A look-up met many texts of its number ("1", "01", "1.0", ...): each costs a look at the
    // symbol, and the dictionary's own index, by text, does better for such a field.
    bool Crowded() const { return FCrowded; }

private:
    static constexpr int CrowdedFrom = 16;
    static uint32_t Hash(const TMoxBinaryTree& dict, bool isNumber, double number, std::string_view text);
    using TSlots = BigVector<uint32_t>; // huge pages: a probe is a random access
    void Insert(uint32_t hash, int32_t id);
    void Grow(const TMoxBinaryTree& dict, size_t symbols);
    // slot: (hash >> FBits) << FBits | (id + 1); 0 is free. The low FBits bits of the hash
    // place it, so that the id and the rest of the hash share four bytes.
    TSlots FSlots;
    unsigned FBits = 0;
    int32_t FIndexed = 0; // symbols [0, FIndexed) are in the index
    bool FCrowded = false;
};

} // namespace lumo
