#pragma once
// The framing both file formats share: an XML header at the start of the file, ended by a byte 0,
// then the binary part.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

class TmoxFileReader;

// Real headers take kilobytes, a few hundred for thousands of fields; a file without the end byte
// must not be read whole.
inline constexpr int64_t MaxHeaderBytes = int64_t(256) << 20;

struct THeaderFrame {
    std::string Text;      // the header, invalid UTF-8 replaced
    int64_t DataStart = 0; // the first byte after the header's end byte
    bool Ended = false;    // a byte 0 ended the header; false: the file ended first
};

// The file's first bytes (at most 4 KB): enough to tell whether it opens as the format's XML
// before a header is looked for. Raises EFormatError "Not a <kind> file: the file is empty".
std::string ReadHeaderOpening(TmoxFileReader& r, std::string_view kind);

// The header from the start of the file: the bytes before the first byte 0 or, in a file with
// none, all but its last byte. Nothing when the first MaxHeaderBytes hold no end. Raises EReader
// when the bytes cannot be read. Leaves the reader at DataStart, reading texts up to a byte 0.
std::optional<THeaderFrame> ReadHeaderFrame(TmoxFileReader& r);

} // namespace lumo
