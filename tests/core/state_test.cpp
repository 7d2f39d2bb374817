/*
 * Exercises the process-wide state and the small services around it: startup folder, captions,
 * debug log, message boxes, display of outside text, paths, clocks, event log, application folders
 * and version texts. The tests share one global state object, so the fixtures reset it before and
 * after the test body. Clocks, user interface and event log are replaced through setters that take
 * a pointer to a fake living in the test, and nullptr removes the fake again. Folder tests point
 * XDG variables into a temporary folder before they ask for a path, so that the paths looked up
 * lie inside it.
 */
#include "core/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/appdirs.h"
#include "core/errors.h"
#include "core/largebuffer.h"
#include "core/log.h"
#include "core/versioninfo.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/eventlog.h"
#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "platform/ui.h"
#include "support/resident_memory.h"
#include "testutil.h"

namespace vorn::core {
namespace {

// The fakes given to SetWallClock and SetUserInterface are locals of a test body and are gone when
// TearDown runs, so their pointers are cleared here and cannot reach the next test. A test that
// installs a tick source or an event log has to clear it itself.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStateForTesting(); }
  void TearDown() override {
    ResetStateForTesting();
    platform::SetWallClock(nullptr);
    platform::SetUserInterface(nullptr);
  }
};

// The switch counts in the last argument alone and with a capital R: "/R=/srv/vorn/" followed by
// "demo.spo" leaves the program folder in use.
TEST_F(CoreTest, RootFolderFromTheLastArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string root;  // empty: the program folder
  };
  // No slash is added to a folder given without one.
  const Case cases[] = {
      {{"demo.spo", "/R=/srv/vorn/"}, "/srv/vorn/"},
      {{"/R=/srv/vorn"}, "/srv/vorn"},
      {{"/R=/srv/vorn/", "demo.spo"}, ""},
      {{"/r=/srv/vorn/"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Without this reset, the RootDirGiven of 1 left by the first two cases could hide a wrong
    // result in the later ones.
    ResetStateForTesting();
    ParseRootDir(c.args);
    std::string expected = c.root.empty() ? platform::ProgramFolder() : c.root;
    EXPECT_EQ(State().RootDir, expected);
    EXPECT_EQ(State().RootDirGiven, c.root.empty() ? 0 : 1);
  }
}

// Blanks are part of a caption, so the comparison is exact: "YES " and " NO " are both four
// characters long.
TEST_F(CoreTest, CaptionDefaultsKeepTheirBlanks) {
  const auto& c = State().UiCaptions;
  EXPECT_EQ(c[1], u"Please wait");
  EXPECT_EQ(c[3], u"YES ");
  EXPECT_EQ(c[4], u" NO ");
  EXPECT_EQ(c[12], u"  Next page    ");
  EXPECT_EQ(c[16], u"You must answer to all questions");
  EXPECT_EQ(c[36], u"Session is finished");
  // These slots exist but start without a text.
  for (int i = 37; i <= 45; ++i) EXPECT_TRUE(c[size_t(i)].empty()) << i;
  EXPECT_EQ(State().PortableConfig.TerminalName, "portable");
  EXPECT_EQ(State().PortableConfig.SmtpPort, 25);
  EXPECT_EQ(State().PageSequenceNumber, -1);
  EXPECT_FLOAT_EQ(State().LayoutFactor, 0.1f);
}

// Resident memory counts pages really in use, so a buffer that is reserved but not written hardly
// adds to it. Code that cleared the whole buffer at startup would bring in all its pages and break
// the 20 MB limit below.
TEST_F(CoreTest, MessageBufferDoesNotTouchItsPages) {
  long before = testkit::ResidentKb();
  StartUp({});
  InitExchangeState();
  const LargeBuffer task_buffer(kBufferSize);  // what each session task holds
  EXPECT_EQ(task_buffer.Size(), kBufferSize);
  EXPECT_EQ(State().ExchangeDirLabel, "(nowhere)");
  EXPECT_LT(testkit::ResidentKb() - before, 20 * 1024);  // far below the buffer's 50 MB
}

TEST_F(CoreTest, DebugLogSafeForm) {
  test::TempDir dir;
  // Must be set before DebugLogPath() is called, as the log's path is built from it.
  test::ScopedEnv env("XDG_STATE_HOME", dir.Path());
  platform::FakeWallClock clock({2026, 3, 5, 14, 7, 9, 0});
  platform::SetWallClock(&clock);
  const std::string log = DebugLogPath();
  EXPECT_EQ(log, dir.Path() + "/vorn/" + platform::ProgramName() + ".log");

  WriteDebugLog("nothing");  // switched off: no file
  struct stat st {};
  EXPECT_NE(stat(log.c_str(), &st), 0);

  State().DebugEnabled = 1;
  // The text goes in as 1252 and is written as UTF-8: byte E8 becomes C3 A8. The stamp is day
  // first, taken from the fake clock.
  WriteDebugLog("premi\xE8re");
  WriteDebugLog("second");
  EXPECT_EQ(test::ReadFile(log),
            "05/03/2026 14:07:09 premi\xC3\xA8re\n05/03/2026 14:07:09 second\n");
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Control characters from outside (a script's file name) are escaped: no forged line,
  // no escape code reaches a terminal showing the log.
  std::remove(log.c_str());
  // Carriage return, line feed, escape, DEL and the undefined 1252 byte 81 become \xNN. A
  // backslash already in the text stays single, so the "\x.ord" at the end comes out as it went
  // in.
  WriteDebugLog("name\r\n05/03/2026 14:07:09 forged\x1B[2J\x7F\x81\\x.ord");
  EXPECT_EQ(test::ReadFile(log),
            "05/03/2026 14:07:09 name\\x0D\\x0A05/03/2026 14:07:09 forged\\x1B[2J\\x7F"
            "\\x81\\x.ord\n");

  // A log another writer left readable by others is made the user's alone.
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  // The permissions are put right by the next write, on a file that already exists: 0644 goes back
  // to 0600.
  WriteDebugLog("again");
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted at the log's name is not followed.
  std::remove(log.c_str());
  std::string target = dir.Write("target.txt", "untouched");
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  // Logging is still switched on here, so the untouched target shows that the link was refused,
  // not that nothing was to be written.
  WriteDebugLog("attack");
  EXPECT_EQ(test::ReadFile(target), "untouched");

  // Nor a link planted at the log's folder.
  std::filesystem::remove_all(dir.Path() + "/vorn");
  // The real log folder has to be removed first, since symlink() fails on a name that exists.
  std::filesystem::create_directories(dir.Path() + "/elsewhere");
  ASSERT_EQ(symlink((dir.Path() + "/elsewhere").c_str(), (dir.Path() + "/vorn").c_str()), 0);
  WriteDebugLog("attack");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "/elsewhere"));
}

TEST(DebugLogCallers, WriteTheLogsText) {
  // The log takes 1252 bytes: a literal of the source's UTF-8 in a call would be written
  // garbled (bytes from 0x80 go as escapes).
  namespace fs = std::filesystem;
  std::vector<std::string> garbled;
  for (auto it = fs::recursive_directory_iterator(VORN_SOURCE_DIR);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Build output and hidden folders are passed over. The recursion must be disabled before the
    // loop advances, because the increment is what enters the folder.
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = test::ReadFile(it->path().string());
    // A plain text search, not a parse: it also meets declarations and the search string in this
    // test, which pass as they hold ASCII alone.
    for (size_t at = text.find("WriteDebugLog("); at != std::string::npos;
         at = text.find("WriteDebugLog(", at + 1)) {
      const std::string call = text.substr(at, text.find(';', at) - at);
      for (char c : call) {
        // char may be signed, which would make bytes from 0x80 negative; the cast keeps the
        // comparison right.
        if (static_cast<unsigned char>(c) >= 0x80) {
          garbled.push_back(it->path().string() + ": " + call);
          break;
        }
      }
    }
  }
  // Comparing with an empty list, rather than testing empty(), prints the offending calls when the
  // test fails.
  EXPECT_EQ(garbled, std::vector<std::string>());
}

TEST_F(CoreTest, MessageBoxKindsAndButtons) {
  using platform::MessageButtons;
  using platform::MessageKind;
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  struct Case {
    uint16_t flags;
    MessageKind kind;
    MessageButtons buttons;
  };
  // The flags combine an icon and a button set: 0x11 is 0x10, the error icon, plus 0x01, OK and
  // Cancel. 0x20 shows the same warning as 0x30, and flags without an icon part give information.
  const Case cases[] = {
      {0x00, MessageKind::kInformation, MessageButtons::kOk},
      {0x10, MessageKind::kError, MessageButtons::kOk},
      {0x30, MessageKind::kWarning, MessageButtons::kOk},
      {0x20, MessageKind::kWarning, MessageButtons::kOk},
      {0x11, MessageKind::kError, MessageButtons::kOkCancel},
      {0x03, MessageKind::kInformation, MessageButtons::kYesNoCancel},
      {0x04, MessageKind::kInformation, MessageButtons::kYesNo},
      {0x05, MessageKind::kInformation, MessageButtons::kRetryCancel},
      {0x200, MessageKind::kInformation, MessageButtons::kYesNoAll},
      {0x80, MessageKind::kInformation, MessageButtons::kCancelIgnore},
  };
  for (const auto& c : cases) {
    // The answer is Cancel even for boxes without such a button, as the point is that the
    // interface's result comes back unchanged.
    ui.answers = {platform::kResultCancel};
    EXPECT_EQ(MessageBoxDlg("t", "title", c.flags), platform::kResultCancel);
    EXPECT_EQ(ui.messages.back().kind, c.kind) << c.flags;
    EXPECT_EQ(ui.messages.back().buttons, c.buttons) << c.flags;
  }
  // The path has 49 characters, above the 40 that are shown whole, so the title keeps the drive
  // and the file name.
  ShowCannotOpen("C:\\a\\very\\long\\folder\\name\\for\\the\\test\\page1.pag");
  EXPECT_EQ(ui.messages.back().text, "Ne peut etre ouvert");
  EXPECT_EQ(ui.messages.back().title, "C:\\...\\page1.pag");
}

// A name or field from a damaged file reaches a message readable and short: what is no
// printable character of its encoding escaped, a long text cut around its middle.
TEST_F(CoreTest, TextsFromOutsideAreShownEscapedAndCut) {
  // Up to 120 characters are shown whole; beyond that the first 60 and last 60 stay around "..."
  // and the size in bytes follows. In the long UTF-8 case, 59 letters and one two-byte letter make
  // each half, and the size is 59 + 2 + 4000 + 2 + 59 = 4122 bytes.
  const struct {
    const char* name;
    std::string text;
    ShownAs as;
    std::string shown;
  } cases[] = {
      {"1252 text kept", "caf\xE9 \x80 C:\\x.pag", ShownAs::kCp1252, "caf\xE9 \x80 C:\\x.pag"},
      {"controls, DEL and undefined 1252 bytes", std::string("a\x01\x0D\x7F\x81\x9D\0z", 8),
       ShownAs::kCp1252, "a\\x01\\x0D\\x7F\\x81\\x9D\\x00z"},
      {"UTF-8 kept, C1 controls escaped", "\xC3\xA9t\xC3\xA9 \xC2\x85!", ShownAs::kUtf8,
       "\xC3\xA9t\xC3\xA9 \\xC2\\x85!"},
      {"invalid UTF-8 byte by byte", "a\xFF\xC3(\xE2\x82", ShownAs::kUtf8,
       "a\\xFF\\xC3(\\xE2\\x82"},
      {"bytes: only printable ASCII", "$\xFF\xFF\xE9", ShownAs::kBytes, "$\\xFF\\xFF\\xE9"},
      {"120 characters whole", std::string(120, 'a'), ShownAs::kBytes, std::string(120, 'a')},
      {"cut around the middle, characters whole",
       std::string(59, 'a') + "\xC3\xA9" + std::string(4000, 'b') + "\xC3\xA9" +
           std::string(59, 'c'),
       ShownAs::kUtf8,
       std::string(59, 'a') + "\xC3\xA9..." + "\xC3\xA9" + std::string(59, 'c') + " (4122 bytes)"},
      {"escapes count as one character", std::string(200, '\x01'), ShownAs::kCp1252,
       [] {
         // An escape is four characters on screen but counts as one, so 60 whole escapes stay on
         // either side of the cut.
         std::string one = "\\x01", s;
         for (int i = 0; i < 60; ++i) s += one;
         return s + "..." + s + " (200 bytes)";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.as), c.shown) << c.name;
  }
  // A garbage name in the title of "cannot open" is shortened, then escaped.
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  // The order matters: escapes contain backslashes, so escaping first would let the shortening
  // take "x02.pag" for the file name.
  ShowCannotOpen("C:\\folder\\of\\a\\damaged\\session\\file\\ab\x01\x02.pag");
  EXPECT_EQ(ui.messages.back().title, "C:\\...\\ab\\x01\\x02.pag");
}

TEST_F(CoreTest, SmallHelpers) {
  // 41 characters with and without a colon; 40 characters unchanged.
  const std::string with_colon = "C:\\" + std::string(29, 'd') + "\\name.ext";
  const std::string without_colon = "\\" + std::string(31, 'd') + "\\name.ext";
  ASSERT_EQ(with_colon.size(), 41u);
  ASSERT_EQ(without_colon.size(), 41u);
  EXPECT_EQ(ShortenPathForDisplay(with_colon), "C:\\...\\name.ext");
  EXPECT_EQ(ShortenPathForDisplay(without_colon), "name.ext");
  EXPECT_EQ(ShortenPathForDisplay(with_colon.substr(1)), with_colon.substr(1));
  // The result is a position from 1 in the whole path, but the search covers the file name alone
  // and ignores case. The dot of ".sea" is character 10, while ".ord" in a folder name gives 0.
  EXPECT_EQ(PosInName(".SEA", "C:\\S\\TEST.sea"), 10);
  EXPECT_EQ(PosInName("TEST", "C:\\S\\TEST.sea"), 6);
  EXPECT_EQ(PosInName(".ord", "C:\\S.ord\\TEST"), 0);
  // Just the last extension goes, and a dot in a folder name is not taken for one.
  EXPECT_EQ(StripExtension("C:\\a.b\\name.tar.gz"), "C:\\a.b\\name.tar");
  EXPECT_EQ(StripExtension("C:\\a.b\\name"), "C:\\a.b\\name");
  EXPECT_EQ(ExpandUNCName("c:\\dir\\f.txt"), "C:\\DIR\\F.TXT");

  int16_t index = 99;
  struct Pair {
    int i, j;
    int16_t expected;
  };
  for (const auto& p :
       {Pair{1, 2, 1}, Pair{2, 1, 1}, Pair{1, 4, 3}, Pair{2, 3, 4}, Pair{3, 4, 6}}) {
    // Pairs of 1 to 4 are numbered row by row: 1-2, 1-3, 1-4, 2-3, 2-4, 3-4 are 1 to 6. The order
    // within a pair does not matter, so 2,1 gives 1 as well.
    PairIndex(index, p.i, p.j, 4);
    EXPECT_EQ(index, p.expected) << p.i << "," << p.j;
  }
  index = 99;
  // A pair of equal numbers, or one with a number above the count, leaves the index as it was; 99
  // is a value no valid pair of four gives.
  PairIndex(index, 2, 2, 4);
  PairIndex(index, 2, 5, 4);
  EXPECT_EQ(index, 99);

  platform::FakeWallClock clock({2007, 3, 5, 0, 0, 0, 0});
  platform::SetWallClock(&clock);
  EXPECT_EQ(TodayText(8), "05/03/07");
  EXPECT_EQ(TodayText(10), "05/03/2007");
}

TEST_F(CoreTest, FileHelpers) {
  test::TempDir dir;
  std::string ini = dir.Write("t.ini", "[S]\nA=12abc\nB=abc\nC=\n");
  int32_t v = 5;
  // Leading digits count, so "12abc" gives 12, and a value without any gives 0. An empty value or
  // a missing key leaves the variable alone, which is why it is set back to 5 further down.
  ReadIniInt("S", "A", v, ini);
  EXPECT_EQ(v, 12);
  ReadIniInt("S", "B", v, ini);
  EXPECT_EQ(v, 0);
  v = 5;
  ReadIniInt("S", "C", v, ini);
  ReadIniInt("S", "Missing", v, ini);
  EXPECT_EQ(v, 5);

  std::string big(25000, 'x');
  std::string src = dir.Write("src.bin", big);
  EXPECT_TRUE(CopyFileUnlessSame(src, dir / "copy.bin"));
  EXPECT_EQ(test::ReadFile(dir / "copy.bin"), big);

  platform::FakeTickSource ticks(0);
  platform::SetTickSource(&ticks);
  ResetMsClockForTesting();
  EXPECT_EQ(MsClock(), 0.0);
  // The tick counter has 32 bits and wraps at 4294967296. A reading that falls from 4294967000 to
  // 200 means one wrap, so the clock gives 4294967296 + 200. The MsClock() call in between is
  // needed: without it, 200 would follow 0 and no wrap would show.
  ticks.Set(4294967000u);
  MsClock();
  ticks.Set(200);
  EXPECT_EQ(MsClock(), 4294967496.0);
  platform::SetTickSource(nullptr);
}

TEST_F(CoreTest, EventLogEntries) {
  platform::RecordingEventLog log;
  platform::SetEventLog(&log);
  // An entry's text is cut to 255 characters.
  ReportEventLog(std::string(300, 'a'));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].message.size(), 255u);
  EXPECT_EQ(log.entries[0].type, unsigned(platform::kEventError));
  platform::SetEventLog(nullptr);
}

