#include "platform/file_changes.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/folders.h"

namespace vorn::platform {
namespace {

// A folder's watch: its names and its own fate, and the attributes of what it holds. The
// writes of its files are not among them: a file's writes are watched on the file itself,
// once its stamp is asked for, so that writes nobody asks about cost the kernel no news.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = kEntryEvents | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// A file's watch, and the same while this process alone writes it (a mask cannot be empty).
constexpr uint32_t kFileEvents = IN_MODIFY | IN_DELETE_SELF;
constexpr uint32_t kQuietFileEvents = IN_DELETE_SELF;
// Files watched at most; past it the watches of all but the files being written start again.
constexpr size_t kMaxFileWatches = 4096;
constexpr size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

std::atomic<uint64_t> change_reads{0};
std::atomic<uint64_t> change_looks{0};
// Set after every call that may let this process know of a change the kernel has queued;
// taken (cleared) before the kernel is looked at, so that one set meanwhile is not lost.
std::atomic<bool> news_due{true};

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// One inotify instance for the process; the stamps of the folders and files it watches.
class Watcher {
 public:
  std::optional<uint64_t> Entries(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    const Folder* f = Watched(WithSlash(folder));
    if (!f) return std::nullopt;
    return f->entries;
  }

  FileStampPair File(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {};
    const std::string folder = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    Folder* f = Watched(folder);
    if (!f) return {};
    auto it = f->files.find(name);
    if (it == f->files.end()) {
      const int wd = ::inotify_add_watch(fd_, path.c_str(), kFileEvents);
      if (wd < 0) {
        // No such file: making it moves the folder's entries.
        if (errno == ENOENT) return {f->entries, f->entries};
        return {};
      }
      if (folder_wds_.count(wd)) {
        // A folder watched for its entries: its watch is given back what it tells of.
        (void)::inotify_add_watch(fd_, path.c_str(), kFolderEvents | IN_ONLYDIR);
        return {};
      }
      it = f->files.emplace(name, Changes{wd, ++sequence_, 0}).first;
      Attach(wd, folder, name);
      QuietIfHeld(wd);
    }
    // Stamps come from one rising sequence: the larger moves whenever either does.
    return {std::max(f->entries, it->second.any), std::max(f->entries, it->second.attributes)};
  }

  void BeginOwnWrites(int fd, const std::string& path, const std::optional<uint64_t>& opened_at) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || held_.count(fd)) return;
    Refresh();
    auto folder = folders_.find(path.substr(0, slash + 1));
    if (folder == folders_.end()) return;
    auto file = folder->second.files.find(path.substr(slash + 1));
    if (file == folder->second.files.end()) return;  // nobody was given a stamp of its writes
    if (opened_at && std::max(folder->second.entries, file->second.any) == *opened_at) {
      // The name has meant the descriptor's file since before it was opened: the name's
      // watch is the file's. The kernel goes on telling of its writes, and the news of them
      // is taken as this process's own until the hold ends.
      held_[fd] = Hold{file->second.wd, false, false};
      held_count_.store(held_.size(), std::memory_order_relaxed);
      return;
    }
    // The descriptor, not the name: the name may already mean another file.
    const int wd = ::inotify_add_watch(fd_, DescriptorPath(fd).c_str(), kQuietFileEvents);
    if (wd < 0) return;  // the kernel keeps telling of its writes
    held_[fd] = Hold{wd, true, false};
    held_count_.store(held_.size(), std::memory_order_relaxed);
  }

  void EndOwnWrites(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    const Hold hold = it->second;
    if (!hold.quieted) {
      // The news of its writes is taken while they are still known to be its own: the
      // locks keep every other writer out until the descriptor is closed.
      if (hold.wrote) Refresh(true);
      held_.erase(it);
      held_count_.store(held_.size(), std::memory_order_relaxed);
      return;
    }
    const int wd = hold.wd;
    held_.erase(it);
    held_count_.store(held_.size(), std::memory_order_relaxed);
    if (fd_ < 0 || StillHeld(wd)) return;
    if (file_wds_.count(wd) &&
        ::inotify_add_watch(fd_, DescriptorPath(fd).c_str(), kFileEvents) == wd) {
      return;  // told of every write again
    }
    // A watch made for the hold alone (the name meant another file by then), or one that
    // could not be made to tell of writes again: it goes, with the stamps that relied on it.
    ::inotify_rm_watch(fd_, wd);
    Unwatched(wd);
  }

