// The portable client's form without widgets: settings from the settings store, the
// command line, the scheduler drive and the end of a run, stopping, pausing and closing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "core/state.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "portable/client.h"
#include "portable/delivery/delivery_fixture.h"
#include "script/scheduler.h"
#include "script/tskdat2.h"
#include "session/tsksea.h"
#include "support/mailbox_fixtures.h"
#include "support/task_state.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using platform::SettingsStore;

// A task that runs for a number of steps.
class CountingTask : public script::tskdat2 {
 public:
  // The task counts as running from its construction, so a test can put it straight into the
  // scheduler's list without a start.
  explicit CountingTask(int steps) : left_(steps) { Running = 1; }
  bool Step() override {
    // The count goes down before it is compared, so the last step still reports true while it
    // clears Running. With 3 steps left_ goes 2, 1, 0 and the third call ends the task; a count of
    // 0 or 1 ends at the first call.
    if (--left_ <= 0) Running = 0;
    return true;
  }
  void Dispose() override {}

 private:
  int left_;
};

// Puts the settings store, the root folder and the documents folder of the client under the
// fixture's temporary root, so that what a start reads and writes stays within the test. Tests
// drive the client by calling its handlers directly and look at the effects in the recording view,
// the message list and the files.
class Client : public test::DeliveryFixture {
 protected:
  // The base fixture goes first. The root folder's path is set in the shared core state as well as
  // made on disk, because a client reads VORNP.INI from there. ClosingAWebRun calls this again for
  // its cases, so it has to bear being run more than once in a test.
  void SetUp() override {
    DeliveryFixture::SetUp();
    script::ResetScriptRunTimeForTesting();
    places_.store_folder = root_.Path() + "/store/";
    core::State().RootDir = root_.Path() + "/root/";
    fs::create_directories(root_.Path() + "/root");
  }
  void TearDown() override {
    script::ResetScriptRunTimeForTesting();
    DeliveryFixture::TearDown();
  }
  // Opens the same key in the same folder as the client under test. What a test reads through it
  // comes from the store and not from the settings the client holds in memory.
  SettingsStore Key() {
    return *SettingsStore::Open(kPortableKey, SettingsStore::Mode::kReadWrite, nullptr,
                                places_.store_folder);
  }
  // Stands in for a started session: the task goes into the scheduler without a package, and
  // RunInProgress is left as it was. A test that depends on that flag sets it itself.
  static void AddTask(PortableClient& client, int steps) {
    client.Scheduler().Tasks().push_back(std::make_unique<CountingTask>(steps));
  }

  // Built from root_, which belongs to the base class and therefore exists before this member is
  // initialised. The value ends with a slash, which the stored "%XDG_DOCUMENTS_DIR%out" below
  // relies on.
  test::ScopedEnv documents_{"XDG_DOCUMENTS_DIR", root_.Path() + "/docs/"};
  ClientPlaces places_;
};

