#pragma once
// The values of one field of two tables numbered alike, so that a comparison reads rows as
// tuples of small integers: equal values get one number, the smallest entry of the value, where
// A's symbols are entries 0.. and B's follow them.
#include <cstdint>
#include <string>
#include <vector>

#include "qvd/QVDLib.h"

namespace lumo {

inline constexpr uint32_t NullId = 0xFFFFFFFFu;

struct TFieldMap {
    std::string name;
    int32_t colA = 0, colB = 0;
    std::vector<uint32_t> a; // empty: A's symbols are their own numbers
    std::vector<uint32_t> b;
    bool bAsA = false; // B has A's dictionary: its symbols are numbered as A's
    uint32_t IdA(uint32_t s) const { return s == NullSymbol ? NullId : a.empty() ? s : a[s]; }
    uint32_t IdB(uint32_t s) const { return s == NullSymbol ? NullId : bAsA ? IdA(s) : b[s]; }
};

// Numbers the values of fa (A's field) and fb (B's) into m.a and m.b, on all cores.
void MapField(const TQvdField& fa, const TQvdField& fb, TFieldMap& m);

} // namespace lumo
