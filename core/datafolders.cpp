/*
 * Turns file names found in data into UTF-8 paths inside the folders set for the session. One
 * resolver, shared by the whole process, holds those folders, and SetDataFolders replaces it as a
 * whole. The existence test, the stamp and the shown name all go through ResolveDataFileName,
 * which leaves the reason for a failure in errno; ExistingDataFile reads it to tell a missing file
 * from a look that failed.
 */
#include "core/datafolders.h"

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "platform/cp1252.h"
#include "platform/file_changes.h"
#include "platform/files.h"

namespace vorn::core {
namespace {

platform::PathResolver& Resolver() {
  static platform::PathResolver resolver;
  return resolver;
}

}  // namespace

void SetDataFolders(const std::vector<std::string>& folders) {
  Resolver() = platform::PathResolver(folders);
}

const platform::PathResolver& DataFolders() {
  return Resolver();
}

bool DataFoldersSet() {
  return !Resolver().AllowedFolders().empty();
}

std::optional<std::string> ResolveDataFileName(std::string_view name, bool may_create,
                                               std::string* error) {
  if (name.empty()) {
    if (error) *error = "empty file name";
    // ENOENT makes an empty name count as a file that is not there, so ExistingDataFile returns
    // nothing instead of raising.
    errno = ENOENT;
    return std::nullopt;
  }
  // With no folders set the name is only converted: a missing file gets a path here too, and
  // ExistingDataFile notices it in its own look.
  if (!DataFoldersSet()) return platform::Cp1252ToUtf8(name);
  using Want = platform::PathResolver::Want;
  return Resolver().Resolve(name, {}, may_create ? Want::kCreatable : Want::kExisting, error);
}

std::optional<std::string> ExistingDataFile(std::string_view name) {
  std::optional<std::string> path = ResolveDataFileName(name, false);
  // Copied at once, since building the message below resolves the name again and may overwrite
  // errno.
  int error = errno;
  if (path) {
    if (const std::optional<bool> there = platform::FileThere(*path)) {
      if (*there) return path;
      return std::nullopt;
    }
    error = errno;
  } else if (platform::NothingThere(error)) {
    return std::nullopt;
  }
  throw EFileFault(
      Utf8Text{"Cannot open file \"" + ShownFileName(name) + "\". " + std::strerror(error)}, error);
}

bool DataFileThere(std::string_view name) {
  return ExistingDataFile(name).has_value();
}

std::optional<std::string> DataFileNameOf(const std::string& path, std::string* error) {
  auto spelled = [](std::string_view utf8) -> std::optional<std::string> {
    std::string bytes = platform::Utf8ToCp1252(utf8);
    // Only a round trip that gives back the same UTF-8 shows that no letter was replaced or lost
    // in 1252.
    if (platform::Cp1252ToUtf8(bytes) != utf8) return std::nullopt;
    return bytes;
  };
  if (auto whole = spelled(path)) return whole;
  // Relative names are walked from the first folder entry by entry, each entry's own
  // name found first, so the part below it names this very file.
  const auto& folders = Resolver().AllowedFolders();
  if (!folders.empty() && path.size() > folders.front().size() &&
      path.compare(0, folders.front().size(), folders.front()) == 0) {
    if (auto below = spelled(std::string_view(path).substr(folders.front().size()))) return below;
  }
  if (error) *error = "the file name has characters outside Windows-1252";
  return std::nullopt;
}

std::string ShownFileName(std::string_view name) {
  std::optional<std::string> path;
  // Resolved as creatable, so that a missing file is still shown by its full path.
  if (!name.empty() && DataFoldersSet()) path = ResolveDataFileName(name, true);
  return ShownText(path ? *path : platform::Cp1252ToUtf8(name), ShownAs::kUtf8);
}

std::optional<StampedDataFile> StampDataFile(std::string_view name) {
  std::optional<std::string> path = ResolveDataFileName(name, false);
  if (!path) return std::nullopt;
  platform::FileNewsDue();
  const std::optional<uint64_t> stamp = platform::FileStamp(*path);
  if (!stamp) return std::nullopt;
  return StampedDataFile{std::move(*path), *stamp};
}

}  // namespace vorn::core