// The two starts share one store folder. The first client is gone before the second block writes
// its values, and the state is reset between them, so the second set of expectations cannot be met
// by settings left in memory.
TEST_F(Client, SettingsComeFromTheStoreWithTheirBuiltInValues) {
  {  // No key: built-in values, a new terminal code written back.
    PortableClient client(core::State(), exchange_, view_, places_);
    ASSERT_TRUE(client.FormShow());
    const core::PortableSettings& c = core::State().PortableConfig;
    EXPECT_EQ(client.State().WorkDir, root_.Path() + "/docs/Vorn Portable/data/");
    EXPECT_TRUE(fs::is_directory(client.State().WorkDir));
    EXPECT_EQ(c.DestinationFolder, root_.Path() + "/docs/Vorn Portable/outdata/");
    EXPECT_TRUE(fs::is_directory(c.DestinationFolder));
    EXPECT_EQ(c.TerminalCode.size(), 16u);
    // Without a stored name the terminal goes by its new code.
    EXPECT_EQ(c.TerminalName, c.TerminalCode);
    EXPECT_EQ(c.SmtpPort, 25);
    EXPECT_EQ(c.AskForDestination, 0);
    EXPECT_EQ(c.MaxPackageBytes, core::kDefaultMaxPackageBytes);
    EXPECT_EQ(c.ScriptFileBudget, core::kDefaultScriptFileBudget);
    // The code must reach the store and not just the settings in memory: a later start takes the
    // stored one, as the second block shows, so the terminal keeps its code.
    EXPECT_EQ(Key().ReadText("TERMINALCODE").value, c.TerminalCode);
    EXPECT_FALSE(view_.Visible(MenuItem::kPausesession1));
    EXPECT_FALSE(view_.Visible(MenuItem::kConnecttovorn1));
    EXPECT_TRUE(view_.Enabled(MenuItem::kExecuter1));
    EXPECT_FALSE(view_.Enabled(MenuItem::kStopsession1));
    EXPECT_EQ(view_.captions[MenuItem::kExecuter1], u"&Run session");
  }
  {  // Stored values; unreadable numbers take their defaults; the password stays sealed.
    SettingsStore key = Key();
    EXPECT_TRUE(key.WriteText("PORTABLEWORKDIR", root_.Path() + "/work"));
    // The variable between percent signs is replaced by its value: root/docs/ followed by "out"
    // gives root/docs/out, and the client adds the closing slash expected below.
    EXPECT_TRUE(key.WriteText("PORTABLEDESTDIR", "%XDG_DOCUMENTS_DIR%out"));
    EXPECT_TRUE(key.WriteInt32("ASKFORDESTINATION", 0));
    EXPECT_TRUE(key.WriteText("TERMINALCODE", "0000AABBCCDDEEFF"));
    EXPECT_TRUE(key.WriteText("TERMINALNAME", "Booth 3"));
    // Text where a number belongs. MAILTYPE then falls back to 0, and SCRIPTFILEMB below to the
    // built-in budget, without the start failing.
    EXPECT_TRUE(key.WriteText("MAILTYPE", "one"));
    EXPECT_TRUE(key.WriteText("SMTPSERVER", "smtp.example.org"));
    EXPECT_TRUE(key.WriteText("Outlookpass", "{vorn-sealed-1}abc"));
    // Longer than the setting keeps: of these 21 characters the first 15 remain,
    // "sessionfile-ext".
    EXPECT_TRUE(key.WriteText("SessionExt", "sessionfile-extension"));
    EXPECT_TRUE(key.WriteInt32("MAXPACKAGEMB", 64));
    EXPECT_TRUE(key.WriteText("SCRIPTFILEMB", "lots"));
    // Names one menu text only. The run item takes it, while the stop item keeps its built-in
    // caption.
    root_.Write("root/VORNP.INI", "[UI]\r\nRUNSESSION=Lancer\r\n");
    // The reset also drops the root folder, so it is set again before the client looks for
    // VORNP.INI there.
    core::ResetStateForTesting();
    core::State().RootDir = root_.Path() + "/root/";
    PortableClient client(core::State(), exchange_, view_, places_);
    ASSERT_TRUE(client.FormShow());
    const core::PortableSettings& c = core::State().PortableConfig;
    EXPECT_EQ(client.State().WorkDir, root_.Path() + "/work/");
    EXPECT_EQ(c.DestinationFolder, root_.Path() + "/docs/out/");  // mail kind 0: a folder made
    // The stored 0 comes out as 1, while the start with nothing stored gave 0: this setting is not
    // a plain copy of the stored number.
    EXPECT_EQ(c.AskForDestination, 1);
    EXPECT_EQ(c.TerminalCode, "0000AABBCCDDEEFF");
    EXPECT_EQ(c.TerminalName, "Booth 3");
    EXPECT_EQ(c.MailType, 0);
    EXPECT_EQ(c.SmtpPort, 25);
    EXPECT_EQ(c.SmtpServer, "smtp.example.org");
    EXPECT_EQ(c.OutlookPass, "{vorn-sealed-1}abc");
    EXPECT_EQ(c.SessionExt, "sessionfile-ext");
    // The store holds megabytes and the setting bytes: 64 shifted left by 20 is 67108864. The
    // 64-bit type keeps the shift from overflowing for larger values.
    EXPECT_EQ(c.MaxPackageBytes, int64_t(64) << 20);
    EXPECT_EQ(c.ScriptFileBudget, core::kDefaultScriptFileBudget);
    EXPECT_EQ(view_.captions[MenuItem::kExecuter1], u"Lancer");
    EXPECT_EQ(view_.captions[MenuItem::kStopsession1], u"&Stop session");
  }
}

