#include "platform/ini.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/winpath.h"

namespace vorn::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLine(std::string_view s) {
  return Trim(s, Blanks::kSpacesAndTabs);
}

// The end of the line that starts at `pos`: as on Windows, CR LF, LF and a CR alone each
// end a line. Returns the line's length; `eol` receives the length of its end (0 at the
// end of the bytes).
size_t LineLength(std::string_view bytes, size_t pos, size_t& eol) {
  size_t end = bytes.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) {
    eol = 0;
    return bytes.size() - pos;
  }
  eol = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
  return end - pos;
}

// One line as both the readers and the writer see it.
struct IniLine {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string_view name;   // section name or key, trimmed
  std::string_view value;  // an entry's value, trimmed
};

IniLine ClassifyLine(std::string_view raw) {
  std::string_view line = TrimLine(raw);
  if (line.empty() || line[0] == ';') return {};
  if (line[0] == '[') {
    size_t close = line.find(']');
    return {IniLine::kSection,
            TrimLine(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)),
            {}};
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {IniLine::kEntry, TrimLine(line.substr(0, eq)), TrimLine(line.substr(eq + 1))};
}

}  // namespace

IniData IniData::Parse(std::string_view bytes) {
  // Saved as UTF-8 with its byte-order mark (as Windows editors save it): its texts are
  // UTF-8.
  if (StartsWithByteOrderMark(bytes)) return Parse(TextFileAs1252(bytes));
  IniData d;
  std::string section;
  bool in_section = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t eol = 0;
    const size_t length = LineLength(bytes, pos, eol);
    IniLine line = ClassifyLine(bytes.substr(pos, length));
    pos += length + (eol ? eol : 1);
    if (line.kind == IniLine::kSection) {
      section = std::string(line.name);
      in_section = true;
      d.sections_.push_back(section);
    } else if (line.kind == IniLine::kEntry && in_section) {
      d.entries_.push_back(
          {section, std::string(line.name), std::string(line.value), d.sections_.size() - 1});
    }
  }
  return d;
}

std::optional<IniData> IniData::Load(const std::string& path, std::string* error) {
  auto unreadable = [&](const std::string& file) -> std::optional<IniData> {
    const int err = errno;
    if (error) *error = "\"" + file + "\" cannot be read: " + strerror(err);
    errno = err;
    return std::nullopt;
  };
  std::string bytes;
  if (ReadWholeFile(path, bytes)) return Parse(bytes);
  if (errno != ENOENT) return unreadable(path);
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return IniData();
  // A folder whose names cannot be read may hold the file in another letter case: its
  // settings are never taken for the defaults.
  std::optional<std::string> found;
  if (!LookInFolder(folder, Utf8ToCp1252(name), found)) return unreadable(path);
  if (!found) return IniData();
  if (!ReadWholeFile(folder + *found, bytes)) {
    // Gone since the folder was listed: missing all the same.
    if (errno == ENOENT) return IniData();
    return unreadable(folder + *found);
  }
  return Parse(bytes);
}

const IniData::Entry* IniData::Find(std::string_view section, std::string_view key) const {
  size_t first = sections_.size();
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (Cp1252EqualNoCase(sections_[i], section)) {
      first = i;
      break;
    }
  }
  for (const auto& e : entries_) {
    if (e.section_index == first && Cp1252EqualNoCase(e.key, key)) return &e;
  }
  return nullptr;
}

bool IniData::HasSection(std::string_view section) const {
  for (const auto& s : sections_) {
    if (Cp1252EqualNoCase(s, section)) return true;
  }
  return false;
}

std::vector<std::string> IniData::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (!Cp1252EqualNoCase(sections_[i], section)) continue;
    for (const auto& e : entries_) {
      if (e.section_index == i) keys.push_back(e.key);
    }
    break;
  }
  return keys;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def, size_t buffer_size) const {
  const IniData::Entry* e = data_.Find(section, key);
  std::string v;
  if (!e) {
    // Windows drops the default's trailing blanks.
    v = std::string(def.substr(0, def.find_last_not_of(' ') + 1));
  } else {
    v = e->value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
  }
  size_t usable = buffer_size == 0 ? 0 : buffer_size - 1;
  if (v.size() > usable) v.resize(usable);
  return v;
}

std::string MemIniFile::ReadString(std::string_view section, std::string_view key,
                                   std::string_view def) const {
  const IniData::Entry* e = data_.Find(section, key);
  return e ? e->value : std::string(def);
}

int32_t MemIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const IniData::Entry* e = data_.Find(section, key);
  if (!e) return def;
  auto v = StrToIntStrict(e->value);
  return v ? *v : def;
}

namespace {

// A line of a file being rewritten: its text and the line end it had.
struct RawLine {
  std::string text;
  std::string eol;  // "\r\n", "\n", or empty for a last line without one
};

std::vector<RawLine> SplitLines(std::string_view bytes) {
  std::vector<RawLine> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t eol = 0;
    const size_t length = LineLength(bytes, pos, eol);
    lines.push_back(
        {std::string(bytes.substr(pos, length)), std::string(bytes.substr(pos + length, eol))});
    pos += length + eol;
  }
  return lines;
}

