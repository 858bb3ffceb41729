#pragma once
// The in-memory table behind one document: cells are symbol numbers into the columns'
// dictionaries (which live in a TColumnStore), held either packed, exactly as a QVD index table
// stores them, or unpacked (one 32-bit symbol number per field) once a row is written.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/MoxTypes.h"
#include "model/TableMetadata.h"
#include "qvd/ColumnStore.h"

namespace lumo {

struct TSearchPattern;

class TDatArray {
public:
    TDatArray();
    ~TDatArray();
    TDatArray(const TDatArray&) = delete;
    TDatArray& operator=(const TDatArray&) = delete;

    // ---- field store and columns ----
    TColumnStore* Store() const { return FStore; }
    // Attaches the store: copies its fields' bit layouts, one display column per field.
    // recordByteSize: the width of the packed records the fields' layouts place them in (a QVD's,
    // or the rows a text load packs); 0 while every row is unpacked.
    void SetStore(TColumnStore* store, int64_t recordByteSize = 0);
    int32_t FieldsCount() const { return FFieldsCount; }
    void SetFieldsCount(int32_t n) { FFieldsCount = n; }
    // Display order: entry c is the index in Store()->Fields of the field shown in column c.
    std::vector<int32_t> FFPPos;
    TFP FP;
    void ResetFieldOrder();
    // Moves display column `from` to position `to` (a column drag).
    void MoveColumn(int32_t from, int32_t to);

    // ---- a column as the windows see it (col: display column) ----
    // The windows go through these rather than through FP, and never wait for the background
    // passes themselves: what needs their results waits here.
    const std::string& FieldName(int64_t col) const { return FieldAt(col).FieldName; }
    // Gives the field shown in column col a new name.
    void RenameField(int64_t col, std::string name);
    // The field's values are numbers (shown right-aligned) / dates (shown centred).
    bool IsNumeric(int64_t col) const;
    bool IsDate(int64_t col) const { return FieldAt(col).Kinds.IsDate; }
    // The longest display text of the field, its name included, in UTF-16 units.
    int32_t LongestText(int64_t col);
    // The column's statistics row as the metadata dialogs show it.
    TFieldStatistics ColumnStatistics(int64_t col, const TFormatSettings& fs = ToolsFormatSettings());
    // The field list in display order with its value and Null counts complete; TasksFailed()
    // tells whether the counts could be taken.
    const TFP& CountedFields();

    // ---- rows ----
    int64_t RowCount() const { return FRowCount; }
    // Rows added this way carry no data (they read Null) until SetData is called for them.
    void SetRowCount(int64_t n);
    int64_t RecordByteSize = 0;
    bool ReadingData = false;
    // Sizes the packed buffer for n records (plus the padding the bit reads need) and
    // returns it for the reader to fill; the rows become packed rows.
    uint8_t* PreparePackedRows(int64_t n);
    bool HasPackedRows() const { return FPackedRows > 0; }
    // Another program cut the file short while the table was mapped from it: pages of it now
    // read as zeros, so the table must not be trusted or saved.
    bool SourceChanged() const;
    // Some of the table's buffers are mappings of its file (so a rewrite of the file in place
    // would show through them).
    bool MapsFile() const;
    // The file was cut short: the packed rows from `row` on lost their bytes. They read as Null
    // (the zeros the guard put in would read as real-looking values); rows written since the
    // load keep theirs.
    void MarkRowsLostFrom(int64_t row) { FLostFromRow = row; }
    bool RowLost(int64_t row) const
    {
        return FLostFromRow >= 0 && row >= FLostFromRow && row < FPackedRows && !UnpackedRecord(row);
    }
    // The rows that read as lost.
    int64_t LostRowCount() const;
    // Deletes the lost rows, keeping every other (rows written since the load among them).
    void DeleteLostRows();
    int64_t UnpackedRowCount() const;

