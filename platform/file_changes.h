#pragma once
// What changed in the folders a run reads, as the kernel reports it (inotify), so that a
// page's many reads of the same files need not look at the disk each time to learn that
// nothing changed.
//
// A stamp is a number that moves on whenever what it covers may have changed, by this
// process or any other; two equal stamps of the same thing mean that nothing happened to
// it between them. A stamp must be taken before the disk is looked at, so that a change
// made meanwhile moves it. When the kernel cannot watch a folder (no inotify, its limits
// reached, the folder gone) there is no stamp, and the caller looks at the disk as before.
// Changes made through another name of a file (a hard link in another folder) are not seen.
//
// The kernel is asked for news only when there may be some this process must know of: at
// the first stamp after a call that looked at or changed the disk through the way to it
// (files.h), took a lock, waited for another process or took a message from one, after a
// page began, or once the window's event loop woke from a wait (FileNewsDue). Stamps
// consulted with none of those in between cost no system call: any change the kernel told
// of meanwhile was made by another process that this one has not yet heard from, and is
// taken at the next of those points. When asked, the kernel is looked at with one read
// that does not wait, and read again only when that one may have left news behind.
//
// The writes of a file are watched only once its stamp has been asked for; while this
// process alone may write it (BeginOwnWrites), its own writes through the way to the disk
// (files.h) move its stamp at once, and what the kernel tells of them is no news.
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::platform {

// The stamp of the entries of `folder` (an absolute UTF-8 path): a name made, removed or
// renamed in it, or the folder itself moved, removed or changed in its attributes.
[[nodiscard]] std::optional<uint64_t> FolderEntriesStamp(const std::string& folder);

// The stamp of the file `path` (absolute): its folder's entries, and every write to the
// file or change of its attributes.
[[nodiscard]] std::optional<uint64_t> FileStamp(const std::string& path);

// As FileStamp without the writes to the file: it moves when its folder's entries or the
// file's attributes change, not when its bytes do. A writer that keeps every other writer
// out (the table streams' locks) and finds it unmoved over its writes knows that the
// file's FileStamp moved by its own writes alone.
[[nodiscard]] std::optional<uint64_t> FileStampBesidesWrites(const std::string& path);

// Both stamps of `path` at one moment (one look at the kernel's events instead of two).
struct FileStampPair {
  std::optional<uint64_t> any;             // FileStamp
  std::optional<uint64_t> besides_writes;  // FileStampBesidesWrites
};
[[nodiscard]] FileStampPair FileStamps(const std::string& path);

// A writer that keeps every other writer out of the file `path` (its locks), open as `fd`:
// until EndOwnWrites(fd), each write or truncation through `fd` by the calls of files.h
// moves the file's stamp itself, and the kernel's news of the file's writes is not taken
// for another's. Every BeginOwnWrites is ended before `fd` is closed, and before its locks
// are let go. With `opened_at`, the file's stamp from before `fd` was opened, still its
// stamp now, the hold costs no system call (the news of its writes is read once, as it
// ends); else the kernel is told to keep quiet about the file's writes, and to tell of
// them again at the end.
void BeginOwnWrites(int fd, const std::string& path,
                    const std::optional<uint64_t>& opened_at = std::nullopt);
void EndOwnWrites(int fd);

// For the way to the disk (files.cpp): the file open as `fd` was written or truncated.
// True when it is held (BeginOwnWrites): its stamp moved, and the kernel has no news of
// the write for this process to hear.
bool NoteOwnWrite(int fd);

// The next stamp asks the kernel for news. Called after the system call that makes it due,
// from any thread: the files.h calls, locks, waits for a process, messages received, the
// start of each page, and each wake of the window's event loop.
void FileNewsDue();
// Makes the news due as it goes: after the calls made while it lives.
struct NewsDueAfter {
  NewsDueAfter() = default;
  NewsDueAfter(const NewsDueAfter&) = delete;
  NewsDueAfter& operator=(const NewsDueAfter&) = delete;
  ~NewsDueAfter() { FileNewsDue(); }
};

// Since the process began (benchmarks and tests): the reads of the kernel's news, and the
// looks at whether it has any.
uint64_t FileChangeReads();
uint64_t FileChangeLooks();

// Tests only: every watch dropped and the kernel's queued news with it, as in a process
// that has watched nothing yet. A stamp given before never equals one given after.
void ResetFileChangesForTesting();

}  // namespace vorn::platform
