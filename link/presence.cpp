/*
 * Collects facts about the program, the machine and the exchange into one list of labelled lines,
 * and turns that list into padded text for the exchange folder or a shorter record for the
 * database. Writing, testing and deleting the presence each go through the file side first and the
 * database side second, and one call can do both. StartExchangeAtFormShow uses the same file to
 * find a second terminal with this number: it deletes the file and waits to see whether it comes
 * back. ShutdownExchange removes the presence before it closes the transport and frees the buffer.
 */
#include "link/presence.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "core/datetime.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/exchange_db.h"
#include "link/exchange_folder.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/sysinfo.h"

namespace vorn::link {

namespace {

bool UsesFolder(const Exchange& x) {
  return ExchangeKind(x) == core::TransportKind::kFolder;
}

bool UsesDatabase(const Exchange& x) {
  return ExchangeKind(x) == core::TransportKind::kDatabase;
}

// Mirror mode keeps the presence file beside another transport, so with a database and
// FileMirrorMode set, a caller runs its file steps and its database steps.
bool FolderOrMirror(const core::SharedState& s, const Exchange& x) {
  return UsesFolder(x) || s.FileMirrorMode;
}

// An unset variable and an empty one both give "", so callers need to test for empty alone.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One label and its value; the file form pads the label, the database form does not.
struct ReportLine {
  const char* file_label;
  const char* db_label;  // nullptr: not in the database form
  std::string value;
};

// Gives the path, then the size and the local modification time; when stat fails, the path and its
// blank stand alone. stat gets the path in its own bytes, and the Windows-1252 form goes into the
// text.
std::string ProgramFileText() {
  std::string path = platform::ProgramPath();
  std::string text = platform::Utf8ToCp1252(path) + " ";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::tm tm{};
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 become year
    // 2000, month 1.
    platform::LocalTime when{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                             tm.tm_min,         tm.tm_sec,     0};
    text += std::to_string(st.st_size) + " bytes " +
            core::FormatDateTime("c", core::EncodeDateTime(when));
  }
  return text;
}

std::string ProtocolText(const Exchange& x) {
  if (UsesFolder(x)) return "File ";
  if (UsesDatabase(x)) return "DB ";
  return "TCP/IP ";
}

// FixedWidth alone decides: 0 takes the host's client size, another value takes FixedWidth and
// FixedHeight. The choice also goes back in `fixed`, because the label of the line depends on it.
std::string ResolutionText(const core::SharedState& s, bool& fixed) {
  const auto& settings = s.Settings;
  fixed = settings.FixedWidth != 0;
  int32_t w = fixed ? settings.FixedWidth : s.Host().ClientWidth();
  int32_t h = fixed ? settings.FixedHeight : s.Host().ClientHeight();
  return std::to_string(w) + " x " + std::to_string(h);
}

// Both forms of the report are made from this list, so the order here is the order in the file and
// in the database record.
std::vector<ReportLine> ReportLines(const core::SharedState& s, const Exchange& x) {
  std::string program = platform::Utf8ToCp1252(platform::ProgramPath());
  struct sysinfo mem {};
  ::sysinfo(&mem);
  // sysinfo counts memory in units of mem_unit bytes. The amount is widened to 64 bits before the
  // product: 2,000,000 units of 4096 bytes give 8192000000, more than 32 bits hold.
  auto bytes = [&mem](unsigned long amount) {
    return std::to_string(uint64_t(amount) * mem.mem_unit);
  };
  // The disk lines describe the root file system in blocks of f_frsize bytes; the free size uses
  // f_bavail, which leaves out the blocks reserved for privileged users.
  struct statvfs disk {};
  ::statvfs("/", &disk);
  int32_t major = 0, minor = 0, build = 0, service_pack = 0;
  bool server = false;
  // The build number also feeds the "Dos version" line, through the packed value below: build
  // 19045 is 0x4A65 and shows as 74.101, its high byte and its low byte.
  core::GetWindowsVersionNumbers(major, minor, build, server, service_pack);
  // The high word of the packed version value holds the build number.
  uint32_t version =
      uint32_t(major & 0xFF) | uint32_t(minor & 0xFF) << 8 | uint32_t(build & 0xFFFF) << 16;
  bool fixed = false;
  std::string resolution = ResolutionText(s, fixed);

  std::vector<ReportLine> lines = {
      {"Program file       : ", "Program file= ", ProgramFileText()},
      {"UNC of program file: ", "UNC of program file= ", core::ExpandUNCName(program)},
      {"Program version    : ", "Program version= ", GetProgramVersionText()},
      {"Machine            : ", nullptr, GetMachineName()},
      {"User               : ", nullptr, GetLoginUserName()},
      {"Total memory       : ", nullptr, bytes(mem.totalram)},
      {"Free memory        : ", nullptr, bytes(mem.freeram)},
      {"Virtual memory     : ", nullptr, bytes(mem.totalram + mem.totalswap)},
      {"Free virtual memory: ", nullptr, bytes(mem.freeram + mem.freeswap)},
      {"Disk size          : ", nullptr, std::to_string(uint64_t(disk.f_blocks) * disk.f_frsize)},
      {"Free disk size     : ", nullptr, std::to_string(uint64_t(disk.f_bavail) * disk.f_frsize)},
      {"Dos version        : ", nullptr,
       std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF)},
      {"Windows version    : ", "Windows version= ",
       platform::Utf8ToCp1252(core::GetOSDisplayName() + " (" + core::GetOSVersionText() + ")")},
      {"System folder      : ", nullptr, "/usr/lib/"},
      {"Windows folder     : ", nullptr, "/"},
  };
  // These lines stand in the middle of the report, so the list is built in two parts around them.
  // The Yes and No lines hold their whole text in the label and have an empty value.
  if (IsRemoteSession()) {
    lines.push_back({"Remote session     : Yes", nullptr, ""});
    lines.push_back({"Session name       : ", nullptr, platform::Utf8ToCp1252(Env("SESSIONNAME"))});
  } else {
    lines.push_back({"Remote session     : No", nullptr, ""});
  }
  std::vector<ReportLine> rest = {
      {"Start Date         : ", nullptr, core::FormatDateTime("c", s.TerminalStartTime)},
      {"Command line       : ", "Command line= ", program},
      {"Protocol           : ", "Protocol= ", ProtocolText(x)},
      {fixed ? "Resolution (fixed) : " : "Resolution (auto)  : ",
       fixed ? "Resolution (fixed)=" : "Resolution (auto)=", resolution},
      {"Exchange directory : ", nullptr, s.ExchangeDir + " "},
      {"UNC of exchange dir: ", nullptr, core::ExpandUNCName(s.ExchangeDir)},
      {"Supervisor address : ", nullptr, s.SupervisorAddress},
      {"Terminal number    : ", "Terminal number= ",
       TerminalNumberText(s) + " " + s.ExchangeDirLabel},
  };
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

}  // namespace

