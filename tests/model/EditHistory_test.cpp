#include "model/EditHistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/QvDocument.h"
#include "support/CountsCheck.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Everything an undo must give back: every cell's text and Null-ness, the columns (names, order,
// kind), counts, the table's name and both change markers.
struct TState {
    int64_t rows = 0;
    std::vector<int32_t> order;
    std::vector<std::string> names;
    std::vector<int> kinds; // 0 text, 1 number, 2 date
    std::vector<std::string> cells; // "\x01" for Null
    std::string tableName;
    bool modifiedData = false;
    bool modified = false;
    bool operator==(const TState&) const = default;
};

TState StateOf(TQvDocument& doc)
{
    TDatArray& dd = doc.DD();
    TState s;
    s.rows = dd.RowCount();
    s.order = dd.FFPPos;
    for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
        s.names.push_back(dd.FieldName(c));
        s.kinds.push_back(dd.IsDate(c) ? 2 : dd.IsNumeric(c) ? 1 : 0);
    }
    std::string scratch;
    for (int64_t r = 0; r < dd.RowCount(); ++r)
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            s.cells.push_back(dd.GetCellID(r, c) < 0 ? std::string("\x01") : std::string(dd.GetCellText(r, c, scratch)));
    s.tableName = doc.TableName;
    s.modifiedData = doc.FModifiedData;
    s.modified = doc.History().Modified();
    return s;
}

// The first 1,000 rows of a real table of 13 fields with Nulls, packed as in the file.
void LoadMedium(TQvDocument& doc)
{
    doc.LoadData(TestData("medium.qvd"), true);
    doc.DD().WaitForTasks();
}

// The first column of texts (numbers and dates refuse other texts); a sequence of changes moves
// and deletes columns.
int32_t TextCol(TQvDocument& d, int32_t from = 0)
{
    for (int32_t c = from; c < d.DD().FieldsCount(); ++c)
        if (!d.DD().IsNumeric(c) && !d.DD().IsDate(c))
            return c;
    return -1;
}

struct TChangeCase {
    const char* name;
    std::function<void(TQvDocument&)> change;
};

const std::vector<TChangeCase>& Changes()
{
    static const std::vector<TChangeCase> cases = {
        {"edit a cell to a new value", [](TQvDocument& d) { d.History().SetCellValue(5, TextCol(d, 2), "a new value"); }},
        {"edit a cell to a value the column holds",
         [](TQvDocument& d) { d.History().SetCellValue(7, 0, d.DD().GetCellValue(8, 0)); }},
        {"empty a cell (Null)", [](TQvDocument& d) { d.History().SetCellValue(3, 1, ""); }},
        {"write a Null cell", [](TQvDocument& d) {
             for (int64_t r = 0; r < d.DD().RowCount(); ++r)
                 for (int32_t c = 0; c < d.DD().FieldsCount(); ++c)
                     if (d.DD().GetCellID(r, c) < 0) {
                         d.History().SetCellValue(r, c, "was Null");
                         return;
                     }
         }},
        {"write below the last row", [](TQvDocument& d) { d.History().SetCellValue(d.DD().RowCount() + 2, TextCol(d), "x"); }},
        {"paste a block that grows the table", [](TQvDocument& d) {
             TEditHistory& h = d.History();
             const TEditHistory::TGroup group(h, "Paste");
             h.InsertRow(d.DD().RowCount());
             h.InsertCols(d.DD().FieldsCount(), 1);
             for (int64_t r = d.DD().RowCount() - 3; r < d.DD().RowCount(); ++r)
                 for (int32_t c = d.DD().FieldsCount() - 2; c < d.DD().FieldsCount(); ++c)
                     h.SetCellValue(r, c, "p" + std::to_string(r) + "_" + std::to_string(c));
         }},
        {"cut a block", [](TQvDocument& d) {
             const TEditHistory::TGroup group(d.History(), "Cut");
             for (int64_t r = 10; r < 60; ++r)
                 for (int32_t c = 2; c < 6 && c < d.DD().FieldsCount(); ++c)
                     d.History().SetCellValue(r, c, "");
         }},
        {"replace all in a column", [](TQvDocument& d) {
             const TEditHistory::TGroup group(d.History(), "Replace");
             const int32_t c = TextCol(d, 4);
             const std::string v = d.DD().GetCellValue(0, c);
             for (int64_t r = 0; r < d.DD().RowCount(); ++r)
                 if (d.DD().GetCellValue(r, c) == v)
                     d.History().SetCellValue(r, c, "replaced");
         }},
        {"a number into a new column types it", [](TQvDocument& d) {
             d.History().InsertCols(1, 1);
             d.History().SetCellValue(4, 1, "12");
         }},
        {"insert a row", [](TQvDocument& d) { d.History().InsertRow(3); }},
        {"insert a row at the end", [](TQvDocument& d) { d.History().InsertRow(d.DD().RowCount()); }},
        {"delete packed rows", [](TQvDocument& d) { d.History().DeleteRows(10, 400); }},
        {"delete edited and packed rows", [](TQvDocument& d) {
             d.History().SetCellValue(20, TextCol(d), "edited");
             d.History().SetCellValue(995, TextCol(d), "edited too");
             d.History().DeleteRows(15, d.DD().RowCount());
         }},
        {"delete every row but one", [](TQvDocument& d) { d.History().DeleteRows(1, d.DD().RowCount()); }},
        {"append rows", [](TQvDocument& d) { d.History().AppendRows(1500); }},
        {"insert columns", [](TQvDocument& d) { d.History().InsertCols(2, 3); }},
        {"delete columns", [](TQvDocument& d) { d.History().DeleteCols(1, 3); }},
        {"move a column", [](TQvDocument& d) { d.History().MoveColumn(0, 5); }},
        {"rename a field", [](TQvDocument& d) { d.History().RenameField(2, "Renamed"); }},
        {"rename the table", [](TQvDocument& d) { d.History().RenameTable("Other"); }},
        {"change size: fewer rows and columns", [](TQvDocument& d) {
             const TEditHistory::TGroup group(d.History(), "Change Size");
             d.History().DeleteRows(600, d.DD().RowCount() - 600);
             d.History().DeleteCols(9, d.DD().FieldsCount() - 9);
         }},
        {"change size: more rows and columns", [](TQvDocument& d) {
             const TEditHistory::TGroup group(d.History(), "Change Size");
             d.History().AppendRows(20000);
             d.History().InsertCols(d.DD().FieldsCount(), 4);
         }},
        {"edit a row while a column is deleted", [](TQvDocument& d) {
             // Row 7 of the hidden fields holds a Null and a value that is not their first symbol.
             d.History().DeleteCols(1, 2);
             d.History().SetCellValue(7, TextCol(d), "z"); // the row is unpacked with the hidden fields in it
             d.History().SetCellValue(7, TextCol(d), "zz");
         }},
        {"edit, then delete the edited row", [](TQvDocument& d) {
             d.History().SetCellValue(30, TextCol(d), "kept in the block");
             d.History().DeleteRows(30, 1);
             d.History().InsertRow(30);
         }},
    };
    return cases;
}
} // namespace

