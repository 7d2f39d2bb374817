#include "portable/archive.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/datafolders.h"
#include "core/log.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/scope_guard.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/unicode.h"
#include "platform/winpath.h"
#include "portable/run_params.h"
#include "portable/terminal_code.h"

namespace vorn::portable {
namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

// Names from the package's files (1252) and paths (UTF-8) as a message shows them.
std::string Shown1252(std::string_view name_1252) {
  return Cp1252ToUtf8(core::ShownText(name_1252, core::ShownAs::kCp1252));
}
std::string Shown(const std::string& path) {
  return core::ShownText(path, core::ShownAs::kUtf8);
}

// The file of `folder` named `name` (1252) in any letter case, as a path; empty when
// none. Nothing, with `error`, when the folder or the file cannot be looked at: the file
// may well be there.
std::optional<std::string> FindFile(const std::string& folder, const std::string& name_1252,
                                    std::string& error) {
  std::optional<std::string> found;
  struct stat st {};
  if (platform::LookInFolder(folder, name_1252, found) &&
      (!found || platform::LookAt(platform::WithSlash(folder) + *found, st) ||
       platform::NothingThere(errno))) {
    if (!found || !S_ISREG(st.st_mode)) return std::string();
    return platform::WithSlash(folder) + *found;
  }
  const char* const why = std::strerror(errno);
  const std::string looked_at = found ? platform::WithSlash(folder) + *found : folder;
  error = "\"" + Shown(looked_at) + "\" cannot be looked at: " + why;
  return std::nullopt;
}

// The second list of UnpackedFiles: what a run of the session creates in its folder.
void AddRunFiles(std::vector<std::string>& files, const std::string& folder,
                 const std::string& session_name) {
  static const char* const kNames[] = {".pfr",
                                       ".BLB",
                                       ".TXB",
                                       "checkpoint.0",
                                       "_checkpoint.0",
                                       "data.0",
                                       "status.0",
                                       "index.0",
                                       "reponses.0",
                                       ".rpo",
                                       "guid.txt",
                                       "_data.0",
                                       "_status.0",
                                       "id_index.0",
                                       "id_reponses.0",
                                       "__identification.sea",
                                       "__identification.ord",
                                       ".rpo",
                                       "guid.txt"};
  for (const char* n : kNames) {
    std::string name = n[0] == '.' ? session_name + n : std::string(n);
    files.push_back(folder + name);
  }
}

// Removes every file of `folder` named `name_1252` in any letter case; false, with
// `error`, at one that cannot be removed.
bool RemoveAllCases(const std::string& folder, const std::string& name_1252, std::string& error) {
  for (;;) {
    const std::optional<std::string> old = FindFile(folder, name_1252, error);
    if (!old) return false;
    if (old->empty()) return true;
    if (!platform::RemoveFile(*old)) {
      error = "\"" + Shown(*old) + "\" of a former run cannot be removed: " + strerror(errno);
      return false;
    }
  }
}

// The shipped results table (session + ".frs") becomes a fresh session + ".pfr";
// results of former runs in the folder are dropped, with their side files: the
// time-intensity samples (".BLB") and the object answers (".TXB", unless the package
// brings that file: the texts of its tables share the name).
bool ResetResultsTable(const std::string& folder, const std::string& session_name,
                       const std::vector<std::string>& members, std::string& error) {
  std::string name_1252 = Utf8ToCp1252(session_name);
  const std::string texts = platform::Cp1252UpperCase(name_1252 + ".TXB");
  const bool texts_shipped = std::any_of(members.begin(), members.end(), [&](const std::string& m) {
    return platform::Cp1252UpperCase(Utf8ToCp1252(m)) == texts;
  });
  if (!RemoveAllCases(folder, name_1252 + ".pfr", error) ||
      !RemoveAllCases(folder, name_1252 + ".BLB", error) ||
      (!texts_shipped && !RemoveAllCases(folder, name_1252 + ".TXB", error))) {
    return false;
  }
  const std::optional<std::string> found = FindFile(folder, name_1252 + ".frs", error);
  if (!found) return false;
  const std::string& shipped = *found;
  if (shipped.empty()) return true;
  std::string results = folder + session_name + ".pfr";
  // The new name reaches the disk with the unpacking's last sync.
  if (!platform::RenameFile(shipped, results)) {
    error = "the results table \"" + Shown(results) + "\" cannot be made from \"" + Shown(shipped) +
            "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Names from data resolve inside the session folder while it is prepared.
class ScopedDataFolders {
 public:
  explicit ScopedDataFolders(const std::string& folder)
      : saved_(core::DataFolders().AllowedFolders()) {
    core::SetDataFolders({folder});
  }
  ~ScopedDataFolders() { core::SetDataFolders(saved_); }
  ScopedDataFolders(const ScopedDataFolders&) = delete;
  ScopedDataFolders& operator=(const ScopedDataFolders&) = delete;

 private:
  std::vector<std::string> saved_;
};

// Rewrites the stored names of the session record; false, with `error`, at the
// first that would not fit its field (the record is then not saved).
bool RelocateSessionRecord(const std::string& folder, core::searec& rec, bool first_pass,
                           std::string& error) {
  auto relocate = [&](const std::string& stored, auto&& set) {
    if (stored.empty()) return true;
    auto name = RelocatedName(folder, stored, &error);
    if (!name) return false;
    set(*name);
    return true;
  };
  // Every page up to the first empty name: pages past the hundredth would otherwise
  // keep Windows paths that do not exist here.
  for (int p = 1; p <= core::searec::kPages; ++p) {
    std::string stored = rec.PageFiles(p);
    if (stored.empty()) break;
    if (!relocate(stored, [&](const std::string& n) { rec.SetPageFiles(p, n); })) return false;
  }
  if (!relocate(rec.DesignFile(), [&](const std::string& n) { rec.SetDesignFile(n); }) ||
      !relocate(rec.PanelTableName(), [&](const std::string& n) { rec.SetPanelTableName(n); })) {
    return false;
  }
  if (!first_pass) return true;
  if (rec.HasIdentificationPages()) {
    for (int i = 1; i <= core::searec::kIdentificationPageCount; ++i) {
      if (!relocate(rec.IdentificationPages(i),
                    [&](const std::string& n) { rec.SetIdentificationPages(i, n); })) {
        return false;
      }
    }
  }
  return relocate(rec.IdentificationSessionFile(),
                  [&](const std::string& n) { rec.SetIdentificationSessionFile(n); });
}

// Rewrites the fields of a table that name files present in the folder: columns
// `first_column` to the last, of every record or only of the first. False, with
// `error`, at a relocated name wider than its column (it would be cut).
bool RelocateTableFields(const std::string& folder, const std::string& table, int32_t first_column,
                         bool first_record_only, platform::DeferredSyncs& written,
                         std::string& error) {
  std::string name = Utf8ToCp1252(table);
  int32_t records = core::CountTableRecords(name);
  if (records <= 0) return true;
  if (first_record_only) records = 1;
  // Each record is read once, its fields taken from it: not the table opened and its
  // header read again for every field.
  core::tableheader header;
  core::tablerecord record;
  for (int32_t r = 0; r < records; ++r) {
    bool is_last = false;
    if (!core::ReadTableRecord(name, header, record, r, is_last)) continue;
    for (int32_t c = first_column; c <= header.Columns(); ++c) {
      std::string column = header.Name(c);
      std::u16string wide;
      core::GetRecordFieldWide(header, record, column, wide);
      std::string text = platform::Utf16ToCp1252(wide);
      if (text.empty()) continue;
      std::string file = platform::WindowsFileName(text);
      if (file.empty()) continue;
      const std::optional<std::string> named = FindFile(folder, file, error);
      if (!named) return false;
      if (named->empty()) continue;
      auto relocated = RelocatedName(folder, text, &error);
      if (!relocated) return false;
      if (relocated->size() > header.Width(c)) {
        error = "\"" + Shown1252(*relocated) + "\" does not fit the " +
                std::to_string(header.Width(c)) + " characters of column " + Shown1252(column) +
                " of \"" + Shown(table) + "\"";
        return false;
      }
      std::string why;
      core::WriteTableField(name, column, *relocated, r, &written, &why);
      if (!why.empty()) {
        error = why;
        return false;
      }
    }
  }
  return true;
}

// Whether the member `member` (UTF-8) is the file `name_1252` names, in any letter case. A
// member name without a 1252 form is no name a package's files can give.
bool IsMemberNamed(const std::string& member, std::string_view name_1252) {
  const std::string member_1252 = Utf8ToCp1252(member);
  return Cp1252ToUtf8(member_1252) == member &&
         platform::Cp1252UpperCase(member_1252) == platform::Cp1252UpperCase(name_1252);
}

// The session of the package: the session file its param.dat names, since that is the
// one a run loads (a look-alike listed first is not taken for it); without a param.dat
// naming one, the first ".SEA" member. Empty when the package holds no such member.
std::string SessionMember(const std::string& folder, const std::vector<std::string>& members) {
  for (const auto& member : members) {
    if (!IsMemberNamed(member, kParamFileName)) continue;
    const RunParameters params = ReadRunParameters(folder);
    if (params.SessionFile.empty()) break;
    for (const auto& named : members) {
      if (IsMemberNamed(named, params.SessionFile)) return folder + named;
    }
    return {};
  }
  for (const auto& member : members) {
    std::string f, n, extension;
    SplitPath(member, f, n, extension);
    if (platform::Cp1252UpperCase(Utf8ToCp1252(extension)) == ".SEA") return folder + member;
  }
  return {};
}

// Whether a table the package brings under the session's name (not its results
// template, which comes empty) keeps texts in the session's ".TXB" side file: a "T"
// column, whose values are places in that file.
bool TableKeepsTextsIn(const std::string& folder, const std::vector<std::string>& members,
                       const std::string& session_1252) {
  for (const auto& member : members) {
    const std::string member_1252 = Utf8ToCp1252(member);
    std::string f, name, extension;
    SplitPath(member_1252, f, name, extension);
    extension = platform::Cp1252UpperCase(extension);
    if (platform::Cp1252UpperCase(name) != platform::Cp1252UpperCase(session_1252) ||
        extension == ".FRS" || extension == ".PFR" || !core::IsOwnFormatTable(member_1252)) {
      continue;
    }
    core::tableheader header;
    if (!core::TryReadTableHeader(Utf8ToCp1252(folder) + member_1252, header)) continue;
    for (int32_t c = 1; c <= header.Columns(); ++c) {
      if (header.Type(c) == 'T') return true;
    }
  }
  return false;
}

// A side file of the run's answers that the package brings would be delivered in the
// result package as written by the run: the time-intensity recordings (".BLB"), and the
// object answers (".TXB") unless a table of the package keeps its texts there. The
// member is named; empty when there is none.
std::string ShippedSideFileError(const std::string& folder, const std::string& session_name,
                                 const std::vector<std::string>& members) {
  const std::string session_1252 = Utf8ToCp1252(session_name);
  for (const char* extension : {".BLB", ".TXB"}) {
    for (const auto& member : members) {
      if (!IsMemberNamed(member, session_1252 + extension)) continue;
      if (extension == std::string_view(".TXB") &&
          TableKeepsTextsIn(folder, members, session_1252)) {
        continue;
      }
      return "the package holds \"" + Shown(member) + "\", a file of the answers a run records (" +
             (extension == std::string_view(".BLB") ? "time-intensity recordings"
                                                    : "object answers") +
             "): a package brings none, or its bytes would be delivered as this run's";
    }
  }
  return {};
}

// One treatment of a session file in the unpack folder: the first pass for the
// package's session, a second for its identification session.
bool TreatSession(const std::string& folder, const std::string& session_file, bool first_pass,
                  const std::vector<std::string>& members, std::vector<std::string>& unpacked_files,
                  platform::DeferredSyncs& written, std::string& error) {
  core::searec rec;
  std::string core_name = Utf8ToCp1252(session_file);
  if (!core::LoadSessionFile(core_name, rec)) {
    error = "\"" + Shown(session_file) + "\" cannot be read as a session file";
    return false;
  }
  std::string session_name = StemOf(session_file);
  std::string session_1252 = Utf8ToCp1252(session_name);
  AddRunFiles(unpacked_files, folder, session_name);
  if (first_pass) {
    error = ShippedSideFileError(folder, session_name, members);
    if (!error.empty()) return false;
  }
  const std::optional<std::string> product_info =
      FindFile(folder, session_1252 + "_sea_productinfo.fdb", error);
  if (!product_info) return false;
  if (!product_info->empty() &&
      !RelocateTableFields(folder, *product_info, 3, false, written, error)) {
    return false;
  }
  if (!RelocateSessionRecord(folder, rec, first_pass, error) ||
      !ResetResultsTable(folder, session_name, members, error)) {
    return false;
  }
  const std::optional<std::string> zone_list =
      FindFile(folder, platform::Cp1252UpperCase(Utf8ToCp1252(session_name)) + ".szl", error);
  if (!zone_list) return false;
  std::string zone_error;
  bool zone_list_not_written = false;
  if (!zone_list->empty() &&
      !RelocateZoneList(*zone_list, folder, &zone_error, &zone_list_not_written)) {
    // A list the rewrite cannot read stays as it came; one it could not write is a disk
    // that fails.
    if (zone_list_not_written) {
      error = zone_error;
      return false;
    }
    core::WriteDebugLogUtf8("zone list not relocated: " + zone_error);
  }
  const std::optional<std::string> page_table = FindFile(folder, session_1252 + ".fpa", error);
  if (!page_table) return false;
  if (!page_table->empty() && !RelocateTableFields(folder, *page_table, 1, true, written, error)) {
    return false;
  }
  if (std::string why; !core::SaveSessionFile(core_name, rec, true, &why)) {
    error = why;
    return false;
  }

  if (!first_pass || rec.HasIdentificationPages() || rec.IdentificationSessionFile().empty()) {
    return true;
  }
  const std::optional<std::string> found = FindFile(
      folder, platform::Cp1252UpperCase(platform::WindowsFileName(rec.IdentificationSessionFile())),
      error);
  if (!found) return false;
  const std::string& ident = *found;
  if (ident.empty()) {
    error = "the identification session \"" + Shown1252(rec.IdentificationSessionFile()) +
            "\" is not in the package";
    return false;
  }
  return TreatSession(folder, ident, false, members, unpacked_files, written, error);
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  std::string folder, name, extension;
  SplitPath(path, folder, name, extension);
  return name + extension;
}

std::string StemOf(const std::string& path) {
  std::string folder, name, extension;
  SplitPath(path, folder, name, extension);
  return name;
}

// Text lines split at LF, a CR before it dropped; a last line without its LF counts.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The leading integer of a line as the text-file reader takes it (blanks first,
// the rest of the line ignored); nothing when the line has none.
std::optional<int64_t> LineInteger(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  size_t digits = 0;
  int64_t value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    if (value < 1'000'000'000'000) value = value * 10 + (line[i] - '0');
    ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name,
               std::string& extension) {
  size_t sep = path.find_last_of("\\/");
  folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    name = file;
    extension.clear();
  } else {
    name = file.substr(0, dot);
    extension = file.substr(dot);
  }
}

std::optional<std::string> RelocatedName(const std::string& folder, std::string_view stored,
                                         std::string* error) {
  std::string relocated =
      Utf8ToCp1252(platform::WithSlash(folder)) + platform::WindowsFileName(stored);
  if (relocated.size() > kStoredNameLimit) {
    if (error) {
      *error = "\"" + Shown1252(stored) + "\" relocated into \"" + Shown(folder) + "\" needs " +
               std::to_string(relocated.size()) + " characters, more than the " +
               std::to_string(kStoredNameLimit) + " a stored file name holds";
    }
    return std::nullopt;
  }
  return relocated;
}

std::optional<std::string> SessionFolderFor(const std::string& work_dir,
                                            const std::string& package_name) {
  std::string stem = StemOf(platform::WindowsFileName(package_name));
  if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
  for (char c : stem) {
    if (uint8_t(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  return platform::WithSlash(work_dir) + stem + "/";
}

namespace {

// One sync for the whole unpacking: the members' names, the results table made from the
// shipped one, the fields rewritten. A folder that cannot be synced fails the unpacking
// (what is in it may not survive a power cut); a crash before is met by unpacking again.
bool SyncUnpackedFolder(const std::string& folder, platform::DeferredSyncs& written,
                        std::string& error) {
  written.Clear();
  if (platform::SyncFileSystem(folder)) return true;
  error = "the unpacked session folder \"" + Shown(folder) +
          "\" cannot be written to the disk: " + std::strerror(errno);
  return false;
}

// The unpacking up to its last sync; the fields rewritten in the tables join `written`.
UnpackResult UnpackAndPrepare(std::vector<std::string>& unpacked_files, const std::string& folder,
                              const std::string& package_path, const PackageLimits& limits,
                              ProgressScope& scope, platform::DeferredSyncs& written) {
  UnpackResult result;
  result.extract = ExtractPackageMembers(package_path, folder, limits, &scope);
  result.stopped = result.extract.stopped;
  for (const auto& refused : result.extract.refused) {
    core::WriteDebugLog(
        Utf8ToCp1252("member \"" + refused.entry + "\" " + refused.reason + ": not unpacked"));
  }
  unpacked_files.clear();
  if (result.extract.entry_count == 0 && result.extract.error.empty()) {
    platform::CurrentUserInterface().ShowMessage(
        platform::MessageKind::kInformation, platform::MessageButtons::kOk,
        "No data in " + Utf8ToCp1252(package_path), Utf8ToCp1252(platform::ProgramName()));
  }
  if (!result.extract.error.empty()) {
    result.error = result.extract.error;
    return result;
  }
  for (const auto& member : result.extract.members) unpacked_files.push_back(folder + member);
  result.session_file = SessionMember(folder, result.extract.members);
  if (result.session_file.empty()) {
    result.ok = true;
    return result;
  }
  try {
    ScopedDataFolders names_inside(folder);
    result.ok = TreatSession(folder, result.session_file, true, result.extract.members,
                             unpacked_files, written, result.error);
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = "\"" + Shown(result.session_file) + "\": " + MessageUtf8(e);
  }
  return result;
}

}  // namespace

UnpackResult UnpackSessionPackage(std::vector<std::string>& unpacked_files,
                                  const std::string& target_folder, const std::string& package_path,
                                  const PackageLimits& limits, Progress* progress) {
  const std::string folder = platform::WithSlash(target_folder);
  ProgressScope scope(progress, LongWork::kUnpack, true);
  // The fields rewritten in the tables, with everything else the unpacking did, reach the
  // disk in one sync at its end.
  platform::DeferredSyncs written;
  UnpackResult result =
      UnpackAndPrepare(unpacked_files, folder, package_path, limits, scope, written);
  if (!result.extract.members.empty()) {
    std::string why;
    if (!SyncUnpackedFolder(folder, written, why) && result.error.empty()) {
      result.ok = false;
      result.error = why;
    }
  }
  if (!result.ok && !result.error.empty()) core::WriteDebugLogUtf8(result.error);
  return result;
}

bool RelocateZoneList(const std::string& zone_list_path, const std::string& target_folder,
                      std::string* error, bool* not_written) {
  if (not_written) *not_written = false;
  auto fail = [&](const std::string& why) {
    if (error) *error = "zone list \"" + Shown(zone_list_path) + "\": " + why;
    return false;
  };
  std::string text;
  if (!platform::ReadWholeFile(zone_list_path, text)) return fail("cannot be read");
  // Saved as UTF-8 with its byte-order mark, it is written again in 1252.
  std::vector<std::string> lines = SplitLines(platform::TextFileAs1252(text));
  std::string folder = platform::WithSlash(target_folder);
  std::string folder_1252 = Utf8ToCp1252(folder);

  std::string out;
  size_t next = 0;
  auto take = [&](std::string& line) {
    if (next >= lines.size()) return false;
    line = lines[next++];
    return true;
  };
  auto put = [&](const std::string& line) { out += line + "\r\n"; };
  auto copy_lines = [&](int64_t count) {
    std::string line;
    for (int64_t i = 0; i < count; ++i) {
      if (!take(line)) return false;
      put(line);
    }
    return true;
  };
  auto count_line = [&](int64_t& count) {
    std::string line;
    if (!take(line)) return false;
    auto value = LineInteger(line);
    if (!value) return false;
    count = *value;
    put(std::to_string(count));
    return true;
  };

  int64_t zones = 0;
  if (!count_line(zones)) return fail("does not begin with its number of zones");
  for (int64_t z = 0; z < zones; ++z) {
    std::string path;
    if (!copy_lines(1) || !take(path)) return fail("ends inside zone " + std::to_string(z + 1));
    std::string name = platform::WindowsFileName(path);
    std::string why;
    const std::optional<std::string> named = name.empty() ? "" : FindFile(folder, name, why);
    if (!named) return fail(why);
    if (!named->empty()) {
      path = folder_1252 + platform::Cp1252UpperCase(name);
      if (path.size() > kStoredNameLimit) {
        return fail("the relocated path of zone " + std::to_string(z + 1) + " needs more than " +
                    std::to_string(kStoredNameLimit) + " characters");
      }
    }
    put(path);
    for (int pair_list = 0; pair_list < 2; ++pair_list) {
      int64_t pairs = 0;
      if (!count_line(pairs) || !copy_lines(pairs > 0 ? 2 * pairs : 0)) {
        return fail("ends inside zone " + std::to_string(z + 1));
      }
    }
  }
  copy_lines(int64_t(lines.size() - next));
  std::string why;
  if (!platform::WriteFileAtomic(zone_list_path, out, &why)) {
    if (not_written) *not_written = true;
    return fail(why);
  }
  return true;
}

namespace {

// Member `name` (1252, stored without the UTF-8 flag) from `source`, deflated at zlib's
// default level (as zip(1)), dated `mtime` when not 0. The source belongs to the archive
// once added and is freed here when it cannot be. False, with `error`, on failure.
bool AddMember(zip_t* za, const std::string& name, zip_source_t* source, int64_t mtime,
               std::string* error) {
  zip_int64_t index = source ? zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_CP437) : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
  } else if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) == 0 &&
             (mtime == 0 || zip_file_set_mtime(za, zip_uint64_t(index), time_t(mtime), 0) == 0)) {
    return true;
  }
  if (error) *error = "\"" + Cp1252ToUtf8(name) + "\" cannot be added: " + zip_strerror(za);
  return false;
}

// Writes the archive out (zip_close); on failure it is discarded and `error` says why.
bool CloseArchive(zip_t* za, std::string* error) {
  if (zip_close(za) == 0) return true;
  if (error) *error = zip_strerror(za);
  zip_discard(za);
  return false;
}

// The archive's side of a new file: libzip writes the whole archive through it, at the
// positions it asks for (it goes back to complete each member's local header). The
// file's sync and name are its owner's.
class DescriptorArchiveFile {
 public:
  explicit DescriptorArchiveFile(int fd) : fd_(fd) { zip_error_init(&error_); }
  ~DescriptorArchiveFile() { zip_error_fini(&error_); }
  DescriptorArchiveFile(const DescriptorArchiveFile&) = delete;
  DescriptorArchiveFile& operator=(const DescriptorArchiveFile&) = delete;

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<DescriptorArchiveFile*>(self)->Command(data, length, cmd);
  }

 private:
  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT: {
        // A new, empty file: libzip starts a new archive in it.
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_BEGIN_WRITE:
        position_ = end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (zip_uint64_t done = 0; done < length;) {
          const long n = platform::WriteAt(fd_, p + done, size_t(length - done), position_);
          if (n <= 0) {
            zip_error_set(&error_, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
            return -1;
          }
          done += zip_uint64_t(n);
          position_ += n;
        }
        end_ = std::max(end_, position_);
        return zip_int64_t(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (!args) return -1;
        const int64_t from = args->whence == SEEK_CUR   ? position_
                             : args->whence == SEEK_END ? end_
                                                        : 0;
        if (args->whence > SEEK_END || from + args->offset < 0) {
          zip_error_set(&error_, ZIP_ER_INVAL, 0);
          return -1;
        }
        position_ = from + args->offset;
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return position_;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  int fd_;
  int64_t position_ = 0;
  int64_t end_ = 0;
  zip_error_t error_;
};

// A member's file as libzip reads it while it writes the archive: read a block at a
// time at the positions it asks for.
class MemberFile {
 public:
  explicit MemberFile(int fd, int64_t size) : fd_(fd), size_(size) { zip_error_init(&error_); }
  ~MemberFile() {
    zip_error_fini(&error_);
    ::close(fd_);
  }
  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;

  // The source reading `path`, owning the descriptor; nullptr, with `error`, when it
  // cannot be opened.
  static zip_source_t* Open(zip_t* za, const std::string& path, int64_t& mtime, uint64_t& size,
                            std::string* error) {
    const int fd = platform::OpenFile(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (error) *error = "\"" + path + "\" cannot be read: " + strerror(errno);
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    mtime = int64_t(st.st_mtime);
    size = uint64_t(st.st_size);
    auto* file = new MemberFile(fd, int64_t(st.st_size));
    zip_source_t* source = zip_source_function(za, Callback, file);
    if (!source) {
      delete file;
      if (error) *error = "\"" + path + "\" cannot be added: " + zip_strerror(za);
    }
    return source;
  }

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<MemberFile*>(self)->Command(data, length, cmd);
  }

  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const zip_uint64_t left = uint64_t(size_ - position_);
        const size_t want = size_t(std::min<zip_uint64_t>(length, left));
        if (want == 0) return 0;
        const long n = platform::ReadAt(fd_, data, want, position_);
        if (n < 0) {
          zip_error_set(&error_, ZIP_ER_READ, errno);
          return -1;
        }
        if (n == 0) {
          // The file got shorter while it was packed.
          zip_error_set(&error_, ZIP_ER_READ, EIO);
          return -1;
        }
        position_ += n;
        return n;
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(size_);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  int fd_;
  int64_t size_;
  int64_t position_ = 0;
  zip_error_t error_;
};

}  // namespace

bool BuildZipArchive(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& bytes,
                     std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    bytes.clear();
    return false;
  };
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerror);
  if (!buffer) return fail("no memory for the archive");
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> hold(buffer, zip_source_free);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
  if (!za) return fail(zip_error_strerror(&zerror));

  std::string why;
  for (const ArchiveMember& member : members) {
    zip_source_t* source = zip_source_buffer(za, member.data.data(), member.data.size(), 0);
    if (!AddMember(za, member.name, source, member.mtime, &why)) {
      zip_discard(za);
      return fail(why);
    }
  }
  if (!CloseArchive(za, &why)) return fail(why);

  bytes.clear();
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(size_t(size));
      if (zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size) bytes.clear();
    }
    zip_source_close(buffer);
  }
  if (bytes.empty()) return fail("the archive could not be built");
  return true;
}

