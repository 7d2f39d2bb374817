#pragma once
// The compiled script file (".cod"): header, code bytes and string pool, as the
// compiler writes it and the task's loader reads it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::script {

// Field offsets of the header the compiler writes (the long form).
constexpr size_t kCodShortCodeSize = 0;     // int16: 0, or the code size in the short form
constexpr size_t kCodCodeSize = 2;          // int32 code size N
constexpr size_t kCodVariableAreaSize = 6;  // int16
constexpr size_t kCodStringPoolSize = 8;    // int16 P
constexpr size_t kCodCode = 10;             // N code bytes, then P pool bytes
// The short form has no int32 field: every later field starts 4 bytes earlier.
constexpr size_t kCodShortFormShift = 4;

// The format byte at code address 1: code version in the low seven bits, bit 7 for
// 4-byte jump offsets.
constexpr int32_t kFormatByteAddress = 1;
constexpr uint8_t kCodeVersion = 2;
constexpr uint8_t kLongJumpsBit = 0x80;
constexpr uint8_t kFormatByte = kLongJumpsBit | kCodeVersion;

// The most a variable area may take, in bytes.
constexpr int16_t kVariableAreaLimit = 32700;

struct CompiledScript {
  int16_t VariableAreaSize = 0;
  std::vector<uint8_t> Code;        // code address a at index a; address 0 included
  std::vector<uint8_t> StringPool;  // counted strings addressed by byte offset
};

// Reads the header and both blocks. A non-zero first word is the code size (short
// form). Throws VornError, naming `file_name`, when the bytes are shorter than the
// header says or a size is negative. A zero or short code is returned as it is:
// the loader refuses it with its own message.
CompiledScript ParseCompiledScript(std::span<const uint8_t> bytes, const std::string& file_name);

// The file bytes in the long form, as the compiler assembles them.
std::vector<uint8_t> EncodeCompiledScript(const CompiledScript& script);

// The compiled file that belongs to a source or compiled file name: the name
// without its extension, plus ".cod".
std::string CompiledFileName(const std::string& file_name);

// True when the name's extension, upper-cased, is ".COD".
bool HasCompiledExtension(const std::string& file_name);

}  // namespace vorn::script
