#pragma once
// txfilestream: the file stream through which every own-format file is opened:
// tables and their ".txb" side files, page, session and questionnaire files,
// compiled script files and checkpoint files.
//
// The open mode word carries the access in its low two bits (0 read, 1 write,
// 2 read and write) and the sharing in bits 4 to 7 (0 or 1 none, 2 others may read,
// 3 others may write, 4 others may read and write); $FFFF creates the file (replacing
// it), read and write, no sharing; $FFFE opens it read and write, no sharing, and
// creates it only when it is not there. Windows enforced the sharing; here it is emulated:
//   - inside the process, a table of the open streams of each file: an open succeeds
//     only where the access and sharing of every stream already open allow it, and
//     its own sharing allows theirs (the Windows rule);
//   - between processes, advisory locks: a stream that lets no one else read takes
//     an exclusive flock, any other a shared one, so an exclusive opener and any other
//     opener exclude each other; a writer that lets no one else write (mode $22) also
//     holds a write lock on a marker byte, so two processes cannot both write.
// A file whose read-only attribute is set cannot be opened with write access, as on
// Windows (also for root).
//
// The file name is Windows-1252 text resolved through the data folders
// (core/datafolders.h); with none set it is a Linux path.
//
// Building a page reads the same tables, page file and session file many times over.
// While a ReadOnceScope lives, a file stays open when its stream is freed, and a later
// stream of it with the same open mode uses the same open file (each stream keeps its
// own position), as long as the path still names that file unchanged by others. A
// stream with another mode first closes the kept one, unless a stream still uses it
// (then the sharing rules decide, as they would have). Creating streams are not kept.
// Whether a kept file is unchanged is first asked of the kernel's change stamps
// (platform/file_changes.h), and looked up on the disk only when it cannot tell.
//
// What an open learns of a file (its identity, mode and size) is kept with the kernel's
// stamp of it, so that a later open of the file still unchanged need not look again. A
// stream that keeps every other writer out takes its own writes into what is known: the
// size it wrote, and the stamp its writes alone moved the file to (OwnWritesStamp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace vorn::core {

// The open modes the system uses.
constexpr uint16_t kOpenRead = 0x0000;                // read, no sharing
constexpr uint16_t kOpenReadExclusive = 0x0010;       // read, no sharing (exclusive)
constexpr uint16_t kOpenReadWrite = 0x0002;           // read and write, no sharing
constexpr uint16_t kOpenReadWriteExclusive = 0x0012;  // read and write, no sharing (exclusive)
constexpr uint16_t kOpenReadWriteShareRead = 0x0022;  // read and write, others may read
constexpr uint16_t kOpenReadShareAll = 0x0040;        // read, others may read and write
constexpr uint16_t kOpenCreate = 0xFFFF;              // create or replace, read and write
// Read and write, no sharing; created when it is not there, never emptied: a file that
// gathers answers one write after another.
constexpr uint16_t kOpenReadWriteOrCreate = 0xFFFE;

enum class SeekOrigin { kBeginning = 0, kCurrent = 1, kEnd = 2 };

class txfilestream {
 public:
  // Opens `file_name` by the rules of `mode`. Raises EFOpenError when the file cannot
  // be opened (missing, refused name, sharing violation, read-only for a writer, a mode
  // with access 3 or sharing above 4), EFCreateError when mode $FFFF cannot create it,
  // and EFileFault when the system failed the open for another reason than the file
  // not being there (ENOENT) or its access refused (EACCES, EPERM, EROFS): an I/O error,
  // no descriptor left...
  txfilestream(const std::string& file_name, uint16_t mode);
  ~txfilestream();
  txfilestream(const txfilestream&) = delete;
  txfilestream& operator=(const txfilestream&) = delete;

