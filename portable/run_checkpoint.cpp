#include "portable/run_checkpoint.h"

#include <errno.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace vorn::portable {

namespace {

// The files whose presence makes a checkpoint (a save of the two-file layout that a
// crash interrupted is committed by its "status.0.new"), then the rest of the task's
// state. The client's tasks have the terminal number 0.
constexpr const char* kMarkers[] = {"checkpoint.0", "_checkpoint.0", "status.0",
                                    "_status.0",    "status.0.new",  "_status.0.new"};
constexpr const char* kStateFiles[] = {"data.0",  "_data.0",    "data.0.new", "_data.0.new",
                                       "index.0", "reponses.0", "id_index.0", "id_reponses.0"};

}  // namespace

bool HasRunCheckpoint(const std::string& folder) {
  for (const char* name : kMarkers) {
    if (platform::FileExists(folder + name)) return true;
  }
  return false;
}

bool RemoveRunCheckpoint(const std::string& folder) {
  bool removed = false;
  for (const char* name : kMarkers) {
    if (::unlink((folder + name).c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      return false;  // a marker stays: so does the state it stands for
    }
  }
  // The removal of the markers reaches the disk before anything else goes.
  if (removed && !platform::FsyncFolder(folder)) return false;
  // Without the markers these are no run: they go as they can.
  for (const char* name : kStateFiles) ::unlink((folder + name).c_str());
  return true;
}

}  // namespace vorn::portable
