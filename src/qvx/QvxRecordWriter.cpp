// Writing QVX files: the header, then every value as a QV dual: marker 4 and the UTF-8 text, or
// marker 6, the double and the text, each text ended by 0x00; marker 0 alone for Null.
#include <algorithm>
#include <cstring>

#include "foundation/MoxErrors.h"
#include "foundation/MoxFileWriter.h"
#include "qvx/QvxLib.h"

namespace lumo {

void TQVXFile::WriteHeader()
{
    FWriteFileStream.reset();
    FWriteHeaderStream = XmlHeader();
    FWriteHeaderStream += char(FEndOfHeader);
    // The writer fills a temporary file beside the target; the target is replaced only by FinishWriting.
    FWriteFileStream = std::make_unique<TMoxFileWriter>(FileName, false, ftUTF8);
    FWriteFileStream->WriteBytes(FWriteHeaderStream);
}

void TQVXFile::WriteFieldValue(int32_t index, TMoxFileWriter& out)
{
    const TQwField& f = Fields[size_t(index)];
    out.Write(&f.FTextMarker, 1);
    WriteText(f.QVX_TEXTUTF8, out);
    out.Write(&f.FZeroTerminator, 1);
}

void TQVXFile::WriteText(std::string_view t, TMoxFileWriter& out)
{
    // The value ends at the first 0x00, so a NUL inside the text is left out rather than cutting it.
    size_t from = 0;
    for (size_t nul; (nul = t.find('\0', from)) != std::string_view::npos; from = nul + 1)
        out.Write(t.data() + from, nul - from);
    out.Write(t.data() + from, t.size() - from);
}

void TQVXFile::WriteRecord()
{
    if (!FWriteFileStream)
        throw EInOutError("QVX file \"" + FileName + "\" is not open for writing");
    TMoxFileWriter& out = *FWriteFileStream;
    if (UsesSeparatorByte)
        out.Write(&FStartOfRecord, 1);
    const int32_t count = std::min<int32_t>(FNumberOfFields, static_cast<int32_t>(Fields.size()));
    for (int32_t i = 0; i < count; ++i)
        WriteFieldValue(i, out);
}

void TQVXFile::WriteRecord(const std::vector<std::string>& texts)
{
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i < texts.size())
            Fields[i].QVX_TEXTUTF8 = texts[i];
        else
            Fields[i].QVX_TEXTUTF8.clear();
    }
    WriteRecord();
}

void TQVXFile::WriteRecord(const TTrValues& values)
{
    if (!FWriteFileStream)
        throw EInOutError("QVX file \"" + FileName + "\" is not open for writing");
    TMoxFileWriter& out = *FWriteFileStream;
    if (UsesSeparatorByte)
        out.Write(&FStartOfRecord, 1);
    const size_t count = std::min(size_t(std::max(FNumberOfFields, 0)), Fields.size());
    for (size_t i = 0; i < count; ++i) {
        TQwField& f = Fields[i];
        if (i >= values.size() || values[i].ValueIsNull) {
            const uint8_t null = qdmNull;
            out.Write(&null, 1);
            continue;
        }
        const TTrValue& v = values[i];
        if (v.IsNumber) {
            out.Write(&f.FNumericMarker, 1);
            uint8_t b[8];
            uint64_t bits;
            std::memcpy(&bits, &v.Number, 8);
            for (int k = 0; k < 8; ++k)
                b[k] = uint8_t(bits >> (8 * k)); // little-endian, whatever the machine
            out.Write(b, 8);
        } else {
            out.Write(&f.FTextMarker, 1);
        }
        WriteText(v.StrValue, out);
        out.Write(&f.FZeroTerminator, 1);
    }
}

void TQVXFile::FinishWriting()
{
    try {
        if (FWriteFileStream) {
            if (UsesSeparatorByte)
                FWriteFileStream->Write(&FEndOfFile, 1);
            FWriteFileStream->Close();
        }
    } catch (...) {
        CloseStreams();
        throw;
    }
    CloseStreams();
}

} // namespace lumo
