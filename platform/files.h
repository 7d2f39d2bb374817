#pragma once
// File operations with the durability and attribute rules of the code base.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// Writes the content of a new file into `fd` (empty, opened for writing, position 0).
// False, with `error`, when it could not; the file is then dropped.
using FileFiller = std::function<bool(int fd, std::string* error)>;

// Replaces `path` atomically: temporary file in the same folder, fsync, rename,
// fsync of the folder. The new file gets `mode` (or keeps the old file's mode when
// mode is 0 and the file existed; 0600 otherwise). Returns false and fills `error`; a
// folder that cannot be synced is a failure too, the new file then in place.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                                   std::string* error = nullptr, unsigned mode = 0);
// As above, the content written by `fill`: a large file need not be held in memory.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, const FileFiller& fill,
                                   std::string* error = nullptr, unsigned mode = 0);
[[nodiscard]] inline bool WriteFileAtomic(const std::string& path, std::string_view data,
                                          std::string* error = nullptr, unsigned mode = 0) {
  return WriteFileAtomic(path, data.data(), data.size(), error, mode);
}
[[nodiscard]] bool FsyncFolder(const std::string& folder);
// Syncs the whole file system that holds `folder` (syncfs): one sync for many files just
// written there, their names included. Counted as one sync.
[[nodiscard]] bool SyncFileSystem(const std::string& folder);

// Writes a new file and never replaces one: the data is synced under a temporary name,
// then takes the first of name_for(1), name_for(2)... up to `attempts` that no file
// has (all in one folder), and the folder is synced. Returns the path written; empty,
// with `error`, when it could not be written, every name was taken, or the folder could
// not be synced (the file is then removed again: a failure leaves no new file behind).
[[nodiscard]] std::string WriteNewFile(const std::function<std::string(int)>& name_for,
                                       int attempts, const void* data, size_t size,
                                       std::string* error = nullptr, unsigned mode = 0600);
[[nodiscard]] std::string WriteNewFile(const std::function<std::string(int)>& name_for,
                                       int attempts, const FileFiller& fill,
                                       std::string* error = nullptr, unsigned mode = 0600);

// Files written without waiting for the disk, made durable together later: each one is
// synced once for all the writes made to it since the last sync. A descriptor of each
// file is kept (read-only, without the stream's locks), so the file synced is the one
// written even when it was renamed meanwhile. The owner syncs before it lets go.
class DeferredSyncs {
 public:
  DeferredSyncs() = default;
  ~DeferredSyncs();  // closes the descriptors (SyncAll first: nothing is synced here)
  DeferredSyncs(const DeferredSyncs&) = delete;
  DeferredSyncs& operator=(const DeferredSyncs&) = delete;

  // The file open as `fd` at `path` has been written. When no descriptor of its own can
  // be had (the path no longer names it, no room for more), it is synced now: false,
  // with `error`, when that fails.
  [[nodiscard]] bool Add(int fd, const std::string& path, std::string* error = nullptr);
  // As above for a file whose device and inode the caller knows: a file already held
  // costs no look at it.
  [[nodiscard]] bool Add(int fd, uint64_t dev, uint64_t ino, const std::string& path,
                         std::string* error = nullptr);
  // Syncs every file added since the last call, each once. False when one could not be
  // synced; `error` names each of them and why.
  [[nodiscard]] bool SyncAll(std::string* error = nullptr);
  bool Empty() const { return files_.empty(); }
  // Forgets the files added: they were made durable another way (SyncFileSystem).
  void Clear();

  // Files held at most; past it, the ones held are synced to make room.
  static constexpr size_t kMaxFiles = 64;

 private:
  struct File {
    int fd;
    uint64_t dev, ino;
    std::string path;
  };
  std::vector<File> files_;
};

