#pragma once
// Logs, message boxes and the small file and text helpers every module uses.
// Texts are Windows-1252 counted-string bytes; file names are Linux paths (UTF-8).
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::platform {
class ProfileFile;
}

namespace vorn::core {

// The debug log: one line per event ("dd/mm/yyyy hh:nn:ss message") in
// $XDG_STATE_HOME/vorn/<program>.log, created 0600, appended without following links.
// Writes only while DebugEnabled is set; failures are silent.
void WriteDebugLog(const std::string& message);
// The same, `message` in UTF-8 (names of files in the user's own letters).
void WriteDebugLogUtf8(const std::string& message);
std::string DebugLogPath();

// One entry in the system event log (error type unless told).
void ReportEventLog(const std::string& message, unsigned type = 1);

// Modal message box; flags in the Windows style ($10 error, $20/$30 warning, button
// bits as the table below). Returns the Windows result (1 OK, 2 Cancel, 6 Yes ...).
int MessageBoxDlg(const std::string& text, const std::string& title, uint16_t flags);
// The same, `text` and `title` in UTF-8.
int MessageBoxDlgUtf8(const std::string& text, const std::string& title, uint16_t flags);
// "Ne peut etre ouvert", titled with the shortened file name.
void ShowCannotOpen(const std::string& file_name);
// The message beep.
void MessageBeep(unsigned type = 0);

// Waits until MsClock passes its entry value plus `ms`. Tests install a tick source
// that advances on every read.
void WaitMs(int16_t ms);

[[nodiscard]] bool CopyFileUnlessSame(const std::string& source, const std::string& destination);

// The terminal's work folder: the per-application temporary folder "VORN", or the
// temporary folder when that cannot be made. Ends with '/'.
std::string GetWorkDir();

// Reads an integer key with the private-profile reader: absent or empty leaves
// `value`, anything else sets ParseIntPrefix of the text. A file that cannot be read
// raises EFileFault (LoadSettingsFile, core/settings.h).
void ReadIniInt(const std::string& section, const std::string& key, int32_t& value,
                const std::string& ini_file);
// The same from a file already loaded.
void ReadIniInt(const std::string& section, const std::string& key, int32_t& value,
                const platform::ProfileFile& ini);

std::string ShortenPathForDisplay(const std::string& file_name);

// What the bytes of a text from outside (a file name, a field of a file) are taken for
// when a message shows them.
enum class ShownAs {
  kCp1252,  // 1252 text, shown as 1252
  kUtf8,    // UTF-8 text (a path of this system), shown as UTF-8
  kBytes,   // bytes that should have been ASCII (digits, codes), shown as ASCII
};
// The most characters a message shows of such a text.
constexpr size_t kShownTextLimit = 120;
// `text` fit for a message: every byte that is not part of a printable character
// (controls, DEL, bytes 1252 leaves undefined, invalid UTF-8; for kBytes anything
// beyond printable ASCII) as \xNN; a text of more than `limit` characters keeps its
// first and last limit / 2 around "..." and is followed by " (N bytes)".
std::string ShownText(std::string_view text, ShownAs as, size_t limit = kShownTextLimit);
// A path of this system (UTF-8) fit for a message built in UTF-8.
inline std::string ShownPath(std::string_view path) {
  return ShownText(path, ShownAs::kUtf8);
}
// Today as "dd/mm/yy" (digits 8) or "dd/mm/yyyy".
std::string TodayText(int16_t digits);
std::string StripExtension(const std::string& file_name);
int16_t PosInName(const std::string& pattern, const std::string& file_name);
// There are no network drives to expand: the name upper-cased, as when the
// expansion leaves a local name unchanged.
std::string ExpandUNCName(const std::string& file_name);

// The process-wide file-open mode byte: access + share x 16 (2 = read-write, compatibility).
void SetFileShareMode(uint8_t access, uint8_t share);
uint8_t FileShareMode();

// 1-based number of the unordered pair {i, j} among the pairs of 1..n, in row order;
// unchanged for i = j or a pair outside 1..n.
void PairIndex(int16_t& index, int32_t i, int32_t j, int32_t n);

}  // namespace vorn::core
