// The per-user settings store standing in for the registry key of the current user.
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

constexpr const char* kPortableKey = "\\Software\\Talvenoriks\\Vorn\\Portable";
using Mode = SettingsStore::Mode;

// Each test gets its own temporary folder with no registry folder in it yet, so a test sees only
// the keys it makes itself.
class SettingsStoreTest : public ::testing::Test {
 protected:
  std::string Root() const { return dir_ / "registry"; }
  // A function that returns a value cannot use ASSERT_TRUE, and without a store there is nothing
  // to return, so a failed opening records its error and then ends the whole test program.
  SettingsStore OpenOrFail(Mode mode, const char* key = kPortableKey) {
    std::string error;
    auto s = SettingsStore::Open(key, mode, &error, Root());
    EXPECT_TRUE(s) << error;
    if (!s) std::abort();
    return std::move(*s);
  }
  // The parts of the key become folders in lower case, and the last part becomes the .conf file.
  std::string FilePath() const { return Root() + "/software/talvenoriks/vorn/portable.conf"; }

  test::TempDir dir_;
};

TEST_F(SettingsStoreTest, TypedValuesRoundTrip) {
  struct TextCase {
    const char* name;
    std::string value;
  };
  const TextCase texts[] = {
      {"TERMINALNAME", "Poste 3 \xE9t\xE9 \x80"},  // 1252 bytes
      {"PORTABLEDESTDIR", "c:\\VornWeb\\"},
      {"SMTPID", "  blanks kept  "},
      {"MAPIUSER", "tab\there, line\r\nbreak, 100% \x01"},
      {"SMTPEMAIL", ""},
      {"", "the unnamed value"},
  };
  const std::pair<const char*, int32_t> numbers[] = {
      {"SMTPPORT", 25}, {"MAILTYPE", 0}, {"LOWEST", INT_MIN}, {"HIGHEST", INT_MAX}, {"MINUS", -1}};
  {
    // This store is gone before the read-only one opens, so the values checked further down come
    // from the file and not from its memory.
    SettingsStore rw = OpenOrFail(Mode::kReadWrite);
    for (const auto& t : texts) ASSERT_TRUE(rw.WriteText(t.name, t.value));
    for (const auto& [name, v] : numbers) ASSERT_TRUE(rw.WriteInt32(name, v));
    EXPECT_EQ(rw.ReadText("TERMINALNAME").value, texts[0].value);  // seen at once
  }
  SettingsStore ro = OpenOrFail(Mode::kReadOnly);
  for (const auto& t : texts) {
    auto v = ro.ReadText(t.name);
    // The status is checked beside the value because an absent text could pass for the empty
    // SMTPEMAIL if only the values were compared.
    EXPECT_EQ(v.status, SettingsStatus::kOk) << t.name;
    EXPECT_EQ(v.value, t.value) << t.name;
  }
  for (const auto& [name, n] : numbers) {
    auto v = ro.ReadInt32(name);
    EXPECT_EQ(v.status, SettingsStatus::kOk) << name;
    EXPECT_EQ(v.value, n) << name;
  }
  // The documented text form: one line per value, readable by a person.
  std::string file = test::ReadFile(FilePath());
  EXPECT_NE(file.find("int32\tSMTPPORT\t25\n"), std::string::npos) << file;
  // Backslashes stand in the file as they are; the doubled ones here are only C++ spelling.
  EXPECT_NE(file.find("text\tPORTABLEDESTDIR\tc:\\VornWeb\\\n"), std::string::npos) << file;
  // Tabs part the fields and line ends part the values, so inside a value they are written as a
  // percent sign and two hex digits: tab is %09, CR LF is %0D%0A. The percent sign itself becomes
  // %25, so that reading back is unambiguous. Blanks and commas stay as they are.
  EXPECT_NE(file.find("text\tMAPIUSER\ttab%09here, line%0D%0Abreak, 100%25 %01\n"),
            std::string::npos)
      << file;
  // The file is UTF-8 although WriteText takes 1252 bytes: E9 becomes C3 A9, and 80, the euro
  // sign, becomes E2 82 AC.
  EXPECT_NE(file.find("text\tTERMINALNAME\tPoste 3 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"),
            std::string::npos)
      << file;
}

