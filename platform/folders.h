#pragma once
// Per-user folders. The shell folders of the original map to the XDG folders:
//   application data       -> $XDG_CONFIG_HOME  (~/.config)
//   local application data -> $XDG_DATA_HOME    (~/.local/share)
//   My Documents           -> $XDG_DOCUMENTS_DIR, else the user's user-dirs.dirs, else
//                             ~/Documents
//   temporary folder       -> $XDG_CACHE_HOME   (~/.cache), per user, never a shared /tmp
//   state (logs)           -> $XDG_STATE_HOME   (~/.local/state)
// Paths are UTF-8 file-system paths with a trailing '/'.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

std::string HomeFolder();
std::string AppDataFolder();
std::string LocalAppDataFolder();
std::string DocumentsFolder();
// The folder `name` (such as "XDG_DOCUMENTS_DIR") as a user-dirs.dirs text sets it:
// a line `NAME="$HOME/..."` or `NAME="/..."` (backslash escapes taken, comments and
// other forms ignored, the last line of the name wins). No trailing '/' is added.
[[nodiscard]] std::optional<std::string> UserDirFromDirsFile(std::string_view text,
                                                             std::string_view name,
                                                             const std::string& home);
std::string TempFolder();
std::string StateFolder();
std::string ConfigFolder();  // same as AppDataFolder

// Creates the folder and its missing parents with mode 0700. Returns false on failure
// and fills `error` with a message naming the folder.
[[nodiscard]] bool MakeFolders(const std::string& path, std::string* error = nullptr);
// Creates one level only (0700); true when the folder exists afterwards.
[[nodiscard]] bool MakeFolder(const std::string& path);
bool FolderExists(const std::string& path);
bool FileExists(const std::string& path);

// Adds a trailing '/' when missing (not to an empty text).
std::string WithSlash(const std::string& path);

}  // namespace vorn::platform
