#include "portable/run_owner.h"

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "portable/unsent_results.h"

namespace vorn::portable {

namespace {

constexpr std::string_view kHeader = "Vorn web run owner 1";

}  // namespace

std::string FormatRunOwner(const WebRunOwner& owner, int32_t order) {
  std::string out(kHeader);
  out += '\n';
  AppendRecordLine(out, "server", owner.server);
  AppendRecordLine(out, "sponame", owner.sponame);
  AppendRecordLine(out, "code", owner.code);
  if (order > 0) AppendRecordLine(out, "order", std::to_string(order));
  return out;
}

std::optional<WebRunOwner> ParseRunOwner(std::string_view text, int32_t* order) {
  WebRunOwner owner;
  std::string order_text;
  std::string* values[] = {&owner.server, &owner.sponame, &owner.code, &order_text};
  const char* keys[] = {"server", "sponame", "code", "order"};
  bool seen[4] = {};
  size_t start = 0;
  for (int n = 0; start < text.size(); ++n) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (n == 0) {
      if (line != kHeader) return std::nullopt;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    auto value = platform::UnescapeStoreText(line.substr(equals + 1));
    bool known = false;
    for (size_t i = 0; i < 4 && value; ++i) {
      if (key != keys[i]) continue;
      if (seen[i]) return std::nullopt;
      seen[i] = known = true;
      *values[i] = std::move(*value);
      break;
    }
    if (!known) return std::nullopt;
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  // A record without an order is one written before the service gave it.
  int32_t given = 0;
  if (seen[3]) {
    const std::optional<int32_t> number = platform::ParseStoreInt32(order_text);
    if (!number || *number < 1) return std::nullopt;
    given = *number;
  }
  if (order) *order = given;
  return owner;
}

RunOwnerRecord ReadRunOwner(const std::string& folder) {
  RunOwnerRecord record;
  std::string text;
  if (!platform::ReadWholeFile(folder + kRunOwnerFileName, text)) {
    // A record that is there but cannot be read is no record of nobody.
    record.present = platform::FileExists(folder + kRunOwnerFileName);
    return record;
  }
  record.present = true;
  record.owner = ParseRunOwner(text, &record.order);
  return record;
}

bool WriteRunOwner(const std::string& folder, const WebRunOwner& owner, int32_t order,
                   std::string* error) {
  return platform::WriteFileAtomic(folder + kRunOwnerFileName, FormatRunOwner(owner, order), error);
}

std::string RunHeldByAnotherMessage(const std::string& folder,
                                    const std::optional<WebRunOwner>& owner) {
  std::string text = "The folder \"" + folder + "\" holds a run that was paused or interrupted";
  if (owner) {
    text += ": session \"" + owner->sponame + "\", code " + platform::Cp1252ToUtf8(owner->code) +
            ", server " + owner->server + ". Open that session's own link again to finish it.";
  } else {
    text +=
        ", and the record of the session it belongs to cannot be read, so that no link "
        "resumes it: the technician keeps or removes the folder.";
  }
  return text + " This link was not started and nothing was changed.";
}

}  // namespace vorn::portable
