#pragma once
// Building small QVX files byte by byte, and reading whole files back as texts.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qvx/QvxLib.h"
#include "support/TestSupport.h"

namespace lumo::test {

// "1E 04 61" -> the three bytes.
inline std::string H(std::string_view hex)
{
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (c == ' ')
            continue;
        digits += c;
        if (digits.size() == 2) {
            out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
            digits.clear();
        }
    }
    return out;
}

// One field block; extra holds further elements (BigEndian, CodePage, FieldFormat, ...).
inline std::string QvxField(std::string_view name, std::string_view type, std::string_view extent,
                            std::string_view nullRep, int byteWidth, std::string_view extra = "")
{
    std::string s = "<QvxFieldHeader><FieldName>";
    s.append(name).append("</FieldName><Type>").append(type).append("</Type><Extent>").append(extent);
    s.append("</Extent><NullRepresentation>").append(nullRep).append("</NullRepresentation><ByteWidth>");
    s.append(std::to_string(byteWidth)).append("</ByteWidth>").append(extra).append("</QvxFieldHeader>");
    return s;
}

inline std::string QvxHeaderText(const std::vector<std::string>& fields, bool separators = true)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QvxTableHeader><MajorVersion>1</MajorVersion>"
                    "<MinorVersion>0</MinorVersion><CreateUtcTime>2024-01-02 03:04:05</CreateUtcTime>"
                    "<TableName>t</TableName><UsesSeparatorByte>";
    s += separators ? "true" : "false";
    s += "</UsesSeparatorByte><BlockSize>0</BlockSize><Fields>";
    for (const std::string& f : fields)
        s += f;
    s += "</Fields></QvxTableHeader>";
    return s;
}

using Rows = std::vector<std::vector<std::string>>;

// Every record of an opened file as texts.
inline Rows ReadAllRows(TQVXFile& q)
{
    Rows rows;
    TTrValues row(size_t(q.NumberOfFields()));
    while (q.ReadRecord(row)) {
        std::vector<std::string> texts;
        for (const TTrValue& v : row)
            texts.push_back(v.StrValue);
        rows.push_back(texts);
        if (rows.size() > 100000)
            break; // a reader that never ends shows up as a wrong row count, not a hang
    }
    return rows;
}

// Names the file and reads its header: the reader then stands on the first record.
inline void OpenQvx(TQVXFile& q, const std::string& name)
{
    q.FileName = name;
    q.ReadHeader();
}

inline Rows ReadQvxFile(const std::string& name)
{
    TQVXFile q;
    OpenQvx(q, name);
    return ReadAllRows(q);
}

} // namespace lumo::test
