// Writes the edge-case tables read_outputs_back.py converts and reads back: edge.qvd (texts that
// need quoting or escaping, characters outside the BMP, 32-bit integer edges, doubles that need
// 17 digits, dates before 1970 and 1900, timestamps, duals, a field of only Nulls, a field mixing
// numbers and texts) and edge.qvx (64-bit integer edges, which only a QVX can hold).
// Usage: lumo_edge_tables FOLDER
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/QvdTestSupport.h"
#include "support/QvxTestSupport.h"

using namespace lumo::test;

namespace {
std::string Bytes64(int64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(uint64_t(v) >> (8 * i));
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: lumo_edge_tables FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Field {
        std::string name, type, tags;
        std::vector<std::string> symbols;
    };
    const std::vector<Field> fields = {
        {"Text", "ASCII", "", {SymText("say \"hi\""), SymText("a,b;c|d"), SymText("two\nlines\r\n"), SymText("tab\there"),
                               SymText("\xF0\x9F\x98\x80 \xE2\x82\xAC"), SymText("back\\slash"), SymText(" ")}},
        {"Int", "INTEGER", "", {SymInt(INT32_MIN), SymInt(INT32_MAX), SymInt(0), SymInt(-1)}},
        {"Dbl", "REAL", "", {SymDouble(0.1 + 0.2), SymDouble(-DBL_MAX), SymDouble(DBL_TRUE_MIN), SymDouble(123456789.12345678),
                             SymDouble(1e21), SymDouble(-0.0)}},
        {"Day", "DATE", "", {SymInt(0), SymInt(-18000), SymInt(25404), SymInt(45351), SymDouble(-693593.0)}},
        {"Stamp", "TIMESTAMP", "", {SymDouble(45000.5), SymDouble(-1000.25), SymDouble(25569.0 + 1234.0 / 86400000.0)}},
        {"Dual", "UNKNOWN", "", {SymIntText(1, "one"), SymDoubleText(2.5, "2,50"), SymIntText(-3, "minus three")}},
        {"Mixed", "UNKNOWN", "", {SymInt(5), SymText("five"), SymDouble(5.5)}},
        {"Nulls", "UNKNOWN", "", {}},
    };
    // Four bits per field, bias -2: raw 0 is Null, symbol s is stored as s + 2.
    const int64_t rows = 8;
    std::vector<RawField> raw;
    for (size_t f = 0; f < fields.size(); ++f) {
        RawField r{fields[f].name, int(4 * f), fields[f].symbols.empty() ? 0 : 4, -2, "", int(fields[f].symbols.size()),
                   fields[f].type, fields[f].tags};
        for (const std::string& s : fields[f].symbols)
            r.symbols += s;
        raw.push_back(r);
    }
    const int recordBytes = 4;
    std::string records;
    for (int64_t row = 0; row < rows; ++row) {
        uint32_t record = 0;
        for (size_t f = 0; f < fields.size(); ++f) {
            const size_t n = fields[f].symbols.size();
            // The last row is Null everywhere; the others walk through the symbols.
            if (n > 0 && row < rows - 1)
                record |= uint32_t(size_t(row) % n + 2) << (4 * f);
        }
        records.append(reinterpret_cast<const char*>(&record), recordBytes);
    }
    WriteFileBytes(folder + "/edge.qvd", MakeQvd(raw, recordBytes, rows, records, "Edge"));

    const std::string big = QvxField("Big", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_FLAG_SUPPRESS_DATA", 8);
    std::string qvx = QvxHeaderText({big});
    qvx += '\0';
    for (int64_t v : {INT64_MAX, INT64_MIN, int64_t(0), int64_t(-1), int64_t(9007199254740993)})
        qvx += "\x1E" + std::string(1, '\0') + Bytes64(v);
    qvx += "\x1E\x01\x1C"; // a Null, then the end
    WriteFileBytes(folder + "/edge.qvx", qvx);
    return 0;
}
