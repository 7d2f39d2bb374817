#include "core/txfilestream.h"

#include "platform/cp1252.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/datafolders.h"
#include "core/log.h"
#include "platform/file_changes.h"
#include "platform/files.h"

namespace vorn::core {

// One open stream in the process-wide sharing table.
struct OpenEntry {
  dev_t dev;
  ino_t ino;
  bool read, write;              // its access
  bool share_read, share_write;  // what it lets others do
};

// A file a ReadOnceScope keeps open: its descriptor, open mode and sharing-table entry,
// what it was when its last stream let it go, the kernel's stamp of it from before that
// was seen (none when not watched), and the streams using it. Once the scope has ended
// while a stream still used it, nobody keeps it any more: its last stream closes it.
struct KeptFile {
  int fd = -1;
  uint16_t mode = 0;
  OpenEntry* entry = nullptr;
  struct stat st {};
  std::optional<uint64_t> stamp;
  int users = 0;
  bool scope_ended = false;
};

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;

// The marker byte a writer that denies writing locks between processes: far beyond
// any real file end, so it never covers data.
constexpr off_t kWriterMarker = std::numeric_limits<off_t>::max() - 1;

std::function<void()>& BeforeLocksHook() {
  static std::function<void()> hook;
  return hook;
}

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
std::vector<OpenEntry*>& OpenTable() {
  static std::vector<OpenEntry*> table;
  return table;
}

struct Access {
  bool read = false, write = false, share_read = false, share_write = false;
  bool create = false;    // made when it is not there
  bool truncate = false;  // emptied when it is
  bool valid = true;
};

Access DecodeMode(uint16_t mode) {
  Access a;
  if (mode == kOpenCreate) {
    a.read = a.write = a.create = a.truncate = true;
    return a;
  }
  if (mode == kOpenReadWriteOrCreate) {
    a.read = a.write = a.create = true;
    return a;
  }
  unsigned access = mode & 3;
  unsigned share = (mode >> 4) & 0xF;
  if (access == 3 || share > 4) {
    a.valid = false;
    return a;
  }
  a.read = access == 0 || access == 2;
  a.write = access == 1 || access == 2;
  a.share_read = share == 2 || share == 4;
  a.share_write = share == 3 || share == 4;
  return a;
}

// The Windows sharing rule between an open stream and a new opener.
bool Compatible(const OpenEntry& open, const Access& want) {
  if (want.read && !open.share_read) return false;
  if (want.write && !open.share_write) return false;
  if (open.read && !want.share_read) return false;
  if (open.write && !want.share_write) return false;
  return true;
}

// The scopes alive and the files they keep, by path (under TableMutex).
int& ScopeDepth() {
  static int depth = 0;
  return depth;
}
std::map<std::string, KeptFile*>& KeptFiles() {
  static std::map<std::string, KeptFile*> files;
  return files;
}

void RemoveFromTable(OpenEntry* entry) {
  auto& table = OpenTable();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (*it == entry) {
      table.erase(it);
      break;
    }
  }
}

// Closes a kept file nobody reads through, with its entry in the sharing table and its
// locks (under TableMutex).
void CloseKeptFile(KeptFile* kept) {
  RemoveFromTable(kept->entry);
  delete kept->entry;
  ::close(kept->fd);
  delete kept;
}

void CloseKept(std::map<std::string, KeptFile*>::iterator it) {
  CloseKeptFile(it->second);
  KeptFiles().erase(it);
}

// What an open learned of a file, and the kernel's stamp of the file from before it.
struct SeenFile {
  dev_t dev;
  ino_t ino;
  mode_t mode;
  off_t size;
  uint64_t stamp;
};
constexpr size_t kMaxSeenFiles = 256;

std::unordered_map<std::string, SeenFile>& SeenFiles() {  // under TableMutex
  static std::unordered_map<std::string, SeenFile> files;
  return files;
}

void RememberSeenFile(const std::string& path, const SeenFile& file) {  // under TableMutex
  if (SeenFiles().size() >= kMaxSeenFiles) SeenFiles().clear();
  SeenFiles()[path] = file;
}

