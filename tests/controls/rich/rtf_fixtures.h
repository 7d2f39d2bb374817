#pragma once
// Rich texts for the reader and the labels: the documents that
// tests/tools/make_rtf_codepages.py writes (text in the code pages of other Windows
// systems) with the text each shows, and small documents of the other features.
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace vorn::controls::test_fixtures {

// A picture group of the given words around the bytes, in hexadecimal.
inline std::string HexPictureGroup(const std::string& words, const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string group = "{\\pict" + words + "\r\n";
  for (unsigned char b : bytes) {
    group += kDigits[b >> 4];
    group += kDigits[b & 15];
  }
  return group + "}";
}

struct RtfFixture {
  std::string name;
  std::string rtf;
  std::string text;  // UTF-8, paragraphs joined by CR LF; empty: not given
};

inline std::vector<RtfFixture> CodePageFixtures() {
  std::vector<RtfFixture> fixtures;
  vorn::test::TempDir dir;
  int status = -1;
  vorn::test::CommandLines(std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                               "/tests/tools/make_rtf_codepages.py " + dir.Path(),
                           &status);
  if (status != 0) return fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().extension() != ".rtf") continue;
    fixtures.push_back(
        {entry.path().filename().string(), vorn::test::ReadFile(entry.path()),
         vorn::test::ReadFile(std::filesystem::path(entry.path()).replace_extension(".txt"))});
  }
  return fixtures;
}

// Nested tables, hidden text, capitals, pictures and line breaks.
inline std::vector<RtfFixture> FeatureFixtures() {
  return {
      {"nested table",
       "{\\rtf1 \\trowd\\cellx4000\\cellx8000\\pard\\intbl Outer\\cell\r\n"
       "\\pard\\intbl\\itap2 Left\\nestcell Right\\nestcell{\\*\\nesttableprops\\trowd"
       "\\cellx1000\\cellx2000\\nestrow}{\\nonesttables Left\\tab Right\\par}\r\n"
       "\\pard\\intbl Tail\\cell\\row\\pard After}",
       "Outer\tLeft\tRight\t\r\nTail\t\r\nAfter"},
      {"hidden text", "{\\rtf1 a{\\v hidden}b\\v c\\par\\v0  d\\par e}", "ab d\r\ne"},
      {"capitals", "{\\rtf1 \\caps Big{\\caps0  small}}", "Big small"},
      {"breaks and a picture", "{\\rtf1 a\\line b\\tab{\\pict\\pngblip 00}\\~c}", ""},
  };
}

}  // namespace vorn::controls::test_fixtures
