// Starting a run: the plan of tasks, the identification script, the session's own
// settings, and a file-mode start of the demonstration package.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/datafolders.h"
#include "core/pagefile.h"
#include "core/state.h"
#include "core/tables.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "mainform/termform.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "portable/client.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/packages/package_fixtures.h"
#include "portable/recording_progress.h"
#include "portable/run_params.h"
#include "portable/run_start.h"
#include "script/scheduler.h"
#include "session/tsksea.h"
#include "support/scripted_panelist.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

TEST(RunPlan, IdentificationFirstOrNot) {
  struct Case {
    int first, last, mode;
    uint8_t has_pages;
    const char* fifth_page;
    const char* panel_table;
    const char* ident_session;
    RunPlan file, web;
  } cases[] = {
      {1, 1, 1, 0, "", "", "", RunPlan::kNoIdentification, RunPlan::kNoIdentification},
      {1, 1, 1, 1, "", "P.TAB", "", RunPlan::kNoIdentification, RunPlan::kNoIdentification},
      {1, 1, 1, 1, "p5.pag", "", "", RunPlan::kIdentificationPages, RunPlan::kNoIdentification},
      {1, 1, 0, 0, "", "P.TAB", "ID.SEA", RunPlan::kIdentificationSession,
       RunPlan::kNoIdentification},
      {1, 9, 1, 1, "", "", "", RunPlan::kIdentificationPages, RunPlan::kIdentificationPages},
      {1, 9, 1, 0, "", "P.TAB", "ID.SEA", RunPlan::kIdentificationSession,
       RunPlan::kIdentificationSession},
      {1, 9, 1, 0, "", "", "ID.SEA", RunPlan::kNoIdentification, RunPlan::kNoIdentification},
  };
  for (const Case& c : cases) {
    core::searec record;
    record.SetPositionMode(uint8_t(c.mode));
    record.SetHasIdentificationPages(c.has_pages);
    record.SetIdentificationPages(5, c.fifth_page);
    record.SetPanelTableName(c.panel_table);
    record.SetIdentificationSessionFile(c.ident_session);
    EXPECT_EQ(ChooseRunPlan(record, c.first, c.last, false), c.file);
    EXPECT_EQ(ChooseRunPlan(record, c.first, c.last, true), c.web);
  }
}

// param.dat as editors save it: a UTF-8 file with its byte-order mark reads as the
// same file in 1252 (its session name converted); a line that holds a text but no
// number, or a number too large for its field, is refused, naming the file, the line and
// what is written there, never taken for 0.
TEST(RunParameters, ReadPastAByteOrderMarkOrRefusedByTheirLine) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t first_panelist;
    const char* session;
    const char* error;     // of the file mode's check
    const char* web = "";  // of the web mode's check
    int32_t delivery = 0;  // the delivery mode
  } cases[] = {
      {"1252",
       "5\r\n6\r\n1\r\n2\r\n1\r\n1\r\nC:\\x\\S\xE9"
       "ance.SEA\r\n",
       5,
       "S\xE9"
       "ance.SEA",
       ""},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "5\r\n6\r\n1\r\n2\r\n1\r\n1\r\nC:\\x\\S\xC3\xA9"
       "ance.SEA\r\n",
       5,
       "S\xE9"
       "ance.SEA",
       ""},
      {"UTF-16 from Notepad",
       std::string("\xFF\xFE"
                   "5\0\r\0\n\0",
                   8),
       0, "",
       "param.dat, line 1: \"\xC3\xBF\xC3\xBE"
       "5\\x00\\x0D\\x00\" is not a number"},
      {"a word", "1\r\nlast\r\n1\r\n1\r\n1\r\n1\r\nT.SEA\r\n", 1, "T.SEA",
       "param.dat, line 2: \"last\" is not a number"},
      {"a first panelist of 2 to the 32nd", "4294967296\r\n5\r\n1\r\n1\r\n1\r\n1\r\nT.SEA\r\n", 0,
       "T.SEA", "param.dat, line 1 (first panelist): 4294967296 is outside 0 to 32767",
       "param.dat, line 1: 4294967296 is outside -2147483648 to 2147483647"},
      {"a last panelist just below 32 bits", "1\r\n -2147483649 \r\n1\r\n1\r\n1\r\n1\r\nT.SEA\r\n",
       1, "T.SEA", "param.dat, line 2 (last panelist): -2147483649 is outside 0 to 32767",
       "param.dat, line 2: -2147483649 is outside -2147483648 to 2147483647"},
      {"a first repetition of 24 digits",
       "1\r\n2\r\n999999999999999999999999x\r\n1\r\n1\r\n1\r\nT.SEA\r\n", 1, "T.SEA",
       "param.dat, line 3 (first repetition): 999999999999999999999999 is outside 1 to 99"},
      {"a last block as written",
       "1\r\n2\r\n1\r\n1\r\n1\r\n\t+0051 blocks\r\nT.SEA\r\n\r\n\r\n4294967297\r\n", 1, "T.SEA",
       "param.dat, line 6 (last block): +0051 is outside 1 to 50", "", -1},
      {"the largest numbers", "32767\r\n-0\r\n99\r\n99\r\n1\r\n50\r\nT.SEA\r\n\r\n\r\n3\r\n", 32767,
       "T.SEA", "", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.Write("param.dat", c.bytes);
    const RunParameters params = ReadRunParameters(dir.Path() + "/");
    EXPECT_EQ(params.FirstPanelist, c.first_panelist);
    EXPECT_EQ(params.SessionFile, c.session);
    EXPECT_EQ(RunParametersError(params), c.error);
    EXPECT_EQ(TooLargeNumberError(params, {1, 2, 4, 6}), c.web);
    EXPECT_EQ(params.DeliveryMode, c.delivery);
  }
}