// The file operations that cost a durable run its time, counted for the benchmarks:
// every open, data sync (fsync, fdatasync) and rename made through the functions
// below. The counts only grow; a benchmark takes the difference of two readings.
struct FileOperationCounts {
  uint64_t opens = 0;
  uint64_t syncs = 0;
  uint64_t renames = 0;
  uint64_t path_lookups = 0;  // names the path resolver looked up on the disk
  uint64_t reads = 0;         // reads of the own-format files' streams
};
FileOperationCounts CountedFileOperations();
// ::fdatasync and ::rename with the count kept; errno as they leave it. The sync and the
// rename are calls of the kinds below.
bool SyncFileData(int fd);  // fdatasync, repeated on EINTR
bool RenameFile(const std::string& from, const std::string& to);
// renameat within the folder open as `folder_fd`: the same rename, by names in it.
bool RenameInFolder(int folder_fd, const std::string& from, const std::string& to);
// ::unlink, ::rmdir and ::mkdir (not counted); errno as they leave it.
bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);
bool MakeFolder(const std::string& path, unsigned mode);
// ::flock(fd, operation), repeated on EINTR; errno as it leaves it. A lock taken may tell
// of another process's changes made before it let go (platform/file_changes.h).
bool LockFile(int fd, int operation);
// Gives `from` (a file or folder) the name `to` unless something already has it: the
// system's no-replace rename, or on a file system without it (EINVAL, ENOSYS, ENOTSUP) a
// hard link and the old name's removal, or a look and a rename. 0 when the rename is
// done, EEXIST when the name is taken, another errno when it could not be done (never 0
// for a rename not done). Counted as a rename.
[[nodiscard]] int RenameUnlessTaken(const std::string& from, const std::string& to);
// Tests: the system's no-replace rename replaced by `call` (its result is an errno, 0
// when done); empty: the system's.
void SetNoReplaceRenameForTesting(
    std::function<int(const std::string& from, const std::string& to)> call);
// For the resolver: one look-up of a name on the disk.
void CountPathLookup();
// For the own-format files' stream: one read.
void CountFileRead();

// ---- The way to the disk ----
// Every open, creation, read, write, sync, rename and truncation of the product's files
// goes through the functions of this file, so that a test can make any one of them fail
// as a failing disk would (FailFileCallForTesting), and so does every look at a file
// whose answer decides what becomes of answers (LookAt). Each repeats itself on EINTR
// and leaves errno as the system does.
enum class FileCall { kRead, kWrite, kSync, kRename, kTruncate, kOpen, kLook };
constexpr int kFileCallKinds = 7;
// "read", "write", "sync", "rename", "truncate", "open", "look"
const char* FileCallName(FileCall kind);

// ::open, and ::openat of a name in the folder open as `folder_fd`: a file or folder
// opened, made (O_CREAT) or emptied (O_TRUNC). Counted as opens (CountedFileOperations);
// the descriptor, or -1 with errno.
int OpenFile(const std::string& path, int flags, unsigned mode = 0);
int OpenInFolder(int folder_fd, const std::string& name, int flags, unsigned mode = 0);

