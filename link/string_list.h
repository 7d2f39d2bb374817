#pragma once
// The string lists that hold embedded rich texts and text answers: lines of
// Windows-1252 bytes, loaded from a text stream and saved back as text.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::link {

using StringList = std::vector<std::string>;

// Splits a text into lines: CR, LF and CR LF each end a line; a last line without an
// ending is kept, an ending at the very end adds no empty line.
StringList LoadStringList(std::span<const uint8_t> text);
// Each line followed by CR LF.
std::string StringListText(const StringList& lines);

}  // namespace vorn::link