TEST(EditHistory, EachChangeIsUndoneAndRedoneExactly)
{
    for (const TChangeCase& c : Changes()) {
        SCOPED_TRACE(c.name);
        TQvDocument doc;
        LoadMedium(doc);
        const TState before = StateOf(doc);
        const size_t steps = doc.History().StepCount();
        c.change(doc);
        const TState after = StateOf(doc);
        ASSERT_NE(before, after);
        EXPECT_TRUE(after.modified);
        ASSERT_GT(doc.History().StepCount(), steps);
        while (doc.History().CanUndo())
            doc.History().Undo();
        EXPECT_TRUE(StateOf(doc) == before);
        ExpectCountsExact(doc.DD(), "undone");
        while (doc.History().CanRedo())
            doc.History().Redo();
        EXPECT_TRUE(StateOf(doc) == after);
        ExpectCountsExact(doc.DD(), "redone");
        while (doc.History().CanUndo())
            doc.History().Undo();
        EXPECT_TRUE(StateOf(doc) == before);
    }
}

TEST(EditHistory, ASequenceIsWalkedBackAndForthStepByStep)
{
    TQvDocument doc;
    LoadMedium(doc);
    std::vector<TState> states{StateOf(doc)};
    for (const TChangeCase& c : Changes()) {
        c.change(doc);
        states.push_back(StateOf(doc));
        // Cases of several steps are compared once all their steps are undone.
        while (doc.History().StepCount() > states.size() - 1)
            states.insert(states.end() - 1, TState{});
    }
    ASSERT_EQ(doc.History().StepCount() + 1, states.size());
    for (size_t i = states.size() - 1; i > 0; --i) {
        doc.History().Undo();
        if (!states[i - 1].cells.empty()) {
            ASSERT_TRUE(StateOf(doc) == states[i - 1]) << "undo to state " << i - 1;
        }
    }
    EXPECT_FALSE(doc.History().CanUndo());
    ExpectCountsExact(doc.DD(), "all undone");
    for (size_t i = 1; i < states.size(); ++i) {
        doc.History().Redo();
        if (!states[i].cells.empty()) {
            ASSERT_TRUE(StateOf(doc) == states[i]) << "redo to state " << i;
        }
    }
    ExpectCountsExact(doc.DD(), "all redone");
}

