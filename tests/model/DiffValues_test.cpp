#include "model/DiffValues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "qvd/ColumnStore.h"

using namespace lumo;

namespace {
// A field of texts as a file holds them: raw symbols, in the order given.
void Fill(TColumnStore& q, const std::vector<std::string>& texts)
{
    q.SetNumberOfFields(1);
    q.Fields[0].FieldName = "V";
    q.Fields[0].Values->OwnsData = true;
    TTrValue v;
    for (const std::string& t : texts) {
        v.StrValue = t;
        q.AssignFieldValue(0, v);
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
    std::unordered_map<std::string, uint32_t> inA;
    for (size_t i = 0; i < a.size(); ++i)
        inA.emplace(a[i], uint32_t(i));
    for (const bool groupA : {true, false}) {
        SCOPED_TRACE(groupA);
        TFieldMap m;
        MapField(qa.Fields[0], qb.Fields[0], m, groupA);
        ASSERT_EQ(m.b.size(), b.size());
        for (size_t j = 0; j < b.size(); ++j) {
            const auto it = inA.find(b[j]);
            if (it != inA.end())
                ASSERT_EQ(m.IdB(uint32_t(j)), m.IdA(it->second)) << j << " " << b[j];
            else
                ASSERT_GE(m.IdB(uint32_t(j)), uint32_t(n)) << j << " " << b[j];
        }
    }
}
