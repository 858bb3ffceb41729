#include "foundation/MoxFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "foundation/SequentialWriter.h"
#include "foundation/TempFile.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
constexpr size_t WriteBufferSize = 65536;
}

TMoxFileWriter::TMoxFileWriter(const std::string& fileName, bool append, TMoxFileEncoding encoding)
    : FEncoding(encoding), FFileName(CleanFileName(fileName))
{
    if (IsFileInUse(FFileName))
        throw EInOutError("File Is In Use:" + FFileName);
    if (append && FileExists(FFileName)) {
        FHandle = open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (FHandle < 0)
            throw EInOutError("Cannot create file \"" + FFileName + "\": " + std::strerror(errno));
    } else {
        FTemp = std::make_unique<TTempFile>(FFileName);
        FHandle = FTemp->Fd();
    }
    if (FTemp)
        FNew = std::make_unique<TSequentialWriter>(FHandle, FFileName);
    else
        FBuffer.resize(WriteBufferSize);
    SetNewLine("\r\n");
}

TMoxFileWriter::~TMoxFileWriter()
{
    if (!FTemp && FHandle >= 0)
        close(FHandle); // a temporary file goes with its guard
}

void TMoxFileWriter::AppendEncoded(std::string& out, std::string_view s) const
{
    switch (FEncoding) {
    case ftUTF8:
        out.append(s);
        return;
    case ftUTF16LSB:
    case ftUTF16MSB: {
        const std::u16string w = Utf8ToUtf16(s);
        const bool le = FEncoding == ftUTF16LSB;
        for (char16_t c : w) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        return;
    }
    default: {
        // 7-bit ASCII: every character outside ASCII becomes '?'.
        size_t i = 0;
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                out += char(c);
                ++i;
            } else {
                out += '?';
                i += Utf8CharLength(c);
            }
        }
    }
    }
}

std::string TMoxFileWriter::Encode(std::string_view s) const
{
    std::string out;
    AppendEncoded(out, s);
    return out;
}

void TMoxFileWriter::SetNewLine(std::string_view s)
{
    FNewLine = s;
    FBNewLine = Encode(s);
}

void TMoxFileWriter::SetQuote(std::string_view s)
{
    FQuote = s;
    FBQuote = Encode(s);
}

void TMoxFileWriter::SetDelimiter(std::string_view s)
{
    FDelimiter = s;
    FBDelimiter = Encode(s);
}

void TMoxFileWriter::Flush()
{
    if (FNew) {
        FNew->Finish();
        return;
    }
    WriteAll(FHandle, FBuffer.data(), FUsed, FFileName);
    FUsed = 0;
}

void TMoxFileWriter::Write(const void* data, size_t count)
{
    if (FClosed)
        throw EInOutError("Cannot write file \"" + FFileName + "\": already closed");
    if (FNew) {
        FNew->Write(data, count);
        return;
    }
    if (count > FBuffer.size() - FUsed) {
        Flush();
        if (count >= FBuffer.size()) {
            WriteAll(FHandle, data, count, FFileName);
            return;
        }
    }
    std::memcpy(FBuffer.data() + FUsed, data, count);
    FUsed += count;
}

void TMoxFileWriter::WriteText(std::string_view utf8)
{
    if (FEncoding == ftUTF8) {
        Write(utf8.data(), utf8.size());
        return;
    }
    WriteBytes(Encode(utf8));
}

void TMoxFileWriter::Close()
{
    if (FClosed)
        return;
    Flush();
    const int fd = FHandle;
    FHandle = -1;
    if (FTemp)
        FTemp->Commit();
    else if (close(fd) != 0)
        throw EInOutError("Cannot write file \"" + FFileName + "\": " + std::strerror(errno));
    FClosed = true;
}

} // namespace lumo
