#pragma once
// The checkpoint a run keeps in its session folder while it is in progress: the session
// task's checkpoint.0 and the identification task's _checkpoint.0, or the files of an
// earlier build (status.0, data.0, reponses.0, index.0 and their identification forms).
// A web run killed on its way (no paused.txt, no unsent.txt) is known by it: the next
// start of its link resumes it instead of unpacking the package over its results. So a
// web run that is over (its results recorded for the server, or stopped and dropped)
// removes it.
#include <optional>
#include <string>

namespace vorn::portable {

// True when `folder` (with its trailing '/') holds a checkpoint of either task; nothing,
// with `error` naming the file and why, when a file of it cannot be looked at.
[[nodiscard]] std::optional<bool> FindRunCheckpoint(const std::string& folder,
                                                    std::string* error = nullptr);

// Removes the checkpoint files of both tasks from `folder`, the files that tell a
// checkpoint is there first: a removal cut short leaves no run to resume with half of
// its state. True when no checkpoint is left (and its removal is on the disk); false
// when one could not be removed.
[[nodiscard]] bool RemoveRunCheckpoint(const std::string& folder);

}  // namespace vorn::portable