// The file at `path` as an earlier open saw it, when that open's stamp is `stamp` (taken
// before this open): the kernel has told of no change since, up to its last news. Whether
// it still tells so once this open's locks are taken is asked then (ConfirmedUnchanged),
// so that one look at the kernel's news covers the open and the locks.
bool RecallSeenFile(const std::string& path, const std::optional<uint64_t>& stamp,
                    struct stat& st) {
  if (!stamp) return false;
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = SeenFiles().find(path);
  if (it == SeenFiles().end() || it->second.stamp != *stamp) return false;
  st = {};
  st.st_dev = it->second.dev;
  st.st_ino = it->second.ino;
  st.st_mode = it->second.mode;
  st.st_size = it->second.size;
  return true;
}

// The file open as `fd` at `path`, as fstat sees it now, remembered with `stamp` (from
// before the open). False when fstat fails.
bool LookAtOpenFile(int fd, const std::string& path, const std::optional<uint64_t>& stamp,
                    struct stat& st) {
  if (!platform::LookAtOpen(fd, st)) return false;
  if (stamp && S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> lock(TableMutex());
    RememberSeenFile(path, {st.st_dev, st.st_ino, st.st_mode, st.st_size, *stamp});
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The Windows text of an error, or the system's own when Windows has none for it.
std::string SystemErrorText(int err) {
  std::string text = WindowsErrorText(platform::WindowsErrorFromErrno(err));
  if (text.rfind("System error ", 0) == 0) text = std::strerror(err);
  return text;
}

// `shown` is the file's name in UTF-8: its path once resolved, the user's own letters.
[[noreturn]] void Fail(bool create, const std::string& shown, uint32_t code,
                       const std::string& why = {}) {
  std::string text = why.empty() ? WindowsErrorText(code) : why;
  const std::string name = ShownText(shown, ShownAs::kUtf8);
  if (create) throw EFCreateError(Utf8Text{"Cannot create file \"" + name + "\". " + text}, code);
  throw EFOpenError(Utf8Text{"Cannot open file \"" + name + "\". " + text}, code);
}

// An open the system refused with `err`. ENOENT says the file is not there, and a refused
// access is the file's own rule, as Windows's "Access is denied" (EFOpenError both); any
// other reason is a fault of a file that is there (EFileFault), which no caller takes for
// a missing file. A create that fails stays EFCreateError: nobody takes it for anything else.
[[noreturn]] void FailSystem(bool create, const std::string& shown, int err) {
  if (create || err == ENOENT || err == EACCES || err == EPERM || err == EROFS) {
    Fail(create, shown, platform::WindowsErrorFromErrno(err), SystemErrorText(err));
  }
  throw EFileFault(Utf8Text{"Cannot open file \"" + ShownText(shown, ShownAs::kUtf8) + "\". " +
                            std::strerror(err)},
                   err);
}

}  // namespace

bool SharingAllowsOpen(uint64_t dev, uint64_t ino, uint16_t mode) {
  const Access want = DecodeMode(mode);
  if (!want.valid) return false;
  std::lock_guard<std::mutex> lock(TableMutex());
  for (const OpenEntry* e : OpenTable()) {
    if (uint64_t(e->dev) != dev || uint64_t(e->ino) != ino || Compatible(*e, want)) continue;
    const bool idle_kept = std::any_of(KeptFiles().begin(), KeptFiles().end(), [&](const auto& k) {
      return k.second->entry == e && k.second->users == 0;
    });
    if (!idle_kept) return false;
  }
  return true;
}

void SetBeforeLocksHookForTesting(std::function<void()> hook) {
  BeforeLocksHook() = std::move(hook);
}

std::string WindowsErrorText(uint32_t code) {
  switch (code) {
    case 2:
      return "The system cannot find the file specified";
    case 3:
      return "The system cannot find the path specified";
    case 4:
      return "The system cannot open the file";
    case 5:
      return "Access is denied";
    case 32:
      return "The process cannot access the file because it is being used by another process";
    case 112:
      return "There is not enough space on the disk";
    default:
      return "System error " + std::to_string(code);
  }
}

txfilestream::txfilestream(const std::string& file_name, uint16_t mode)
    : mode_(mode), file_name_(file_name) {
  Access want = DecodeMode(mode);
  if (!want.valid) Fail(false, platform::Cp1252ToUtf8(file_name), kErrorFileNotFound);
  others_write_ = want.share_write || (want.share_read && !want.write);

  std::string why;
  auto path = ResolveDataFileName(file_name, want.create, &why);
  if (!path) Fail(want.create, platform::Cp1252ToUtf8(file_name), kErrorFileNotFound, why);
  path_ = *path;

  // Taken before the file is looked at: a change made meanwhile moves it.
  if (!want.create) stamp_ = platform::FileStamp(path_);
  const std::optional<uint64_t> stamp = stamp_;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto kept = KeptFiles().find(path_);
    if (kept != KeptFiles().end()) {
      KeptFile& k = *kept->second;
      // Unchanged by anyone since it was last seen, as the kernel tells; else as the disk does.
      bool same = stamp && k.stamp == stamp;
      if (!same) {
        struct stat now {};
        same = ::stat(path_.c_str(), &now) == 0 && SameFile(now, k.st);
        if (same) k.stamp = stamp;
      }
      if (same && k.mode == mode && k.users == 0 && !want.create) {
        kept_ = kept->second;
        ++kept_->users;
        fd_ = kept_->fd;
        if (!want.share_write) size_ = kept_->st.st_size;
        dev_ = kept_->st.st_dev;
        ino_ = kept_->st.st_ino;
        file_mode_ = kept_->st.st_mode;
        NoteLocked(want.write && !want.share_write);
        return;
      }
      // Another mode, or the file changed: the kept one is closed, unless it is in use
      // (then the sharing rules below decide, as for any open stream).
      if (kept->second->users == 0) CloseKept(kept);
    }
  }

  int flags = O_CLOEXEC;
  if (want.create) {
    flags |= O_RDWR | O_CREAT;  // truncated only once the file is ours
  } else if (want.read && want.write) {
    flags |= O_RDWR;
  } else if (want.write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  int fd = platform::OpenFile(path_, flags, 0666);
  if (fd < 0) FailSystem(want.truncate, path_, errno);

  auto give_up = [&](uint32_t code) {
    ::close(fd);
    Fail(want.truncate, path_, code);
  };
  struct stat st {};
  // Unchanged since an earlier open saw it, as far as the kernel has told; asked again
  // once the locks are held, and looked at on the disk then when it changed meanwhile.
  const bool recalled = RecallSeenFile(path_, stamp, st);
  if (!recalled && !LookAtOpenFile(fd, path_, stamp, st)) {
    const int err = errno;
    ::close(fd);
    FailSystem(want.truncate, path_, err);
  }
  // Neither a folder, nor read-only for a writer, nor refused by a stream open here.
  auto refuse_unless_allowed = [&] {
    if (S_ISDIR(st.st_mode)) give_up(kErrorAccessDenied);
    if (want.write && (st.st_mode & 0222) == 0) give_up(kErrorAccessDenied);
    for (const OpenEntry* e : OpenTable()) {
      if (e->dev == st.st_dev && e->ino == st.st_ino && !Compatible(*e, want)) {
        give_up(kErrorSharingViolation);
      }
    }
  };

  if (BeforeLocksHook()) BeforeLocksHook()();
  std::lock_guard<std::mutex> lock(TableMutex());
  refuse_unless_allowed();
  if (!platform::LockFile(fd, (want.share_read ? LOCK_SH : LOCK_EX) | LOCK_NB)) {
    const int err = errno;
    if (err == EWOULDBLOCK) give_up(kErrorSharingViolation);
    ::close(fd);
    FailSystem(want.truncate, path_, err);
  }
  if (want.write && !want.share_write && want.share_read) {
    struct flock marker {};
    marker.l_type = F_WRLCK;
    marker.l_whence = SEEK_SET;
    marker.l_start = kWriterMarker;
    marker.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &marker) != 0 && (errno == EAGAIN || errno == EACCES)) {
      give_up(kErrorSharingViolation);
    }
    // Another writer's changes made before it let go of the marker are news here.
    platform::FileNewsDue();
  }
  if (stamp_ && platform::FileStamp(path_) != stamp_) {
    // Changed between the stamp and the locks (the stamp was taken before this process
    // heard of it): what was known of the file at that stamp is not this file, and the
    // stamp vouches for nothing read from here.
    stamp_.reset();
    if (recalled) {
      if (!platform::LookAtOpen(fd, st)) {
        const int err = errno;
        ::close(fd);
        FailSystem(want.truncate, path_, err);
      }
      refuse_unless_allowed();
    }
  }
  fd_ = fd;
  const bool unchanged = NoteLocked(want.write && !want.share_write);
  if (want.write && !want.share_write && !want.truncate && !unchanged) {
    // Another process may have appended between the look and the locks: a writer goes by
    // the size under the locks, or its appends would cover that record. (A reader's size
    // is the file as it was looked at, as if opened a moment earlier.)
    struct stat locked {};
    if (!platform::LookAtOpen(fd, locked)) {
      const int err = errno;
      if (owns_writes_) platform::EndOwnWrites(fd);
      ::close(fd);
      fd_ = -1;
      FailSystem(want.truncate, path_, err);
    }
    st.st_size = locked.st_size;
  }
  if (want.truncate && !platform::TruncateFile(fd, 0)) {
    const int err = errno;
    if (owns_writes_) platform::EndOwnWrites(fd);
    ::close(fd);
    fd_ = -1;
    Fail(true, path_, platform::WindowsErrorFromErrno(err), SystemErrorText(err));
  }
  // Nobody else writes while this stream denies it: its size is known from here on.
  if (!want.share_write) size_ = want.truncate ? 0 : st.st_size;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  file_mode_ = st.st_mode;
  entry_ =
      new OpenEntry{st.st_dev, st.st_ino, want.read, want.write, want.share_read, want.share_write};
  OpenTable().push_back(entry_);
  if (ScopeDepth() > 0 && !want.create && KeptFiles().count(path_) == 0) {
    // Kept open for the scope: the stream uses it like a later one.
    kept_ = new KeptFile{fd_, mode, entry_, st, stamp_, 1};
    KeptFiles()[path_] = kept_;
    entry_ = nullptr;
  }
}

