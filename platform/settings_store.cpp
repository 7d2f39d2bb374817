/*
 * Keeps typed name and value pairs in one text file per key, held in memory as a list of lines.
 * OpenKey turns a key into a file path and loads the file through ReadStoreFile and
 * ParseSettingsText; the Read methods then search that list without touching the disk. Write takes
 * the lock, reads the file afresh, changes one line, replaces the file with the text
 * FormatSettingsText builds, and last replaces the object's own list. Lines it does not change go
 * back from their raw text, so comments and unparsed lines survive.
 */
#include "platform/settings_store.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vorn::platform {
namespace {

// Tab and newline fall below 0x20, so an escaped field can never split a line or a column; '%' is
// escaped so that unescaping is unambiguous.
bool NeedsEscape(uint8_t b) {
  return b < 0x20 || b == 0x7F || b == '%';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::string_view kTextType = "text";
constexpr std::string_view kInt32Type = "int32";
constexpr std::string_view kHeader = "# vorn settings store 1";

// One typed line, or nothing when the line does not parse.
std::optional<SettingsLine> ParseLine(std::string_view line) {
  // The first two tabs split the line, and the type must not be empty. A further raw tab is no
  // separator: it stays in the value.
  size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos || tab1 == 0) return std::nullopt;
  size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return std::nullopt;
  auto name = UnescapeStoreText(line.substr(tab1 + 1, tab2 - tab1 - 1));
  auto value = UnescapeStoreText(line.substr(tab2 + 1));
  if (!name || !value) return std::nullopt;
  SettingsLine out;
  out.type = std::string(line.substr(0, tab1));
  out.name = Utf8ToCp1252(*name);
  out.value = Utf8ToCp1252(*value);
  // The number is brought to its plain decimal form, so "007" is held as "7", while text such as
  // "7x" or a number out of range makes the whole line unparsed.
  if (out.type == kInt32Type) {
    auto v = ParseStoreInt32(out.value);
    if (!v) return std::nullopt;
    out.value = std::to_string(*v);
  } else {
    out.value_utf8 = std::move(*value);
  }
  return out;
}

// Serialises the store's writers for the length of one change.
class WriterLock {
 public:
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  bool Acquire(const std::string& lock_path, std::string* error) {
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      if (error) *error = "cannot open the lock file " + lock_path + ": " + strerror(errno);
      return false;
    }
    // On failure the descriptor stays in fd_, and the destructor closes it.
    if (!LockFile(fd_, LOCK_EX)) {
      if (error) *error = "cannot lock " + lock_path + ": " + strerror(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Reads the store file: 0, or the errno of the failure with `error` filled. A missing
// file is an empty key when `missing_ok`.
int ReadStoreFile(const std::string& path, bool missing_ok, std::vector<SettingsLine>& lines,
                  std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    int err = errno;
    if (err == ENOENT && missing_ok) {
      lines.clear();
      return 0;
    }
    if (error) *error = "cannot read the settings file " + path + ": " + strerror(err);
    return err;
  }
  lines = ParseSettingsText(text);
  return 0;
}

// Comments and lines that did not parse have an empty type, so they never match, not even an empty
// name.
bool SameName(const SettingsLine& line, std::string_view name) {
  return !line.type.empty() && Cp1252EqualNoCase(line.name, name);
}

}  // namespace

std::string EscapeStoreText(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    uint8_t b = uint8_t(c);
    if (NeedsEscape(b)) {
      out += '%';
      // High half first: a tab (0x09) becomes "%09" and '%' (0x25) becomes "%25".
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> UnescapeStoreText(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // Both digits must lie inside the field: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65,
    // the letter A.
    if (i + 2 >= field.size()) return std::nullopt;
    int hi = HexDigit(field[i + 1]);
    int lo = HexDigit(field[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<int32_t> ParseStoreInt32(std::string_view text) {
  int32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer must reach the end of the text, so "25x" is refused as well as an empty or
  // overflowing number.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return v;
}

std::vector<SettingsLine> ParseSettingsText(std::string_view text) {
  std::vector<SettingsLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // A last line without a newline still counts; pos then passes the end and stops the loop. A
    // newline at the very end adds no empty line.
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    SettingsLine entry;
    if (!line.empty() && line.front() != '#') {
      if (auto typed = ParseLine(line)) entry = std::move(*typed);
    }
    // Kept for each line, parsed or not, but without its trailing carriage returns, so a rewrite
    // ends such lines with a bare newline.
    entry.raw = std::string(line);
    lines.push_back(std::move(entry));
  }
  return lines;
}

std::string FormatSettingsText(const std::vector<SettingsLine>& lines) {
  std::string out;
  for (const auto& l : lines) {
    // Raw text wins over the fields, so whoever changes a field must clear raw, as Write does.
    // With raw and type both empty this is a blank line.
    if (!l.raw.empty() || l.type.empty()) {
      out += l.raw;
    } else {
      out += l.type;
      out += '\t';
      out += EscapeStoreText(Cp1252ToUtf8(l.name));
      out += '\t';
      out += EscapeStoreText(l.value_utf8.empty() ? Cp1252ToUtf8(l.value) : l.value_utf8);
    }
    out += '\n';
  }
  return out;
}

std::string SettingsStore::DefaultFolder() {
  return ConfigFolder() + "vorn/registry/";
}

std::optional<SettingsStore> SettingsStore::Open(std::string_view key, Mode mode,
                                                 std::string* error, const std::string& folder) {
  int read_error = 0;
  return OpenKey(key, mode, error, folder, read_error);
}

bool SettingsStore::ReadIfPresent(std::string_view key, std::optional<SettingsStore>& store,
                                  std::string* error, const std::string& folder) {
  int read_error = 0;
  store = OpenKey(key, Mode::kReadOnly, error, folder, read_error);
  // A store folder that is a file (ENOTDIR) holds no key either; a save tells that it
  // cannot write there.
  if (!store && (read_error == ENOENT || read_error == ENOTDIR)) {
    // OpenKey has already filled the error for the missing key, which counts as success here.
    if (error) error->clear();
    return true;
  }
  return store.has_value();
}

// Only a read-only open sets `read_error`. A malformed key leaves the caller's 0 in place, so
// ReadIfPresent reports it as a failure and not as a missing key.
std::optional<SettingsStore> SettingsStore::OpenKey(std::string_view key, Mode mode,
                                                    std::string* error, const std::string& folder,
                                                    int& read_error) {
  auto fail = [&](const std::string& why) -> std::optional<SettingsStore> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string shown = Cp1252ToUtf8(key);
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs one step past the end so that the last component is closed like the others. Leading,
  // doubled and trailing slashes give empty components, which are skipped.
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != '\\' && key[i] != '/') continue;
    std::string_view part = key.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    for (char c : part) {
      if (uint8_t(c) < 0x20) return fail("invalid character in the settings key \"" + shown + "\"");
    }
    // Either name would make the path leave or repeat a folder instead of naming one under the
    // store.
    if (part == "." || part == "..") return fail("invalid settings key \"" + shown + "\"");
    // Lower-cased while still 1252 bytes, then converted for the file name.
    parts.push_back(Cp1252ToUtf8(Cp1252LowerCase(part)));
  }
  if (parts.empty()) return fail("empty settings key");

  std::string dir = folder.empty() ? DefaultFolder() : WithSlash(folder);
  for (size_t i = 0; i + 1 < parts.size(); ++i) dir += parts[i] + "/";
  SettingsStore store(dir + parts.back() + ".conf", mode);

  if (mode == Mode::kReadOnly) {
    std::string why;
    int err = ReadStoreFile(store.path_, false, store.lines_, &why);
    read_error = err;
    if (err == ENOENT) {
      return fail("settings key \"" + shown + "\" not found (" + store.path_ + ")");
    }
    if (err != 0) return fail(why);
    return store;
  }

  std::string why;
  if (!MakeFolders(dir, &why)) return fail("cannot create the settings folder: " + why);
  // The folder must exist before the lock file can be made in it. The lock is held until the
  // return, so two programs opening the same new key cannot both create it.
  WriterLock lock;
  if (!lock.Acquire(store.path_ + ".lock", error)) return std::nullopt;
  if (ReadStoreFile(store.path_, true, store.lines_, error) != 0) return std::nullopt;
  if (!FileExists(store.path_)) {
    // Creating the key: an empty file with its header.
    store.lines_.push_back({{}, {}, {}, std::string(kHeader)});
    if (!WriteFileAtomic(store.path_, FormatSettingsText(store.lines_), error, 0600)) {
      return std::nullopt;
    }
  }
  return store;
}

// The pointer leads into lines_ and does not outlive the next successful Write, which replaces
// that list.
const SettingsLine* SettingsStore::Find(std::string_view name) const {
  for (const auto& l : lines_) {
    if (SameName(l, name)) return &l;
  }
  return nullptr;
}

SettingsValue<std::string> SettingsStore::ReadText(std::string_view name) const {
  const SettingsLine* l = Find(name);
  if (!l) return {SettingsStatus::kMissing, {}};
  if (l->type != kTextType) return {SettingsStatus::kWrongType, {}};
  return {SettingsStatus::kOk, l->value};
}

SettingsValue<std::string> SettingsStore::ReadTextUtf8(std::string_view name) const {
  const SettingsLine* l = Find(name);
  if (!l) return {SettingsStatus::kMissing, {}};
  if (l->type != kTextType) return {SettingsStatus::kWrongType, {}};
  return {SettingsStatus::kOk, l->value_utf8.empty() ? Cp1252ToUtf8(l->value) : l->value_utf8};
}

SettingsValue<int32_t> SettingsStore::ReadInt32(std::string_view name) const {
  const SettingsLine* l = Find(name);
  if (!l) return {SettingsStatus::kMissing, 0};
  if (l->type != kInt32Type) return {SettingsStatus::kWrongType, 0};
  // The text parses whichever way it came: ParseLine normalised it or WriteInt32 made it with
  // to_string.
  return {SettingsStatus::kOk, ParseStoreInt32(l->value).value_or(0)};
}

bool SettingsStore::WriteText(std::string_view name, std::string_view value, std::string* error) {
  return Write(kTextType, name, value, Cp1252ToUtf8(value), error);
}

bool SettingsStore::WriteTextUtf8(std::string_view name, std::string_view utf8,
                                  std::string* error) {
  return Write(kTextType, name, Utf8ToCp1252(utf8), utf8, error);
}

bool SettingsStore::WriteInt32(std::string_view name, int32_t value, std::string* error) {
  // No UTF-8 form is given, so FormatSettingsText falls back to the decimal text.
  return Write(kInt32Type, name, std::to_string(value), {}, error);
}

bool SettingsStore::Write(std::string_view type, std::string_view name, std::string_view value,
                          std::string_view value_utf8, std::string* error) {
  if (mode_ != Mode::kReadWrite) {
    if (error) *error = "the settings file " + path_ + " was opened read-only";
    return false;
  }
  WriterLock lock;
  if (!lock.Acquire(path_ + ".lock", error)) return false;
  // A fresh list, not lines_, which may be older than the file.
  std::vector<SettingsLine> lines;
  if (ReadStoreFile(path_, true, lines, error) != 0) return false;
  if (lines.empty()) lines.push_back({{}, {}, {}, std::string(kHeader)});
  SettingsLine* target = nullptr;
  for (auto& l : lines) {
    if (SameName(l, name)) {
      target = &l;
      break;
    }
  }
  if (!target) {
    lines.push_back({});
    // Taken after push_back, which may move the elements.
    target = &lines.back();
    target->name = std::string(name);
  }
  target->type = std::string(type);
  target->value = std::string(value);
  target->value_utf8 = std::string(value_utf8);
  // Makes FormatSettingsText build this line from its fields instead of repeating the old text.
  target->raw.clear();
  if (!WriteFileAtomic(path_, FormatSettingsText(lines), error, 0600)) return false;
  // Only after the file is written, so a failed write leaves the values this object reads
  // unchanged.
  lines_ = std::move(lines);
  return true;
}

}  // namespace vorn::platform
