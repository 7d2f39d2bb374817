// The private-profile writer: the rules of WritePrivateProfileString that the
// configuration programs rely on, checked against the readers that read the files back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

// Each case applies its writes in order to a text held in memory and compares the whole result
// byte for byte. A moved line, a changed line end or a lost comment therefore fails just as a
// wrong value does.
TEST(ProfileWriter, KeepsTheRestOfTheFile) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<ProfileWrite> writes;
    std::string after;
  };
  // Byte strings are split after an escape such as \xE9 because a hex escape takes in every hex
  // digit that follows it: a 'c', 'd' or 'A' written directly after it would become part of the
  // number.
  const Case cases[] = {
      {"new file", "", {{"FONTS", "CODES", "Arial,8,0"}}, "[FONTS]\r\nCODES=Arial,8,0\r\n"},
      {"replaced in place, names ignore case, the file's key spelling and comments stay",
       "; top\r\n[Ui]\r\n  Yes = old  \r\n; trailing\r\n\r\n[X]\r\nk=1\r\n",
       {{"UI", "YES", "new"}},
       "; top\r\n[Ui]\r\nYes=new\r\n; trailing\r\n\r\n[X]\r\nk=1\r\n"},
      {"a new key follows the section's last entry; LF files stay LF",
       "[A]\nk=1\n\n[B]\nz=2\n",
       {{"A", "n", "2"}},
       "[A]\nk=1\nn=2\n\n[B]\nz=2\n"},
      {"a section without entries takes the key after its header",
       "[A]\n; only\n[B]\n",
       {{"a", "k", "v"}},
       "[A]\nk=v\n; only\n[B]\n"},
      {"the first of two sections of one name is the one written",
       "[A]\nk=1\n[A]\nk=2\n",
       {{"A", "k", "3"}, {"A", "m", "4"}},
       "[A]\nk=3\nm=4\n[A]\nk=2\n"},
      {"a missing section goes at the end; a last line without its end gets one",
       "[A]\r\nk=1",
       {{"B", "x", "y"}},
       "[A]\r\nk=1\r\n[B]\r\nx=y\r\n"},
      {"a last entry without its line end", "[A]\nk=1", {{"A", "n", "2"}}, "[A]\nk=1\nn=2\n"},
      {"CR-only files stay CR-only",
       "[A]\rk=1\r[B]\rz=2",
       {{"A", "k", "9"}, {"A", "n", "2"}, {"B", "y", "3"}},
       "[A]\rk=9\rn=2\r[B]\rz=2\ry=3\r"},
      {"each line keeps the end it had",
       "[A]\r\nk=1\rm=2\n\n\r[B]\r",
       {{"A", "m", "5"}, {"A", "n", "6"}},
       "[A]\r\nk=1\rm=5\nn=6\r\n\n\r[B]\r"},
      {"entries before any section belong to none",
       "k=0\n[A]\n",
       {{"A", "k", "1"}},
       "k=0\n[A]\nk=1\n"},
      {"values verbatim: quotes, blanks, '=' and ';' unescaped",
       "",
       {{"S", "A", "\"q\""}, {"S", "B", " x = y ;z "}, {"S", "C", ""}},
       "[S]\r\nA=\"q\"\r\nB= x = y ;z \r\nC=\r\n"},
      {"a value is cut at a line break, which would start a line of its own",
       "[S]\r\n",
       {{"S", "A", "one\r\n[S]\r\nA=two"}, {"S", "B", "x\ny"}, {"S", "C", std::string("p\0q", 3)}},
       "[S]\r\nA=one\r\nB=x\r\nC=p\r\n"},
      {"an erase removes the key's line from the first section of its name",
       "[A]\r\nk=1\r\nm=2\r\n[A]\r\nm=3\r\n",
       {{"a", "M", "", true}},
       "[A]\r\nk=1\r\n[A]\r\nm=3\r\n"},
      {"an erase of a key or a section that is not there changes nothing",
       "[A]\nk=1\n",
       {{"A", "x", "", true}, {"B", "k", "", true}},
       "[A]\nk=1\n"},
      {"1252 bytes as they are",
       "",
       {{"UI", "PREVIOUS",
         "Page pr\xE9"
         "c\xE9"
         "dente"}},
       "[UI]\r\nPREVIOUS=Page pr\xE9"
       "c\xE9"
       "dente\r\n"},
      {"a file saved as UTF-8 with its byte-order mark keeps it and takes UTF-8",
       "\xEF\xBB\xBF[UI]\r\nYES=Oui\r\n",
       {{"UI", "YES", "Ja"},
        {"UI", "PREVIOUS",
         "Pr\xE9"
         "c\xE9"
         "dente"}},
       "\xEF\xBB\xBF[UI]\r\nYES=Ja\r\nPREVIOUS=Pr\xC3\xA9"
       "c\xC3\xA9"
       "dente\r\n"},
      {"a UTF-8 file's names match as the readers see them: case of accents, decomposed",
       "\xEF\xBB\xBF[S\xC3\x89"
       "ANCE]\r\nDur\xC3\xA9"
       "e=1\r\nRe\xCC\x81"
       "sultat=2\r\n",
       {{"s\xE9"
         "ance",
         "DUR\xC9"
         "E",
         "3"},
        {"S\xC9"
         "ANCE",
         "r\xE9"
         "sultat",
         "4"}},
       "\xEF\xBB\xBF[S\xC3\x89"
       "ANCE]\r\nDur\xC3\xA9"
       "e=3\r\nRe\xCC\x81"
       "sultat=4\r\n"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto out = ApplyProfileWrites(c.before, c.writes, &error);
    // A refused batch has no text to compare, so the test must stop here rather than dereference
    // an empty result on the next line.
    ASSERT_TRUE(out) << c.what << ": " << error;
    EXPECT_EQ(*out, c.after) << c.what;
  }
}