TEST(EditHistory, AGroupIsOneStepAndAnEmptyOneNone)
{
    TQvDocument doc;
    LoadMedium(doc);
    TEditHistory& h = doc.History();
    const TState before = StateOf(doc);
    {
        const TEditHistory::TGroup group(h, "Replace");
        for (int64_t r = 0; r < doc.DD().RowCount(); ++r)
            h.SetCellValue(r, 3, "all");
        EXPECT_FALSE(h.CanUndo()); // not while the group is open
    }
    EXPECT_EQ(h.StepCount(), 1u);
    EXPECT_EQ(h.UndoCaption(), "Replace");
    {
        const TEditHistory::TGroup group(h, "Nothing");
        h.SetCellValue(0, 3, "all"); // the same value
        h.RenameTable(doc.TableName);
    }
    EXPECT_EQ(h.StepCount(), 1u);
    h.Undo();
    EXPECT_TRUE(StateOf(doc) == before);
    EXPECT_EQ(h.RedoCaption(), "Replace");
}

TEST(EditHistory, TheSavedStateClearsTheMarker)
{
    TQvDocument doc;
    LoadMedium(doc);
    TEditHistory& h = doc.History();
    EXPECT_FALSE(h.Modified());
    EXPECT_FALSE(doc.FModifiedData);
    h.SetCellValue(0, 3, "one");
    EXPECT_TRUE(h.Modified());
    h.Undo();
    EXPECT_FALSE(h.Modified()); // back at the loaded table
    EXPECT_FALSE(doc.FModifiedData);
    h.Redo();
    EXPECT_TRUE(h.Modified());
    h.MarkSaved(); // a save
    EXPECT_FALSE(h.Modified());
    h.SetCellValue(0, 3, "two");
    h.Undo();
    EXPECT_FALSE(h.Modified());
    h.Undo();
    EXPECT_TRUE(h.Modified()); // before the save
    h.Redo();
    EXPECT_FALSE(h.Modified());
    // A new change after undoing past the saved state: no step leads back to it.
    h.Undo();
    h.SetCellValue(0, 3, "three");
    EXPECT_FALSE(h.CanRedo());
    h.Undo();
    EXPECT_TRUE(h.Modified());
    // A load starts anew.
    LoadMedium(doc);
    EXPECT_FALSE(h.CanUndo());
    EXPECT_FALSE(h.Modified());
}

TEST(EditHistory, ANewChangeDropsWhatWasUndone)
{
    TQvDocument doc;
    TEditHistory& h = doc.History();
    h.SetCellValue(0, 0, "a");
    h.SetCellValue(1, 0, "b");
    h.Undo();
    ASSERT_TRUE(h.CanRedo());
    h.SetCellValue(2, 0, "c");
    EXPECT_FALSE(h.CanRedo());
    EXPECT_EQ(h.StepCount(), 2u);
    EXPECT_EQ(doc.DD().GetCellValue(1, 0), "");
    EXPECT_EQ(doc.DD().GetCellValue(2, 0), "c");
}

TEST(EditHistory, DeletedRowsAreKeptAsTheirStoredBytes)
{
    TQvDocument doc;
    LoadMedium(doc);
    const int64_t rows = doc.DD().RowCount(), bytes = doc.DD().RecordByteSize;
    doc.History().DeleteRows(0, rows - 1);
    EXPECT_LE(doc.History().MemoryBytes(), size_t((rows - 1) * bytes) + 1024);
    doc.History().Undo();
    EXPECT_EQ(doc.DD().RowCount(), rows);
    EXPECT_EQ(doc.DD().UnpackedRowCount(), 0); // packed again, not rewritten
}

TEST(EditHistory, TheOldestStepsGoPastTheLimits)
{
    TQvDocument doc;
    LoadMedium(doc);
    TEditHistory& h = doc.History();
    h.StepLimit = 3;
    for (const char* v : {"a", "b", "c", "d"})
        h.SetCellValue(0, 3, v);
    EXPECT_EQ(h.StepCount(), 3u);
    while (h.CanUndo())
        h.Undo();
    EXPECT_EQ(doc.DD().GetCellValue(0, 3), "a"); // the first edit stays
    EXPECT_TRUE(h.Modified());                  // the loaded table is out of reach
    h.StepLimit = 1000;
    // One step larger than the limit is still kept, alone.
    h.MemoryLimit = 1000;
    h.DeleteRows(0, 500);
    EXPECT_EQ(h.StepCount(), 1u);
    h.Undo();
    EXPECT_EQ(doc.DD().RowCount(), 1000);
    EXPECT_EQ(doc.DD().GetCellValue(0, 3), "a");
}
