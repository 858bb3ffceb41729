/*
 * Turns a loaded table's fields and its file's XML header into texts for display. The statistics
 * read counts already held by each field and scan no rows, so they are only as current as those
 * counts. The header functions search the XML text by tag name and need no loaded fields. The load
 * statement is put together from names alone, with every name passing through the same bracketing.
 */
#include "model/TableMetadata.h"

#include "foundation/moxtools.h"

namespace lumo {

std::string PercentText(double value, const TFormatSettings& fs) { return FormatThousands(value, 2, fs) + "% "; }

std::vector<TFieldStatistics> FieldStatistics(const TFP& fp, int32_t recordsCount, const TFormatSettings& fs)
{
    std::vector<TFieldStatistics> rows;
    for (size_t i = 0; i < fp.size(); ++i) {
        const TQvdField& f = *fp[i];
        TFieldStatistics s;
        s.No = int32_t(i + 1);
        s.Field = f.FieldName;
        s.NumberOfValues = f.Values->Count() - f.NumberOfUnusedValues;
        s.NumberOfNulls = f.NumberOfNulls;
        // Unique means as many used values as rows; otherwise 3 used values in 8 rows give "37.50%
        // ". With no rows the percentage is skipped, which avoids dividing by zero.
        if (f.NoOfSymbols - f.NumberOfUnusedValues == recordsCount)
            s.Uniqueness = "Unique";
        else if (recordsCount > 0)
            s.Uniqueness = PercentText(double(s.NumberOfValues) / double(recordsCount) * 100.0, fs);
        // One null in 100 rows gives "99.00% "; with no rows the text stays empty.
        if (recordsCount > 0)
            s.Density = PercentText(100.0 - double(f.NumberOfNulls) / double(recordsCount) * 100.0, fs);
        s.XmlType = f.FTypeName;
        s.Comments = f.Comment;
        s.Tags = f.Tags;
        s.BitWidth = f.Layout.BitWidth;
        s.SizeBytes = f.FieldLength;
        rows.push_back(std::move(s));
    }
    return rows;
}

namespace {
std::string Cut(std::string s, size_t maxLength)
{
    if (maxLength == 0)
        return s;
    // Counting UTF-16 units, as the user counts characters.
    return std::string(CutToUtf16Units(s, maxLength));
}

void RemoveFirst(std::string& s, std::string_view what)
{
    const size_t p = s.find(what);
    if (p != std::string::npos)
        s.erase(p, what.size());
}
} // namespace

std::vector<std::pair<std::string, std::string>> HeaderAttributes(std::string_view xml, size_t maxLength)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&](std::string_view source, const char* tag) {
        std::string v = GetXmlTagText(source, tag);
        if (!v.empty())
            out.emplace_back(tag, Cut(std::move(v), maxLength));
    };
    for (const char* tag : {"QvBuildNo", "CreatorDoc", "CreateUtcTime", "SourceCreateUtcTime", "SourceFileUtcTime",
                            "SourceFileSize", "StaleUtcTime", "TableName", "NoOfRecords", "Comment"})
        add(xml, tag);
    std::string lineage = GetXmlTagValue(xml, "Lineage");
    add(lineage, "Discriminator");
    add(lineage, "Statement");
    // The tag lookups above read the first entry. Removing one opening and one closing tag of each
    // kind leaves that entry as bare text, so the same lookups then reach the second entry. With a
    // single entry they find nothing and add nothing.
    for (const char* t : {"<LineageInfo>", "</LineageInfo>", "<Discriminator>", "</Discriminator>", "<Statement>",
                          "</Statement>"})
        RemoveFirst(lineage, t);
    add(lineage, "Discriminator");
    add(lineage, "Statement");
    add(xml, "MajorVersion");
    add(xml, "MinorVersion");
    return out;
}

std::vector<TLineageEntry> LineageEntries(std::string_view xml)
{
    std::vector<TLineageEntry> out;
    const std::string lineage = GetXmlTagValue(xml, "Lineage");
    // A view into lineage, which must outlive the loop.
    std::string_view rest = lineage;
    for (size_t at = rest.find("<LineageInfo>"); at != std::string_view::npos; at = rest.find("<LineageInfo>")) {
        const size_t end = rest.find("</LineageInfo>", at);
        // An entry without a closing tag runs to the end of the text and is the last one taken.
        const std::string_view info = rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        out.push_back({GetXmlTagText(info, "Discriminator"), GetXmlTagText(info, "Statement")});
        if (end == std::string_view::npos)
            break;
        // 14 is the length of "</LineageInfo>", so the next search starts just behind it.
        rest = rest.substr(end + 14);
    }
    return out;
}

// Each end is checked by itself: "a]" becomes "[a]", and an empty name becomes "[]".
std::string Bracketed(std::string_view name)
{
    std::string out;
    if (name.empty() || name.front() != '[')
        out += '[';
    out.append(name);
    if (name.empty() || name.back() != ']')
        out += ']';
    return out;
}

std::string BuildLoadStatement(std::string_view tableName, const TFP& fp, std::string_view fileName)
{
    std::string s = Bracketed(tableName) + ":\r\nLOAD \r\n";
    for (size_t i = 0; i < fp.size(); ++i)
        s += Bracketed(fp[i]->FieldName) + (i + 1 < fp.size() ? ",\r\n" : "\r\n");
    s += "From \r\n" + Bracketed(fileName) + "\r\n";
    // The extension is compared in lower case; anything but ".qvx", even no extension, is written
    // as QVD.
    s += ExtractFileExtLower(fileName) == ".qvx" ? "(QVX);\r\n" : "(QVD);\r\n";
    return s;
}

} // namespace lumo