namespace {

// libzip's progress of an archive being written, in bytes of its members' files.
struct PackProgress {
  ProgressScope* scope;
  uint64_t total;

  static void Report(zip_t*, double fraction, void* self) {
    auto* p = static_cast<PackProgress*>(self);
    (void)p->scope->Report(uint64_t(fraction * double(p->total)), p->total);
  }
  static int Cancel(zip_t*, void* self) {
    return static_cast<PackProgress*>(self)->scope->Stopped();
  }
};

}  // namespace

bool WriteZipArchive(int fd, const std::vector<FileArchiveMember>& members, std::string* error,
                     ProgressScope* progress) {
  DescriptorArchiveFile file(fd);
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* sink = zip_source_function_create(DescriptorArchiveFile::Callback, &file, &zerror);
  if (!sink) {
    if (error) *error = zip_error_strerror(&zerror);
    zip_error_fini(&zerror);
    return false;
  }
  zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &zerror);
  if (!za) {
    if (error) *error = zip_error_strerror(&zerror);
    zip_error_fini(&zerror);
    zip_source_free(sink);
    return false;
  }
  zip_error_fini(&zerror);
  PackProgress pack{progress, 0};
  for (const FileArchiveMember& member : members) {
    // Each member is read from its file while the archive is written, a block at a time.
    int64_t mtime = 0;
    uint64_t size = 0;
    zip_source_t* source = MemberFile::Open(za, member.path, mtime, size, error);
    if (!source || !AddMember(za, member.name, source, mtime, error)) {
      zip_discard(za);
      return false;
    }
    pack.total += size;
  }
  if (progress) {
    zip_register_progress_callback_with_state(za, 0.001, PackProgress::Report, nullptr, &pack);
    zip_register_cancel_callback_with_state(za, PackProgress::Cancel, nullptr, &pack);
  }
  if (CloseArchive(za, error)) {
    if (progress) (void)progress->Report(pack.total, pack.total);
    return true;
  }
  if (progress && progress->Stopped() && error) *error = kStoppedByUser;
  return false;
}

