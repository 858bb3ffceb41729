/*
 * Writes a block of table cells as tab-separated text and splits such text back into lines and
 * cells. SelectionText settles the columns once, then appends row by row; for pasting, PastedLines
 * cuts the text and PastedCells cuts each line. Both return views into the caller's text, which
 * must outlive them.
 */
#include "model/TableClipboard.h"

#include "model/DatArray.h"

namespace lumo {

std::string SelectionText(const TDatArray& dd, int64_t top, int64_t bottom, int64_t left, int64_t right,
                          const std::function<bool(int64_t)>& progress, const std::vector<uint32_t>* viewRows,
                          const std::vector<bool>* shownColumns)
{
    std::string out;
    if (top > bottom || left > right)
        return out;
    // A first guess of the size saves most of the reallocations of a large copy.
    out.reserve(size_t(std::min<int64_t>((bottom - top + 1) * (right - left + 1) * 8, int64_t(1) << 30)));
    std::vector<int64_t> columns;
    // A column beyond the end of shownColumns counts as shown.
    for (int64_t c = left; c <= right; ++c)
        if (!shownColumns || size_t(c) >= shownColumns->size() || (*shownColumns)[size_t(c)])
            columns.push_back(c);
    std::string scratch;
    for (int64_t r = top; r <= bottom; ++r) {
        const int64_t row = viewRows ? int64_t((*viewRows)[size_t(r)]) : r;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Tabs go by position among the copied columns, so a hidden first column leaves no
            // leading tab.
            if (i)
                out += '\t';
            out += dd.GetCellText(row, columns[i], scratch);
        }
        if (r < bottom)
            out += "\r\n";
        // True on every 16384th row: at r - top = 16383 progress gets 16384.
        if (progress && ((r - top) & 0x3FFF) == 0x3FFF && !progress(r - top + 1))
            return {};
    }
    return out;
}

std::vector<std::string_view> PastedLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one break; without this skip its LF would add an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> PastedCells(std::string_view line)
{
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    // Runs even when no tab is found, so an empty line gives one empty cell.
    cells.push_back(line.substr(start));
    return cells;
}

} // namespace lumo
