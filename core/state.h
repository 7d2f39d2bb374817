#pragma once
// The state the terminal's parts share: folders, exchange settings, the screen texts,
// the portable client's settings and the terminal-side message state.
// One instance per process, on the main thread. The page exchange itself is not here:
// whoever starts it owns it and hands it down (link::Exchange, link/exchange.h).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page_codes.h"
#include "core/supervisor_host.h"
#include "core/terminal_settings.h"
#include "core/transport.h"

namespace vorn::core {

constexpr size_t kBufferSize = 50'000'000;
constexpr int32_t kMessageCapacity = 24'000'000;
constexpr const char* kProtocolVersion = "2.51A";
constexpr const char* kMissingValueText = "-32000";
constexpr double kMissingValue = -32000.0;
constexpr char kCommentChar = '|';
constexpr int32_t kClearSize = 256;
constexpr int kCaptionCount = 45;
// The system colour "button face" as a colour value.
constexpr int32_t kButtonFaceColour = int32_t(0xFF00000F);

// What one session package may unpack to. A page file is about 67 KB; a session with
// pictures and films holds a few hundred MB: 1 GiB leaves room for the largest of those
// and stops a package that would fill the disk.
constexpr int64_t kDefaultMaxPackageBytes = int64_t(1) << 30;
// What the scripts of one session run may write to files (text files, streams, copies):
// their own files are small; 256 MB leaves room for copies of pictures and films.
constexpr int64_t kDefaultScriptFileBudget = int64_t(256) << 20;

// The portable client's settings with their compiled-in defaults.
struct PortableSettings {
  std::string TerminalCode;               // at most 16
  std::string TerminalName = "portable";  // at most 80
  // The result folder, or the mail address of a mail kind, in UTF-8 as the setting holds
  // it: a folder of this computer may be named in letters that 1252 lacks.
  std::string DestinationFolder = "c:\\VornWeb\\";
  uint8_t AskForDestination = 0;
  std::string SmtpServer;
  int32_t SmtpPort = 25;
  std::string SmtpId, SmtpEmail, MapiUser, MapiEmail, OutlookProfile, OutlookPass;
  int32_t MailType = 0;
  float SessionSettingSingle = 0.1f;  // read by the session settings reader
  std::string SessionExt = "spo";     // at most 15
  uint8_t RecordingFlag = 0;          // read by the reply recording
  // Caps against damaged or hostile packages (settings MAXPACKAGEMB, SCRIPTFILEMB).
  int64_t MaxPackageBytes = kDefaultMaxPackageBytes;
  int64_t ScriptFileBudget = kDefaultScriptFileBudget;
};

struct SharedState {
  // Folders (Windows-style texts with a trailing backslash where the program gives one).
  std::string RootDir;
  uint8_t RootDirGiven = 0;
  std::string ProgramDir;      // UTF-8 path
  std::string TerminalIniDir;  // UTF-8 path: the session folder, whose letters may lie outside 1252

  // Identity and exchange settings. The transport is the exchange's (link::Exchange),
  // chosen when the settings load. FileMirrorMode keeps the reply and progress files in the
  // exchange folder whatever the transport; ReplyFilesFlag writes intermediate replies
  // there.
  int16_t TerminalNumber = 0;
  std::string ExchangeDir;
  std::string ExchangeDirLabel;
  uint8_t FileMirrorMode = 0, ReplyFilesFlag = 0;
  uint8_t UdpNotify = 0;
  std::string SupervisorAddress;
  uint16_t SupervisorPort = 6999;  // the supervisor's UDP port; tests listen on one of their own
  // The program's main form as the supervisor exchange sees it (none: the defaults).
  SupervisorHost* Supervisor = nullptr;
  SupervisorHost& Host() const { return Supervisor ? *Supervisor : default_host_; }
  int16_t ExchangePollInterval = 10000;
  uint8_t ShowMediaPlayer = 0;
  // Reset by InitExchangeState: the last page message carried only the page texts.
  uint8_t TextsOnlyMessage = 0;
  double TerminalStartTime = 0;

  // Screen texts, 1-based: UiCaptions[1] .. UiCaptions[45].
  std::array<std::u16string, kCaptionCount + 1> UiCaptions;
  uint8_t DebugEnabled = 0;
  int32_t FirstPanelistPosition = 0;
  int32_t LastPanelistPosition = 0;
  PortableSettings PortableConfig;

  TerminalSettings Settings;
  float LayoutFactor = 0.1f;

  // Terminal-side message state, from the header of each page message.
  int32_t PageSequenceNumber = -1;
  int32_t LaunchNumber = -1;
  IntermediateReplyMode ReplyMode = IntermediateReplyMode::kNone;
  int32_t ReplyInterval = 0;
  int32_t PresenceDeleteDelay = 200;
  int32_t PresenceDeleteTries = 10;
  int32_t PresenceLogThreshold = 3;

  // Whether the last stale exchange file the form's first show deleted went (1: none stayed).
  uint8_t LastDeleteSucceeded = 1;

 private:
  mutable SupervisorHost default_host_;  // keeps nothing: the defaults of Host()
};

// The process's shared state.
SharedState& State();

// Module start-up in its documented order: screen texts (ProgramDir, caption
// defaults), separators, RootDir from a last "/R=" argument.
// `args` are the command-line arguments without the program name.
void StartUp(const std::vector<std::string>& args);

// Sets RootDir and RootDirGiven from the arguments.
void ParseRootDir(const std::vector<std::string>& args);

// The first 36 captions' English defaults (37 to 45 are emptied).
void SetDefaultCaptions();

// Main form creation: exchange state reset, VORNP.INI read (the transport layer then
// chooses the Mailbox and allocates its buffer: link::InitExchangeState).
void InitExchangeState();

// Drops every buffer and puts every global back to its compiled-in value.
void ResetStateForTesting();

std::string GetRootDir();
int32_t IntMax(int32_t a, int32_t b);
int32_t IntMin(int32_t a, int32_t b);
// The hook every French message passes through; returns its text unchanged.
std::string TranslateText(const std::string& text);

// Milliseconds, monotonic across the 32-bit tick wrap, from the process tick source.
double MsClock();
void ResetMsClockForTesting();

// The program folder as a Windows-style text ("\" separators are not imposed: the
// folder of the program file with a trailing '/').
std::string ProgramFolderText();

}  // namespace vorn::core