// The terminal's settings at its start: a store key or a VORNP.INI that is there but
// cannot be opened or read ends the start, told with the file and the system's reason,
// and closes the window; it is never taken for a missing one, whose built-in values would
// stand for the user's work folder, name and menu texts. Each open and each read of the
// start fails once in turn: the start ends so, or goes on with the settings of a start
// without the failure.
TEST_F(Client, UnreadableSettingsEndTheStartNeverTakenForMissing) {
  {
    SettingsStore key = Key();
    ASSERT_TRUE(key.WriteText("PORTABLEWORKDIR", root_.Path() + "/work"));
    ASSERT_TRUE(key.WriteText("TERMINALCODE", "0000AABBCCDDEEFF"));
    ASSERT_TRUE(key.WriteText("TERMINALNAME", "Booth 3"));
  }
  root_.Write("root/VORNP.INI", "[UI]\r\nRUNSESSION=Lancer\r\n");
  struct Started {
    bool ok;
    std::string work, name;
    std::u16string run;
  };
  // Makes a start independent of the one before: state, view and messages are cleared, while the
  // store and the INI file on disk stay. The results are copied out because the client ends with
  // the call.
  auto start = [&] {
    core::ResetStateForTesting();
    core::State().RootDir = root_.Path() + "/root/";
    view_ = test::RecordingView();
    ui_.messages.clear();
    PortableClient client(core::State(), exchange_, view_, places_);
    const bool ok = client.FormShow();
    return Started{ok, client.State().WorkDir, core::State().PortableConfig.TerminalName,
                   view_.captions[MenuItem::kExecuter1]};
  };
  // The start without a failure is the measure for the rest of the test: a start that survives a
  // failed call must give exactly these values.
  const Started straight = start();
  ASSERT_TRUE(straight.ok);
  EXPECT_EQ(straight.work, root_.Path() + "/work/");
  EXPECT_EQ(straight.name, "Booth 3");
  EXPECT_EQ(straight.run, u"Lancer");
  const std::string store_file = Key().FilePath();
  const std::string ini_file = root_.Path() + "/root/VORNP.INI";
  for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    // The counter runs on through the process, so the calls of one start are the difference around
    // it. That number bounds the loop below, which lets call 1, then 2, up to the last one fail.
    const uint64_t before = platform::FileCallCount(kind);
    start();
    const uint64_t calls = platform::FileCallCount(kind) - before;
    std::set<std::string> told;
    for (uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(platform::FileCallName(kind)) + " " + std::to_string(n));
      platform::FailFileCallForTesting(kind, n, EIO);
      const Started s = start();
      // Disarmed at once, so that a failure the start did not reach cannot strike a later file
      // call of the test.
      platform::FailFileCallForTesting(kind, 0, 0);
      // A failed call need not end the start, but then it must have made no difference: no
      // message, and the same folder, name and menu text. A built-in value in place of a stored
      // one would show here.
      if (s.ok) {
        EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text_utf8;
        EXPECT_EQ(s.work, straight.work);
        EXPECT_EQ(s.name, straight.name);
        EXPECT_EQ(s.run, straight.run);
        continue;
      }
      EXPECT_EQ(view_.closed, 1);
      // Fatal on a mismatch, because the next line takes the first message.
      ASSERT_EQ(ui_.messages.size(), 1u);
      const std::string& text = ui_.messages[0].text_utf8;
      bool names_its_file = false;
      // The two files are reported in different wordings, the path followed by a colon or the
      // quoted path with "cannot be read". Either one counts, provided the path and the system's
      // reason stand together.
      for (const std::string& file : {store_file, ini_file}) {
        if (text.find(file + ": Input/output error") != std::string::npos ||
            text.find(file + "\" cannot be read: Input/output error") != std::string::npos) {
          told.insert(file);
          names_its_file = true;
        }
      }
      EXPECT_TRUE(names_its_file) << text;
    }
    // Both files must have been named for this kind of call. Without this check the loop would
    // also pass if no failure ever ended a start.
    EXPECT_EQ(told, (std::set<std::string>{store_file, ini_file}));
  }
}

