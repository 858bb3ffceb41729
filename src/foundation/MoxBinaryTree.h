#pragma once
// A column's dictionary of distinct values: entries in symbol-number order (entry i is symbol i)
// plus an exact-text index over them.
//
// Entries are stored column-wise, with no allocation per entry. An entry's display text is
// either stored in the dictionary's text arena, or derived on demand from the column's raw
// symbol bytes (ValuesBuffer) by a decoder the file format installs: a table of ten million
// symbols then costs four bytes per symbol when opened. The index is a hash table built on
// demand: lookups stay fast whatever order values were appended in.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/MoxTypes.h"

namespace lumo {

// Turns one raw symbol into its display text. Returns a view into the buffer, or into scratch.
class TSymbolDecoder {
public:
    virtual ~TSymbolDecoder() = default;
    virtual std::string_view Text(const uint8_t* buffer, size_t size, int32_t recordId, std::string& scratch) const = 0;
    // The text's length in UTF-16 code units; a decoder that can tell it without writing the
    // text says so here.
    virtual size_t TextUnits(const uint8_t* buffer, size_t size, int32_t recordId, std::string& scratch) const;
};

// One entry as a plain record (a copy; the dictionary stores entries column-wise).
struct TTreeRecord {
    int32_t ID = 0;
    std::string StrValue;
    bool Selected = false;
    int32_t RecordId = -1;
    int32_t Count = 0;
};

class TMoxBinaryTree {
public:
    TMoxBinaryTree();

    // ---- entries ----
    int32_t AddStringToArray(std::string_view s);
    int32_t AddStringToTree(std::string_view s);
    // Appends an entry whose text is derived from the raw symbol at recordId (bulk loads).
    int32_t AddRawEntry(int32_t recordId)
    {
        Storage& d = *FData;
        if (!d.textRef.empty() || !d.selected.empty() || !d.counts.small.empty())
            return Append({}, recordId, false);
        FTreeNeedsRebilding = true;
        d.recordId.push_back(recordId);
        return static_cast<int32_t>(d.Size() - 1);
    }
    // The same for a symbol of `size` bytes: while every symbol has the size of the first and
    // follows the one before, entries need no offsets of their own.
    int32_t AddRawEntry(int32_t recordId, int32_t size)
    {
        Storage& d = *FData;
        if (d.recordId.empty() && d.textRef.empty() && d.selected.empty() && d.counts.small.empty() &&
            (d.strideCount == 0 ? recordId == 0 : size == d.stride && recordId == d.strideCount * d.stride)) {
            d.stride = size;
            ++d.strideCount;
            FTreeNeedsRebilding = true;
            return d.strideCount - 1;
        }
        return AddRawEntry(recordId);
    }
    // Sizes the raw entries to n, the new ones left unfilled (no page of them is touched), and
    // returns them all: a bulk load writes symbol starts there in any order, then keeps the first
    // `count` with KeepRawEntries. Only on a dictionary of raw entries alone.
    int32_t* RawEntrySlots(size_t n);
    void KeepRawEntries(size_t count);
    // Appends `count` entries whose symbols lie one after the other, `stride` bytes each, from
    // the start of the raw bytes: a column of fixed-size numbers needs no per-entry offsets.
    // Only on an empty dictionary.
    void AddStridedRawEntries(int32_t count, int32_t stride);
    // The first `count` entries' symbols lie one after the other from the start of the raw
    // bytes up to `end` (a symbol table as read): a writer copies them as one block.
    void MarkBackToBack(int32_t count, size_t end);
    // How many leading entries are back to back, and where the last of them ends.
    std::pair<int32_t, size_t> BackToBack() const
    {
        return FData->strideCount > 0 ? std::pair{FData->strideCount, size_t(FData->strideCount) * size_t(FData->stride)}
                                      : std::pair{FData->backToBack, FData->backToBackEnd};
    }
    // How many leading entries have their symbol at id * stride, and the stride.
    std::pair<int32_t, int32_t> Strided() const { return {FData->strideCount, FData->stride}; }
    void Reserve(size_t entries);
    int32_t Count() const { return static_cast<int32_t>(FData->Size()); }

    // ---- index ----
    bool AddToTree(int32_t id);
    int32_t IndexOf(std::string_view s) const;
    // The same with the text's HashOf, worked out once by a caller that also indexes the entry
    // it adds when the text is new (IndexNew).
    int32_t IndexOf(std::string_view s, uint32_t hash) const;
    uint32_t HashOf(std::string_view s) const;
    // Asks for the slot IndexOf(s) starts at, for a look-up a few values ahead; an index of
    // fewer slots stays in the caches.
    static constexpr size_t PrefetchFromSlots = size_t(1) << 18;
    void Prefetch(std::string_view s) const
    {
        if (FSlots.size() >= PrefetchFromSlots)
            __builtin_prefetch(&FSlots[HashOf(s) & (FSlots.size() - 1)]);
    }
    // Indexes entry id, just appended, whose text is not in the index yet and hashes to hash.
    void IndexNew(int32_t id, uint32_t hash);
    void RebuildTree();
    // Hands the index's memory back; the next look-up builds it again.
    void DropIndex();
    bool TreeNeedsRebilding() const { return FTreeNeedsRebilding; }
    // Number of entries the index holds (entries whose text was new when inserted).
    size_t TreeNodeCount() const { return FIndexed; }

