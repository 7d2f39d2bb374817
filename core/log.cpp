/*
 * Writes the debug log, shows message boxes and supplies small helpers for waiting, copying, file
 * names, ini integers and pair numbers. The 1252 forms of the log and message box calls convert
 * their text and pass it to the UTF-8 forms, which do the work. A log line is built only once its
 * folder and file have been opened and checked, and a failure on the way drops the line. The
 * clock, event log and user interface are fetched from the platform at each call; the one value
 * kept here is the file-open mode byte.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/appdirs.h"
#include "core/convert.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "platform/ui.h"

namespace vorn::core {
namespace {

uint8_t g_file_mode = 2;

std::string TwoDigits(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return platform::Cp1252EqualNoCase(a, b);
}

}  // namespace

// Must name the same file that WriteDebugLogUtf8 opens, which builds its path separately from
// OpenLogFolder and the program name.
std::string DebugLogPath() {
  return platform::StateFolder() + "vorn/" + platform::ProgramName() + ".log";
}

namespace {

// The message as one line of text: every control character (C0, DEL and the C1 ones
// that 1252's undefined bytes become) written as \xNN, so that a name from a package
// can neither forge a line nor send escape codes to a terminal that shows the log.
std::string LogLine(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t c = uint8_t(utf8[i]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
                    uint8_t(utf8[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      // A C1 character takes two bytes, so the index moves past the second one, whose value equals
      // the code point: C2 85 is written as \x85. A line feed becomes \x0A.
      const uint8_t code = c1 ? uint8_t(utf8[++i]) : c;
      static const char* const kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// The log's folder, made 0700 when missing; only a real folder (no link) of this user.
int OpenLogFolder() {
  const std::string state = platform::StateFolder();
  (void)platform::MakeFolders(state);  // the open below finds out
  const std::string folder = state + "vorn";
  platform::MakeFolder(folder, 0700);
  // The caller owns this descriptor and opens the log relative to it, so the folder whose owner
  // was checked is the one used even if the path is changed meanwhile.
  const int fd = platform::OpenFile(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void WriteDebugLog(const std::string& message) {
  // Tested here as well as in the UTF-8 form, which is also called directly, so that no text is
  // converted while the log is off.
  if (!State().DebugEnabled) return;
  WriteDebugLogUtf8(platform::Cp1252ToUtf8(message));
}

void WriteDebugLogUtf8(const std::string& message) {
  if (!State().DebugEnabled) return;
  const int folder = OpenLogFolder();
  if (folder < 0) return;
  const std::string name = platform::ProgramName() + ".log";
  int fd = platform::OpenInFolder(folder, name,
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(folder);
  if (fd < 0) return;
  struct stat st {};
  // O_CREAT also opens an entry that already exists, so its type and owner are checked before
  // anything is written to it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  // A log made by an older writer, or by hand, is the user's alone from now on.
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  auto t = platform::CurrentWallClock().Now();
  std::string line = TwoDigits(t.day) + "/" + TwoDigits(t.month) + "/" + std::to_string(t.year) +
                     " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
                     TwoDigits(t.second) + " " + LogLine(message) + "\n";
  // O_APPEND places each write at the current end of the file, and the whole line goes in one call
  // so that it is not assembled from pieces between other writers' lines.
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

void ReportEventLog(const std::string& message, unsigned type) {
  // Only the first 255 bytes of the message are reported.
  platform::CurrentEventLog().Report(message.substr(0, 255), type);
}

int MessageBoxDlg(const std::string& text, const std::string& title, uint16_t flags) {
  return MessageBoxDlgUtf8(platform::Cp1252ToUtf8(text), platform::Cp1252ToUtf8(title), flags);
}

int MessageBoxDlgUtf8(const std::string& text, const std::string& title, uint16_t flags) {
  using platform::MessageButtons;
  using platform::MessageKind;
  // The later test wins: 0x30 has both bits set and ends as a warning.
  MessageKind kind = MessageKind::kInformation;
  if (flags & 0x10) kind = MessageKind::kError;
  if (flags & 0x20) kind = MessageKind::kWarning;
  // The tests overlap, so their order decides. Flags 5 match OK/Cancel, then Yes/No, and end as
  // Retry/Cancel; flags 3 go from OK/Cancel to Yes/No/Cancel. Moving a wider mask above a narrower
  // one would change the buttons shown.
  MessageButtons buttons = MessageButtons::kOk;
  if ((flags & 1) == 1) buttons = MessageButtons::kOkCancel;
  if ((flags & 3) == 3) buttons = MessageButtons::kYesNoCancel;
  if ((flags & 4) == 4) buttons = MessageButtons::kYesNo;
  if ((flags & 5) == 5) buttons = MessageButtons::kRetryCancel;
  if ((flags & 0x200) == 0x200) buttons = MessageButtons::kYesNoAll;
  if ((flags & 0x80) == 0x80) buttons = MessageButtons::kCancelIgnore;
  return platform::CurrentUserInterface().ShowMessageUtf8(kind, buttons, text, title);
}

void ShowCannotOpen(const std::string& file_name) {
  MessageBoxDlg(TranslateText("Ne peut etre ouvert"),
                ShownText(ShortenPathForDisplay(file_name), ShownAs::kCp1252), 0x10);
}

void MessageBeep(unsigned type) {
  platform::CurrentUserInterface().Beep(type);
}

void WaitMs(int16_t ms) {
  // Asleep rather than spinning, in one sleep where it can: every wake-up costs a context
  // switch (5 ms of every page sent). A test's clock moves only as it is read: sleeping
  // would wait for nothing.
  const bool real_clock = &platform::CurrentTickSource() == &platform::SystemTickSource();
  const double until = MsClock() + ms;
  double now = MsClock();
  // The clock must pass the limit, not just reach it, hence the half millisecond added to the
  // sleep. The loop covers a wake-up that still comes too early.
  while (now <= until) {
    if (real_clock) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(until - now + 0.5));
    }
    now = MsClock();
  }
}

// Names equal apart from case report success with nothing read or written. Otherwise the source is
// read whole into memory first, so a failed read leaves the destination untouched.
bool CopyFileUnlessSame(const std::string& source, const std::string& destination) {
  if (EqualNoCase(source, destination)) return true;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(source, bytes)) return false;
  return platform::WriteFileAtomic(destination, bytes.data(), bytes.size());
}

std::string GetWorkDir() {
  try {
    return GetAppTempDir(true, "VORN", true, true);
  } catch (...) {
    return platform::TempFolder();
  }
}

void ReadIniInt(const std::string& section, const std::string& key, int32_t& value,
                const std::string& ini_file) {
  ReadIniInt(section, key, value, platform::ProfileFile(LoadSettingsFile(ini_file)));
}

void ReadIniInt(const std::string& section, const std::string& key, int32_t& value,
                const platform::ProfileFile& ini) {
  // Section and key are cut to 40 bytes. The empty default makes an absent key look like an empty
  // one, and both leave the caller's value as it was.
  std::string text = ini.GetString(section.substr(0, 40), key.substr(0, 40), "", 256);
  if (text.empty()) return;
  value = ParseIntPrefix(text).value;
}

std::string ShortenPathForDisplay(const std::string& file_name) {
  // Lengths are in bytes. A longer path with a colon keeps its first three bytes, as in
  // C:\...\name; one without keeps only the last component, which is itself never cut.
  if (file_name.size() <= 40) return file_name;
  size_t sep = file_name.find_last_of("\\/");
  std::string name = sep == std::string::npos ? file_name : file_name.substr(sep + 1);
  if (file_name.find(':') != std::string::npos) return file_name.substr(0, 3) + "...\\" + name;
  return name;
}

std::string ShownText(std::string_view text, ShownAs as, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  auto escaped = [](uint8_t b) { return std::string{'\\', 'x', kHex[b >> 4], kHex[b & 15]}; };
  // One piece per character, so that a cut never splits one.
  std::vector<std::string> pieces;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    const size_t start = i;
    char32_t c = 0;
    bool printable = false;
    if (as == ShownAs::kUtf8) {
      // The strict decoder moves the index past a whole character; control characters that decode
      // correctly are still rejected.
      printable = platform::NextUtf8Strict(text, i, c) && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
    } else {
      ++i;
      // A byte from 0x80 up that 1252 leaves undefined maps to a C1 control, below 0xA0, and so
      // counts as unprintable.
      const bool in_1252 = b < 0x80 || platform::Cp1252ToChar(b) >= 0xA0;
      printable = b >= 0x20 && b != 0x7F && (as == ShownAs::kBytes ? b < 0x7F : in_1252);
    }
    if (printable) {
      pieces.emplace_back(text.substr(start, i - start));
    } else {
      // Only the first byte is escaped and reading resumes right after it, so a bad sequence
      // cannot swallow a good character that follows.
      i = start + 1;
      pieces.push_back(escaped(b));
    }
  }
  std::string out;
  auto add = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) out += pieces[k];
  };
  if (pieces.size() <= limit) {
    add(0, pieces.size());
    return out;
  }
  // An odd limit gives the extra piece to the beginning: 5 keeps three pieces and the last two. An
  // escaped byte counts as one piece although it prints as four characters.
  add(0, limit - limit / 2);
  out += "...";
  add(pieces.size() - limit / 2, pieces.size());
  return out + " (" + std::to_string(text.size()) + " bytes)";
}

std::string TodayText(int16_t digits) {
  auto t = platform::CurrentWallClock().Now();
  std::string year = std::to_string(t.year);
  if (digits == 8) year = TwoDigits(t.year % 100);
  return TwoDigits(t.day) + "/" + TwoDigits(t.month) + "/" + year;
}

std::string StripExtension(const std::string& file_name) {
  size_t sep = file_name.find_last_of("\\/");
  size_t dot = file_name.rfind('.');
  // A dot before the last separator belongs to a folder, so a.b/c stays whole. Only the last
  // extension goes: x.tar.gz gives x.tar.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return file_name;
  return file_name.substr(0, dot);
}

int16_t PosInName(const std::string& pattern, const std::string& file_name) {
  std::string p = platform::Cp1252UpperCase(pattern);
  std::string n = platform::Cp1252UpperCase(file_name);
  // A pattern starting with a dot is sought only from the last dot of the file's own name; 0 means
  // not found.
  if (!p.empty() && p[0] == '.') {
    size_t sep = n.find_last_of("\\/");
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return 0;
    std::string ext = n.substr(dot);
    size_t at = ext.find(p);
    if (at == std::string::npos) return 0;
    // Turns the place within the extension into a 1-based place in the full name: .txt in a.b.txt
    // gives 0 + 1 + 7 - 4 = 4.
    return int16_t(at + 1 + n.size() - ext.size());
  }
  size_t at = n.find(p);
  return at == std::string::npos ? int16_t(0) : int16_t(at + 1);
}

std::string ExpandUNCName(const std::string& file_name) {
  return platform::Cp1252UpperCase(file_name);
}

void SetFileShareMode(uint8_t access, uint8_t share) {
  // Access 2 with share 4 gives 66; access must stay below 16 or it spills into the share half.
  g_file_mode = uint8_t(access + share * 16);
}
uint8_t FileShareMode() {
  return g_file_mode;
}

void PairIndex(int16_t& index, int32_t i, int32_t j, int32_t n) {
  if (i == j) return;
  int32_t a = i < j ? i : j;
  int32_t b = i < j ? j : i;
  // Since a is less than b here, these two tests bound both numbers.
  if (a < 1 || b > n) return;
  // Pairs before row a: (a-1) rows of lengths n-1, n-2, ...
  int32_t before = (a - 1) * n - (a - 1) * a / 2;
  // For the pair {3, 2} of n = 4, a is 2 and b is 3: three pairs precede row 2, so the index is 3
  // + 1 = 4.
  index = int16_t(before + (b - a));
}

}  // namespace vorn::core
