#include "platform/unicode.h"

#include <unicode/unorm2.h>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::platform {

std::string ComposedUtf8(std::string_view utf8) {
  if (IsAscii(utf8) || !IsValidUtf8(utf8)) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(utf8);
  const std::u16string text = Utf8ToUtf16(utf8);
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = int32_t(text.size());
  if (unorm2_isNormalized(nfc, source, length, &status) && U_SUCCESS(status)) {
    return std::string(utf8);
  }
  // Composing seldom lengthens a text (a few letters that are never composed, such as
  // U+0958, come out as two): a buffer too short is made as long as ICU asks.
  std::u16string composed(text.size(), u'\0');
  status = U_ZERO_ERROR;
  int32_t n = unorm2_normalize(nfc, source, length, reinterpret_cast<UChar*>(composed.data()),
                               int32_t(composed.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    composed.assign(size_t(n), u'\0');
    status = U_ZERO_ERROR;
    n = unorm2_normalize(nfc, source, length, reinterpret_cast<UChar*>(composed.data()),
                         int32_t(composed.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  composed.resize(size_t(n));
  return Utf16ToUtf8(composed);
}

std::string FileNameKey(std::string_view utf8) {
  if (IsAscii(utf8) || !IsValidUtf8(utf8)) return AsciiUpperCase(utf8);
  return Utf16ToUtf8(Cp1252UpperCase(Utf8ToUtf16(ComposedUtf8(utf8))));
}

bool StartsWithByteOrderMark(std::string_view bytes) {
  return bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
}

std::string TextFileAs1252(std::string_view bytes) {
  if (!StartsWithByteOrderMark(bytes)) return std::string(bytes);
  return Utf8ToCp1252(ComposedUtf8(bytes.substr(kUtf8ByteOrderMark.size())));
}

}  // namespace vorn::platform
