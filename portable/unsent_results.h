#pragma once
// Results of a web run that the session server has not confirmed. Until returnrpofile
// answers true they stay in the run's session folder beside the record unsent.txt,
// which holds what the upload needs: closing the window keeps such a folder as it keeps
// a paused one, and the next web start sends the results again and only then removes
// the run's files.
//
// unsent.txt is a text of our own: a first line naming it, then one "key=value" line
// each, the bytes below 0x20, 0x7F and "%" of a value written "%HH". The result
// package's name is "rponame_utf8"; a record of an earlier version has it in 1252 as
// "rponame".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::portable {

constexpr const char* kUnsentFileName = "unsent.txt";
// The empty file of a paused web run: the same link resumes it.
constexpr const char* kPausedFileName = "paused.txt";

struct UnsentUpload {
  std::string wsdl_location;  // the service the results go to
  int32_t ID = 0, JID = 0, Order = 0, ConnectionId = 0;
  std::string rponame;  // the name given to the server (UTF-8)
  std::string status;   // "Finished", "Paused ...", "Stopped ..."
  // Files of the run (names in the session folder) removed once the server confirmed.
  std::vector<std::string> files;
  bool operator==(const UnsentUpload&) const = default;
};

// One "key=value" line of such a record, the value escaped, appended to `out`.
void AppendRecordLine(std::string& out, std::string_view key, std::string_view value);

std::string FormatUnsentUpload(const UnsentUpload& upload);
// Nothing, with `error`, unless the text is a whole record: its first line, every value
// once (files any number of times), numbers in decimal, escapes well formed.
std::optional<UnsentUpload> ParseUnsentUpload(std::string_view text, std::string* error = nullptr);

// The record of `folder` (with its trailing '/'), written atomically or read.
bool WriteUnsentUpload(const std::string& folder, const UnsentUpload& upload,
                       std::string* error = nullptr);
std::optional<UnsentUpload> ReadUnsentUpload(const std::string& folder,
                                             std::string* error = nullptr);
[[nodiscard]] std::optional<bool> FindUnsentResults(const std::string& folder,
                                                    std::string* error = nullptr);

// The record removed once the server confirmed; true when it is gone.
bool RemoveUnsentRecord(const std::string& folder);
// After the server confirmed, unless the run is paused: its checkpoint goes first (the
// run is over), then the record (the results are delivered even if the rest is
// interrupted), then the run's files it names. A paused run loses only the record.
void RemoveConfirmedResults(const std::string& folder, const UnsentUpload& upload);

// The one message of results the server did not take: why, and where they are kept
// (UTF-8, the folder in the user's own letters).
std::string UnsentResultsMessage(const std::string& why_utf8, const std::string& folder_utf8);

}  // namespace vorn::portable
