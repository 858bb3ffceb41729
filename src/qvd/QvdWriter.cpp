// Writing a QVD file: rows go to a values map while the caller produces them; at the end the
// symbol tables, the header and the bit-packed records are written to a temporary file that
// replaces the target only when it is complete.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/TempFile.h"
#include "foundation/moxtools.h"
#include "qvd/QVDLib.h"

namespace lumo {

namespace {
constexpr size_t ValuesMapBufferSize = 1 << 20;
constexpr size_t OutputBufferSize = 1 << 20;

// Buffered output to a descriptor.
class FdOut {
public:
    FdOut(int fd, std::string name) : FFd(fd), FName(std::move(name)) { FBuf.reserve(OutputBufferSize); }
    void Write(const void* p, size_t n)
    {
        if (FBuf.size() + n > OutputBufferSize) {
            Flush();
            if (n >= OutputBufferSize) {
                WriteAll(FFd, p, n, FName);
                FWritten += n;
                return;
            }
        }
        FBuf.append(static_cast<const char*>(p), n);
    }
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    void Flush()
    {
        WriteAll(FFd, FBuf.data(), FBuf.size(), FName);
        FWritten += FBuf.size();
        FBuf.clear();
    }
    uint64_t Position() const { return FWritten + FBuf.size(); }

private:
    int FFd;
    std::string FName;
    std::string FBuf;
    uint64_t FWritten = 0;
};

// Closes a descriptor at the end of its scope; the file stays.
struct TOpenFd {
    int fd;
    ~TOpenFd() { close(fd); }
};

// The work files sit beside the output, so a failure here is the output's: name that one.
int CreateFresh(const std::string& name, const std::string& target)
{
    unlink(name.c_str());
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EInOutError("Cannot create file \"" + target + "\": " + std::strerror(errno));
    RegisterTempFile(name);
    return fd;
}

// Appends a whole file to an open descriptor, in the kernel where it can.
void CopyFileInto(const std::string& source, int outFd, const std::string& outName)
{
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw EInOutError("Cannot open file \"" + source + "\": " + std::strerror(errno));
    TOpenFd guard{in};
    while (true) {
        const ssize_t n = copy_file_range(in, nullptr, outFd, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw EInOutError("Cannot write file \"" + outName + "\": " + std::strerror(errno));
        break; // not supported here: copy through memory
    }
    std::vector<char> buf(1 << 20);
    while (true) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EInOutError("Cannot read file \"" + source + "\": " + std::strerror(errno));
        if (n == 0)
            return;
        WriteAll(outFd, buf.data(), size_t(n), outName);
    }
}
} // namespace

void TQvdFile::StartWriting(bool valuesMap)
{
    FValuesMapFileName = ChangeFileExt(FFileName, ".qvdvm");
    if (!valuesMap)
        return; // the rows will come from a row source at the end
    if (FValuesMapFd >= 0)
        close(FValuesMapFd);
    FValuesMapFd = CreateFresh(FValuesMapFileName, FFileName);
    FValuesMapBuffer.clear();
    FValuesMapBuffer.reserve(ValuesMapBufferSize);
}

void TQvdFile::WriteIndexes()
{
    if (FValuesMapFd < 0)
        throw EInOutError("Cannot write the values map: writing has not started");
    const size_t bytes = Indexes.size() * 4;
    if (FValuesMapBuffer.size() + bytes > ValuesMapBufferSize) {
        WriteAll(FValuesMapFd, FValuesMapBuffer.data(), FValuesMapBuffer.size(), FValuesMapFileName);
        FValuesMapBuffer.clear();
    }
    const auto* p = reinterpret_cast<const uint8_t*>(Indexes.data());
    FValuesMapBuffer.insert(FValuesMapBuffer.end(), p, p + bytes);
}

void TQvdFile::AssignFieldValueString(int32_t field, std::string_view value)
{
    TQvdField& f = Fields[size_t(field)];
    TMoxBinaryTree& dict = *f.Values;
    dict.RebuildTree(); // only indexes what was appended since the last look-up
    int32_t idx = dict.IndexOf(value);
    if (!value.empty()) {
        if (idx < 0)
            idx = dict.AddStringToTree(value);
    } else if (idx < 0) {
        f.Bias = QvdNullBias; // no empty-text symbol: the value is Null
    }
    f.CurrentValueIndex = static_cast<uint32_t>(idx);
    Indexes[size_t(field)] = static_cast<uint32_t>(idx);
}

void TQvdFile::WriteSymbolTables(int fd, const std::string& name)
{
    FdOut out(fd, name);
    for (TQvdField& f : Fields) {
        const uint64_t start = out.Position();
        f.Offset = static_cast<int64_t>(start);
        TMoxBinaryTree& dict = *f.Values;
        const TCArray& raw = dict.ValuesBuffer();
        std::string scratch;
        const int32_t count = dict.Count();
        // Symbols with bytes behind them are copied as they are, so dual values and number
        // formats survive a save; consecutive ones go out as one block.
        size_t runStart = 0, runEnd = 0;
        auto flushRun = [&] {
            if (runEnd > runStart)
                out.Write(raw.data() + runStart, runEnd - runStart);
            runStart = runEnd = 0;
        };
        for (int32_t j = 0; j < count; ++j) {
            const int32_t rec = dict.RecordId(j);
            if (rec >= 0) {
                const size_t ext = QvdSymbolExtent(raw.data(), raw.size(), size_t(rec));
                if (ext == 0)
                    throw EFormatError("Symbol " + std::to_string(j) + " of field '" + f.FieldName +
                                       "' has no complete bytes to write");
                if (runEnd != size_t(rec) || runEnd == runStart) {
                    flushRun();
                    runStart = size_t(rec);
                }
                runEnd = size_t(rec) + ext;
                continue;
            }
            flushRun();
            const std::string_view text = dict.StrView(j, scratch);
            double d = 0;
            if (f.ValFieldType == dftFloat) {
                if (!TryStrToFloat(text, d, FormatSettings)) {
                    d = 0;
                    Log("E", "Failed to convert value: " + std::string(text) + " to number for field: " + f.FieldName);
                }
            } else if (f.ValFieldType == dftDate) {
                if (!TryStrToDateTimeFmt(text, ParseDateFormat, d, FormatSettings) &&
                    !TryStrToFloat(text, d, FormatSettings)) {
                    d = 0;
                    Log("E", "Failed to convert value: " + std::string(text) + " to date for field: " + f.FieldName);
                }
            } else {
                const uint8_t type = qstText;
                out.Write(&type, 1);
                out.Write(text);
                out.Write("\0", 1);
                continue;
            }
            const uint8_t type = qstDouble;
            out.Write(&type, 1);
            out.Write(&d, 8);
        }
        flushRun();
        const uint64_t length = out.Position() - start;
        if (length > uint64_t(INT32_MAX))
            throw EFormatError("The symbol table of field '" + f.FieldName + "' exceeds 2 GB");
        f.FieldLength = static_cast<int32_t>(length);
    }
    out.Flush();
    Offset = static_cast<int64_t>(out.Position());
}

void TQvdFile::FinishWriting() { FinishWriting(TRowSource{}); }

void TQvdFile::FinishWriting(const TRowSource& source)
{
    if (FValuesMapFd >= 0) {
        WriteAll(FValuesMapFd, FValuesMapBuffer.data(), FValuesMapBuffer.size(), FValuesMapFileName);
        FValuesMapBuffer.clear();
        FValuesMapBuffer.shrink_to_fit();
    }
    CloseStreams();
    if (FNumberOfFields == 0)
        throw ELumo("A QVD file needs at least one field");
    if (FValuesMapFileName.empty())
        FValuesMapFileName = ChangeFileExt(FFileName, ".qvdvm");
    const int64_t mapSize = FileExists(FValuesMapFileName) ? FileSizeByName(FValuesMapFileName) : 0;
    if (!source && mapSize < NoOfRecords * int64_t(FNumberOfFields) * 4)
        throw EReader("Read error: the values map holds fewer rows than the table's " + std::to_string(NoOfRecords));

    Log("Information", "Writing list of values");
    FValuesFileName = ChangeFileExt(FFileName, ".qvdv");
    {
        TOpenFd values{CreateFresh(FValuesFileName, FFileName)};
        WriteSymbolTables(values.fd, FValuesFileName);
    }

    Log("Information", "Generating headers");
    const std::string header = XmlHeader();

    TTempFile target(CleanFileName(FFileName), FFileName);
    FdOut out(target.Fd(), FFileName);
    out.Write(header);
    out.Write("\0", 1);
    // The symbol tables go in even for a table without rows, so that the header's offsets
    // and lengths always describe the file.
    out.Flush();
    CopyFileInto(FValuesFileName, target.Fd(), FFileName);
    if (NoOfRecords > 0) {
        Log("Information", "Writing data");
        PackRows(target.Fd(), FFileName, source);
    }
    target.Commit();
    RemoveWorkFiles();
    Log("Information", "Done writing data");
}

void TQvdFile::PackRows(int outFd, const std::string& outName, const TRowSource& source)
{
    const size_t nf = size_t(FNumberOfFields);
    const size_t rbs = size_t(FRecordByteSize);
    struct Col {
        uint32_t width;
        bool biased;
        uint32_t count;
        const std::string* name;
    };
    std::vector<Col> cols(nf);
    for (size_t i = 0; i < nf; ++i)
        cols[i] = Col{uint32_t(Fields[i].BitWidth), Fields[i].Bias == QvdNullBias, uint32_t(Fields[i].Values->Count()),
                      &Fields[i].FieldName};
    // One row's symbols into its record of rbs bytes.
    auto pack = [&](const uint32_t* v, int64_t row, uint8_t*& o) {
        uint64_t acc = 0;
        unsigned bits = 0;
        uint8_t* rec = o;
        for (size_t i = 0; i < nf; ++i) {
            const Col& c = cols[i];
            uint32_t x = v[i];
            if (x == NullSymbol) {
                if (!c.biased)
                    throw ELumo("Cannot write row " + std::to_string(row) + ": field '" + *c.name +
                                "' holds a Null but stores no Null");
                x = 0;
            } else {
                if (x >= c.count)
                    throw ELumo("Cannot write row " + std::to_string(row) + ": symbol " + std::to_string(x) +
                                " of field '" + *c.name + "' does not exist");
                if (c.biased)
                    x += uint32_t(-QvdNullBias);
            }
            if (c.width == 0)
                continue;
            acc |= uint64_t(x) << bits;
            bits += c.width;
            while (bits >= 8) {
                *o++ = uint8_t(acc);
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0)
            *o++ = uint8_t(acc);
        // The last field reaches the byte boundary, so every record is exactly rbs bytes.
        while (size_t(o - rec) < rbs)
            *o++ = 0;
    };
    const size_t rowBytes = nf * 4;
    const size_t rowsPerBlock = std::max<size_t>(1, (4u << 20) / std::max<size_t>(rowBytes, 1));

    if (source) {
        // Rows straight from the table, packed in blocks on all cores and written in order.
        FormatRowsInOrder(
            NoOfRecords, int64_t(rowsPerBlock),
            [&](int64_t from, int64_t to, std::string& out) {
                std::vector<uint32_t> v(nf);
                out.resize(size_t(to - from) * rbs + 8);
                uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
                for (int64_t r = from; r < to; ++r) {
                    source(r, v.data());
                    pack(v.data(), r, o);
                }
                out.resize(size_t(o - reinterpret_cast<uint8_t*>(out.data())));
            },
            [&](std::string_view bytes, int64_t) { WriteAll(outFd, bytes.data(), bytes.size(), outName); });
        return;
    }

    int in = open(FValuesMapFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw EInOutError("Cannot open file \"" + FValuesMapFileName + "\": " + std::strerror(errno));
    TOpenFd inGuard{in};
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::vector<uint32_t> block(rowsPerBlock * nf);
    std::vector<uint8_t> outBuf(rowsPerBlock * rbs + 8);
    int64_t row = 0;
    while (row < NoOfRecords) {
        const size_t rows = size_t(std::min<int64_t>(int64_t(rowsPerBlock), NoOfRecords - row));
        const size_t want = rows * rowBytes;
        size_t got = 0;
        while (got < want) {
            ssize_t n = read(in, reinterpret_cast<char*>(block.data()) + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw EReader("Read error");
            got += size_t(n);
        }
        uint8_t* o = outBuf.data();
        for (size_t r = 0; r < rows; ++r)
            pack(block.data() + r * nf, row + int64_t(r), o);
        WriteAll(outFd, outBuf.data(), size_t(o - outBuf.data()), outName);
        row += int64_t(rows);
    }
}

} // namespace lumo
