// Writes a table through the spreadsheet and text exports, for read_spreadsheets.py and
// read_text_export.py to read back. Usage: lumo_spreadsheet_writer TABLE OUTPUT...
// TABLE is UTF-8 text, one row per line (the first holds the field names), cells separated by
// tabs; inside a cell \\, \t, \n and \r stand for a backslash, tab, line feed and carriage return.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/ExportWriter.h"

namespace {
std::vector<std::string> SplitCells(const std::string& line)
{
    std::vector<std::string> cells(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            cells.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            cells.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            cells.back() += c;
        }
    }
    return cells;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TABLE OUTPUT...\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::vector<std::string>> table;
    std::string line;
    while (std::getline(in, line))
        table.push_back(SplitCells(line));
    if (table.empty()) {
        std::fprintf(stderr, "%s has no header line\n", argv[1]);
        return 2;
    }
    try {
        for (int a = 2; a < argc; ++a) {
            const std::string name = argv[a];
            auto out = lumo::ExportKindOf(name) == lumo::ekText
                           ? lumo::CreateTextExport(lumo::ekText, name, "T")
                           : lumo::CreateSpreadsheetExport(name, int64_t(table.size() - 1), int64_t(table[0].size()));
            out->WriteHeader(table[0]);
            for (size_t r = 1; r < table.size(); ++r) {
                std::vector<std::string_view> cells(table[r].begin(), table[r].end());
                out->WriteRow(cells);
            }
            out->Close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