bool HasAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// Names the readers would find again under the same spelling.
bool CheckNames(const ProfileWrite& w, std::string* error) {
  static constexpr std::string_view kBreaks("\r\n\0", 3);
  auto edges_blank = [](std::string_view s) { return IsBlank(s.front()) || IsBlank(s.back()); };
  const char* why = nullptr;
  if (w.section.empty() || edges_blank(w.section) || HasAny(w.section, kBreaks) ||
      w.section.find(']') != std::string::npos) {
    why = "section";
  } else if (w.key.empty() || edges_blank(w.key) || HasAny(w.key, kBreaks) ||
             w.key.find('=') != std::string::npos || w.key[0] == ';' || w.key[0] == '[') {
    why = "key";
  }
  if (why && error) {
    *error = std::string("ini ") + why + " name [" + w.section + "] " + w.key +
             " cannot be written so that it reads back";
  }
  return why == nullptr;
}

// `w` as the file spells it; `names` its section and key as the readers compare them
// (Windows-1252). A UTF-8 file's names are compared as the readers see them, composed
// and in Windows-1252, so that a write finds the entry a read would find.
void ApplyOne(std::vector<RawLine>& lines, const ProfileWrite& w, const ProfileWrite& names,
              bool utf8, const std::string& eol) {
  auto same = [utf8](std::string_view name, const std::string& wanted) {
    return utf8 ? Cp1252EqualNoCase(Utf8ToCp1252(ComposedUtf8(name)), wanted)
                : Cp1252EqualNoCase(name, wanted);
  };
  std::string value = w.value.substr(0, w.value.find_first_of(std::string_view("\r\n\0", 3)));
  auto end_line = [&](size_t i) {
    if (lines[i].eol.empty()) lines[i].eol = eol;
  };
  size_t section = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    IniLine l = ClassifyLine(lines[i].text);
    if (l.kind == IniLine::kSection && same(l.name, names.section)) {
      section = i;
      break;
    }
  }
  if (section == lines.size()) {
    if (w.erase) return;
    if (!lines.empty()) end_line(lines.size() - 1);
    lines.push_back({"[" + w.section + "]", eol});
    lines.push_back({w.key + "=" + value, eol});
    return;
  }
  size_t last = section;
  for (size_t i = section + 1; i < lines.size(); ++i) {
    IniLine l = ClassifyLine(lines[i].text);
    if (l.kind == IniLine::kSection) break;
    if (l.kind != IniLine::kEntry) continue;
    if (same(l.name, names.key)) {
      if (w.erase) {
        lines.erase(lines.begin() + std::ptrdiff_t(i));
      } else {
        lines[i].text = std::string(l.name) + "=" + value;
      }
      return;
    }
    last = i;
  }
  if (w.erase) return;
  end_line(last);
  lines.insert(lines.begin() + std::ptrdiff_t(last + 1), RawLine{w.key + "=" + value, eol});
}

}  // namespace

std::optional<std::string> ApplyProfileWrites(std::string_view bytes,
                                              const std::vector<ProfileWrite>& writes,
                                              std::string* error) {
  for (const auto& w : writes) {
    if (!CheckNames(w, error)) return std::nullopt;
  }
  // A file that says it is UTF-8 keeps its mark and takes the texts in UTF-8.
  const bool utf8 = StartsWithByteOrderMark(bytes);
  if (utf8) bytes.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<RawLine> lines = SplitLines(bytes);
  std::string eol = "\r\n";
  if (!lines.empty() && !lines.front().eol.empty()) eol = lines.front().eol;
  for (const ProfileWrite& names : writes) {
    ProfileWrite w = names;
    if (utf8) {
      for (std::string* text : {&w.section, &w.key, &w.value}) *text = Cp1252ToUtf8(*text);
    }
    ApplyOne(lines, w, names, utf8, eol);
  }
  std::string out(utf8 ? kUtf8ByteOrderMark : std::string_view());
  for (const auto& l : lines) out += l.text + l.eol;
  return out;
}

bool WriteProfileStrings(const std::string& path, const std::vector<ProfileWrite>& writes,
                         std::string* error) {
  std::string target = path;
  std::string bytes;
  if (!ReadWholeFile(target, bytes)) {
    if (errno != ENOENT) {
      if (error) *error = "cannot read " + path + ": " + strerror(errno);
      return false;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (auto found = FindInFolder(folder, Utf8ToCp1252(name))) {
      target = folder + *found;
      if (!ReadWholeFile(target, bytes)) {
        if (error) *error = "cannot read " + target + ": " + strerror(errno);
        return false;
      }
    }
  }
  auto out = ApplyProfileWrites(bytes, writes, error);
  if (!out) return false;
  // Writes that change nothing (erases of keys that are not there) leave the file alone,
  // and make none.
  if (*out == bytes) return true;
  return WriteFileAtomic(target, *out, error);
}

std::optional<int32_t> StrToIntStrict(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * base + d;
    if (base == 10 && v > int64_t(2147483648LL)) return std::nullopt;
    if (base == 16 && v > int64_t(0xFFFFFFFFLL)) return std::nullopt;
  }
  if (base == 16) return neg ? int32_t(-int64_t(uint32_t(v))) : int32_t(uint32_t(v));
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return int32_t(v);
}

}  // namespace vorn::platform
