#pragma once
// The maker's per-application folders: "Talvenoriks" under the user's application
// data and temporary folders, one sub-folder per application, with the [ENVDIR]
// redirection of TalvenoriksApplications.ini. Paths are Linux paths ending in '/'.
#include <memory>
#include <string>
#include <vector>

namespace vorn::core {

constexpr const char* kMakerFolder = "Talvenoriks";
constexpr const char* kApplicationsIni = "TalvenoriksApplications.ini";

// One redirection entry ("TEMP" or "APPDATA"), read from the ini files once. A file
// that is there but cannot be read is reported to the event log and passed over, as
// the profile reader passes over it; other failures raise, and the entry is read again
// at the next request.
class TtkEnvDirInfo {
 public:
  TtkEnvDirInfo(std::string name, std::string app_name)
      : Name(std::move(name)), AppName(std::move(app_name)) {}
  void Load();

  std::string Name;
  bool Loaded = false;
  std::string Value;
  std::string AppName;
};

class TtkEnvDirInfoList {
 public:
  // The configured folder for the kind, environment references expanded, or empty.
  std::string GetDir(const std::string& kind, const std::string& app_name);
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::unique_ptr<TtkEnvDirInfo>> entries_;
};

TtkEnvDirInfoList& EnvDirInfoList();

std::string GetAppDataDir(bool create, const std::string& app_name, bool use_redirection);
std::string GetMakerDataDir(bool create);
// Raises VornError "Unable to create directory %s." when asked to and the folder
// cannot be made.
std::string GetAppTempDir(bool create, const std::string& app_name, bool raise_on_failure,
                          bool use_redirection);
std::string GetMakerTempDir(bool create, bool raise_on_failure);
std::string ApplicationsIniName();

// %NAME% references (any letter case) from the environment, with the Windows names
// APPDATA, LOCALAPPDATA, TEMP, TMP, USERPROFILE and MYDOCUMENTS mapped to their
// per-user folders; unknown references stay as written. Trimmed of blanks.
std::string ExpandEnvPath(const std::string& path);
// Creates the folder and its parents; raises VornError naming the folder on failure.
bool ForceDirectoriesEx(const std::string& folder);
// No mapped network drives exist here: the name is returned unchanged.
std::string ExpandUNCPath(const std::string& file_name);
std::string GetTempPathStr();
std::string GetShellAppDataFolder();
std::string GetShellLocalAppDataFolder();

void ResetAppDirsForTesting();

}  // namespace vorn::core
