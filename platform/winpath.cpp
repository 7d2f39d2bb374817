#include "platform/winpath.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/cp1252.h"
#include "platform/folders.h"

namespace vorn::platform {
namespace {

std::string Canonical(const std::string& path) {
  // Links are followed as far as the path exists; the rest is normalised lexically.
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return path;
  return p.string();
}

bool IsInside(const std::string& path, const std::string& folder) {
  std::string f = WithSlash(folder);
  return path == folder || WithSlash(path) == f || path.rfind(f, 0) == 0;
}

bool BadComponent(std::string_view c) {
  for (char ch : c) {
    if (uint8_t(ch) < 0x20) return true;
  }
  return false;
}

// Walks `parts` from `root`, each part found case-insensitively. With `last_may_miss`
// the final part may be absent (its name is then used as written, in UTF-8).
std::optional<std::string> Walk(const std::string& root, const std::vector<std::string>& parts,
                                bool last_may_miss) {
  std::string cur = WithSlash(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    auto found = FindInFolder(cur, parts[i]);
    if (!found) {
      if (last && last_may_miss) return cur + Cp1252ToUtf8(parts[i]);
      return std::nullopt;
    }
    cur += *found;
    if (!last) cur += '/';
  }
  return cur;
}

}  // namespace

std::vector<std::string> SplitWindowsPath(std::string_view name, bool* absolute) {
  bool abs = false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
    abs = !name.empty() && (name[0] == '\\' || name[0] == '/');
  } else if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
             (name[1] == '\\' || name[1] == '/')) {
    // \\server\share\rest: server and share are dropped.
    abs = true;
    name.remove_prefix(2);
    for (int skip = 0; skip < 2; ++skip) {
      size_t sep = name.find_first_of("\\/");
      name = sep == std::string_view::npos ? std::string_view() : name.substr(sep + 1);
    }
  } else if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    abs = true;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (i > start) parts.emplace_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  if (absolute) *absolute = abs;
  return parts;
}

std::string WindowsFileName(std::string_view name) {
  bool abs = false;
  auto parts = SplitWindowsPath(name, &abs);
  return parts.empty() ? std::string() : parts.back();
}

std::optional<std::string> FindInFolder(const std::string& folder, std::string_view component) {
  std::string dir = WithSlash(folder);
  std::string exact = Cp1252ToUtf8(component);
  struct stat st {};
  if (lstat((dir + exact).c_str(), &st) == 0) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::string want = Cp1252UpperCase(component);
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (Cp1252UpperCase(Utf8ToCp1252(n)) == want) matches.push_back(n);
  }
  closedir(d);
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

PathResolver::PathResolver(std::vector<std::string> allowed_folders) {
  for (auto& f : allowed_folders) Allow(f);
}

void PathResolver::Allow(const std::string& folder) {
  if (folder.empty()) return;
  allowed_.push_back(WithSlash(folder));
  allowed_real_.push_back(WithSlash(Canonical(folder)));
}

bool PathResolver::Contains(const std::string& path) const {
  std::string real = Canonical(path);
  for (const auto& f : allowed_real_) {
    if (IsInside(real, f)) return true;
  }
  return false;
}

std::optional<std::string> PathResolver::Resolve(std::string_view name, const std::string& base,
                                                 Want want, std::string* error) const {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string shown = Cp1252ToUtf8(name);
  if (allowed_.empty()) return fail("no folder is allowed for \"" + shown + "\"");
  if (name.empty()) return fail("empty file name");
  bool absolute = false;
  std::vector<std::string> raw = SplitWindowsPath(name, &absolute);

  // Lexical clean-up; ".." that climbs above the start leaves the allowed folders.
  std::vector<std::string> parts;
  for (auto& p : raw) {
    if (BadComponent(p)) return fail("invalid character in file name \"" + shown + "\"");
    if (p == ".") continue;
    if (p == "..") {
      if (parts.empty()) return fail("\"" + shown + "\" leaves the session folders");
      parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  if (parts.empty()) return fail("\"" + shown + "\" names no file");
  bool may_miss = want == Want::kCreatable;

  std::string start = base.empty() ? allowed_.front() : WithSlash(base);
  if (!absolute) {
    if (!Contains(start)) return fail("\"" + shown + "\" is outside the session folders");
    auto r = Walk(start, parts, may_miss);
    if (!r) return fail("\"" + shown + "\" was not found");
    if (!Contains(*r)) return fail("\"" + shown + "\" leaves the session folders");
    return r;
  }

  // A Linux absolute path already inside an allowed folder is taken as it stands.
  if (name[0] == '/') {
    std::string literal = Cp1252ToUtf8(name);
    if (Contains(literal)) {
      struct stat st {};
      if (stat(literal.c_str(), &st) == 0 || may_miss) return literal;
    }
  }
  // Relocate: the longest trailing part of the name found in the base, then in
  // each allowed folder.
  std::vector<std::string> roots{start};
  for (const auto& f : allowed_) {
    if (f != start) roots.push_back(f);
  }
  auto relocate = [&](bool last_may_miss) -> std::optional<std::string> {
    for (size_t k = 0; k < parts.size(); ++k) {
      std::vector<std::string> tail(parts.begin() + long(k), parts.end());
      for (const auto& root : roots) {
        if (!Contains(root)) continue;
        auto r = Walk(root, tail, last_may_miss);
        if (r && Contains(*r)) return r;
      }
    }
    return std::nullopt;
  };
  if (auto r = relocate(false)) return r;
  // A new file keeps the longest trailing part whose folder exists.
  if (may_miss) {
    if (auto r = relocate(true)) return r;
  }
  return fail("\"" + shown + "\" was not found in the session folders");
}

}  // namespace vorn::platform
