#pragma once
// The values of one field of two tables numbered alike, so that a comparison reads rows as
// tuples of small integers: equal values get one number, the smallest entry of the value, where
// A's symbols are entries 0.. and B's follow them.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvd/QVDLib.h"

namespace lumo {

inline constexpr uint32_t NullId = 0xFFFFFFFFu;

struct TFieldMap {
    std::string name;
    int32_t colA = 0, colB = 0;
    std::vector<uint32_t> a; // empty: A's symbols are their own numbers
    std::vector<uint32_t> b;
    bool bAsA = false;  // B has A's dictionary: its symbols are numbered as A's
    bool apart = false; // A's equal values were left apart: a symbol may have a smaller equal one
    std::unordered_map<uint32_t, uint32_t> moved; // symbols of A numbered as a smaller equal one
    uint32_t Moved(uint32_t id) const
    {
        if (moved.empty())
            return id;
        const auto it = moved.find(id);
        return it == moved.end() ? id : it->second;
    }
    uint32_t IdA(uint32_t s) const { return s == NullSymbol ? NullId : a.empty() ? Moved(s) : a[s]; }
    uint32_t IdB(uint32_t s) const { return s == NullSymbol ? NullId : bAsA ? IdA(s) : Moved(b[s]); }
};

// Numbers the values of fa (A's field) and fb (B's) into m.a and m.b, on all cores. With
// groupA false, A's own equal values may be left apart (m.apart): rows that then come out
// equal are equal, and GroupSymbolsOfA numbers the symbols of the rest alike afterwards.
void MapField(const TQvdField& fa, const TQvdField& fb, TFieldMap& m, bool groupA = true);

// For a map left apart: each of A's symbols in `symbols` (sorted, distinct) numbered as the
// smallest symbol of A of the same value (m.moved), one read of A on all cores.
void GroupSymbolsOfA(const TQvdField& fa, const std::vector<uint32_t>& symbols, TFieldMap& m);

} // namespace lumo