TEST(ClientCommandLine, WhatEachArgumentListStarts) {
  test::TempDir dir;
  const std::string spo = dir.Write("T.spo", "zip");
  const std::string own = dir.Write("T.SES", "zip");
  // Two links in one file: only the first line may count, so C2 must not appear in the result.
  const std::string link_file =
      dir.Write("go.lnk", "http://s/Dravik.exe?ID=C1\r\nhttp://other/Dravik.exe?ID=C2\r\n");
  // The html flag follows from a second argument, whatever it says, once a closing /R= has been
  // taken off. So a link with only /R= after it gives false, with "pages" between them true, and a
  // /R= that is not last becomes the link itself with the package as its second argument.
  struct Case {
    std::vector<std::string> args;
    CommandLine::Kind kind;
    std::string package, link;
    bool html;
  } cases[] = {
      {{}, CommandLine::Kind::kNone, "", "", false},
      {{spo}, CommandLine::Kind::kFile, spo, "", false},
      {{own}, CommandLine::Kind::kFile, own, "", false},
      {{link_file}, CommandLine::Kind::kWeb, "", "http://s/Dravik.exe?ID=C1", false},
      {{dir.Path() + "/missing.spo"},
       CommandLine::Kind::kWeb,
       "",
       dir.Path() + "/missing.spo",
       false},
      // The root folder, written last, is the start-up's, whatever comes before it.
      {{spo, "/R=/opt/vorn"}, CommandLine::Kind::kFile, spo, "", false},
      {{"/R=/opt/vorn"}, CommandLine::Kind::kNone, "", "", false},
      {{"http://s/Dravik.exe?ID=C1", "/R=/opt/vorn"},
       CommandLine::Kind::kWeb,
       "",
       "http://s/Dravik.exe?ID=C1",
       false},
      {{"http://s/vorn.asp?ID=C1", "pages", "/R=/opt/vorn"},
       CommandLine::Kind::kWeb,
       "",
       "http://s/vorn.asp?ID=C1",
       true},
      // Not last: an argument like any other.
      {{"/R=/opt/vorn", spo}, CommandLine::Kind::kWeb, "", "/R=/opt/vorn", true},
  };
  for (const Case& c : cases) {
    // "ses" is the client's own package extension here. T.SES is recognised by it despite its
    // case, and .spo files are taken as packages beside it.
    CommandLine line = ParseCommandLine(c.args, "ses");
    EXPECT_EQ(line.kind, c.kind) << c.args[0];
    EXPECT_EQ(line.package, c.package);
    EXPECT_EQ(line.link, c.link);
    EXPECT_EQ(line.html, c.html);
  }
  // The standard extension, in either case, or an empty one gives a single entry; another
  // extension is listed first with .spo after it.
  EXPECT_EQ(PackageFilter("spo"), "Sessions (*.spo)|*.spo");
  EXPECT_EQ(PackageFilter("SPO"), "Sessions (*.spo)|*.spo");
  EXPECT_EQ(PackageFilter(""), "Sessions (*.spo)|*.spo");
  EXPECT_EQ(PackageFilter("ses"), "Sessions (*.ses)|*.ses|Sessions (*.spo)|*.spo");
}

