/*
 * Builds the data and temporary folder paths of an application, creating the folders on request.
 * GetAppDataDir and GetAppTempDir first ask the shared EnvDirInfoList for a redirected folder and
 * fall back to the per-user one when the answer is empty. The list reads an entry from the ini
 * files at its first request and keeps the text unexpanded; ExpandEnvPath resolves the references
 * at each request, so a change in the environment still shows.
 */
#include "core/appdirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "platform/cp1252.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

extern char** environ;

namespace vorn::core {
namespace {

std::string Delimited(const std::string& dir) {
  return platform::WithSlash(dir);
}

// A lone "/" is kept, so the root folder does not become an empty string. With the slash gone,
// "%TEMP%/x" expands without a doubled one.
std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Looks a reference up: Windows per-user names first, then the environment ignoring case.
bool LookUp(const std::string& name, std::string& value) {
  std::string upper = platform::Cp1252UpperCase(name);
  if (upper == "APPDATA") {
    value = WithoutSlash(platform::AppDataFolder());
  } else if (upper == "LOCALAPPDATA") {
    value = WithoutSlash(platform::LocalAppDataFolder());
  } else if (upper == "TEMP" || upper == "TMP") {
    value = WithoutSlash(platform::TempFolder());
  } else if (upper == "USERPROFILE") {
    value = WithoutSlash(platform::HomeFolder());
  } else if (upper == "MYDOCUMENTS") {
    value = WithoutSlash(platform::DocumentsFolder());
  } else {
    // The names above do not reach this loop, so an environment entry of the same name is not
    // looked at here. Among entries that differ only in case the first wins.
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      if (platform::Cp1252UpperCase(entry.substr(0, eq)) == upper) {
        value = entry.substr(eq + 1);
        return true;
      }
    }
    return false;
  }
  return true;
}

// A file that is there but cannot be read is reported, then passed over as the
// profile reader passes over it: the folder falls back to the next file or the default.
std::string FindIniValue(const std::string& ini_path, const std::string& key, bool always) {
  platform::MemIniFile ini;
  if (auto loaded = platform::MemIniFile::Load(ini_path)) {
    ini = std::move(*loaded);
  } else {
    // Saved before anything else runs, since building the message can change errno.
    const int error = errno;
    // Built in UTF-8, as the path and the system's reason are, and made the event log's
    // 1252 as a whole; bytes of the path that are no character are shown as \xNN.
    const std::string text = "Cannot read " + ShownPath(ini_path) + " (" + std::strerror(error) +
                             "): its folder redirection is not used.";
    ReportEventLog(platform::Utf8ToCp1252(text), platform::kEventWarning);
  }
  // The byte 1 marks a missing key, which Load must tell from a key that is present but empty.
  // With always set, a missing key reads as empty instead.
  if (!always && !ini.HasKey("ENVDIR", key)) return std::string("\x01");
  return ini.ReadString("ENVDIR", key, "");
}

}  // namespace

void TtkEnvDirInfo::Load() {
  Value.clear();
  const std::string not_found("\x01");
  // The first file that has the key decides, even with an empty value, which then means no
  // redirection. Redirection is off in this call: with it on, GetAppDataDir would ask GetDir for
  // an entry and come back here without end.
  std::string v =
      FindIniValue(GetAppDataDir(false, AppName, false) + kApplicationsIni, Name, false);
  if (v == not_found) v = FindIniValue(GetMakerDataDir(false) + kApplicationsIni, Name, false);
  if (v == not_found) v = FindIniValue(ApplicationsIniName(), Name, true);
  // Ini values are 1252 text and may be written with backslashes.
  std::string path = platform::Cp1252ToUtf8(v);
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  Value = path;
  // Set last, so that an exception on the way leaves the entry unloaded.
  Loaded = true;
}

std::string TtkEnvDirInfoList::GetDir(const std::string& kind, const std::string& app_name) {
  TtkEnvDirInfo* found = nullptr;
  for (auto& e : entries_) {
    if (platform::Cp1252LowerCase(e->Name) == platform::Cp1252LowerCase(kind)) {
      found = e.get();
      break;
    }
  }
  if (!found) {
    entries_.push_back(std::make_unique<TtkEnvDirInfo>(kind, app_name));
    found = entries_.back().get();
  }
  if (!found->Loaded) found->Load();
  return ExpandEnvPath(found->Value);
}

TtkEnvDirInfoList& EnvDirInfoList() {
  static TtkEnvDirInfoList list;
  return list;
}