TEST(ProfileWriter, ValuesReadBackThroughBothReaders) {
  // The section [FONTS] stands twice on purpose. The write has to land in the first one, because
  // that is where both readers look; a write into the second would read back as the old value.
  const std::string before =
      "; settings\n[FONTS]\nCODES=x\n[UI]\nYES=Oui\n[SCALES]\nFOCUSCOLOR=1\n[FONTS]\nCODES=dup\n";
  // The names differ in case from those in the file, so this also checks that the writer matches
  // an entry as the readers do. PLAYSOUND gets an empty value, which must read back as empty and
  // not as the "absent" default that marks a key not found.
  std::vector<ProfileWrite> writes = {
      {"fonts", "codes", "Arial,12,-16777201,fsbold"},
      {"UI", "NO", "Non"},
      {"UI", "yes", "Oui !"},
      {"COLORS", "BACKGROUND", "255"},
      {"Scales", "FOCUSCOLOR", "-1"},
      {"UI", "PLAYSOUND", ""},
  };
  auto out = ApplyProfileWrites(before, writes);
  ASSERT_TRUE(out);
  auto profile = ProfileFile::Parse(*out);
  auto mem = MemIniFile::Parse(*out);
  for (const auto& w : writes) {
    EXPECT_EQ(profile.GetString(w.section, w.key, "absent"), w.value) << w.key;
    EXPECT_EQ(mem.ReadString(w.section, w.key, "absent"), w.value) << w.key;
  }
  // The text starts with four entries, counting CODES in both [FONTS] sections. Codes, yes and
  // FOCUSCOLOR replace existing ones, while NO, BACKGROUND and PLAYSOUND are new: 4 + 3 = 7.
  EXPECT_EQ(profile.Data().Entries().size(), 7u);  // the second [FONTS] keeps its own entry
}