  bool NoteOwnWrite(int fd) {
    if (held_count_.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(fd);
    if (it == held_.end()) return false;
    it->second.wrote = true;
    Written(it->second.wd);
    return true;
  }

  // Every watch dropped, with the news the kernel queued for them: the next stamp starts
  // an instance of its own. The sequence goes on, so that no stamp given before matches.
  // In a child process the instance is the parent's (reading its events would take them
  // from the parent): the child forgets it as it starts.
  void Forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = false;
    folders_.clear();
    folder_wds_.clear();
    file_wds_.clear();
    held_.clear();
    held_count_.store(0, std::memory_order_relaxed);
    news_due.store(true, std::memory_order_release);
  }

  std::mutex mutex_;

 private:
  // A file's watch and its own stamps: of any change, and of its attribute changes alone.
  struct Changes {
    int wd = -1;
    uint64_t any = 0;
    uint64_t attributes = 0;
  };
  struct Folder {
    uint64_t entries = 0;
    std::unordered_map<std::string, Changes> files;
  };
  using Name = std::pair<std::string, std::string>;  // folder (with its slash), file
  // A descriptor written by this process alone: the watch of its file, made quiet in the
  // kernel for the hold (else the news of its writes is this process's own), and whether
  // it wrote.
  struct Hold {
    int wd = -1;
    bool quieted = false;
    bool wrote = false;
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
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    if (wd < 0) return nullptr;
    Unwatched(wd);  // a folder once watched as a file tells of its entries from now on
    Folder& f = folders_[folder];
    f.entries = ++sequence_;
    folder_wds_[wd].push_back(folder);
    return &f;
  }

  // The file watch `wd` now tells of `name` in `folder`.
  void Attach(int wd, const std::string& folder, const std::string& name) {
    std::vector<Name>& names = file_wds_[wd];
    if (std::find(names.begin(), names.end(), Name(folder, name)) == names.end()) {
      names.emplace_back(folder, name);
    }
    if (file_wds_.size() > kMaxFileWatches) Unwatch(wd);
  }

  // The file's record under `name`, when it is the one watch `wd` tells of.
  Changes* Record(int wd, const Name& name) {
    auto folder = folders_.find(name.first);
    if (folder == folders_.end()) return nullptr;
    auto file = folder->second.files.find(name.second);
    if (file == folder->second.files.end() || file->second.wd != wd) return nullptr;
    return &file->second;
  }

  // A write of the file(s) watched by `wd`.
  void Written(int wd) {
    auto it = file_wds_.find(wd);
    if (it == file_wds_.end()) return;
    for (const Name& name : it->second) {
      if (Changes* c = Record(wd, name)) c->any = ++sequence_;
    }
  }

  // The watch `wd` is gone: the files it told of start again at their next stamp.
  void Unwatched(int wd) {
    auto it = file_wds_.find(wd);
    if (it == file_wds_.end()) return;
    for (const Name& name : it->second) {
      if (Record(wd, name)) folders_[name.first].files.erase(name.second);
    }
    file_wds_.erase(it);
  }

  bool StillHeld(int wd) const {
    return std::any_of(held_.begin(), held_.end(),
                       [&](const auto& h) { return h.second.wd == wd; });
  }

  // A write told of a file this process alone writes, whose watch still tells of writes:
  // its own, already counted (NoteOwnWrite).
  bool HeldLoud(int wd) const {
    return std::any_of(held_.begin(), held_.end(),
                       [&](const auto& h) { return h.second.wd == wd && !h.second.quieted; });
  }

