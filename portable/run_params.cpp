#include "portable/run_params.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/sessionfile.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/winpath.h"
#include "portable/archive.h"

namespace vorn::portable {

namespace {

int32_t NumberOf(const std::string& line) {
  auto value = LineInteger(line);
  return value && *value >= INT32_MIN && *value <= INT32_MAX ? int32_t(*value) : 0;
}

std::string Trimmed(const std::string& text) {
  return std::string(platform::Trim(text, platform::Blanks::kSpacesAndTabs));
}

}  // namespace

RunParameters ReadRunParameters(const std::string& folder) {
  RunParameters r;
  std::string text;
  auto found = platform::FindInFolder(folder, kParamFileName);
  if (!found) return r;
  if (!platform::ReadWholeFile(folder + *found, text)) {
    r.read_error = "\"" + folder + *found + "\" cannot be read: " + std::strerror(errno);
    return r;
  }
  r.found = true;
  std::vector<std::string> lines = SplitLines(platform::TextFileAs1252(text));
  lines.resize(10);
  for (size_t i = 0; i < r.not_a_number.size(); ++i) {
    if (!LineInteger(lines[i])) r.not_a_number[i] = Trimmed(lines[i]);
  }
  r.FirstPanelist = NumberOf(lines[0]);
  r.LastPanelist = NumberOf(lines[1]);
  r.FirstRepetition = NumberOf(lines[2]);
  r.LastRepetition = NumberOf(lines[3]);
  r.FirstBlock = NumberOf(lines[4]);
  r.LastBlock = NumberOf(lines[5]);
  r.SessionFile = platform::WindowsFileName(Trimmed(lines[6]));
  r.Destination = Trimmed(lines[7]);
  r.DeliveryMode = NumberOf(lines[9]);
  return r;
}

std::string RunParametersError(const RunParameters& p) {
  if (!p.read_error.empty()) return p.read_error;
  // A text that is no number never stands for 0.
  for (size_t i = 0; i < p.not_a_number.size(); ++i) {
    if (!p.not_a_number[i].empty()) {
      return std::string(kParamFileName) + ", line " + std::to_string(i + 1) + ": \"" +
             platform::Cp1252ToUtf8(core::ShownText(p.not_a_number[i], core::ShownAs::kCp1252)) +
             "\" is not a number";
    }
  }
  struct Range {
    int line;
    const char* what;
    int32_t value, low, high;
  };
  const Range ranges[] = {
      {1, "first panelist", p.FirstPanelist, 0, INT16_MAX},
      {2, "last panelist", p.LastPanelist, 0, INT16_MAX},
      {3, "first repetition", p.FirstRepetition, 1, core::searec::kRepetitions},
      {4, "last repetition", p.LastRepetition, p.FirstRepetition, core::searec::kRepetitions},
      {5, "first block", p.FirstBlock, 1, core::searec::kBlocks},
      {6, "last block", p.LastBlock, p.FirstBlock, core::searec::kBlocks},
  };
  for (const Range& r : ranges) {
    if (r.value < r.low || r.value > r.high) {
      return std::string(kParamFileName) + ", line " + std::to_string(r.line) + " (" + r.what +
             "): " + std::to_string(r.value) + " is outside " + std::to_string(r.low) + " to " +
             std::to_string(r.high);
    }
  }
  return {};
}

}  // namespace vorn::portable