// Adds a clean folder lookup to the base fixture, since folders once found are remembered. dir_
// must stay declared before the two environment members: their initial values use it, and members
// are destroyed in reverse order. The variables are set on construction, hence before SetUp.
class AppDirsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ResetAppDirsForTesting();
  }
  void TearDown() override {
    ResetAppDirsForTesting();
    CoreTest::TearDown();
  }
  test::TempDir dir_;
  test::ScopedEnv cache_{"XDG_CACHE_HOME", dir_ / "cache"};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
};

TEST_F(AppDirsTest, WorkFolderWithoutRedirection) {
  // With no redirection file, the temporary folder comes from the cache variable and the data
  // folder from the configuration one.
  EXPECT_EQ(GetAppTempDir(true, "VORN", true, true), dir_ / "cache/Talvenoriks/VORN/");
  EXPECT_TRUE(platform::FolderExists(dir_ / "cache/Talvenoriks/VORN"));
  EXPECT_EQ(GetWorkDir(), dir_ / "cache/Talvenoriks/VORN/");
  EXPECT_EQ(GetAppDataDir(false, "Vorn Portable", true),
            dir_ / "config/Talvenoriks/Vorn Portable/");
}

TEST_F(AppDirsTest, RedirectionFromTheApplicationsIni) {
  test::ScopedEnv work("VORNTESTWORK", dir_ / "redirected");
  // The reference matches the variable although its case differs, and the backslash becomes a
  // slash: the value turns into "redirected/Work", to which the usual two folder names are added.
  dir_.Write("config/Talvenoriks/VORN/TalvenoriksApplications.ini",
             "[ENVDIR]\nTEMP=%vorntestwork%\\Work\n");
  EXPECT_EQ(GetAppTempDir(true, "VORN", true, true), dir_ / "redirected/Work/Talvenoriks/VORN/");
  // The first request of a kind decides where it is looked up.
  EXPECT_EQ(EnvDirInfoList().GetDir("temp", "Other"), dir_ / "redirected/Work");
}

