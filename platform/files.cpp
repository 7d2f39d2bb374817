/*
 * Wraps the system's file calls and builds whole-file operations on them: atomic replacement, new
 * files under free names, and syncs put off and done together. Wrappers of reads, writes, opens,
 * syncs and renames first pass CallFails, which counts the call and, in a VORN_FAULT_INJECTION
 * build, can make it fail. A write then moves the file's stamp or leaves the kernel's news due for
 * file_changes. The atomic writers fill a temporary file, set its mode, sync it, rename it and
 * sync the folder, in that order, so the final name never shows half-written content.
 */
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/file_changes.h"

namespace vorn::platform {
namespace {

// The result can be opened as a folder: "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt"
// gives "/x".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary name beside `path`: "." + the file's name + "." + 16 hexadecimal digits +
// ".tmp", the file's name cut (at a character) so that the whole fits the folder's limit
// on names even when the file's own name is close to it.
std::string TemporaryName(const std::string& folder, const std::string& base, uint64_t random) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  // pathconf answers -1 both for a failure and for a folder without a limit; 255 stands in for
  // either.
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = 255;
  // The suffix is 21 bytes and the leading dot one more, so a limit of 255 leaves room for 233
  // bytes of the base name: a name of 250 bytes is cut to 233, or a little less where that would
  // split a character.
  const size_t used = 1 + std::strlen(suffix);
  const size_t room = size_t(limit) > used ? size_t(limit) - used : 0;
  size_t keep = std::min(base.size(), room);
  // Not inside a UTF-8 sequence: back to the start of the character.
  while (keep > 0 && keep < base.size() && (uint8_t(base[keep]) & 0xC0) == 0x80) --keep;
  return folder + "/." + base.substr(0, keep) + suffix;
}

// Totals for CountedFileOperations. Opens, syncs and renames are counted before the call is made,
// so failed ones are in them too, and a retry after EINTR adds nothing.
struct Counters {
  std::atomic<uint64_t> opens{0}, syncs{0}, renames{0}, path_lookups{0}, reads{0};
};
Counters& Counted() {
  static Counters counters;
  return counters;
}

// The calls of each kind so far, and the call of each kind a test made fail (0: none).
struct FileCalls {
  std::atomic<uint64_t> made[kFileCallKinds]{};
  std::atomic<uint64_t> failing[kFileCallKinds]{};      // the first call that fails
  std::atomic<uint64_t> failing_end[kFileCallKinds]{};  // the first after them
  std::atomic<int> error[kFileCallKinds]{};
};
FileCalls& Calls() {
  static FileCalls calls;
  return calls;
}

// Counts a call of `kind`; true, with errno set, when a test made this one fail.
bool CallFails(FileCall kind) {
  FileCalls& c = Calls();
  const size_t k = size_t(kind);
  // fetch_add gives the count from before, so n is this call's own number, starting at 1.
  const uint64_t n = c.made[k].fetch_add(1, std::memory_order_relaxed) + 1;
#ifdef VORN_FAULT_INJECTION
  const uint64_t at = c.failing[k].load(std::memory_order_relaxed);
  // The failing range is half open: with `failing` 12 and `failing_end` 15, calls 12, 13 and 14
  // fail and call 15 goes through.
  if (at != 0 && n >= at && n < c.failing_end[k].load(std::memory_order_relaxed)) {
    errno = c.error[k].load(std::memory_order_relaxed);
    return true;
  }
#endif
  return false;
}

// The function object has no lock of its own, so it is to be set while no other thread syncs.
std::function<void(int, bool)>& SyncObserver() {
  static std::function<void(int, bool)> observer;
  return observer;
}

// Tells the observer of a sync that succeeded; `ok` passed through.
bool Synced(bool ok, int fd, bool whole) {
#ifdef VORN_FAULT_INJECTION
  if (ok && SyncObserver()) {
    // The observer may make system calls of its own; errno is put back so that the caller sees no
    // trace of them.
    const int saved = errno;
    SyncObserver()(fd, whole);
    errno = saved;
  }
#else
  (void)fd, (void)whole;
#endif
  return ok;
}

std::function<void(const std::string&)>& BeforeRenameHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void SetSyncObserverForTesting(std::function<void(int fd, bool whole)> observer) {
  SyncObserver() = std::move(observer);
}

void SetBeforeRenameHookForTesting(std::function<void(const std::string& temp_path)> hook) {
  BeforeRenameHook() = std::move(hook);
}

const char* FileCallName(FileCall kind) {
  switch (kind) {
    case FileCall::kRead:
      return "read";
    case FileCall::kWrite:
      return "write";
    case FileCall::kSync:
      return "sync";
    case FileCall::kRename:
      return "rename";
    case FileCall::kTruncate:
      return "truncate";
    case FileCall::kOpen:
      return "open";
    case FileCall::kLook:
      return "look";
  }
  return "?";
}

uint64_t FileCallCount(FileCall kind) {
  return Calls().made[size_t(kind)].load(std::memory_order_relaxed);
}

// `n` counts from now: 1 means the next call of this kind. With 10 calls made, n = 2 and times = 3
// make calls 12, 13 and 14 fail with `error`. An n of 0 stores a start of 0, which CallFails takes
// as switched off.
void FailFileCallForTesting(FileCall kind, uint64_t n, int error, uint64_t times) {
  FileCalls& c = Calls();
  const size_t k = size_t(kind);
  const uint64_t first = n == 0 ? 0 : c.made[k].load(std::memory_order_relaxed) + n;
  c.error[k].store(error, std::memory_order_relaxed);
  c.failing_end[k].store(first + times, std::memory_order_relaxed);
  c.failing[k].store(first);
}

namespace {

// A write or truncation reached the file (or may have, in part): its stamp moves, where
// this process alone writes it; elsewhere the kernel's news of it is due. `result` passed
// through, errno kept.
template <typename Result>
Result Written(int fd, Result result) {
  const int saved = errno;
  if (!NoteOwnWrite(fd)) FileNewsDue();
  errno = saved;
  return result;
}

}  // namespace

// Unlike ReadAt, this leaves no news due, so a stamp taken afterwards need not look at the kernel
// on its account. An injected failure is decided once, before the loop, so retries after EINTR are
// not counted as further calls. A result below `count` is possible and is not an error.
long ReadHeldAt(int fd, void* buffer, size_t count, int64_t offset) {
  if (CallFails(FileCall::kRead)) return -1;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, count, off_t(offset));
    if (n >= 0 || errno != EINTR) return long(n);
  }
}

long ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
  // The news is made due by the destructor, after the read has returned. Set before the read, the
  // flag could be taken by another thread's stamp, and a change seen by this read would go unasked
  // for. The destructor only stores an atomic, so errno survives it.
  const NewsDueAfter news;
  return ReadHeldAt(fd, buffer, count, offset);
}

// A failed pwrite goes through Written as well, since the file may have been changed in part. An
// injected failure returns earlier: it never reached the file, so no stamp has to move.
long WriteAt(int fd, const void* buffer, size_t count, int64_t offset) {
  if (CallFails(FileCall::kWrite)) return -1;
  for (;;) {
    const ssize_t n = ::pwrite(fd, buffer, count, off_t(offset));
    if (n >= 0 || errno != EINTR) return Written(fd, long(n));
  }
}

// Reads at the descriptor's own position, which the kernel moves on; 0 means the end of the file.
long ReadNext(int fd, void* buffer, size_t count) {
  const NewsDueAfter news;
  if (CallFails(FileCall::kRead)) return -1;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return long(n);
  }
}

long WriteNext(int fd, const void* buffer, size_t count) {
  if (CallFails(FileCall::kWrite)) return -1;
  for (;;) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return Written(fd, long(n));
  }
}

namespace {

// The whole buffer through `write_some` (one call each); ENOSPC for a call that took no
// byte and gave no reason: trying again would never end.
template <typename Write>
bool WriteWhole(const void* data, size_t size, Write write_some) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A short write is carried on from where it stopped: of 10 bytes with 6 taken, the next call
    // gets the last 4. A failure later on leaves the earlier bytes in the file. A size of 0 makes
    // no call and succeeds.
    const long w = write_some(p, size);
    if (w < 0) return false;
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    size -= size_t(w);
  }
  return true;
}

}  // namespace