    // ---- lifecycle ----
    void ResetDATA();
    void UnMark();
    // Shares another dictionary's entries and raw bytes (OwnsData false): the writer of a
    // loaded table works on the table's own symbols without copying them.
    void ShareData(const TMoxBinaryTree& owner);
    bool OwnsData = false;

    // ---- entry fields ----
    std::string StrValue(int32_t id) const;
    // The display text; the view lives until the dictionary or its raw bytes change.
    std::string_view StrView(int32_t id, std::string& scratch) const;
    void AppendStrValue(int32_t id, std::string& out) const;
    void SetStrValue(int32_t id, std::string_view s);
    bool HasStoredText(int32_t id) const;
    // Some entry has a text of its own (an edit or a text load); none: every text comes from
    // the raw symbols.
    bool StoresTexts() const { return !FData->arena.empty(); }
    // The entry's text is made from a plain number symbol (no text of its own in the file).
    bool ShowsNumber(int32_t id) const
    {
        const Storage& d = *FData;
        if (size_t(id) < d.textRef.size() && d.textRef[size_t(id)] != NoText)
            return false;
        const int32_t rec = d.Rec(size_t(id));
        return rec >= 0 && size_t(rec) < d.raw.size() && (d.raw[size_t(rec)] == 1 || d.raw[size_t(rec)] == 2);
    }
    int32_t RecordId(int32_t id) const { return FData->Rec(size_t(id)); }
    // Utf16Length(StrView(id)), without formatting a number where the decoder can tell.
    size_t TextUnits(int32_t id, std::string& scratch) const;
    void SetRecordId(int32_t id, int32_t recordId);
    bool Selected(int32_t id) const
    {
        return size_t(id) < FData->selected.size() && FData->selected[size_t(id)] != 0;
    }
    void SetSelected(int32_t id, bool v);
    // Gives every entry its mark slot now, so that threads may then set marks of distinct entries.
    void PrepareMarks();
    // Some entry may be marked (marks were set since the last UnMark).
    bool HasMarks() const { return !FData->selected.empty(); }
    int32_t EntryCount(int32_t id) const { return FData->counts.Get(size_t(id)); }
    void SetEntryCount(int32_t id, int32_t v);
    // Use counts, one byte per entry with the rare larger counts kept aside: a column of ten
    // million distinct values then costs ten megabytes to count.
    struct TCounts {
        std::vector<uint8_t> small; // 255: the count is in big
        std::unordered_map<uint32_t, int32_t> big;
        // While small is empty: the first `once` entries are used once each (a column of a value
        // a row needs no counter of its own).
        int32_t once = 0;
        int32_t Get(size_t id) const
        {
            if (small.empty())
                return id < size_t(once) ? 1 : 0;
            if (id >= small.size())
                return 0;
            const uint8_t c = small[id];
            return c < 255 ? c : big.at(uint32_t(id));
        }
        void Set(size_t id, int32_t v);
        void Increment(size_t id)
        {
            uint8_t& c = small[id];
            if (c < 254)
                ++c;
            else if (c == 254)
                c = 255, big[uint32_t(id)] = 255;
            else
                ++big[uint32_t(id)];
        }
    };
    // Takes a whole column of use counts at once (one per entry).
    void AdoptEntryCounts(TCounts&& counts);
    TTreeRecord Entry(int32_t id) const;

    // ---- raw symbol bytes ----
    TCArray& ValuesBuffer() { return FData->raw; }
    const TCArray& ValuesBuffer() const { return FData->raw; }
    void SetDecoder(std::shared_ptr<const TSymbolDecoder> decoder) { FData->decoder = std::move(decoder); }
    const TSymbolDecoder* Decoder() const { return FData->decoder.get(); }

    // Stores the derived text of every entry whose text comes from raw bytes, so that showing
    // them costs no formatting (worth it for small dictionaries of numbers and dates).
    void CacheDerivedTexts();

    // Bytes held by entries and index (what a column costs beyond its raw bytes).
    size_t MemoryUsage() const;

private:
    struct Storage {
        // Entries [0, strideCount) have their symbol at id * stride; the others are in recordId.
        int32_t strideCount = 0;
        int32_t stride = 0;
        int32_t backToBack = 0; // see MarkBackToBack
        size_t backToBackEnd = 0;
        BigVector<int32_t> recordId;    // per entry from strideCount on
        BigVector<uint64_t> textRef;    // per entry; empty while every text derives from raw bytes
        std::vector<uint8_t> selected;  // sized on first mark
        TCounts counts;                 // sized on first use
        size_t Size() const { return size_t(strideCount) + recordId.size(); }
        int32_t Rec(size_t id) const
        {
            return id < size_t(strideCount) ? int32_t(id) * stride : recordId[id - size_t(strideCount)];
        }
        std::string arena;              // stored texts: varint length, then the bytes
        TCArray raw;
        std::shared_ptr<const TSymbolDecoder> decoder;
    };
    static constexpr uint64_t NoText = ~uint64_t(0);

    int32_t Append(std::string_view s, int32_t recordId, bool storeText);
    bool Insert(int32_t id, std::string& scratch);
    void GrowIndex();

    std::shared_ptr<Storage> FData;
    bool FTreeNeedsRebilding = false;
    // Index: open addressing, slot = (hash << 32) | (id + 1); 0 is empty.
    std::vector<uint64_t> FSlots;
    size_t FIndexed = 0;
    // The index equals a rebuild over entries [0, FPrefix) while FPrefixValid: RebuildTree
    // then only has to insert the entries appended since.
    int32_t FPrefix = 0;
    bool FPrefixValid = true;
};

} // namespace lumo
