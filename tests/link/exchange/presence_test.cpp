// The presence report in the exchange folder: its lines, when it is written, the Quit
// item and the lock file, its removal with retries, and the exit clean-up.
#include <sys/stat.h>

#include <sstream>

#include "core/datetime.h"
#include "core/log.h"
#include "exchange_fixture.h"
#include "link/exchange.h"
#include "link/exchange_db.h"
#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::link {
namespace {

using testkit::Exists;
using testkit::ReadText;
using testkit::WriteBytes;

// Checks the report a running terminal leaves in the exchange folder, from writing it to removing
// it at the end, along with the checks made at the form's first show and the version text. Lines
// cuts the report at each CR LF, keeps a last line that lacks one and adds no empty line after a
// final one, so the tests can compare by index. The fixture's host, event log and user interface
// record what the code asked for. Waits return at once and run on_sleep, which lets a test change
// the folder in the middle of a retry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class PresenceTest : public testkit::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    exchange_.Transport = std::make_unique<FolderTransport>(exchange_);
  }
};

TEST_F(PresenceTest, ReportFileHasItsLinesInOrder) {
  auto& s = core::State();
  s.SupervisorAddress = "10.0.0.5";
  s.TerminalStartTime = 45000.5;
  // The last argument forces a rewrite; with false the report is written only if there is none
  // yet.
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  std::string text = ReadText(File("12.prs"));
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> lines = Lines(text);
  const std::vector<std::string> labels = {
      "Program file       : ", "UNC of program file: ", "Program version    : ",
      "Machine            : ", "User               : ", "Total memory       : ",
      "Free memory        : ", "Virtual memory     : ", "Free virtual memory: ",
      "Disk size          : ", "Free disk size     : ", "Dos version        : ",
      "Windows version    : ", "System folder      : ", "Windows folder     : ",
      "Remote session     : ",
  };
  // There are 16 labelled lines whose values depend on the machine, then 8 whose values the test
  // can work out. This check must stop the test, since the code below indexes lines without
  // further tests.
  ASSERT_GE(lines.size(), labels.size() + 8);
  // Every label is padded to 21 characters including the colon and space, so only the label is
  // compared and not the value.
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(lines[i].substr(0, 21), labels[i]) << i;
  // A remote session adds one line after its "Yes", which moves the known lines from index 16 to
  // 17.
  size_t next = labels.size() + (lines[labels.size() - 1] == "Remote session     : Yes" ? 1 : 0);
  // The report is in code page 1252, so paths are converted from UTF-8 before they are compared.
  std::string folder = platform::Utf8ToCp1252(dir_.Path());
  const std::vector<std::string> tail = {
      "Start Date         : " + core::FormatDateTime("c", 45000.5),
      "Command line       : " + platform::Utf8ToCp1252(platform::ProgramPath()),
      "Protocol           : File ",
      "Resolution (auto)  : 1024 x 700",
      "Exchange directory : " + folder + " ",
      "UNC of exchange dir: " + core::ExpandUNCName(folder),
      "Supervisor address : 10.0.0.5",
      "Terminal number    : 12 (nowhere)",
  };
  // An exact count, so an extra line at the end of the report fails as well.
  ASSERT_EQ(lines.size(), next + tail.size());
  for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[next + i], tail[i]);
  EXPECT_EQ(lines[2], "Program version    : " + GetProgramVersionText());
  EXPECT_EQ(host_.exit_item_enabled, 1);

  // An existing report stays unless forced; a fixed resolution replaces the form's size.
  WriteBytes(File("12.prs"), {'x'});
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  EXPECT_EQ(ReadText(File("12.prs")), "x");
  s.Settings.FixedWidth = 800;
  s.Settings.FixedHeight = 600;
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, true));
  EXPECT_NE(ReadText(File("12.prs")).find("\r\nResolution (fixed) : 800 x 600\r\n"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(File("12.prs").c_str(), &st), 0);
  // Others may read the report, but only its owner may write it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PresenceTest, LockFileKeepsQuitOffInFolderModeOnly) {
  auto& s = core::State();
  // The lock file stays in place for the whole test, so the change from 0 to 1 below comes from
  // the transport alone.
  WriteBytes(File("12.lck"), {});
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  EXPECT_EQ(host_.exit_item_enabled, 0);
  exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
  // Mirror mode is what makes a report appear in the folder while the mailbox is the transport.
  // The write has to be forced because the first call already left a report.
  s.FileMirrorMode = 1;
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, true));
  EXPECT_EQ(host_.exit_item_enabled, 1);
  EXPECT_NE(ReadText(File("12.prs")).find("Protocol           : TCP/IP \r\n"), std::string::npos);
}