// A page allows going back when it has a previous-page button (label kind 1) on the
// message's first page (its first entry's page 0 or 1): then its line is followed by a
// jump to the previous page's line (page 1: to its own). A next-page button, a text
// label or a previous-page button of a later page of the message allow nothing, wherever
// they stand (the first byte of an element is a grid column in the older layout).
TEST(IdentificationScript, PreviousPageButtonsReturnToThePreviousPage) {
  test::TempDir dir;
  core::SetDataFolders({});
  struct Label {
    uint8_t kind, column, page;
  };
  auto page = [&](const std::string& name, std::initializer_list<Label> labels) {
    auto p = core::NewPageRecord();
    p->SetCount(core::PageArray::StringLabels, int(labels.size()));
    int n = 0;
    for (const Label& l : labels) {
      core::StringLabelView s = p->StringLabels(++n);
      s.SetLabelKind(l.kind);
      s.SetU8(0, l.column);
      s.SetEntryCount(1);
      s.SetEntryColumn(1, l.column);
      s.SetEntryRow(1, 25);
      s.SetEntryPage(1, l.page);
    }
    core::SavePageFile(dir / name, *p);
    return dir / name;
  };
  struct Case {
    std::string file;
    bool back;
  } cases[] = {
      {page("previous.pag", {{1, 3, 0}}), true},
      {page("next-in-column-1.pag", {{2, 1, 0}}), false},
      {page("previous-first-page.pag", {{0, 1, 0}, {1, 3, 1}}), true},
      {page("previous-second-page.pag", {{1, 3, 2}}), false},
      {page("text-in-column-1.pag", {{0, 1, 1}}), false},
      {dir / "missing.pag", false},
  };
  core::searec record;
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    record.SetPageFiles(++n, c.file);
    expected += std::to_string(10 * n) + " PAGE(" + std::to_string(n) + ")\r\n";
    if (c.back)
      expected += "IF PREVP=1 THEN GOTO " + std::to_string(n == 1 ? 10 : 10 * (n - 1)) + "\r\n";
  }
  // The pages end at the first empty name.
  record.SetPageFiles(n + 2, page("after-a-gap.pag", {{1, 3, 0}}));
  ASSERT_TRUE(WriteIdentificationScript(record, dir / "id.ord", core::State().LayoutFactor));
  EXPECT_EQ(test::ReadFile(dir / "id.ord"), expected);

  core::searec empty;
  ASSERT_TRUE(WriteIdentificationScript(empty, dir / "none.ord", core::State().LayoutFactor));
  EXPECT_FALSE(fs::exists(dir / "none.ord"));
}

class SessionSettings : public test::DeliveryFixture {};

TEST_F(SessionSettings, ReadFromTheSessionFolder) {
  root_.Write("s/roreriri.ini",
              "[UI]\r\nQUIT=Fin\r\nRIGHTCLICK=2\r\nSHOWMEDIAPLAYER=1\r\n"
              "[COLORS]\r\nMAXIMUM=100\r\nBACKGROUND=123abc\r\n"
              "[SCALES]\r\nCURSORTIME=2\r\nPERCENTMARK=25\r\nSHOWMAX=1\r\n"
              "[FONTS]\r\nGRADUATIONS=Arial,9,0\r\nGRADUATIONS3=Arial,12,0\r\n"
              "[BUTTONS]\r\nDOUBLESIZE=1\r\n");
  SessionMenuTexts texts{"&Quitter", "Run", "Stop", "Stop and send", "Send", "&Action", "N"};
  std::string error;
  ASSERT_TRUE(ReadSessionTerminalIni(core::State(), root_.Path() + "/s/", texts, &error)) << error;
  const core::TerminalSettings& s = core::State().Settings;
  EXPECT_EQ(texts.quit, "Fin");
  EXPECT_EQ(texts.run_session, "Run");
  EXPECT_EQ(s.RightClick, 1);
  EXPECT_EQ(core::State().ShowMediaPlayer, 1);
  EXPECT_EQ(s.ColorMaximum, 100);
  EXPECT_EQ(s.ColorBackground, 123);
  EXPECT_EQ(s.ColorCursor, 255);
  EXPECT_EQ(s.CursorTimeMs, 2000);
  EXPECT_FLOAT_EQ(s.PercentMark, 0.25f);
  EXPECT_EQ(s.ShowMax, 1);
  EXPECT_EQ(s.DoubleSize, 1);
  ASSERT_TRUE(s.Graduations2Font && s.Graduations3Font);
  EXPECT_EQ(s.Graduations2Font->size, 9);
  EXPECT_EQ(s.Graduations3Font->size, 12);
  EXPECT_FALSE(s.CodesFont);

  // A value that is no number abandons the start.
  struct Bad {
    const char* ini;
    const char* error;
  } bad[] = {
      {"[COLORS]\r\nCURSOR=red\r\n", "'red' is not a valid integer value"},
      {"[SCALES]\r\nCURSORTIME=\r\n", "'' is not a valid integer value"},
      {"[SCALES]\r\nPERCENTMARK=ten\r\n", "'ten' is not a valid floating point value"},
  };
  for (const Bad& b : bad) {
    root_.Write("s/roreriri.ini", b.ini);
    EXPECT_FALSE(ReadSessionTerminalIni(core::State(), root_.Path() + "/s/", texts, &error));
    EXPECT_EQ(error, b.error);
  }
}

