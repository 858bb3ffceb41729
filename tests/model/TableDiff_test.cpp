#include "model/TableDiff.h"
#include "model/DiffRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/MoxErrors.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Rows in these tests hold one index per field into these lists, and -1 stands for Null. Base row
// {2, 2, 2} is therefore 3, "c", 3.5. The fifth Id and the fifth Name, "z", are not used by Base,
// which leaves them free for changed and added rows.
const ByteField Id{"Id", {SymInt(1), SymInt(2), SymInt(3), SymInt(4), SymInt(5)}};
const ByteField Name{"Name", {SymText("a"), SymText("b"), SymText("c"), SymText("d"), SymText("z")}};
const ByteField Amount{"Amount", {SymDouble(1.5), SymDouble(2.5), SymDouble(3.5), SymDouble(4.5)}};
const std::vector<std::vector<int>> Base = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};

// Filled by position, so the order of the members matters: {false, 1, 0, 0, 1, 0} is one row only
// in A and one duplicate key in A. Same can be false with all row counts at 0, as when only a
// field name differs.
struct Counts {
    bool same;
    int64_t onlyA, onlyB, changed, dupA = 0, dupB = 0;
    size_t fieldsOnlyA = 0, fieldsOnlyB = 0, changedKind = 0;
};

// Both documents are gone once this returns, so the result must hold its own copies of the names
// and values that callers read from it.
TTableDiff Compare(const std::string& a, const std::string& b, const std::vector<std::string>& keys = {})
{
    TQvDocument da, db;
    da.LoadData(a, false);
    db.LoadData(b, false);
    TDiffOptions o;
    o.Keys = keys;
    return CompareTables(da.DD(), db.DD(), o);
}

void ExpectCounts(const TTableDiff& d, const Counts& c)
{
    EXPECT_EQ(d.Same(), c.same);
    EXPECT_EQ(d.OnlyInARows, c.onlyA);
    EXPECT_EQ(d.OnlyInBRows, c.onlyB);
    EXPECT_EQ(d.Changed, c.changed);
    EXPECT_EQ(d.DuplicateKeysA, c.dupA);
    EXPECT_EQ(d.DuplicateKeysB, c.dupB);
    EXPECT_EQ(d.OnlyInA.size(), c.fieldsOnlyA);
    EXPECT_EQ(d.OnlyInB.size(), c.fieldsOnlyB);
    EXPECT_EQ(d.ChangedKind.size(), c.changedKind);
    // At most 20 differences are listed while the counts go on. Fields found on one side, changed
    // kinds and duplicate keys have no entry in this list.
    EXPECT_EQ(int64_t(d.Differences.size()), std::min<int64_t>(20, c.onlyA + c.onlyB + c.changed));
}
} // namespace