    // ---- cells ----
    int32_t GetCellID(int64_t row, int64_t col) const;
    std::string GetCellValue(int64_t row, int64_t col) const;
    // The cell's text without copying where possible; valid until the table changes.
    std::string_view GetCellText(int64_t row, int64_t col, std::string& scratch) const;
    int32_t GetCellValueID(int64_t row, int64_t col) const;
    int32_t GetCellValuesCount(int64_t row, int64_t col);
    bool GetCellValueMarked(int64_t row, int64_t col) const;
    TDataRecord GetData(int64_t index) const;
    void GetData(int64_t index, TDataRecord& out) const;
    void SetData(int64_t index, const TDataRecord& value);
    std::string GetCellValueD(const TDataRecord& rec, int32_t col) const;
    // While one exists, outputs write the given rows in the given order (a sorted or filtered
    // view saved as it is shown): TRowSymbols and OutputRowCount follow it.
    class TOutputRows {
    public:
        TOutputRows(TDatArray& dd, const std::vector<uint32_t>* rows) : FDD(dd) { FDD.FOutputRows = rows; }
        ~TOutputRows() { FDD.FOutputRows = nullptr; }
        TOutputRows(const TOutputRows&) = delete;
        TOutputRows& operator=(const TOutputRows&) = delete;

    private:
        TDatArray& FDD;
    };
    int64_t OutputRowCount() const { return FOutputRows ? int64_t(FOutputRows->size()) : FRowCount; }
    // While one exists, outputs write the given display columns in the given order (a choice of
    // fields, the columns a grid shows) without the table's columns changing under the background
    // passes: TRowSymbols and OutputFields follow it. Null: every column.
    class TOutputColumns {
    public:
        TOutputColumns(TDatArray& dd, const std::vector<int32_t>* columns);
        ~TOutputColumns() { FDD.FOutputFields.reset(); }
        TOutputColumns(const TOutputColumns&) = delete;
        TOutputColumns& operator=(const TOutputColumns&) = delete;

    private:
        TDatArray& FDD;
    };
    // The fields outputs write, in order: the chosen columns' fields, else FP.
    const TFP& OutputFields() const { return FOutputFields ? *FOutputFields : FP; }
    // Reads the symbols of whole rows in display order (NullSymbol for Null), as GetData does,
    // with every column's bit layout looked up once: for outputs that read every row. Several
    // threads may share one; it is valid while the table is unchanged. Its columns are the
    // output's (OutputFields).
    class TRowSymbols {
    public:
        explicit TRowSymbols(const TDatArray& dd) : TRowSymbols(dd, dd.OutputFields(), dd.FOutputRows) {}
        // These fields of the rows in `order` (null: the table's own order), whatever an output
        // chose meanwhile: for the background passes.
        TRowSymbols(const TDatArray& dd, const TFP& fields, const std::vector<uint32_t>* order);
        void Read(int64_t row, uint32_t* out) const;
        // Rows from .. from + n column by column: out[c * n + i] is column c of row from + i.
        // Packed rows of the table's own order are read a column at a time, in tight loops.
        void ReadBlock(int64_t from, int64_t n, uint32_t* out) const;
        // The packed records of rows from .. from + n where they are read in place (the table's
        // own order, no row unpacked by an edit), else null; then a column may be read alone.
        const uint8_t* PackedRecords(int64_t from, int64_t n) const;
        // Column c of rows from .. from + n into out; only where PackedRecords is not null.
        void ReadColumn(int64_t from, int64_t n, size_t c, uint32_t* out) const;
        // PackedRecords where those bytes are still the file's as read (no edit moved them):
        // they may be read from the file instead (ReadMappedBytes), into records of one's own.
        const uint8_t* PackedRecordsAsRead(int64_t from, int64_t n) const;
        // Those records read from the file into records, padded as the packed buffer is, for
        // ReadColumnOf; false where they are not to be had so (then read the table). A read lets
        // the kernel read ahead in large pages, where a touch of the mapping would read the
        // pages around it in small ones (8 MB of them where the disk reads ahead that far),
        // which every later read of those rows then pays for.
        bool ReadRecordsAsRead(int64_t from, int64_t n, std::vector<uint8_t>& records) const;
        // Column c of n records as PackedRecords lays them out (a copy of its bytes, padded as
        // the packed buffer is).
        void ReadColumnOf(const uint8_t* records, int64_t n, size_t c, uint32_t* out) const;
        // Rows a block should hold: its symbols and records stay in the cache, however wide.
        int64_t BlockRows() const;