txfilestream::~txfilestream() {
  Close();
}

bool txfilestream::NoteLocked(bool keeps_writers_out) {
  if (!keeps_writers_out) return false;
  // Taken with the locks held: from here on only this stream writes the file, and its
  // writes move the file's stamp without the kernel telling of them.
  bool unchanged = false;
  if (stamp_) {
    const platform::FileStampPair now = platform::FileStamps(path_);
    unchanged = now.any == stamp_;
    if (unchanged) locked_stamp_ = now.besides_writes;
  }
  // The stamp from before the open, still the file's: its writes are held at no cost.
  platform::BeginOwnWrites(fd_, path_, unchanged ? stamp_ : std::nullopt);
  owns_writes_ = true;
  return unchanged;
}

std::optional<uint64_t> txfilestream::OwnWritesStamp() const {
  if (!locked_stamp_ || fd_ < 0) return std::nullopt;
  // Both at one moment: what the file then was is what was known with these writes.
  const platform::FileStampPair now = platform::FileStamps(path_);
  if (now.besides_writes != locked_stamp_) return std::nullopt;
  return now.any;
}

void txfilestream::Close() {
  // Its own writes do not make it another file: what was known of it stays known, with
  // the size it now has. Taken while its locks still keep other writers out.
  const std::optional<uint64_t> own = wrote_ ? OwnWritesStamp() : std::nullopt;
  if (owns_writes_) {
    platform::EndOwnWrites(fd_);
    owns_writes_ = false;
  }
  if (wrote_) {
    std::lock_guard<std::mutex> lock(TableMutex());
    if (own && size_ >= 0) {
      RememberSeenFile(path_, {dev_t(dev_), ino_t(ino_), mode_t(file_mode_), off_t(size_), *own});
    } else {
      SeenFiles().erase(path_);
    }
  }
  if (kept_) {
    // The scope closes it, or this stream when the scope has ended meanwhile.
    std::lock_guard<std::mutex> lock(TableMutex());
    --kept_->users;
    if (kept_->scope_ended) {
      if (kept_->users == 0) CloseKeptFile(kept_);
      kept_ = nullptr;
      fd_ = -1;
      return;
    }
    if (wrote_) {
      if (own && size_ >= 0) {
        kept_->stamp = own;
        kept_->st.st_size = size_;
      } else {
        // Seen again as it is now, and asked of the disk at its next open.
        kept_->stamp.reset();
        ::fstat(kept_->fd, &kept_->st);
      }
    }
    kept_ = nullptr;
    fd_ = -1;
    return;
  }
  if (entry_) {
    std::lock_guard<std::mutex> lock(TableMutex());
    RemoveFromTable(entry_);
    delete entry_;
    entry_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);  // releases the flock and the marker lock with the descriptor
    fd_ = -1;
  }
}

