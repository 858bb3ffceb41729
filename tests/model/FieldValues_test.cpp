#include "model/FieldValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace lumo;

namespace {
using TMerges = std::vector<std::pair<uint32_t, uint32_t>>;

// What the grouping must find, by a plain map: each entry after the first of its value, with
// that first entry. value(e) < 0 leaves the entry out.
TMerges Expected(uint32_t count, const std::function<int64_t(uint32_t)>& value)
{
    std::map<int64_t, uint32_t> first;
    TMerges out;
    for (uint32_t e = 0; e < count; ++e) {
        const int64_t v = value(e);
        if (v < 0)
            continue;
        const auto [it, isNew] = first.emplace(v, e);
        if (!isNew)
            out.emplace_back(e, it->second);
    }
    return out;
}

// The key whose HashMix is h: the grouping keeps only some bits of a key's hash, so a test
// makes keys whose hashes meet in those bits.
uint64_t Unmix(uint64_t h)
{
    auto inverse = [](uint64_t c) {
        uint64_t x = c; // Newton's steps double the bits that are right
        for (int i = 0; i < 6; ++i)
            x *= 2 - c * x;
        return x;
    };
    h ^= (h >> 31) ^ (h >> 62);
    h *= inverse(0x94d049bb133111ebull);
    h ^= (h >> 27) ^ (h >> 54);
    h *= inverse(0xbf58476d1ce4e5b9ull);
    h ^= (h >> 30) ^ (h >> 60);
    return h;
}

TMerges Sorted(TMerges m)
{
    std::sort(m.begin(), m.end());
    return m;
}
} // namespace

// Keys spread over many buckets and chunks, entries left out, and keys that collide: the value
// decides through `same`, and the smallest equal entry is the first.
TEST(GroupEqualValues, FindsTheFirstEntryOfEveryValue)
{
    struct Case {
        const char* name;
        uint32_t count;
        std::function<int64_t(uint32_t)> value; // < 0: not keyed
        bool collide;                           // every key is value % 7: only `same` tells values apart
        bool sameBits = false; // distinct keys whose hashes share the bucket and the low 32 bits
    };
    const std::vector<Case> cases = {
        {"none", 0, [](uint32_t) { return 0; }, false},
        {"all distinct", 1000, [](uint32_t e) { return int64_t(e); }, false},
        {"one value", 5000, [](uint32_t) { return 42; }, false},
        {"repeats across chunks", 300000, [](uint32_t e) { return int64_t((e * 7919u) % 100003u); }, false},
        {"entries left out", 200000, [](uint32_t e) { return e % 3 == 0 ? -1 : int64_t(e % 5000); }, false},
        {"colliding keys", 20000, [](uint32_t e) { return int64_t(e % 1000); }, true},
        {"hashes alike in the bits kept", 20000, [](uint32_t e) { return int64_t(e % 1000); }, false, true},
    };
    for (const uint64_t h : std::vector<uint64_t>{0, 1, 0x12345678, ~uint64_t(0), uint64_t(1) << 63})
        ASSERT_EQ(HashMix(Unmix(h)), h); // the test's own key maker
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keys = [&](uint32_t from, uint32_t to, std::vector<TKeyedEntry>& out) {
            for (uint32_t e = from; e < to; ++e)
                if (const int64_t v = c.value(e); v >= 0)
                    out.push_back({c.collide    ? uint64_t(v % 7)
                                   : c.sameBits ? Unmix((uint64_t(v) << 32) | 0x12345678u)
                                                : uint64_t(v) * 0x9e3779b97f4a7c15ull,
                                   e});
            return true;
        };
        TSameEntries same;
        if (c.collide)
            same = [&](uint32_t x, uint32_t y) { return c.value(x) == c.value(y); };
        TMerges merges{{1, 1}};
        ASSERT_TRUE(GroupEqualValues(c.count, keys, same, merges));
        EXPECT_EQ(Sorted(merges), Expected(c.count, c.value));
    }
}

TEST(GroupEqualValues, RefusedKeysGroupNothing)
{
    TMerges merges;
    const bool grouped = GroupEqualValues(
        200000,
        [](uint32_t from, uint32_t to, std::vector<TKeyedEntry>& out) {
            for (uint32_t e = from; e < to; ++e) {
                if (e == 150000)
                    return false;
                out.push_back({e % 10, e});
            }
            return true;
        },
        nullptr, merges);
    EXPECT_FALSE(grouped);
}

TEST(GroupEqualValues, NumberKeysTreatMinusZeroAsZero)
{
    EXPECT_EQ(NumberKey(-0.0), NumberKey(0.0));
    EXPECT_NE(NumberKey(1.0), NumberKey(-1.0));
}