    private:
        struct TColumn {
            TQvdBitLayout Layout;
            uint32_t Id;    // the field's slot in an unpacked record
            int32_t Count;  // dictionary entries
            bool Packed;    // the packed records hold bits for it
        };
        const TDatArray& FDD;
        std::vector<TColumn> FColumns;
        const std::vector<uint32_t>* FOrder; // the output rows, or null for the table's
    };
    // The text of cell col of a record TRowSymbols read (col: an output column).
    std::string_view GetCellTextD(const TDataRecord& rec, int32_t col, std::string& scratch) const;
    void SetCellValue(int64_t row, int64_t col, std::string_view value);
    std::string GetMetaData(int64_t row, int64_t col) const;
    std::string GetDataType(int64_t row, int64_t col) const;

    // ---- marks ----
    bool Marked() const { return FMarked; }
    void SetMarked(bool v) { FMarked = v; }
    void UnMarkAll();
    // Marks the values of the cells in the block (rows top..bottom, display columns left..right).
    // With viewRows, rows are positions in that list of table rows.
    void MarkCells(int64_t top, int64_t left, int64_t bottom, int64_t right,
                   const std::vector<uint32_t>* viewRows = nullptr);
    // Marks the values of display column col that match; true when one was marked.
    bool MarkMatches(int64_t col, const TSearchPattern& p);
    // Walk order is row by row, display columns fromCol..toCol left to right. Finds the first
    // marked cell at (row, col) or after it and sets row and col to it; false when none is left.
    // With viewRows, rows are positions in that list of table rows (a sorted or filtered view).
    bool FindMarked(int64_t& row, int64_t& col, int64_t fromCol, int64_t toCol,
                    const std::vector<uint32_t>* viewRows = nullptr) const;

    // ---- background counts ----
    // Start the count of values and Nulls, and of each field's longest text, on worker threads.
    void CountValues();
    void CalculateLength();
    bool CountsReady();
    bool LengthsReady();
    // Waits for running tasks and takes their results. Every edit does this first.
    void WaitForTasks();
    // Waits for the value and Null counts only; the length measure may go on (it only reads).
    void WaitForCounts();
    // Waits for the length measure only; the count pass may go on.
    void WaitForLengths();
    // A background pass ran out of memory: its counts or lengths were not taken.
    bool TasksFailed() const { return FTasksFailed; }
    // Stops the longest-text measure without taking its result, where no grid will show the
    // table (a conversion); the value counts go on.
    void CancelLengths();
    // Stops running tasks without taking their results (a new load, a closing document).
    void CancelTasks();
    // While held, passes asked for are made ready but not started (they are not ready either):
    // a window paints a new table first, the cores its own. Waiting for a held pass starts it.
    void HoldTasks() { FHoldTasks = true; }
    void StartHeldTasks();

    // ---- structural edits ----
    void InsertRow(int64_t value);
    void DeleteRows(int64_t fromIndex, int64_t recordsToDelete) { RemoveRows(fromIndex, recordsToDelete, nullptr); }
    // Adds count Null rows at the end at once (Change Size).
    void AppendRows(int64_t count);
    void InsertCol(int64_t value);
    // Inserts count new empty columns before display column at.
    void InsertCols(int64_t at, int64_t count);
    void DeleteCols(int64_t fromIndex, int64_t columnsToDelete);

