#include "portable/run_params.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/winpath.h"
#include "portable/archive.h"

namespace vorn::portable {

namespace {

int32_t NumberOf(const std::string& line) {
  auto value = LineInteger(line);
  return value && *value >= INT32_MIN && *value <= INT32_MAX ? int32_t(*value) : 0;
}

std::string Trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

}  // namespace

RunParameters ReadRunParameters(const std::string& folder) {
  RunParameters r;
  std::string text;
  auto found = platform::FindInFolder(folder, kParamFileName);
  if (!found || !platform::ReadWholeFile(folder + *found, text)) return r;
  r.found = true;
  std::vector<std::string> lines = SplitLines(text);
  lines.resize(10);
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

}  // namespace vorn::portable
