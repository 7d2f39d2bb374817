#include "platform/ini.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"

#include "testutil.h"

namespace vorn::platform {
namespace {

const char kIni[] =
    "; comment\r\n"
    "[General]\r\n"
    "  Debug = 1  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "Empty=\r\n"
    "Debug=2\r\n"
    "[ui]\n"
    "YES=Oui \xE9\n"
    "Long=0123456789\n"
    "Hex=$1F\n"
    "Bad=12x\n";

TEST(ProfileFile, PrivateProfileRules) {
  auto ini = ProfileFile::Parse(kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"GENERAL", "debug", "1"},            // names ignore case, first occurrence wins, trimmed
      {"general", "Quoted", "  spaced  "},  // one pair of quotes removed
      {"general", "Single", "x"},
      {"general", "Mismatched", "\"x'"},
      {"general", "Empty", ""},  // present and empty
      {"general", "Absent", "dflt"},
      {"UI", "yes", "Oui \xE9"},
      {"Missing", "yes", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.GetString(c.section, c.key, "dflt"), c.expected) << c.key;
  }
  // A default loses its trailing blanks, as with Windows; a value's own are trimmed.
  EXPECT_EQ(ini.GetString("general", "absent", " d e  "), " d e");
  EXPECT_EQ(ini.GetString("general", "absent", "   "), "");
  EXPECT_EQ(ini.GetString("general", "quoted", "d  "), "  spaced  ");
  EXPECT_EQ(ini.GetString("ui", "Long", "", 5), "0123");  // buffer of 5 holds 4
  EXPECT_TRUE(ini.HasKey("general", "EMPTY"));
  EXPECT_FALSE(ini.HasKey("general", "absent"));
}

TEST(IniData, LinesEndWithCrLfLfOrCrAlone) {
  const std::string kLines[] = {"; c", "[A]", "k = 1", "", "[B]", "x=two words", "y="};
  for (const char* eol : {"\r\n", "\n", "\r", "\n\r"}) {
    std::string file;
    for (const auto& line : kLines) file += line + eol;
    file.resize(file.size() - std::string(eol).size());  // the last line without its end
    for (const auto& ini : {ProfileFile::Parse(file), ProfileFile::Parse(file + eol)}) {
      EXPECT_EQ(ini.GetString("A", "k", "d"), "1") << eol[0];
      EXPECT_EQ(ini.GetString("B", "x", "d"), "two words") << eol[0];
      EXPECT_EQ(ini.GetString("B", "y", "d"), "") << eol[0];
      EXPECT_EQ(ini.Data().Keys("A"), std::vector<std::string>{"k"}) << eol[0];
    }
  }
  // Mixed in one file.
  auto mixed = MemIniFile::Parse("[A]\rk=1\r\nm=2\n[B]\r\rx=3");
  EXPECT_EQ(mixed.ReadInteger("A", "m", 0), 2);
  EXPECT_EQ(mixed.ReadInteger("B", "x", 0), 3);
}

// A file saved by a Windows editor as UTF-8 begins with the byte-order mark: its first
// section is read, and its texts are UTF-8 (a decomposed accent included).
TEST(IniData, AByteOrderMarkMakesTheFileUtf8) {
  auto ini = ProfileFile::Parse(
      "\xEF\xBB\xBF[UI]\r\nQUIT=Quitter la s\xC3\xA9"
      "ance\r\nRUNSESSION=Se\xCC\x81"
      "ance \xD0\x96\r\n");
  EXPECT_EQ(ini.GetString("UI", "QUIT", "d"),
            "Quitter la s\xE9"
            "ance");
  EXPECT_EQ(ini.GetString("UI", "RUNSESSION", "d"),
            "S\xE9"
            "ance ?");
}

TEST(MemIniFile, KeepsQuotesAndReadsNumbers) {
  auto ini = MemIniFile::Parse(kIni);
  EXPECT_EQ(ini.ReadString("general", "quoted", ""), "\"  spaced  \"");
  EXPECT_EQ(ini.ReadInteger("general", "debug", 7), 1);
  EXPECT_EQ(ini.ReadInteger("ui", "hex", 7), 31);
  EXPECT_EQ(ini.ReadInteger("ui", "bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("general", "empty", 7), 7);
  EXPECT_TRUE(ini.ReadBool("general", "debug", false));
  EXPECT_FALSE(ini.ReadBool("general", "absent", false));
}

TEST(MemIniFile, MissingFileReadsEmpty) {
  auto ini = MemIniFile::Load("/nonexistent/folder/VORNP.INI").value();
  EXPECT_EQ(ini.ReadString("UI", "YES", "d"), "d");
}

TEST(IniData, RepeatedSectionIsReadInItsFirstPlaceOnly) {
  auto ini = ProfileFile::Parse("[UI]\nYES=Oui\n[FONTS]\nA=1\n[ui]\nYES=Ja\nNO=Non\n");
  EXPECT_EQ(ini.GetString("UI", "YES", "d"), "Oui");
  EXPECT_EQ(ini.GetString("UI", "NO", "d"), "d");
  EXPECT_EQ(ini.Data().Keys("ui"), std::vector<std::string>{"YES"});
}

TEST(IniData, FileNameIgnoresLetterCase) {
  test::TempDir dir;
  dir.Write("Vornp.ini", "[UI]\nYES=Oui\n");
  EXPECT_EQ(MemIniFile::Load(dir / "VORNP.INI").value().ReadString("UI", "YES", "d"), "Oui");
  EXPECT_EQ(ProfileFile::Load(dir / "vornp.INI").value().GetString("UI", "YES", "d"), "Oui");
  EXPECT_EQ(ProfileFile::Load(dir / "other.ini").value().GetString("UI", "YES", "d"), "d");
}

// A file that is there but cannot be opened or read is never taken for an empty one,
// whose defaults a writer would then put over what it holds: nothing, naming the file
// found (in whatever letter case), or the name asked when its folder's names cannot be
// read, with the system's reason. Only a missing file, or a missing folder, reads as
// empty.
TEST(IniData, AFailedOpenOrReadIsToldNeverReadAsEmpty) {
  test::TempDir dir;
  dir.Write("Vornp.ini", "[UI]\nYES=Oui\n");
  struct Case {
    const char* what;
    FileCall kind;
    uint64_t n;  // the n-th call of the load fails
    const char* asked;
    const char* told;
  } cases[] = {
      {"open", FileCall::kOpen, 1, "Vornp.ini", "Vornp.ini"},
      {"read", FileCall::kRead, 1, "Vornp.ini", "Vornp.ini"},
      {"open of the name in another case", FileCall::kOpen, 2, "VORNP.INI", "Vornp.ini"},
      {"read of the name in another case", FileCall::kRead, 1, "VORNP.INI", "Vornp.ini"},
      // The exact name is not there (the first look); its folder's names cannot be read.
      {"listing of the folder", FileCall::kLook, 2, "VORNP.INI", "VORNP.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool profile : {true, false}) {
      std::string error;
      FailFileCallForTesting(c.kind, c.n, EIO);
      const bool loaded = profile ? ProfileFile::Load(dir / c.asked, &error).has_value()
                                  : MemIniFile::Load(dir / c.asked, &error).has_value();
      const int err = errno;
      FailFileCallForTesting(c.kind, 0, 0);
      EXPECT_FALSE(loaded);
      EXPECT_EQ(err, EIO);
      EXPECT_EQ(error, "\"" + dir / c.told + "\" cannot be read: Input/output error");
    }
  }
  EXPECT_EQ(ProfileFile::Load(dir / "VORNP.INI").value().GetString("UI", "YES", "d"), "Oui");
  for (const char* missing : {"absent.ini", "no-folder/VORNP.INI"}) {
    std::string error;
    auto ini = ProfileFile::Load(dir / missing, &error);
    ASSERT_TRUE(ini.has_value()) << missing << ": " << error;
    EXPECT_EQ(ini->GetString("UI", "YES", "d"), "d");
  }
}

TEST(StrToIntStrict, WholeTextOnly) {
  EXPECT_EQ(StrToIntStrict("-12"), -12);
  EXPECT_EQ(StrToIntStrict("0x10"), 16);
  EXPECT_EQ(StrToIntStrict("$FFFFFFFF"), -1);
  EXPECT_EQ(StrToIntStrict("2147483647"), 2147483647);
  EXPECT_FALSE(StrToIntStrict("2147483648"));
  EXPECT_FALSE(StrToIntStrict(""));
  EXPECT_FALSE(StrToIntStrict("1 2"));
}

}  // namespace
}  // namespace vorn::platform