// Folders of this computer may be named in any letters: a text written in UTF-8 reads
// back whole, in the file's own UTF-8, and stays so when other values are written; one
// that 1252 can hold is the very line a 1252 writer makes, read alike by either reader.
TEST_F(SettingsStoreTest, TextsInUtf8KeepEveryLetterAndWrite1252TextsAsBefore) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string line;     // as the file holds it
    // A letter that 1252 lacks reads as one question mark per character, not per byte: the seven
    // Cyrillic letters take 14 bytes in UTF-8 and give seven marks.
    std::string as_1252;  // what ReadText gives
  };
  const Case cases[] = {
      {"PORTABLEWORKDIR", "/home/\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9/w",
       "text\tPORTABLEWORKDIR\t/home/\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9/w\n",
       "/home/" + std::string(7, '?') + "/w"},
      {"PORTABLEDESTDIR", "/d/\xE6\x96\x87\xE6\xA1\xA3 \xCE\x88\xCE\xB3/",
       "text\tPORTABLEDESTDIR\t/d/\xE6\x96\x87\xE6\xA1\xA3 \xCE\x88\xCE\xB3/\n",
       "/d/" + std::string(2, '?') + " " + std::string(2, '?') + "/"},
      {"SMTPID", "caf\xC3\xA9 \xE2\x82\xAC%\t", "text\tSMTPID\tcaf\xC3\xA9 \xE2\x82\xAC%25%09\n",
       "caf\xE9 \x80%\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from no key at all, so the file holds just this case's two values and can
    // be compared whole below.
    std::filesystem::remove_all(Root());
    {
      SettingsStore rw = OpenOrFail(Mode::kReadWrite);
      ASSERT_TRUE(rw.WriteTextUtf8(c.name, c.utf8));
      EXPECT_EQ(rw.ReadTextUtf8(c.name).value, c.utf8);  // seen at once
      // Makes the store write the file again through the 1252 call, which must carry the UTF-8
      // line along without loss.
      ASSERT_TRUE(rw.WriteText("TERMINALNAME", "after"));
    }
    const std::string file = test::ReadFile(FilePath());
    EXPECT_NE(file.find(c.line), std::string::npos) << file;
    SettingsStore ro = OpenOrFail(Mode::kReadOnly);
    EXPECT_EQ(ro.ReadTextUtf8(c.name).value, c.utf8);
    EXPECT_EQ(ro.ReadText(c.name).value, c.as_1252);
    EXPECT_EQ(ro.ReadTextUtf8("TERMINALNAME").value, "after");
    EXPECT_EQ(ro.ReadTextUtf8("ABSENT").status, SettingsStatus::kMissing);
    // No question mark means no letter was lost, which of these cases holds for SMTPID alone.
    if (c.as_1252.find('?') == std::string::npos) {
      // Held by 1252: the same file as a 1252 writer's.
      std::filesystem::remove_all(Root());
      SettingsStore rw = OpenOrFail(Mode::kReadWrite);
      ASSERT_TRUE(rw.WriteText(c.name, c.as_1252));
      ASSERT_TRUE(rw.WriteText("TERMINALNAME", "after"));
      // The values were written in the same order both times, so the two files must match byte for
      // byte.
      EXPECT_EQ(test::ReadFile(FilePath()), file);
    }
  }
}

TEST_F(SettingsStoreTest, NamesIgnoreCase) {
  SettingsStore rw = OpenOrFail(Mode::kReadWrite);
  ASSERT_TRUE(rw.WriteInt32("SMTPPORT", 25));
  ASSERT_TRUE(rw.WriteText("Outlookpass", "x"));
  ASSERT_TRUE(rw.WriteInt32("smtpPort", 587));  // replaces; the first spelling stays
  EXPECT_EQ(rw.ReadInt32("SmtpPort").value, 587);
  EXPECT_EQ(rw.ReadText("OUTLOOKPASS").value, "x");
  // Key names ignore case too, with either slash.
  SettingsStore other = OpenOrFail(Mode::kReadOnly, "software/TALVENORIKS\\vorn\\PORTABLE\\");
  // Opening to read does not create a key, so the mixed slashes, the absent leading one and the
  // extra final one must all have led to the file written above.
  EXPECT_EQ(other.ReadInt32("smtpport").value, 587);
  std::string file = test::ReadFile(FilePath());
  EXPECT_NE(file.find("int32\tSMTPPORT\t587\n"), std::string::npos) << file;
  // Together with the check above, this shows that the line was changed in place and no second one
  // added under the new spelling.
  EXPECT_EQ(file.find("smtpPort"), std::string::npos) << file;
}