// What vornp refuses before any window: whatever would be taken for a web link that
// has no server page or no code, a mistyped package path first among them.
TEST(ClientCommandLine, WhatCanStartNothingIsNamed) {
  test::TempDir dir;
  const std::string spo = dir.Write("T.spo", "zip");
  const std::string good_link = dir.Write("go.lnk", "http://s/vorn.asp?ID=C1\n");
  const std::string bad_link = dir.Write("notes.txt", "http://s/index.html\n");
  const std::string no_such =
      "\": no such session package or link file, and not a web link (a "
      "link to Dravik.exe or vorn.asp with ID=)";
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: none
    // The first call of this kind fails with `error` (0: none fails): a file the system
    // cannot look at or read is told with its reason, never blamed on its contents.
    int error = 0;
    // An entry that gives an error without a call means a failed look. ENOENT from that look
    // counts as a missing file and gets the "no such" text, while EACCES and EIO are told as they
    // are; a web link with page and code is accepted even then.
    platform::FileCall call = platform::FileCall::kLook;
  } cases[] = {
      {{}, ""},
      {{"/R=" + dir.Path() + "/"}, ""},
      {{spo}, ""},
      {{spo, "/R=" + dir.Path() + "/"}, ""},
      {{good_link}, ""},
      {{"http://s/Dravik.exe?ID=C1", "pages"}, ""},
      {{dir.Path() + "/Missing.spo"},
       "\"" + dir.Path() +
           "/Missing.spo\": no such session package or link file, and not a web link (a link to "
           "Dravik.exe or vorn.asp with ID=)"},
      {{bad_link},
       "\"" + bad_link +
           "\" is not a session package (.spo), and its first line is not a web link"},
      {{"http://s/vorn.asp?id=C1"},
       "\"http://s/vorn.asp?id=C1\": no such session package or link file, and not a web link (a "
       "link to Dravik.exe or vorn.asp with ID=)"},
      {{"--halp"},
       "\"--halp\": no such session package or link file, and not a web link (a link to "
       "Dravik.exe or vorn.asp with ID=)"},
      {{good_link}, "\"" + good_link + "\" cannot be looked at: " + std::strerror(EACCES), EACCES},
      {{spo}, "\"" + spo + "\" cannot be looked at: " + std::strerror(EIO), EIO},
      {{good_link},
       "\"" + good_link + "\" cannot be read: " + std::strerror(EIO),
       EIO,
       platform::FileCall::kOpen},
      {{good_link},
       "\"" + good_link + "\" cannot be read: " + std::strerror(EIO),
       EIO,
       platform::FileCall::kRead},
      // A look that finds nothing, and a web link the system cannot look at as a file.
      {{good_link}, "\"" + good_link + no_such, ENOENT},
      {{"http://s/Dravik.exe?ID=C1"}, "", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    // Armed just before parsing and disarmed right after the check, so the failure covers both:
    // the kind is decided in the first and the problem worded in the second.
    if (c.error != 0) platform::FailFileCallForTesting(c.call, 1, c.error);
    const auto problem = CommandLineProblem(ParseCommandLine(c.args, "ses"));
    platform::FailFileCallForTesting(c.call, 0, 0);
    EXPECT_EQ(problem.value_or(""), c.problem) << std::strerror(c.error);
  }
}

TEST_F(Client, WebLinkStartsOnlyWithServerPageAndCode) {
  PortableClient client(core::State(), exchange_, view_, places_);
  std::vector<std::string> started;
  // Replaces the web start by a recorder, so the test sees the service address and code handed
  // over without a server being contacted.
  client.run_web_session = [&](const std::string& wsdl, const std::string& code) {
    started.push_back(wsdl + " " + code);
  };
  EXPECT_FALSE(client.ProcessCommandLine({"http://s/other.exe?ID=C1"}));
  // The parameter name must be in capitals, whereas the page name is accepted in other case, as
  // vorn.ASP shows below.
  EXPECT_FALSE(client.ProcessCommandLine({"http://s/Dravik.exe?id=C1"}));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(client.ProcessCommandLine({"http://s/x/vorn.ASP?ID=C1", "page"}));
  EXPECT_EQ(started, std::vector<std::string>{"http://s/x/Quillomar.exe/wsdl/ISpoEx C1"});
  EXPECT_TRUE(view_.html_mode);
  EXPECT_EQ(client.State().WebMode, 1);
  EXPECT_FALSE(view_.Visible(MenuItem::kExecuter1));
  EXPECT_FALSE(view_.Visible(MenuItem::kPackSendresults1));
}

