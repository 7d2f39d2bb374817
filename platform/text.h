#pragma once
// The text toolkit: trimming, upper and lower case and comparing without case over
// Windows-1252 bytes (and UTF-16 text that stays within 1252), by fixed rules that never
// consult the C locale, so that a name matches the same way on every machine.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::platform {

// What trimming removes at either end.
enum class Blanks {
  kSpaces,         // ' ' only: the run-time's short strings, padded fields, script texts
  kSpacesAndTabs,  // ' ' and '\t': lines of profile, status and parameter files, MIME headers
  kControls,       // every character up to ' ': typed answers, which may end in CR or LF
};

std::string_view Trim(std::string_view text, Blanks blanks = Blanks::kSpaces);
std::u16string_view Trim(std::u16string_view text, Blanks blanks = Blanks::kSpaces);
std::string_view TrimLeft(std::string_view text, Blanks blanks = Blanks::kSpaces);
std::string_view TrimRight(std::string_view text, Blanks blanks = Blanks::kSpaces);

// Upper- and lower-casing by the rules Windows applies to 1252 text
// (é -> É, œ -> Œ, ÿ -> Ÿ; ß and µ have no single-byte capital and stay).
uint8_t Cp1252Upper(uint8_t b);
uint8_t Cp1252Lower(uint8_t b);
std::string Cp1252UpperCase(std::string_view s);
std::string Cp1252LowerCase(std::string_view s);
// UTF-16 text by the same rule; characters outside 1252 stay as they are.
std::u16string Cp1252UpperCase(std::u16string_view text);
bool Cp1252EqualNoCase(std::string_view a, std::string_view b);

// Only 'a'..'z' and 'A'..'Z' change: keywords, protocol tokens and names on disk, which
// are UTF-8 there and whose other bytes must stay as they are.
char AsciiUpper(char c);
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);

// `size` bytes as lower-case hexadecimal, two digits a byte (digests in names and records).
std::string LowerHex(const unsigned char* bytes, size_t size);

}  // namespace vorn::platform
