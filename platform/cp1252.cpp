/*
 * Converts between 1252, UTF-8 and UTF-16 one character at a time, with one table for bytes 0x80
 * to 0x9F serving both directions and the other bytes equal to Latin-1. The two UTF-8 readers
 * accept the same sequences but treat bad input differently. NextUtf8 moves on and yields U+FFFD,
 * so the conversions always finish, while NextUtf8Strict refuses and stays where it was, which
 * suits validation.
 */
#include "platform/cp1252.h"

#include <array>

namespace vorn::platform {
namespace {

// 0x80..0x9F; the undefined bytes keep their own value as C1 controls.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Does not check c: callers replace lone surrogates beforehand. U+20AC takes three bytes, E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[i]; returns U+FFFD for a malformed sequence.
char32_t NextUtf8(std::string_view s, size_t& i) {
  // The first byte is consumed before it is judged, so every call advances and the callers' loops
  // end. The caller ensures i is inside s.
  auto b = uint8_t(s[i++]);
  if (b < 0x80) return b;
  int extra = 0;
  char32_t c = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    c = b & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is left for the next call: E2 41 gives U+FFFD, then 'A'.
    if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (uint8_t(s[i++]) & 0x3F);
  }
  // The least value that needs each number of continuation bytes. C0 80 decodes to 0, below 0x80,
  // and is refused as overlong.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

}  // namespace

bool NextUtf8Strict(std::string_view s, size_t& i, char32_t& c) {
  const uint8_t b = uint8_t(s[i]);
  int extra = 0;
  char32_t min = 0;
  if (b < 0x80) {
    c = b;
  } else if ((b & 0xE0) == 0xC0) {
    c = b & 0x1F, extra = 1, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    c = b & 0x0F, extra = 2, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    c = b & 0x07, extra = 3, min = 0x10000;
  } else {
    return false;
  }
  // i + extra is the index of the last byte needed, so this one test covers the loop's reads.
  if (i + size_t(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t next = uint8_t(s[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // Moving i only here leaves it untouched on failure; c may by then hold a partial value.
  i += size_t(extra) + 1;
  return true;
}

char16_t Cp1252ToChar(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return char16_t(b);
}

uint8_t CharToCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
  // The table is not in order of value, hence the plain search. U+20AC sits at index 0 and gives
  // 0x80; U+0080 is not in the table and gives '?'.
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return uint8_t(0x80 + i);
  }
  return '?';
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) out.push_back(Cp1252ToChar(uint8_t(ch)));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A surrogate pair is one character, and 1252 has none of them.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      out.push_back('?');
      continue;
    }
    // A lone surrogate also ends up here and becomes '?'.
    out.push_back(char(CharToCp1252(c)));
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // A guess, not a limit: characters above 0x7F take two or three bytes, and the string grows if
  // needed.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) AppendUtf8(out, Cp1252ToChar(uint8_t(ch)));
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  char32_t c = 0;
  while (i < s.size()) {
    if (!NextUtf8Strict(s, i, c)) return false;
  }
  return true;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextUtf8(utf8, i);
    // The range test comes before the cast, which would otherwise turn U+10041 into 'A'. U+FFFD
    // has no 1252 byte, so malformed input gives '?'.
    out.push_back(c > 0xFFFF ? '?' : char(CharToCp1252(char16_t(c))));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough in every case: a character never takes more UTF-16 units than it took bytes.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      // The 20 bits left are split ten and ten: U+1F600 becomes D83D DE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace vorn::platform
