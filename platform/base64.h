#pragma once
// Base64 with the standard alphabet and padding (RFC 4648), through libsodium. The
// decoder is strict: a character outside the alphabet, missing or misplaced padding,
// or bits left over in the last group refuse the whole text. Only the characters the
// caller names as ignorable (the line breaks of a MIME body) are passed over.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

std::string EncodeBase64(std::string_view bytes);

// The bytes of `text`; nothing when it is not valid Base64. `ignore`: characters that
// may appear anywhere and are skipped.
[[nodiscard]] std::optional<std::string> DecodeBase64(std::string_view text,
                                                      const char* ignore = nullptr);

}  // namespace vorn::platform
