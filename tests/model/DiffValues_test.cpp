#include "model/DiffValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <string>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include "foundation/FileMapping.h"
#include "model/QvDocument.h"
#include "qvd/ColumnStore.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;

namespace {
// A field of texts or numbers as a file holds them: raw symbols, in the order given.
template <class T> void Fill(TColumnStore& q, const std::vector<T>& values)
{
    q.SetNumberOfFields(1);
    q.Fields[0].FieldName = "V";
    q.Fields[0].Values->OwnsData = true;
    TTrValue v;
    for (const T& x : values) {
        if constexpr (std::is_same_v<T, std::string>) {
            v.StrValue = x;
        } else {
            v.IsNumber = true;
            v.Number = x;
            v.StrValue = std::to_string(x);
        }
        q.AssignFieldValue(0, v);
    }
}

// Each of B's symbols numbered as A's symbol of the same value, or as one of B's own.
template <class T> void ExpectMappedByValue(const std::vector<T>& a, const std::vector<T>& b, const TFieldMap& m)
{
    std::unordered_map<T, uint32_t> inA;
    for (size_t i = 0; i < a.size(); ++i)
        inA.emplace(a[i], uint32_t(i));
    ASSERT_EQ(m.bRuns.Empty() ? m.b.size() : size_t(m.bRuns.Count()), b.size());
    for (size_t j = 0; j < b.size(); ++j) {
        const auto it = inA.find(b[j]);
        if (it != inA.end())
            ASSERT_EQ(m.IdB(uint32_t(j)), m.IdA(it->second)) << j << ": " << b[j];
        else
            ASSERT_GE(m.IdB(uint32_t(j)), uint32_t(a.size())) << j << ": " << b[j];
    }
}
} // namespace

// A dictionary long enough to be walked in parts on several cores, against a later one with a
// block of values left out, values changed and out of order, stretches of values of its own
// (where a part starts: no anchor there) and values added at the end: each of B's values is
// numbered as A's equal one, and B's own values as values of their own.
TEST(DiffValues, LongDictionariesWalkedInParts)
{
    const int n = 1200000;
    std::vector<std::string> a, b;
    for (int i = 0; i < n; ++i)
        a.push_back("v" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
        if (i >= 300000 && i < 303000)
            continue; // left out
        if (i >= 520000 && i < 540000) {
            b.push_back("own" + std::to_string(i));
            continue;
        }
        b.push_back(i % 1000 == 7 ? "changed" + std::to_string(i) : a[size_t(i)]);
    }
    for (size_t j = 3; j + 40 < b.size(); j += 250000)
        std::swap(b[j], b[j + 40]); // values out of order
    for (int i = 0; i < 1000; ++i)
        b.push_back("added" + std::to_string(i));
    // Values of B's own where the dictionary may be cut into parts: a part's first symbols then
    // meet nothing in A.
    for (size_t parts = 2; parts <= 16; ++parts)
        for (size_t p = 1; p < parts; ++p)
            for (size_t j = p * b.size() / parts; j < p * b.size() / parts + 20; ++j)
                b[j] = "cut" + std::to_string(j);
    TColumnStore qa, qb;
    Fill(qa, a);
    Fill(qb, b);
    for (const bool groupA : {true, false}) {
        SCOPED_TRACE(groupA);
        TFieldMap m;
        MapField(qa.Fields[0], qb.Fields[0], m, groupA);
        ExpectMappedByValue(a, b, m);
    }
    // The same dictionaries as files hold them: their symbol tables mapped, walked through
    // windows read from the files.
    test::TempDir dir;
    auto load = [&](TQvDocument& doc, const char* name, const std::vector<std::string>& values) {
        test::ByteField f{"V", {}};
        for (const std::string& v : values)
            f.symbols.push_back(test::SymText(v));
        doc.LoadData(test::ByteQvd(dir.file(name), {f}, {{0}}, 3), false);
        ASSERT_TRUE(IsMappedBuffer(doc.DD().FP[0]->ValuesBuffer().data()));
    };
    TQvDocument da, db;
    load(da, "a.qvd", a);
    load(db, "b.qvd", b);
    TFieldMap m;
    MapField(*da.DD().FP[0], *db.DD().FP[0], m, false);
    ExpectMappedByValue(a, b, m);
}