TEST_F(AppDirsTest, AnUnreadableRedirectionFileIsReportedAndPassedOver) {
  platform::RecordingEventLog log;
  platform::SetEventLog(&log);
  // A folder where the file should be cannot be read, not even by root.
  std::filesystem::create_directories(dir_ / "config/Talvenoriks/VORN/TalvenoriksApplications.ini");
  // The search goes on to the file one folder up, whose TEMP is then used.
  dir_.Write("config/Talvenoriks/TalvenoriksApplications.ini",
             "[ENVDIR]\nTEMP=" + dir_ / "maker" + "\n");
  EXPECT_EQ(GetAppTempDir(false, "VORN", false, true), dir_ / "maker/Talvenoriks/VORN/");
  platform::SetEventLog(nullptr);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_NE(log.entries[0].message.find(
                "Cannot read " + dir_ / "config/Talvenoriks/VORN/TalvenoriksApplications.ini"),
            std::string::npos)
      << log.entries[0].message;
  EXPECT_EQ(log.entries[0].type, platform::kEventWarning);
}

// The report names the file by its path as the file system has it: a letter 1252 holds
// as that letter, a byte that is no character and a control character as \xNN (neither
// a "?" nor a byte that would break the log's line), then the system's reason.
TEST_F(AppDirsTest, AnUnreadableRedirectionFileIsNamedByItsPathAsItIs) {
  const std::string home = dir_ / "conf\xFF\x01\xC3\xA9";  // "conf", FF, 01, "é"
  // Takes the place of the fixture's configuration folder for this test, so that the odd bytes are
  // part of the path reported.
  test::ScopedEnv config{"XDG_CONFIG_HOME", home};
  platform::RecordingEventLog log;
  platform::SetEventLog(&log);
  std::filesystem::create_directories(home + "/Talvenoriks/VORN/TalvenoriksApplications.ini");
  dir_.Write("conf\xFF\x01\xC3\xA9/Talvenoriks/TalvenoriksApplications.ini", "[ENVDIR]\n");
  // The folder returned is of no interest here, just the report made on the way.
  GetAppTempDir(false, "VORN", false, true);
  platform::SetEventLog(nullptr);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].message,
            "Cannot read " +
                dir_ / "conf\\xFF\\x01\xE9/Talvenoriks/VORN/TalvenoriksApplications.ini (" +
                std::strerror(EISDIR) + "): its folder redirection is not used.");
}

