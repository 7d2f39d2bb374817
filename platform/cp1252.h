#pragma once
// Windows code page 1252: the byte encoding of every counted string in the engine.
// Conversions happen only at the display and file-system edges.
#include <cstdint>
#include <string>
#include <string_view>

// Casing and comparing 1252 text: the text toolkit.
#include "platform/text.h"

namespace vorn::platform {

// One byte to its UTF-16 code unit. The five bytes that 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
char16_t Cp1252ToChar(uint8_t b);
// One code unit to its byte, or '?' when 1252 has no such character.
uint8_t CharToCp1252(char16_t c);

std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view text);
std::string Cp1252ToUtf8(std::string_view bytes);
// Invalid UTF-8 sequences and characters without a 1252 byte become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// One UTF-8 character at s[i]: true, with `c` and `i` moved past it; false, `i` left,
// at a malformed, overlong or surrogate sequence (a strict reading).
bool NextUtf8Strict(std::string_view s, size_t& i, char32_t& c);
// Every character of `s` read by NextUtf8Strict.
bool IsValidUtf8(std::string_view s);
// No byte of `s` above 0x7F: the same text in 1252 and UTF-8.
bool IsAscii(std::string_view s);

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace vorn::platform