TEST(TableDiff, CasesWithAndWithoutKey)
{
    struct Case {
        const char* name;
        std::vector<ByteField> fieldsA;
        std::vector<std::vector<int>> rowsA;
        std::vector<ByteField> fieldsB;
        std::vector<std::vector<int>> rowsB;
        Counts noKey, byId;
    };
    const std::vector<ByteField> abc = {Id, Name, Amount};
    const ByteField title{"Title", Name.symbols};
    const ByteField emptyText{"Name", {SymText("")}};
    const ByteField dateA{"Name", {SymDoubleText(45000, "2023-03-15")}}, dateB{"Name", {SymDoubleText(45000, "15/03/2023")}};
    const ByteField idTwice{"Id", {SymInt(1), SymInt(7), SymInt(1)}};
    const ByteField textOne{"Name", {SymText("1")}}, intOne{"Name", {SymInt(1)}}, doubleOne{"Name", {SymDouble(1)}};
    // Ids that rise on both sides are matched by a merge; a side whose ids fall is joined.
    const ByteField oddIds{"Id", {SymInt(1), SymInt(3), SymInt(5), SymInt(7)}};
    const ByteField otherIds{"Id", {SymInt(2), SymInt(3), SymInt(6), SymInt(7), SymInt(9)}};
    const ByteField fallingIds{"Id", {SymInt(3), SymInt(1), SymInt(2)}};
    // Texts are walked side by side: a value moved in B's dictionary, one added, one stored
    // twice on either side.
    const ByteField movedText{"Name", {SymText("a"), SymText("c"), SymText("x"), SymText("d"), SymText("b")}};
    const ByteField textTwice{"Name", {SymText("a"), SymText("b"), SymText("a")}};
    const ByteField textIds{"Id", {SymText("p"), SymText("q")}};
    const ByteField textIdsTwice{"Id", {SymText("p"), SymText("x"), SymText("q"), SymText("x")}};
    // NaNs of other bits both show as NAN: the same value.
    auto nanOfBits = [](uint64_t bits) {
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    };
    const ByteField nanA{"Name", {SymDouble(nanOfBits(0x7ff8000000000000ull))}},
        nanB{"Name", {SymDouble(nanOfBits(0xfff8000000000001ull))}};
    const std::vector<Case> cases = {
        {"identical", abc, Base, abc, Base, {true, 0, 0, 0}, {true, 0, 0, 0}},
        {"one_changed_cell", abc, Base, abc, {{0, 0, 0}, {1, 1, 1}, {2, 4, 2}, {3, 3, 3}}, {false, 1, 1, 0},
         {false, 0, 0, 1}},
        {"row_added", abc, Base, abc, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 3}}, {false, 0, 1, 0},
         {false, 0, 1, 0}},
        {"row_removed", abc, Base, abc, {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, {false, 1, 0, 0}, {false, 1, 0, 0}},
        {"rows_reordered", abc, Base, abc, {{3, 3, 3}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}}, {true, 0, 0, 0},
         {true, 0, 0, 0}},
        // A row twice in A and once in B: one of them is only in A.
        {"repeated_row", abc, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, abc, {{1, 1, 1}, {0, 0, 0}}, {false, 1, 0, 0},
         {false, 1, 0, 0, 1, 0}},
        {"renamed_field", abc, Base, {Id, title, Amount}, Base, {false, 0, 0, 0, 0, 0, 1, 1},
         {false, 0, 0, 0, 0, 0, 1, 1}},
        // Id 1 twice on both sides, one of B's rows changed: never paired by the key alone.
        {"duplicate_keys", abc, {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}}, abc, {{0, 0, 0}, {0, 1, 2}, {1, 2, 2}},
         {false, 1, 1, 0}, {false, 1, 1, 0, 1, 1}},
        {"null_against_empty_text", {Id, emptyText}, {{0, -1}, {1, 0}}, {Id, emptyText}, {{0, 0}, {1, 0}},
         {false, 1, 1, 0}, {false, 0, 0, 1}},
        {"same_number_other_text", {Id, dateA}, {{0, 0}}, {Id, dateB}, {{0, 0}}, {false, 1, 1, 0}, {false, 0, 0, 1}},
        {"integer_against_double", {Id, intOne}, {{0, 0}}, {Id, doubleOne}, {{0, 0}}, {true, 0, 0, 0},
         {true, 0, 0, 0}},
        {"text_against_number", {Id, textOne}, {{0, 0}}, {Id, intOne}, {{0, 0}}, {false, 1, 1, 0, 0, 0, 0, 0, 1},
         {false, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"b_empty", abc, Base, abc, {}, {false, 4, 0, 0}, {false, 4, 0, 0}},
        // A's number 1 stored twice is one value: its rows equal B's.
        {"number_stored_twice", {idTwice, Name}, {{0, 0}, {2, 0}}, {Id, Name}, {{0, 0}, {0, 0}}, {true, 0, 0, 0},
         {true, 0, 0, 0, 1, 1}},
        {"rising_ids_interleaved", {oddIds, Name}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {otherIds, Name}, {{1, 1}, {3, 3}, {0, 0}, {4, 4}, {2, 2}},
         {false, 2, 3, 0}, {false, 2, 3, 0}},
        {"ids_fall_in_b", {Id, Name}, {{0, 0}, {1, 1}, {2, 2}}, {fallingIds, Name}, {{1, 0}, {2, 1}, {0, 2}},
         {true, 0, 0, 0}, {true, 0, 0, 0}},
        {"ids_fall_in_a", {fallingIds, Name}, {{1, 0}, {2, 1}, {0, 3}}, {Id, Name}, {{0, 0}, {1, 1}, {2, 2}},
         {false, 1, 1, 0}, {false, 0, 0, 1}},
        {"text_moved_and_added", {Id, Name}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {Id, movedText},
         {{0, 0}, {1, 4}, {2, 1}, {3, 2}}, {false, 1, 1, 0}, {false, 0, 0, 1}},
        {"text_stored_twice_in_a", {Id, textTwice}, {{0, 0}, {1, 2}, {2, 1}}, {Id, Name}, {{0, 0}, {1, 0}, {2, 1}},
         {true, 0, 0, 0}, {true, 0, 0, 0}},
        {"text_key_only_in_b_twice", {textIds, Name}, {{0, 0}, {1, 1}}, {textIdsTwice, Name},
         {{0, 0}, {1, 0}, {2, 1}, {3, 0}}, {false, 0, 2, 0}, {false, 0, 2, 0, 0, 1}},
        {"number_only_in_b_twice", {Id, Name}, {{0, 0}}, {idTwice, Name}, {{1, 0}, {1, 0}}, {false, 1, 2, 0},
         {false, 1, 2, 0, 0, 1}},
        {"nans_of_other_bits", {Id, nanA}, {{0, 0}, {1, 0}}, {Id, nanB}, {{0, 0}, {1, 0}}, {true, 0, 0, 0},
         {true, 0, 0, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = ByteQvd(dir.file(std::string(c.name) + "_a.qvd"), c.fieldsA, c.rowsA);
        const std::string b = ByteQvd(dir.file(std::string(c.name) + "_b.qvd"), c.fieldsB, c.rowsB);
        {
            SCOPED_TRACE("without key");
            ExpectCounts(Compare(a, b), c.noKey);
        }
        {
            SCOPED_TRACE("key Id");
            ExpectCounts(Compare(a, b, {"Id"}), c.byId);
        }
    }
}

TEST(TableDiff, DifferencesNameRowsFieldsAndValues)
{
    TempDir dir;
    const std::string a = ByteQvd(dir.file("a.qvd"), {Id, Name, Amount}, Base);
    const std::string b = ByteQvd(dir.file("b.qvd"), {Id, Name, Amount}, {{0, 0, 0}, {1, 4, 1}, {3, 3, 3}, {4, 4, 3}});
    TTableDiff d = Compare(a, b, {"Id"});
    // The entries are read by index below, so a wrong number has to stop the test here.
    ASSERT_EQ(d.Differences.size(), 3u);
    // Row 2 changed its name; row 3 is gone; B's last row is new.
    EXPECT_EQ(d.Differences[0].Kind, dkChanged);
    // Rows are counted from 0 in the result, so what the comment above calls row 2 is 1 here.
    EXPECT_EQ(d.Differences[0].RowA, 1);
    EXPECT_EQ(d.Differences[0].RowB, 1);
    // A changed row lists only the cells that differ; a row found on one side lists all its
    // fields, with the other side's value missing.
    ASSERT_EQ(d.Differences[0].Cells.size(), 1u);
    EXPECT_EQ(d.Differences[0].Cells[0].Field, "Name");
    EXPECT_EQ(d.Differences[0].Cells[0].A, "b");
    EXPECT_EQ(d.Differences[0].Cells[0].B, "z");
    EXPECT_EQ(d.Differences[1].Kind, dkOnlyInA);
    EXPECT_EQ(d.Differences[1].RowA, 2);
    ASSERT_EQ(d.Differences[1].Cells.size(), 3u);
    EXPECT_EQ(d.Differences[1].Cells[0].A, "3");
    EXPECT_FALSE(d.Differences[1].Cells[0].B.has_value());
    EXPECT_EQ(d.Differences[2].Kind, dkOnlyInB);
    EXPECT_EQ(d.Differences[2].RowB, 3);

    // The same number under another text says so; Null and the empty text stay apart.
    const ByteField dateA{"D", {SymDoubleText(45000, "2023-03-15"), SymText("")}}, dateB{"D", {SymDoubleText(45000, "15/03/2023")}};
    // B's second row has -1, a Null, where A has the empty text at index 1. The first row differs
    // in text only, as both sides hold the number 45000.
    d = Compare(ByteQvd(dir.file("da.qvd"), {Id, dateA}, {{0, 0}, {1, 1}}),
                ByteQvd(dir.file("db.qvd"), {Id, dateB}, {{0, 0}, {1, -1}}), {"Id"});
    ASSERT_EQ(d.Differences.size(), 2u);
    EXPECT_TRUE(d.Differences[0].Cells[0].SameNumber);
    EXPECT_EQ(d.Differences[1].Cells[0].A, "");
    EXPECT_FALSE(d.Differences[1].Cells[0].B.has_value());
    EXPECT_FALSE(d.Differences[1].Cells[0].SameNumber);
    // The texts already tell these two cells apart, so the numbers are left out.
    EXPECT_FALSE(d.Differences[0].Cells[0].NumberA.has_value());

    // The same text over other numbers (a value written as its text and read back) says which.
    const ByteField wA{"W", {SymDoubleText(2.7199999999999998, "2.72")}}, wB{"W", {SymDoubleText(2.72, "2.72")}};
    d = Compare(ByteQvd(dir.file("wa.qvd"), {Id, wA}, {{0, 0}}), ByteQvd(dir.file("wb.qvd"), {Id, wB}, {{0, 0}}), {"Id"});
    ASSERT_EQ(d.Differences.size(), 1u);
    const TDiffCell& w = d.Differences[0].Cells[0];
    EXPECT_EQ(w.A, w.B);
    // Equal texts would make the difference look like none, so here both numbers must be given.
    ASSERT_TRUE(w.NumberA && w.NumberB);
    EXPECT_EQ(ExactNumberText(*w.NumberA), "2.7199999999999998");
    EXPECT_EQ(ExactNumberText(*w.NumberB), "2.72");
}

// The window's rows: whole rows of both sides, a changed row as A above B, other side's value
// kept for each changed cell, Null apart from the empty text.
TEST(TableDiff, AlignedRowsShowWholeRowsOfBothSides)
{
    TempDir dir;
    const std::string a = ByteQvd(dir.file("a.qvd"), {Id, Name, Amount}, Base);
    // B keeps Name before Id, so its row {4, 1, -1} reads "z", 2, Null. Fields have to be matched
    // by name, and the aligned columns follow A's order.
    const std::string b = ByteQvd(dir.file("b.qvd"), {Name, Id, Amount}, {{0, 0, 0}, {4, 1, -1}, {3, 3, 3}, {4, 4, 3}});
    TQvDocument da, db;
    da.LoadData(a, false);
    db.LoadData(b, false);
    TDiffOptions o;
    o.Keys = {"Id"};
    const TDiffRows r = AlignDifferences(CompareTables(da.DD(), db.DD(), o), da.DD(), db.DD());
    EXPECT_EQ(r.Columns, (std::vector<std::string>{"Id", "Name", "Amount"}));
    ASSERT_EQ(r.Rows.size(), 4u);
    // The changed row takes aligned rows 0 and 1, so the next difference starts at 2 and the last
    // one at 3.
    EXPECT_EQ(r.FirstRowOf, (std::vector<int64_t>{0, 2, 3}));
    using Cells = std::vector<std::optional<std::string>>;
    struct Expect {
        TDiffKind kind;
        bool sideB;
        int64_t row;
        Cells cells;
        std::vector<bool> changed;
        Cells other;
    };
    // A missing value in the last list has two meanings that only the changed flags separate. In
    // the first row Id has none because it did not change, while Amount has none because B's value
    // is Null.
    const Expect want[] = {
        {dkChanged, false, 1, {"2", "b", "2.5"}, {false, true, true}, {std::nullopt, "z", std::nullopt}},
        {dkChanged, true, 1, {"2", "z", std::nullopt}, {false, true, true}, {std::nullopt, "b", "2.5"}},
        {dkOnlyInA, false, 2, {"3", "c", "3.5"}, {false, false, false}, {std::nullopt, std::nullopt, std::nullopt}},
        {dkOnlyInB, true, 3, {"5", "z", "4.5"}, {false, false, false}, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Rows[i].Kind, want[i].kind);
        EXPECT_EQ(r.Rows[i].SideB, want[i].sideB);
        EXPECT_EQ(r.Rows[i].Row, want[i].row);
        EXPECT_EQ(r.Rows[i].Cells, want[i].cells);
        EXPECT_EQ(r.Rows[i].Changed, want[i].changed);
        EXPECT_EQ(r.Rows[i].Other, want[i].other);
    }
}

// Without keys, rows are paired in order first and A's equal values grouped for the rest only;
// when most rows are left, every field is grouped whole. Either way a value A stores twice is
// one value: here A's rows use the second of its two a's, B's its only one.
TEST(TableDiff, ValuesStoredTwiceInRowsLeftByTheWalkInOrder)
{
    TempDir dir;
    const ByteField nameTwice{"Name", {SymText("a"), SymText("b"), SymText("a")}};
    ByteField n{"N", {}};
    for (int v = 0; v < 250; ++v)
        n.symbols.push_back(SymInt(v));
    // Rows repeat after 750, the first number that both 250 and 3 divide. With 40 rows no row
    // occurs twice; with 12,000 each distinct combination of r % 250 and r % 3 occurs 16 times, so
    // repeated rows must be counted and not just looked up.
    for (const int rows : {40, 12000}) {
        SCOPED_TRACE(rows);
        std::vector<std::vector<int>> rowsA, rowsB;
        for (int r = 0; r < rows; ++r) {
            // Every third row is "b" on both sides. The others are "a", through index 2 in A and
            // index 0 in B.
            rowsA.push_back({r % 250, r % 3 == 0 ? 1 : 2});
            rowsB.push_back({r % 250, r % 3 == 0 ? 1 : 0});
        }
        const std::string a = ByteQvd(dir.file("many_a.qvd"), {n, nameTwice}, rowsA);
        std::string b = ByteQvd(dir.file("many_b.qvd"), {n, Name}, rowsB);
        ExpectCounts(Compare(a, b), {true, 0, 0, 0});
        // One of B's rows changed and one added.
        rowsB[5][1] = 4;
        rowsB.push_back({0, 1});
        b = ByteQvd(dir.file("many_b.qvd"), {n, Name}, rowsB);
        // Row 5 turns from 5, "a" into 5, "z", which leaves one row over on each side. The added
        // row is 0, "b", which B now has once more than A, so B's count is 2.
        ExpectCounts(Compare(a, b), {false, 1, 2, 0});
    }
}

// A number typed with a text of its own ("007" for 7) is another value than the plain number,
// whichever way the comparison goes: by key, rows paired in order, or fields grouped whole.
TEST(TableDiff, ANumberTypedWithItsOwnTextIsAnotherValue)
{
    TempDir dir;
    ByteField n{"N", {}};
    for (int v = 0; v < 250; ++v)
        n.symbols.push_back(SymInt(v));
    struct Case {
        const char* name;
        ByteField field;
        // In the integer case A's row 0 starts as 3 and is then typed as "007", while B's row 0 is
        // a plain 7. No other row of A uses the starting symbol.
        int from, to; // the edited row's symbol in A, and B's symbol for the typed value's number
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"integer", {"Q", {SymInt(3), SymInt(7), SymInt(5)}}, 0, 1, "007"},
        {"double", {"Q", {SymDouble(2.5), SymDouble(1.5), SymDouble(4)}}, 0, 1, "1.50"},
    };
    for (const Case& c : cases) {
        for (const int rows : {40, 12000}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(rows));
            std::vector<std::vector<int>> rowsA, rowsB;
            for (int r = 0; r < rows; ++r)
                rowsA.push_back({r % 250, r == 0 ? c.from : (r % 3 == 0 ? 2 : 1)});
            // B is a copy of A with only row 0 changed, so any further difference would come from
            // the comparison itself.
            rowsB = rowsA;
            rowsB[0][1] = c.to;
            TQvDocument da, db;
            da.LoadData(ByteQvd(dir.file("typed_a.qvd"), {n, c.field}, rowsA), false);
            db.LoadData(ByteQvd(dir.file("typed_b.qvd"), {n, c.field}, rowsB), false);
            da.DD().SetCellValue(0, 1, c.typed);
            // The case depends on the typed text being kept. If the cell turned into a plain 7,
            // the two tables would be equal.
            ASSERT_EQ(da.DD().GetCellValue(0, 1), c.typed);
            ExpectCounts(CompareTables(da.DD(), db.DD(), {}), {false, 1, 1, 0});
            // N runs through 250 values and then repeats, so it identifies a row only in the
            // smaller table.
            if (rows <= 250) {
                TDiffOptions o;
                o.Keys = {"N"};
                ExpectCounts(CompareTables(da.DD(), db.DD(), o), {false, 0, 0, 1});
            }
        }
    }
}

