#pragma once
// The per-user settings store: our stand-in for a registry key of the current user
// (the portable client's and the configuration program's "\Software\Talvenoriks\Vorn\Portable").
//
// Place. One file per key under the store folder, by default
// $XDG_CONFIG_HOME/vorn/registry/ (~/.config/vorn/registry/). The key's path is split at
// either slash, each component lower-cased by Windows-1252 rules (key names compare
// without case); every component but the last is a folder, the last names the file
// "<component>.conf":
//   \Software\Talvenoriks\Vorn\Portable -> <store>/software/talvenoriks/vorn/portable.conf
// Folders are created with mode 0700, the file with 0600. Writers serialise on an
// exclusive flock of "<file>.lock" beside it; every change rewrites the file atomically
// (temporary file, fsync, rename, fsync of the folder), so readers need no lock.
//
// File format: UTF-8 text, one value per line, LF line ends:
//   # vorn settings store 1
//   text<TAB>TERMINALNAME<TAB>portable
//   int32<TAB>SMTPPORT<TAB>25
// Empty lines and lines beginning with '#' are comments. The type is "text" or "int32"
// (decimal, -2147483648 to 2147483647). In names and values the bytes below 0x20,
// 0x7F and '%' are written as '%' and two upper-case hexadecimal digits; nothing else
// is escaped, so blanks, backslashes and letters stand as they are. Value names compare
// ignoring 1252 case and the first line of a name wins. A line of another type reads as
// a wrongly typed value; a line that does not parse reads as absent. Both are kept as
// written when the file is rewritten.
//
// Names and texts are Windows-1252 bytes, as everywhere in the engine; a character of
// the file that 1252 lacks reads as '?' there. A text that names a folder of this
// computer (whose letters may be any) is read and written whole in UTF-8 instead
// (ReadTextUtf8, WriteTextUtf8); one that 1252 can hold is the same line either way.
// The store holds no secret of its own: what must not be kept in the clear is protected
// by its owner before it is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

enum class SettingsStatus {
  kOk,
  kMissing,    // no value of that name
  kWrongType,  // a value of that name exists with another type
};

template <typename T>
struct SettingsValue {
  SettingsStatus status = SettingsStatus::kMissing;
  T value{};  // meaningful only with kOk
  bool ok() const { return status == SettingsStatus::kOk; }
};

// One line of a store file.
struct SettingsLine {
  std::string type;   // "text", "int32", another word, or empty for a line kept as written
  std::string name;   // 1252
  std::string value;  // 1252 text, or the decimal text of an int32
  std::string raw;    // the line as read (empty for a line set through the store)
  // The value as the file holds it (UTF-8); empty: `value`'s UTF-8 form.
  std::string value_utf8;
  bool operator==(const SettingsLine&) const = default;
};

// The store's escaping of names and values, also used by other small records of ours:
// the bytes below 0x20, 0x7F and '%' as "%HH", and back (nothing when an escape is
// malformed); a whole decimal int32 (nothing otherwise).
std::string EscapeStoreText(std::string_view text);
[[nodiscard]] std::optional<std::string> UnescapeStoreText(std::string_view field);
[[nodiscard]] std::optional<int32_t> ParseStoreInt32(std::string_view text);

// Store files to and from text, exposed for tests and fuzzing.
std::vector<SettingsLine> ParseSettingsText(std::string_view text);
std::string FormatSettingsText(const std::vector<SettingsLine>& lines);

class SettingsStore {
 public:
  enum class Mode {
    kReadOnly,   // the key must exist
    kReadWrite,  // the key is created when missing
  };

  // The default store folder, $XDG_CONFIG_HOME/vorn/registry/ (ends with '/').
  static std::string DefaultFolder();

  // Opens `key` (1252 text such as "\Software\Talvenoriks\Vorn\Portable") in the store
  // folder `folder` (the default folder when empty). Nothing, with `error` saying why,
  // when the key is missing in read-only mode, cannot be read or cannot be created.
  [[nodiscard]] static std::optional<SettingsStore> Open(std::string_view key, Mode mode,
                                                         std::string* error = nullptr,
                                                         const std::string& folder = {});
  // Read-only, for a reader whose defaults stand for a key that does not exist: true, with
  // `store` the key, or empty when the key does not exist (ENOENT, or a store folder that
  // is a file: ENOTDIR); false, with `error` saying why (the file and the system's
  // reason), when the key cannot be read. A key that cannot be read is never taken for a
  // missing one, whose defaults would stand for its values.
  [[nodiscard]] static bool ReadIfPresent(std::string_view key, std::optional<SettingsStore>& store,
                                          std::string* error = nullptr,
                                          const std::string& folder = {});

  // The values as they were when the key was opened or last written through this object.
  SettingsValue<std::string> ReadText(std::string_view name) const;
  SettingsValue<int32_t> ReadInt32(std::string_view name) const;
  // A text value as the file holds it, in UTF-8: every letter kept, those 1252 lacks too.
  SettingsValue<std::string> ReadTextUtf8(std::string_view name) const;

  // Sets one value (creating it, or replacing it whatever its type; a name already
  // present keeps its spelling). The file is read again under the lock first, so
  // values that another program wrote meanwhile are kept. False, with `error`, when
  // the key was opened read-only or the file cannot be written; the file is then as before.
  [[nodiscard]] bool WriteText(std::string_view name, std::string_view value,
                               std::string* error = nullptr);
  [[nodiscard]] bool WriteInt32(std::string_view name, int32_t value, std::string* error = nullptr);
  // A text value given in UTF-8 (`name` stays 1252). A text 1252 can hold is written as
  // WriteText writes its 1252 form, byte for byte, and ReadText reads it back so; one it
  // cannot reads back whole only through ReadTextUtf8.
  [[nodiscard]] bool WriteTextUtf8(std::string_view name, std::string_view utf8,
                                   std::string* error = nullptr);

  Mode mode() const { return mode_; }
  const std::string& FilePath() const { return path_; }

 private:
  SettingsStore(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {}
  // Open; `read_error` the errno of a read-only key's read that failed (ENOENT: missing).
  static std::optional<SettingsStore> OpenKey(std::string_view key, Mode mode, std::string* error,
                                              const std::string& folder, int& read_error);
  [[nodiscard]] bool Write(std::string_view type, std::string_view name, std::string_view value,
                           std::string_view value_utf8, std::string* error);
  const SettingsLine* Find(std::string_view name) const;

  std::string path_;
  Mode mode_;
  std::vector<SettingsLine> lines_;
};

}  // namespace vorn::platform