TEST_F(Client, RunEndsOnceAndIsDelivered) {
  PortableClient client(core::State(), exchange_, view_, places_);
  // The whole fixture state is copied in, so the package path and the run flag must be set after
  // it or they would be overwritten.
  client.State() = client_;
  client.State().PackagePath = package_;
  client.State().RunInProgress = 1;
  AddTask(client, 3);
  EXPECT_FALSE(client.Idle());
  // More ticks than the task has steps: the end of the run must be posted once, and the ticks that
  // find no task left must not post it again.
  for (int tick = 0; tick < 10; ++tick) client.Timer1Timer();
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(view_.just_stopped_posted, 1);
  EXPECT_EQ(client.State().RunInProgress, 0);
  EXPECT_TRUE(client.Idle());

  // Sending later, then now.
  view_.send_results_answer = DialogAnswer::kCancel;
  // The view only counts the posted notice, so the test calls the handler itself. Cancel sends
  // nothing and tells the user where to find the package later; the second call, answered OK,
  // writes the .rpo file.
  client.JustStopped();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "To send results later select Action | send results\rand choose file : \r" + package_);
  WriteSession(0, "");
  view_.send_results_answer = DialogAnswer::kOk;
  client.JustStopped();
  EXPECT_TRUE(fs::exists(root_.Path() + "/pkgs/T_1_2_portable.rpo"));
}

TEST_F(Client, StoppingFromTheMenuEndsWithoutEndOfRun) {
  PortableClient client(core::State(), exchange_, view_, places_);
  client.State().RunInProgress = 1;
  AddTask(client, 1000);
  // A page is left waiting when the stop comes. Stopping has to raise the stop and withdraw the
  // page, or the mailbox would go on offering a page whose run is over.
  exchange_.Mailbox.Post();
  client.Stopsession1Click();
  EXPECT_TRUE(exchange_.Mailbox.StopRaised());
  EXPECT_FALSE(exchange_.Mailbox.PageWaiting());
  for (int tick = 0; tick < 3; ++tick) client.Timer1Timer();
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  // The difference from a run that ends by itself: the scheduler empties here too, but no end of
  // run is posted and sending is not offered.
  EXPECT_EQ(view_.just_stopped_posted, 0);
  EXPECT_EQ(view_.send_results_asked, 0);
}

TEST_F(Client, StopAndSendDeliversAtOnce) {
  PortableClient client(core::State(), exchange_, view_, places_);
  client.State() = client_;
  client.State().PackagePath = package_;
  client.State().RunInProgress = 1;
  // The session must be on disk before the click, because delivery happens inside it: the tasks
  // are gone and the .rpo file is there without a timer tick.
  WriteSession(0, "");
  AddTask(client, 1000);
  client.Stopsessionandsendresults1Click();
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(client.State().RunInProgress, 0);
  EXPECT_TRUE(fs::exists(root_.Path() + "/pkgs/T_1_2_portable.rpo"));
  EXPECT_EQ(view_.send_results_asked, 0);
}

TEST_F(Client, ClosingInFileModeAsksOnlyWhileARunLasts) {
  PortableClient client(core::State(), exchange_, view_, places_);
  EXPECT_TRUE(client.FormCloseQuery());
  EXPECT_EQ(view_.quit_asked, 0);
  // A task in the scheduler is enough to make closing ask; RunInProgress is not set in this test.
  // Cancel keeps the window open and OK lets it close.
  AddTask(client, 1000);
  view_.quit_answer = DialogAnswer::kCancel;
  EXPECT_FALSE(client.FormCloseQuery());
  view_.quit_answer = DialogAnswer::kOk;
  EXPECT_TRUE(client.FormCloseQuery());
  EXPECT_EQ(view_.quit_asked, 2);
}