TEST(TableDiff, ChosenFieldsAndUnknownNames)
{
    TempDir dir;
    const std::string a = ByteQvd(dir.file("a.qvd"), {Id, Name, Amount}, Base);
    const std::string b = ByteQvd(dir.file("b.qvd"), {Id, Name, Amount}, {{0, 0, 0}, {1, 4, 1}, {2, 2, 2}, {3, 3, 3}});
    TQvDocument da, db;
    da.LoadData(a, false);
    db.LoadData(b, false);
    TDiffOptions o;
    // The one edit is in Name, so leaving that field out makes the tables equal.
    o.Fields = {"Id", "Amount"};
    EXPECT_TRUE(CompareTables(da.DD(), db.DD(), o).Same());
    o.Fields = {"Name"};
    o.Keys = {"Id"};
    const TTableDiff d = CompareTables(da.DD(), db.DD(), o);
    EXPECT_EQ(d.Changed, 1);
    // The key only pairs the rows here; it is not listed among the compared fields unless chosen.
    EXPECT_EQ(d.Compared, std::vector<std::string>{"Name"});
    o.Fields = {"Nope"};
    EXPECT_THROW(CompareTables(da.DD(), db.DD(), o), ELumo);
    // With the unknown field gone, the second exception can only come from the unknown key.
    o.Fields.clear();
    o.Keys = {"Nope"};
    EXPECT_THROW(CompareTables(da.DD(), db.DD(), o), ELumo);
    std::atomic<bool> cancel{true};
    // The unknown key must go as well, or the call would throw before the cancel flag could
    // matter.
    o.Keys.clear();
    o.Cancel = &cancel;
    const TTableDiff cancelled = CompareTables(da.DD(), db.DD(), o);
    EXPECT_TRUE(cancelled.Cancelled);
    // A cancelled run has not seen all rows, so it must not pass for a match even when it found no
    // difference.
    EXPECT_FALSE(cancelled.Same());
}