// One of the two variables that an SSH login sets is enough.
bool IsRemoteSession() {
  return !Env("SSH_CONNECTION").empty() || !Env("SSH_CLIENT").empty();
}

std::string GetMachineName() {
  return core::GetComputerNameStr();
}

std::string GetLoginUserName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  std::string name;
  // getpwuid_r also returns 0 when the user has no entry and then leaves `found` null, so both are
  // tested before LOGNAME is used instead.
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) {
    // pw_name points into the local buffer; the string takes a copy that outlives it.
    name = found->pw_name;
  } else {
    name = Env("LOGNAME");
  }
  // The limit counts UTF-8 bytes, since it is applied before the conversion.
  if (name.size() > 255) name.resize(255);
  return platform::Utf8ToCp1252(name);
}

// With the text parts 2, 10, 3 and build 45 and the Prerelease flag set, the result is "2.10 3
// Beta Build 45".
std::string FormatVersionText(const core::FileVersionNumbers& n) {
  auto t = core::VersionNumbersToText(n.Major, n.Minor, n.Release, true, n.Build);
  std::string text = t.major + "." + t.minor + " " + t.release;
  if (n.Prerelease) text += " Beta";
  if (!t.build.empty()) text += " Build " + t.build;
  if (n.PrivateBuild || n.SpecialBuild) text += " Private/Special Build";
  return text;
}

std::string GetProgramVersionText() {
  core::FileVersionNumbers numbers;
  core::GetFileVersionNumbers(platform::ProgramPath(), numbers);
  return FormatVersionText(numbers);
}

// Once kCapacity bytes are held, further characters are dropped without notice, so a report that
// is too long loses its end.
void ReportBuffer::AppendReportChar(char c) {
  if (bytes_.size() < kCapacity) bytes_.push_back(uint8_t(c));
}

void ReportBuffer::AppendReportLine(const std::string& text) {
  for (char c : text) AppendReportChar(c);
  AppendReportChar('\r');
}

std::string PresenceReportText(const core::SharedState& s, const Exchange& x) {
  std::string text;
  for (const ReportLine& line : ReportLines(s, x)) text += line.file_label + line.value + "\r\n";
  return text;
}

std::vector<uint8_t> PresenceReportRecord(const core::SharedState& s, const Exchange& x) {
  ReportBuffer buffer;
  for (const ReportLine& line : ReportLines(s, x)) {
    // Lines without a database label, such as those for the user and the memory, stay out of the
    // record.
    if (line.db_label) buffer.AppendReportLine(line.db_label + line.value);
  }
  return buffer.Bytes();
}