TEST_F(Client, ClosingAWebRun) {
  // A partial upload under way holds the window open: pause and stop still set their StopKind, but
  // RunInProgress stays 1 and the unpacked files remain. Only a stop carried through removes those
  // files.
  struct Case {
    const char* name;
    StopChoice choice;
    bool html;
    uint8_t partial;
    bool can_close;
    int32_t stop_kind;
    uint8_t run_in_progress;  // afterwards
    bool paused_flag;         // paused.txt left
    bool files_kept;          // unpacked files still there
  } cases[] = {
      {"return", StopChoice::kReturn, false, 0, false, 0, 1, false, true},
      {"dialog closed", StopChoice::kClosed, false, 0, false, 0, 1, false, true},
      {"pause", StopChoice::kPause, false, 0, true, 1, 0, true, true},
      {"pause, partial upload", StopChoice::kPause, false, 1, false, 1, 1, true, true},
      {"stop", StopChoice::kStop, false, 0, true, 2, 0, false, false},
      {"stop, partial upload", StopChoice::kStop, false, 1, false, 2, 1, false, true},
      {"html variant", StopChoice::kReturn, true, 0, true, 2, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases need a fresh fixture, so SetUp and TearDown are called by hand for them, inside
    // the pair the test framework makes around the whole test.
    SetUp();
    PortableClient client(core::State(), exchange_, view_, places_);
    // A reference, so the values checked after the close query are those the client left and not a
    // copy from before.
    ClientState& s = client.State();
    s.WorkDir = client_.WorkDir;
    s.WebMode = 1;
    // The name has a Windows separator. The session's folder comes from its last part without the
    // extension, so the pause mark is expected in T under the work folder.
    s.sponame = "sessions\\T.spo";
    s.SendPartialAnswer = c.partial;
    s.RunInProgress = 1;
    const std::string member = root_.Write("work/T/T.SEA", "session");
    s.UnpackedFiles = {member};
    // Switches the client to its html variant. The link has neither a server page nor a code, so
    // no web session starts from it.
    if (c.html) client.ProcessCommandLine({"http://s/page", "html"});
    view_.stop_answer = c.choice;
    AddTask(client, 1000);

    EXPECT_EQ(client.FormCloseQuery(), c.can_close);
    // The html variant closes as a stop without asking, so the kReturn set for that case must have
    // no effect.
    EXPECT_EQ(view_.stop_asked, c.html ? 0 : 1);
    EXPECT_EQ(s.StopKind, c.stop_kind);
    EXPECT_EQ(s.RunInProgress, c.run_in_progress);
    EXPECT_EQ(fs::exists(client_.WorkDir + "T/paused.txt"), c.paused_flag);
    EXPECT_EQ(fs::exists(member), c.files_kept);
    EXPECT_EQ(view_.page_answers_sent, c.choice == StopChoice::kPause ? 1 : 0);
    TearDown();
    // Clears paused.txt and the unpacked member, which would otherwise falsify the file checks of
    // the next case.
    fs::remove_all(client_.WorkDir);
  }
}

}  // namespace
}  // namespace vorn::portable