// A table saved again by Lumo, and saved as QVX (texts only), compares equal to itself.
TEST(TableDiff, ResavedAndQvxCopiesOfRealFiles)
{
    TempDir dir;
    for (const char* name : {"small.qvd", "medium.qvd"}) {
        SCOPED_TRACE(name);
        TQvDocument doc;
        doc.LoadData(TestData(name), false);
        doc.SaveToFile(dir.file("copy.qvd"), false);
        doc.SaveToFile(dir.file("copy.qvx"), false);
        for (const char* copy : {"copy.qvd", "copy.qvx"}) {
            SCOPED_TRACE(copy);
            // The original is read from disk again, so the copy is compared with the file and not
            // with the document that wrote it.
            const TTableDiff d = Compare(TestData(name), dir.file(copy));
            EXPECT_TRUE(d.Same()) << d.OnlyInARows << " " << d.OnlyInBRows << " "
                                  << (d.ChangedKind.empty() ? "" : d.ChangedKind[0].Field);
            EXPECT_EQ(d.RowsA, doc.DD().RowCount());
        }
    }
}

namespace {
// The comparison of da and db by Id (or without keys) as the merge finds it and as the general
// way does, difference by difference; merged is the merge's.
void ExpectMergedAsGeneral(TQvDocument& da, TQvDocument& db, bool byKey, TTableDiff& merged, size_t parts = 0)
{
    SCOPED_TRACE(byKey ? "by key" : "as rows");
    TDiffOptions o;
    if (byKey)
        o.Keys = {"Id"};
    o.MaxDifferences = 100000;
    o.MergeParts = parts;
    merged = CompareTables(da.DD(), db.DD(), o);
    o.MergeRisingKeys = false;
    const TTableDiff general = CompareTables(da.DD(), db.DD(), o);
    EXPECT_EQ(merged.OnlyInARows, general.OnlyInARows);
    EXPECT_EQ(merged.OnlyInBRows, general.OnlyInBRows);
    EXPECT_EQ(merged.Changed, general.Changed);
    EXPECT_EQ(std::tie(merged.DuplicateKeysA, merged.DuplicateKeysB), std::tie(general.DuplicateKeysA, general.DuplicateKeysB));
    ASSERT_EQ(merged.Differences.size(), general.Differences.size());
    for (size_t i = 0; i < merged.Differences.size(); ++i) {
        const TRowDifference &m = merged.Differences[i], &g = general.Differences[i];
        ASSERT_EQ(std::tie(m.Kind, m.RowA, m.RowB), std::tie(g.Kind, g.RowA, g.RowB)) << "difference " << i;
        ASSERT_EQ(m.Cells.size(), g.Cells.size()) << "difference " << i;
        for (size_t c = 0; c < m.Cells.size(); ++c)
            EXPECT_EQ(std::tie(m.Cells[c].Field, m.Cells[c].A, m.Cells[c].B),
                      std::tie(g.Cells[c].Field, g.Cells[c].A, g.Cells[c].B));
    }
}
} // namespace

