/*
 * Each edit runs inside a group: the change is made on the table and what undoes it is appended to
 * the open step, which the outermost End closes, stores and counts against the limits. FPos splits
 * the list of steps: those before it are applied, those from it on can be redone. Undo walks a
 * step's changes backwards and Redo forwards, both through Apply, and the field kinds follow once
 * the changes are in place. Begin and End must pair, since neither Undo nor Redo runs while a
 * group is open.
 */
#include "model/EditHistory.h"

#include <algorithm>
#include <cstdint>

#include "model/QvDocument.h"

namespace lumo {

namespace {
// FPos never gets this large, so Modified stays true until a save or Clear(true) sets a reachable
// position.
constexpr size_t NoStep = SIZE_MAX;
} // namespace

TDatArray& TEditHistory::DD() const { return FDoc.DD(); }

// ---------------------------------------------------------------- steps

void TEditHistory::Begin(std::string caption)
{
    // Only the outermost call starts a step, so a nested caption is dropped: SetCellValue inside a
    // group named "Paste" adds to the "Paste" step.
    if (FDepth++ > 0)
        return;
    FOpen = TStep{};
    FOpen.Caption = std::move(caption);
    FOpen.ModifiedDataBefore = FDoc.FModifiedData;
}

void TEditHistory::End()
{
    // An End with no group open does nothing, so a TGroup that outlives a Clear cannot take the
    // depth below zero.
    if (FDepth == 0 || --FDepth > 0)
        return;
    TStep step = std::move(FOpen);
    FOpen = TStep{};
    // Read only now, so that a field edited many times in the group has one record, from its first
    // kind to its last.
    for (TKindChange& k : step.Kinds)
        k.After = KindOf(k.FieldId);
    std::erase_if(step.Kinds, [](const TKindChange& k) { return k.Before == k.After; });
    std::erase_if(step.Changes, [](const TChange& c) {
        const auto* cells = std::get_if<std::vector<TCellChange>>(&c);
        return cells && cells->empty();
    });
    if (step.Changes.empty() && step.Kinds.empty())
        return;
    for (TChange& c : step.Changes)
        if (auto* cells = std::get_if<std::vector<TCellChange>>(&c))
            cells->shrink_to_fit(); // a long replace leaves up to half its list unused
    // Names are the file's description, not its data (the metadata dialog tells them apart).
    const bool data = std::any_of(step.Changes.begin(), step.Changes.end(), [](const TChange& c) {
        return !std::holds_alternative<TFieldNameChange>(c) && !std::holds_alternative<TTableNameChange>(c);
    });
    if (data || !step.Kinds.empty())
        FDoc.FModifiedData = true;
    // Taken after the flag is set: Redo then brings back true for a data step, while a step of
    // names alone carries the flag as it was.
    step.ModifiedDataAfter = FDoc.FModifiedData;
    // A new change after undoing: what was undone cannot come back.
    for (size_t i = FPos; i < FSteps.size(); ++i)
        FBytes -= FSteps[i].Bytes;
    FSteps.resize(FPos);
    // With 5 steps and FPos 3, steps 3 and 4 have just gone: a saved position of 5 is lost with
    // them, one of 3 or less can still be reached.
    if (FSaved != NoStep && FSaved > FPos)
        FSaved = NoStep;
    // Fixed here because FBytes must later give back exactly what was added, although Undo and
    // Redo change how much the step's row blocks hold.
    step.Bytes = BytesOf(step);
    FBytes += step.Bytes;
    FSteps.push_back(std::move(step));
    ++FPos;
    Trim();
    // Comes last, so that a handler asking CanUndo or UndoCaption sees the new step and the
    // trimmed list.
    Notify();
}

// Also abandons a group still open: what it recorded so far is lost. With FPos at 0, a saved
// position of 0 makes Modified false.
void TEditHistory::Clear(bool saved)
{
    FSteps.clear();
    FSteps.shrink_to_fit();
    FOpen = TStep{};
    FDepth = 0;
    FPos = 0;
    FBytes = 0;
    FSaved = saved ? 0 : NoStep;
    Notify();
}

size_t TEditHistory::BytesOf(const TStep& s)
{
    // Capacities are counted instead of sizes, since room a vector has reserved but not filled
    // takes memory too.
    size_t bytes = sizeof(TStep) + s.Changes.capacity() * sizeof(TChange) + s.Kinds.capacity() * sizeof(TKindChange);
    for (const TChange& c : s.Changes) {
        if (const auto* cells = std::get_if<std::vector<TCellChange>>(&c))
            bytes += cells->capacity() * sizeof(TCellChange);
        else if (const auto* rows = std::get_if<TRowsChange>(&c))
            bytes += rows->Block.Bytes();
        else if (const auto* order = std::get_if<TOrderChange>(&c))
            bytes += (order->Before.capacity() + order->After.capacity()) * sizeof(int32_t);
    }
    return bytes;
}

size_t TEditHistory::MemoryBytes() const
{
    size_t bytes = 0;
    for (const TStep& s : FSteps)
        bytes += BytesOf(s); // rows an undo took out are held now, not when the step was made
    return bytes;
}

void TEditHistory::Trim()
{
    size_t drop = 0;
    // Only applied steps may go, and one step stays. With a StepLimit of 1000 and 1001 small
    // steps, the loop stops at drop 1.
    for (size_t bytes = FBytes; FSteps.size() - drop > 1 && drop < FPos &&
                                (bytes > MemoryLimit || FSteps.size() - drop > StepLimit);
         ++drop)
        bytes -= FSteps[drop].Bytes;
    if (drop == 0)
        return;
    for (size_t i = 0; i < drop; ++i)
        FBytes -= FSteps[i].Bytes;
    FSteps.erase(FSteps.begin(), FSteps.begin() + ptrdiff_t(drop));
    // Positions count from the front of the list, so they shift with it: after 2 dropped steps a
    // saved position of 5 becomes 3, 2 becomes 0, and 1 is lost.
    FPos -= drop;
    // The saved state was before the steps let go: it cannot be reached any more.
    FSaved = FSaved == NoStep || FSaved < drop ? NoStep : FSaved - drop;
}

std::vector<TDatArray::TCellChange>& TEditHistory::Cells()
{
    // Only the last change is continued. A row insert between two edits starts a new list, because
    // the row numbers in a list hold for the table as it stood at that point.
    if (FOpen.Changes.empty() || !std::holds_alternative<std::vector<TCellChange>>(FOpen.Changes.back()))
        FOpen.Changes.emplace_back(std::vector<TCellChange>{});
    return std::get<std::vector<TCellChange>>(FOpen.Changes.back());
}

// ---------------------------------------------------------------- field kinds

TEditHistory::TFieldKind TEditHistory::KindOf(int32_t fieldId) const
{
    const TQvdField& f = FDoc.Store().Fields[size_t(fieldId)];
    const TQvdValueKinds& k = f.Kinds;
    return TFieldKind{k.IsDate, k.HasUTF8String, k.Has32BitIntegerPlusString, k.HasDoublePlusString,
                      k.Has32BitIntegerPlusDate, k.Has32bitInteger, k.HasDoublePlusDate, k.HasDouble,
                      f.FormatFromFile, k.FFieldType, f.Layout.Bias, f.ValFieldType};
}

void TEditHistory::ApplyKind(int32_t fieldId, const TFieldKind& k)
{
    TQvdField& f = FDoc.Store().Fields[size_t(fieldId)];
    // Compared before the assignments below overwrite the old kind; the decoder is installed after
    // them, so it is set up from the complete new kind.
    const bool decoderChanges = f.Kinds.IsDate != k.IsDate || f.Kinds.FFieldType != k.FFieldType;
    f.Kinds.IsDate = k.IsDate;
    f.Kinds.HasUTF8String = k.HasUTF8String;
    f.Kinds.Has32BitIntegerPlusString = k.Has32BitIntegerPlusString;
    f.Kinds.HasDoublePlusString = k.HasDoublePlusString;
    f.Kinds.Has32BitIntegerPlusDate = k.Has32BitIntegerPlusDate;
    f.Kinds.Has32bitInteger = k.Has32bitInteger;
    f.Kinds.HasDoublePlusDate = k.HasDoublePlusDate;
    f.Kinds.HasDouble = k.HasDouble;
    f.FormatFromFile = k.FormatFromFile;
    f.Kinds.FFieldType = k.FFieldType;
    f.Layout.Bias = k.Bias;
    f.ValFieldType = k.ValFieldType;
    if (decoderChanges)
        f.InstallDecoder(FDoc.Store().FormatSettings);
}

void TEditHistory::NoteKind(int32_t fieldId)
{
    // The first note in a step wins, as a later one would record a kind the step itself had
    // already changed. It must therefore be called before the edit.
    for (const TKindChange& k : FOpen.Kinds)
        if (k.FieldId == fieldId)
            return;
    const TFieldKind now = KindOf(fieldId);
    FOpen.Kinds.push_back(TKindChange{fieldId, now, now});
}

// ---------------------------------------------------------------- changes

void TEditHistory::NoteGrowth(int64_t rowsBefore)
{
    // A table that grew from 10 rows to 13 gives From 10 and Count 3, marked as present because
    // the rows are already in it.
    const int64_t grown = DD().RowCount() - rowsBefore;
    if (grown > 0)
        FOpen.Changes.emplace_back(TRowsChange{rowsBefore, grown, true, {}});
}

void TEditHistory::SetCellValue(int64_t row, int64_t col, std::string_view value)
{
    TDatArray& dd = DD();
    if (col < 0 || col >= dd.FieldsCount() || row < 0)
        return;
    const TGroup group(*this, "Edit");
    const int32_t id = dd.FP[size_t(col)]->ID;
    // The kind and the old symbol are both read before the write, which may change them.
    NoteKind(id);
    const int64_t rows = dd.RowCount();
    const uint32_t before = dd.FieldSymbol(row, id);
    try {
        dd.SetCellValue(row, col, value);
    } catch (...) {
        NoteGrowth(rows); // the rows it added stay
        throw;
    }
    // Recorded before the cell: Undo, going backwards, then resets the cell while its row still
    // exists, and Redo adds the row before writing to it.
    NoteGrowth(rows);
    const uint32_t after = dd.FieldSymbol(row, id);
    if (after != before)
        Cells().push_back(TCellChange{row, id, before, after});
}

void TEditHistory::InsertRow(int64_t at)
{
    TDatArray& dd = DD();
    const TGroup group(*this, "Insert Row");
    // Clamped here so that the record names the row really used: 99 in a table of 10 rows is kept
    // as 10.
    at = std::clamp<int64_t>(at, 0, dd.RowCount());
    dd.InsertRow(at);
    FOpen.Changes.emplace_back(TRowsChange{at, 1, true, {}});
}

void TEditHistory::DeleteRows(int64_t from, int64_t count)
{
    const TGroup group(*this, "Delete Rows");
    TRowsChange c;
    c.Present = false;
    DD().TakeRows(from, count, c.Block);
    if (c.Block.Count <= 0)
        return;
    // Taken from the block and not from the arguments, so that the record covers the rows TakeRows
    // reports.
    c.From = c.Block.From;
    c.Count = c.Block.Count;
    FOpen.Changes.emplace_back(std::move(c));
}

void TEditHistory::AppendRows(int64_t count)
{
    if (count <= 0)
        return;
    const TGroup group(*this, "Add Rows");
    const int64_t rows = DD().RowCount();
    DD().AppendRows(count);
    NoteGrowth(rows);
}

void TEditHistory::InsertCols(int64_t at, int64_t count)
{
    const TGroup group(*this, "Insert Column");
    std::vector<int32_t> before = DD().FFPPos;
    DD().InsertCols(at, count);
    // The whole order is compared, so a call that moved nothing records nothing and the group
    // leaves no step.
    if (DD().FFPPos != before)
        FOpen.Changes.emplace_back(TOrderChange{std::move(before), DD().FFPPos});
}

void TEditHistory::DeleteCols(int64_t from, int64_t count)
{
    // The fields stay in the store with their values: showing them again undoes the deletion.
    const TGroup group(*this, "Delete Columns");
    std::vector<int32_t> before = DD().FFPPos;
    DD().DeleteCols(from, count);
    if (DD().FFPPos != before)
        FOpen.Changes.emplace_back(TOrderChange{std::move(before), DD().FFPPos});
}

void TEditHistory::MoveColumn(int32_t from, int32_t to)
{
    const TGroup group(*this, "Move Column");
    std::vector<int32_t> before = DD().FFPPos;
    DD().MoveColumn(from, to);
    if (DD().FFPPos != before)
        FOpen.Changes.emplace_back(TOrderChange{std::move(before), DD().FFPPos});
}

void TEditHistory::RenameField(int64_t col, std::string name)
{
    TDatArray& dd = DD();
    // An unchanged name must stop here, since End drops only empty cell lists and would keep a
    // change from a name to itself as a step.
    if (col < 0 || col >= dd.FieldsCount() || dd.FieldName(col) == name)
        return;
    const TGroup group(*this, "Rename Field");
    const int32_t id = dd.FP[size_t(col)]->ID;
    std::string before = dd.FieldName(col);
    dd.RenameField(col, name);
    FOpen.Changes.emplace_back(TFieldNameChange{id, std::move(before), std::move(name)});
}

void TEditHistory::RenameTable(std::string name)
{
    if (name == FDoc.TableName)
        return;
    const TGroup group(*this, "Rename Table");
    std::string before = FDoc.TableName;
    FDoc.TableName = name;
    FOpen.Changes.emplace_back(TTableNameChange{std::move(before), std::move(name)});
}

// ---------------------------------------------------------------- undo and redo

void TEditHistory::Apply(TChange& change, bool undo)
{
    TDatArray& dd = DD();
    if (auto* cells = std::get_if<std::vector<TCellChange>>(&change)) {
        dd.PutCells(*cells, undo);
    } else if (auto* rows = std::get_if<TRowsChange>(&change)) {
        // The direction is not needed: undoing a deletion finds Present false and restores the
        // block, and redoing it finds true and takes the rows out again.
        if (rows->Present)
            dd.TakeRows(rows->From, rows->Count, rows->Block);
        else
            dd.RestoreRows(rows->Block);
        rows->Present = !rows->Present;
    } else if (auto* order = std::get_if<TOrderChange>(&change)) {
        dd.SetFieldOrder(undo ? order->Before : order->After);
    } else if (auto* name = std::get_if<TFieldNameChange>(&change)) {
        dd.WaitForTasks(); // the length pass reads the names
        FDoc.Store().Fields[size_t(name->FieldId)].FieldName = undo ? name->Before : name->After;
    } else if (auto* table = std::get_if<TTableNameChange>(&change)) {
        FDoc.TableName = undo ? table->Before : table->After;
    }
}

void TEditHistory::Undo()
{
    if (!CanUndo())
        return;
    DD().WaitForTasks(); // the length pass reads names and decodes with the fields' kinds
    TStep& step = FSteps[FPos - 1];
    try {
        // Backwards, because each change counts rows in the table that the changes before it left.
        for (auto c = step.Changes.rbegin(); c != step.Changes.rend(); ++c)
            Apply(*c, true);
        for (const TKindChange& k : step.Kinds)
            ApplyKind(k.FieldId, k.Before);
    } catch (...) {
        // This destroys the step that the reference above points to, so nothing may read it
        // afterwards.
        Clear(false);
        throw;
    }
    FDoc.FModifiedData = step.ModifiedDataBefore;
    // Moved only once everything has been put back, and before Notify, so that handlers see the
    // new position.
    --FPos;
    Notify();
}

void TEditHistory::Redo()
{
    if (!CanRedo())
        return;
    DD().WaitForTasks(); // the length pass reads names and decodes with the fields' kinds
    // The first undone step sits at FPos itself, where Undo takes the one before it.
    TStep& step = FSteps[FPos];
    try {
        for (TChange& c : step.Changes)
            Apply(c, false);
        for (const TKindChange& k : step.Kinds)
            ApplyKind(k.FieldId, k.After);
    } catch (...) {
        Clear(false);
        throw;
    }
    FDoc.FModifiedData = step.ModifiedDataAfter;
    ++FPos;
    Notify();
}

} // namespace lumo
