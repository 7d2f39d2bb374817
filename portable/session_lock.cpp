/*
 * Keeps a session folder to one start at a time through an exclusive lock on a file inside it,
 * held as long as the descriptor stays open. Take makes the folder and locks the file; FolderEmpty
 * and RemoveFolder then work on the folder Take recorded.
 */
#include "portable/session_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "platform/files.h"
#include "platform/folders.h"

namespace vorn::portable {

SessionFolderLock::SessionFolderLock(SessionFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

SessionFolderLock& SessionFolderLock::operator=(SessionFolderLock&& other) noexcept {
  if (this != &other) {
    // The present lock goes first, or its descriptor would be overwritten and stay open.
    Release();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

SessionFolderLock::Outcome SessionFolderLock::Take(const std::string& folder, std::string* error) {
  Release();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return Outcome::kFailed;
  };
  std::string why;
  if (!platform::MakeFolders(folder, &why)) return fail(why);
  const std::string path = folder + kRunLockFileName;
  const int fd = platform::OpenFile(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("\"" + path + "\" cannot be opened: " + ::strerror(errno));
  if (!platform::LockFile(fd, LOCK_EX | LOCK_NB)) {
    // Saved before close, which may change errno; the value separates a busy folder from a real
    // failure.
    const int refused = errno;
    ::close(fd);
    if (refused == EWOULDBLOCK) return Outcome::kBusy;
    return fail("\"" + path + "\" cannot be locked: " + ::strerror(refused));
  }
  fd_ = fd;
  folder_ = folder;
  return Outcome::kTaken;
}

bool SessionFolderLock::FolderEmpty() const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    // The lock file does not count, since Take itself creates it.
    if (entry.path().filename() != kRunLockFileName) return false;
  }
  // A folder that cannot be opened for listing counts as not empty.
  return !ec;
}

void SessionFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  fd_ = -1;
}

void SessionFolderLock::RemoveFolder(const std::vector<std::string>& written) {
  if (!Held()) return;
  for (const std::string& file : written) {
    // Files outside the folder are left alone, whatever the list names.
    if (file.rfind(folder_, 0) == 0) platform::RemoveFile(file);
  }
  // Removed while still held: a start that opened it meanwhile finds it taken, one that
  // comes after makes the folder anew.
  platform::RemoveFile(folder_ + kRunLockFileName);
  platform::RemoveFolder(folder_);
  Release();
}

std::string SessionRunningMessage(const std::string& folder) {
  return "This session is already running: another start holds its folder \"" + folder +
         "\". It was not started again and nothing was changed.";
}

}  // namespace vorn::portable