// By one key whose numbers rise on both sides the rows pair off in a merge: it finds what the
// general way finds, with keys on one side only at either end and between parts, a value A holds
// twice, Nulls, and keys of one number that show otherwise (a date against a number).
TEST(TableDiff, ByARisingKeyAsTheGeneralWay)
{
    TempDir dir;
    const ByteField nameTwice{"Name", {SymText("a"), SymText("b"), SymText("a")}};
    for (const char* keyTypeA : {"UNKNOWN", "DATE"}) {
        SCOPED_TRACE(keyTypeA);
        ByteField idA{"Id", {}, keyTypeA}, idB{"Id", {}};
        std::vector<std::vector<int>> rowsA, rowsB;
        for (int k = 10; k < 240; ++k) {
            if (k % 7 == 0)
                continue; // a key only B has
            rowsA.push_back({int(idA.symbols.size()), k % 3 == 0 ? 2 : k % 3, k % 11 == 0 ? -1 : k % 4});
            idA.symbols.push_back(SymInt(40000 + k));
        }
        for (int k = 0; k < 250; ++k) {
            if (k % 5 == 0 && k > 10 && k < 240)
                continue; // a key only A has
            idB.symbols.push_back(SymInt(40000 + k));
            const int name = k % 3 == 0 ? 0 : k % 3; // A's second "a" is B's first
            const int amount = k % 13 == 0 ? -1 : k % 17 == 0 ? (k + 1) % 4 : k % 4;
            rowsB.push_back({int(idB.symbols.size()) - 1, name, amount});
        }
        const std::string a = ByteQvd(dir.file("merge_a.qvd"), {idA, nameTwice, Amount}, rowsA);
        const std::string b = ByteQvd(dir.file("merge_b.qvd"), {idB, Name, Amount}, rowsB);
        TQvDocument da, db;
        da.LoadData(a, false);
        db.LoadData(b, false);
        // Without keys, Id holds a value of its own in every row: rows pair off by it alike.
        for (const bool byKey : {true, false}) {
            TTableDiff d;
            ExpectMergedAsGeneral(da, db, byKey, d);
            EXPECT_GT(d.OnlyInARows, 0);
            EXPECT_GT(d.OnlyInBRows, 0);
            EXPECT_EQ(d.Changed == 0, std::string(keyTypeA) == "DATE" || !byKey);
        }
        // A row of B that pairs off alike, edited: the table's rows are then no longer read from
        // the packed records alone, and the merge sees the edit.
        TTableDiff before;
        ExpectMergedAsGeneral(da, db, true, before);
        int64_t alike = 0;
        while (std::any_of(before.Differences.begin(), before.Differences.end(),
                           [&](const TRowDifference& r) { return r.RowB == alike; }))
            ++alike;
        db.DD().SetCellValue(alike, 1, "edited");
        for (const bool byKey : {true, false}) {
            TTableDiff d;
            ExpectMergedAsGeneral(da, db, byKey, d);
            const bool shown = std::any_of(d.Differences.begin(), d.Differences.end(), [&](const TRowDifference& r) {
                return r.RowB == alike && std::any_of(r.Cells.begin(), r.Cells.end(), [](const TDiffCell& c) {
                           return c.Field == "Name" && c.B == std::optional<std::string>("edited");
                       });
            });
            EXPECT_TRUE(shown) << alike;
        }
    }
}

