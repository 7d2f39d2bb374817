#pragma once
// Windows file names from packages, page and session files, tables and scripts,
// resolved on Linux inside the folders a session may use.
//
// Either slash separates; a drive letter ("C:"), a UNC prefix ("\\server\share")
// and a leading slash mark an absolute name, which is relocated into the allowed
// folders by its longest trailing part that exists there. Each component is found
// case-insensitively (by Windows-1252 rules) when the exact name is missing.
// A name that would leave every allowed folder, through ".." or a link, is refused.
//
// Answers are kept: a name asked again is answered from memory as long as the folders
// that decided it (the allowed folders, the base and the folder of the file found) are
// unchanged, told by their identity and change times. A folder changed within the last
// moments (as fine as the file system's clock can tell) is not trusted, so a change made
// in the same clock tick as the answer is never missed. A name not found (or one that may
// be created and is not there yet) asks the kernel for its news each time: a file made
// since by this process, whichever way, is found.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

class PathResolver {
 public:
  enum class Want {
    kExisting,   // the file or folder must exist
    kCreatable,  // it may be missing, but its folder must exist
  };

  PathResolver() = default;
  // Allowed folders as UTF-8 file-system paths.
  explicit PathResolver(const std::vector<std::string>& allowed_folders);

  void Allow(const std::string& folder);
  const std::vector<std::string>& AllowedFolders() const { return allowed_; }

  // `name` is Windows-1252 text; `base` the folder relative names start from
  // (UTF-8; the first allowed folder when empty). Returns the UTF-8 path, or
  // nothing with `error` saying why and errno: ENOENT when the name is not there (or
  // cannot be), another when a folder on the way could not be read.
  [[nodiscard]] std::optional<std::string> Resolve(std::string_view name,
                                                   const std::string& base = {},
                                                   Want want = Want::kExisting,
                                                   std::string* error = nullptr) const;

  // True when `path` (UTF-8, existing or not) lies inside an allowed folder once
  // links are followed as far as the path exists.
  bool Contains(const std::string& path) const;

 private:
  std::optional<std::string> ResolveOnDisk(std::string_view name, const std::string& base,
                                           Want want, std::string* error) const;

  std::vector<std::string> allowed_;       // as given, with trailing '/'
  std::vector<std::string> allowed_real_;  // canonical forms
  struct Answers;
  std::shared_ptr<Answers> answers_;  // kept answers (shared by copies of the resolver)
};

// Tests: the wall clock (nanoseconds since the epoch) that change times are compared
// with to tell whether an answer may be kept; empty: the system's.
void SetResolverClockForTesting(std::function<int64_t()> now);

// Splits a Windows name into its components after the drive or UNC prefix;
// `absolute` tells whether it had one (or began with a slash).
std::vector<std::string> SplitWindowsPath(std::string_view name, bool* absolute);

// The last component of a Windows name (either slash; drive dropped).
std::string WindowsFileName(std::string_view name);

// Finds `component` (Windows-1252) in `folder` (UTF-8): the exact name when it
// exists, else the first entry equal ignoring 1252 letter case. Returns the entry's
// UTF-8 name or nothing: also when the folder cannot be read (LookInFolder tells).
[[nodiscard]] std::optional<std::string> FindInFolder(const std::string& folder,
                                                      std::string_view component);
// As FindInFolder, `found` empty when nothing has the name (the folder missing too);
// false, with errno, when the folder's names cannot be read: the name may be there.
[[nodiscard]] bool LookInFolder(const std::string& folder, std::string_view component,
                                std::optional<std::string>& found);

}  // namespace vorn::platform
