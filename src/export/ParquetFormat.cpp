#include "export/ParquetFormat.h"

#include <algorithm>

namespace lumo::parquet {

void AppendVarint(std::string& out, uint64_t v)
{
    while (v >= 0x80) {
        out += char(uint8_t(v) | 0x80);
        v >>= 7;
    }
    out += char(v);
}

void TThriftWriter::Varint(uint64_t v) { AppendVarint(FOut, v); }

void TThriftWriter::FieldHeader(int16_t id, TType type)
{
    const int delta = id - FLastId;
    if (delta > 0 && delta <= 15) {
        FOut += char((delta << 4) | type);
    } else {
        FOut += char(type);
        Varint(ZigZag(id));
    }
    FLastId = id;
}

void TThriftWriter::I32(int16_t id, int32_t v)
{
    FieldHeader(id, ttI32);
    Varint(ZigZag(v));
}

void TThriftWriter::I64(int16_t id, int64_t v)
{
    FieldHeader(id, ttI64);
    Varint(ZigZag(v));
}

void TThriftWriter::Bool(int16_t id, bool v) { FieldHeader(id, v ? ttTrue : ttFalse); }

void TThriftWriter::Binary(int16_t id, std::string_view bytes)
{
    FieldHeader(id, ttBinary);
    ElementBinary(bytes);
}

void TThriftWriter::ElementBinary(std::string_view bytes)
{
    Varint(bytes.size());
    FOut.append(bytes);
}

void TThriftWriter::Struct(int16_t id)
{
    FieldHeader(id, ttStruct);
    ElementStruct();
}

void TThriftWriter::ElementStruct()
{
    FStack.push_back(FLastId);
    FLastId = 0;
}

void TThriftWriter::End()
{
    FOut += '\0';
    if (!FStack.empty()) {
        FLastId = FStack.back();
        FStack.pop_back();
    }
}

void TThriftWriter::List(int16_t id, TType element, size_t size)
{
    FieldHeader(id, ttList);
    if (size < 15) {
        FOut += char((size << 4) | element);
    } else {
        FOut += char(0xF0 | element);
        Varint(size);
    }
}

void AppendHybrid(std::string& out, const uint32_t* v, size_t count, int bitWidth)
{
    const size_t valueBytes = size_t(bitWidth + 7) / 8;
    size_t i = 0;
    while (i < count) {
        // An RLE run where eight or more equal values start here.
        size_t run = 1;
        while (i + run < count && v[i + run] == v[i])
            ++run;
        if (run >= 8) {
            AppendVarint(out, uint64_t(run) << 1);
            for (size_t b = 0; b < valueBytes; ++b)
                out += char(uint8_t(v[i] >> (8 * b)));
            i += run;
            continue;
        }
        // Otherwise groups of eight bit-packed, until a long run starts at a group's boundary.
        size_t end = i;
        while (end < count) {
            size_t same = 1;
            while (end + same < count && same < 8 && v[end + same] == v[end])
                ++same;
            if (same >= 8 && end > i)
                break;
            end += 8;
        }
        const size_t groups = (std::min(end, count) - i + 7) / 8;
        AppendVarint(out, (uint64_t(groups) << 1) | 1);
        uint64_t acc = 0;
        int bits = 0;
        for (size_t k = 0; k < groups * 8; ++k) {
            const uint64_t value = i + k < count ? v[i + k] : 0;
            acc |= value << bits;
            bits += bitWidth;
            while (bits >= 8) {
                out += char(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        i += groups * 8;
    }
}

} // namespace lumo::parquet