void ResetAppDirsForTesting() {
  EnvDirInfoList().Clear();
}

std::string ApplicationsIniName() {
  return platform::ProgramFolder() + kApplicationsIni;
}

std::string GetShellAppDataFolder() {
  return WithoutSlash(platform::AppDataFolder());
}
std::string GetShellLocalAppDataFolder() {
  return WithoutSlash(platform::LocalAppDataFolder());
}
std::string GetTempPathStr() {
  // The system's temporary folder always exists; the per-user one may not yet.
  std::string dir = Delimited(platform::TempFolder());
  (void)platform::MakeFolders(dir);
  return dir;
}

bool ForceDirectoriesEx(const std::string& folder) {
  std::string error;
  if (platform::MakeFolders(folder, &error)) return true;
  // The folder is added only when the error text does not already hold it, compared without regard
  // to case.
  if (platform::Cp1252LowerCase(error).find(platform::Cp1252LowerCase(folder)) ==
      std::string::npos) {
    error += "\r\n\"" + folder + "\"";
  }
  throw VornError(error);
}

std::string GetMakerDataDir(bool create) {
  std::string dir = Delimited(GetShellAppDataFolder()) + kMakerFolder + "/";
  if (create && !platform::FolderExists(dir)) ForceDirectoriesEx(dir);
  return dir;
}

std::string GetAppDataDir(bool create, const std::string& app_name, bool use_redirection) {
  std::string dir;
  // A redirection to "/data" gives "/data/Talvenoriks/X/" for application X; an empty app_name
  // stops at the maker's folder.
  if (use_redirection) {
    dir = EnvDirInfoList().GetDir("APPDATA", app_name);
    if (!dir.empty()) {
      dir = Delimited(dir) + kMakerFolder + "/";
      if (create && !platform::FolderExists(dir)) ForceDirectoriesEx(dir);
    }
  }
  if (dir.empty()) dir = GetMakerDataDir(create);
  if (!dir.empty() && !app_name.empty()) {
    dir = dir + app_name + "/";
    if (create && !platform::FolderExists(dir)) ForceDirectoriesEx(dir);
  }
  return dir;
}

std::string GetMakerTempDir(bool create, bool raise_on_failure) {
  std::string dir = GetTempPathStr() + kMakerFolder + "/";
  // Checked below when a failure is to raise.
  if (create && !platform::FolderExists(dir)) (void)platform::MakeFolder(dir);
  // The test asks whether the folder exists, not whether the call above worked, so a folder made
  // by another process in between is accepted.
  if (create && raise_on_failure && !platform::FolderExists(dir)) {
    throw VornError("Unable to create directory " + dir + ".");
  }
  return dir;
}

std::string GetAppTempDir(bool create, const std::string& app_name, bool raise_on_failure,
                          bool use_redirection) {
  std::string dir;
  if (use_redirection) {
    dir = EnvDirInfoList().GetDir("TEMP", app_name);
    if (!dir.empty()) {
      dir = Delimited(dir) + kMakerFolder;
      if (create && !platform::FolderExists(dir)) ForceDirectoriesEx(dir);
    }
  }
  if (dir.empty()) dir = GetMakerTempDir(create, raise_on_failure);
  if (!dir.empty()) {
    dir = Delimited(dir) + app_name + "/";
    // Checked below when a failure is to raise.
    if (create && !platform::FolderExists(dir)) (void)platform::MakeFolder(dir);
    if (create && raise_on_failure && !platform::FolderExists(dir)) {
      throw VornError("Unable to create directory " + dir + ".");
    }
  }
  return dir;
}

std::string ExpandEnvPath(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '%') {
      size_t close = path.find('%', i + 1);
      if (close != std::string::npos) {
        std::string value;
        // An empty pair "%%" and an unknown name are copied with both signs, and the scan goes on
        // after the second. In "%A%B%" with A unknown, the middle sign therefore does not open a
        // reference to B.
        if (close > i + 1 && LookUp(path.substr(i + 1, close - i - 1), value)) {
          // The value is not scanned again, so references inside it stay as text.
          out += value;
          i = close + 1;
          continue;
        }
        out += path.substr(i, close - i + 1);
        i = close + 1;
        continue;
      }
    }
    out += path[i++];
  }
  // Trimming comes after expansion, so blanks at the ends of an inserted value go too.
  return std::string(platform::Trim(out, platform::Blanks::kSpacesAndTabs));
}

std::string ExpandUNCPath(const std::string& file_name) {
  return file_name;
}

}  // namespace vorn::core
