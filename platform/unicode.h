#pragma once
// Names and texts from other programs as they write them: one Unicode normal form for
// names (macOS tools write "e" followed by a combining accent where Windows writes "é"),
// and text files that begin with the UTF-8 byte-order mark (as Windows editors save
// them). The normal form comes from ICU.
#include <string>
#include <string_view>

namespace vorn::platform {

// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// `utf8` in the composed normal form (NFC); a text that is not valid UTF-8 is returned
// as it is.
std::string ComposedUtf8(std::string_view utf8);

// The key under which two file names (UTF-8) are one name, as a Windows file system
// compares them: composed, then upper-cased by the 1252 rules (platform/text.h).
// Characters outside 1252 keep their case, so two distinct names never share a key
// (Ł and Ś stay apart). Bytes that are not valid UTF-8 are kept, their ASCII letters
// upper-cased.
std::string FileNameKey(std::string_view utf8);

// Whether `bytes` begin with the UTF-8 byte-order mark.
bool StartsWithByteOrderMark(std::string_view bytes);

// A text file's bytes as the system's 1252 text. A file that begins with the UTF-8
// byte-order mark says it is UTF-8: the mark is dropped and the rest is composed and
// converted (characters without a 1252 byte become '?'). Any other file is 1252 as
// it stands.
std::string TextFileAs1252(std::string_view bytes);

}  // namespace vorn::platform