bool WriteAllAt(int fd, const void* buffer, size_t count, int64_t offset) {
  return WriteWhole(buffer, count, [&](const uint8_t* p, size_t n) {
    const long w = WriteAt(fd, p, n, offset);
    // `offset` is captured by reference and moves in step with WriteWhole's pointer: starting at
    // 100, a write that takes 6 bytes puts the next one at 106.
    if (w > 0) offset += w;
    return w;
  });
}

bool WriteAll(int fd, const void* buffer, size_t count) {
  return WriteWhole(buffer, count, [&](const uint8_t* p, size_t n) { return WriteNext(fd, p, n); });
}

bool ReadAllAt(int fd, void* buffer, size_t count, int64_t offset) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const long r = ReadAt(fd, p, count, offset);
    if (r <= 0) {
      // A file that ends too early leaves errno 0, which lets the caller tell it from a read that
      // failed. The bytes read before that are already in the buffer.
      if (r == 0) errno = 0;
      return false;
    }
    p += r;
    count -= size_t(r);
    offset += r;
  }
  return true;
}

// A length beyond the end makes the file longer, the new part reading as zeros. Both outcomes go
// through Written, which keeps errno for the caller.
bool TruncateFile(int fd, int64_t length) {
  if (CallFails(FileCall::kTruncate)) return false;
  for (;;) {
    if (::ftruncate(fd, off_t(length)) == 0) return Written(fd, true);
    if (errno != EINTR) return Written(fd, false);
  }
}

// Each counter is loaded on its own, so while other threads work the numbers need not belong to
// one moment.
FileOperationCounts CountedFileOperations() {
  const Counters& c = Counted();
  return {c.opens.load(std::memory_order_relaxed), c.syncs.load(std::memory_order_relaxed),
          c.renames.load(std::memory_order_relaxed), c.path_lookups.load(std::memory_order_relaxed),
          c.reads.load(std::memory_order_relaxed)};
}

// AT_FDCWD makes a relative path start at the current folder; the open is counted once, in
// OpenInFolder.
int OpenFile(const std::string& path, int flags, unsigned mode) {
  return OpenInFolder(AT_FDCWD, path, flags, mode);
}

// `mode` matters only when the flags create a file, and the umask is taken from it. An absolute
// `name` makes openat ignore `folder_fd`.
int OpenInFolder(int folder_fd, const std::string& name, int flags, unsigned mode) {
  const NewsDueAfter news;
  Counted().opens.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kOpen)) return -1;
  for (;;) {
    const int fd = ::openat(folder_fd, name.c_str(), flags, mode_t(mode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Without `follow` a symbolic link is looked at itself, not what it points to.
bool LookAt(const std::string& path, struct stat& st, bool follow) {
  if (CallFails(FileCall::kLook)) return false;
  return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

bool LookAtOpen(int fd, struct stat& st) {
  if (CallFails(FileCall::kLook)) return false;
  return ::fstat(fd, &st) == 0;
}

// Three answers: true for a regular file, false when nothing is there or it is something else such
// as a folder, and no value when the look failed for a reason NothingThere does not accept. A
// caller must not read the last as absence.
std::optional<bool> FileThere(const std::string& path) {
  struct stat st {};
  if (LookAt(path, st)) return S_ISREG(st.st_mode);
  if (NothingThere(errno)) return false;
  return std::nullopt;
}

std::optional<bool> FolderThere(const std::string& path) {
  struct stat st {};
  if (LookAt(path, st)) return S_ISDIR(st.st_mode);
  if (NothingThere(errno)) return false;
  return std::nullopt;
}

// The caller owns the listing and closes it with closedir; on failure it is null, with errno set.
DIR* OpenFolderListing(const std::string& path) {
  if (CallFails(FileCall::kLook)) return nullptr;
  return ::opendir(path.c_str());
}

// Entries are added to what the vector already holds, and those read before a failure stay in it.
// The type comes straight from the directory and may be DT_UNKNOWN on some file systems.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  DIR* listing = OpenFolderListing(path);
  if (!listing) return false;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again before each further call, because building the entry could have set it.
  errno = 0;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), e->d_type});
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  errno = error;
  return error == 0;
}