namespace {

// The members of the result package of `results_path`, in their order.
bool ResultPackageMembers(const std::string& results_path, std::vector<FileArchiveMember>& members,
                          std::string* error) {
  std::string folder, results_name, results_extension;
  SplitPath(results_path, folder, results_name, results_extension);
  if (folder.empty()) folder = "./";
  std::string name_1252 = Utf8ToCp1252(results_name);

  struct Member {
    std::string name;   // the file looked for in any case (1252); empty: `shown` itself
    std::string shown;  // the file named in the error
    bool required;
  };
  const Member wanted[] = {
      {kParamFileName, folder + kParamFileName, true},
      {kGuidFileName, folder + kGuidFileName, true},
      {name_1252 + ".BLB", "", false},
      {name_1252 + ".TXB", "", false},
      {"", results_path, true},
  };
  members.clear();
  for (const auto& member : wanted) {
    // A file the system cannot tell of is never left out as missing: its answers would be.
    std::string why;
    std::optional<std::string> path;
    if (!member.name.empty()) {
      path = FindFile(folder, member.name, why);
    } else if (struct stat st{}; platform::LookAt(member.shown, st)) {
      path = S_ISREG(st.st_mode) ? member.shown : std::string();
    } else if (platform::NothingThere(errno)) {
      path = std::string();
    } else {
      const char* const reason = std::strerror(errno);
      why = "\"" + Shown(member.shown) + "\" cannot be looked at: " + reason;
    }
    if (!path) {
      if (error) *error = why + ": the result package cannot be made";
      return false;
    }
    if (member.required && path->empty()) {
      if (error) *error = "\"" + member.shown + "\" is missing: the result package cannot be made";
      return false;
    }
    // Names go in as the terminal's own 1252 text.
    if (!path->empty()) members.push_back({*path, Utf8ToCp1252(FileNameOf(*path))});
  }
  return true;
}

// What writes the result package into a new file. Once written, it goes to its name:
// a stop is no longer taken.
platform::FileFiller ResultPackageFiller(const std::vector<FileArchiveMember>& members,
                                         ProgressScope& progress) {
  return [&members, &progress](int fd, std::string* error) {
    std::string why;
    if (WriteZipArchive(fd, members, &why, &progress)) {
      progress.CannotStop();
      return true;
    }
    if (error) *error = "result package: " + why;
    return false;
  };
}

constexpr unsigned kPackageMode = 0644;

}  // namespace