namespace vorn::portable {
namespace {

// A pause records only the reply its PAGE statement waits for. Between two pages (a DELAY
// after the last reply was recorded) the reply still in the Mailbox is not taken again:
// its page was recorded, and the statement's arguments are no longer a page's.
TEST_F(Client, APauseBetweenPagesTakesNoReplyAgain) {
  // The scheduler and the session values are declared before the task that is given them, so they
  // are destroyed after it.
  script::Scheduler scheduler;
  session::SessionShared session_values;
  session::tsksea task(core::State(), exchange_, session_values, scheduler);
  task.Running = 1;
  testkit::PutTaskState(task, script::TaskPhase::kRunning);
  // Puts the task where a DELAY has it: still running, but with the argument holding seconds. Read
  // as a page's argument, the 5 would be taken for something it is not.
  task.DelayActive = 1;
  task.ArgNumbers[1] = 5;  // the DELAY's seconds
  core::PageChannel& mailbox = exchange_.Mailbox;
  testkit::HandOverReply(mailbox);  // the last page's reply, recorded when it came
  PauseTask(task, mailbox);
  EXPECT_EQ(task.Running, 0);
  EXPECT_TRUE(mailbox.StopRaised());
  // The reply handed over above is gone and not recorded a second time, and the stop stays raised.
  EXPECT_EQ(mailbox.Current(), core::PageChannel::State::kEmpty);
}

// The menu opens the instructions the start found, in whatever case the package has
// them; a session folder that cannot be read is told, never a blank window.
TEST_F(Client, TheMenuFindsTheInstructionsAsTheStartDid) {
  PortableClient client(core::State(), exchange_, view_, places_);
  const std::string folder = root_.Path() + "/work/T/";
  // The name is made from the session path with the ending .rtf; the file on disk is spelled .RTF,
  // so opening it takes a search that ignores case.
  root_.Write("work/T/TASTE.RTF", "{\\rtf1 Taste.}");
  client.State().SessionPath = folder + "TASTE.SEA";
  client.InstructionsClick();
  EXPECT_EQ(view_.instructions, std::vector<std::string>{folder + "TASTE.RTF"});

  view_.instructions.clear();
  // The first two looks fail, so neither can answer whether the file is there. The message then
  // gives the name as derived, with .rtf, since the spelling on disk could not be found.
  platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO, 2);
  client.InstructionsClick();
  platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
  EXPECT_TRUE(view_.instructions.empty());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(
      ui_.messages[0].text_utf8,
      "The instructions \"" + folder + "TASTE.rtf\" cannot be looked at: " + std::strerror(EIO));
}

TEST_F(Client, InstructionsAndAnswerCountOfTheRun) {
  PortableClient client(core::State(), exchange_, view_, places_);
  client.State().SessionPath = "/w/T/TASTE.SEA";
  client.State().PackagePath = "/p/TASTE.spo";
  client.Session().AnswersThisRun = 2;
  client.Session().AnswersTotal = 17;
  client.InstructionsClick();
  // The folder /w/T need not exist: when no file is found the derived name is opened as it stands,
  // without a message.
  EXPECT_EQ(view_.instructions, std::vector<std::string>{"/w/T/TASTE.rtf"});
  client.Numbreofanserscollected1Click();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Session :/p/TASTE.spo\r\rAnswers for this run: 2\rTotal number of answers: 17");
  EXPECT_EQ(ui_.messages[0].title, "Vorn portable client");
}

TEST_F(Client, DroppingTheAnswersIsConfirmedWithTheScreenTexts) {
  // Answers for two dialogs, used in order: the first question is cancelled, the second accepted.
  ui_.answers = {platform::kResultCancel, platform::kResultOk};
  EXPECT_FALSE(ConfirmDropAnswers(core::State()));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].title, "Warning");
  EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kOkCancel);

  // The screen texts sit at the end of the table, counted from kCaptionCount, which is itself a
  // valid index. With them empty the first dialog fell back to the title "Warning".
  auto& captions = core::State().UiCaptions;
  captions[core::kCaptionCount - 8] = u"Attention";
  captions[core::kCaptionCount - 1] = u"Vos r\u00e9ponses seront perdues.";
  captions[core::kCaptionCount] = u"Arr\u00eater ?";
  EXPECT_TRUE(ConfirmDropAnswers(core::State()));
  EXPECT_EQ(ui_.messages[1].title, "Attention");
  // The two captions are joined by a carriage return and converted to code page 1252, where U+00E9
  // becomes the byte E9 and U+00EA the byte EA.
  EXPECT_EQ(ui_.messages[1].text, "Vos r\xE9ponses seront perdues.\rArr\xEAter ?");
}

}  // namespace
}  // namespace vorn::portable
