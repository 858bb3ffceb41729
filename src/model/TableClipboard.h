#pragma once
// Blocks of cells as tab-separated text, the form the clipboard carries between Lumo and
// spreadsheets or text editors.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class TDatArray;

// Rows top..bottom and display columns left..right (inclusive): cells joined by tabs, rows by
// CR LF, no line break after the last row; Null cells are empty. progress(rowsDone) is called
// every few thousand rows and may return false to stop (the text is then empty).
// top and bottom are rows as shown: with viewRows, positions in that list of table rows. With
// shownColumns, only the display columns it holds are copied.
std::string SelectionText(const TDatArray& dd, int64_t top, int64_t bottom, int64_t left, int64_t right,
                          const std::function<bool(int64_t)>& progress = {},
                          const std::vector<uint32_t>* viewRows = nullptr,
                          const std::vector<bool>* shownColumns = nullptr);

// Lines of pasted text: CR LF, CR or LF end a line; a final line break adds no empty line.
std::vector<std::string_view> PastedLines(std::string_view text);

// The pieces of one pasted line at its tabs; a trailing tab gives an empty last piece.
std::vector<std::string_view> PastedCells(std::string_view line);

} // namespace lumo
