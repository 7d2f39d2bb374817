#pragma once
// File names that come from data (session packages, page and session files, tables,
// scripts) are Windows names. They are resolved inside the folders the running
// session may use; a name that leaves them is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath.h"

namespace vorn::core {

// The folders names from data resolve in (UTF-8 paths). Relative names start from
// the first one. An empty list switches resolution off: names are then taken as
// Linux paths, which is how the engine's own files and the tests name them.
void SetDataFolders(const std::vector<std::string>& folders);
const platform::PathResolver& DataFolders();
bool DataFoldersSet();

// The UTF-8 path for `name` (Windows-1252). With `may_create` the file may be missing
// as long as its folder exists. Nothing, with `error` filled, when the name cannot be
// resolved inside the data folders: errno ENOENT when it is not there, another when a
// folder on its way could not be read (platform::NothingThere tells them apart).
[[nodiscard]] std::optional<std::string> ResolveDataFileName(std::string_view name, bool may_create,
                                                             std::string* error = nullptr);

// Whether the data file `name` (Windows-1252) is there, as a file. A look the system
// could not answer, on the way to it or at it, raises EFileFault with the file and the
// reason: taken for a file not there, what it holds would be left out unseen.
[[nodiscard]] bool DataFileThere(std::string_view name);
// The path of the data file `name` (Windows-1252) when it is there, as a file; nothing
// when it is not. A look the system could not answer raises as DataFileThere's.
[[nodiscard]] std::optional<std::string> ExistingDataFile(std::string_view name);

// The name (Windows-1252) that ResolveDataFileName resolves to `path`, a UTF-8 path
// already resolved inside the data folders: the path itself when 1252 spells it, else its
// part below the first data folder, where relative names start (a session folder named in
// letters outside 1252 cannot be spelled, the file in it can). Nothing, with `error`
// filled, when neither is spelled in 1252.
[[nodiscard]] std::optional<std::string> DataFileNameOf(const std::string& path,
                                                        std::string* error = nullptr);

// An existing data file's path with the change stamp the kernel gives the file now, the
// kernel's news asked for first, as an open of the file would (platform::FileStamp).
// Nothing when the name does not resolve or the file cannot be stamped.
struct StampedDataFile {
  std::string path;
  uint64_t stamp = 0;
};
[[nodiscard]] std::optional<StampedDataFile> StampDataFile(std::string_view name);

// A file named by the engine (`name`, Windows-1252) as a message shows it: in UTF-8, by
// the path it resolves to (a folder named in letters outside 1252 in the user's own
// letters), else by its name.
std::string ShownFileName(std::string_view name);

}  // namespace vorn::core
