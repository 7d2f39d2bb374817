/*
 * Both directions size a string first, let libsodium write into it, then cut it to the text or
 * bytes proper.
 */
#include "platform/base64.h"

#include <sodium.h>

namespace vorn::platform {

std::string EncodeBase64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the library's terminating zero
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view text, const char* ignore) {
  // Never empty: the library wants a buffer even for no bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // With no end pointer given, the library fails on text it cannot consume whole.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), ignore, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Eight characters get a 9-byte buffer; "QUJDREU=" fills 5 of them.
  bytes.resize(length);
  return bytes;
}

}  // namespace vorn::platform