  // Reads up to `count` bytes at the position; returns the number read (fewer, down to
  // 0, only at the end of the file). A read the system refused raises EFileFault.
  int32_t Read(void* buffer, int32_t count);
  // Writes `count` bytes at the position; returns the number written (fewer when the
  // disk is full).
  int32_t Write(const void* buffer, int32_t count);
  // Writes all `count` bytes at the position, else raises VornError naming the file and
  // why the write stopped short.
  void WriteWhole(const void* buffer, int32_t count);
  // Moves the position (beyond the end is allowed); returns the new position, or -1
  // when the position cannot be reached (a negative one), leaving it unchanged.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position();
  [[nodiscard]] bool SetPosition(int64_t position) {
    return Seek(position, SeekOrigin::kBeginning) == position;
  }
  int64_t Size();
  // Flushes what was written, and the size, to the disk; false when that fails.
  [[nodiscard]] bool Sync();
  // Why the last write or flush that failed did (the system's text, "No space left on
  // device", or "short write" when the system took no byte and gave no reason); empty
  // when none failed.
  std::string WriteError() const;

  uint16_t Mode() const { return mode_; }
  // The open file's descriptor, for positioned reads and writes of callers that read in
  // large blocks.
  int Descriptor() const { return fd_; }
  // The name as given, and the file-system path it resolved to.
  const std::string& FileName() const { return file_name_; }
  const std::string& Path() const { return path_; }
  // The open file's device and inode.
  uint64_t Device() const { return dev_; }
  uint64_t Inode() const { return ino_; }
  // The kernel's stamp of the file from before it was opened (platform/file_changes.h),
  // still its stamp once the locks were taken: equal to its stamp now, nobody has changed
  // it since. None for a created file, one the kernel does not watch, or one that changed
  // between that stamp and the locks.
  const std::optional<uint64_t>& OpenStamp() const { return stamp_; }
  bool Wrote() const { return wrote_; }
  // The file's stamp now, when nothing but this stream's own writes changed it since its
  // OpenStamp: what was known of the file then, with these writes, is the file at this
  // stamp. None when another change may have come between (or none can be told).
  std::optional<uint64_t> OwnWritesStamp() const;

 private:
  void Close();
  // Notes locked_stamp_ once the locks are held; true when the file is known unchanged
  // since stamp_ was taken.
  bool NoteLocked(bool keeps_writers_out);

  uint16_t mode_;
  std::string file_name_;
  std::string path_;
  int fd_ = -1;
  int64_t position_ = 0;
  int write_errno_ = 0;  // of the last write or flush that failed
  int64_t size_ = -1;    // known while nobody else may write, else -1 (asked each time)
  uint64_t dev_ = 0, ino_ = 0;
  uint32_t file_mode_ = 0;  // st_mode
  std::optional<uint64_t> stamp_;
  // Of a stream that keeps other writers out, once its locks were taken (and the file
  // unchanged since stamp_): the file's stamp besides writes.
  std::optional<uint64_t> locked_stamp_;
  bool wrote_ = false;
  // Another process may write the file while this stream holds it: its locks let a writer
  // in (a reader that lets others read takes the lock every writer that lets others read
  // takes too).
  bool others_write_ = true;
  bool owns_writes_ = false;  // its writes move the file's stamp (platform::BeginOwnWrites)
  struct OpenEntry* entry_ = nullptr;
  struct KeptFile* kept_ = nullptr;  // the file a ReadOnceScope keeps open, when borrowed
};

// Whether the streams open in this process let one more open the file (its device and
// inode) with `mode`, as an open would find it; a file a ReadOnceScope keeps and nobody
// reads through is not in the way (such an open closes it).
bool SharingAllowsOpen(uint64_t dev, uint64_t ino, uint16_t mode);

// Tests: called by each open of a file that exists, after it was looked at and before its
// locks are taken (another process's last write before the locks lands there).
void SetBeforeLocksHookForTesting(std::function<void()> hook);

// Keeps the files opened while it lives open (see above). Scopes nest; the outermost
// closes the files.
class ReadOnceScope {
 public:
  ReadOnceScope();
  ~ReadOnceScope();
  ReadOnceScope(const ReadOnceScope&) = delete;
  ReadOnceScope& operator=(const ReadOnceScope&) = delete;
};

// A copy of a counted single-byte string (at most 255 characters).
std::string CopyShortStr(std::string_view text);

// The Windows error text of a code, as the framework's file errors quote it.
std::string WindowsErrorText(uint32_t code);

}  // namespace vorn::core