TEST_F(PresenceTest, NothingHappensWithoutANumberOrAFolder) {
  auto& s = core::State();
  s.TerminalNumber = 0;
  // Without a number the call reports success but writes nothing and leaves the Quit item alone,
  // and the presence file counts as existing. A caller cannot tell this from a real report.
  EXPECT_TRUE(WritePresenceReport(core::State(), exchange_, true));
  EXPECT_TRUE(PresenceFileExists(core::State(), exchange_));
  DeletePresenceFile(core::State(), exchange_);
  EXPECT_FALSE(Exists(File("0.prs")));
  EXPECT_EQ(host_.exit_item_enabled, 0);
  s.TerminalNumber = 12;
  // A number with an unusable folder is different: here the write reports failure.
  s.ExchangeDir = "C:\\EXCHANGE\\";
  EXPECT_FALSE(WritePresenceReport(core::State(), exchange_, true));
}

TEST_F(PresenceTest, PresenceFileExistsByMode) {
  EXPECT_FALSE(PresenceFileExists(core::State(), exchange_));
  // An empty file is enough; what counts is that it exists, not what it contains.
  WriteBytes(File("12.prs"), {});
  EXPECT_TRUE(PresenceFileExists(core::State(), exchange_));
  exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
  ::unlink(File("12.prs").c_str());
  EXPECT_TRUE(
      PresenceFileExists(core::State(), exchange_));  // no folder transport: nothing to tell
  exchange_.Transport = std::make_unique<DatabaseTransport>(exchange_);
  EXPECT_FALSE(
      PresenceFileExists(core::State(), exchange_));  // database mode without the exchange object
}

// The presence "file" is a folder, which unlink cannot remove, until a sleep takes it away.
TEST_F(PresenceTest, DeletionTriesAgainLogsAndEndsTheProgram) {
  // A failed attempt is followed by a 200 ms wait. With removal at the second sleep the third
  // attempt succeeds, and it is logged only if 3 is above the threshold: not for 3, but for 2, as
  // " (3)". If the file never goes, 11 attempts with 10 waits between them end in the event, the
  // message and the end of the program.
  struct Case {
    const char* what;
    int removed_at_sleep;  // 0: a plain file; -1: never removed
    int32_t threshold;
    size_t sleeps;
    std::string event;
    bool ends;
  } cases[] = {
      {"plain file", 0, 3, 0, "", false},
      {"third attempt", 2, 3, 2, "", false},
      {"third attempt, low threshold", 2, 2, 2, " (3)", false},
      {"never", -1, 3, 10, " (11)", true},
  };
  auto& s = core::State();
  std::string path = File("12.prs");
  std::string shown = platform::Utf8ToCp1252(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sleeps.clear();
    events_.entries.clear();
    ui_.messages.clear();
    host_.program_ended = 0;
    s.PresenceLogThreshold = c.threshold;
    if (c.removed_at_sleep == 0) {
      WriteBytes(path, {});
    } else {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    // The fixture records a sleep before it calls this, so sleeps.size() is the number of the
    // current wait. The value -1 matches no count, and the folder then stays.
    on_sleep = [&, c] {
      if (int(sleeps.size()) == c.removed_at_sleep) ::rmdir(path.c_str());
    };
    DeletePresenceFile(core::State(), exchange_);
    EXPECT_EQ(sleeps.size(), c.sleeps);
    for (int32_t ms : sleeps) EXPECT_EQ(ms, 200);
    if (c.event.empty()) {
      EXPECT_TRUE(events_.entries.empty());
    } else {
      ASSERT_EQ(events_.entries.size(), 1u);
      EXPECT_EQ(events_.entries[0].message, "Impossible to delete: " + shown + c.event);
    }
    EXPECT_EQ(host_.program_ended, c.ends ? 1 : 0);
    if (c.ends) {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text,
                "Impossible d'effacer : " + shown +
                    "\rV\xE9rifiez les droits d'acc\xE8s sur le r\xE9pertoire\r\rUnable to "
                    "delete :" +
                    shown + "\rPlease check the access rights on the directory");
    } else {
      EXPECT_TRUE(ui_.messages.empty());
    }
    ::rmdir(path.c_str());
    EXPECT_FALSE(Exists(path));
  }
}

