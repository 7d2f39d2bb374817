#pragma once
// File names that scripts hand to built-ins. Scripts come from session packages, which
// web mode downloads, so every such name is resolved inside the folders the session may
// use (the data folders, core/datafolders.h: the session folder, the work folder and
// any folder a terminal setting allows), relative names from the task's own current
// folder. A name that cannot be resolved there fails the way the built-in fails for a
// missing file, with a line in the debug log. With no data folders set, every name fails.
// A folder on the way that the system could not read is no missing file: the resolvers
// below raise EFileFault, naming the file and the system's reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/winpath.h"

namespace vorn::script {

class tskdat2;

using NameWant = platform::PathResolver::Want;

// The file-system path (UTF-8) for a script's name (Windows-1252), or nothing after a
// debug-log line naming `builtin` and the reason.
std::optional<std::string> ResolveScriptPath(const tskdat2& task, std::string_view name,
                                             NameWant want, std::string_view builtin);
// The same file as a name for txfilestream and the table layer (Windows-1252), which
// resolve it through the data folders to that path: the path itself, or its part below
// the first data folder when the folder's own name has letters outside 1252. Nothing
// (after the debug-log line) when neither can be spelled in 1252.
std::optional<std::string> ResolveScriptFileName(const tskdat2& task, std::string_view name,
                                                 NameWant want, std::string_view builtin);

// As ResolveScriptFileName, without the debug-log line (for names another resolver
// may still accept).
std::optional<std::string> TryResolveScriptFileName(const tskdat2& task, std::string_view name,
                                                    NameWant want);

// The task's current folder (UTF-8, no trailing '/'): its own when set, else the first
// data folder; empty when there is none.
std::string TaskCurrentFolder(const tskdat2& task);

// Takes `bytes` from the file budget of the task's run (RunTables::FileBudgetLeft) before
// they are written; a run-time error (kFileBudgetText) when they do not fit, and nothing
// is taken.
void ChargeScriptFileOutput(const tskdat2& task, uint64_t bytes);
extern const char* const kFileBudgetText;

}  // namespace vorn::script