  // A file being written by this process alone, watched anew, stays quiet.
  void QuietIfHeld(int wd) {
    for (const auto& [fd, hold] : held_) {
      if (hold.quieted && hold.wd == wd) {
        (void)::inotify_add_watch(fd_, DescriptorPath(fd).c_str(), kQuietFileEvents);
        return;
      }
    }
  }

  // Too many files watched: every watch but `keep`'s and those of files being written goes.
  void Unwatch(int keep) {
    std::vector<int> gone;
    for (const auto& [wd, names] : file_wds_) {
      if (wd != keep && !StillHeld(wd)) gone.push_back(wd);
    }
    for (int wd : gone) {
      ::inotify_rm_watch(fd_, wd);
      Unwatched(wd);
    }
  }

  void ForgetFolder(int wd) {
    auto it = folder_wds_.find(wd);
    if (it == folder_wds_.end()) return;
    for (const std::string& folder : it->second) folders_.erase(folder);
    folder_wds_.erase(it);
  }

  // Takes the events the kernel has queued, when it has any and they are due (or `now`).
  // The descriptor does not block: a read of an empty queue is the look at it.
  void Refresh(bool now = false) {
    // Taken also while nothing is watched: what happened before a watch is no news of it.
    if (!news_due.exchange(false, std::memory_order_acq_rel) && !now) return;
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      change_looks.fetch_add(1, std::memory_order_relaxed);
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      change_reads.fetch_add(1, std::memory_order_relaxed);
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
    if (file_wds_.count(e.wd)) {
      if (e.mask & IN_IGNORED) {
        Unwatched(e.wd);
      } else if (e.mask != IN_MODIFY || !HeldLoud(e.wd)) {
        Written(e.wd);
      }
      return;
    }
    if (e.mask & kFolderGone) {
      // Watched again, with a new stamp, the next time it is asked for.
      if (!(e.mask & IN_IGNORED)) ::inotify_rm_watch(fd_, e.wd);
      ForgetFolder(e.wd);
      return;
    }
    auto it = folder_wds_.find(e.wd);
    if (it == folder_wds_.end()) return;
    const std::string name = e.len > 0 ? std::string(e.name) : std::string();
    for (const std::string& folder : it->second) {
      Folder& f = folders_[folder];
      if ((e.mask & kEntryEvents) || name.empty()) {
        // An entry changed, or the folder itself: every name may now mean another file.
        f.entries = ++sequence_;
        f.files.clear();
      } else if (auto file = f.files.find(name); file != f.files.end()) {
        file->second.any = file->second.attributes = ++sequence_;
      }
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  uint64_t sequence_ = 0;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::vector<std::string>> folder_wds_;
  std::unordered_map<int, std::vector<Name>> file_wds_;
  std::unordered_map<int, Hold> held_;  // descriptors written by this process alone
  std::atomic<size_t> held_count_{0};
};

Watcher& TheWatcher() {
  static Watcher* watcher = [] {
    auto* w = new Watcher;  // lives as long as the process
    ::pthread_atfork([] { TheWatcher().mutex_.lock(); }, [] { TheWatcher().mutex_.unlock(); },
                     [] {
                       TheWatcher().mutex_.unlock();
                       TheWatcher().Forget();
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

void BeginOwnWrites(int fd, const std::string& path, const std::optional<uint64_t>& opened_at) {
  if (fd >= 0 && !path.empty() && path[0] == '/') {
    TheWatcher().BeginOwnWrites(fd, path, opened_at);
  }
}

void EndOwnWrites(int fd) {
  TheWatcher().EndOwnWrites(fd);
}

bool NoteOwnWrite(int fd) {
  return TheWatcher().NoteOwnWrite(fd);
}

void FileNewsDue() {
  news_due.store(true, std::memory_order_release);
}

uint64_t FileChangeReads() {
  return change_reads.load(std::memory_order_relaxed);
}

uint64_t FileChangeLooks() {
  return change_looks.load(std::memory_order_relaxed);
}

void ResetFileChangesForTesting() {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> lock(watcher.mutex_);
  watcher.Forget();
}

}  // namespace vorn::platform