TEST_F(SettingsStoreTest, MissingAndWronglyTypedAreTold) {
  // Put on the disk without the store, with CR LF line ends, a type the store has no reader for, a
  // number that does not parse, a repeated name and a line without fields.
  dir_.Write("registry/software/talvenoriks/vorn/portable.conf",
             "# written by hand\r\n"
             "int32\tMAILTYPE\t1\r\n"
             "text\tSMTPPORT\t25\r\n"
             "binary\tASKFORDESTINATION\t01000000\r\n"
             "int32\tBROKEN\t12x\r\n"
             "int32\tMAILTYPE\t3\r\n"
             "no tabs on this line\r\n");
  SettingsStore ro = OpenOrFail(Mode::kReadOnly);
  struct Case {
    const char* name;
    SettingsStatus as_int, as_text;
  };
  // A value is not converted between types: the text 25 is a wrong type when asked for as a
  // number. A line whose number does not parse, such as 12x, counts as missing for both readers,
  // not as a wrong type.
  const Case cases[] = {
      {"MAILTYPE", SettingsStatus::kOk, SettingsStatus::kWrongType},
      {"SMTPPORT", SettingsStatus::kWrongType, SettingsStatus::kOk},
      {"ASKFORDESTINATION", SettingsStatus::kWrongType, SettingsStatus::kWrongType},
      {"BROKEN", SettingsStatus::kMissing, SettingsStatus::kMissing},
      {"SMTPSERVER", SettingsStatus::kMissing, SettingsStatus::kMissing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ro.ReadInt32(c.name).status, c.as_int) << c.name;
    EXPECT_EQ(ro.ReadText(c.name).status, c.as_text) << c.name;
  }
  EXPECT_EQ(ro.ReadInt32("MAILTYPE").value, 1);  // the first line of a name wins

  // A write keeps every line it does not change exactly as it was.
  SettingsStore rw = OpenOrFail(Mode::kReadWrite);
  ASSERT_TRUE(rw.WriteInt32("SMTPPORT", 2525));
  std::string file = test::ReadFile(FilePath());
  // SMTPPORT keeps its place while its type changes from text to int32. The lines that cannot be
  // read and the second MAILTYPE stay too, but each CR LF comes out as a plain LF.
  EXPECT_EQ(file,
            "# written by hand\n"
            "int32\tMAILTYPE\t1\n"
            "int32\tSMTPPORT\t2525\n"
            "binary\tASKFORDESTINATION\t01000000\n"
            "int32\tBROKEN\t12x\n"
            "int32\tMAILTYPE\t3\n"
            "no tabs on this line\n");
}