// A RORERIRI.INI that is there but cannot be opened or read abandons the start, naming
// the file with the system's reason: the session never runs with the defaults in place
// of its settings. A session without one takes the defaults.
TEST_F(SessionSettings, AnUnreadableFileIsToldNeverTakenForMissing) {
  root_.Write("s/RORERIRI.INI", "[UI]\r\nQUIT=Fin\r\n");
  const std::string folder = root_.Path() + "/s/";
  for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    SCOPED_TRACE(platform::FileCallName(kind));
    SessionMenuTexts texts{"&Quitter", "Run", "Stop", "Stop and send", "Send", "&Action", "N"};
    std::string error;
    platform::FailFileCallForTesting(kind, 1, EIO);
    const bool read = ReadSessionTerminalIni(core::State(), folder, texts, &error);
    platform::FailFileCallForTesting(kind, 0, 0);
    EXPECT_FALSE(read);
    EXPECT_EQ(error, "The settings file \"" + folder +
                         "RORERIRI.INI\" cannot be read: Input/output error");
    EXPECT_EQ(texts.quit, "&Quitter");
  }
  fs::remove(folder + "RORERIRI.INI");
  SessionMenuTexts texts{"&Quitter", "Run", "Stop", "Stop and send", "Send", "&Action", "N"};
  std::string error;
  EXPECT_TRUE(ReadSessionTerminalIni(core::State(), folder, texts, &error)) << error;
  EXPECT_EQ(texts.quit, "&Quitter");
  EXPECT_EQ(core::State().Settings.ColorCursor, 255);
}

class FileModeStart : public test::RunFixture {};

// A file-mode start whose session settings cannot be read ends told, with the file and
// the system's reason, and starts nothing: the disk fails at the first open or read of
// the start's settings, once or for good.
TEST_F(FileModeStart, AnUnreadableSessionSettingsFileEndsTheStartTold) {
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  client.RunSessionPackage(demo_);
  ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
  client.Stopsession1Click();
  client.Scheduler().Run();
  ASSERT_TRUE(client.Scheduler().Tasks().empty());
  const std::string ini = client_.WorkDir + "demo/RORERIRI.INI";
  root_.Write("work/demo/RORERIRI.INI", "[UI]\r\nQUIT=Fin\r\n");
  struct Case {
    platform::FileCall kind;
    uint64_t times;
  } cases[] = {{platform::FileCall::kOpen, 1},
               {platform::FileCall::kRead, 1},
               {platform::FileCall::kOpen, 1000},
               {platform::FileCall::kRead, 1000}};
  view_.resume_answer = ResumeChoice::kKeep;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::FileCallName(c.kind)) + " x" + std::to_string(c.times));
    ui_.messages.clear();
    view_.on_resume_asked = [&] { platform::FailFileCallForTesting(c.kind, 1, EIO, c.times); };
    client.RunSessionPackage(demo_);
    platform::FailFileCallForTesting(c.kind, 0, 0);
    EXPECT_TRUE(client.Scheduler().Tasks().empty());
    EXPECT_EQ(client.State().RunInProgress, 0);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text_utf8,
              "The settings file \"" + ini + "\" cannot be read: Input/output error");
  }
  view_.on_resume_asked = nullptr;
  ui_.messages.clear();
  client.RunSessionPackage(demo_);
  EXPECT_TRUE(ui_.messages.empty()) << Message(0);
  EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
}

// A start removes the run identifier the folder's last delivery left, so that this run
// is delivered under its own. One it cannot look for, or remove, ends the start told:
// left, this run would be delivered under the last one's identifier.
TEST_F(FileModeStart, AnIdentifierLeftThatCannotBeRemovedEndsTheStartTold) {
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  client.RunSessionPackage(demo_);
  client.Stopsession1Click();
  client.Scheduler().Run();
  ASSERT_TRUE(client.Scheduler().Tasks().empty());
  const std::string guid = client_.WorkDir + "demo/guid.txt";
  root_.Write("work/demo/guid.txt", "{last run}\r\n");
  view_.resume_answer = ResumeChoice::kKeep;
  ui_.messages.clear();
  // The disk fails for the look at the name and the folder's listing that follows it.
  view_.on_resume_asked = [&] {
    platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO, 2);
  };
  client.RunSessionPackage(demo_);
  platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(client.State().RunInProgress, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text_utf8, "\"" + guid + "\" cannot be looked at: Input/output error");
  EXPECT_EQ(test::ReadFile(guid), "{last run}\r\n");
  // The disk back, the start removes it.
  view_.on_resume_asked = nullptr;
  ui_.messages.clear();
  client.RunSessionPackage(demo_);
  EXPECT_TRUE(ui_.messages.empty()) << Message(0);
  EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
  EXPECT_FALSE(fs::exists(guid));
}

