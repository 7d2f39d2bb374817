#pragma once
// Fixtures written by the independent Python generators of tests/tools/: each run writes
// a file and a manifest (file + ".expect") of the values it wrote, one per line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vorn::test {

// Runs tests/tools/<script> with `args`; fails the test when it does not succeed.
inline void RunGenerator(const std::string& script, const std::string& args) {
  std::string cmd =
      std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR + "/tests/tools/" + script + " " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The bytes of a file a test wrote; fails the test when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

using ManifestLine = std::vector<std::string>;

inline std::vector<ManifestLine> ReadManifest(const std::string& file) {
  std::ifstream in(file + ".expect");
  std::vector<ManifestLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    ManifestLine w;
    for (std::string s; words >> s;) w.push_back(s);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

// Hexadecimal bytes ("-" for none).
inline std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// "Name" or "Name.k": the field name and its index (0 when none).
inline std::pair<std::string, int> SplitIndex(const std::string& field) {
  size_t dot = field.find('.');
  if (dot == std::string::npos) return {field, 0};
  return {field.substr(0, dot), std::stoi(field.substr(dot + 1))};
}

}  // namespace vorn::test
