#include "foundation/MoxBinaryTree.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {
// Raw symbols for tests: each is a 0-terminated text at its record offset, shown upper-cased.
class UpperDecoder : public TSymbolDecoder {
public:
    std::string_view Text(const uint8_t* buf, size_t size, int32_t rec, std::string& scratch) const override
    {
        scratch.clear();
        for (size_t i = size_t(rec); i < size && buf[i]; ++i)
            scratch += char(std::toupper(buf[i]));
        return scratch;
    }
};
} // namespace

TEST(MoxBinaryTree, ArrayEntriesAreFoundOnlyAfterRebuild)
{
    TMoxBinaryTree t;
    EXPECT_FALSE(t.TreeNeedsRebilding());
    EXPECT_EQ(t.IndexOf("x"), -1); // empty
    EXPECT_EQ(t.AddStringToArray("x"), 0);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_TRUE(t.TreeNeedsRebilding());
    EXPECT_EQ(t.IndexOf("x"), -1);
    t.RebuildTree();
    EXPECT_EQ(t.IndexOf("x"), 0);
    EXPECT_TRUE(t.TreeNeedsRebilding()); // only ResetDATA clears it
    const TTreeRecord e = t.Entry(0);
    EXPECT_EQ(e.StrValue, "x");
    EXPECT_EQ(e.RecordId, -1);
    EXPECT_EQ(e.Count, 0);
    EXPECT_FALSE(e.Selected);
}

TEST(MoxBinaryTree, DuplicatesGetEntriesButNoNode)
{
    TMoxBinaryTree t;
    EXPECT_EQ(t.AddStringToTree("a"), 0);
    EXPECT_EQ(t.AddStringToTree("b"), 1);
    EXPECT_EQ(t.AddStringToTree("a"), 2);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.IndexOf("a"), 0);
    EXPECT_EQ(t.StrValue(2), "a");
    EXPECT_FALSE(t.AddToTree(2));
    EXPECT_EQ(t.TreeNodeCount(), 2u);
    t.RebuildTree(); // the smallest ID keeps the lookup
    EXPECT_EQ(t.IndexOf("a"), 0);
}

TEST(MoxBinaryTree, LookupIsExactAndCaseSensitive)
{
    TMoxBinaryTree t;
    t.AddStringToTree("Abc");
    t.AddStringToTree("");
    t.AddStringToTree("abc ");
    EXPECT_EQ(t.IndexOf("abc"), -1);
    EXPECT_EQ(t.IndexOf("Abc"), 0);
    EXPECT_EQ(t.IndexOf(""), 1); // an empty text is a value like any other
    EXPECT_EQ(t.IndexOf("abc "), 2);
}

TEST(MoxBinaryTree, ResetAndSharing)
{
    TMoxBinaryTree owner;
    owner.OwnsData = true;
    owner.AddStringToTree("p");
    owner.AddStringToTree("q");
    TMoxBinaryTree sharer;
    sharer.ShareData(owner);
    EXPECT_FALSE(sharer.OwnsData);
    EXPECT_EQ(sharer.Count(), 2);
    sharer.RebuildTree();
    EXPECT_EQ(sharer.IndexOf("q"), 1);
    sharer.ResetDATA(); // the owner keeps its entries
    EXPECT_EQ(sharer.Count(), 0);
    EXPECT_EQ(sharer.IndexOf("q"), -1);
    EXPECT_EQ(owner.Count(), 2);
    EXPECT_EQ(owner.StrValue(1), "q");
    EXPECT_EQ(owner.IndexOf("q"), 1);
    owner.ResetDATA();
    EXPECT_EQ(owner.Count(), 0);
    EXPECT_FALSE(owner.TreeNeedsRebilding());
}

TEST(MoxBinaryTree, MarksAndCountsIncludingEntriesWithoutNode)
{
    TMoxBinaryTree t;
    t.AddStringToTree("a");
    t.AddStringToTree("a"); // no node
    t.SetSelected(0, true);
    t.SetSelected(1, true);
    t.SetEntryCount(1, 5);
    t.AddStringToTree("c"); // entries appended after marking start unmarked
    EXPECT_TRUE(t.Selected(1));
    EXPECT_FALSE(t.Selected(2));
    EXPECT_EQ(t.EntryCount(1), 5);
    EXPECT_EQ(t.EntryCount(2), 0);
    t.UnMark();
    EXPECT_FALSE(t.Selected(0));
    EXPECT_FALSE(t.Selected(1));
}