TEST_F(FileModeStart, UnpacksStartsTheTaskAndOffersToResumeLater) {
  ASSERT_TRUE(fs::exists(demo_));
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  view_.captions[MenuItem::kExitItem] = u"&Quit";
  view_.captions[MenuItem::kFileMenu] = u"&Action";
  client.RunSessionPackage(demo_);
  ClientState& s = client.State();
  // The package has no settings of its own: the terminal's menu texts stay.
  EXPECT_EQ(view_.captions[MenuItem::kExitItem], u"&Quit");
  EXPECT_EQ(view_.captions[MenuItem::kFileMenu], u"&Action");
  ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
  EXPECT_EQ(s.RunInProgress, 1);
  EXPECT_EQ(s.PackagePath, demo_);
  EXPECT_EQ(s.SessionPath, client_.WorkDir + "demo/DEMO.SEA");
  EXPECT_EQ(s.RunBlock, 1);
  EXPECT_EQ(s.RunRepetition, 1);
  EXPECT_FALSE(s.UnpackedFiles.empty());
  EXPECT_TRUE(view_.Enabled(MenuItem::kStopsession1));
  EXPECT_FALSE(view_.Enabled(MenuItem::kExecuter1));
  EXPECT_EQ(view_.resume_asked, 0);
  EXPECT_TRUE(view_.block_dialogs.empty());  // one block, one repetition

  // The same package again: cancelled, then kept.
  client.Stopsession1Click();
  client.Scheduler().Run();
  ASSERT_TRUE(client.Scheduler().Tasks().empty());
  view_.resume_answer = ResumeChoice::kCancel;
  client.RunSessionPackage(demo_);
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(s.RunInProgress, 0);
  view_.resume_answer = ResumeChoice::kKeep;
  client.RunSessionPackage(demo_);
  EXPECT_EQ(s.ResumeRun, 1);
  EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
  EXPECT_EQ(view_.resume_asked, 2);

  // Erasing the answers is asked once more, with OK and Cancel: Cancel starts nothing.
  client.Stopsession1Click();
  client.Scheduler().Run();
  ASSERT_TRUE(client.Scheduler().Tasks().empty());
  view_.resume_answer = ResumeChoice::kErase;
  ui_.messages.clear();
  ui_.answers = {platform::kResultCancel};
  client.RunSessionPackage(demo_);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Confirm deletion of already previously recorded results");
  EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kOkCancel);
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  ui_.answers = {platform::kResultOk};
  client.RunSessionPackage(demo_);
  EXPECT_EQ(s.ResumeRun, 0);
  EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
}

// The "Block / Rep" dialog starts at the block and repetition remembered in lastrep.txt,
// which every package shares: a value outside this package's range (another package's,
// or no number) is replaced by the package's first, so that the dialog, which offers
// nothing below its start, offers the package's own values. Chosen as offered, the run
// kept goes on; the values chosen are remembered.
TEST_F(FileModeStart, TheBlockDialogOffersOnlyThePackagesOwnBlocksAndRepetitions) {
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  client.RunSessionPackage(demo_);
  ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
  client.Stopsession1Click();
  client.Scheduler().Run();
  // Repetitions 1 to 2, blocks 1 to 2.
  root_.Write("work/demo/param.dat", "1\r\n1\r\n1\r\n2\r\n1\r\n2\r\nDEMO.SEA\r\n\r\n\r\n0\r\n");
  struct Case {
    const char* remembered;  // repetition, then block
    int16_t repetition, block;
  } cases[] = {
      {"3\r\n3\r\n", 1, 1}, {"2\r\n1\r\n", 2, 1},  {"2\r\n5\r\n", 2, 1},
      {"0\r\n2\r\n", 1, 2}, {"x\r\n-1\r\n", 1, 1},
  };
  view_.resume_answer = ResumeChoice::kKeep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    // A folder from before runs recorded their block and repetition, which a kept run is
    // offered instead.
    fs::remove(client_.WorkDir + "demo/run_owner.txt");
    root_.Write("work/lastrep.txt", c.remembered);
    view_.block_dialogs.clear();
    view_.block_choice.repetition = c.repetition;
    view_.block_choice.block = c.block;
    client.RunSessionPackage(demo_);
    ASSERT_EQ(view_.block_dialogs.size(), 1u);
    const BlockRepetition& offered = view_.block_dialogs[0];
    EXPECT_EQ(offered.repetition, c.repetition);
    EXPECT_EQ(offered.block, c.block);
    EXPECT_EQ(offered.highest_repetition, 2);
    EXPECT_EQ(offered.highest_block, 2);
    EXPECT_EQ(client.State().ResumeRun, 1);
    EXPECT_EQ(test::ReadFile(client_.WorkDir + "lastrep.txt"),
              std::to_string(c.repetition) + "\r\n" + std::to_string(c.block) + "\r\n");
    client.Stopsession1Click();
    client.Scheduler().Run();
  }
}

// The unpacking shows itself in the window and may be stopped: a first start stopped
// leaves no folder, a restart stopped keeps the answers of the run before; neither says
// anything nor starts a run.
TEST_F(FileModeStart, AStoppedUnpackingStartsNothingAndKeepsWhatWasThere) {
  test::RecordingProgress progress;
  progress.go_on = test::StopAtReport(1);
  view_.progress = &progress;
  root_.Write("work/lastrep.txt", "1\r\n1\r\n");
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  client.RunSessionPackage(demo_);
  ASSERT_EQ(progress.works.size(), 1u);
  EXPECT_EQ(progress.works[0].work, LongWork::kUnpack);
  EXPECT_TRUE(progress.works[0].ended);
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(client.State().RunInProgress, 0);
  EXPECT_TRUE(ui_.messages.empty()) << Message(0);
  EXPECT_FALSE(fs::exists(client_.WorkDir + "demo"));
  EXPECT_TRUE(fs::exists(client_.WorkDir + "lastrep.txt"));

  // Started whole, then restarted from the beginning and stopped.
  progress.go_on = nullptr;
  client.RunSessionPackage(demo_);
  ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
  client.Stopsession1Click();
  client.Scheduler().Run();
  const std::string results = client_.WorkDir + "demo/DEMO.pfr";
  root_.Write("work/demo/DEMO.pfr", "the answers of the first run");
  progress.go_on = test::StopAtReport(1);
  view_.resume_answer = ResumeChoice::kErase;
  ui_.messages.clear();
  client.RunSessionPackage(demo_);
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  ASSERT_EQ(ui_.messages.size(), 1u);  // the confirmation of the erasure, no more
  EXPECT_EQ(test::ReadFile(results), "the answers of the first run");
}

