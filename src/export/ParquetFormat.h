#pragma once
// The byte-level pieces of an Apache Parquet file: the Thrift compact protocol its page headers
// and footer are written in, the RLE / bit-packed hybrid of its definition levels and
// dictionary indices, and the enumerations of its format description.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::parquet {

enum TPhysicalType : int32_t { ptBoolean = 0, ptInt32 = 1, ptInt64 = 2, ptDouble = 5, ptByteArray = 6 };
enum TConvertedType : int32_t { cvUtf8 = 0, cvDate = 6 };
enum TRepetition : int32_t { rpRequired = 0, rpOptional = 1 };
enum TEncoding : int32_t { enPlain = 0, enRle = 3, enRleDictionary = 8 };
enum TCodec : int32_t { cdUncompressed = 0, cdSnappy = 1, cdZstd = 6 };
enum TPageType : int32_t { pgData = 0, pgDictionary = 2 };

// Thrift's compact protocol: field headers carry the distance to the previous field id, numbers
// are zigzag varints. A struct is opened by the field holding it (or by a list element) and
// closed by End, which writes its stop byte.
class TThriftWriter {
public:
    enum TType : uint8_t { ttTrue = 1, ttFalse = 2, ttByte = 3, ttI16 = 4, ttI32 = 5, ttI64 = 6, ttDouble = 7,
                           ttBinary = 8, ttList = 9, ttStruct = 12 };

    void I32(int16_t id, int32_t v);
    void I64(int16_t id, int64_t v);
    void Bool(int16_t id, bool v);
    void Binary(int16_t id, std::string_view bytes);
    void Struct(int16_t id);                 // then the struct's fields, then End
    void List(int16_t id, TType element, size_t size);
    // List elements.
    void ElementI32(int32_t v) { Varint(ZigZag(v)); }
    void ElementBinary(std::string_view bytes);
    void ElementStruct();                   // then its fields, then End
    void End();                             // closes the innermost struct

    const std::string& Bytes() const { return FOut; }
    std::string Take() { return std::move(FOut); }

private:
    void FieldHeader(int16_t id, TType type);
    void Varint(uint64_t v);
    static uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

    std::string FOut;
    int16_t FLastId = 0;
    std::vector<int16_t> FStack;
};

// Values of `bitWidth` bits (at most 32) in the RLE / bit-packed hybrid, without a length prefix:
// runs of eight or more equal values as RLE runs, everything else bit-packed in groups of eight.
void AppendHybrid(std::string& out, const uint32_t* values, size_t count, int bitWidth);

// Unsigned LEB128, as the hybrid's run headers and Thrift use it.
void AppendVarint(std::string& out, uint64_t v);

} // namespace lumo::parquet
