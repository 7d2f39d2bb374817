#include "platform/ini.h"

#include <errno.h>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/winpath.h"

namespace vorn::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

IniData IniData::Parse(std::string_view bytes) {
  IniData d;
  std::string section;
  bool in_section = false;
  size_t pos = 0;
  while (pos <= bytes.size()) {
    size_t eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = Trim(bytes.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = std::string(
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      in_section = true;
      d.sections_.push_back(section);
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    d.entries_.push_back({section, std::string(Trim(line.substr(0, eq))),
                          std::string(Trim(line.substr(eq + 1))), d.sections_.size() - 1});
  }
  return d;
}

IniData IniData::Load(const std::string& path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes)) return Parse(bytes);
  if (errno != ENOENT) return {};
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return {};
  auto found = FindInFolder(folder, Utf8ToCp1252(name));
  if (!found || !ReadWholeFile(folder + *found, bytes)) return {};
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
    v = std::string(def);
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