// One start per session folder: a second start of a package while its run lasts says the
// session is running, asks nothing and changes nothing; once the run is stopped the folder
// is free for the next start.
TEST_F(FileModeStart, ASecondStartWhileTheRunLastsChangesNothing) {
  auto tree = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(client_.WorkDir)) {
      std::error_code ec;
      out.insert(e.path().string() + " " +
                 std::to_string(e.is_regular_file(ec) ? e.file_size(ec) : 0) + " " +
                 std::to_string(fs::last_write_time(e.path(), ec).time_since_epoch().count()));
    }
    return out;
  };
  PortableClient first(core::State(), exchange_, view_);
  first.State().WorkDir = client_.WorkDir;
  first.RunSessionPackage(demo_);
  ASSERT_EQ(first.Scheduler().Tasks().size(), 1u);
  const std::set<std::string> before = tree();

  PortableClient second(core::State(), exchange_, view_);
  second.State().WorkDir = client_.WorkDir;
  second.RunSessionPackage(demo_);
  EXPECT_TRUE(second.Scheduler().Tasks().empty());
  EXPECT_EQ(second.State().RunInProgress, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text.rfind("This session is already running", 0), 0u)
      << ui_.messages[0].text;
  EXPECT_EQ(view_.resume_asked, 0);
  EXPECT_EQ(tree(), before);

  first.Stopsession1Click();
  first.Scheduler().Run();
  ASSERT_TRUE(first.Scheduler().Tasks().empty());
  second.RunSessionPackage(demo_);
  EXPECT_EQ(view_.resume_asked, 1);
  EXPECT_EQ(second.Scheduler().Tasks().size(), 1u);
  EXPECT_EQ(second.State().RunInProgress, 1);
}

// A package that cannot be unpacked whole, whose numbers no session can run with, whose
// script cannot run or whose results template no run can use, shows why and starts
// nothing (no run ends, so no empty result is offered for delivery); the session folder
// its start made is gone again, so the next start is a first start.
TEST_F(FileModeStart, DamagedPackagesShowWhyAndStartNothing) {
  const std::string packages = root_.Path() + "/hostile/";
  ASSERT_TRUE(test::WriteHostilePackages(demo_, packages, 4 << 20));
  core::State().PortableConfig.MaxPackageBytes = 4 << 20;
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"over_cap", "unpacks to more than the 4194304 bytes allowed"},
      {"cut_session", "Fichier endommag\xE9"},
      {"negative_reps", "its number of repetitions is -1"},
      {"negative_param", "param.dat, line 1 (first panelist): -1"},
      {"no_script", "The session script \"DEMO.ord\" is not in the package"},
      {"encrypted_script", "The session script \"DEMO.ord\" is encrypted"},
      {"bad_script", "The session script \"DEMO.ord\" cannot be compiled: NEXT ATTENDU (line 2)"},
      {"no_row_column", "The results template \"DEMO.frs\" has no column NS"},
      {"used_template", "The results template \"DEMO.frs\" already holds 3 records"},
      {"wide_template", "The results template \"DEMO.frs\" has 5000 columns"},
      {"encrypted_session", "The session file \"DEMO.SEA\" is encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.messages.clear();
    PortableClient client(core::State(), exchange_, view_);
    client.State().WorkDir = client_.WorkDir;
    client.RunSessionPackage(packages + c.name + ".spo");
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].text.find(c.error), std::string::npos) << ui_.messages[0].text;
    EXPECT_TRUE(client.Scheduler().Tasks().empty());
    EXPECT_EQ(client.State().RunInProgress, 0);
    client.Timer1Timer();
    EXPECT_EQ(view_.just_stopped_posted, 0);
    EXPECT_FALSE(fs::exists(client_.WorkDir + c.name));
  }
}

// A run of a package whose panelists identify themselves, the scripted panelist at the
// terminal, on a fake clock.
class IdentifyingRun : public test::RunFixture {
 protected:
  void SetUp() override {
    test::RunFixture::SetUp();
    link::InitExchangeState(exchange_);
    core::ResetMsClockForTesting();
    platform::SetTickSource(&ticks_);
  }
  void TearDown() override {
    script::ResetScriptRunTimeForTesting();
    platform::SetTickSource(nullptr);
    test::RunFixture::TearDown();
  }

  // The task whose page is waiting: the one not held.
  static const session::tsksea* Showing(PortableClient& client) {
    for (const auto& t : client.Scheduler().Tasks()) {
      auto* task = dynamic_cast<const session::tsksea*>(t.get());
      if (task && !task->Held && task->Running) return task;
    }
    return nullptr;
  }

  // Runs the tasks, the panelist answering, until a page of the session task (not the
  // identification's) waits, or with `to_the_end` until no task is left; false when the
  // run ends or stalls first.
  bool Drive(PortableClient& client, testkit::ScriptedPanelist& panelist, bool to_the_end = false) {
    panelist.ticks = &ticks_;
    for (int pass = 0; pass < 100'000; ++pass) {
      const script::PassOutlook outlook = client.Scheduler().RunPass();
      if (outlook.task_count == 0) return to_the_end;
      if (outlook.ready) continue;
      if (!to_the_end && exchange_.Mailbox.PageWaiting() && Showing(client) &&
          !Showing(client)->MainTask) {
        return true;
      }
      if (panelist.Serve()) continue;
      if (!outlook.timed) return false;
      const double now = core::MsClock();
      if (outlook.wake_at >= now) ticks_.Advance(uint32_t(outlook.wake_at - now) + 1);
    }
    return false;
  }