bool PackResultPackage(const std::string& package_path, const std::string& results_path,
                       std::string* error, Progress* progress) {
  // The package in place is replaced only by a complete new one.
  ProgressScope scope(progress, LongWork::kPack, true);
  std::vector<FileArchiveMember> members;
  if (!ResultPackageMembers(results_path, members, error)) return false;
  if (platform::WriteFileAtomic(package_path, ResultPackageFiller(members, scope), error,
                                kPackageMode)) {
    return true;
  }
  if (scope.Stopped() && error) *error = kStoppedByUser;
  return false;
}

std::string WholeCharactersWithin(const std::string& utf8, size_t bytes) {
  if (utf8.size() <= bytes) return utf8;
  size_t end = bytes;
  while (end > 0 && (uint8_t(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

std::string NameDigest(const std::string& name) {
  if (sodium_init() < 0) return std::string(16, '0');
  unsigned char digest[8];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()),
                     name.size(), nullptr, 0);
  return platform::LowerHex(digest, sizeof digest);
}

std::string MarkedFileName(const std::string& name, const std::string& mark) {
  std::string folder, stem, extension;
  SplitPath(name, folder, stem, extension);
  if (extension.size() > 16) {
    stem = name;
    extension.clear();
  }
  return WholeCharactersWithin(stem, kFileNameBytes - mark.size() - extension.size()) + mark +
         extension;
}

std::string FittedFileName(const std::string& name) {
  if (name.size() <= kFileNameBytes) return name;
  // Too long to be kept whole: the part that fits, then what keeps it apart from every
  // other name cut the same way.
  return MarkedFileName(name, "~" + NameDigest(name));
}

std::string NumberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  const std::string number = " (" + std::to_string(n) + ")";
  const std::string extension = name.substr(stem);
  // A name that fills a file name keeps room for its number: its stem is cut at a whole
  // character. The new file never takes another's place, so a cut stem is still safe.
  const size_t room = number.size() + extension.size() < kFileNameBytes
                          ? kFileNameBytes - number.size() - extension.size()
                          : stem;
  return WholeCharactersWithin(name.substr(0, stem), room) + number + extension;
}

std::optional<std::string> PackNewResultPackage(const std::string& folder, const std::string& name,
                                                const std::string& results_path, std::string* error,
                                                Progress* progress) {
  ProgressScope scope(progress, LongWork::kPack, true);
  std::vector<FileArchiveMember> members;
  if (!ResultPackageMembers(results_path, members, error)) return std::nullopt;
  constexpr int kNumberedNames = 10000;
  std::string written = platform::WriteNewFile(
      [&](int n) { return platform::WithSlash(folder) + NumberedName(name, n); }, kNumberedNames,
      ResultPackageFiller(members, scope), error, kPackageMode);
  if (written.empty()) {
    if (scope.Stopped() && error) *error = kStoppedByUser;
    return std::nullopt;
  }
  return written;
}

bool WriteGuidFileIfMissing(const std::string& folder, std::string* error) {
  // A run's identifier that cannot be looked at is never written anew: it names the run.
  std::optional<std::string> found;
  if (!platform::LookInFolder(folder, kGuidFileName, found)) {
    const char* const why = std::strerror(errno);
    if (error) {
      *error = "\"" + Shown(platform::WithSlash(folder) + kGuidFileName) +
               "\" cannot be looked at: " + why;
    }
    return false;
  }
  if (found) return true;
  std::string line = MakeGuidText() + "\r\n";
  return platform::WriteFileAtomic(platform::WithSlash(folder) + kGuidFileName, line, error);
}

std::string SafeFileNamePart(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    uint8_t b = uint8_t(c);
    if (b < 0x20 || b == 0x7F ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return out;
}

std::string FileModeResultName(const std::string& package_path, int32_t block, int32_t repetition,
                               std::string_view terminal_name) {
  return FittedFileName(StemOf(package_path) + "_" + std::to_string(block) + "_" +
                        std::to_string(repetition) + "_" +
                        Cp1252ToUtf8(SafeFileNamePart(terminal_name)) + ".rpo");
}

std::string MailedResultName(const std::string& package_path) {
  return StemOf(package_path) + ".rpo";
}

std::string WebLocalResultPath(const std::string& session_folder, const std::string& session_name) {
  return platform::WithSlash(session_folder) + session_name + ".rpo";
}

std::string WebResultName(const std::string& sponame, int32_t order, int32_t connection_id) {
  std::string folder, name, extension;
  SplitPath(sponame, folder, name, extension);
  return folder + name + "_J" + std::to_string(order) + "_" + std::to_string(connection_id) +
         ".rpo";
}

}  // namespace vorn::portable