TEST(MoxBinaryTree, RawEntriesDeriveTheirTextThroughTheDecoder)
{
    TMoxBinaryTree t;
    t.OwnsData = true;
    const std::string raw("ab\0cd\0", 6);
    t.ValuesBuffer().assign(raw.begin(), raw.end());
    t.SetDecoder(std::make_shared<UpperDecoder>());
    EXPECT_EQ(t.AddRawEntry(0), 0);
    EXPECT_EQ(t.AddRawEntry(3), 1);
    EXPECT_EQ(t.AddStringToArray("stored"), 2);
    EXPECT_EQ(t.StrValue(0), "AB");
    EXPECT_EQ(t.StrValue(1), "CD");
    EXPECT_EQ(t.RecordId(1), 3);
    EXPECT_EQ(t.StrValue(2), "stored");
    t.RebuildTree();
    EXPECT_EQ(t.IndexOf("CD"), 1);
    EXPECT_EQ(t.IndexOf("cd"), -1);
    // An entry whose text was set explicitly keeps that text even with raw bytes behind it.
    t.SetStrValue(1, "1.50");
    EXPECT_EQ(t.StrValue(1), "1.50");
    t.RebuildTree();
    EXPECT_EQ(t.IndexOf("1.50"), 1);
    EXPECT_EQ(t.IndexOf("CD"), -1);
}

class MoxBinaryTreeOrder : public ::testing::TestWithParam<bool> {};

TEST_P(MoxBinaryTreeOrder, ManyValuesInSortedOrRandomOrderAreAllFound)
{
    const bool sorted = GetParam();
    const int n = 200000;
    std::vector<std::string> values;
    for (int i = 0; i < n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08d", sorted ? i : int((uint64_t(i) * 2654435761u) % 100000000));
        values.push_back(buf);
    }
    TMoxBinaryTree t;
    for (const auto& v : values)
        t.AddStringToArray(v);
    t.RebuildTree();
    for (int i = 0; i < n; i += 7)
        ASSERT_EQ(t.IndexOf(values[size_t(i)]), i);
    EXPECT_EQ(t.IndexOf("x"), -1);
    // Appending after a rebuild and rebuilding again keeps earlier lookups.
    t.AddStringToArray(values[0]);
    t.AddStringToArray("new");
    t.RebuildTree();
    EXPECT_EQ(t.IndexOf(values[0]), 0);
    EXPECT_EQ(t.IndexOf("new"), n + 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, MoxBinaryTreeOrder, ::testing::Values(true, false));

TEST(MoxBinaryTree, StridedEntriesOfFixedSizeSymbols)
{
    TMoxBinaryTree t;
    t.OwnsData = true;
    const std::string raw("ab\0cd\0ef\0", 9);
    t.ValuesBuffer().assign(raw.begin(), raw.end());
    t.SetDecoder(std::make_shared<UpperDecoder>());
    t.AddStridedRawEntries(3, 3);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.RecordId(2), 6);
    EXPECT_EQ(t.StrValue(1), "CD");
    EXPECT_EQ(t.AddStringToArray("x"), 3); // entries appended after the strided ones
    EXPECT_EQ(t.RecordId(3), -1);
    t.RebuildTree();
    EXPECT_EQ(t.IndexOf("EF"), 2);
    EXPECT_EQ(t.IndexOf("x"), 3);
    t.SetRecordId(1, 0); // a strided entry given another offset: the others keep theirs
    EXPECT_EQ(t.StrValue(1), "AB");
    EXPECT_EQ(t.RecordId(0), 0);
    EXPECT_EQ(t.RecordId(2), 6);
    EXPECT_EQ(t.StrValue(3), "x");
}

TEST(MoxBinaryTree, UseCountsPastOneByte)
{
    TMoxBinaryTree t;
    for (int i = 0; i < 3; ++i)
        t.AddStringToArray(std::to_string(i));
    for (int v : {0, 1, 254, 255, 256, 100000, 3, 0}) {
        t.SetEntryCount(1, v);
        EXPECT_EQ(t.EntryCount(1), v);
        EXPECT_EQ(t.EntryCount(0), 0);
    }
    TMoxBinaryTree::TCounts c;
    c.small.assign(2, 0);
    for (int i = 0; i < 1000; ++i)
        c.Increment(1);
    c.Increment(0);
    t.AdoptEntryCounts(std::move(c));
    EXPECT_EQ(t.EntryCount(0), 1);
    EXPECT_EQ(t.EntryCount(1), 1000);
    EXPECT_EQ(t.EntryCount(2), 0); // sized to the dictionary
    t.AddStringToArray("new");
    EXPECT_EQ(t.EntryCount(3), 0);
}

// Counts of "every entry used once" keep no counter; the first change of one makes them all.
TEST(MoxBinaryTree, UseCountsOfEveryEntryOnce)
{
    TMoxBinaryTree t;
    for (int i = 0; i < 4; ++i)
        t.AddStringToArray(std::to_string(i));
    TMoxBinaryTree::TCounts c;
    c.once = 4;
    t.AdoptEntryCounts(std::move(c));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.EntryCount(i), 1) << i;
    t.AddStringToArray("new"); // an entry added later is unused
    EXPECT_EQ(t.EntryCount(4), 0);
    t.SetEntryCount(3, 1); // no change
    t.SetEntryCount(2, 0);
    t.SetEntryCount(4, 2);
    const int32_t expected[] = {1, 1, 0, 1, 2};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(t.EntryCount(i), expected[i]) << i;
}