  platform::FakeTickSource ticks_{1000, 1};
};

// A run left after its panelist was accepted goes on with his session when "Keep previous
// answers" resumes it, whichever way he identified himself: on identification pages, or
// in an identification session with its panel table (where the session task stayed held,
// and no page came, for good).
TEST_F(IdentifyingRun, AResumedRunGoesOnWithThePanelistAcceptedBeforeThePause) {
  for (const char* name : {"ident_pages", "ident_session"}) {
    SCOPED_TRACE(name);
    const std::string package = std::string(VORN_BINARY_DIR) + "/demo/" + name + ".spo";
    {
      testkit::ScriptedPanelist panelist(exchange_);
      link::ResetPageIntake(core::State(), exchange_, panelist.form);
      PortableClient client(core::State(), exchange_, view_);
      client.State().WorkDir = client_.WorkDir;
      client.RunSessionPackage(package);
      ASSERT_EQ(client.Scheduler().Tasks().size(), 2u);
      ASSERT_TRUE(Drive(client, panelist));
      EXPECT_EQ(panelist.pages, 2);  // the two identification pages
      // The window closed with the run in progress: its checkpoints stay.
      client.Scheduler().Tasks().clear();
    }
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    link::InitExchangeState(exchange_);
    exchange_.Mailbox.Restart();  // the next process's terminal starts empty
    view_.resume_answer = ResumeChoice::kKeep;
    PortableClient client(core::State(), exchange_, view_);
    client.State().WorkDir = client_.WorkDir;
    client.RunSessionPackage(package);
    ASSERT_EQ(client.Scheduler().Tasks().size(), 2u);
    EXPECT_EQ(client.State().ResumeRun, 1);
    ASSERT_TRUE(Drive(client, panelist));
    // The first panelist's session, at its first page: no identification shown again.
    EXPECT_EQ(panelist.pages, 0);
    EXPECT_EQ(Showing(client)->Position, 1);
    EXPECT_EQ(Showing(client)->CurrentPageNumber, 1);
    EXPECT_TRUE(ui_.messages.empty()) << Message(0);
    client.Scheduler().Tasks().clear();
    exchange_.Mailbox.Restart();
  }
}

// What an identification page shows as it comes: the name chosen in its list, or the
// password typed in its text input.
std::string ShownOnIdentificationPage(const link::PageState& page) {
  if (!page.ch_att2.empty()) return "chosen " + std::to_string(page.ListChosenEntry);
  if (!page.en_tx.empty()) {
    const std::string& text = page.en_tx[0].Text;
    return "password \"" + text.substr(0, text.find_last_not_of(' ') + 1) + "\"";
  }
  return "session page";
}

