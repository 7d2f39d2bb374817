/*
 * Trims, changes case and compares text by fixed rules. The public trim functions share one
 * template for narrow and UTF-16 text and return views into the caller's characters, so those must
 * outlive the result. The 1252 string functions run each character through a single-byte upper or
 * lower mapping, while the ASCII ones leave bytes above 0x7F alone.
 */
#include "platform/text.h"

#include <type_traits>

#include "platform/cp1252.h"

namespace vorn::platform {
namespace {

template <class C>
bool IsBlank(C c, Blanks blanks) {
  switch (blanks) {
    case Blanks::kSpaces:
      return c == C(' ');
    case Blanks::kSpacesAndTabs:
      return c == C(' ') || c == C('\t');
    case Blanks::kControls:
      // Unsigned, so that the 1252 letters above 0x7F are never blanks.
      return std::make_unsigned_t<C>(c) <= ' ';
  }
  return false;
}

// The emptiness tests come first, since front and back need a character; a text of blanks alone
// ends as an empty view.
template <class C>
std::basic_string_view<C> TrimEnds(std::basic_string_view<C> text, Blanks blanks, bool left,
                                   bool right) {
  while (left && !text.empty() && IsBlank(text.front(), blanks)) text.remove_prefix(1);
  while (right && !text.empty() && IsBlank(text.back(), blanks)) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view Trim(std::string_view text, Blanks blanks) {
  return TrimEnds(text, blanks, true, true);
}

std::u16string_view Trim(std::u16string_view text, Blanks blanks) {
  return TrimEnds(text, blanks, true, true);
}

std::string_view TrimLeft(std::string_view text, Blanks blanks) {
  return TrimEnds(text, blanks, true, false);
}

std::string_view TrimRight(std::string_view text, Blanks blanks) {
  return TrimEnds(text, blanks, false, true);
}

uint8_t Cp1252Upper(uint8_t b) {
  if (b >= 'a' && b <= 'z') return uint8_t(b - 32);
  // Capitals sit 32 below their small letters here: é 0xE9 becomes É 0xC9. 0xF7 is the division
  // sign, and 0xFF is left to the switch because 0xFF - 32 would give 0xDF, which is ß.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return uint8_t(b - 32);
  switch (b) {
    case 0x9A:
      return 0x8A;  // š
    case 0x9C:
      return 0x8C;  // œ
    case 0x9E:
      return 0x8E;  // ž
    case 0xFF:
      return 0x9F;  // ÿ
    default:
      return b;
  }
}

uint8_t Cp1252Lower(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return uint8_t(b + 32);
  // 0xD7 is the multiplication sign; stopping at 0xDE keeps ß (0xDF) as it is.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return uint8_t(b + 32);
  switch (b) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return b;
  }
}

std::string Cp1252UpperCase(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(Cp1252Upper(uint8_t(ch)));
  return out;
}

std::string Cp1252LowerCase(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(Cp1252Lower(uint8_t(ch)));
  return out;
}

bool Cp1252EqualNoCase(std::string_view a, std::string_view b) {
  // Lengths can be compared first because the mapping turns one byte into one byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Cp1252Upper(uint8_t(a[i])) != Cp1252Upper(uint8_t(b[i]))) return false;
  }
  return true;
}

std::u16string Cp1252UpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (auto& c : upper) {
    const uint8_t b = CharToCp1252(c);
    // A '?' that was not one in the text marks a character outside 1252; without this skip it
    // would be overwritten with a question mark.
    if (b == '?' && c != u'?') continue;
    c = Cp1252ToChar(Cp1252Upper(b));
  }
  return upper;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string LowerHex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0xA7 gives "a7".
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 15]);
  }
  return text;
}

}  // namespace vorn::platform
