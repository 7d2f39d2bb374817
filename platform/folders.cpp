/*
 * Works out the user's folders from environment variables, with fallbacks below the home folder,
 * and tests for or creates folders on disk. Nothing is cached, so a changed variable shows at the
 * next call. The folder getters end their result in '/', which lets callers append a name
 * directly.
 */
#include "platform/folders.h"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorn::platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, just like an empty one, so no folder depends on the current
  // directory.
  return v && *v == '/' ? std::string(v) : std::string();
}

std::string XdgOr(const char* var, const char* fallback) {
  std::string v = Env(var);
  // HomeFolder() already ends in '/', so the fallback has none in front: "/home/u/" and ".config"
  // give "/home/u/.config/".
  if (v.empty()) v = HomeFolder() + fallback;
  return WithSlash(v);
}

}  // namespace

std::string WithSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::string HomeFolder() {
  std::string h = Env("HOME");
  if (h.empty()) {
    // The passwd record belongs to the C library and a later lookup may overwrite it, so the path
    // is copied at once.
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = "/";
  return WithSlash(h);
}

std::string AppDataFolder() {
  return XdgOr("XDG_CONFIG_HOME", ".config");
}
std::string ConfigFolder() {
  return AppDataFolder();
}
std::string LocalAppDataFolder() {
  return XdgOr("XDG_DATA_HOME", ".local/share");
}
std::string TempFolder() {
  return XdgOr("XDG_CACHE_HOME", ".cache");
}
std::string StateFolder() {
  return XdgOr("XDG_STATE_HOME", ".local/state");
}

// Each line passes a chain of checks, and a failed one skips just that line. With home "/home/u/",
// the line XDG_DOCUMENTS_DIR="$HOME/Docs" gives "/home/u/Docs".
std::optional<std::string> UserDirFromDirsFile(std::string_view text, std::string_view name,
                                               const std::string& home) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t i = 0;
    auto skip_blanks = [&] {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skip_blanks();
    // This matches a prefix only; a longer name that starts the same way is dropped by the '='
    // test below.
    if (line.substr(i, name.size()) != name) continue;
    i += name.size();
    skip_blanks();
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    skip_blanks();
    if (i >= line.size() || line[i] != '"') continue;
    ++i;
    std::string value;
    if (line.substr(i, 5) == "$HOME") {
      i += 5;
      // "$HOME" must end there or go on with a folder of it.
      if (i >= line.size() || (line[i] != '/' && line[i] != '"')) continue;
      // The rest of the value brings its own '/', so home's trailing ones go; a home of "/" is
      // kept, so the value cannot become empty.
      value = home;
      while (value.size() > 1 && value.back() == '/') value.pop_back();
    } else if (i >= line.size() || line[i] != '/') {
      continue;  // only home-relative or absolute folders count
    }
    bool closed = false;
    for (; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // The escaped character is taken literally, so \" does not end the value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (!closed || value.empty()) continue;
    found = value;  // a later line of the same name wins, as in the shell
  }
  return found;
}

std::string DocumentsFolder() {
  std::string v = Env("XDG_DOCUMENTS_DIR");
  if (!v.empty()) return WithSlash(v);
  std::ifstream in(ConfigFolder() + "user-dirs.dirs", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (auto dir = UserDirFromDirsFile(text.str(), "XDG_DOCUMENTS_DIR", HomeFolder())) {
      return WithSlash(*dir);
    }
  }
  return HomeFolder() + "Documents/";
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  // EEXIST is also reported when a plain file has the name, so the final FolderExists decides.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return FolderExists(p);
}

bool MakeFolders(const std::string& path, std::string* error) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) {
    if (error) *error = "Unable to create directory \"\"";
    return false;
  }
  // Creates each prefix that ends before a '/', then the whole path: "/a/b" makes "/a", then
  // "/a/b". Starting at 1 keeps the root slash from yielding an empty prefix.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = std::string(strerror(errno)) + "\r\n\"" + path + "\"";
      return false;
    }
  }
  if (!FolderExists(p)) {
    if (error) *error = std::string("Unable to create directory \"") + path + "\"";
    return false;
  }
  return true;
}

}  // namespace vorn::platform
