#pragma once
// Windows code pages other than 1252, for text written on other Windows systems (the
// rich texts' \'hh bytes). The tables come from the C library's iconv; 1252 is our own.
#include <array>
#include <cstdint>
#include <memory>

namespace vorn::platform {

// The code page of a Windows font charset (\fcharset, LOGFONT lfCharSet): 204 gives 1251,
// 128 gives 932 ... 0 for the charsets without one of their own (ANSI and DEFAULT use the
// system's code page, SYMBOL has none) and for unknown values.
int32_t CodePageOfCharset(int32_t charset);

// One code page as decoding tables: single bytes, and for the double-byte pages (932,
// 936, 949, 950 ...) the lead bytes and their pairs.
class CodePageDecoder {
 public:
  // The decoder of a code page, or nullptr when the system cannot decode it (or it has
  // characters of more than two bytes). Made once per code page, shared by all threads.
  static const CodePageDecoder* Find(int32_t code_page);

  int32_t CodePage() const { return code_page_; }
  bool IsLeadByte(uint8_t b) const { return pairs_[b] != nullptr; }
  // A byte alone; a byte the page leaves undefined gives the C1 control or Latin-1
  // character of the same value, as Windows' own tables do.
  char16_t Byte(uint8_t b) const { return single_[b]; }
  // A lead byte and the byte after it; U+FFFD when the pair is no character.
  char16_t Pair(uint8_t lead, uint8_t trail) const {
    return pairs_[lead] ? (*pairs_[lead])[trail] : u'\uFFFD';
  }

 private:
  explicit CodePageDecoder(int32_t code_page) : code_page_(code_page) {}
  static std::unique_ptr<CodePageDecoder> Make(int32_t code_page);

  int32_t code_page_;
  std::array<char16_t, 256> single_{};
  std::array<std::unique_ptr<std::array<char16_t, 256>>, 256> pairs_;
};

}  // namespace vorn::platform
