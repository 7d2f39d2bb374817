/*
 * Keeps a small text record beside results the server has not confirmed, and clears it and the
 * run's files once they are delivered. An UnsentUpload is formatted into lines and written
 * atomically; later the file is looked for, read and parsed back, and one bad line refuses the
 * whole record. Clean-up takes an ended run's checkpoint, then the record, then the files, and
 * goes no further when one of the first two stays. Folder arguments must end in '/', as file names
 * are appended directly.
 */
#include "portable/unsent_results.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "platform/winpath.h"
#include "portable/run_checkpoint.h"

namespace vorn::portable {

namespace {

constexpr std::string_view kHeader = "Vorn unsent results 1";
// The server's name of the result package, UTF-8; records of earlier versions hold it in
// 1252 under kRponame1252Key.
constexpr const char* kRponameKey = "rponame_utf8";
constexpr const char* kRponame1252Key = "rponame";

// A name that stays inside the session folder.
bool PlainFileName(const std::string& name) {
  // Names read from a record are later joined to the folder and deleted, so one like "../x" must
  // not pass; the '/' in it refuses it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void AppendRecordLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '=';
  // Escaping keeps a line break inside a value from ending the line; the key is written as given,
  // so it must hold no '=' or line break.
  out += platform::EscapeStoreText(value);
  out += '\n';
}

std::string FormatUnsentUpload(const UnsentUpload& u) {
  std::string out(kHeader);
  out += '\n';
  auto line = [&](const char* key, std::string_view value) { AppendRecordLine(out, key, value); };
  line("wsdl", u.wsdl_location);
  line("ID", std::to_string(u.ID));
  line("JID", std::to_string(u.JID));
  line("Order", std::to_string(u.Order));
  line("ConnectionId", std::to_string(u.ConnectionId));
  line(kRponameKey, u.rponame);
  line("status", u.status);
  for (const std::string& file : u.files) line("file", file);
  return out;
}

std::optional<UnsentUpload> ParseUnsentUpload(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<UnsentUpload> {
    if (error) *error = why;
    return std::nullopt;
  };
  UnsentUpload u;
  std::string* texts[] = {&u.wsdl_location, &u.rponame, &u.status};
  const char* text_keys[] = {"wsdl", kRponameKey, "status"};
  int32_t* numbers[] = {&u.ID, &u.JID, &u.Order, &u.ConnectionId};
  const char* number_keys[] = {"ID", "JID", "Order", "ConnectionId"};
  // Slots 0 to 2 follow text_keys and 3 to 6 follow number_keys, so ConnectionId is 3 + 3 = 6;
  // each key array must keep the order of its target array.
  bool seen[7] = {};
  size_t start = 0;
  for (int n = 0; start < text.size(); ++n) {
    size_t end = text.find('\n', start);
    // Each line is written with its line break, so a record cut off within its last line is
    // refused, not read with a shortened value.
    if (end == std::string_view::npos) return fail("the last line is not ended");
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (n == 0) {
      if (line != kHeader) return fail("it is not a record of unsent results");
      continue;
    }
    // Only the first = separates, so a value may hold more of them: "wsdl=a?b=c" gives "a?b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return fail("line " + std::to_string(n + 1) + " has no =");
    const std::string key(line.substr(0, equals));
    auto value = platform::UnescapeStoreText(line.substr(equals + 1));
    if (!value) return fail("line " + std::to_string(n + 1) + " holds a bad escape");
    if (key == "file") {
      if (!PlainFileName(*value)) return fail("\"" + *value + "\" is not a file name");
      u.files.push_back(std::move(*value));
      continue;
    }
    bool known = false;
    // The older key shares slot 1 with rponame_utf8: either one satisfies the final check, and
    // both together are refused in whichever order they come.
    if (key == kRponame1252Key) {
      if (seen[1]) return fail("the result package's name is given twice");
      seen[1] = known = true;
      u.rponame = platform::Cp1252ToUtf8(*value);
    }
    for (size_t i = 0; i < 3 && !known; ++i) {
      if (key != text_keys[i]) continue;
      if (seen[i]) return fail(key + " is given twice");
      seen[i] = known = true;
      *texts[i] = std::move(*value);
    }
    for (size_t i = 0; i < 4 && !known; ++i) {
      if (key != number_keys[i]) continue;
      if (seen[3 + i]) return fail(key + " is given twice");
      seen[3 + i] = known = true;
      auto number = platform::ParseStoreInt32(*value);
      if (!number) return fail(key + " is not a number: " + *value);
      *numbers[i] = *number;
    }
    if (!known) return fail("unknown value " + key);
  }
  // Empty text never enters the loop; without this test it would be reported as a missing wsdl.
  if (text.empty()) return fail("it is empty");
  for (size_t i = 0; i < 7; ++i) {
    if (!seen[i])
      return fail(std::string(i < 3 ? text_keys[i] : number_keys[i - 3]) + " is missing");
  }
  return u;
}

bool WriteUnsentUpload(const std::string& folder, const UnsentUpload& upload, std::string* error) {
  return platform::WriteFileAtomic(folder + kUnsentFileName, FormatUnsentUpload(upload), error);
}

std::optional<UnsentUpload> ReadUnsentUpload(const std::string& folder, std::string* error) {
  std::string text;
  if (!platform::ReadWholeFile(folder + kUnsentFileName, text)) {
    if (error) *error = folder + kUnsentFileName + " cannot be read";
    return std::nullopt;
  }
  std::string why;
  auto upload = ParseUnsentUpload(text, &why);
  if (!upload && error) *error = folder + kUnsentFileName + ": " + why;
  return upload;
}

// No value means the system could not tell, which a caller must not take for absent;
// ListSessionFolders counts such a folder as one that may hold a record.
std::optional<bool> FindUnsentResults(const std::string& folder, std::string* error) {
  const std::optional<bool> there = platform::FileThere(folder + kUnsentFileName);
  if (!there && error) {
    *error = "\"" + folder + kUnsentFileName + "\" cannot be looked at: " + std::strerror(errno);
  }
  return there;
}

bool RemoveUnsentRecord(const std::string& folder) {
  // A record already gone counts as removed, so a repeated call still succeeds.
  if (!platform::RemoveFile(folder + kUnsentFileName)) return errno == ENOENT;
  // The record is gone; should a crash bring it back, the results are offered again, not lost.
  (void)platform::FsyncFolder(folder);
  return true;
}

void RemoveConfirmedResults(const std::string& folder, const UnsentUpload& upload) {
  // A record that stays would send the results twice; files removed without it gone
  // would leave a record of results that no longer exist. A checkpoint of the ended run
  // goes before the record, or the next start would take the run for one in progress;
  // while it stays, so does the record (sending again is the lesser harm).
  std::optional<std::string> paused;
  if (!platform::LookInFolder(folder, kPausedFileName, paused)) return;  // kept: sent again
  if (!paused && !RemoveRunCheckpoint(folder)) return;
  if (!RemoveUnsentRecord(folder)) return;
  if (paused) return;
  for (const std::string& file : upload.files) {
    // An upload can be filled in without the parser, so its names are checked again here; a file
    // that cannot be removed does not stop the others.
    if (PlainFileName(file) && file != kUnsentFileName) platform::RemoveFile(folder + file);
  }
}

std::string UnsentResultsMessage(const std::string& why_utf8, const std::string& folder_utf8) {
  return "The results could not be sent to the server:\r" + why_utf8 + "\rThey are kept in:\r" +
         folder_utf8 + "\rThey will be sent again at the next start.";
}

}  // namespace vorn::portable