// Tables by a rising key of more rows than a block holds, in parts enough: keys taking turns,
// one side's all before or after the other's, a row a side, a copy with rows changed, deleted
// and added, and B holding many more rows in a stretch (B, the side of more rows, is then cut).
TEST(TableDiff, RisingKeyShapesAsTheGeneralWay)
{
    constexpr int N = 60000;
    struct Shape {
        const char* name;
        std::function<bool(int)> inA, inB, changed; // the key's rows, and B's values changed
    };
    const auto none = [](int) { return false; };
    const std::vector<Shape> shapes = {
        {"TakingTurns", [](int k) { return k % 2 == 0; }, [](int k) { return k % 2 == 1; }, none},
        {"AllOfBBefore", [](int k) { return k >= N; }, [](int k) { return k < N; }, none},
        {"AllOfBAfter", [](int k) { return k < N; }, [](int k) { return k >= N; }, none},
        {"ARowASide", [](int k) { return k == 5; }, [](int k) { return k == 5; }, [](int) { return true; }},
        {"ACopyEdited", [](int k) { return k < N; }, [](int k) { return k % 1000 != 0 && k < N + 50; },
         [](int k) { return k % 777 == 0; }},
        {"BDenserInAStretch", [](int k) { return k % 4 == 0; }, [](int k) { return k % 4 == 0 || (k >= N / 2 && k < N); },
         [](int k) { return k % 1111 == 0; }},
    };
    TempDir dir;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string a = "Id,V\n", b = "Id,V\n";
        int64_t onlyA = 0, onlyB = 0, changed = 0;
        for (int k = 0; k < 2 * N; ++k) {
            if (shape.inA(k))
                a += std::to_string(k) + ",v" + std::to_string(k % 97) + "\n";
            if (shape.inB(k))
                b += std::to_string(k) + ",v" + std::to_string(k % 97 + (shape.changed(k) ? 1 : 0)) + "\n";
            onlyA += shape.inA(k) && !shape.inB(k);
            onlyB += shape.inB(k) && !shape.inA(k);
            changed += shape.inA(k) && shape.inB(k) && shape.changed(k);
        }
        WriteFileBytes(dir.file("a.csv"), a);
        WriteFileBytes(dir.file("b.csv"), b);
        TQvDocument da, db;
        da.LoadData(dir.file("a.csv"), false);
        db.LoadData(dir.file("b.csv"), false);
        TTableDiff byKey, rows;
        ExpectMergedAsGeneral(da, db, true, byKey);
        EXPECT_EQ(std::tie(byKey.OnlyInARows, byKey.OnlyInBRows, byKey.Changed), std::tie(onlyA, onlyB, changed));
        ExpectMergedAsGeneral(da, db, false, rows);
        EXPECT_EQ(rows.OnlyInARows, onlyA + changed);
        EXPECT_EQ(rows.OnlyInBRows, onlyB + changed);
    }
}