// ::stat of `path` (::lstat when `follow` is false): true with `st` filled; false with
// errno, which NothingThere tells apart: ENOENT or ENOTDIR say that nothing has that
// name, any other that the system could not tell (the file may well be there).
[[nodiscard]] bool LookAt(const std::string& path, struct stat& st, bool follow = true);
inline bool NothingThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}
// ::fstat of the file or folder open as `fd`, a look as LookAt's: true with `st` filled,
// false with errno. A file open is there: any failure is the system's.
[[nodiscard]] bool LookAtOpen(int fd, struct stat& st);
// Whether `path` names a file (a regular one, links followed): nothing, with errno, when
// the system could not tell.
[[nodiscard]] std::optional<bool> FileThere(const std::string& path);
// Whether `path` names a folder (links followed): nothing, with errno, when the system
// could not tell.
[[nodiscard]] std::optional<bool> FolderThere(const std::string& path);
// ::opendir of `path`, a look at its names: the stream, or nullptr with errno.
[[nodiscard]] DIR* OpenFolderListing(const std::string& path);
// A name in a folder, with the kind its entry gives (a dirent's d_type: DT_UNKNOWN where
// the file system gives none).
struct FolderEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};
// The names in the folder `path`, "." and ".." left out, through OpenFolderListing. False,
// with errno, when the folder cannot be opened or its names cannot all be read (a listing
// cut short may have missed any name): those read are in `entries` then.
[[nodiscard]] bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// pread and pwrite: one call, its result (-1 with errno).
long ReadAt(int fd, void* buffer, size_t count, int64_t offset);
long WriteAt(int fd, const void* buffer, size_t count, int64_t offset);
// pread of a file whose locks keep every other writer out while it is read: what it shows
// was there when the locks were taken, so the read is no news (platform/file_changes.h).
long ReadHeldAt(int fd, void* buffer, size_t count, int64_t offset);
// read and write at the descriptor's position: one call, its result.
long ReadNext(int fd, void* buffer, size_t count);
long WriteNext(int fd, const void* buffer, size_t count);
// The whole buffer, at `offset` or at the position; false with errno (ENOSPC for a write
// that the system stopped short without a reason).
[[nodiscard]] bool WriteAllAt(int fd, const void* buffer, size_t count, int64_t offset);
[[nodiscard]] bool WriteAll(int fd, const void* buffer, size_t count);
// `count` bytes at `offset`; false with errno (0 when the file ends before them).
[[nodiscard]] bool ReadAllAt(int fd, void* buffer, size_t count, int64_t offset);
// ftruncate.
[[nodiscard]] bool TruncateFile(int fd, int64_t length);

// Calls of `kind` made through the functions of this file since the process began.
uint64_t FileCallCount(FileCall kind);
// Tests (builds with VORN_FAULT_INJECTION): the n-th call of `kind` from now on (1: the
// next one) and the `times` - 1 after it fail with the errno `error` without reaching the
// system (a disk that fails for a while: retries meet it too); the calls after them go
// through again. n = 0 takes back a fault not yet met.
void FailFileCallForTesting(FileCall kind, uint64_t n, int error, uint64_t times = 1);

// Power-cut tests (builds with VORN_FAULT_INJECTION): told of every sync made, once it
// succeeded, with the descriptor synced (a file, or a folder: its names); a sync of the
// whole file system (SyncFileSystem) with `whole` set. Empty: none.
void SetSyncObserverForTesting(std::function<void(int fd, bool whole)> observer);

// Crash tests (builds with VORN_FAULT_INJECTION): called by WriteFileAtomic and
// WriteNewFile once the temporary file is written and synced, just before it takes its
// name. Empty: no hook.
void SetBeforeRenameHookForTesting(std::function<void(const std::string& temp_path)> hook);
[[nodiscard]] bool FsyncFile(int fd);  // fsync, repeated on EINTR; counted
// fsync of the folder of a file just made, so that its name survives a power cut; false,
// with `error` naming the folder and why, when it cannot be synced.
[[nodiscard]] bool SyncFolderOf(const std::string& path, std::string* error = nullptr);

// Whole file into memory; false when it cannot be opened or read, with errno telling why
// (only ENOENT says it is not there).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
bool ReadWholeFile(const std::string& path, std::string& out);

// Windows file attribute bits emulated from the Unix mode.
enum FileAttributeBits : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
// Read-only when no write permission, hidden for dot names, 16 for folders, 32 for files.
uint32_t GetFileAttributes(const std::string& path);
// Only the read-only bit has an effect: it clears or restores the owner's write bit.
[[nodiscard]] bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Windows error code for an errno value (2 file not found, 3 path not found, 5 access denied...).
uint32_t WindowsErrorFromErrno(int err);

}  // namespace vorn::platform
