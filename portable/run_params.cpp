/*
 * Reads a session folder's param.dat into RunParameters and judges whether its numbers can start a
 * run. Reading does not stop at a bad line: the number becomes 0 and the trouble is noted beside
 * it in not_a_number, written and too_large, or in read_error for the whole file. The checks turn
 * those notes into messages, so a caller has to run them before relying on a 0.
 */
#include "portable/run_params.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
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

// The leading number of a line as written (blanks first, then a sign and digits, the
// rest of the line ignored), read whole: nothing when it does not fit 32 bits or the
// line has none. `written` gets its sign and digits as they stand.
std::optional<int32_t> NumberOf(const std::string& line, std::string* written = nullptr) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  size_t digits = start;
  if (digits < line.size() && (line[digits] == '-' || line[digits] == '+')) ++digits;
  size_t end = digits;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == digits) return std::nullopt;
  // Set before the size is judged, so that a caller can tell the two empty results apart: "abc"
  // leaves it empty, while 99999999999 leaves its digits there.
  if (written) *written = line.substr(start, end - start);
  // The digits are read without their sign and in 64 bits, so that -2147483648 is accepted
  // although 2147483648 is refused. Digits beyond even 64 bits make from_chars fail.
  uint64_t magnitude = 0;
  if (std::from_chars(line.data() + digits, line.data() + end, magnitude).ec != std::errc()) {
    return std::nullopt;
  }
  const bool negative = line[start] == '-';
  if (magnitude > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))) return std::nullopt;
  // Negated in 64 bits, because the magnitude 2147483648 has no positive int32_t.
  return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

std::string Trimmed(const std::string& text) {
  return std::string(platform::Trim(text, platform::Blanks::kSpacesAndTabs));
}

}  // namespace

RunParameters ReadRunParameters(const std::string& folder) {
  RunParameters r;
  std::string text;
  std::optional<std::string> found;
  if (!platform::LookInFolder(folder, kParamFileName, found)) {
    r.read_error =
        "\"" + folder + kParamFileName + "\" cannot be looked at: " + std::strerror(errno);
    return r;
  }
  if (!found) return r;
  if (!platform::ReadWholeFile(folder + *found, text)) {
    r.read_error = "\"" + folder + *found + "\" cannot be read: " + std::strerror(errno);
    return r;
  }
  r.found = true;
  std::vector<std::string> lines = SplitLines(platform::TextFileAs1252(text));
  // Missing lines become empty ones, so the fixed indexes up to lines[9] below are valid however
  // short the file is.
  lines.resize(10);
  int32_t* const numbers[] = {&r.FirstPanelist,  &r.LastPanelist, &r.FirstRepetition,
                              &r.LastRepetition, &r.FirstBlock,   &r.LastBlock};
  for (size_t i = 0; i < r.not_a_number.size(); ++i) {
    const std::optional<int32_t> number = NumberOf(lines[i], &r.written[i]);
    // A blank line trims to nothing and so counts as a plain 0; only a line with some other text
    // is noted here.
    if (r.written[i].empty()) r.not_a_number[i] = Trimmed(lines[i]);
    r.too_large[i] = !r.written[i].empty() && !number;
    *numbers[i] = number.value_or(0);
  }
  r.SessionFile = platform::WindowsFileName(Trimmed(lines[6]));
  r.Destination = Trimmed(lines[7]);
  // A number that does not fit is no mode: it delivers nothing, as other values do.
  std::string mode;
  // An empty `mode` means no number was written, giving 0; digits that did not fit give -1.
  r.DeliveryMode = NumberOf(lines[9], &mode).value_or(mode.empty() ? 0 : -1);
  return r;
}

std::string TooLargeNumberError(const RunParameters& p, std::initializer_list<size_t> lines) {
  for (size_t line : lines) {
    // Lines count from 1 and the arrays from 0; a line outside 1 to 6 is skipped before it can
    // index them.
    if (line >= 1 && line <= p.too_large.size() && p.too_large[line - 1]) {
      return std::string(kParamFileName) + ", line " + std::to_string(line) + ": " +
             p.written[line - 1] + " is outside " + std::to_string(INT32_MIN) + " to " +
             std::to_string(INT32_MAX);
    }
  }
  return {};
}

bool OffersBlockAndRepetition(const RunParameters& params, int32_t block, int32_t repetition) {
  // Both ends are included; a last value below its first offers nothing.
  return block >= params.FirstBlock && block <= params.LastBlock &&
         repetition >= params.FirstRepetition && repetition <= params.LastRepetition;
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
    size_t line;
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
  // The number is named as written: one too large for its field is not taken for 0.
  for (const Range& r : ranges) {
    // The flag is tested apart from the value: a first panelist of 99999999999 is held as 0, which
    // its range would accept.
    if (p.too_large[r.line - 1] || r.value < r.low || r.value > r.high) {
      const std::string& written = p.written[r.line - 1];
      return std::string(kParamFileName) + ", line " + std::to_string(r.line) + " (" + r.what +
             "): " + (written.empty() ? std::to_string(r.value) : written) + " is outside " +
             std::to_string(r.low) + " to " + std::to_string(r.high);
    }
  }
  return {};
}

}  // namespace vorn::portable