// Ids that rise on both sides are merged in parts on all cores. A number of A that falls,
// anywhere and where a part of the merge may start, is seen: the values are then joined, and
// every value is numbered by its number either way.
TEST(DiffValues, RisingNumbersMergedInParts)
{
    std::vector<int32_t> a, b;
    for (int32_t i = 0; i < 1200000; ++i)
        a.push_back(2 * i);
    for (int32_t i = 0; i < 1100000; ++i)
        b.push_back(i % 1000 == 5 ? 2 * i + 1 : 2 * i + 100000); // B's own odd ones among A's
    // Where A's part starts when B is cut into `parts`: the first of A's numbers not below the
    // number B's part starts with.
    auto partStart = [&](size_t parts) {
        const int32_t y = b[b.size() / parts];
        return size_t(std::lower_bound(a.begin(), a.end(), y) - a.begin());
    };
    const std::vector<std::pair<const char*, size_t>> falls = {
        {"none", 0}, {"inside", 700001}, {"at 1/2", partStart(2)}, {"at 1/4", partStart(4)},
        {"at 1/8", partStart(8)}, {"at 1/3", partStart(3)}, {"last", a.size() - 1}};
    TColumnStore qb;
    Fill(qb, b);
    for (const auto& [where, at] : falls) {
        SCOPED_TRACE(where);
        std::vector<int32_t> fa = a;
        if (at > 0)
            std::swap(fa[at - 1], fa[at]);
        TColumnStore qa;
        Fill(qa, fa);
        TFieldMap m;
        MapField(qa.Fields[0], qb.Fields[0], m, true);
        ExpectMappedByValue(fa, b, m);
    }
}

