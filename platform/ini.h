#pragma once
// Ini files, read with the two sets of rules the settings readers rely on.
// Texts are Windows-1252 bytes; section and key names compare ignoring 1252 case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// One parsed ini file: sections in file order, entries in file order. Lines end with
// CR LF, LF or a CR alone, as Windows reads them. As with both Windows readers, a
// section that appears twice is looked up in its first occurrence only.
class IniData {
 public:
  struct Entry {
    std::string section;
    std::string key;
    std::string value;         // trimmed, quotes kept
    size_t section_index = 0;  // which [section] line the entry follows
  };

  static IniData Parse(std::string_view bytes);
  // The file `path`. A missing file (ENOENT) reads as empty, as the Windows profile
  // readers read it. A file that is there but cannot be opened or read gives nothing,
  // with errno telling why and `error` naming the file and the system's reason: it is
  // never taken for an empty file, whose defaults a writer would then put over what
  // the file holds. File names compare without case, as on Windows: when `path` does
  // not exist, its last component is looked up ignoring 1252 case in its folder.
  [[nodiscard]] static std::optional<IniData> Load(const std::string& path,
                                                   std::string* error = nullptr);

  // First entry of the key in the first section of that name, or nothing.
  const Entry* Find(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  std::vector<std::string> Keys(std::string_view section) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<std::string> sections_;
  std::vector<Entry> entries_;
};

// The Windows private-profile reader: an absent key gives the default without its
// trailing blanks; a present key gives its value trimmed, with one matching pair of
// single or double quotes removed, cut to buffer_size - 1 characters. Comment lines
// begin with ';'.
class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(IniData data) : data_(std::move(data)) {}
  // As IniData::Load.
  [[nodiscard]] static std::optional<ProfileFile> Load(const std::string& path,
                                                       std::string* error = nullptr) {
    auto data = IniData::Load(path, error);
    if (!data) return std::nullopt;
    return ProfileFile(std::move(*data));
  }
  static ProfileFile Parse(std::string_view bytes) { return ProfileFile(IniData::Parse(bytes)); }

  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t buffer_size = 256) const;
  bool HasKey(std::string_view section, std::string_view key) const {
    return data_.Find(section, key) != nullptr;
  }
  const IniData& Data() const { return data_; }

 private:
  IniData data_;
};

// The in-memory ini reader: values as written (trimmed), no quote removal.
class MemIniFile {
 public:
  MemIniFile() = default;
  explicit MemIniFile(IniData data) : data_(std::move(data)) {}
  // As IniData::Load.
  [[nodiscard]] static std::optional<MemIniFile> Load(const std::string& path,
                                                      std::string* error = nullptr) {
    auto data = IniData::Load(path, error);
    if (!data) return std::nullopt;
    return MemIniFile(std::move(*data));
  }
  static MemIniFile Parse(std::string_view bytes) { return MemIniFile(IniData::Parse(bytes)); }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Whole-text integer (decimal, or hexadecimal after '$' or "0x"); otherwise the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
  }
  bool HasKey(std::string_view section, std::string_view key) const {
    return data_.Find(section, key) != nullptr;
  }
  const IniData& Data() const { return data_; }

 private:
  IniData data_;
};

// One WritePrivateProfileString call: `value` set for `key` of `section`, or, with
// `erase`, the key removed (the call with no value).
struct ProfileWrite {
  std::string section;
  std::string key;
  std::string value;
  bool erase = false;
};

// The Windows private-profile writer's rules, applied to a file's bytes. The key's
// line in the first section of that name (the one the readers look in) is replaced by
// "key=value", the key keeping its spelling in the file; a missing key is added after
// the last entry of its section (after the section line when it has none); a missing
// section is added at the end of the file. Every other line, comment and section stays
// as it was, each line keeping its own end. An erase removes the key's line from that
// section and changes nothing when there is none. New lines end as the file's first line does
// (CR LF, LF or CR; CR LF in a new file). The value is written as given, without quotes
// or escapes; it is cut at a line break or a NUL, which would otherwise start a line of
// its own. Nothing, with `error`, when a
// section or key name could not be read back (empty, blanks at either end, a line break,
// ']' in a section, '=' in a key, a key beginning with ';' or '[').
[[nodiscard]] std::optional<std::string> ApplyProfileWrites(std::string_view bytes,
                                                            const std::vector<ProfileWrite>& writes,
                                                            std::string* error = nullptr);

// Applies the writes, in order, to the file `path` and replaces it atomically (the
// file keeps its mode; a new one gets 0600). The file is found without regard to letter
// case when `path` does not exist, as the readers find it; a missing file is created
// (its folder must exist). False, with `error`, when the file cannot be read or
// written or a name is refused; the file is then as before.
[[nodiscard]] bool WriteProfileStrings(const std::string& path,
                                       const std::vector<ProfileWrite>& writes,
                                       std::string* error = nullptr);
[[nodiscard]] inline bool WriteProfileString(const std::string& path, std::string_view section,
                                             std::string_view key, std::string_view value,
                                             std::string* error = nullptr) {
  return WriteProfileStrings(path, {{std::string(section), std::string(key), std::string(value)}},
                             error);
}

// Whole-text integer conversion with the rules of the Windows run time's StrToInt:
// optional sign, decimal digits, or '$' / "0x" followed by hexadecimal digits.
[[nodiscard]] std::optional<int32_t> StrToIntStrict(std::string_view text);

}  // namespace vorn::platform
