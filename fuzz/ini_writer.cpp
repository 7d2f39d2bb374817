// The private-profile writer over any file: the input is the file's bytes, a NUL, then
// writes separated by 0x02, each "section" 0x01 "key" 0x01 "value". Every write the
// writer accepts must read back through the readers; every entry of a section and key
// it did not write must read as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"
#include "platform/ini.h"

namespace {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  for (;;) {
    size_t next = s.find(sep, pos);
    parts.push_back(s.substr(pos, next == std::string_view::npos ? s.size() - pos : next - pos));
    if (next == std::string_view::npos) return parts;
    pos = next + 1;
  }
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::platform;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view file = input.substr(0, nul);
  std::vector<ProfileWrite> writes;
  if (nul != std::string_view::npos) {
    for (auto w : Split(input.substr(nul + 1), '\x02')) {
      auto fields = Split(w, '\x01');
      if (fields.size() != 3) continue;
      writes.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
  }
  auto out = ApplyProfileWrites(file, writes);
  if (!out) return 0;
  auto before = IniData::Parse(file);
  auto after = IniData::Parse(*out);
  auto written = [&](std::string_view section, std::string_view key) -> const ProfileWrite* {
    const ProfileWrite* last = nullptr;
    for (const auto& w : writes) {
      if (Cp1252EqualNoCase(w.section, section) && Cp1252EqualNoCase(w.key, key)) last = &w;
    }
    return last;
  };
  for (const auto& w : writes) {
    const ProfileWrite* last = written(w.section, w.key);
    const auto* e = after.Find(w.section, w.key);
    std::string value = last->value.substr(0, last->value.find_first_of(std::string("\r\n\0", 3)));
    if (!e || e->value != TrimBlanks(value)) std::abort();
  }
  for (const auto& e : before.Entries()) {
    if (before.Find(e.section, e.key) != &e || written(e.section, e.key)) continue;
    const auto* now = after.Find(e.section, e.key);
    if (!now || now->value != e.value) std::abort();
  }
  return 0;
}