// fdatasync writes the bytes and what is needed to read them back, such as a new size, but may
// leave out times; FsyncFile also covers the rest of the metadata.
bool SyncFileData(int fd) {
  Counted().syncs.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kSync)) return false;
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return Synced(true, fd, false);
}

bool RenameFile(const std::string& from, const std::string& to) {
  const NewsDueAfter news;
  Counted().renames.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kRename)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameInFolder(int folder_fd, const std::string& from, const std::string& to) {
  const NewsDueAfter news;
  Counted().renames.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kRename)) return false;
  return ::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  const NewsDueAfter news;
  return ::unlink(path.c_str()) == 0;
}

// Only an empty folder can be removed; otherwise rmdir fails and the folder stays.
bool RemoveFolder(const std::string& path) {
  const NewsDueAfter news;
  return ::rmdir(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path, unsigned mode) {
  const NewsDueAfter news;
  return ::mkdir(path.c_str(), mode_t(mode)) == 0;
}

// A wait for the lock usually means that another process was at work, so the news is made due once
// flock has returned, before the caller can take a stamp. With LOCK_NB a lock held elsewhere fails
// at once with EWOULDBLOCK.
bool LockFile(int fd, int operation) {
  const NewsDueAfter news;
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void CountPathLookup() {
  Counted().path_lookups.fetch_add(1, std::memory_order_relaxed);
}

void CountFileRead() {
  Counted().reads.fetch_add(1, std::memory_order_relaxed);
}

bool FsyncFile(int fd) {
  Counted().syncs.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kSync)) return false;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return Synced(true, fd, false);
}

