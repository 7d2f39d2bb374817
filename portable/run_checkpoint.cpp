#include "portable/run_checkpoint.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "session/checkpoint.h"

namespace vorn::portable {

namespace {

using session::TaskFile;
using session::TaskFileName;

// The client's tasks have the terminal number 0.
std::string NameOf(TaskFile file, bool identification) {
  return TaskFileName(file, identification, 0);
}

// The files whose presence makes a checkpoint (a save of the two-file layout that a
// crash interrupted is committed by its pending status file), then the rest of the
// task's state.
std::vector<std::string> Markers() {
  std::vector<std::string> names;
  for (bool identification : {false, true}) {
    names.push_back(NameOf(TaskFile::kCheckpoint, identification));
    names.push_back(NameOf(TaskFile::kStatus, identification));
    names.push_back(session::PendingFileName(NameOf(TaskFile::kStatus, identification)));
  }
  return names;
}

std::vector<std::string> StateFiles() {
  std::vector<std::string> names;
  for (bool identification : {false, true}) {
    names.push_back(NameOf(TaskFile::kData, identification));
    names.push_back(session::PendingFileName(NameOf(TaskFile::kData, identification)));
    names.push_back(NameOf(TaskFile::kAnswersIndex, identification));
    names.push_back(NameOf(TaskFile::kAnswersJournal, identification));
  }
  return names;
}

// Why the file `path` cannot be looked at, from errno.
std::string CannotLookAt(const std::string& path) {
  return "\"" + path + "\" cannot be looked at: " + std::strerror(errno);
}

}  // namespace

std::optional<bool> FindRunCheckpoint(const std::string& folder, std::string* error) {
  for (const std::string& name : Markers()) {
    const std::optional<bool> there = platform::FileThere(folder + name);
    if (!there) {
      if (error) *error = CannotLookAt(folder + name);
      return std::nullopt;
    }
    if (*there) return true;
  }
  return false;
}

bool RemoveRunCheckpoint(const std::string& folder) {
  bool removed = false;
  for (const std::string& name : Markers()) {
    if (platform::RemoveFile(folder + name)) {
      removed = true;
    } else if (errno != ENOENT) {
      return false;  // a marker stays: so does the state it stands for
    }
  }
  // The removal of the markers reaches the disk before anything else goes.
  if (removed && !platform::FsyncFolder(folder)) return false;
  // Without the markers these are no run: they go as they can.
  for (const std::string& name : StateFiles()) platform::RemoveFile(folder + name);
  return true;
}

}  // namespace vorn::portable
