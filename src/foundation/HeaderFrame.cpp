/*
 * Separates the text header at the front of a file from the data behind it: one function peeks at
 * the first bytes and rewinds, the other searches for the ending zero byte and leaves the reader
 * set up for the binary part.
 */
#include "foundation/HeaderFrame.h"

#include <algorithm>

#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "foundation/moxtools.h"

namespace lumo {

std::string ReadHeaderOpening(TmoxFileReader& r, std::string_view kind)
{
    const int64_t size = r.GetSize();
    if (size == 0)
        throw EFormatError("Not a " + std::string(kind) + " file: the file is empty");
    r.SetPosition(0);
    std::string start = r.ReadStr(std::min<int64_t>(size, 4096));
    r.SetPosition(0);
    return start;
}

std::optional<THeaderFrame> ReadHeaderFrame(TmoxFileReader& r)
{
    const int64_t size = r.GetSize();
    r.SetPosition(0);
    TByteSet zero;
    zero.set(0);
    const int32_t at = r.LocateL(zero, false, int32_t(MaxHeaderBytes));
    THeaderFrame frame;
    int64_t length;
    if (at >= 0)
        length = at;
    else if (size - 1 <= MaxHeaderBytes)
        length = size - 1; // no end byte: the last byte is not part of the header
    else
        return std::nullopt;
    frame.Ended = at >= 0;
    const std::string bytes = r.ReadStr(length);
    if (int64_t(bytes.size()) < length)
        throw EReader("Read error");
    frame.Text = SanitizeUtf8(bytes);
    // Counted in raw file bytes, not from Text, whose length can differ once invalid UTF-8 has
    // been replaced. A zero byte at 120 puts the data at 121.
    frame.DataStart = length + 1;
    r.SetPosition(frame.DataStart);
    r.SetLineTerminator(std::string(1, '\0'));
    return frame;
}

} // namespace lumo