// An identification page shown again shows the name the panelist chose (going back from
// the password to the names, on the package with the way back on the password's page),
// and its password starts empty every time, also after a refused password, when the
// identification starts again with no name chosen. The panelist keeps the name shown (or
// chooses it again), types his password again, and his session starts with that name.
TEST_F(IdentifyingRun, ShownAgainTheNamesShowTheChoiceAndThePasswordStartsEmpty) {
  const struct {
    const char* package;
    // What the panelist does on the first two pages: the second name, then the password
    // left with the previous-page button, or a wrong password.
    bool goes_back;
    const char* names_again;  // what the names show the second time
  } cases[] = {{"ident_pages_back", true, "chosen 2"}, {"ident_pages", false, "chosen 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    const std::string package = std::string(VORN_BINARY_DIR) + "/demo/" + c.package + ".spo";
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    PortableClient client(core::State(), exchange_, view_);
    client.State().WorkDir = client_.WorkDir;
    std::vector<std::string> shown;
    int32_t chosen_shown = 0;
    panelist.received = [&](const link::PageState& page) {
      shown.push_back(ShownOnIdentificationPage(page));
      chosen_shown = page.ListChosenEntry;
    };
    panelist.adjust = [&](link::PageState& page) {
      if (panelist.pages == 0) page.ListChosenEntry = 2;
      if (panelist.pages == 1 && c.goes_back) {
        ASSERT_TRUE(mainform::PressPreviousPageButtons(page));
        page.CurrentPageNo = 1;
      }
      if (panelist.pages == 1 && !c.goes_back) page.en_tx[0].Text = "wrong";
      // The names shown again: the one shown stays chosen, or he chooses his again.
      if (panelist.pages == 2) page.ListChosenEntry = chosen_shown != 0 ? chosen_shown : 2;
    };
    client.RunSessionPackage(package);
    ASSERT_TRUE(Drive(client, panelist));
    EXPECT_EQ(shown, (std::vector<std::string>{"chosen 0", "password \"\"", c.names_again,
                                               "password \"\""}));
    ASSERT_NE(Showing(client), nullptr);
    EXPECT_EQ(Showing(client)->Position, 2) << "the name chosen";
    client.Scheduler().Tasks().clear();
    exchange_.Mailbox.Restart();
    std::filesystem::remove_all(client_.WorkDir);
    std::filesystem::create_directories(client_.WorkDir);
  }
}

// The list of names of the identification pages holds a previous-page button: the
// script the terminal writes for them goes back from that page to itself, and not from
// the password's page, whose only button is the next-page one. Pressed on the list's
// first showing, before a name is chosen, the button shows the list again; the name then
// chosen is accepted after the password, and his session starts.
TEST_F(IdentifyingRun, PreviousPageOnTheListOfNamesShowsTheListAgain) {
  const std::string package = std::string(VORN_BINARY_DIR) + "/demo/ident_pages.spo";
  testkit::ScriptedPanelist panelist(exchange_);
  link::ResetPageIntake(core::State(), exchange_, panelist.form);
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  std::vector<std::string> shown;
  panelist.adjust = [&](link::PageState& page) {
    shown.push_back((Showing(client)->MainTask ? "i" : "") +
                    std::to_string(Showing(client)->CurrentPageNumber));
    if (panelist.pages == 0) {
      // Left at once: nothing chosen goes back.
      page.ListChosenEntry = 0;
      ASSERT_TRUE(mainform::PressPreviousPageButtons(page));
      page.CurrentPageNo = 1;
    }
  };
  client.RunSessionPackage(package);
  EXPECT_EQ(test::ReadFile(client_.WorkDir + "ident_pages/__identification.ord"),
            "10 PAGE(1)\r\nIF PREVP=1 THEN GOTO 10\r\n20 PAGE(2)\r\n");
  ASSERT_TRUE(Drive(client, panelist));
  EXPECT_EQ(shown, (std::vector<std::string>{"i1", "i1", "i2"}));
  EXPECT_EQ(Showing(client)->Position, 1);
  EXPECT_EQ(Showing(client)->CurrentPageNumber, 1);
  EXPECT_TRUE(ui_.messages.empty()) << Message(0);
}

// A run whose session ended (every panelist has had his run) but whose window closed
// before its results were delivered: started again and kept, it ends at once, as it had,
// with its three rows, instead of holding its session task for a panelist who never
// comes.
TEST_F(IdentifyingRun, ARunThatHadEndedEndsAgainWhenKept) {
  const std::string package = std::string(VORN_BINARY_DIR) + "/demo/ident_pages.spo";
  {
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    PortableClient client(core::State(), exchange_, view_);
    client.State().WorkDir = client_.WorkDir;
    client.RunSessionPackage(package);
    ASSERT_TRUE(Drive(client, panelist, true));
    EXPECT_EQ(panelist.pages, 24);
  }
  testkit::ScriptedPanelist panelist(exchange_);
  link::ResetPageIntake(core::State(), exchange_, panelist.form);
  link::InitExchangeState(exchange_);
  exchange_.Mailbox.Restart();  // the next process's terminal starts empty
  view_.resume_answer = ResumeChoice::kKeep;
  PortableClient client(core::State(), exchange_, view_);
  client.State().WorkDir = client_.WorkDir;
  client.RunSessionPackage(package);
  EXPECT_EQ(client.State().ResumeRun, 1);
  ASSERT_TRUE(Drive(client, panelist, true));
  EXPECT_EQ(panelist.pages, 0);
  EXPECT_EQ(
      core::CountResultRecords(platform::Utf8ToCp1252(client_.WorkDir) + "ident_pages/DEMO.pfr"),
      3);
  EXPECT_TRUE(ui_.messages.empty()) << Message(0);
}

// The runs kept in session folders, and the starts that meet them.
class KeptRunOwner : public IdentifyingRun {
 protected:
  // Every file of `folder` and its content.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file()) out[e.path().string()] = test::ReadFile(e.path().string());
    }
    return out;
  }

  // A start of `package` in a new process with "Keep previous answers", its tasks run
  // until a page of the session task waits; the pages the panelist answered on the way.
  int KeepAndDrive(const std::string& package, std::unique_ptr<PortableClient>& client) {
    exchange_.Mailbox.Restart();  // the next process's terminal starts empty
    link::InitExchangeState(exchange_);
    panelist_ = std::make_unique<testkit::ScriptedPanelist>(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist_->form);
    view_.resume_answer = ResumeChoice::kKeep;
    client = std::make_unique<PortableClient>(core::State(), exchange_, view_);
    client->State().WorkDir = client_.WorkDir;
    client->RunSessionPackage(package);
    if (client->Scheduler().Tasks().empty()) return -1;
    EXPECT_TRUE(Drive(*client, *panelist_));
    return panelist_->pages;
  }

  static const session::tsksea* SessionTask(PortableClient& client) {
    for (const auto& t : client.Scheduler().Tasks()) {
      auto* task = dynamic_cast<const session::tsksea*>(t.get());
      if (task && !task->MainTask) return task;
    }
    return nullptr;
  }

  std::unique_ptr<testkit::ScriptedPanelist> panelist_;
};

