#pragma once
// Undo and Redo of a document's table: every change goes through here, which makes it and keeps
// what undoes it. A step holds exactly what it changed — cell symbols (never texts), rows as they
// were stored, display orders, names — so undoing a "Yes to all" over a million cells keeps a
// million small records, and a deletion of a million rows their packed bytes.
//
// Symbols stay valid for as long as the history keeps them because the dictionaries only grow:
// a value no row uses any more keeps its symbol (counted as unused, left out of saves). A load
// replaces the store and the table, and with them the history (Clear).
//
// Rows are the table's rows, columns display columns at the time of the change; the history
// stores fields by their index in the store, so a step undoes right whatever order the columns
// were moved to since.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/DatArray.h"

namespace lumo {

class TQvDocument;

class TEditHistory {
public:
    explicit TEditHistory(TQvDocument& doc) : FDoc(doc) {}
    TEditHistory(const TEditHistory&) = delete;
    TEditHistory& operator=(const TEditHistory&) = delete;

    // ---- changes: each is made on the document's table and kept; outside a group each is one step ----
    // As TDatArray::SetCellValue (rows added below the table to reach row are part of the step).
    void SetCellValue(int64_t row, int64_t col, std::string_view value);
    void InsertRow(int64_t at);
    void DeleteRows(int64_t from, int64_t count);
    void AppendRows(int64_t count);
    void InsertCols(int64_t at, int64_t count);
    void DeleteCols(int64_t from, int64_t count);
    void MoveColumn(int32_t from, int32_t to);
    void RenameField(int64_t col, std::string name);
    void RenameTable(std::string name);

    // Every change between Begin and End is one step, undone at once (a paste, a "Yes to all",
    // a Change Size); groups nest, the outermost makes the step. A group that changed nothing
    // leaves no step.
    void Begin(std::string caption);
    void End();
    class TGroup {
    public:
        TGroup(TEditHistory& h, std::string caption) : FH(h) { FH.Begin(std::move(caption)); }
        ~TGroup() { FH.End(); }
        TGroup(const TGroup&) = delete;
        TGroup& operator=(const TGroup&) = delete;

    private:
        TEditHistory& FH;
    };

    // ---- going back and forth ----
    bool CanUndo() const { return FDepth == 0 && FPos > 0; }
    bool CanRedo() const { return FDepth == 0 && FPos < FSteps.size(); }
    // What the next Undo / Redo undoes or redoes ("Paste", "Delete Rows"), empty when nothing.
    std::string UndoCaption() const { return CanUndo() ? FSteps[FPos - 1].Caption : std::string(); }
    std::string RedoCaption() const { return CanRedo() ? FSteps[FPos].Caption : std::string(); }
    // Puts the table back as it was before the last step / after the next one. An error (memory)
    // half way leaves a table no step describes: the history is then dropped and the error raised.
    void Undo();
    void Redo();

    // ---- the saved state ----
    // The table differs from the one last loaded or saved (the tab's unsaved-change marker).
    bool Modified() const { return FPos != FSaved; }
    // A save wrote the table as it is now.
    void MarkSaved() { FSaved = FPos; }
    // Nothing to undo or redo any more (a load, a change not kept); saved: the table as it is now
    // is the saved one, else no state of it is.
    void Clear(bool saved);

    // Called after every new step, Undo, Redo and Clear (the window's Undo and Redo commands follow).
    std::function<void()> OnChanged;
    // Memory the kept steps hold, in bytes.
    size_t MemoryBytes() const;
    // The oldest steps are let go past either limit; the newest step is always kept, however large.
    size_t MemoryLimit = size_t(1) << 30;
    size_t StepLimit = 1000;
    size_t StepCount() const { return FSteps.size(); }

private:
    using TCellChange = TDatArray::TCellChange;
    // Rows that came or went: Present says whether they are in the table now; the block holds
    // them while they are not. Undo and Redo both turn it over.
    struct TRowsChange {
        int64_t From = 0, Count = 0;
        bool Present = true;
        TDatArray::TRowBlock Block;
    };
    struct TOrderChange {
        std::vector<int32_t> Before, After;
    };
    struct TFieldNameChange {
        int32_t FieldId;
        std::string Before, After;
    };
    struct TTableNameChange {
        std::string Before, After;
    };
    using TChange = std::variant<std::vector<TCellChange>, TRowsChange, TOrderChange, TFieldNameChange, TTableNameChange>;
    // What a cell edit may change about its field besides cells: its kind, decided by its values.
    struct TFieldKind {
        bool IsDate, HasUTF8String, Has32BitIntegerPlusString, HasDoublePlusString, Has32BitIntegerPlusDate,
            Has32bitInteger, HasDoublePlusDate, HasDouble, FormatFromFile;
        uint8_t FFieldType;
        int32_t Bias;
        TMoxFieldType ValFieldType;
        bool operator==(const TFieldKind&) const = default;
    };
    struct TKindChange {
        int32_t FieldId;
        TFieldKind Before, After;
    };
    struct TStep {
        std::string Caption;
        std::vector<TChange> Changes;
        std::vector<TKindChange> Kinds;
        bool ModifiedDataBefore = false, ModifiedDataAfter = false;
        size_t Bytes = 0; // as kept when made
    };
    static size_t BytesOf(const TStep& s);
    // Lets the oldest steps go while the limits are passed.
    void Trim();

    TDatArray& DD() const;
    TStep& Open() { return FOpen; }
    // The cells' list of the open step, continued while cell edits follow each other.
    std::vector<TCellChange>& Cells();
    void NoteKind(int32_t fieldId);
    TFieldKind KindOf(int32_t fieldId) const;
    void ApplyKind(int32_t fieldId, const TFieldKind& k);
    // Rows the table grew by since it held rowsBefore (a cell written below it).
    void NoteGrowth(int64_t rowsBefore);
    void Apply(TChange& c, bool undo);
    void Notify() const
    {
        if (OnChanged)
            OnChanged();
    }

    TQvDocument& FDoc;
    std::vector<TStep> FSteps;
    size_t FPos = 0;                // steps applied
    size_t FSaved = 0;              // FPos of the saved state; SIZE_MAX when no step reaches it
    int FDepth = 0;                 // open groups
    size_t FBytes = 0;              // the steps' Bytes
    TStep FOpen;                    // the step being recorded
};

} // namespace lumo
