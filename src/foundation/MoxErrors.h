#pragma once
// Typed errors of the engine. Each carries the fixed English message the user sees;
// callers (UI command handlers, the CLI) decide how to present them.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumo {

class ELumo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Puts context (such as the file's name) before the message; the error keeps its type.
    void Prepend(const std::string& context) { FMessage = context + what(); }
    const char* what() const noexcept override
    {
        return FMessage.empty() ? std::runtime_error::what() : FMessage.c_str();
    }

private:
    std::string FMessage;
};

// Text that cannot be turned into a number or date ("'x' is not a valid integer value").
class EConvertError : public ELumo {
public:
    using ELumo::ELumo;
};

// Byte-level read failures ("Read error", "Seek error").
class EReader : public ELumo {
public:
    using ELumo::ELumo;
};

// File-level failures of the reader ("File open error", "File seek error", "File error").
class EFileReader : public EReader {
public:
    using EReader::EReader;
};

// File system errors outside the reader: create, write, rename, "File Is In Use:".
class EInOutError : public ELumo {
public:
    using ELumo::ELumo;
};

// A file whose content contradicts its own header (offsets outside the file, impossible sizes).
class EFormatError : public ELumo {
public:
    EFormatError(const std::string& msg, int64_t offset = -1)
        : ELumo(offset >= 0 ? msg + " (at byte " + std::to_string(offset) + ")" : msg), Offset(offset) {}
    int64_t Offset;
};

// The user stopped a load (closing its tab or the window); the tab keeps what it had.
class ECancelled : public ELumo {
public:
    using ELumo::ELumo;
};

// Not enough memory for a file: the message names the file and what it needs.
class EOutOfMemory : public ELumo {
public:
    using ELumo::ELumo;
};

} // namespace lumo