// A run belongs to the package that started it. Another package of the same file name,
// whose session folder is the same, is told whose run the folder holds and starts
// nothing, whether that run was stopped or its window closed in the middle of it: not
// asked whether to keep or erase answers that are not its own, every file of the folder
// as it was; its own package then resumes the run with the panelist it had accepted. The
// same package from another folder (the same bytes) resumes it, and so does the package
// of a folder from before runs recorded their package.
TEST_F(KeptRunOwner, AKeptRunGoesOnOnlyForThePackageThatStartedIt) {
  const std::string demo = std::string(VORN_BINARY_DIR) + "/demo/";
  const std::string a = root_.Path() + "/a/taste.spo", b = root_.Path() + "/b/taste.spo",
                    c = root_.Path() + "/c/taste.spo";
  for (const auto& [from, to] :
       {std::pair{"ident_pages.spo", a}, {"demo.spo", b}, {"ident_pages.spo", c}}) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(demo + from, to);
  }
  const std::string folder = client_.WorkDir + "taste/";
  const struct {
    const char* name;
    bool stopped;  // else the window closed with the run in progress
    const std::string& start;
    bool recorded;  // the folder holds the record of its run's package
    bool resumed;
  } cases[] = {
      {"another package, the run stopped", true, b, true, false},
      {"another package, the window closed", false, b, true, false},
      {"the same package from another folder", false, c, true, true},
      {"the package of a folder from before the records", false, a, false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(client_.WorkDir);
    fs::create_directories(client_.WorkDir);
    {
      std::unique_ptr<PortableClient> first;
      view_.resume_asked = 0;
      ASSERT_EQ(KeepAndDrive(a, first), 2);  // the two identification pages
      ASSERT_EQ(view_.resume_asked, 0);
      if (k.stopped) {
        first->Stopsession1Click();
        first->Scheduler().Run();
      }
      first->Scheduler().Tasks().clear();
    }
    ASSERT_TRUE(fs::exists(folder + "checkpoint.0"));
    if (!k.recorded) fs::remove(folder + "run_owner.txt");
    const auto before = Files(folder);
    ui_.messages.clear();

    std::unique_ptr<PortableClient> next;
    const int pages = KeepAndDrive(k.start, next);
    if (k.resumed) {
      EXPECT_EQ(view_.resume_asked, 1);
      EXPECT_EQ(next->State().ResumeRun, 1);
      EXPECT_EQ(pages, 0) << "the identification shown again";
      ASSERT_NE(Showing(*next), nullptr);
      EXPECT_EQ(Showing(*next)->Position, 1);
      EXPECT_TRUE(ui_.messages.empty()) << Message(0);
      next->Scheduler().Tasks().clear();
      continue;
    }
    EXPECT_EQ(pages, -1) << "started";
    EXPECT_EQ(next->State().RunInProgress, 0);
    EXPECT_EQ(view_.resume_asked, 0);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text,
              "The session folder \"" + folder +
                  "\" holds the run of another package of the same name, started from \"" + a +
                  "\". Its answers stay there: start that package again to go on with its run "
                  "or to send its results. This package (\"" +
                  b +
                  "\") was not started and nothing was changed; to run it, move that folder out "
                  "of the work folder first.");
    EXPECT_EQ(Files(folder), before);
    next.reset();

    std::unique_ptr<PortableClient> own;
    ui_.messages.clear();
    EXPECT_EQ(KeepAndDrive(a, own), 0);
    EXPECT_EQ(own->State().ResumeRun, 1);
    ASSERT_NE(Showing(*own), nullptr);
    EXPECT_EQ(Showing(*own)->Position, 1);
    EXPECT_TRUE(ui_.messages.empty()) << Message(0);
    own->Scheduler().Tasks().clear();
  }
}

// A run goes on under the block and repetition it was started with. Kept, it is offered
// them in the "Block / Rep" dialog, whatever lastrep.txt, which every package shares, says
// (another package's unpacking removes it, another's choice rewrites it), and, taken, its
// panelist goes on in that repetition; another repetition chosen starts afresh, the kept
// run's checkpoint gone.
TEST_F(KeptRunOwner, AKeptRunGoesOnUnderItsOwnRepetition) {
  // The identification pages' package with repetitions 1 and 2.
  const std::string package = root_.Path() + "/reps.spo";
  root_.Write("param.dat", "1\r\n3\r\n1\r\n2\r\n1\r\n1\r\nDEMO.SEA\r\n\r\n\r\n0\r\n");
  int status = -1;
  test::RunCommand(
      std::string(VORN_PYTHON) + " " +
          test::Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/replace_package_member.py") +
          " " + test::Quoted(std::string(VORN_BINARY_DIR) + "/demo/ident_pages.spo") + " " +
          test::Quoted(package) + " param.dat " + test::Quoted(root_.Path() + "/param.dat"),
      &status);
  ASSERT_EQ(status, 0);
  const struct {
    const char* name;
    const char* lastrep;  // what lastrep.txt holds at the start; none: removed
    bool as_offered;      // else repetition 1 chosen
    int repetition;
    bool resumed;
  } cases[] = {
      {"lastrep.txt removed", nullptr, true, 2, true},
      {"another package's choice in lastrep.txt", "1\r\n1\r\n", true, 2, true},
      {"repetition 1 chosen", nullptr, false, 1, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(client_.WorkDir);
    fs::create_directories(client_.WorkDir);
    {
      std::unique_ptr<PortableClient> first;
      view_.block_choice_as_offered = false;
      view_.block_choice.repetition = 2;
      view_.block_choice.block = 1;
      ASSERT_EQ(KeepAndDrive(package, first), 2);
      ASSERT_EQ(SessionTask(*first)->Repetition, 2);
      first->Scheduler().Tasks().clear();
    }
    if (k.lastrep) {
      root_.Write("work/lastrep.txt", k.lastrep);
    } else {
      fs::remove(client_.WorkDir + "lastrep.txt");
    }
    view_.block_dialogs.clear();
    view_.block_choice_as_offered = k.as_offered;
    view_.block_choice.repetition = 1;
    std::unique_ptr<PortableClient> kept;
    const int pages = KeepAndDrive(package, kept);
    ASSERT_EQ(view_.block_dialogs.size(), 1u);
    EXPECT_EQ(view_.block_dialogs[0].repetition, 2);
    EXPECT_EQ(kept->State().ResumeRun, k.resumed ? 1 : 0);
    EXPECT_EQ(kept->State().RunRepetition, k.repetition);
    ASSERT_NE(SessionTask(*kept), nullptr);
    EXPECT_EQ(SessionTask(*kept)->Repetition, k.repetition);
    // The panelist accepted goes on; a fresh run identifies its first panelist.
    EXPECT_EQ(pages, k.resumed ? 0 : 2);
    EXPECT_TRUE(ui_.messages.empty()) << Message(0);
    kept->Scheduler().Tasks().clear();
  }
}

}  // namespace
}  // namespace vorn::portable
