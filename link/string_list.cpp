/*
 * Converts between a block of text and its lines.
 */
#include "link/string_list.h"

namespace vorn::link {

StringList LoadStringList(std::span<const uint8_t> text) {
  StringList lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(reinterpret_cast<const char*>(text.data() + start), i - start);
      // CR LF is skipped as one ending, so "a\r\n\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // After a final ending `start` equals the size, so no empty line is added.
  if (start < text.size()) {
    lines.emplace_back(reinterpret_cast<const char*>(text.data() + start), text.size() - start);
  }
  return lines;
}

std::string StringListText(const StringList& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace vorn::link
