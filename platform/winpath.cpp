#include "platform/winpath.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "platform/cp1252.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/unicode.h"

namespace vorn::platform {
namespace {

std::string Canonical(const std::string& path) {
  // Links are followed as far as the path exists; the rest is normalised lexically.
  CountPathLookup();
  const NewsDueAfter news;
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return path;
  return p.string();
}

// While a resolver looks a name up: the folders whose entries it reads.
std::vector<std::string>*& VisitedFolders() {
  thread_local std::vector<std::string>* folders = nullptr;
  return folders;
}

// While a resolver looks a name up: why a folder could not be read (0: none was). Such
// an answer is not kept: the disk may answer the next time.
int& FolderUnread() {
  thread_local int unread = 0;
  return unread;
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
// the final part may be absent (its name is then used as written, in UTF-8). Nothing,
// with `why` set, when a folder on the way cannot be read.
std::optional<std::string> Walk(const std::string& root, const std::vector<std::string>& parts,
                                bool last_may_miss, std::string& why) {
  std::string cur = WithSlash(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::optional<std::string> found;
    if (!LookInFolder(cur, parts[i], found)) {
      FolderUnread() = errno;
      why = "cannot read the folder \"" + cur + "\": " + std::strerror(errno);
      return std::nullopt;
    }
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
  std::optional<std::string> found;
  return LookInFolder(folder, component, found) ? found : std::nullopt;
}

bool LookInFolder(const std::string& folder, std::string_view component,
                  std::optional<std::string>& found) {
  found.reset();
  CountPathLookup();
  const NewsDueAfter news;
  std::string dir = WithSlash(folder);
  if (VisitedFolders()) VisitedFolders()->push_back(dir);
  std::string exact = Cp1252ToUtf8(component);
  struct stat st {};
  if (LookAt(dir + exact, st, false)) {
    found = exact;
    return true;
  }
  std::vector<FolderEntry> entries;
  // A listing cut short by an error may have missed the name; a folder not there has none.
  if (!ListFolder(dir.empty() ? "." : dir, entries)) return entries.empty() && NothingThere(errno);
  // Without case, and composed: a name another program wrote decomposed is found, and
  // one with letters outside 1252 is never taken for a name that has "?" in their place.
  const std::string want = FileNameKey(exact);
  std::vector<std::string> matches;
  for (FolderEntry& e : entries) {
    if (FileNameKey(e.name) == want) matches.push_back(std::move(e.name));
  }
  if (!matches.empty()) {
    std::sort(matches.begin(), matches.end());
    found = matches.front();
  }
  return true;
}

// ---- Kept answers ----

namespace {

// A resolver's answer: a name not found leaves ENOENT.
std::optional<std::string> Answered(std::optional<std::string>& path) {
  if (!path) errno = ENOENT;
  return std::move(path);
}

// What tells that a folder's entries may have changed.
struct FolderStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FolderStamp& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FolderStamp> StampOf(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

int64_t Nanoseconds(const timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// File systems whose times count in seconds (FAT and exFAT keep two-second times).
bool CoarseTimes(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 &&
         (fs.f_type == 0x4d44 /* msdos */ || fs.f_type == 0x2011BAB0 /* exfat */);
}

// How long a change time stays too recent to trust: file systems take their times from
// the kernel's coarse clock, which moves in ticks of a few milliseconds, or keep whole
// seconds (a time without nanoseconds is taken for one of those).
int64_t RacyWindow(const FolderStamp& stamp, bool coarse_times) {
  static const int64_t tick = [] {
    timespec r{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &r);
    return std::max<int64_t>(Nanoseconds(r), 1'000'000);
  }();
  if (coarse_times || (stamp.mtime.tv_nsec == 0 && stamp.ctime.tv_nsec == 0)) {
    return 2'000'000'000;
  }
  return 2 * tick + 1'000'000;
}

std::function<int64_t()>& ResolverClock() {
  static std::function<int64_t()> clock;
  return clock;
}

}  // namespace

void SetResolverClockForTesting(std::function<int64_t()> now) {
  ResolverClock() = std::move(now);
}

struct PathResolver::Answers {
  struct Answer {
    std::optional<std::string> path;
    std::string error;
    // Nothing found there (no path, or a name that may be created and is not there yet):
    // a file made since by this process otherwise than through the way to the disk
    // (files.h), which makes no news due, would go unseen by the stamps alone.
    bool miss = false;
    // What decided it: the folders the kernel watched for it, by their entries' stamps
    // (nothing to look at on the disk), and the others by their identity and times.
    std::vector<std::pair<std::string, uint64_t>> watched;
    std::vector<std::pair<std::string, FolderStamp>> folders;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Answer> answers;
  std::unordered_map<std::string, bool> coarse_times;  // by folder

  int64_t Window(const std::string& folder, const FolderStamp& stamp) {
    auto it = coarse_times.find(folder);
    if (it == coarse_times.end()) it = coarse_times.emplace(folder, CoarseTimes(folder)).first;
    return RacyWindow(stamp, it->second);
  }
};

PathResolver::PathResolver(const std::vector<std::string>& allowed_folders) {
  for (auto& f : allowed_folders) Allow(f);
}

void PathResolver::Allow(const std::string& folder) {
  if (folder.empty()) return;
  allowed_.push_back(WithSlash(folder));
  allowed_real_.push_back(WithSlash(Canonical(folder)));
  answers_ = std::make_shared<Answers>();
}

std::optional<std::string> PathResolver::Resolve(std::string_view name, const std::string& base,
                                                 Want want, std::string* error) const {
  if (!answers_) {
    FolderUnread() = 0;
    std::optional<std::string> path = ResolveOnDisk(name, base, want, error);
    if (!path) errno = FolderUnread() != 0 ? FolderUnread() : ENOENT;
    return path;
  }
  std::string key;
  key.reserve(name.size() + base.size() + 2);
  key.push_back(want == Want::kExisting ? 'e' : 'c');
  key.append(base).push_back('\0');
  key.append(name);
  std::lock_guard<std::mutex> lock(answers_->mutex);
  auto kept = answers_->answers.find(key);
  if (kept != answers_->answers.end()) {
    // A miss asks the kernel for its news first: whoever made the name, it is seen.
    if (kept->second.miss) FileNewsDue();
    bool unchanged = true;
    for (const auto& [folder, stamp] : kept->second.watched) {
      if (FolderEntriesStamp(folder) != stamp) {
        unchanged = false;
        break;
      }
    }
    for (const auto& [folder, stamp] : kept->second.folders) {
      if (!unchanged) break;
      std::optional<FolderStamp> now = StampOf(folder);
      if (!now || !(*now == stamp)) unchanged = false;
    }
    if (unchanged) {
      if (!kept->second.path && error) *error = kept->second.error;
      if (!kept->second.path) errno = ENOENT;
      return kept->second.path;
    }
    answers_->answers.erase(kept);
  }

  // The answer depends on the entries of every folder the look-up read. Those the kernel
  // watches from before the look-up are told by their stamps.
  std::vector<std::string> read(allowed_.begin(), allowed_.end());
  if (!base.empty()) read.push_back(WithSlash(base));
  std::vector<std::pair<std::string, uint64_t>> watched;
  for (const std::string& folder : read) {
    if (std::optional<uint64_t> stamp = FolderEntriesStamp(folder)) {
      watched.emplace_back(folder, *stamp);
    }
  }
  VisitedFolders() = &read;
  FolderUnread() = 0;
  std::string why;
  std::optional<std::string> path = ResolveOnDisk(name, base, want, &why);
  VisitedFolders() = nullptr;
  if (!path && error) *error = why;
  if (const int unread = FolderUnread()) {
    errno = unread;
    return path;
  }

  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  const int64_t now = ResolverClock() ? ResolverClock()() : Nanoseconds(clock);
  struct stat st {};
  const bool miss = !path || (want == Want::kCreatable && ::lstat(path->c_str(), &st) != 0);
  Answers::Answer answer{path, why, miss, {}, {}};
  for (const std::string& folder : read) {
    if (std::any_of(answer.folders.begin(), answer.folders.end(),
                    [&](const auto& f) { return f.first == folder; }) ||
        std::any_of(answer.watched.begin(), answer.watched.end(),
                    [&](const auto& f) { return f.first == folder; })) {
      continue;
    }
    auto stamp_before = std::find_if(watched.begin(), watched.end(),
                                     [&](const auto& f) { return f.first == folder; });
    if (stamp_before != watched.end()) {
      answer.watched.push_back(*stamp_before);
      continue;
    }
    std::optional<FolderStamp> stamp = StampOf(folder);
    if (!stamp) return Answered(path);
    // A folder changed a moment ago may change again within the same tick of its clock,
    // unseen: such an answer is not kept.
    const int64_t window = answers_->Window(folder, *stamp);
    if (now - Nanoseconds(stamp->mtime) < window || now - Nanoseconds(stamp->ctime) < window) {
      return Answered(path);
    }
    answer.folders.emplace_back(folder, *stamp);
  }
  answers_->answers[key] = std::move(answer);
  return Answered(path);
}

bool PathResolver::Contains(const std::string& path) const {
  std::string real = Canonical(path);
  for (const auto& f : allowed_real_) {
    if (IsInside(real, f)) return true;
  }
  return false;
}

std::optional<std::string> PathResolver::ResolveOnDisk(std::string_view name,
                                                       const std::string& base, Want want,
                                                       std::string* error) const {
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
    std::string why;
    auto r = Walk(start, parts, may_miss, why);
    if (!r) return fail(why.empty() ? "\"" + shown + "\" was not found" : why);
    if (!Contains(*r)) return fail("\"" + shown + "\" leaves the session folders");
    return r;
  }

  // A Linux absolute path already inside an allowed folder is taken as it stands.
  if (name[0] == '/') {
    std::string literal = Cp1252ToUtf8(name);
    const std::string folder = literal.substr(0, literal.rfind('/') + 1);
    const std::string file = literal.substr(folder.size());
    struct stat st {};
    // A name right in an allowed folder that is not a link stays inside it: nothing to
    // follow on the way there.
    const bool direct = !file.empty() && file != "." && file != ".." &&
                        std::find(allowed_.begin(), allowed_.end(), folder) != allowed_.end();
    const bool found = direct && ::lstat(literal.c_str(), &st) == 0;
    if (direct && !(found && S_ISLNK(st.st_mode))) {
      if (VisitedFolders()) VisitedFolders()->push_back(folder);
      if (found || may_miss) return literal;
    } else if (Contains(literal)) {
      if (VisitedFolders()) VisitedFolders()->push_back(folder);
      if (stat(literal.c_str(), &st) == 0 || may_miss) return literal;
    }
  }
  // Relocate: the longest trailing part of the name found in the base, then in
  // each allowed folder.
  std::vector<std::string> roots{start};
  for (const auto& f : allowed_) {
    if (f != start) roots.push_back(f);
  }
  // A folder that cannot be read stops the search: the name may be in it.
  std::string why;
  auto relocate = [&](bool last_may_miss) -> std::optional<std::string> {
    for (size_t k = 0; k < parts.size(); ++k) {
      std::vector<std::string> tail(parts.begin() + long(k), parts.end());
      for (const auto& root : roots) {
        if (!Contains(root)) continue;
        auto r = Walk(root, tail, last_may_miss, why);
        if (!why.empty()) return std::nullopt;
        if (r && Contains(*r)) return r;
      }
    }
    return std::nullopt;
  };
  if (auto r = relocate(false)) return r;
  if (!why.empty()) return fail(why);
  // A new file keeps the longest trailing part whose folder exists.
  if (may_miss) {
    if (auto r = relocate(true)) return r;
    if (!why.empty()) return fail(why);
  }
  return fail("\"" + shown + "\" was not found in the session folders");
}

}  // namespace vorn::platform
