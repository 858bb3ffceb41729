#pragma once
// Buffered text file writer with a fixed encoder and three pre-encoded separators
// (new line, quote, delimiter), for delimited and quoted output.
//
// A new file is written under a temporary name beside the target and renamed over it by
// Close(), so an existing file is replaced only by a complete one. A writer destroyed
// without Close() (an error on the way) removes its temporary file and leaves the target alone.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MoxTypes.h"

namespace lumo {

class TSequentialWriter;
class TTempFile;

class TMoxFileWriter {
public:
    TMoxFileWriter(const std::string& fileName, bool append, TMoxFileEncoding encoding);
    ~TMoxFileWriter();
    TMoxFileWriter(const TMoxFileWriter&) = delete;
    TMoxFileWriter& operator=(const TMoxFileWriter&) = delete;

    TMoxFileEncoding Encoding() const { return FEncoding; }
    const std::string& NewLine() const { return FNewLine; }
    const std::string& Quote() const { return FQuote; }
    const std::string& Delimiter() const { return FDelimiter; }
    void SetNewLine(std::string_view s);
    void SetQuote(std::string_view s);
    void SetDelimiter(std::string_view s);

    // The separators as encoded bytes.
    const std::string& BNewLine() const { return FBNewLine; }
    const std::string& BQuote() const { return FBQuote; }
    const std::string& BDelimiter() const { return FBDelimiter; }

    // Encodes a UTF-8 text with the writer's encoder.
    std::string Encode(std::string_view utf8) const;
    void AppendEncoded(std::string& out, std::string_view utf8) const;

    void WriteBytes(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    void Write(const void* data, size_t count);
    // Encodes and writes a text.
    void WriteText(std::string_view utf8);
    void WriteNewLine() { WriteBytes(FBNewLine); }
    void WriteQuote() { WriteBytes(FBQuote); }
    void WriteDelimiter() { WriteBytes(FBDelimiter); }

    // Writes out the buffer, closes the file and puts it in place. Raises on failure.
    void Close();
    const std::string& FileName() const { return FFileName; }

private:
    void Flush();

    TMoxFileEncoding FEncoding;
    std::string FNewLine, FQuote, FDelimiter;
    std::string FBNewLine, FBQuote, FBDelimiter;
    std::string FFileName;
    std::unique_ptr<TTempFile> FTemp; // a new file; none when appending to the target
    int FHandle = -1;
    std::vector<char> FBuffer; // when appending
    size_t FUsed = 0;
    std::unique_ptr<TSequentialWriter> FNew; // a new file is written in large blocks
    bool FClosed = false;
};

} // namespace lumo