// B's ids kept as runs read the same one at a time, a column at a time and as a whole, for
// symbols in order, backwards, jumping about and among Nulls, across runs of one symbol and long
// ones, few runs (read without a search) and many; a map of runs too many for their worth
// becomes a column.
TEST(DiffValues, IdRunsReadAlike)
{
    TIdRuns runs;
    std::vector<uint32_t> expected;
    auto add = [&](TIdRuns& to, std::vector<uint32_t>& ids, uint32_t id, uint32_t n) {
        to.Add(id, n);
        for (uint32_t t = 0; t < n; ++t)
            ids.push_back(id + t);
    };
    add(runs, expected, 0, 1000);
    add(runs, expected, 1000, 5); // follows on: no new run
    add(runs, expected, 7, 1);
    add(runs, expected, 900000, 3);
    add(runs, expected, 8, 1);
    add(runs, expected, 9, 2000);
    add(runs, expected, 5, 1);
    EXPECT_EQ(runs.Runs(), 5u); // 8 and 9.. follow on too
    ASSERT_EQ(runs.Dense(), expected);
    // Maps of 1 to 17 runs, ids near the top among them (shifts that wrap around): up to 8 runs
    // are read without a search, 8 taking every place that way has for them.
    std::vector<std::pair<TIdRuns, std::vector<uint32_t>>> maps;
    maps.emplace_back(runs, expected);
    for (const uint32_t count : {1u, 2u, 8u, 9u, 17u}) {
        TIdRuns r;
        std::vector<uint32_t> ids;
        for (uint32_t k = 0; k < count; ++k)
            add(r, ids, k % 2 ? 4000000000u - 1000 * k : 100 * k, k % 3 == 0 ? 1 : 40 + k);
        EXPECT_EQ(r.Runs(), count);
        maps.emplace_back(std::move(r), std::move(ids));
    }
    for (const auto& [map, want] : maps) {
        const TIdRuns* ids = &map;
        const uint32_t n = ids->Count();
        std::vector<uint32_t> inOrder(n), backwards(n), jumping, withNulls;
        std::iota(inOrder.begin(), inOrder.end(), 0u);
        std::reverse_copy(inOrder.begin(), inOrder.end(), backwards.begin());
        for (uint32_t s = 0; s < n; s += 37)
            jumping.insert(jumping.end(), {s, n - 1 - s, s / 2});
        for (uint32_t s = 0; s < n; ++s)
            withNulls.insert(withNulls.end(), {s, NullSymbol});
        for (const auto* symbols : {&inOrder, &backwards, &jumping, &withNulls}) {
            std::vector<uint32_t> out(symbols->size()), inPlace = *symbols;
            ids->Map(symbols->data(), symbols->size(), out.data());
            ids->Map(inPlace.data(), inPlace.size(), inPlace.data());
            ASSERT_EQ(inPlace, out);
            for (size_t j = 0; j < symbols->size(); ++j) {
                const uint32_t s = (*symbols)[j];
                ASSERT_EQ(out[j], s == NullSymbol ? NullId : want[s]) << ids->Runs() << " runs, " << j;
                if (s != NullSymbol) {
                    ASSERT_EQ(ids->At(s), want[s]) << j;
                }
            }
        }
    }
    // Parts joined: an empty one changes nothing; a part that follows on from the last run
    // extends it.
    TIdRuns first, empty, second, joined;
    first.Add(0, 1000);
    second.Add(1000, 5);
    second.Add(7, 1);
    second.Add(900000, 3);
    second.Add(8, 2001);
    second.Add(5, 1);
    for (const TIdRuns* part : {&first, &empty, &second})
        joined.Append(*part);
    EXPECT_EQ(joined.Runs(), runs.Runs());
    EXPECT_EQ(joined.Dense(), expected);
    TFieldMap m;
    m.SetB(TIdRuns(runs));
    EXPECT_FALSE(m.bRuns.Empty());
    EXPECT_EQ(m.IdB(1003), 1003u);
    EXPECT_EQ(m.IdB(1005), 7u);
    TIdRuns scattered;
    for (uint32_t s = 0; s < 1000; ++s)
        scattered.Add(s * 2);
    m.SetB(std::move(scattered));
    EXPECT_TRUE(m.bRuns.Empty());
    EXPECT_EQ(m.b.size(), 1000u);
    EXPECT_EQ(m.IdB(999), 1998u);
    // A column of ids read a block at a time, in place too, Nulls among them; a symbol past the
    // column (a file's fault) reads as Null, not as another's id.
    std::vector<uint32_t> symbols;
    for (uint32_t s = 0; s < 1000; s += 3)
        symbols.insert(symbols.end(), {s, NullSymbol, 999 - s, s % 2 ? 1000 + s : s});
    std::vector<uint32_t> out(symbols.size()), inPlace = symbols;
    m.Ids(false, symbols.data(), symbols.size(), out.data());
    m.Ids(false, inPlace.data(), inPlace.size(), inPlace.data());
    EXPECT_EQ(inPlace, out);
    for (size_t j = 0; j < symbols.size(); ++j)
        ASSERT_EQ(out[j], symbols[j] >= 1000 ? NullId : symbols[j] * 2) << j;
}

// Rising ids that seldom follow on (B holds every number, A every other one: B's ids take turns
// between A's and B's own) are kept as a column, each part switching to one as soon as its runs
// stop paying; those that mostly follow on stay runs. Either way each value is numbered by value.
TEST(DiffValues, RisingIdsAsRunsOrAsAColumn)
{
    std::vector<int32_t> evens, all, most;
    for (int32_t i = 0; i < 1200000; ++i)
        evens.push_back(2 * i);
    for (int32_t i = 0; i < 2400000; ++i)
        all.push_back(i);
    for (int32_t i = 0; i < 1200000; ++i)
        if (i % 5000 != 7)
            most.push_back(2 * i);
    TColumnStore qa, qAll, qMost;
    Fill(qa, evens);
    Fill(qAll, all);
    Fill(qMost, most);
    TFieldMap takingTurns, followingOn;
    MapField(qa.Fields[0], qAll.Fields[0], takingTurns, false);
    ExpectMappedByValue(evens, all, takingTurns);
    EXPECT_TRUE(takingTurns.bRuns.Empty());
    MapField(qa.Fields[0], qMost.Fields[0], followingOn, false);
    ExpectMappedByValue(evens, most, followingOn);
    EXPECT_FALSE(followingOn.bRuns.Empty());
    EXPECT_LT(followingOn.bRuns.Runs(), 1000u);
}
