#pragma once
// The texts of an enumeration whose values run from 0 without gaps, looked up both ways: what a
// file header spells a value as, and which value a header's text names.
#include <cstddef>
#include <string_view>

namespace lumo {

template <class E, size_t N>
class TEnumTexts {
public:
    constexpr explicit TEnumTexts(const char* const (&texts)[N])
    {
        for (size_t i = 0; i < N; ++i)
            FTexts[i] = texts[i];
    }
    // The text of v; fallback for a value past the table (a damaged or newer file's number).
    constexpr const char* Text(E v, const char* fallback = "") const
    {
        return size_t(v) < N ? FTexts[size_t(v)] : fallback;
    }
    // Exact, case-sensitive: other writers' headers spell these one way. False leaves out unchanged.
    constexpr bool TryValue(std::string_view text, E& out) const
    {
        for (size_t i = 0; i < N; ++i) {
            if (text == FTexts[i]) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return false;
    }

private:
    const char* FTexts[N] = {};
};

} // namespace lumo