// A key that is present but empty is an answer in itself: the second file's "/elsewhere" is not
// looked at and the default cache folder is used.
TEST_F(AppDirsTest, EmptyKeyStopsTheSearch) {
  dir_.Write("config/Talvenoriks/VORN/TalvenoriksApplications.ini", "[ENVDIR]\nTEMP=\n");
  dir_.Write("config/Talvenoriks/TalvenoriksApplications.ini", "[ENVDIR]\nTEMP=/elsewhere\n");
  EXPECT_EQ(GetAppTempDir(false, "VORN", false, true), dir_ / "cache/Talvenoriks/VORN/");
}

TEST_F(AppDirsTest, ExpandsReferences) {
  test::ScopedEnv home("HOME", dir_ / "home");
  // Outer blanks are trimmed, and the value is put in as it is, with no slash added: the result
  // ends in "homeDocs".
  EXPECT_EQ(ExpandEnvPath("  %UserProfile%Docs  "), dir_ / "home" + "Docs");
  // LocalAppDataFolder() ends with a slash that the expanded reference does not have, so it is
  // taken off before the comparison.
  EXPECT_EQ(
      ExpandEnvPath("%LOCALAPPDATA%/x"),
      platform::LocalAppDataFolder().substr(0, platform::LocalAppDataFolder().size() - 1) + "/x");
  // An unknown variable stays in the text with its percent signs.
  EXPECT_EQ(ExpandEnvPath("%NO_SUCH_VAR_XYZ%/x"), "%NO_SUCH_VAR_XYZ%/x");
  EXPECT_EQ(ExpandUNCPath("/a/b"), "/a/b");
  std::string error;
  // Folders cannot be created under /proc, not even by root.
  EXPECT_THROW(ForceDirectoriesEx("/proc/none/x"), VornError);
}

