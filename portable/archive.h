#pragma once
// Session packages in, result packages out. A session package is a zip archive
// made on another computer: unpacking writes its members flat into the session
// folder and rewrites the file names stored in its session file, tables and zone
// list so that they point into that folder. A result package carries the results
// table and its side files back.
//
// Paths are Linux paths (UTF-8); folders end with '/'. Names stored inside the
// session's files are Windows-1252 texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/package_members.h"
#include "portable/progress.h"

namespace vorn::portable {

// The widest file name a session or table field holds.
constexpr size_t kStoredNameLimit = 255;
// The bytes of a file name on the file systems the terminal writes to.
constexpr size_t kFileNameBytes = 255;
constexpr const char* kGuidFileName = "guid.txt";
constexpr const char* kParamFileName = "param.dat";

// folder with its trailing separator (either slash); name without its extension
// when the file name holds a "."; extension with its dot.
void SplitPath(const std::string& path, std::string& folder, std::string& name,
               std::string& extension);

// The file name (name and extension) and the name without its extension of a path.
std::string FileNameOf(const std::string& path);
std::string StemOf(const std::string& path);

// Text lines split at LF, a CR before it dropped; a last line without its LF counts.
std::vector<std::string> SplitLines(const std::string& text);

// The leading integer of a line as the text-file reader takes it (blanks first, the
// rest of the line ignored); nothing when the line has none.
std::optional<int64_t> LineInteger(const std::string& line);

// `stored` (a Windows name, 1252) relocated into `folder`: the folder followed by
// the stored name's file name, letter case kept. Nothing, with `error`, when that
// does not fit a stored name's 255 bytes: a cut name would point elsewhere.
std::optional<std::string> RelocatedName(const std::string& folder, std::string_view stored,
                                         std::string* error = nullptr);

// The session folder of a package: `work_dir` + the package's file name (either
// slash; a web-mode name comes from the server) without its extension + "/".
// Nothing when that name is empty, "." or "..", or holds a control character.
std::optional<std::string> SessionFolderFor(const std::string& work_dir,
                                            const std::string& package_name);

struct UnpackResult {
  bool ok = false;           // members extracted and the session treated
  bool stopped = false;      // the user stopped it: the folder is as it was
  std::string session_file;  // the session file in the folder; empty when none came
  std::string error;         // what went wrong, for the log and the caller
  ExtractReport extract;     // members written and members refused
};

// Unpacks `package_path` into `target_folder` (existing) and prepares its session to
// run from there: the session file param.dat names (line 7), which is the one a run
// loads; only a package without a param.dat naming one has its first ".SEA" member.
// `unpacked_files` is cleared, then receives every member written and the names of the
// files a run of the session creates there. An empty package shows "No data in " + the
// package path. `progress` (none: headless) shows the work and may stop it until the
// members take their names.
UnpackResult UnpackSessionPackage(std::vector<std::string>& unpacked_files,
                                  const std::string& target_folder, const std::string& package_path,
                                  const PackageLimits& limits = {}, Progress* progress = nullptr);

// Rewrites the file paths of a zone list (".szl") that name files present in
// `target_folder`; the list is replaced atomically, or left as it was when it
// cannot be read, is malformed, a path would not fit 255 bytes, or the new list cannot
// be written (`not_written` then set).
bool RelocateZoneList(const std::string& zone_list_path, const std::string& target_folder,
                      std::string* error = nullptr, bool* not_written = nullptr);

// Writes the result package `package_path`: param.dat, guid.txt, the results
// table's ".BLB" and ".TXB" side files when present, and the results table, by
// file name only, in that order. param.dat and guid.txt come from the results
// table's folder. A package already there is replaced atomically, and only by a
// complete one: on failure (a required file missing, the package not writable) it
// stays as it was and `error` says why. `progress` (none: headless) shows the work and
// may stop it until the package is written whole (`error` is then kStoppedByUser).
bool PackResultPackage(const std::string& package_path, const std::string& results_path,
                       std::string* error = nullptr, Progress* progress = nullptr);

// File names (UTF-8) made by the terminal, cut to what a file name may hold.
// The first bytes of `utf8`, at most `bytes` of them, ending at a whole character.
std::string WholeCharactersWithin(const std::string& utf8, size_t bytes);
// 16 hexadecimal digits that tell one name from another.
std::string NameDigest(const std::string& name);
// `name` (a file name) with `mark` before its extension (one of at most 16 bytes; a
// longer one counts as part of the stem), its stem cut at a whole character where the
// whole would not fit in a file name.
std::string MarkedFileName(const std::string& name, const std::string& mark);
// `name` when it fits a file name; else cut as MarkedFileName does, marked with "~" and
// the digest of the whole name, so that two long names cut alike still differ.
std::string FittedFileName(const std::string& name);

// `name` for the n-th package of that name in one folder: the name itself for the
// first, then "<stem> (2).rpo", "<stem> (3).rpo"..., the stem cut at a whole character
// where the number would take the name past a file name's bytes.
std::string NumberedName(const std::string& name, int n);

// The result package of `results_path` written into `folder` (existing) as a new
// file: `name` when no file has it, else the first free NumberedName. No file is
// ever replaced. The path written; nothing, with `error`, on failure. `progress` as for
// PackResultPackage.
std::optional<std::string> PackNewResultPackage(const std::string& folder, const std::string& name,
                                                const std::string& results_path,
                                                std::string* error = nullptr,
                                                Progress* progress = nullptr);

// One member of an archive built in memory.
struct ArchiveMember {
  std::string name;           // stored name, Windows-1252, without the UTF-8 flag
  std::vector<uint8_t> data;  // content
  int64_t mtime = 0;          // modification time (seconds since 1970); 0: now
};

// The bytes of a zip archive holding `members` in that order (deflated). False, with
// `error`, when it cannot be built.
bool BuildZipArchive(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& bytes,
                     std::string* error = nullptr);

// One member of an archive written from a file.
struct FileArchiveMember {
  std::string path;  // the file, read while the archive is written
  std::string name;  // stored name, Windows-1252, without the UTF-8 flag
};

// Writes a zip archive holding `members` in that order (deflated, dated as their files)
// into `fd`, a new empty file: each member streams from its file, so memory stays the
// same whatever their size. False, with `error`, when a file cannot be read or the
// archive written. `progress` hears how far it is and may stop it (`error` is then
// kStoppedByUser).
bool WriteZipArchive(int fd, const std::vector<FileArchiveMember>& members,
                     std::string* error = nullptr, ProgressScope* progress = nullptr);

// Writes guid.txt into `folder` when it is missing: one line, a new identifier
// (empty when none can be made). False, with `error` (the path and the system's
// reason), when the file cannot be written.
bool WriteGuidFileIfMissing(const std::string& folder, std::string* error = nullptr);

// Result package names. Numbers are decimal without padding; the terminal name
// (1252) is made safe for a file name first.
// File mode, stored in a folder or mailed by delivery mode 1; a name longer than a file
// name may be is cut as FittedFileName cuts it.
std::string FileModeResultName(const std::string& package_path, int32_t block, int32_t repetition,
                               std::string_view terminal_name);
// File mode, mailed by delivery mode 3.
std::string MailedResultName(const std::string& package_path);
// Web mode, the local file.
std::string WebLocalResultPath(const std::string& session_folder, const std::string& session_name);
// Web mode, the name given to the server.
std::string WebResultName(const std::string& sponame, int32_t order, int32_t connection_id);

// `text` (1252) with every character that cannot stand in a file name on either
// system (separators, ':', '*', '?', '"', '<', '>', '|' and controls) made "_".
std::string SafeFileNamePart(std::string_view text);

}  // namespace vorn::portable