// A merge is tried where the key's first rows rise; every row is checked as the merge reads it.
// A key that falls later is seen wherever it falls: two rows swapped within a part, across the
// end of a part's first block of rows and within its second (a part is 4,687 rows of A, the
// side of more rows, in 64 parts; a block is 4,096), where a part starts, at the end of A's keys
// in B; or a key repeated (also among B's rows past A's last key, read after A's rows ran out),
// Null or a text. The comparison then gives what the general way gives, duplicate keys included.
TEST(TableDiff, AKeyThatFallsAfterItsFirstRowsAsTheGeneralWay)
{
    constexpr int N = 300000, Part = N / 64, Extra = 10000, Skip = 25; // B leaves out one key of 25
    const ByteField v{"V", {SymText("p"), SymText("q"), SymText("r"), SymText("s"), SymText("t")}};
    struct Case {
        const char* name;
        bool inA;             // the fault is A's, else B's
        std::function<void(std::vector<std::vector<int>>&, ByteField&)> fault;
    };
    auto swapAt = [](int row) {
        return [row](std::vector<std::vector<int>>& rows, ByteField&) { std::swap(rows[size_t(row) - 1][0], rows[size_t(row)][0]); };
    };
    // Where the merge's part p starts in A: A's rows cut evenly, the first N % 64 parts a row longer.
    auto partStart = [](int p) { return Part * p + std::min(N % 64, p); };
    const std::vector<Case> cases = {
        {"SwappedWithinAPart", true, swapAt(80001)},
        {"SwappedAcrossBlocks", true, swapAt(partStart(30) + 4096)},
        {"SwappedInAPartsSecondBlock", true, swapAt(partStart(30) + 4500)},
        {"SwappedWhereAPartStarts", true, swapAt(partStart(44))},
        {"SwappedAtTheEndOfA", false, swapAt(N - N / Skip - 1)}, // B's rows of A's last two keys
        {"RepeatedAmongBsLastRows", false, [](auto& rows, ByteField&) { rows[rows.size() - 2][0] = rows[rows.size() - 3][0]; }},
        {"Repeated", true, [](auto& rows, ByteField&) { rows[90000][0] = rows[89999][0]; }},
        {"Null", false, [](auto& rows, ByteField&) { rows[70000][0] = -1; }},
        {"AText", true,
         [](auto& rows, ByteField& id) {
             id.symbols.push_back(SymText("x"));
             rows[99000][0] = int(id.symbols.size()) - 1;
         }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteField idA{"Id", {}}, idB{"Id", {}};
        std::vector<std::vector<int>> rowsA, rowsB;
        for (int k = 0; k < N + Extra; ++k) {
            if (k < N) {
                idA.symbols.push_back(SymInt(1000 + k));
                rowsA.push_back({k, k % 5});
            }
            if (k % Skip == 3)
                continue; // only in A
            idB.symbols.push_back(SymInt(1000 + k));
            rowsB.push_back({int(idB.symbols.size()) - 1, (k % 5 + (k % 777 == 0)) % 5});
        }
        ASSERT_GT(rowsA.size(), rowsB.size()); // A is cut evenly, where partStart says
        c.fault(c.inA ? rowsA : rowsB, c.inA ? idA : idB);
        TQvDocument da, db;
        da.LoadData(ByteQvd(dir.file(std::string(c.name) + "_a.qvd"), {idA, v}, rowsA, 3), false);
        db.LoadData(ByteQvd(dir.file(std::string(c.name) + "_b.qvd"), {idB, v}, rowsB, 3), false);
        for (const bool byKey : {true, false}) {
            TTableDiff d;
            ExpectMergedAsGeneral(da, db, byKey, d, 64);
            EXPECT_GT(d.OnlyInARows, 0);
        }
    }
}

// The merge reads rows from the files where they are still the files' bytes, and from the table
// where an edit moved or changed them since: either way the rows the table holds are compared.
TEST(TableDiff, MergedRowsAsTheTableHoldsThemAfterEdits)
{
    constexpr int N = 300000;
    ByteField id{"Id", {}};
    const ByteField v{"V", {SymText("p"), SymText("q"), SymText("r")}};
    std::vector<std::vector<int>> rows;
    for (int k = 0; k < N; ++k) {
        id.symbols.push_back(SymInt(1000 + k));
        rows.push_back({k, k % 3});
    }
    TempDir dir;
    const std::string a = ByteQvd(dir.file("a.qvd"), {id, v}, rows, 3), b = ByteQvd(dir.file("b.qvd"), {id, v}, rows, 3);
    struct Case {
        const char* name;
        std::function<void(TDatArray&)> edit;
        int64_t onlyInA, onlyInB, changed;
    };
    const std::vector<Case> cases = {
        {"Unedited", [](TDatArray&) {}, 0, 0, 0},
        {"ARowDeleted", [](TDatArray& t) { t.DeleteRows(150000, 1); }, 1, 0, 0},
        {"RowsDeletedAndPutBack",
         [](TDatArray& t) {
             TDatArray::TRowBlock keep;
             t.TakeRows(5000, 7000, keep);
             t.RestoreRows(keep);
         },
         0, 0, 0},
        {"RowsDeletedAtTheStart", [](TDatArray& t) { t.DeleteRows(0, 4100); }, 4100, 0, 0},
        {"ACellEdited", [](TDatArray& t) { t.SetCellValue(200000, 1, "p"); }, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQvDocument da, db;
        da.LoadData(a, false);
        db.LoadData(b, false);
        ASSERT_TRUE(db.DD().MapsFile());
        c.edit(db.DD());
        TTableDiff d;
        ExpectMergedAsGeneral(da, db, true, d);
        EXPECT_EQ(std::tie(d.OnlyInARows, d.OnlyInBRows, d.Changed), std::tie(c.onlyInA, c.onlyInB, c.changed));
    }
}
