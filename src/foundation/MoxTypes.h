#pragma once
// Small types shared by the file formats, the table model and the writers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/BigAllocator.h"

namespace lumo {

enum TMoxFieldType : uint8_t {
    dftUnknown = 0,
    dftInteger = 1,
    dftFloat = 2,
    dftString = 3,
    dftWideString = 4,
    dftSmallInt = 5,
    dftTinyInt = 6,
    dftDate = 7,
    dftSmallDateTime = 8,
    dftTimeStamp = 9,
    dftBinary = 10,
    dftTime = 11,
};

enum TMoxFileEncoding : uint8_t {
    ftAuto = 0,
    ftAsci = 1,
    ftUTF8 = 2,
    ftUTF16LSB = 3,
    ftUTF16MSB = 4,
    ftUTF32LSB = 5,
    ftUTF32MSB = 6,
};

// Progress: status text, current step, last step.
using TCallBackProc = std::function<void(const std::string& text, int32_t value, int32_t total)>;

constexpr uint32_t NullSymbol = 0xFFFFFFFFu;
using TDataRecord = std::vector<uint32_t>; // one symbol number per field; NullSymbol marks Null
using TCArray = BigVector<uint8_t>; // contents undefined after resize(n): fill before use

struct TTrValue {
    std::string StrValue;
    bool ValueIsNull = false;
    // A numeric value: its number (StrValue is its text).
    bool IsNumber = false;
    double Number = 0;
};
using TTrValues = std::vector<TTrValue>;

struct TLogMessage {
    std::string Status, MessageText;
};
using TWriteToLog = std::function<void(TLogMessage&)>;

struct DateTimeParts {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fractions = 0; // milliseconds
    bool operator==(const DateTimeParts&) const = default;
};

} // namespace lumo