// Syncing a folder makes the names in it last, which syncing a file alone does not promise. The
// errno of the sync is kept over the close, as callers build their messages from it.
bool FsyncFolder(const std::string& folder) {
  int fd = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = FsyncFile(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool SyncFolderOf(const std::string& path, std::string* error) {
  const std::string folder = FolderOf(path);
  if (FsyncFolder(folder)) return true;
  if (error) *error = "the folder " + folder + " cannot be synced: " + strerror(errno);
  return false;
}

bool SyncFileSystem(const std::string& folder) {
  int fd = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  Counted().syncs.fetch_add(1, std::memory_order_relaxed);
  // syncfs covers the whole file system that holds the folder, so the observer is told `whole`. An
  // injected failure skips the system call, and Synced passes the failure on without telling the
  // observer.
  const bool ok = Synced(!CallFails(FileCall::kSync) && ::syncfs(fd) == 0, fd, true);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

namespace {

// The filler holds the pointer, not a copy of the bytes: `data` must live until it has run. The
// writers below run it before they return.
FileFiller BytesFiller(const void* data, size_t size) {
  return [data, size](int fd, std::string* error) {
    if (WriteAll(fd, data, size)) return true;
    if (error) *error = strerror(errno);
    return false;
  };
}

// The content of `fill` in a new temporary file beside `path` (same folder), synced,
// with `mode`. Returns its path; empty, with `error`, on failure (nothing left behind).
std::string WriteTemporaryBeside(const std::string& path, const FileFiller& fill, unsigned mode,
                                 std::string* error) {
  const std::string folder = FolderOf(path);
  // One generator for each thread, seeded once, so drawing a name needs no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  int fd = -1;
  std::string tmp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = TemporaryName(folder, BaseOf(path), rng());
    // O_EXCL makes the open fail if the name exists in any form, so no other file is ever written
    // to. Only that clash draws a new name, at most 16 times; another error would come back each
    // time. Mode 0600 keeps the content from other users until the final mode is set.
    fd = OpenFile(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (error) *error = "cannot create a temporary file beside " + path + ": " + strerror(errno);
    return {};
  }
  std::string why;
  bool ok = fill(fd, &why);
  // The mode is set after the content and before the sync, so that it is made to last with the
  // bytes. fchmod ignores the umask, so the file gets exactly `mode`.
  if (ok && !(::fchmod(fd, mode) == 0 && FsyncFile(fd))) {
    ok = false;
    why = strerror(errno);
  }
  // The close is made whatever happened before, and can itself report a write that failed late.
  // Its error is told only when nothing failed earlier, so the first reason is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = strerror(errno);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    if (error) *error = "cannot write " + path + ": " + why;
    return {};
  }
  return tmp;
}

std::function<int(const std::string&, const std::string&)>& NoReplaceRenameOverride() {
  static std::function<int(const std::string&, const std::string&)> call;
  return call;
}

// The system's no-replace rename: 0, or its errno.
int NoReplaceRename(const std::string& from, const std::string& to) {
  if (NoReplaceRenameOverride()) return NoReplaceRenameOverride()(from, to);
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
}

}  // namespace

void SetNoReplaceRenameForTesting(
    std::function<int(const std::string& from, const std::string& to)> call) {
  NoReplaceRenameOverride() = std::move(call);
}

// The result is 0 or an errno value, not a flag with errno set. It tries three ways in turn: the
// system's no-replace rename, a hard link followed by removal of the old name, and last a look
// followed by a plain rename. EEXIST means that `to` is taken and `from` still stands.
int RenameUnlessTaken(const std::string& from, const std::string& to) {
  const NewsDueAfter news;
  Counted().renames.fetch_add(1, std::memory_order_relaxed);
  if (CallFails(FileCall::kRename)) return errno;
  const int refused = NoReplaceRename(from, to);
  // These three errors are read as a missing no-replace rename and lead to the fallbacks; success,
  // EEXIST and the other errors are final.
  if (refused != EINVAL && refused != ENOSYS && refused != ENOTSUP) return refused;
  // A file system without the no-replace rename: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    // Both names would stand: the rename is undone, not reported as done.
    const int kept = errno;
    ::unlink(to.c_str());
    return kept;
  }
  if (errno == EEXIST) return EEXIST;
  // No hard links (FAT, or a folder): look, then rename; only a writer racing this one
  // for the same name in the same instant could still be replaced.
  struct stat st {};
  // lstat, so that a symbolic link pointing nowhere also counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {

bool SyncFolderAfterRename(const std::string& path, std::string* error) {
  if (FsyncFolder(FolderOf(path))) return true;
  if (error) {
    *error = "cannot write " + path +
             ": it was written, but its folder cannot be synced: " + strerror(errno);
  }
  return false;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error,
                     unsigned mode) {
  return WriteFileAtomic(path, BytesFiller(data, size), error, mode);
}

// On a failure before the rename the old file is untouched and the temporary one is removed. When
// only the folder's sync fails, the result is false although the new content already stands under
// `path`.
bool WriteFileAtomic(const std::string& path, const FileFiller& fill, std::string* error,
                     unsigned mode) {
  const NewsDueAfter news;
  if (mode == 0) {
    struct stat st {};
    // A mode of 0 means to keep what is there: replacing a file of mode 0640 gives 0640 again, and
    // a new file gets 0600.
    mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  }
  const std::string tmp = WriteTemporaryBeside(path, fill, mode, error);
  if (tmp.empty()) return false;
#ifdef VORN_FAULT_INJECTION
  if (BeforeRenameHook()) BeforeRenameHook()(tmp);
#endif
  if (!RenameFile(tmp, path)) {
    // Kept before the unlink, which may overwrite errno.
    const int saved = errno;
    ::unlink(tmp.c_str());
    if (error) *error = "cannot write " + path + ": " + strerror(saved);
    return false;
  }
  // The new file is in place, but a power cut may still take its name: a folder that
  // cannot be synced is a failure, told as one (the file stays).
  return SyncFolderAfterRename(path, error);
}

std::string WriteNewFile(const std::function<std::string(int)>& name_for, int attempts,
                         const void* data, size_t size, std::string* error, unsigned mode) {
  return WriteNewFile(name_for, attempts, BytesFiller(data, size), error, mode);
}

// Returns the path that was used, or an empty string on failure. The content is written and synced
// once, and only the rename is tried again: with names 1 and 2 taken, the same temporary file
// becomes name_for(3). It lies in the folder of name_for(1), so the other names must be on the
// same file system for the rename to work.
std::string WriteNewFile(const std::function<std::string(int)>& name_for, int attempts,
                         const FileFiller& fill, std::string* error, unsigned mode) {
  const NewsDueAfter news;
  const std::string first = name_for(1);
  const std::string tmp = WriteTemporaryBeside(first, fill, mode, error);
  if (tmp.empty()) return {};
#ifdef VORN_FAULT_INJECTION
  if (BeforeRenameHook()) BeforeRenameHook()(tmp);
#endif
  for (int n = 1; n <= attempts; ++n) {
    std::string path = n == 1 ? first : name_for(n);
    const int result = RenameUnlessTaken(tmp, path);
    if (result == 0) {
      // The file is in place, its name not yet sure to last. A new file whose folder cannot
      // be synced is taken back before the failure is told: the caller writes it again
      // later (a new identity, a new name), and two copies must never be left standing.
      if (FsyncFolder(FolderOf(path))) return path;
      // RemoveFile sets an errno of its own, and the message needs both: this one for the sync,
      // the later one for the removal.
      const int saved = errno;
      const bool removed = RemoveFile(path);
      if (error) {
        *error = "cannot write " + path + ": its folder cannot be synced: " + strerror(saved) +
                 (removed ? "; the file is removed"
                          : "; nor can the file be removed: " + std::string(strerror(errno)));
      }
      return {};
    }
    // Only a taken name moves on to the next number; any other error ends the search and drops the
    // temporary file.
    if (result != EEXIST) {
      ::unlink(tmp.c_str());
      if (error) *error = "cannot write " + path + ": " + strerror(result);
      return {};
    }
  }
  ::unlink(tmp.c_str());
  if (error) *error = "no free name for " + first + " (" + std::to_string(attempts) + " taken)";
  return {};
}

// Closes without syncing: files that must last need a successful SyncAll before the object goes.
DeferredSyncs::~DeferredSyncs() {
  for (const File& f : files_) ::close(f.fd);
}

namespace {

// A file that cannot wait for the others: synced now.
bool SyncNow(int fd, const std::string& path, std::string* error) {
  if (SyncFileData(fd)) return true;
  if (error) *error = path + ": " + strerror(errno);
  return false;
}

}  // namespace

bool DeferredSyncs::Add(int fd, const std::string& path, std::string* error) {
  struct stat written {};
  // Without its device and inode the file cannot be matched to a later open, so it is synced at
  // once.
  if (::fstat(fd, &written) != 0) return SyncNow(fd, path, error);
  return Add(fd, uint64_t(written.st_dev), uint64_t(written.st_ino), path, error);
}

bool DeferredSyncs::Add(int fd, uint64_t dev, uint64_t ino, const std::string& path,
                        std::string* error) {
  // A file already waiting is not added twice. The one sync to come covers the file itself,
  // including writes made through other descriptors before it.
  for (const File& f : files_) {
    if (f.dev == dev && f.ino == ino) return true;
  }
  // A full list is synced and emptied to make room. If that fails, the new file is neither added
  // nor synced, and the caller is told of the failure.
  if (files_.size() >= kMaxFiles && !SyncAll(error)) return false;
  // The list opens a descriptor of its own, so the caller may close `fd` before SyncAll.
  const int own = OpenFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  // The path may mean another file by now. Unless device and inode match those written, `fd` is
  // the only sure way to the file, and it is synced through that now.
  if (own < 0 || ::fstat(own, &st) != 0 || uint64_t(st.st_dev) != dev ||
      uint64_t(st.st_ino) != ino) {
    if (own >= 0) ::close(own);
    return SyncNow(fd, path, error);
  }
  files_.push_back({own, uint64_t(st.st_dev), uint64_t(st.st_ino), path});
  return true;
}

// Drops the waiting files unsynced. Emptying the list keeps the destructor from closing the same
// descriptors again.
void DeferredSyncs::Clear() {
  for (const File& f : files_) ::close(f.fd);
  files_.clear();
}

// One failure does not stop the rest: every file is tried and closed, and the reasons are joined
// as "a: reason; b: reason". The list is empty afterwards even on failure, so a second call does
// not try the failed files again.
bool DeferredSyncs::SyncAll(std::string* error) {
  bool ok = true;
  std::string why;
  for (const File& f : files_) {
    if (!SyncFileData(f.fd)) {
      ok = false;
      why += (why.empty() ? "" : "; ") + f.path + ": " + strerror(errno);
    }
    ::close(f.fd);
  }
  files_.clear();
  if (!ok && error) *error = why;
  return ok;
}

// Reads until a read returns 0 instead of asking for the size first, so a file that grows
// meanwhile is read to its end. `out` is emptied at the start, and after a failed read it holds
// the part that came before.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  int fd = OpenFile(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buf[65536];
  for (;;) {
    const long n = ReadNext(fd, buf, sizeof buf);
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

// Unlike the vector form, this leaves `out` as it was on failure.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// A file of mode 0444 is read-only even for root, whom access() would let write. A file of mode
// 0644 owned by someone else is read-only through the EACCES answer.
uint32_t GetFileAttributes(const std::string& path) {
  const NewsDueAfter news;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // From the mode bits, as the stream layer decides it, also for root.
  if ((st.st_mode & 0222) == 0 || (::access(path.c_str(), W_OK) != 0 && errno == EACCES)) {
    a |= kAttrReadOnly;
  }
  std::string base = BaseOf(path);
  // The base is empty when the path ends in a slash, so "/x/.cfg/" is not reported as hidden while
  // "/x/.cfg" is.
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") a |= kAttrHidden;
  return a;
}

// Only the read-only attribute has an effect. Setting it takes away every write bit, 0664 becoming
// 0444; clearing it gives back the owner's alone, 0444 becoming 0644, so going there and back does
// not restore the group's.
bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  const NewsDueAfter news;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return ::chmod(path.c_str(), mode) == 0;
}

// Several errno values share one code, so the result cannot be turned back into an errno, and
// values not listed become 31.
uint32_t WindowsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;  // ERROR_ACCESS_DENIED
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    case EBUSY:
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    // On Linux EWOULDBLOCK is the same value, so a LockFile that did not wait for a held lock ends
    // up here.
    case EAGAIN:
      return 33;  // ERROR_LOCK_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;
    case ENOTEMPTY:
      return 145;  // ERROR_DIR_NOT_EMPTY
    case EISDIR:
      return 5;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

}  // namespace vorn::platform
