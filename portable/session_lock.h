#pragma once
// One start per session folder. A run holds an exclusive lock (flock) on the lock file of
// its session folder from its start to its end, so that a second start of the same
// package, in this process or another, is told the session is running and changes
// nothing. The lock goes with the process that holds it, however it ends; the file stays.
#include <string>
#include <vector>

namespace vorn::portable {

constexpr const char* kRunLockFileName = "running.lock";

class SessionFolderLock {
 public:
  SessionFolderLock() = default;
  ~SessionFolderLock() { Release(); }
  SessionFolderLock(SessionFolderLock&& other) noexcept;
  SessionFolderLock& operator=(SessionFolderLock&& other) noexcept;
  SessionFolderLock(const SessionFolderLock&) = delete;
  SessionFolderLock& operator=(const SessionFolderLock&) = delete;

  enum class Outcome {
    kTaken,   // this start holds the folder
    kBusy,    // another start holds it
    kFailed,  // the folder or its lock file cannot be made (see the error)
  };
  // Makes `folder` (with its trailing '/') when it is missing and takes its lock.
  Outcome Take(const std::string& folder, std::string* error = nullptr);
  bool Held() const { return fd_ >= 0; }
  // The folder held holds nothing but its lock file: no start has left anything there.
  bool FolderEmpty() const;
  void Release();
  // A refused first start: the files it wrote there (`written`), the lock file and the
  // folder go (the folder only when nothing else is left in it), and the lock with them.
  void RemoveFolder(const std::vector<std::string>& written);

 private:
  int fd_ = -1;
  std::string folder_;
};

// What a start refused because its session folder is held tells (UTF-8).
std::string SessionRunningMessage(const std::string& folder);

}  // namespace vorn::portable
