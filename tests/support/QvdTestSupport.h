#pragma once
// QVD files in tests: built byte by hand where a test needs exact symbol tables and records, and
// loaded and saved the way the application does.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qvd/ColumnStore.h"
#include "support/TestSupport.h"

namespace lumo::test {

// ---- files built by hand ----

struct RawField {
    std::string name;
    int bitOffset = 0;
    int bitWidth = 0;
    int bias = 0;
    std::string symbols; // raw symbol-table bytes
    int noOfSymbols = 0;
    std::string type = "UNKNOWN";
    std::string tags;    // inner text of <Tags>
};

// A symbol entry is a type byte and its payload: 1 for an integer, 2 for a double, 4 for text, 5
// and 6 for an integer or double followed by its text. Numbers are copied in the machine's own
// byte order; texts end with a zero byte.
inline std::string SymInt(int32_t v)
{
    std::string s(1, '\x01');
    s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}
inline std::string SymDouble(double v)
{
    std::string s(1, '\x02');
    s.append(reinterpret_cast<const char*>(&v), 8);
    return s;
}
inline std::string SymText(const std::string& t) { return std::string(1, '\x04') + t + std::string(1, '\0'); }
inline std::string SymIntText(int32_t v, const std::string& t)
{
    std::string s(1, '\x05');
    s.append(reinterpret_cast<const char*>(&v), 4);
    return s + t + std::string(1, '\0');
}
inline std::string SymDoubleText(double v, const std::string& t)
{
    std::string s(1, '\x06');
    s.append(reinterpret_cast<const char*>(&v), 8);
    return s + t + std::string(1, '\0');
}

// Names and tags go into the XML as they are, so they must already be escaped. Nothing compares
// the given sizes and counts with the bytes, which lets a test describe a file that contradicts
// itself.
inline std::string MakeQvd(const std::vector<RawField>& fields, int recordByteSize, int64_t noOfRecords,
                           const std::string& records, const std::string& tableName = "T")
{
    std::string h = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n"
                    "<QvBuildNo>50504</QvBuildNo>\r\n<CreatorDoc>doc</CreatorDoc>\r\n"
                    "<CreateUtcTime>2014-03-07 11:05:09</CreateUtcTime>\r\n<TableName>" +
                    tableName + "</TableName>\r\n<Fields>\r\n";
    std::string tables;
    for (const RawField& f : fields) {
        // tables.size() is taken before this field's symbols are added, so it is where they start.
        // Two fields with one SymInt each, five bytes long, get offsets 0 and 5, and the records
        // get offset 10.
        h += "<QvdFieldHeader>\r\n<FieldName>" + f.name + "</FieldName>\r\n<BitOffset>" + std::to_string(f.bitOffset) +
             "</BitOffset>\r\n<BitWidth>" + std::to_string(f.bitWidth) + "</BitWidth>\r\n<Bias>" +
             std::to_string(f.bias) + "</Bias>\r\n<NumberFormat>\r\n<Type>" + f.type +
             "</Type>\r\n<nDec>0</nDec>\r\n<UseThou>0</UseThou>\r\n<Fmt></Fmt>\r\n<Dec></Dec>\r\n<Thou></Thou>\r\n"
             "</NumberFormat>\r\n<NoOfSymbols>" +
             std::to_string(f.noOfSymbols) + "</NoOfSymbols>\r\n<Offset>" + std::to_string(tables.size()) +
             "</Offset>\r\n<Length>" + std::to_string(f.symbols.size()) + "</Length>\r\n<Comment></Comment>\r\n<Tags>" +
             f.tags + "</Tags>\r\n</QvdFieldHeader>\r\n";
        tables += f.symbols;
    }
    h += "</Fields>\r\n<Compression></Compression>\r\n<RecordByteSize>" + std::to_string(recordByteSize) +
         "</RecordByteSize>\r\n<NoOfRecords>" + std::to_string(noOfRecords) + "</NoOfRecords>\r\n<Offset>" +
         std::to_string(tables.size()) + "</Offset>\r\n<Length>" + std::to_string(records.size()) +
         "</Length>\r\n</QvdTableHeader>\r\n";
    // The zero byte ends the header text; the offsets above count from the byte after it.
    return h + std::string(1, '\0') + tables + records;
}

// ---- loading and saving as the application does ----

// Names the file and reads its header: the first step of every load.
inline void OpenQvd(TQvdFile& q, const std::string& path)
{
    q.SetFileName(path);
    q.ReadHeader();
}

struct LoadedQvd {
    TQvdFile qvd;
    TCArray rows;