ReadOnceScope::ReadOnceScope() {
  std::lock_guard<std::mutex> lock(TableMutex());
  // A page's reads start from what the kernel tells now, whatever another process changed
  // without this one hearing from it.
  if (++ScopeDepth() == 1) platform::FileNewsDue();
}

ReadOnceScope::~ReadOnceScope() {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (--ScopeDepth() > 0) return;
  for (auto it = KeptFiles().begin(); it != KeptFiles().end();) {
    auto next = std::next(it);
    if (it->second->users == 0) {
      CloseKept(it);
    } else {
      // A stream outlives the scope: it closes the file as it goes, or the file, its entry
      // and its locks would stay for the rest of the process and refuse every later opener.
      it->second->scope_ended = true;
      KeptFiles().erase(it);
    }
    it = next;
  }
}

namespace {

// Repeats a positioned read or write until `count` bytes are done, the end is met or
// it fails. Streams that share a kept file each have their own position.
template <typename Op, typename Byte>
int32_t Transfer(Op op, int fd, Byte* p, int32_t count, int64_t& position, int& failure) {
  if (count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const long n = op(fd, p + done, size_t(count - done), position);
    if (n < 0) {
      failure = errno;
      break;
    }
    if (n == 0) break;
    done += int32_t(n);
    position += n;
  }
  return done;
}

}  // namespace