    // ---- going back to an earlier state (the edit history, EditHistory.h) ----
    // Dictionaries only grow (a value no row uses keeps its symbol, counted as unused), so a
    // symbol kept from an earlier state still means the same value when it is put back.
    // Rows taken out of the table as they were stored: packed records stay packed bytes and
    // unpacked rows their records, so a million deleted rows cost their packed bytes, not texts.
    struct TRowBlock {
        int64_t From = 0, Count = 0;
        TCArray Packed;                // the packed records of the rows that had one
        int64_t PackedCount = 0;
        std::vector<uint32_t> Slots;   // per row up to the last unpacked one: 0, or 1 + record
        std::vector<uint32_t> Records; // unpacked records, Stride symbols each (by field ID)
        size_t Stride = 0;
        int64_t LostFromRow = -1;      // MarkRowsLostFrom before the rows were taken
        size_t Bytes() const { return Packed.size() + (Slots.size() + Records.size()) * sizeof(uint32_t); }
    };
    // DeleteRows, handing the rows to `keep` (with the range actually deleted) instead of dropping them.
    void TakeRows(int64_t fromIndex, int64_t recordsToDelete, TRowBlock& keep) { RemoveRows(fromIndex, recordsToDelete, &keep); }
    // Puts rows TakeRows took back where they were, with their counts; the block is left empty.
    // The table must be as it was right after they were taken (other changes undone first).
    void RestoreRows(TRowBlock& block);
    // One cell's symbol by the field's index in the store (NullSymbol for Null), and before and
    // after a change of it.
    uint32_t FieldSymbol(int64_t row, int32_t fieldId) const;
    struct TCellChange {
        int64_t Row;
        int32_t FieldId;
        uint32_t Before, After;
    };
    // Writes the cells' After symbols in order, or (back) their Before symbols in reverse order,
    // keeping the value and Null counts.
    void PutCells(const std::vector<TCellChange>& cells, bool back);
    // Shows the store's fields in this display order (entries: indexes in Store()->Fields).
    void SetFieldOrder(std::vector<int32_t> order);

private:
    struct Task;
    const TQvdField& FieldAt(int64_t col) const { return *FP[size_t(col)]; }
    // FP follows the display order in FFPPos (the fields themselves never move).
    void RebuildFieldPointers();
    int32_t SymbolOfField(int64_t row, int32_t fieldId, const TQvdField& f) const;
    uint32_t* UnpackedRecord(int64_t row);
    const uint32_t* UnpackedRecord(int64_t row) const;
    uint32_t* NewUnpackedRecord(int64_t row);
    void SetStride(size_t stride);
    void ReleaseValue(TQvdField& f, int32_t symbol);
    void AcquireValue(TQvdField& f, int32_t symbol);
    // Refuses (EOutOfMemory) when unpacking newRecords rows up to lastRow would need more memory than
    // is available.
    void CheckRoomToUnpack(int64_t lastRow, size_t newRecords, const char* what) const;
    // The row's unpacked record, made from what it holds (every field of the store) when it has none.
    uint32_t* WritableRecord(int64_t row);
    void RemoveRows(int64_t fromIndex, int64_t recordsToDelete, TRowBlock* keep);
    // Adds the cells of rows from..from+count to their columns' value and Null counts.
    void CountRestoredRows(int64_t from, int64_t count);
    // The cell's symbol and the type byte of its symbol bytes (-1 when it has none); false for Null.
    bool CellSymbolType(int64_t row, int64_t col, int32_t& symbol, int& type) const;
    void InferType(TQvdField& f, std::string_view value);
    // Takes in the passes that are done, and waits for those asked for.
    void CollectTasks(bool waitCounts, bool waitLengths);
    void StartTask(std::unique_ptr<Task>& slot, bool counts);
    void Start(Task& t);

    TColumnStore* FStore = nullptr;
    int32_t FFieldsCount = 0;
    const std::vector<uint32_t>* FOutputRows = nullptr; // TOutputRows
    std::unique_ptr<TFP> FOutputFields;                 // TOutputColumns
    bool FMarked = false;
    int64_t FRowCount = 0;

    // Packed rows: the first FPackedRows rows, RecordByteSize bytes each, plus padding.
    TCArray FAData;
    int64_t FPackedRows = 0;
    bool FPackedMoved = false; // an edit moved packed records since they were read
    int64_t FLostFromRow = -1; // MarkRowsLostFrom
    // Bit layout of each field (by field ID) as the packed rows were written; fields without
    // packed bits (added later) read Null in packed rows.
    std::vector<TQvdBitLayout> FLayout;
    std::vector<bool> FHasPackedBits;

    // Unpacked rows: FSlot[row] is 0 for a packed row, else 1 + the record's index in FPool,
    // whose records hold FStride symbol numbers (one per field of the store, by ID).
    std::vector<uint32_t> FSlot;
    std::vector<uint32_t> FPool;
    std::vector<uint32_t> FFreeRecords;
    size_t FStride = 0;

    bool FHoldTasks = false;
    std::unique_ptr<Task> FCountTask;
    bool FTasksFailed = false;
    std::unique_ptr<Task> FLengthTask;
};

} // namespace lumo