// A UTF-8 file whose names are spelt decomposed or in another case, with one byte
// somewhere that is not UTF-8: a write replaces the entry the readers find, and both
// readers find what was written.
TEST(ProfileWriter, AUtf8FileWithAByteThatIsNotUtf8ReadsBackWhatWasWritten) {
  // The section holds a precomposed accent (C3 89), while the keys hold a plain 'e' followed by
  // the combining accent CC 81. The writes below name the same entries in 1252 bytes and in
  // another case, so a comparison of bytes would miss them and add new lines.
  const std::string names =
      "[S\xC3\x89"
      "ANCE]\r\nRe\xCC\x81"
      "sultat=2\r\nDure\xCC\x81"
      "e=1\r\n";
  // The stray byte is a lone E9, a C3 without its second byte, or FF and FE, which never occur in
  // UTF-8. The last case has none and shows what the others must match.
  const struct {
    const char* where;
    std::string file;
  } cases[] = {
      {"in a comment above", "\xEF\xBB\xBF; caf\xE9\r\n" + names},
      {"in a value below", "\xEF\xBB\xBF" + names + "X=\xC3\r\n"},
      {"in a name of its own", "\xEF\xBB\xBF" + names + "\xFF\xFE=0\r\n"},
      {"none", "\xEF\xBB\xBF" + names},
  };
  const std::vector<ProfileWrite> writes = {{"s\xE9"
                                             "ance",
                                             "R\xC9"
                                             "SULTAT",
                                             "4"},
                                            {"S\xC9"
                                             "ANCE",
                                             "dur\xE9"
                                             "e",
                                             "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto out = ApplyProfileWrites(c.file, writes);
    ASSERT_TRUE(out);
    const auto profile = ProfileFile::Parse(*out);
    const auto mem = MemIniFile::Parse(*out);
    // The expected count is taken from the file before the writes because it differs by case: two
    // of the files carry one more line with an '='.
    const size_t entries = ProfileFile::Parse(c.file).Data().Entries().size();
    EXPECT_EQ(profile.Data().Entries().size(), entries);  // replaced, none added
    for (const auto& w : writes) {
      EXPECT_EQ(profile.GetString(w.section, w.key, "absent"), w.value) << w.key;
      EXPECT_EQ(mem.ReadString(w.section, w.key, "absent"), w.value) << w.key;
    }
  }
}

TEST(ProfileWriter, RefusesNamesThatWouldNotReadBack) {
  // Each name here would be read differently from how it was written. Blanks at the ends are
  // trimmed, ']' closes the header early, a line break starts another line, '=' ends the key, and
  // a leading ';' or '[' makes the line a comment or a header.
  const ProfileWrite refused[] = {
      {"", "K", "v"},   {" A", "K", "v"}, {"A]", "K", "v"}, {"A\n", "K", "v"}, {"A", "", "v"},
      {"A", "K ", "v"}, {"A", "K=", "v"}, {"A", ";K", "v"}, {"A", "[K", "v"},  {"A", "K\r", "v"},
  };
  for (const auto& w : refused) {
    std::string error;
    // The section [A] exists in the text, so the key cases are refused for the key alone.
    EXPECT_FALSE(ApplyProfileWrites("[A]\n", {w}, &error)) << w.section << "/" << w.key;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ProfileWriter, FileFoundWithoutCaseReplacedAtomically) {
  test::TempDir dir;
  std::string lower = dir.Write("vornp.ini", "; mine\n[UI]\nYES=Oui\n");
  // Mode 0640 differs from the 0600 a new file gets below, so the mode check can tell a kept mode
  // from a default one.
  ASSERT_EQ(chmod(lower.c_str(), 0640), 0);
  std::string error;
  // The file on disk has a lower-case name. The writer must find it under the upper-case one and
  // replace it there; otherwise two files would hold the same settings.
  ASSERT_TRUE(WriteProfileString(dir / "VORNP.INI", "UI", "NO", "Non", &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "VORNP.INI"));  // no second file
  EXPECT_EQ(test::ReadFile(lower), "; mine\n[UI]\nYES=Oui\nNO=Non\n");
  EXPECT_EQ(test::FileMode(lower), 0640u);  // the file keeps its mode

  // With no such file in any case, the write creates it under the name as given, with CRLF line
  // ends and access for the owner only.
  ASSERT_TRUE(WriteProfileStrings(dir / "RORERIRI.INI", {{"FONTS", "GROUPINGBUTTONS", "A,9,0"}}))
      << error;
  EXPECT_EQ(test::ReadFile(dir / "RORERIRI.INI"), "[FONTS]\r\nGROUPINGBUTTONS=A,9,0\r\n");
  EXPECT_EQ(test::FileMode(dir / "RORERIRI.INI"), 0600u);
}

TEST(ProfileWriter, FailuresLeaveTheFileAsItWas) {
  test::TempDir dir;
  std::string error;
  // The writer does not make the folder; a missing one is a failure with a reason.
  EXPECT_FALSE(WriteProfileString(dir / "missing/VORNP.INI", "UI", "NO", "Non", &error));
  EXPECT_FALSE(error.empty());

  std::string path = dir.Write("VORNP.INI", "[UI]\nYES=Oui\n");
  error.clear();
  // The first write is valid and the second has an empty key. The batch is refused as a whole, so
  // NO must not reach the file either.
  EXPECT_FALSE(WriteProfileStrings(path, {{"UI", "NO", "Non"}, {"UI", "", "x"}}, &error));
  EXPECT_EQ(test::ReadFile(path), "[UI]\nYES=Oui\n");  // all or nothing

  if (geteuid() != 0) {  // root reads whatever the mode says
    // The file exists but cannot be opened. Taking it for an empty one would replace YES with a
    // file holding just NO, so the write has to fail at the read.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    error.clear();
    EXPECT_FALSE(WriteProfileString(path, "UI", "NO", "Non", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // The mode is given back so that the test itself can read the file.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(test::ReadFile(path), "[UI]\nYES=Oui\n");
  }
}

}  // namespace
}  // namespace vorn::platform