    // partBytes: the size of the parts a large symbol table is read in (0: the engine's).
    explicit LoadedQvd(const std::string& path, const TFormatSettings& fs = TFormatSettings::English(),
                       size_t partBytes = 0)
    {
        qvd.Store().FormatSettings = fs;
        if (partBytes > 0)
            qvd.SymbolPartBytes = partBytes;
        OpenQvd(qvd, path);
        qvd.ReadValuesLUMO();
        rows.assign(size_t(qvd.NoOfRecords * qvd.RecordByteSize()) + QvdRecordPadding, 0);
        qvd.ReadRecords(rows, qvd.NoOfRecords);
        qvd.CloseStreams();
    }
    int32_t Symbol(int64_t row, int32_t field) const
    {
        return QvdSymbolOf(rows.data() + row * qvd.RecordByteSize(), qvd.Store().Fields[size_t(field)]);
    }
    // The cell's display text; nullopt for Null.
    std::optional<std::string> Cell(int64_t row, int32_t field) const
    {
        const int32_t s = Symbol(row, field);
        if (s < 0)
            return std::nullopt;
        return qvd.Store().Fields[size_t(field)].Values->StrValue(s);
    }
};

// Saves a loaded table as QVD sharing its dictionaries and raw symbols, as Save As does.
inline void SaveShared(const LoadedQvd& src, const std::string& target)
{
    TQvdFile out;
    out.Store().FormatSettings = src.qvd.Store().FormatSettings;
    out.SetFileName(target);
    out.Store().SetNumberOfFields(src.qvd.Store().NumberOfFields());
    out.TableName = src.qvd.TableName;
    // A first pass over all cells finds the fields that hold a Null, since the bias is set before
    // WriteFile asks for rows. Such a field gets -2, which leaves room below symbol 0 for Null;
    // the others get 0.
    std::vector<bool> hasNull(size_t(src.qvd.Store().NumberOfFields()), false);
    for (int64_t r = 0; r < src.qvd.NoOfRecords; ++r)
        for (int32_t f = 0; f < src.qvd.Store().NumberOfFields(); ++f)
            if (src.Symbol(r, f) < 0)
                hasNull[size_t(f)] = true;
    for (int32_t f = 0; f < src.qvd.Store().NumberOfFields(); ++f) {
        const TQvdField& s = src.qvd.Store().Fields[size_t(f)];
        TQvdField& d = out.Store().Fields[size_t(f)];
        d.FieldName = s.FieldName;
        d.ValFieldType = s.ValFieldType;
        d.Values->ShareData(*s.Values);
        d.Layout.Bias = hasNull[size_t(f)] ? -2 : 0;
    }
    out.NoOfRecords = src.qvd.NoOfRecords;
    out.WriteFile([&src](int64_t r, uint32_t* row) {
        for (int32_t f = 0; f < src.qvd.Store().NumberOfFields(); ++f) {
            const int32_t s = src.Symbol(r, f);
            row[f] = s < 0 ? NullSymbol : uint32_t(s);
        }
    });
}

// Writes a table of texts (nullopt = Null) through AssignFieldValueString.
inline void WriteTextTable(const std::string& target, const std::vector<std::string>& names,
                           const std::vector<TMoxFieldType>& types,
                           const std::vector<std::vector<std::optional<std::string>>>& rows,
                           const TWriteToLog& log = {})
{
    TQvdFile out;
    out.Store().FormatSettings = TFormatSettings::English();
    out.WriteToLog = log;
    out.SetFileName(target);
    out.Store().SetNumberOfFields(int32_t(names.size()));
    out.TableName = "T";
    for (size_t f = 0; f < names.size(); ++f) {
        out.Store().Fields[f].FieldName = names[f];
        out.Store().Fields[f].ValFieldType = types[f];
    }
    // The dictionaries grow row by row; the writer then reads the rows' symbols on several threads.
    std::vector<uint32_t> symbols;
    // Symbols lie row after row, so cell (r, f) is at r * width + f: with three fields, row 2
    // starts at index 6. The types and every row need at least one entry per name.
    symbols.reserve(rows.size() * names.size());
    for (const auto& row : rows)
        for (size_t f = 0; f < names.size(); ++f)
            symbols.push_back(out.Store().AssignFieldValueString(int32_t(f), row[f] ? *row[f] : std::string()));
    out.NoOfRecords = int64_t(rows.size());
    const size_t width = names.size();
    out.WriteFile([&symbols, width](int64_t r, uint32_t* row) {
        std::copy_n(symbols.begin() + std::ptrdiff_t(size_t(r) * width), width, row);
    });
}

// A field of a ByteQvd: its name and raw symbols (SymInt, SymText, ...).
struct ByteField {
    std::string name;
    std::vector<std::string> symbols;
    std::string type = "UNKNOWN"; // DATE: a date field
};

// A QVD whose fields take `bytes` bytes each (one by default); a cell is a symbol number or -1
// for Null.
inline std::string ByteQvd(const std::string& path, const std::vector<ByteField>& fields,
                           const std::vector<std::vector<int>>& rows, int bytes = 1)
{
    std::vector<RawField> raw;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string symbols;
        for (const std::string& s : fields[i].symbols)
            symbols += s;
        raw.push_back(RawField{fields[i].name, int(8 * bytes * int(i)), 8 * bytes, -2, symbols,
                               int(fields[i].symbols.size()), fields[i].type, ""});
    }
    std::string records;
    for (const auto& row : rows)
        for (int s : row)
            for (int b = 0, v = s < 0 ? 0 : s + 2; b < bytes; ++b)
                records += char((v >> (8 * b)) & 0xFF);
    WriteFileBytes(path, MakeQvd(raw, int(fields.size()) * bytes, int64_t(rows.size()), records));
    return path;
}

} // namespace lumo::test
