#include "foundation/MoxBinaryTree.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "foundation/MoxUtf8.h"

namespace lumo {

namespace {
// Stores a text in the arena as a varint length and its bytes; returns where it starts.
uint64_t ArenaAppend(std::string& arena, std::string_view s)
{
    // The length goes in groups of seven bits, lowest first, with the top bit set on all but the
    // last byte: 300 becomes 0xAC 0x02. An empty text still writes one zero byte, so it has a
    // reference and differs from NoText.
    const uint64_t at = arena.size();
    size_t n = s.size();
    do {
        uint8_t b = uint8_t(n & 0x7F);
        n >>= 7;
        arena += char(n ? (b | 0x80) : b);
    } while (n);
    arena.append(s);
    return at;
}
} // namespace

TMoxBinaryTree::TMoxBinaryTree() : FData(std::make_shared<Storage>()) {}

int32_t TMoxBinaryTree::Append(std::string_view s, int32_t recordId, bool storeText)
{
    Storage& d = *FData;
    FTreeNeedsRebilding = true;
    const size_t id = d.Size();
    d.recordId.push_back(recordId);
    // Size() already counts the new entry here, so textRef is padded up to id, not to Size(),
    // before the push. Entries padded this way keep deriving their text.
    if (storeText) {
        if (d.textRef.size() < id)
            d.textRef.resize(id, NoText);
        d.textRef.push_back(ArenaAppend(d.arena, s));
    } else if (!d.textRef.empty()) {
        d.textRef.push_back(NoText);
    }
    if (!d.selected.empty())
        d.selected.push_back(0);
    if (!d.counts.small.empty())
        d.counts.small.push_back(0);
    return static_cast<int32_t>(id);
}

int32_t TMoxBinaryTree::AddStringToArray(std::string_view s) { return Append(s, -1, true); }

int32_t TMoxBinaryTree::AddStringToTree(std::string_view s)
{
    const int32_t id = Append(s, -1, true);
    AddToTree(id);
    return id;
}

void TMoxBinaryTree::Reserve(size_t entries)
{
    if (FData->strideCount == 0 || !FData->recordId.empty())
        FData->recordId.reserve(entries);
}

bool TMoxBinaryTree::HasStoredText(int32_t id) const
{
    const Storage& d = *FData;
    return size_t(id) < d.textRef.size() && d.textRef[size_t(id)] != NoText;
}

std::string_view TMoxBinaryTree::StrView(int32_t id, std::string& scratch) const
{
    const Storage& d = *FData;
    if (size_t(id) < d.textRef.size() && d.textRef[size_t(id)] != NoText) {
        size_t p = d.textRef[size_t(id)];
        size_t n = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = static_cast<uint8_t>(d.arena[p++]);
            n |= size_t(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        return std::string_view(d.arena.data() + p, n);
    }
    const int32_t rec = d.Rec(size_t(id));
    if (rec < 0 || !d.decoder)
        return {};
    return d.decoder->Text(d.raw.data(), d.raw.size(), rec, scratch);
}

size_t TSymbolDecoder::TextUnits(const uint8_t* buffer, size_t size, int32_t recordId, std::string& scratch) const
{
    return Utf16Length(Text(buffer, size, recordId, scratch));
}

size_t TMoxBinaryTree::TextUnits(int32_t id, std::string& scratch) const
{
    const Storage& d = *FData;
    const int32_t rec = d.Rec(size_t(id));
    if ((size_t(id) < d.textRef.size() && d.textRef[size_t(id)] != NoText) || rec < 0 || !d.decoder)
        return Utf16Length(StrView(id, scratch));
    return d.decoder->TextUnits(d.raw.data(), d.raw.size(), rec, scratch);
}

std::string TMoxBinaryTree::StrValue(int32_t id) const
{
    std::string scratch;
    std::string_view v = StrView(id, scratch);
    if (v.data() == scratch.data())
        return scratch;
    return std::string(v);
}

void TMoxBinaryTree::AppendStrValue(int32_t id, std::string& out) const
{
    std::string scratch;
    out.append(StrView(id, scratch));
}

void TMoxBinaryTree::SetStrValue(int32_t id, std::string_view s)
{
    Storage& d = *FData;
    if (d.textRef.size() < d.Size())
        d.textRef.resize(d.Size(), NoText);
    // The old text's bytes stay in the arena; only the reference moves. The index may still file
    // the entry under its old hash, so clearing FPrefixValid makes the next RebuildTree start from
    // nothing.
    d.textRef[size_t(id)] = ArenaAppend(d.arena, s);
    FPrefixValid = false;
}

void TMoxBinaryTree::CacheDerivedTexts()
{
    Storage& d = *FData;
    if (!d.decoder)
        return;
    if (d.textRef.size() < d.Size())
        d.textRef.resize(d.Size(), NoText);
    std::string scratch;
    for (size_t id = 0; id < d.Size(); ++id) {
        if (d.textRef[id] != NoText || d.Rec(id) < 0)
            continue;
        d.textRef[id] = ArenaAppend(d.arena, d.decoder->Text(d.raw.data(), d.raw.size(), d.Rec(id), scratch));
    }
}

void TMoxBinaryTree::SetSelected(int32_t id, bool v)
{
    Storage& d = *FData;
    if (d.selected.empty()) {
        if (!v)
            return;
        d.selected.resize(d.Size(), 0);
    }
    d.selected[size_t(id)] = v ? 1 : 0;
}

void TMoxBinaryTree::PrepareMarks()
{
    Storage& d = *FData;
    if (d.selected.size() < d.Size())
        d.selected.resize(d.Size(), 0);
}

void TMoxBinaryTree::TCounts::Set(size_t id, int32_t v)
{
    // A value leaving the large range must drop its entry in big first, or it would linger there.
    // 254 fits the byte; 255 and above, and negative values, go to big behind the marker 255.
    if (small[id] == 255)
        big.erase(uint32_t(id));
    if (v >= 0 && v < 255) {
        small[id] = uint8_t(v);
    } else {
        small[id] = 255;
        big[uint32_t(id)] = v;
    }
}

void TMoxBinaryTree::SetEntryCount(int32_t id, int32_t v)
{
    Storage& d = *FData;
    if (d.counts.small.empty()) {
        if (v == d.counts.Get(size_t(id)))
            return;
        d.counts.small.resize(d.Size(), 0);
        std::fill_n(d.counts.small.begin(), std::min<size_t>(size_t(d.counts.once), d.Size()), uint8_t(1));
        d.counts.once = 0;
    }
    d.counts.Set(size_t(id), v);
}

void TMoxBinaryTree::AdoptEntryCounts(TCounts&& counts)
{
    if (!counts.small.empty() || counts.once == 0)
        counts.small.resize(FData->Size(), 0);
    FData->counts = std::move(counts);
}

int32_t* TMoxBinaryTree::RawEntrySlots(size_t n)
{
    Storage& d = *FData;
    // Entries written in any order: no index may have been built over them, nor a share taken.
    if (!d.textRef.empty() || !d.selected.empty() || !d.counts.small.empty() || d.strideCount != 0 ||
        d.backToBack != 0 || FIndexed != 0 || !FSlots.empty() || FData.use_count() != 1 || n < d.recordId.size())
        throw std::logic_error("raw entry slots are only for a dictionary being filled");
    if (n > size_t(INT32_MAX))
        throw std::length_error("more entries than a dictionary holds");
    d.recordId.resize(n);
    FTreeNeedsRebilding = true;
    return d.recordId.data();
}

void TMoxBinaryTree::KeepRawEntries(size_t count)
{
    Storage& d = *FData;
    if (d.backToBack != 0 || FIndexed != 0 || !FSlots.empty() || FData.use_count() != 1)
        throw std::logic_error("raw entries are kept only by a dictionary being filled");
    if (count < d.recordId.size())
        d.recordId.resize(count);
}

void TMoxBinaryTree::AddStridedRawEntries(int32_t count, int32_t stride)
{
    Storage& d = *FData;
    if (d.Size() != 0)
        throw std::logic_error("strided entries go into an empty dictionary");
    d.strideCount = count;
    d.stride = stride;
    FTreeNeedsRebilding = count > 0;
}

void TMoxBinaryTree::MarkBackToBack(int32_t count, size_t end)
{
    Storage& d = *FData;
    if (count < 0 || size_t(count) > d.Size() || end > d.raw.size())
        throw std::logic_error("back-to-back entries beyond the dictionary");
    d.backToBack = count;
    d.backToBackEnd = end;
}

void TMoxBinaryTree::SetRecordId(int32_t id, int32_t recordId)
{
    Storage& d = *FData;
    // One moved symbol breaks the run that a writer copies as a block, so the whole run is given
    // up, not just shortened.
    if (id < d.backToBack && d.Rec(size_t(id)) != recordId)
        d.backToBack = 0;
    if (size_t(id) < size_t(d.strideCount)) {
        if (d.Rec(size_t(id)) == recordId)
            return;
        // Rare: give every strided entry its own offset first.
        BigVector<int32_t> all(d.Size());
        // Rec still computes offsets from the stride here, so strideCount may drop to zero only
        // after the loop. With a stride of 9, entry 3 gets 27.
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = d.Rec(i);
        d.recordId.swap(all);
        d.strideCount = 0;
    }
    d.recordId[size_t(id) - size_t(d.strideCount)] = recordId;
}

TTreeRecord TMoxBinaryTree::Entry(int32_t id) const
{
    TTreeRecord r;
    r.ID = id;
    r.StrValue = StrValue(id);
    r.Selected = Selected(id);
    r.RecordId = RecordId(id);
    r.Count = EntryCount(id);
    return r;
}

uint32_t TMoxBinaryTree::HashOf(std::string_view s) const
{
    const uint64_t h = std::hash<std::string_view>{}(s);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

void TMoxBinaryTree::GrowIndex()
{
    const size_t newSize = FSlots.empty() ? 64 : FSlots.size() * 2;
    std::vector<uint64_t> old;
    old.swap(FSlots);
    FSlots.assign(newSize, 0);
    const size_t mask = newSize - 1;
    for (uint64_t slot : old) {
        if (!slot)
            continue;
        // The hash kept in the slot is enough to place it again, so growing reads no texts. Sizes
        // are powers of two, which lets the mask replace a modulo.
        size_t i = (slot >> 32) & mask;
        while (FSlots[i])
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

bool TMoxBinaryTree::Insert(int32_t id, std::string& scratch)
{
    // Keeps the table at most 70% full, so probe loops meet an empty slot and end. With 64 slots
    // the 45th text doubles it. This must come before the mask is taken.
    if ((FIndexed + 1) * 10 > FSlots.size() * 7)
        GrowIndex();
    const std::string_view text = StrView(id, scratch);
    const uint32_t h = HashOf(text);
    const size_t mask = FSlots.size() - 1;
    size_t i = h & mask;
    // text may itself be a view into scratch, so the candidates need a buffer of their own.
    std::string other;
    while (const uint64_t slot = FSlots[i]) {
        if (uint32_t(slot >> 32) == h) {
            const int32_t existing = static_cast<int32_t>((slot & 0xFFFFFFFFu) - 1);
            // Equal hashes can belong to different texts, so the texts decide. On a duplicate, the
            // entry indexed first stays the one IndexOf returns.
            if (StrView(existing, other) == text)
                return false;
        }
        i = (i + 1) & mask;
    }
    // Adding 1 keeps the slot nonzero even for entry 0 with hash 0, since zero marks an empty
    // slot.
    FSlots[i] = (uint64_t(h) << 32) | uint64_t(uint32_t(id) + 1u);
    ++FIndexed;
    return true;
}

void TMoxBinaryTree::IndexNew(int32_t id, uint32_t h)
{
    // The short way below compares no texts and relies on the caller that this one is new. It is
    // taken only when id is the last entry and the next one the prefix expects; otherwise
    // AddToTree hashes and compares again.
    if (!FPrefixValid || id != FPrefix || id != Count() - 1) {
        AddToTree(id);
        return;
    }
    if ((FIndexed + 1) * 10 > FSlots.size() * 7)
        GrowIndex();
    const size_t mask = FSlots.size() - 1;
    size_t i = h & mask;
    while (FSlots[i])
        i = (i + 1) & mask;
    FSlots[i] = (uint64_t(h) << 32) | uint64_t(uint32_t(id) + 1u);
    ++FIndexed;
    ++FPrefix;
}

bool TMoxBinaryTree::AddToTree(int32_t id)
{
    if (id < 0 || id >= Count())
        return false;
    // Only entries added in order extend the prefix. It advances for a duplicate too, because a
    // rebuild would also skip that text.
    if (FPrefixValid && id == FPrefix)
        ++FPrefix;
    else
        FPrefixValid = false;
    std::string scratch;
    return Insert(id, scratch);
}

int32_t TMoxBinaryTree::IndexOf(std::string_view s) const { return IndexOf(s, HashOf(s)); }

int32_t TMoxBinaryTree::IndexOf(std::string_view s, uint32_t h) const
{
    if (FSlots.empty())
        return -1;
    const size_t mask = FSlots.size() - 1;
    size_t i = h & mask;
    std::string scratch;
    while (const uint64_t slot = FSlots[i]) {
        if (uint32_t(slot >> 32) == h) {
            const int32_t id = static_cast<int32_t>((slot & 0xFFFFFFFFu) - 1);
            if (StrView(id, scratch) == s)
                return id;
        }
        i = (i + 1) & mask;
    }
    return -1;
}

void TMoxBinaryTree::RebuildTree()
{
    const int32_t n = Count();
    if (!FPrefixValid || FPrefix > n) {
        FSlots.clear();
        FIndexed = 0;
        FPrefix = 0;
        FPrefixValid = true;
    }
    if (FSlots.empty()) {
        size_t size = 64;
        // Sized up front so that filling causes no growth: 1000 entries need at least 10000 / 7
        // slots, hence 2048.
        while (size * 7 < size_t(n - FPrefix) * 10)
            size *= 2;
        FSlots.assign(size, 0);
    }
    std::string scratch;
    for (int32_t id = FPrefix; id < n; ++id)
        Insert(id, scratch);
    FPrefix = n;
}

void TMoxBinaryTree::DropIndex()
{
    std::vector<uint64_t>().swap(FSlots);
    FIndexed = 0;
    FPrefix = 0;
    FPrefixValid = true;
    FTreeNeedsRebilding = Count() > 0;
}

void TMoxBinaryTree::ResetDATA()
{
    FSlots.clear();
    FSlots.shrink_to_fit();
    FIndexed = 0;
    FPrefix = 0;
    FPrefixValid = true;
    // A dictionary that shares these entries keeps them; this one starts afresh.
    auto decoder = OwnsData ? FData->decoder : nullptr;
    // Only an owner carries its decoder over; a dictionary reset after ShareData has none until
    // SetDecoder.
    FData = std::make_shared<Storage>();
    FData->decoder = std::move(decoder);
    FTreeNeedsRebilding = false;
}

void TMoxBinaryTree::UnMark()
{
    std::vector<uint8_t>().swap(FData->selected);
}

void TMoxBinaryTree::ShareData(const TMoxBinaryTree& owner)
{
    // From here both objects see each other's appends and edits, while the index is this object's
    // own and starts empty: entries must be indexed here before IndexOf finds them.
    FData = owner.FData;
    OwnsData = false;
    FSlots.clear();
    FIndexed = 0;
    FPrefix = 0;
    FPrefixValid = true;
    FTreeNeedsRebilding = owner.FTreeNeedsRebilding;
}

size_t TMoxBinaryTree::MemoryUsage() const
{
    const Storage& d = *FData;
    return d.recordId.capacity() * 4 + d.textRef.capacity() * 8 + d.selected.capacity() + d.counts.small.capacity() +
           d.counts.big.size() * 16 +
           d.arena.capacity() + FSlots.capacity() * 8;
}

} // namespace lumo
