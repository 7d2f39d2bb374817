/*
 * Builds the one shared state on first use and fills it in steps: start-up sets the program
 * folder, captions and root folder, and a later step resets the exchange fields and reads the
 * settings. That read takes its file from RootDir, so StartUp must come before InitExchangeState.
 * The tick clock sits outside the state and has its own reset.
 */
#include "core/state.h"

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::core {
namespace {

SharedState& Instance() {
  // Since it is never deleted, other static objects may still use it during their own destruction
  // at exit.
  static SharedState* state = new SharedState();  // lives for the whole process
  return *state;
}

platform::MsClockState g_clock;

constexpr std::array<const char*, 36> kCaptionDefaults = {
    "Please wait",
    "&Quit",
    "YES ",
    " NO ",
    "Certainly yes",
    "Certainly no",
    "Maybe yes",
    "Maybe no",
    "Same",
    "Different",
    " Previous page ",
    "  Next page    ",
    "  GUIDE PAGE   ",
    " OPERATOR CALL ",
    " WARNING ",
    "You must answer to all questions",
    "Axis",
    "Group",
    "Groups",
    "New mark",
    "Delete mark",
    "New caption ?",
    "Reset",
    "New caption",
    "Axis name",
    "Mini",
    "Maxi",
    "Name/Comment",
    "&Run session",
    "&Stop session",
    "S&end results",
    "S&top session and send results",
    "Number of answers collected",
    "&Action",
    "Play",
    "Session is finished",
};

}  // namespace

SharedState& State() {
  return Instance();
}

std::string ProgramFolderText() {
  return platform::ProgramFolder();
}

void SetDefaultCaptions() {
  auto& s = State();
  for (int i = 1; i <= kCaptionCount; ++i) {
    // Captions count from 1, defaults from 0: caption 36 takes entry 35, the last, and the bound
    // keeps 37 from reading past it.
    s.UiCaptions[size_t(i)] =
        i <= 36 ? platform::Cp1252ToUtf16(kCaptionDefaults[size_t(i - 1)]) : std::u16string();
  }
}

void ParseRootDir(const std::vector<std::string>& args) {
  auto& s = State();
  s.RootDir.clear();
  if (!args.empty() && args.back().rfind("/R=", 0) == 0) {
    // "/R=/data/" gives "/data/", cut at 255 bytes; a bare "/R=" leaves the text empty, so the
    // program folder below is taken.
    s.RootDir = args.back().substr(3, 255);
    s.RootDirGiven = 1;
  }
  if (s.RootDir.empty()) {
    s.RootDir = ProgramFolderText();
    if (s.RootDir.back() != '/') s.RootDir += '/';
  }
}

void StartUp(const std::vector<std::string>& args) {
  auto& s = State();
  // Screen texts.
  s.ProgramDir = ProgramFolderText();
  SetDefaultCaptions();
  // Declarations.
  ParseRootDir(args);
}

void InitExchangeState() {
  auto& s = State();
  s.TextsOnlyMessage = 0;
  s.ReplyFilesFlag = 0;
  s.TerminalNumber = 0;
  s.ExchangeDirLabel = "(nowhere)";
  s.ExchangeDir.clear();
  s.FileMirrorMode = 0;
  ReadTerminalIni("", 0);
}

void ResetStateForTesting() {
  // Assigns into the same object, so references already taken from State() stay valid.
  Instance() = SharedState();
  SetDefaultCaptions();
  g_clock.Reset();
}

std::string GetRootDir() {
  return State().RootDir;
}

int32_t IntMax(int32_t a, int32_t b) {
  return a > b ? a : b;
}
int32_t IntMin(int32_t a, int32_t b) {
  return a < b ? a : b;
}

std::string TranslateText(const std::string& text) {
  return text;
}

double MsClock() {
  return g_clock.Read(platform::CurrentTickSource());
}
void ResetMsClockForTesting() {
  g_clock.Reset();
}

}  // namespace vorn::core
