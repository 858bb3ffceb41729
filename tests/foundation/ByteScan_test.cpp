#include "foundation/ByteScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumo;

// The first zero byte is found wherever it lies against the steps of sixteen and eight bytes,
// with other bytes (high bits set, 0x80, 0xFF) around it, and never past the length asked: the
// buffer is as long as that, so the sanitizer sees any read beyond it.
TEST(ByteScan, FirstZeroByteWhereverItLies)
{
    const unsigned char others[] = {0x01, 0x80, 0xFF, 'a'};
    for (size_t n = 0; n <= 40; ++n)
        for (size_t zero = 0; zero <= n; ++zero) { // zero == n: none
            std::vector<unsigned char> bytes(n);
            for (size_t i = 0; i < n; ++i)
                bytes[i] = others[i % 4];
            if (zero < n)
                bytes[zero] = 0;
            if (zero + 1 < n)
                bytes[zero + 1] = 0; // a second one after it changes nothing
            ASSERT_EQ(FindZeroByte(bytes.data(), n), zero) << n << " bytes, zero at " << zero;
        }
}

// The first of a few bytes, from a place on, across the steps of eight.
TEST(ByteScan, FirstOfAFewBytes)
{
    const std::string s = "abcdefghijklmnop<qrstuvwxyz&";
    EXPECT_EQ((FindFirstOfBytes<'<', '&'>(s)), 16u);
    EXPECT_EQ((FindFirstOfBytes<'<', '&'>(s, 17)), 27u);
    EXPECT_EQ(FindFirstOfBytes<'"'>(s), s.size());
    EXPECT_EQ(FindFirstOfBytes<'a'>(std::string_view()), 0u);
    std::string out;
    AppendEscapedBytes<'<', '&'>(out, s, [](char c) { return c == '<' ? "&lt;" : "&amp;"; });
    EXPECT_EQ(out, "abcdefghijklmnop&lt;qrstuvwxyz&amp;");
}

// Texts one after another: every zero byte is found from each place in turn, across the
// 64-byte masks, up to a buffer whose last mask is short (the sanitizer sees any read past it),
// and a buffer without one more zero byte ends at its size.
TEST(ByteScan, ZeroBytesOfManyTextsFoundInTurn)
{
    for (const size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(130), size_t(200)}) {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i) // zeros at irregular places, other bytes with high bits too
            bytes[i] = (i * 7 + i / 5) % 11 == 3 ? 0 : static_cast<unsigned char>(0x80 | (i % 3 ? i : 1));
        TZeroBytes zeros(bytes.data(), n);
        for (size_t from = 0; from <= n; ++from) {
            size_t expected = from;
            while (expected < n && bytes[expected] != 0)
                ++expected;
            ASSERT_EQ(zeros.Next(from), expected) << n << " bytes, from " << from;
        }
        // The same asked out of order: the masks are not a one-way cursor.
        for (size_t from = n + 1; from-- > 0;)
            ASSERT_EQ(zeros.Next(from), from < n ? size_t(FindZeroByte(bytes.data() + from, n - from) + from) : n);
        for (size_t at = 0; at < n && at < 64; at += 5)
            ASSERT_EQ((ZeroByteMask(bytes.data(), n < 64 ? n : 64) >> at) & 1, bytes[at] == 0 ? 1u : 0u);
    }
}
