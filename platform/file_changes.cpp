#include "platform/file_changes.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/folders.h"

namespace vorn::platform {
namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// Files whose own stamps a folder keeps at most; past it they all start again.
constexpr size_t kMaxFileStamps = 4096;
constexpr size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

// One inotify instance for the process; the stamps of the folders it watches.
class Watcher {
 public:
  std::optional<uint64_t> Entries(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    Drain();
    const Folder* f = Watched(WithSlash(folder));
    if (!f) return std::nullopt;
    return f->entries;
  }

  FileStampPair File(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    Drain();
    const Folder* f = Watched(path.substr(0, slash + 1));
    if (!f) return {};
    auto it = f->files.find(path.substr(slash + 1));
    if (it == f->files.end()) return {f->entries, f->entries};
    // Stamps come from one rising sequence: the larger moves whenever either does.
    return {std::max(f->entries, it->second.any), std::max(f->entries, it->second.attributes)};
  }

  // In a child process the instance is the parent's: reading its events would take them
  // from the parent. The child starts its own; stamps it gave before no longer match.
  void ForgetInChild() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = false;
    folders_.clear();
    by_wd_.clear();
  }

  std::mutex mutex_;

 private:
  // A file's own stamps: of any change, and of its attribute changes alone.
  struct Changes {
    uint64_t any = 0;
    uint64_t attributes = 0;
  };
  struct Folder {
    int wd = -1;
    uint64_t entries = 0;
    std::unordered_map<std::string, Changes> files;
  };

  // The folder (with its slash), watched from now on; nullptr when it cannot be.
  Folder* Watched(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it != folders_.end()) return &it->second;
    if (failed_) return nullptr;
    if (fd_ < 0) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        failed_ = true;
        return nullptr;
      }
    }
    const int wd = ::inotify_add_watch(
        fd_, folder.c_str(),
        kEntryEvents | kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) return nullptr;
    Folder& f = folders_[folder];
    f.wd = wd;
    f.entries = ++sequence_;
    by_wd_[wd].push_back(folder);
    return &f;
  }

  void Forget(int wd) {
    auto it = by_wd_.find(wd);
    if (it == by_wd_.end()) return;
    for (const std::string& folder : it->second) folders_.erase(folder);
    by_wd_.erase(it);
  }

  // Takes every event the kernel has queued.
  void Drain() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        Apply(*e);
      }
      // A read takes every event that fits: with room left for the largest one, none
      // was waiting behind them (a read more would only find the queue empty).
      if (size_t(n) + kLargestEvent <= sizeof buffer) return;
    }
  }

  void Apply(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      // Events were lost: nothing watched can be taken as unchanged.
      for (auto& [name, f] : folders_) {
        f.entries = ++sequence_;
        f.files.clear();
      }
      return;
    }
    if (e.mask & kFolderGone) {
      // Watched again, with a new stamp, the next time it is asked for.
      if (!(e.mask & IN_IGNORED)) ::inotify_rm_watch(fd_, e.wd);
      Forget(e.wd);
      return;
    }
    auto it = by_wd_.find(e.wd);
    if (it == by_wd_.end()) return;
    const std::string name = e.len > 0 ? std::string(e.name) : std::string();
    for (const std::string& folder : it->second) {
      Folder& f = folders_[folder];
      if ((e.mask & kEntryEvents) || name.empty() || f.files.size() >= kMaxFileStamps) {
        // An entry changed, or the folder itself: every name may now mean another file.
        f.entries = ++sequence_;
        f.files.clear();
      } else {
        Changes& c = f.files[name];
        c.any = ++sequence_;
        if (e.mask & IN_ATTRIB) c.attributes = c.any;
      }
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  uint64_t sequence_ = 0;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::vector<std::string>> by_wd_;
};

Watcher& TheWatcher() {
  static Watcher* watcher = [] {
    auto* w = new Watcher;  // lives as long as the process
    ::pthread_atfork([] { TheWatcher().mutex_.lock(); }, [] { TheWatcher().mutex_.unlock(); },
                     [] {
                       TheWatcher().mutex_.unlock();
                       TheWatcher().ForgetInChild();
                     });
    return w;
  }();
  return *watcher;
}

}  // namespace

// Relative names would mean another folder after a change of the current one.
std::optional<uint64_t> FolderEntriesStamp(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  return TheWatcher().Entries(folder);
}

FileStampPair FileStamps(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  return TheWatcher().File(path);
}

std::optional<uint64_t> FileStamp(const std::string& path) {
  return FileStamps(path).any;
}

std::optional<uint64_t> FileStampBesidesWrites(const std::string& path) {
  return FileStamps(path).besides_writes;
}

}  // namespace vorn::platform