int32_t txfilestream::Read(void* buffer, int32_t count) {
  int failure = 0;
  platform::CountFileRead();
  // Under locks that keep every other writer out, a read shows nothing new of another
  // process: the locks were its news.
  const int32_t done = Transfer(others_write_ ? platform::ReadAt : platform::ReadHeldAt, fd_,
                                static_cast<uint8_t*>(buffer), count, position_, failure);
  // A read the system refused is not the end of the file: what follows would be taken
  // for missing, and a record short of it for a damaged or empty one.
  if (failure != 0) {
    throw EFileFault(Utf8Text{"Cannot read file \"" + ShownText(path_, ShownAs::kUtf8) + "\". " +
                              std::strerror(failure)},
                     failure);
  }
  return done;
}

// write_errno_ of a write that stopped short without a reason from the system (a write
// that took no byte): errno is not set then, and whatever it holds is stale.
constexpr int kShortWrite = -1;

int32_t txfilestream::Write(const void* buffer, int32_t count) {
  wrote_ = true;
  int failure = 0;
  const int32_t done = Transfer(platform::WriteAt, fd_, static_cast<const uint8_t*>(buffer), count,
                                position_, failure);
  if (done < count) write_errno_ = failure != 0 ? failure : kShortWrite;
  if (size_ >= 0 && position_ > size_) size_ = position_;
  return done;
}

void txfilestream::WriteWhole(const void* buffer, int32_t count) {
  if (Write(buffer, count) != count) {
    throw VornError(Utf8Text{"Cannot write file \"" + ShownPath(path_) + "\": " + WriteError()});
  }
}

std::string txfilestream::WriteError() const {
  if (write_errno_ == kShortWrite) return "short write";
  return write_errno_ != 0 ? std::string(strerror(write_errno_)) : std::string();
}

int64_t txfilestream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t from = 0;
  if (origin == SeekOrigin::kCurrent) from = position_;
  if (origin == SeekOrigin::kEnd) from = Size();
  const int64_t to = from + offset;
  if (to < 0) return -1;
  position_ = to;
  return to;
}

int64_t txfilestream::Position() {
  return position_;
}

int64_t txfilestream::Size() {
  if (size_ >= 0) return size_;
  // Taken for 0, a size the system could not tell would have the file read as empty.
  struct stat st {};
  if (!platform::LookAtOpen(fd_, st)) {
    const int failure = errno;
    throw EFileFault(Utf8Text{"Cannot read file \"" + ShownText(path_, ShownAs::kUtf8) + "\". " +
                              std::strerror(failure)},
                     failure);
  }
  return int64_t(st.st_size);
}

bool txfilestream::Sync() {
  // fdatasync: the data and what is needed to read it back (the size) reach the disk;
  // a modification time alone does not force a journal commit.
  if (platform::SyncFileData(fd_)) return true;
  write_errno_ = errno;
  return false;
}

std::string CopyShortStr(std::string_view text) {
  return std::string(text.substr(0, 255));
}

}  // namespace vorn::core