TEST_F(SettingsStoreTest, ReadOnlyAndReadWriteOpening) {
  std::string error;
  EXPECT_FALSE(SettingsStore::Open(kPortableKey, Mode::kReadOnly, &error, Root()));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(Root()));  // opening to read creates nothing

  // The file is there as soon as the key is opened for writing, before any value is written; the
  // mode checks below and the read-only opening rely on that.
  SettingsStore rw = OpenOrFail(Mode::kReadWrite);  // creates the key
  EXPECT_EQ(test::FileMode(FilePath()), 0600u);
  for (const char* folder :
       {"", "/software", "/software/talvenoriks", "/software/talvenoriks/vorn"}) {
    EXPECT_EQ(test::FileMode(Root() + folder), 0700u) << folder;
  }
  SettingsStore ro = OpenOrFail(Mode::kReadOnly);
  // A key without this value opens well and says so on reading, unlike a key that does not exist,
  // whose opening fails.
  EXPECT_EQ(ro.ReadText("TERMINALCODE").status, SettingsStatus::kMissing);
  EXPECT_FALSE(ro.WriteText("TERMINALCODE", "X", &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;

  // A file left readable by others is put back to 0600 by the next write.
  ::chmod(FilePath().c_str(), 0644);
  ASSERT_TRUE(rw.WriteText("TERMINALCODE", "ABCDEF0123456789"));
  EXPECT_EQ(test::FileMode(FilePath()), 0600u);

  // Refused even for writing: a key with no parts, whether empty or a lone slash, a part of two
  // dots, which as a folder name would lead upwards, and a control character.
  for (const char* bad : {"", "\\", "\\Software\\..\\x", "\\Soft\x01ware"}) {
    EXPECT_FALSE(SettingsStore::Open(bad, Mode::kReadWrite, &error, Root())) << bad;
  }
}

TEST_F(SettingsStoreTest, WritersKeepEachOthersValues) {
  // Both stores are opened before either writes, so neither has seen the other's value. If the
  // second writer put back only what it knew from its opening, TERMINALNAME would be lost.
  SettingsStore terminal = OpenOrFail(Mode::kReadWrite);
  SettingsStore config = OpenOrFail(Mode::kReadWrite);
  ASSERT_TRUE(config.WriteText("TERMINALNAME", "salle 2"));
  ASSERT_TRUE(terminal.WriteText("TERMINALCODE", "K7"));  // read again under the lock first
  SettingsStore ro = OpenOrFail(Mode::kReadOnly);
  EXPECT_EQ(ro.ReadText("TERMINALNAME").value, "salle 2");
  EXPECT_EQ(ro.ReadText("TERMINALCODE").value, "K7");
}

TEST_F(SettingsStoreTest, DefaultFolderFollowsXdgConfigHome) {
  // Set before the opening without a folder below, which would otherwise create the key among the
  // tester's own settings.
  test::ScopedEnv config("XDG_CONFIG_HOME", dir_ / "cfg");
  EXPECT_EQ(SettingsStore::DefaultFolder(), dir_ / "cfg/vorn/registry/");
  std::string error;
  auto rw = SettingsStore::Open(kPortableKey, Mode::kReadWrite, &error);
  ASSERT_TRUE(rw) << error;
  EXPECT_EQ(rw->FilePath(), dir_ / "cfg/vorn/registry/software/talvenoriks/vorn/portable.conf");
  EXPECT_TRUE(std::filesystem::exists(rw->FilePath()));
}

#ifdef VORN_FAULT_INJECTION
// A crash after the new file is written but before it replaces the old one leaves the
// old file whole; the leftover temporary file is never read as the key.
TEST_F(SettingsStoreTest, CrashBeforeRenameKeepsTheOldFile) {
  {
    SettingsStore rw = OpenOrFail(Mode::kReadWrite);
    ASSERT_TRUE(rw.WriteText("TERMINALNAME", "avant"));
  }
  std::string before = test::ReadFile(FilePath());
  // The statement runs in a process of its own, so neither the hook nor the exit reaches this one
  // and the later writes here work normally. Exit code 42 shows that the hook was reached, and
  // _Exit runs no destructors, so nothing tidies up the temporary file.
  EXPECT_EXIT(
      {
        SetBeforeRenameHookForTesting([](const std::string&) { std::_Exit(42); });
        SettingsStore rw = OpenOrFail(Mode::kReadWrite);
        (void)rw.WriteText("TERMINALNAME", "apres");
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EQ(test::ReadFile(FilePath()), before);
  int leftovers = 0;  // the crash came after the new text was written
  for (const auto& e : std::filesystem::directory_iterator(Root() + "/software/talvenoriks/vorn")) {
    std::string name = e.path().filename().string();
    // The temporary file lies beside the real one, under its name with a dot in front and more
    // text after it. Looking for the new value inside shows that the exit came after the writing.
    if (name.rfind(".portable.conf.", 0) == 0 &&
        test::ReadFile(e.path()).find("apres") != std::string::npos) {
      ++leftovers;
    }
  }
  EXPECT_EQ(leftovers, 1);
  SettingsStore ro = OpenOrFail(Mode::kReadOnly);
  EXPECT_EQ(ro.ReadText("TERMINALNAME").value, "avant");
  SettingsStore rw = OpenOrFail(Mode::kReadWrite);
  // The leftover file must not stand in the way of the next write either.
  ASSERT_TRUE(rw.WriteText("TERMINALNAME", "apres"));
  EXPECT_EQ(OpenOrFail(Mode::kReadOnly).ReadText("TERMINALNAME").value, "apres");
}
#endif

TEST(SettingsText, ParseFormatRoundTrip) {
  // The fields are type, name, value and the line as it stands; the last is used for a line that
  // holds no value, such as a comment.
  std::vector<SettingsLine> lines = {
      {"", "", "", "# header"},
      {"text", "A%B", "x\ty\n\x7F%", ""},
      {"int32", "N", "-5", ""},
      {"text", "", "", ""},
  };
  auto back = ParseSettingsText(FormatSettingsText(lines));
  // Also shows that the line end inside the second value was encoded, since a bare one would give
  // more than four lines.
  ASSERT_EQ(back.size(), lines.size());
  // Starts at 1 because the comment line has no type, name or value to compare; its text is
  // covered by the comparison of the whole output at the end.
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(back[i].type, lines[i].type);
    EXPECT_EQ(back[i].name, lines[i].name);
    EXPECT_EQ(back[i].value, lines[i].value);
  }
  EXPECT_EQ(FormatSettingsText(back), FormatSettingsText(lines));
}

}  // namespace
}  // namespace vorn::platform
