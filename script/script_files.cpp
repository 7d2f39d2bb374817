#include "script/script_files.h"

#include <cerrno>
#include <cstring>

#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "script/handles.h"
#include "script/tskdat2.h"

namespace vorn::script {
namespace {

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A relative name written from the allowed folder that holds `base` (which becomes that
// folder), so that ".." may climb back from the current folder towards it. Empty when
// the name is absolute or `base` is not below an allowed folder.
std::string FromAllowedFolder(std::string_view name, std::string& base) {
  bool absolute = false;
  platform::SplitWindowsPath(name, &absolute);
  if (absolute || (name.size() >= 2 && name[1] == ':')) return {};
  for (const std::string& folder : core::DataFolders().AllowedFolders()) {
    const std::string root = WithoutSlash(folder);
    if (base.rfind(folder, 0) != 0) continue;
    const std::string inner = platform::Utf8ToCp1252(base.substr(folder.size()));
    if (platform::Cp1252ToUtf8(inner) != base.substr(folder.size())) return {};
    base = root;
    return inner.empty() ? std::string(name) : inner + "\\" + std::string(name);
  }
  return {};
}

// True for a relative name that comes back to the folder it starts from ("a\..", ".").
bool ComesBackToStart(std::string_view name) {
  bool absolute = false;
  const std::vector<std::string> parts = platform::SplitWindowsPath(name, &absolute);
  if (absolute || parts.empty()) return false;
  int depth = 0;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return depth == 0;
}

}  // namespace

std::string TaskCurrentFolder(const tskdat2& task) {
  if (!task.CurrentFolder.empty()) return WithoutSlash(task.CurrentFolder);
  const auto& folders = core::DataFolders().AllowedFolders();
  return folders.empty() ? std::string() : WithoutSlash(folders.front());
}

namespace {

// A folder on the way that the system could not read (its errno other than "nothing
// there") leaves the name unknown, not missing: taken for a missing file, the script
// would go on without the file's data, its writes would go nowhere, or a file there would
// be called absent, unseen. It stops the run, naming the file and the reason.
std::optional<std::string> Resolve(const tskdat2& task, std::string_view name, NameWant want,
                                   std::string& error) {
  if (!core::DataFoldersSet()) {
    error = "no session folder is set";
    return std::nullopt;
  }
  std::string base = TaskCurrentFolder(task);
  std::string relative = FromAllowedFolder(name, base);
  const std::string_view effective = relative.empty() ? name : std::string_view(relative);
  if (ComesBackToStart(effective) && core::DataFolders().Contains(base)) return base;
  std::optional<std::string> path = core::DataFolders().Resolve(effective, base, want, &error);
  if (const int unread = errno; !path && !platform::NothingThere(unread)) {
    throw EFileFault(
        Utf8Text{"Cannot look for \"" + core::ShownPath(platform::Cp1252ToUtf8(name)) +
                 "\": " + (error.empty() ? std::string(std::strerror(unread)) : error)},
        unread);
  }
  return path;
}

void LogRefusal(std::string_view builtin, std::string_view name, const std::string& error) {
  core::WriteDebugLog(std::string(builtin) + ": \"" + std::string(name) +
                      "\" refused: " + platform::Utf8ToCp1252(error));
}

}  // namespace

std::optional<std::string> ResolveScriptPath(const tskdat2& task, std::string_view name,
                                             NameWant want, std::string_view builtin) {
  std::string error;
  std::optional<std::string> path = Resolve(task, name, want, error);
  if (!path) LogRefusal(builtin, name, error);
  return path;
}

std::optional<std::string> ResolveScriptFileName(const tskdat2& task, std::string_view name,
                                                 NameWant want, std::string_view builtin) {
  std::string error;
  std::optional<std::string> path = Resolve(task, name, want, error);
  if (path) path = core::DataFileNameOf(*path, &error);
  if (!path) LogRefusal(builtin, name, error);
  return path;
}

std::optional<std::string> TryResolveScriptFileName(const tskdat2& task, std::string_view name,
                                                    NameWant want) {
  std::string error;
  std::optional<std::string> path = Resolve(task, name, want, error);
  return path ? core::DataFileNameOf(*path, &error) : path;
}

const char* const kFileBudgetText = "LIMITE D'ECRITURE DES FICHIERS ATTEINTE";

void ChargeScriptFileOutput(const tskdat2& task, uint64_t bytes) {
  uint64_t& left = task.Tables().FileBudgetLeft;
  if (bytes > left) {
    core::WriteDebugLog("script file output: the budget of this run is spent");
    throw ScriptRunTimeError(kFileBudgetText);
  }
  left -= bytes;
}

}  // namespace vorn::script
