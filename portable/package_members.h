#pragma once
// Extraction of a package's members, flat, into one folder. A package comes from
// elsewhere, so every member is outside input: it is written only under the last
// component of its name, only as a regular file, only inside the folder (no link
// followed), through a temporary name, and only when its CRC and size check out.
// A damaged package (members sharing bytes, a member larger or smaller than it says,
// a bad CRC, more bytes than the cap) leaves the folder as it was, and so does a package
// with a member this system cannot give its name (longer than a file name may be here,
// or a folder of that name in the way): every name is checked before a byte is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "portable/progress.h"

namespace vorn::portable {

struct PackageLimits {
  uint64_t max_entries = 10'000;
  uint64_t max_total_bytes = core::kDefaultMaxPackageBytes;  // unpacked, all members together
};

struct RefusedMember {
  std::string entry;   // the stored name as decoded (UTF-8), escaped and cut for a message
  std::string reason;  // why it was not written, to follow the name ("is a link")
};

struct ExtractReport {
  bool opened = false;               // the archive could be read
  uint64_t entry_count = 0;          // items in the archive, whatever became of them
  std::vector<std::string> members;  // file names written (UTF-8), in archive order
  std::vector<RefusedMember> refused;
  // Why the package was not unpacked: the folder is left as it was (but for the
  // members already renamed when the system refuses a later one its name).
  std::string error;
  bool stopped = false;  // the user stopped it before a member took its name
};

// Extracts every acceptable member of the zip archive `package` into `folder`
// (an existing folder), replacing files of the same name. The members' bytes are on the
// disk before they take their names; the names themselves are the caller's to sync.
// `progress` hears of the bytes written; a stop it asks for while the members are
// written under their temporary names leaves the folder as it was; once they take
// their names, none is heeded.
ExtractReport ExtractPackageMembers(const std::string& package, const std::string& folder,
                                    const PackageLimits& limits = {},
                                    ProgressScope* progress = nullptr);

// The file name (UTF-8) a member stored as `raw` is written under: its last
// component after either slash and a drive; `utf8` when the entry's name is UTF-8
// (its UTF-8 flag, Info-ZIP's Unicode path field, or a valid UTF-8 name from a Unix
// host), else the name is Windows-1252. Nothing, with `reason`, for an
// empty name, ".", "..", a control character or invalid UTF-8.
std::optional<std::string> MemberFileName(std::string_view raw, bool utf8, std::string* reason);

// Names of the client's own control and checkpoint files (paused.txt, unsent.txt,
// lastrep.txt, processid.txt, guid.txt, the run's lock running.lock, checkpoint.0 and the files of
// earlier builds status.0, data.0, index.0, reponses.0, with the identification task's "_" and
// "id_" forms), in any letter case: a package that brought one would make a later start resume from
// packaged state, or send the results where the package says.
bool IsClientControlFileName(std::string_view name_1252);

}  // namespace vorn::portable
