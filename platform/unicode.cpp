#include "platform/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <utility>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::platform {

namespace {

// `text` in the normal form of `form`; as it is when ICU fails.
std::u16string Normalized(const UNormalizer2* form, std::u16string text) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = int32_t(text.size());
  if (unorm2_isNormalized(form, source, length, &status) && U_SUCCESS(status)) return text;
  // Normalising seldom lengthens a text (a few letters that are never composed, such as
  // U+0958, come out as two): a buffer too short is made as long as ICU asks.
  std::u16string out(text.size(), u'\0');
  status = U_ZERO_ERROR;
  int32_t n = unorm2_normalize(form, source, length, reinterpret_cast<UChar*>(out.data()),
                               int32_t(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(size_t(n), u'\0');
    status = U_ZERO_ERROR;
    n = unorm2_normalize(form, source, length, reinterpret_cast<UChar*>(out.data()),
                         int32_t(out.size()), &status);
  }
  if (U_FAILURE(status)) return text;
  out.resize(size_t(n));
  return out;
}

// `utf8` with each stretch of valid UTF-8 changed by `change` (UTF-16 to UTF-16) and
// each byte that is not UTF-8 kept where it stands. A stretch ends only at such a byte,
// so a text gives the same wherever it stands in a longer one, up to a character that
// combines with those before it.
template <class Change>
std::string ByValidStretches(std::string_view utf8, Change change) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    char32_t c = 0;
    while (i < utf8.size() && NextUtf8Strict(utf8, i, c)) {
    }
    if (i > start) out += Utf16ToUtf8(change(Utf8ToUtf16(utf8.substr(start, i - start))));
    if (i < utf8.size()) out += utf8[i++];
  }
  return out;
}

const UNormalizer2* Form(const UNormalizer2* (*instance)(UErrorCode*)) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* form = instance(&status);
  return U_SUCCESS(status) ? form : nullptr;
}

}  // namespace

std::string ComposedUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  const UNormalizer2* nfc = Form(&unorm2_getNFCInstance);
  if (!nfc) return std::string(utf8);
  return ByValidStretches(utf8,
                          [nfc](std::u16string text) { return Normalized(nfc, std::move(text)); });
}

std::string FileNameKey(std::string_view utf8) {
  if (IsAscii(utf8)) return AsciiLowerCase(utf8);
  const UNormalizer2* nfd = Form(&unorm2_getNFDInstance);
  const UNormalizer2* nfc = Form(&unorm2_getNFCInstance);
  if (!nfd || !nfc) return AsciiLowerCase(utf8);
  return ByValidStretches(utf8, [nfd, nfc](std::u16string text) {
    // Decomposed first, so that a letter whose other case has no composed form (J and
    // U+030C beside U+01F0, I and U+0307 beside U+0130) folds by its base letter; then
    // each character by its simple folding (ICU's, one character for one: ß stays
    // apart from "ss", as Windows keeps them); then composed.
    const std::u16string decomposed = Normalized(nfd, std::move(text));
    std::u16string folded;
    folded.reserve(decomposed.size());
    for (int32_t i = 0; i < int32_t(decomposed.size());) {
      UChar32 c = 0;
      U16_NEXT(decomposed.data(), i, int32_t(decomposed.size()), c);
      const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      UChar units[U16_MAX_LENGTH];
      int32_t n = 0;
      U16_APPEND_UNSAFE(units, n, f);  // room for a pair
      folded.append(reinterpret_cast<const char16_t*>(units), size_t(n));
    }
    return Normalized(nfc, std::move(folded));
  });
}

bool StartsWithByteOrderMark(std::string_view bytes) {
  return bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
}

std::string TextFileAs1252(std::string_view bytes) {
  if (!StartsWithByteOrderMark(bytes)) return std::string(bytes);
  return Utf8ToCp1252(ComposedUtf8(bytes.substr(kUtf8ByteOrderMark.size())));
}

}  // namespace vorn::platform
