// Writing QVX files: the header, then every value as QV dual text (marker 4, UTF-8, 0x00).
#include <algorithm>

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
    // The value ends at the first 0x00, so a NUL inside the text is left out rather than cutting it.
    const std::string& t = f.QVX_TEXTUTF8;
    size_t from = 0;
    for (size_t nul; (nul = t.find('\0', from)) != std::string::npos; from = nul + 1)
        out.Write(t.data() + from, nul - from);
    out.Write(t.data() + from, t.size() - from);
    out.Write(&f.FZeroTerminator, 1);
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
