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

// `utf8` in the composed normal form (NFC). Bytes that are not UTF-8 stay as they are,
// and each stretch of valid UTF-8 between them is composed on its own: a name reads the
// same alone as in the file that holds it, whatever other bytes the file has.
std::string ComposedUtf8(std::string_view utf8);

// The key under which two file names (UTF-8) are one name: decomposed (NFD), each
// character folded by its simple case folding, composed again (NFC). Names that differ
// only in the case of a letter or in the form of an accent share a key, whichever case
// a letter composes in ("\u01F0" and "J\u030C", "i\u0307" and "\u0130"); distinct
// letters keep distinct keys (\u0141 and \u015A), and so do "\u00DF" and "ss" (one
// character is not two). Bytes that are not valid UTF-8 are kept, the valid text around
// them keyed as above.
std::string FileNameKey(std::string_view utf8);

// Whether `bytes` begin with the UTF-8 byte-order mark.
bool StartsWithByteOrderMark(std::string_view bytes);

// A text file's bytes as the system's 1252 text. A file that begins with the UTF-8
// byte-order mark says it is UTF-8: the mark is dropped and the rest is composed and
// converted (characters without a 1252 byte become '?'). Any other file is 1252 as
// it stands.
std::string TextFileAs1252(std::string_view bytes);

}  // namespace vorn::platform
