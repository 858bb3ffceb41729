#pragma once
// Finding the few bytes an output has to escape, and where a text ends. Texts are scanned eight
// or sixteen bytes at a time: most cells hold none of them, and a word without one costs a
// handful of operations instead of a lookup per byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumo {

namespace detail {
constexpr uint64_t RepeatByte(unsigned char b) { return 0x0101010101010101ULL * b; }
// Nonzero exactly when one of the eight bytes of v is zero.
constexpr uint64_t HasZeroByte(uint64_t v) { return (v - RepeatByte(1)) & ~v & RepeatByte(0x80); }
} // namespace detail

// The position of the first byte of s that is one of Bytes, or s.size() when there is none.
template <char... Bytes>
size_t FindFirstOfBytes(std::string_view s, size_t from = 0)
{
    const char* p = s.data();
    const size_t n = s.size();
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((detail::HasZeroByte(w ^ detail::RepeatByte(static_cast<unsigned char>(Bytes))) | ...))
            break;
    }
    for (; i < n; ++i)
        if (((p[i] == Bytes) || ...))
            return i;
    return n;
}

// The position of the first zero byte of p[0, n), or n. Short texts are the rule (symbol tables
// are mostly short texts one after the other), where a library call costs more than the scan;
// sixteen bytes a step where the processor compares them at once (every x86-64 does).
inline size_t FindZeroByte(const unsigned char* p, size_t n)
{
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))))
            return i + size_t(__builtin_ctz(zeros));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Below the first zero byte no bit is set, so the lowest set bit marks it.
        if (const uint64_t z = detail::HasZeroByte(w))
            return i + size_t(__builtin_ctzll(z) / 8);
    }
    for (; i < n; ++i)
        if (p[i] == 0)
            return i;
    return n;
}

// Bit k set where p[k] is zero, for the n <= 64 bytes from p.
inline uint64_t ZeroByteMask(const unsigned char* p, size_t n)
{
#ifdef __SSE2__
    if (n == 64) {
        const __m128i zero = _mm_setzero_si128();
        auto part = [&](int k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
        };
        return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
    }
#endif
    uint64_t m = 0;
    for (size_t k = 0; k < n && k < 64; ++k)
        m |= uint64_t(p[k] == 0) << k;
    return m;
}

// The zero bytes of a buffer, for many texts one after another (a symbol table): a mask of 64
// bytes at a time serves every text that ends in them, instead of a search of its own each.
class TZeroBytes {
public:
    TZeroBytes(const unsigned char* p, size_t n) : FP(p), FN(n) {}
    // The first zero byte at or after i, or the buffer's size when there is none. Inline where
    // the mask at hand has it (most texts end in the 64 bytes they start in or the next).
    size_t Next(size_t i)
    {
        const size_t c = i & ~size_t(63);
        if (c == FChunk) [[likely]] {
            if (const uint64_t m = FMask & (~uint64_t(0) << (i & 63)))
                return c + size_t(__builtin_ctzll(m));
        }
        return NextLoading(i);
    }

private:
    [[gnu::noinline]] size_t NextLoading(size_t i)
    {
        size_t c = i & ~size_t(63);
        if (c != FChunk)
            Load(c);
        uint64_t m = FMask & (~uint64_t(0) << (i & 63)); // no bits past the buffer's end
        while (m == 0) {
            c += 64;
            if (c >= FN)
                return FN;
            Load(c);
            m = FMask;
        }
        return c + size_t(__builtin_ctzll(m));
    }
    void Load(size_t c)
    {
        FChunk = c;
        FMask = c < FN ? ZeroByteMask(FP + c, FN - c < 64 ? FN - c : 64) : 0;
    }
    const unsigned char* FP;
    size_t FN;
    size_t FChunk = ~size_t(0);
    uint64_t FMask = 0;
};

// Appends s to out with every byte that is one of Bytes replaced by what escape(byte) returns.
template <char... Bytes, class TOut, class TEscape>
void AppendEscapedBytes(TOut& out, std::string_view s, TEscape escape)
{
    size_t start = 0;
    for (size_t i; (i = FindFirstOfBytes<Bytes...>(s, start)) < s.size(); start = i + 1) {
        out.append(s.data() + start, i - start);
        out.append(escape(s[i]));
    }
    out.append(s.data() + start, s.size() - start);
}

} // namespace lumo