TEST(VersionInfo, TextsAndComparison) {
  TtkVersionRec v;
  SetVersion(v, 2, 5, 1, 12);
  // The minor number is padded to two digits and the build to three; release 1 is written as the
  // letter b, as 0 is a.
  EXPECT_EQ(VersionToText(v), "2.05b 012");
  SetVersion(v, 1, 0, 0, 8);
  // The last argument decides the case of equal versions: true accepts 1.0 build 8 against itself,
  // false asks for a later one.
  EXPECT_TRUE(VersionAtLeast(v, 1, 0, 0, 8, true));
  EXPECT_FALSE(VersionAtLeast(v, 1, 0, 0, 8, false));
  EXPECT_TRUE(VersionAtLeast(v, 1, 0, 0, 6, false));
  EXPECT_FALSE(VersionAtLeast(v, 1, 1, 0, 0, true));
  // The flag chooses between a letter and two digits for the release, so 0 gives "a" here and 3
  // gives "03" below. A build of 0 gives an empty text.
  auto t = VersionNumbersToText(1, 2, 0, true, 0);
  EXPECT_EQ(t.major, "1");
  EXPECT_EQ(t.minor, "02");
  EXPECT_EQ(t.release, "a");
  EXPECT_EQ(t.build, "");
  EXPECT_EQ(VersionNumbersToText(1, 2, 3, false, 4).release, "03");
  // An argument of the wrong type does not raise: the format comes back unfilled with the
  // arguments in brackets.
  EXPECT_EQ(SafeFormat("%d items", {std::string("abc")}), "%d items [abc]");
  EXPECT_EQ(SafeFormat("%s (build %d)", {std::string("Linux"), int64_t(7)}), "Linux (build 7)");
  EXPECT_EQ(SafeFormat("%d.%.2d", {int64_t(1), int64_t(5)}), "1.05");
  EXPECT_LE(GetComputerNameStr().size(), 15u);
  EXPECT_FALSE(GetOSDisplayName().empty());
  EXPECT_NE(GetOSVersionText().find("workstation"), std::string::npos);
  FileVersionNumbers f;
  EXPECT_TRUE(GetFileVersionNumbers(platform::ProgramPath(), f));
  EXPECT_FALSE(GetFileVersionNumbers("/bin/sh", f));
}

}  // namespace
}  // namespace vorn::core
