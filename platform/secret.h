#pragma once
// Secrets kept for the current user (the mail password), our stand-in for the per-user
// data protection of Windows. A protected value is
//   kProtectedPrefix + base64(nonce || secretbox(clear text))
// sealed with libsodium's secretbox under a key of this user alone: 32 random bytes in
// $XDG_CONFIG_HOME/vorn/secret.key (folder 0700, file 0600), made on first use. The
// text is plain ASCII, so it can be kept wherever the clear text could be. A value
// without the prefix was stored in the clear by an older writer and reads as it stands.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

constexpr std::string_view kProtectedPrefix = "{vorn-sealed-1}";

// The default key file, $XDG_CONFIG_HOME/vorn/secret.key.
std::string SecretKeyPath();

bool IsProtectedSecret(std::string_view stored);

// The protected form of `clear` (any bytes). Nothing, with `error`, when the key file
// cannot be read or made; the clear text is then never to be stored. `key_path` empty:
// SecretKeyPath().
[[nodiscard]] std::optional<std::string> ProtectSecret(std::string_view clear,
                                                       std::string* error = nullptr,
                                                       const std::string& key_path = {});

// The clear text of a stored value: a value stored in the clear as it stands, a
// protected one opened with the key. Nothing, with `error`, when a protected value
// cannot be opened (no key, another user's key, a damaged value); no key file is made.
// A key file that another user owns or that others may read is refused, with the reason.
// `key_unusable`, when given, tells a key file that is there but could not be read (the
// system's reason in `error`) or is refused from a key that is missing or does not open
// the value: the value may well open with that key, and is not to be taken for lost.
[[nodiscard]] std::optional<std::string> UnprotectSecret(std::string_view stored,
                                                         std::string* error = nullptr,
                                                         const std::string& key_path = {},
                                                         bool* key_unusable = nullptr);

// Overwrites a clear text where it lives, its whole buffer, and empties it.
void WipeSecret(std::string& secret);

}  // namespace vorn::platform