void DeletePresenceFile(core::SharedState& s, const Exchange& x) {
  if (s.TerminalNumber == 0) return;
  if (FolderOrMirror(s, x)) {
    if (auto path = ExchangeFilePath(s, PresenceFileName(s))) {
      bool gone = false;
      int32_t attempts = DeleteExchangeFile(s, *path, gone);
      // The count of attempts alone decides, so a file that went away late is logged too.
      if (attempts > s.PresenceLogThreshold) {
        core::ReportEventLog("Impossible to delete: " + platform::Utf8ToCp1252(*path) + " (" +
                             std::to_string(attempts) + ")");
      }
      // This return comes before the database part, so a file that stays also leaves the
      // terminal's database information as it is.
      if (!gone) {
        ShowCannotDelete(*path);
        s.Host().EndProgram();
        return;
      }
    }
  }
  if (UsesDatabase(x)) {
    if (TExInDB* db = ExchangeDatabase(x)) {
      try {
        db->ClearTermData(db->NetworkNumber, db->TerminalNumber, ExInDBDataKind::Info);
      } catch (const VornError& e) {
        core::WriteDebugLogUtf8("DeletePresenceFile: " + e.Utf8());
      }
    }
  }
}

bool StartExchangeAtFormShow(core::SharedState& s) {
  if (s.TerminalNumber > 0) {
    const auto folder = ExchangeFilePath(s, "");
    struct stat st {};
    // A bad folder is reported but does not stop the start; the steps below still run.
    if (!folder || ::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      core::MessageBoxDlg("Le r\xE9pertoire " + s.ExchangeDir +
                              " est invalide\rThe exchange folder " + s.ExchangeDir + " is invalid",
                          "", 0x10);
    }
    const auto presence = ExchangeFilePath(s, PresenceFileName(s));
    if (presence && ExchangeFileExists(s, PresenceFileName(s))) {
      // `gone` is not looked at: a file that could not be deleted is still there after the wait
      // and leads to the same message.
      bool gone = false;
      DeleteExchangeFile(s, *presence, gone);
      // A terminal that runs writes its presence file again while it is idle.
      ExchangeSleep(s, 12000);
      if (ExchangeFileExists(s, PresenceFileName(s))) {
        core::MessageBoxDlg(
            "Another Vorn terminal application with the same terminal number runs already.\r"
            "Roreriri cannot start.",
            "", 0x10);
        s.Host().EndProgram();
        return false;
      }
    }
  }
  // This also runs without a terminal number. Each turn overwrites LastDeleteSucceeded.
  for (const char* kind : {"C", "R", "H"}) {
    if (auto path = ExchangeFilePath(s, kind + TerminalNumberText(s) + ".def")) {
      s.LastDeleteSucceeded = DeleteFileWithRetry(s, *path);
    }
  }
  return true;
}

bool PresenceFileExists(core::SharedState& s, const Exchange& x) {
  if (s.TerminalNumber == 0) return true;
  bool exists = FolderOrMirror(s, x) ? ExchangeFileExists(s, PresenceFileName(s)) : true;
  if (UsesDatabase(x)) {
    TExInDB* db = ExchangeDatabase(x);
    // The database's answer replaces that of the file, and a database that is not there counts as
    // no presence.
    exists = db && db->DataExist(db->NetworkNumber, db->TerminalNumber, ExInDBDataKind::Info);
  }
  return exists;
}

bool WritePresenceReport(core::SharedState& s, const Exchange& x, bool force) {
  if (s.TerminalNumber == 0) return true;
  if (FolderOrMirror(s, x)) {
    auto path = ExchangeFilePath(s, PresenceFileName(s));
    if (!path) return false;
    if (force || !ExchangeFileExists(s, PresenceFileName(s))) {
      SetExchangeFileShareMode(2, 2);
      std::string text = PresenceReportText(s, x);
      bool written = platform::WriteFileAtomic(*path, text, nullptr, 0644);
      // Set before the result is looked at, so a failed write leaves the same share mode as a good
      // one.
      SetExchangeFileShareMode(2, 0);
      if (!written) return false;
    }
    // With the folder transport a lock file keeps the exit item from being enabled here; in mirror
    // mode beside another transport the lock file does not matter.
    if (!(UsesFolder(x) && ExchangeFileExists(s, LockFileName(s)))) {
      s.Host().EnableExitItem();
    }
  }
  if (UsesDatabase(x)) {
    if (TExInDB* db = ExchangeDatabase(x)) {
      if (force || !db->DataExist(db->NetworkNumber, db->TerminalNumber, ExInDBDataKind::Info)) {
        std::vector<uint8_t> record = PresenceReportRecord(s, x);
        db->SetOwnTermInfo(&record);
      }
      // Done on each call that has a database, also when the record was there already.
      db->SetOwnTermOn(1);
    }
  }
  return true;
}

void ShutdownExchange(core::SharedState& s, Exchange& x) {
  // Comes before Close because in mirror mode the deletion may still have to clear the terminal's
  // information through the database.
  if (FolderOrMirror(s, x)) DeletePresenceFile(s, x);
  if (core::Transport* chosen = x.Transport.get()) chosen->Close();
  x.Buffer.Free();
}

}  // namespace vorn::link
