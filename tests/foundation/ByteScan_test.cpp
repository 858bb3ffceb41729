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