// The main form's first show: the exchange folder checked, a presence file of the same
// number deleted and watched for 12 seconds, the stale "C", "R" and "H" files deleted
// (a "file" that is a folder stays, with its message); nothing at all without a number.
TEST_F(PresenceTest, StartAtFormShowChecksTheFolderAnotherTerminalAndStaleFiles) {
  auto& s = core::State();
  const std::string invalid =
      "Le r\xE9pertoire C:\\NOWHERE\\ est invalide\rThe exchange folder C:\\NOWHERE\\ is invalid";
  const std::string another =
      "Another Vorn terminal application with the same terminal number runs already.\r"
      "Roreriri cannot start.";
  // The field presence plants a 12.prs before the start, and presence_returns has it written again
  // during the wait, as a running terminal would do. Only the second shows that another terminal
  // is alive; an old file alone does not prevent the start.
  struct Case {
    const char* what;
    int16_t number;
    bool folder_valid, presence, presence_returns, stuck_file;
    std::vector<std::string> messages;
    bool starts;
  } cases[] = {
      {"no terminal number", 0, true, true, true, false, {}, true},
      {"a folder that does not exist", 12, false, false, false, false, {invalid}, true},
      {"an old presence file", 12, true, true, false, false, {}, true},
      {"another terminal runs", 12, true, true, true, false, {another}, false},
      {"a stale file that stays", 12, true, false, false, true, {"stuck"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.messages.clear();
    sleeps.clear();
    host_.program_ended = 0;
    s.TerminalNumber = c.number;
    s.ExchangeDir = c.folder_valid ? dir_.Path() : "C:\\NOWHERE\\";
    const std::string nr = std::to_string(c.number);
    // The files are put in the temporary folder even when ExchangeDir points elsewhere, so the
    // invalid folder case can show that they are left alone.
    for (const char* kind : {"C", "R", "H"}) WriteBytes(File(kind + nr + ".def"), {});
    if (c.stuck_file) {
      ::unlink(File("H12.def").c_str());
      // A folder under the name of the "H" file cannot be removed by unlink, which produces the
      // message expected for this case.
      ASSERT_EQ(::mkdir(File("H12.def").c_str(), 0700), 0);
    }
    if (c.presence) WriteBytes(File(nr + ".prs"), {});
    on_sleep = [&] {
      if (c.presence_returns) WriteBytes(File(nr + ".prs"), {});
    };
    EXPECT_EQ(StartExchangeAtFormShow(core::State()), c.starts);
    EXPECT_EQ(host_.program_ended, c.starts ? 0 : 1);
    ASSERT_EQ(ui_.messages.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      // "stuck" stands for a message of which only the beginning is compared.
      if (c.messages[i] == "stuck") {
        EXPECT_EQ(ui_.messages[i].text.rfind("Impossible d'effacer : ", 0), 0u);
      } else {
        EXPECT_EQ(ui_.messages[i].text, c.messages[i]);
      }
    }
    if (c.number > 0 && c.presence) {
      // One single wait of 12 seconds, not a series of short ones, and only if a presence file was
      // found.
      EXPECT_EQ(sleeps, std::vector<int32_t>({12000})) << "the wait for another terminal";
    }
    // The stale files go whenever the folder is usable and the start goes on.
    const bool cleaned = c.folder_valid && c.starts;
    EXPECT_EQ(Exists(File("C" + nr + ".def")), !cleaned);
    EXPECT_EQ(Exists(File("R" + nr + ".def")), !cleaned);
    // One file that could not be deleted is enough to leave this flag false.
    EXPECT_EQ(s.LastDeleteSucceeded, !c.stuck_file);
    ::rmdir(File("H12.def").c_str());
    for (const char* kind : {"C", "R", "H"}) ::unlink(File(kind + nr + ".def").c_str());
    ::unlink(File(nr + ".prs").c_str());
  }
}

TEST_F(PresenceTest, ShutdownRemovesTheReportAndFreesTheBuffer) {
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  // The buffer is released here, so the exchange cannot be read or written after this call.
  ShutdownExchange(core::State(), exchange_);
  EXPECT_FALSE(Exists(File("12.prs")));
  EXPECT_FALSE(exchange_.Buffer.Allocated());
}

TEST(VersionTextTest, VersionNumbersBecomeText) {
  // The minor number is padded to two digits, and the third number becomes a letter: 0 is a, 1 is
  // b, 2 is c. The build is also padded, 7 giving "07", and is left out when it is 0. The second
  // and third flags lead to the same "Private/Special Build" text.
  struct Case {
    core::FileVersionNumbers numbers;
    const char* text;
  } cases[] = {
      {{1, 2, 0, 0, false, false, false}, "1.02 a"},
      {{2, 5, 1, 12, true, false, false}, "2.05 b Beta Build 12"},
      {{3, 10, 2, 7, false, true, false}, "3.10 c Build 07 Private/Special Build"},
      {{1, 0, 0, 0, false, false, true}, "1.00 a Private/Special Build"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatVersionText(c.numbers), c.text);
}

}  // namespace
}  // namespace vorn::link
