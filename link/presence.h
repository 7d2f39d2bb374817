#pragma once
// The presence report that tells the supervisor which terminal runs where: the
// PresenceFile of the exchange folder (folder or mirror mode) and the terminal's
// information in the exchange database (database mode), written at start and while
// idle, and removed at exit. Without a terminal number (always, in the terminal)
// these routines return at once. Each works on the shared state it is given and asks the
// exchange it is given which transport it chose.
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/versioninfo.h"
#include "link/exchange.h"

namespace vorn::link {

// The main form's part (its client size, its Quit item, the end of the program, the waits)
// is asked of the shared state's host (core::SharedState::Host).

// Removes the PresenceFile (folder or mirror mode), trying PresenceDeleteTries times
// PresenceDeleteDelay ms apart; more attempts than PresenceLogThreshold write an
// event-log entry, a file that stays shows a message box and ends the program. Database
// mode clears the terminal's information, ignoring errors.
void DeletePresenceFile(core::SharedState& s, const Exchange& x);
// True without a terminal number; else whether the PresenceFile exists (folder or
// mirror mode), then in database mode whether the terminal's information exists.
bool PresenceFileExists(core::SharedState& s, const Exchange& x);
// Writes the report when it is missing or `force` is set; false when the file cannot
// be written.
[[nodiscard]] bool WritePresenceReport(core::SharedState& s, const Exchange& x, bool force);
// The main form's first show in the exchange: with a terminal number, an exchange
// folder that does not exist is reported, and a presence file of the same number that
// comes back within 12 seconds of its deletion (another terminal runs) ends the program
// after its message; then the terminal's stale "C", "R" and "H" files of the exchange
// folder are deleted (DeleteFileWithRetry; LastDeleteSucceeded tells whether the last
// went). False when the program ends.
bool StartExchangeAtFormShow(core::SharedState& s);
// At exit: the presence file removed (folder or mirror mode), then the exchange buffer freed.
void ShutdownExchange(core::SharedState& s, Exchange& x);

// Lines of the report.
bool IsRemoteSession();
std::string GetMachineName();
std::string GetLoginUserName();
std::string GetProgramVersionText();
// "major.minor release", " Beta", " Build " build, " Private/Special Build".
std::string FormatVersionText(const core::FileVersionNumbers& numbers);

// The database form of the report, at most 100,000 bytes.
class ReportBuffer {
 public:
  static constexpr size_t kCapacity = 100'000;
  void AppendReportChar(char c);
  // The text and a carriage return.
  void AppendReportLine(const std::string& text);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The report texts (Windows-1252, lines ended by CR LF in the file form, CR in the
// database form).
std::string PresenceReportText(const core::SharedState& s, const Exchange& x);
std::vector<uint8_t> PresenceReportRecord(const core::SharedState& s, const Exchange& x);

}  // namespace vorn::link
