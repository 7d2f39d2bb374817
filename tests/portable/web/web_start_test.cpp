// A web run started from a link: the package fetched for the code, the order from the
// service, the task started; a paused run resumed by the same link without a new order,
// and so a run killed on its way; results the server did not take kept, and sent again
// at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "core/appdirs.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/tables.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "portable/client.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/e2e/result_package.h"
#include "portable/packages/package_fixtures.h"
#include "portable/recording_progress.h"
#include "portable/recording_view.h"
#include "portable/run_owner.h"
#include "portable/web/spoex_server.h"
#include "portable/web_mode.h"
#include "script/scheduler.h"
#include "session/tsksea.h"
#include "support/scripted_panelist.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

class WebStart : public test::RunFixture {
 protected:
  std::vector<std::string> Calls(const test::SpoExServer& server) {
    std::vector<std::string> calls;
    for (const auto& line : server.Log()) {
      if (line.rfind("CALL\t", 0) == 0) calls.push_back(line.substr(5, line.find('\t', 5) - 5));
    }
    return calls;
  }
  std::vector<std::string> Arguments(const test::SpoExServer& server, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& line : server.Log()) {
      if (line.rfind("ARG\t" + name + "\t", 0) == 0) {
        values.push_back(line.substr(line.find('\t', 4 + name.size() + 1) + 1));
      }
    }
    return values;
  }
  // Starts `client` on `link`, which must start nothing: no task, no run, the window
  // closed.
  void ExpectNoRun(PortableClient& client, const std::string& link) {
    client.ProcessCommandLine({link});
    EXPECT_TRUE(client.Scheduler().Tasks().empty());
    EXPECT_EQ(client.State().RunInProgress, 0);
    EXPECT_EQ(view_.closed, 1);
  }
  // Stops the web run (SendPartialAnswer keeps it going to its end) and lets its end
  // upload the results, as the window's timer and message would.
  void StopAndUpload(PortableClient& client) {
    client.StopAllTasks();
    for (int pass = 0; pass < 100 && !client.Scheduler().Tasks().empty(); ++pass)
      client.Scheduler().Run();
    client.Timer1Timer();
    ASSERT_EQ(view_.just_stopped_posted, 1);
    client.JustStopped();
  }
  test::ScopedEnv config_{"XDG_CONFIG_HOME", root_.Path() + "/config"};
};

TEST_F(WebStart, FetchesRunsAndResumesAPausedRun) {
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_);
  PortableClient client(core::State(), exchange_, view_);
  ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
  ClientState& s = client.State();
  ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
  EXPECT_EQ(s.WebMode, 1);
  EXPECT_EQ(s.RunInProgress, 1);
  EXPECT_EQ(s.PackagePath, "sessions\\TASTE.spo");
  EXPECT_EQ(s.Order, 2);
  EXPECT_EQ(s.StopPhase, 2);
  EXPECT_TRUE(fs::exists(s.WorkDir + "processid.txt"));
  EXPECT_TRUE(fs::exists(s.WorkDir + "TASTE/DEMO.SEA"));
  EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "getnextorder"}));
  EXPECT_FALSE(view_.Visible(MenuItem::kExecuter1));

  // Paused: the same link resumes without asking for an order.
  view_.stop_answer = StopChoice::kPause;
  EXPECT_FALSE(client.FormCloseQuery());  // SendPartialAnswer: the upload closes the window
  client.Scheduler().Run();
  EXPECT_TRUE(fs::exists(s.WorkDir + "TASTE/paused.txt"));
  client.Scheduler().Tasks().clear();
  {  // While its window waits for the upload, the run still holds its folder.
    PortableClient meanwhile(core::State(), exchange_, view_);
    meanwhile.ProcessCommandLine({server.Link()});
    EXPECT_TRUE(meanwhile.Scheduler().Tasks().empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].text.find("This session is already running"), std::string::npos)
        << ui_.messages[0].text;
    EXPECT_TRUE(fs::exists(s.WorkDir + "TASTE/paused.txt"));
  }
  client.FormDestroy();  // the window closed
  PortableClient again(core::State(), exchange_, view_);
  ASSERT_TRUE(again.ProcessCommandLine({server.Link()}));
  EXPECT_EQ(again.State().ResumeRun, 1);
  EXPECT_FALSE(fs::exists(s.WorkDir + "TASTE/paused.txt"));
  EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "getnextorder",
                                                     "getspofileFromcode", "getspofileFromcode"}));
}

// The files of a folder and their bytes, its subfolders' too.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).string()] = test::ReadFile(entry.path());
    }
  }
  return files;
}

// A paused run belongs to the link that started it. A second link never resumes it nor
// uploads it under its own name: a session of another name, even one sharing the file
// name or the first 255 characters, starts its own run in a folder of its own, also beside
// a folder from before runs recorded their owner; a second code of the same session is
// refused with a message naming the paused run. The first run stays as it was, and its
// own link resumes it.
TEST_F(WebStart, APausedRunIsResumedOnlyByItsOwnLink) {
  const std::string lodz = "Test_\xC5\x81", slask = "Test_\xC5\x9A";
  // 262 characters whose 255 first are the same: the file name is past the cut.
  const std::string long_folder = "pkgs\\" + std::string(246, 'F') + "\\";
  // The same session as another package: the same members, another archive comment.
  const std::string other_package = root_.Path() + "/other.spo";
  int status = -1;
  test::RunCommand(std::string(VORN_PYTHON) +
                       " -c \"import shutil,sys,zipfile; shutil.copy(sys.argv[1], sys.argv[2]); "
                       "z = zipfile.ZipFile(sys.argv[2], 'a'); z.comment = b'2026'; z.close()\" " +
                       test::Quoted(demo_) + " " + test::Quoted(other_package),
                   &status);
  ASSERT_EQ(status, 0);
  const struct {
    const char* what;
    std::string first, second;    // the server's names; second empty: another code of the first
    std::string rponame;          // the second run's upload; empty: the second link is refused
    bool before_records = false;  // the first run's folder as a start before records left it
  } cases[] = {
      {"apart only outside 1252", "s\\" + lodz + ".spo", "s\\" + slask + ".spo",
       "s\\" + slask + "_J2_9.rpo"},
      {"one file name in two server folders", "pkgs\\2025\\tasting.spo", "pkgs\\2026\\tasting.spo",
       "pkgs\\2026\\tasting_J2_9.rpo"},
      {"262 characters apart at the end", long_folder + "tasteA.spo", long_folder + "tasteB.spo",
       long_folder + "tasteB_J2_9.rpo"},
      {"a second code of the same session", "pkgs\\2026\\tasting.spo", "", ""},
      {"one file name, a folder without a record", "pkgs\\2025\\tasting.spo",
       "pkgs\\2026\\tasting.spo", "pkgs\\2026\\tasting_J2_9.rpo", true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logs = root_.Path() + "/" + std::to_string(++row);
    test::SpoExServer first(logs + "first.txt", "name:" + test::Hex(c.first), demo_);
    std::string work;
    {
      PortableClient client(core::State(), exchange_, view_);
      ASSERT_TRUE(client.ProcessCommandLine({first.Link()}));
      work = client.State().WorkDir;
      view_.stop_answer = StopChoice::kPause;
      EXPECT_FALSE(client.FormCloseQuery());
      client.Scheduler().Run();
      client.Scheduler().Tasks().clear();
      client.FormDestroy();
    }
    std::vector<std::string> paused;
    for (const auto& entry : fs::directory_iterator(work)) {
      if (fs::exists(entry.path() / "paused.txt")) paused.push_back(entry.path().string() + "/");
    }
    ASSERT_EQ(paused.size(), 1u);
    const std::string folder = paused[0];
    if (c.before_records) {
      ASSERT_TRUE(fs::remove(folder + "run_owner.txt"));
    }
    const auto kept = FolderFiles(folder);

    std::unique_ptr<test::SpoExServer> own_server;
    std::string link = first.Link();
    if (c.second.empty()) {
      link.replace(link.rfind("A1b2"), 4, "C3d4");
    } else {
      own_server =
          std::make_unique<test::SpoExServer>(logs + "second.txt", "name:" + test::Hex(c.second),
                                              c.before_records ? other_package : demo_);
      link = own_server->Link();
    }
    const test::SpoExServer& server = own_server ? *own_server : first;
    const size_t calls_before = Calls(server).size();
    ui_.messages.clear();
    view_.closed = 0;
    view_.just_stopped_posted = 0;
    {
      PortableClient other(core::State(), exchange_, view_);
      if (c.rponame.empty()) {
        ExpectNoRun(other, link);
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_NE(
            ui_.messages[0].text.find("holds a run that was paused or interrupted: session \"" +
                                      c.first + "\", code A1b2"),
            std::string::npos)
            << ui_.messages[0].text;
      } else {
        ASSERT_TRUE(other.ProcessCommandLine({link}));
        EXPECT_EQ(other.State().ResumeRun, 0);
        StopAndUpload(other);
        EXPECT_EQ(Arguments(server, "rponame"), std::vector<std::string>{c.rponame});
      }
      other.FormDestroy();
    }
    const auto calls = Calls(server);
    const std::vector<std::string> refused = {"getspofileFromcode"},
                                   own_run = {"getspofileFromcode", "getnextorder",
                                              "returnrpofile"};
    EXPECT_EQ(std::vector<std::string>(calls.begin() + ptrdiff_t(calls_before), calls.end()),
              c.rponame.empty() ? refused : own_run);
    EXPECT_EQ(FolderFiles(folder), kept) << "the first run is untouched";

    PortableClient again(core::State(), exchange_, view_);
    ASSERT_TRUE(again.ProcessCommandLine({first.Link()}));
    EXPECT_EQ(again.State().ResumeRun, 1);
    EXPECT_FALSE(fs::exists(folder + "paused.txt"));
    again.Scheduler().Tasks().clear();
    again.FormDestroy();
    fs::remove_all(work);
  }
}

TEST_F(WebStart, AnOrderBeyondThePanelIsToldAndEndsAsAStoppedRun) {
  // The demonstration session has a panel of 2.
  test::SpoExServer server(root_.Path() + "/calls.txt", "order-3", demo_);
  PortableClient client(core::State(), exchange_, view_);
  ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Panelist order 3 is beyond the panel of this session (2 panelists)\r"
            "The session is stopped. The answers given so far are sent to the server.");
  for (int tick = 0; tick < 10 && view_.just_stopped_posted == 0; ++tick) client.Timer1Timer();
  ASSERT_EQ(view_.just_stopped_posted, 1);
  client.JustStopped();
  // Uploaded with a status the service knows: stopped before the first page.
  const auto log = server.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "ARG\tstatus\txsd:string\tStopped S p=0 s=0"),
            log.end());
  EXPECT_EQ(view_.closed, 1);
}

// By default the web takes a package as large as the terminal unpacks, even sent as
// base64 with its envelope; WEBREPLYLIMITMB, when set, is the limit.
TEST_F(WebStart, TheDefaultReplyLimitTakesAPackageAsLargeAsTheUnpackCap) {
  const std::string store = root_.Path() + "/store/";
  for (const int64_t cap : {core::kDefaultMaxPackageBytes, int64_t(3) << 30}) {
    SCOPED_TRACE(cap);
    EXPECT_GE(WebReplyLimit(store, cap).value_or(0), uint64_t(cap) / 3 * 4);
  }
  EXPECT_GE(kDefaultReplyLimit, uint64_t(core::kDefaultMaxPackageBytes));
  auto key = platform::SettingsStore::Open(kPortableKey, platform::SettingsStore::Mode::kReadWrite,
                                           nullptr, store);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteInt32("WEBREPLYLIMITMB", 300));
  EXPECT_EQ(WebReplyLimit(store, core::kDefaultMaxPackageBytes).value_or(0), size_t(300) << 20);
}

// The web settings are read as the rest of the store: a store without the key, or a key
// without the value, gives the default; a key that is there but cannot be opened or read
// is told, naming its file with the system's reason, and never taken for a missing one.
// A link's start then ends so before it asks the server anything.
TEST_F(WebStart, AnUnreadableStoreIsToldNeverTakenForTheWebDefaults) {
  const std::string store = root_.Path() + "/store/";
  const int64_t cap = core::kDefaultMaxPackageBytes;
  auto expect_values = [&](size_t limit, long stall, const char* when) {
    SCOPED_TRACE(when);
    std::string error;
    EXPECT_EQ(WebReplyLimit(store, cap, &error).value_or(0), limit) << error;
    EXPECT_EQ(WebStallSeconds(store, &error).value_or(-1), stall) << error;
  };
  expect_values(kDefaultReplyLimit, 0, "no store");
  auto key = platform::SettingsStore::Open(kPortableKey, platform::SettingsStore::Mode::kReadWrite,
                                           nullptr, store);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteText("TERMINALNAME", "Booth 3"));
  expect_values(kDefaultReplyLimit, 0, "a key without the web values");
  ASSERT_TRUE(key->WriteInt32("WEBREPLYLIMITMB", 300));
  ASSERT_TRUE(key->WriteInt32("WEBSTALLSECONDS", 45));
  expect_values(size_t(300) << 20, 45, "both set");

  const std::string file = key->FilePath();
  const struct {
    platform::FileCall kind;
    int error;
  } failures[] = {{platform::FileCall::kOpen, EIO},
                  {platform::FileCall::kRead, EIO},
                  {platform::FileCall::kOpen, EACCES}};
  for (const auto& f : failures) {
    for (const bool stall : {false, true}) {
      SCOPED_TRACE(std::string(platform::FileCallName(f.kind)) + " " + std::strerror(f.error) +
                   (stall ? ", WEBSTALLSECONDS" : ", WEBREPLYLIMITMB"));
      std::string error;
      platform::FailFileCallForTesting(f.kind, 1, f.error);
      const bool read = stall ? WebStallSeconds(store, &error).has_value()
                              : WebReplyLimit(store, cap, &error).has_value();
      platform::FailFileCallForTesting(f.kind, 0, 0);
      EXPECT_FALSE(read);
      EXPECT_EQ(error, "The settings store: cannot read the settings file " + file + ": " +
                           std::strerror(f.error));
    }
  }

  // The user's own store, in place of which a folder stands: it cannot be read.
  auto own = platform::SettingsStore::Open(kPortableKey, platform::SettingsStore::Mode::kReadWrite,
                                           nullptr, "");
  ASSERT_TRUE(own);
  const std::string own_file = own->FilePath();
  ASSERT_TRUE(fs::remove(own_file));
  fs::create_directory(own_file);
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_);
  PortableClient client(core::State(), exchange_, view_);
  ExpectNoRun(client, server.Link());
  EXPECT_TRUE(Calls(server).empty());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text_utf8,
            "Unable to start the session\rThe settings store: cannot read the settings file " +
                own_file + ": " + std::strerror(EISDIR));
}

// A package over the limit is no wrong code: the message names the limit and the setting.
TEST_F(WebStart, TheReplyLimitIsASetting) {
  auto key = platform::SettingsStore::Open(kPortableKey, platform::SettingsStore::Mode::kReadWrite,
                                           nullptr, "");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteInt32("WEBREPLYLIMITMB", 1));
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  core::State().DebugEnabled = 1;
  const std::string big = root_.Write("server/BIG.spo", std::string((1 << 20) + 1, 'p'));
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", big);
  PortableClient client(core::State(), exchange_, view_);
  client.ProcessCommandLine({server.Link()});
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Unable to start the session\rThe session package is larger than the 1 MB the "
            "terminal takes from the server (setting WEBREPLYLIMITMB)");
  const std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find("is larger than the limit of 1 MB\n"), std::string::npos) << log;
}

// A server whose certificate the terminal cannot trust (one it signed itself) is no
// wrong code: the message names the certificate check that failed.
TEST_F(WebStart, AServerRefusedForItsCertificateIsNamedSo) {
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      root_.Path() + "/key.pem' -out '" + root_.Path() + "/cert.pem' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "the openssl tool made no certificate";
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_, 0, root_.Path());
  PortableClient client(core::State(), exchange_, view_);
  client.ProcessCommandLine({server.Link()});
  EXPECT_TRUE(client.Scheduler().Tasks().empty());
  EXPECT_EQ(view_.closed, 1);
  ASSERT_EQ(ui_.messages.size(), 1u);
  const std::string& text = ui_.messages[0].text;
  EXPECT_EQ(text.rfind("Unable to start the session\r", 0), 0u) << text;
  EXPECT_NE(text.find("was refused by the check of its certificate"), std::string::npos) << text;
  EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;
  EXPECT_EQ(text.find("Invalid test number"), std::string::npos) << text;
  EXPECT_TRUE(server.Log().empty()) << "nothing was asked of a server not trusted";
}

// Each way the start's two calls (the package, then the order) can fail is told before
// the window closes: a server down, an HTTP error, a server that stops answering (after
// the setting WEBSTALLSECONDS; libcurl measures the speed over its last seconds, so this
// one takes some), a SOAP fault with its text, and the service's own "no": only a code
// the service gives no package for blames the code. Nothing runs and no folder is left.
TEST_F(WebStart, EachFailureOfTheStartsCallsIsToldBeforeTheWindowCloses) {
  auto key = platform::SettingsStore::Open(kPortableKey, platform::SettingsStore::Mode::kReadWrite,
                                           nullptr, "");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteInt32("WEBSTALLSECONDS", 1));
  const std::string package = "The session package cannot be obtained from the server: ";
  const std::string order = "No panelist order can be obtained from the server: ";
  const struct {
    const char* name;
    const char* scenario;  // of the server; "down": none listens where it was
    std::string shown;     // part of the message after its first line
  } cases[] = {
      {"no package for the code", "no-name", "Invalid test number or session already answered"},
      {"server down", "down", package + "the server of http://127.0.0.1:"},
      {"HTTP 500", "start-500", package + "getspofileFromcode: the server answered HTTP 500, "},
      {"server stalled", "start-stall", package + "the server of http://127.0.0.1:"},
      {"SOAP fault", "fault",
       package + "getspofileFromcode: the server refused the call: Unknown test number"},
      {"order: server down", "order-down", order + "the server of http://127.0.0.1:"},
      {"order: HTTP 500", "order-500", order + "getnextorder: the server answered HTTP 500, "},
      {"order: SOAP fault", "order-fault",
       order + "getnextorder: the server refused the call: No order table"},
      {"order: none", "order-0",
       "The server gives this session no panelist order (getnextorder answered 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scenario = c.scenario;
    test::SpoExServer server(root_.Path() + "/calls.txt", scenario == "down" ? "ok" : scenario,
                             demo_);
    if (scenario == "down") server.Stop();
    view_ = test::RecordingView();
    ui_.messages.clear();
    PortableClient client(core::State(), exchange_, view_);
    ExpectNoRun(client, server.Link());
    ASSERT_EQ(ui_.messages.size(), 1u);
    const std::string& text = ui_.messages[0].text;
    EXPECT_EQ(text.rfind("Unable to start the session\r", 0), 0u) << text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    // How the server failed, in its own words.
    if (scenario == "down" || scenario == "order-down") {
      EXPECT_NE(text.find("cannot be reached"), std::string::npos) << text;
    } else if (scenario.find("stall") != std::string::npos) {
      EXPECT_NE(text.find("did not answer in time"), std::string::npos) << text;
    }
    if (scenario != "no-name") {
      EXPECT_EQ(text.find("Invalid test number"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(client.State().WorkDir + "TASTE"));
  }
}

// A start stopped by the user while the package comes, while it is unpacked or while
// the order comes ends quietly: the window closes, no message blames the link, no
// folder is left, and the same link starts afresh.
TEST_F(WebStart, AStartStoppedByTheUserEndsQuietlyAndLeavesNoFolder) {
  const struct {
    const char* name;
    LongWork work;
    int nth;  // the nth piece of long work of that kind
  } cases[] = {
      {"while the package comes", LongWork::kDownload, 1},
      {"while it is unpacked", LongWork::kUnpack, 1},
      {"while the order comes", LongWork::kDownload, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_);
    test::RecordingProgress progress;
    progress.go_on = [&](const test::RecordingProgress::Work& w) {
      int seen = 0;
      for (const auto& other : progress.works) seen += other.work == c.work;
      return w.work != c.work || seen != c.nth;
    };
    view_.progress = &progress;
    view_.closed = 0;
    view_.just_stopped_posted = 0;
    ui_.messages.clear();
    PortableClient client(core::State(), exchange_, view_);
    ExpectNoRun(client, server.Link());
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
    EXPECT_FALSE(fs::exists(client.State().WorkDir + "TASTE"));
    for (const auto& w : progress.works) EXPECT_TRUE(w.ended);
  }
  view_.progress = nullptr;
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_);
  PortableClient client(core::State(), exchange_, view_);
  ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
  EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
}

// A package whose script or results template cannot serve a run is refused with its
// reason before the service gives it an order: no run, no upload, no folder left.
TEST_F(WebStart, APackageThatCannotRunIsRefusedBeforeItsOrder) {
  const std::string packages = root_.Path() + "/hostile/";
  ASSERT_TRUE(test::WriteHostilePackages(demo_, packages, 4 << 20));
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"no_script", "The session script \"DEMO.ord\" is not in the package"},
      {"used_template", "The results template \"DEMO.frs\" already holds 3 records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = test::RecordingView();
    ui_.messages.clear();
    test::SpoExServer server(root_.Path() + "/calls.txt", "ok", packages + c.name + ".spo");
    PortableClient client(core::State(), exchange_, view_);
    client.ProcessCommandLine({server.Link()});
    EXPECT_TRUE(client.Scheduler().Tasks().empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text.rfind("Unable to start the session\r", 0), 0u);
    EXPECT_NE(ui_.messages[0].text.find(c.error), std::string::npos) << ui_.messages[0].text;
    EXPECT_EQ(view_.closed, 1);
    EXPECT_EQ(Calls(server), std::vector<std::string>{"getspofileFromcode"});
    EXPECT_FALSE(fs::exists(client.State().WorkDir + "TASTE"));
    fs::remove(root_.Path() + "/calls.txt");
  }
}

TEST_F(WebStart, ResultsTheServerDidNotTakeAreKeptAndSentAtTheNextStart) {
  const struct {
    const char* name;
    const char* scenario;  // of the server at the upload
    bool down;             // the server is gone at the upload
    bool unpackable;       // the result package cannot be written
    const char* why;       // part of the message
  } cases[] = {
      {"server down at the upload", "ok", true, false, "onnect"},
      {"HTTP 500", "upload-500", false, false, "not a SOAP message (text/plain)"},
      {"SOAP fault", "upload-fault", false, false, "Results table locked"},
      {"false answer", "upload-false", false, false, "answered false"},
      {"packing failure", "ok", false, true, "DEMO.rpo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = root_.Path() + "/calls.txt";
    fs::remove(log);
    auto server = std::make_unique<test::SpoExServer>(log, c.scenario, demo_);
    const int port = server->Port();
    const std::string link = server->Link();
    std::string work, folder, kept_package;
    {
      view_ = test::RecordingView();
      ui_.messages.clear();
      PortableClient client(core::State(), exchange_, view_);
      ASSERT_TRUE(client.ProcessCommandLine({link}));
      ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
      work = client.State().WorkDir;
      folder = work + "TASTE/";
      if (c.down) server->Stop();
      if (c.unpackable) fs::create_directories(folder + "DEMO.rpo");
      StopAndUpload(client);
      EXPECT_EQ(view_.closed, 1);
      ASSERT_EQ(ui_.messages.size(), 1u);
      const std::string& text = ui_.messages[0].text;
      EXPECT_EQ(text.rfind("The results could not be sent to the server:\r", 0), 0u) << text;
      EXPECT_NE(text.find(c.why), std::string::npos) << text;
      EXPECT_NE(text.find("\rThey are kept in:\r" + folder + "\r"), std::string::npos) << text;

      // Closing keeps the session folder as a paused run's.
      EXPECT_TRUE(client.FormCloseQuery());
      EXPECT_TRUE(fs::exists(folder + "DEMO.pfr"));
      EXPECT_TRUE(fs::exists(folder + "DEMO.SEA"));
      EXPECT_TRUE(fs::exists(folder + "unsent.txt"));
      EXPECT_EQ(fs::is_regular_file(folder + "DEMO.rpo"), !c.unpackable);
      if (!c.unpackable) kept_package = test::ReadFile(folder + "DEMO.rpo");
      client.Scheduler().Tasks().clear();
    }
    {  // A start that cannot read the work folder's names tells so: the results stay.
      ui_.messages.clear();
      CurlHttpTransport transport;
      platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO);
      SendUnsentResults(work, transport, "127.0.0.1");
      platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text_utf8,
                "The results could not be sent to the server:\rthe work folder \"" + work +
                    "\" cannot be read: " + std::strerror(EIO) + "\rThey are kept in:\r" + work +
                    "\rThey will be sent again at the next start.");
      EXPECT_TRUE(fs::exists(folder + "DEMO.pfr"));
      EXPECT_TRUE(fs::exists(folder + "unsent.txt"));
    }
    {  // A start while the server still fails: all stays, and no run unpacks over it.
      view_ = test::RecordingView();
      ui_.messages.clear();
      PortableClient client(core::State(), exchange_, view_);
      client.ProcessCommandLine({link});
      EXPECT_TRUE(client.Scheduler().Tasks().empty());
      ASSERT_GE(ui_.messages.size(), 2u);
      EXPECT_NE(ui_.messages[0].text.find(c.why), std::string::npos) << ui_.messages[0].text;
      EXPECT_TRUE(client.FormCloseQuery());
      EXPECT_TRUE(fs::exists(folder + "DEMO.pfr"));
      EXPECT_TRUE(fs::exists(folder + "unsent.txt"));
      client.Scheduler().Tasks().clear();
    }
    // The server answers again where it was; the obstacle to the package is gone.
    server.reset();
    fs::remove(folder + "DEMO.rpo");
    fs::remove(log);
    test::SpoExServer again(log, "ok", demo_, port);
    ASSERT_EQ(again.Port(), port);
    {
      view_ = test::RecordingView();
      ui_.messages.clear();
      PortableClient client(core::State(), exchange_, view_);
      ASSERT_TRUE(client.ProcessCommandLine({link}));
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
      // Sent first, with what the ended run said; removed once the server took it; then
      // the link's new run.
      EXPECT_EQ(Calls(again),
                (std::vector<std::string>{"returnrpofile", "getspofileFromcode", "getnextorder"}));
      EXPECT_EQ(Arguments(again, "rponame"), std::vector<std::string>{"sessions\\TASTE_J2_9.rpo"});
      EXPECT_EQ(Arguments(again, "status")[0].substr(0, 10), "Stopped S ");
      const std::string sent = Arguments(again, "content")[0];
      EXPECT_EQ(sent.substr(0, 8), "504b0304");  // a zip archive
      if (!c.unpackable) {
        EXPECT_EQ(sent, test::Hex(kept_package));  // the package kept, made again alike
      }
      EXPECT_FALSE(fs::exists(folder + "unsent.txt"));
      EXPECT_FALSE(fs::exists(folder + "DEMO.rpo"));
      EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
      client.Scheduler().Tasks().clear();
    }
    fs::remove_all(folder);
  }
}

// A web run with the scripted panelist at the terminal, on a fake clock.
class WebRun : public WebStart {
 protected:
  void SetUp() override {
    WebStart::SetUp();
    link::InitExchangeState(exchange_);
    core::ResetMsClockForTesting();
    platform::SetTickSource(&ticks_);
  }
  void TearDown() override {
    platform::SetTickSource(nullptr);
    WebStart::TearDown();
  }

  // The result package of the server's first upload.
  test::ResultPackage Received(const test::SpoExServer& server) {
    return test::ReadResultPackage(
        root_.Write("received.rpo", test::Unhex("x" + Arguments(server, "content").at(0))));
  }
  // The server's first upload holds the demonstration run's row, every answer in it.
  void ExpectDemoRowReceived(const test::SpoExServer& server, const std::string& name) {
    test::ExpectedRow expected = {{"NO", "1"}};
    expected.insert(expected.end(), test::kDemoAnswers.begin(), test::kDemoAnswers.end());
    test::ExpectPackageRow(Received(server), test::kDemoResultMembers, expected, name);
  }

  // The page the session task sent last.
  static int32_t PageSent(PortableClient& client) {
    for (const auto& t : client.Scheduler().Tasks()) {
      if (auto* task = dynamic_cast<session::tsksea*>(t.get())) return task->CurrentPageNumber;
    }
    return 0;
  }

  // Runs the tasks, the panelist answering each page (`served` gets its number), until
  // `answered` pages are answered and the task has taken the last answer (the next page
  // waits, or the run has no task left); with `answered` below 0 until the run has no
  // task left. False when the run stalls.
  bool Drive(PortableClient& client, testkit::ScriptedPanelist& panelist, int answered,
             std::vector<int32_t>& served) {
    panelist.ticks = &ticks_;
    panelist.adjust = [&](link::PageState&) { served.push_back(PageSent(client)); };
    for (int pass = 0; pass < 1'000'000; ++pass) {
      const bool enough = answered >= 0 && panelist.pages >= answered;
      if (enough && link::PollIncomingMessage(core::State(), exchange_)) return true;
      const script::PassOutlook outlook = client.Scheduler().RunPass();
      if (outlook.task_count == 0) return true;
      if (outlook.ready) continue;
      if (!outlook.timed && !outlook.awaiting) return false;
      if (!enough && panelist.Serve()) continue;
      if (!outlook.timed) {
        if (enough) continue;  // the page waits: the loop's head ends the drive
        return false;          // a reply that only the panelist could give
      }
      const double now = core::MsClock();
      if (outlook.wake_at >= now) ticks_.Advance(uint32_t(outlook.wake_at - now) + 1);
    }
    return false;
  }

  // A terminal in a child process that starts the web run of `server`'s link, answers
  // `answered` pages and dies (SIGKILL) there, as a power cut or a killed window leaves
  // it: its run's folder is `folder`.
  void KillTerminalAfter(const test::SpoExServer& server, const std::string& folder, int answered,
                         std::vector<int32_t>& served) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No test assertion here, only how it ends.
      testkit::ScriptedPanelist panelist(exchange_);
      link::ResetPageIntake(core::State(), exchange_, panelist.form);
      PortableClient client(core::State(), exchange_, view_);
      if (!client.ProcessCommandLine({server.Link()}) || !fs::exists(folder)) ::_exit(2);
      if (!Drive(client, panelist, answered, served)) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the terminal ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }

  platform::FakeTickSource ticks_{1000, 1};
};

// A web run stopped on a page it cannot get past (a page message the terminal refuses, a
// page file the sender cannot read) ends as a stopped run: its message says what happens
// next in web mode (no resume), the upload carries the "Stopped" status where the server
// takes partial answers, and where it takes none nothing is uploaded and the window
// closes at once. Either way the folder keeps no run to resume.
TEST_F(WebRun, AStopOnAPageTheRunCannotGetPastEndsAsAStoppedRun) {
  const struct {
    const char* name;
    const char* scenario;
    bool refused;        // the terminal refuses the first page; else its file is gone
    const char* stop;    // how the message begins
    const char* next;    // and ends
    const char* status;  // uploaded; nullptr: nothing
  } cases[] = {
      {"refused, partial answers", "ok", true, "The terminal cannot show page 1",
       "The answers given so far are sent to the server.", "Stopped S p=1 s=3"},
      {"refused, no partial answers", "no-partial", true, "The terminal cannot show page 1",
       "The server takes no partial answers: the answers given so far are not sent.", nullptr},
      {"page file gone, partial answers", "ok", false, "Impossible de lire le fichier",
       "The answers given so far are sent to the server.", "Stopped S p=1 s=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = test::RecordingView();
    view_.current_page_no = 3;
    ui_.messages.clear();
    const std::string log = root_.Path() + "/calls.txt";
    fs::remove(log);
    test::SpoExServer server(log, c.scenario, demo_);
    PortableClient client(core::State(), exchange_, view_);
    ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
    const std::string folder = client.State().WorkDir + "TASTE/";
    if (!c.refused) fs::remove(folder + "P1.PAG");
    auto run_until = [&](const std::function<bool()>& done) {
      for (int pass = 0; pass < 10'000 && !done(); ++pass) {
        const script::PassOutlook outlook = client.Scheduler().RunPass();
        if (outlook.task_count == 0 || (!outlook.ready && !outlook.timed)) return;
        const double now = core::MsClock();
        if (!outlook.ready && outlook.wake_at >= now) {
          ticks_.Advance(uint32_t(outlook.wake_at - now) + 1);
        }
      }
    };
    core::PageChannel& mailbox = exchange_.Mailbox;
    if (c.refused) {
      run_until([&] { return mailbox.PageWaiting(); });
      ASSERT_TRUE(mailbox.PageWaiting());
      mailbox.Take();
      mailbox.Refuse("invalid page message: a test");
    }
    run_until([&] { return client.Scheduler().Tasks().empty(); });
    ASSERT_TRUE(client.Scheduler().Tasks().empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    const std::string& text = ui_.messages[0].text;
    EXPECT_EQ(text.rfind(c.stop, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.next).size()), c.next) << text;

    client.Timer1Timer();
    if (c.status) {
      ASSERT_EQ(view_.just_stopped_posted, 1);
      client.JustStopped();
      EXPECT_EQ(Arguments(server, "status"), std::vector<std::string>{c.status});
    } else {
      EXPECT_EQ(view_.just_stopped_posted, 0);
      EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "getnextorder"}));
    }
    EXPECT_EQ(view_.closed, 1);
    EXPECT_TRUE(client.FormCloseQuery());
    EXPECT_EQ(view_.stop_asked, 0);
    EXPECT_FALSE(fs::exists(folder + "checkpoint.0"));
    client.Scheduler().Tasks().clear();
    fs::remove_all(folder);
  }
}

// A web run whose process dies on its way (no pause, no record of unsent results) keeps
// its checkpoint and its results table: the same link resumes it at the next page,
// without a new order, and its result package holds every answer. Once it is over (its
// results delivered, or stopped from the menu), its folder holds no run any more, and
// the link's next start unpacks the package over it as it did, also when the process
// died between the delivery and the window's close (a finished run's folder, its
// results table and package still there, without a checkpoint).
TEST_F(WebRun, ARunKilledOnItsWayIsResumedByTheSameLinkWithEveryAnswer) {
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  enum class End { kDelivered, kDeliveredThenKilled, kStoppedFromTheMenu };
  const struct {
    const char* name;
    int answered;  // pages answered before the death; -1: every page, before the upload
    End end;       // how the resumed run ends
  } cases[] = {
      {"killed on the first page", 0, End::kDelivered},
      {"killed after one page", 1, End::kDelivered},
      {"killed after nine pages, then after the delivery", 9, End::kDeliveredThenKilled},
      {"killed after the last page, before the upload", -1, End::kDelivered},
      {"killed after two pages, stopped once resumed", 2, End::kStoppedFromTheMenu},
  };
  const std::string log = root_.Path() + "/calls.txt";
  test::SpoExServer server(log, "order-1", demo_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::State().DebugEnabled = 1;
    fs::remove(core::DebugLogPath());
    const std::string folder = core::GetAppDataDir(false, "Vorn Portable", true) + "TASTE/";
    fs::remove_all(folder);
    fs::remove(log);
    std::vector<int32_t> served;
    KillTerminalAfter(server, folder, c.answered, served);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(fs::exists(folder + "checkpoint.0"));
    EXPECT_FALSE(fs::exists(folder + "paused.txt"));
    EXPECT_FALSE(fs::exists(folder + "unsent.txt"));
    fs::remove(log);

    view_ = test::RecordingView();
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    {
      PortableClient client(core::State(), exchange_, view_);
      ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
      EXPECT_EQ(client.State().ResumeRun, 1);
      EXPECT_EQ(client.State().Order, 1);
      EXPECT_EQ(Calls(server), std::vector<std::string>{"getspofileFromcode"});
      const std::string debug = test::ReadFile(core::DebugLogPath());
      EXPECT_NE(debug.find("interrupted run resumed from its checkpoint: " + folder),
                std::string::npos);
      if (c.end == End::kStoppedFromTheMenu) {
        ASSERT_TRUE(Drive(client, panelist, 1, served));
        client.Stopsession1Click();
        ASSERT_TRUE(Drive(client, panelist, -1, served));
        EXPECT_TRUE(client.FormCloseQuery());
        EXPECT_EQ(Calls(server), std::vector<std::string>{"getspofileFromcode"});
      } else {
        ASSERT_TRUE(Drive(client, panelist, -1, served));
        client.Timer1Timer();
        ASSERT_EQ(view_.just_stopped_posted, 1);
        client.JustStopped();
        EXPECT_EQ(view_.closed, 1);
        if (c.end == End::kDelivered) {
          EXPECT_TRUE(client.FormCloseQuery());
        } else {
          EXPECT_TRUE(fs::exists(folder + "DEMO.SEA"));
          EXPECT_TRUE(fs::exists(folder + "DEMO.rpo"));
          EXPECT_EQ(core::CountResultRecords(platform::Utf8ToCp1252(folder) + "DEMO.pfr"), 1);
        }
        EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "returnrpofile"}));
        EXPECT_EQ(Arguments(server, "status"), std::vector<std::string>{"Finished"});
        // Every answer, of the pages before the death and after it.
        ExpectDemoRowReceived(server, c.name);
      }
      ASSERT_FALSE(served.empty() && c.answered >= 0);
      if (c.answered >= 0) {
        // The page the death interrupted comes first, then the pages after it.
        EXPECT_EQ(served.front(), c.answered + 1);
        for (size_t i = 1; i < served.size(); ++i) EXPECT_EQ(served[i], served[i - 1] + 1);
      }
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
      EXPECT_FALSE(fs::exists(folder + "checkpoint.0"));
      client.Scheduler().Tasks().clear();
    }

    // The run is over: the folder (its answers delivered or dropped) is unpacked over.
    fs::remove(log);
    view_ = test::RecordingView();
    PortableClient next(core::State(), exchange_, view_);
    ASSERT_TRUE(next.ProcessCommandLine({server.Link()}));
    EXPECT_EQ(next.State().ResumeRun, 0);
    EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "getnextorder"}));
    EXPECT_EQ(core::CountResultRecords(platform::Utf8ToCp1252(folder) + "DEMO.pfr"), 0);
    next.Scheduler().Tasks().clear();
  }
}

// A web start that dies (SIGKILL) as it writes the session folder's owner record,
// run_owner.txt, just before the new record takes the file's name: the state a power cut
// also leaves when the new text is synced and its name is not. The folder keeps the last
// whole record, or none, never a torn one. A first start killed so had begun no run: the
// link's next start unpacks afresh and takes its order. A start killed as it resumed a
// run killed on its way leaves that run the link's own, with the order the service gave
// it: the next start resumes it without a new order. Either way the results uploaded
// hold every answer.
TEST_F(WebRun, AStartKilledAsItWritesTheOwnerRecordLosesNoAnswer) {
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  const struct {
    const char* name;
    int answered;   // pages an earlier run answered before it was killed; -1: no earlier run
    int write;      // the start dies at this write of the record (1: the first)
    int32_t order;  // the order of the record the death leaves; -1: no record
  } cases[] = {
      {"a first start, its first record", -1, 1, -1},
      {"a first start, the record of its order", -1, 2, 0},
      {"a resume, its record", 3, 1, 1},
  };
  const std::string log = root_.Path() + "/calls.txt";
  test::SpoExServer server(log, "order-1", demo_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = core::GetAppDataDir(false, "Vorn Portable", true) + "TASTE/";
    fs::remove_all(folder);
    std::vector<int32_t> served;
    if (c.answered >= 0) {
      KillTerminalAfter(server, folder, c.answered, served);
      if (HasFatalFailure()) return;
    }
    const std::string kept = c.answered >= 0 ? test::ReadFile(folder + kRunOwnerFileName) : "";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No test assertion here, only how it ends.
      int writes = 0;
      platform::SetBeforeRenameHookForTesting([&](const std::string& temp) {
        if (temp.find(kRunOwnerFileName) != std::string::npos && ++writes == c.write) {
          ::kill(::getpid(), SIGKILL);
        }
      });
      PortableClient client(core::State(), exchange_, view_);
      client.ProcessCommandLine({server.Link()});
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the start ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const RunOwnerRecord left = ReadRunOwner(folder);
    EXPECT_EQ(left.present, c.order >= 0);
    if (c.order >= 0) {
      EXPECT_TRUE(left.owner.has_value());
      EXPECT_EQ(left.order, c.order);
    }
    if (!kept.empty()) {
      EXPECT_EQ(test::ReadFile(folder + kRunOwnerFileName), kept);
    }

    fs::remove(log);
    view_ = test::RecordingView();
    ui_.messages.clear();
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    PortableClient client(core::State(), exchange_, view_);
    ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
    ASSERT_TRUE(ui_.messages.empty()) << ui_.messages[0].text_utf8;
    EXPECT_EQ(client.State().ResumeRun, c.answered >= 0 ? 1 : 0);
    EXPECT_EQ(client.State().Order, 1);
    ASSERT_TRUE(Drive(client, panelist, -1, served));
    client.Timer1Timer();
    ASSERT_EQ(view_.just_stopped_posted, 1);
    client.JustStopped();
    std::vector<std::string> calls = {"getspofileFromcode", "returnrpofile"};
    if (c.answered < 0) calls.insert(calls.begin() + 1, "getnextorder");
    EXPECT_EQ(Calls(server), calls);
    EXPECT_EQ(Arguments(server, "status"), std::vector<std::string>{"Finished"});
    ExpectDemoRowReceived(server, c.name);
    client.Scheduler().Tasks().clear();
  }
}

// A web run of a session whose panelist identifies himself first (on identification
// pages, or in an identification session with its panel table), killed once he was
// accepted: the same link resumes it at his session's first page, and its result
// package holds his row.
TEST_F(WebRun, ARunKilledAfterItsPanelistWasAcceptedGoesOnWithHisSession) {
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  for (const char* name : {"ident_pages", "ident_session"}) {
    SCOPED_TRACE(name);
    const std::string log = root_.Path() + "/calls.txt";
    fs::remove(log);
    test::SpoExServer server(log, "order-1",
                             std::string(VORN_BINARY_DIR) + "/demo/" + name + ".spo");
    const std::string folder = core::GetAppDataDir(false, "Vorn Portable", true) + "TASTE/";
    fs::remove_all(folder);
    std::vector<int32_t> served;
    // The terminal dies once the two identification pages are answered.
    KillTerminalAfter(server, folder, 2, served);
    if (HasFatalFailure()) return;

    view_ = test::RecordingView();
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    PortableClient client(core::State(), exchange_, view_);
    ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
    EXPECT_EQ(client.State().ResumeRun, 1);
    ASSERT_TRUE(Drive(client, panelist, -1, served));
    // His session's pages from the first, none of the identification's again.
    EXPECT_EQ(served, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    client.Timer1Timer();
    ASSERT_EQ(view_.just_stopped_posted, 1);
    client.JustStopped();
    EXPECT_EQ(Arguments(server, "status"), std::vector<std::string>{"Finished"});
    const test::ResultPackage t = Received(server);
    ASSERT_EQ(t.records.size(), 1u) << t.dump;
    EXPECT_EQ(t.records[0].at("CJ"), "J01");
    EXPECT_EQ(t.records[0].at("P5_TE_1"), "abc");
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
    client.Scheduler().Tasks().clear();
    fs::remove_all(folder);
  }
}

// A web run keeps the order the service gave it: resumed after a pause or after its
// process died, with its panelist identified first (on pages, in a session) or not, it
// uploads its results under that order and the name made of it, each upload as the same
// run's upload does when nothing interrupts it (Order 2, "TASTE_J2_9"), never under its
// task's position nor under no order at all. The service is asked for no second order.
// Each run goes to its end: the package records the products of every row of its
// design, whichever the service gives.
TEST_F(WebRun, AResumedRunUploadsUnderTheOrderTheServiceGaveIt) {
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  const struct {
    const char* name;
    const char* package;  // a demonstration package
    bool killed;          // else paused
    int answered;         // pages answered before
  } cases[] = {
      {"identification pages, paused once accepted", "ident_pages", false, 2},
      {"identification pages, paused before the acceptance", "ident_pages", false, 1},
      {"identification pages, killed once accepted", "ident_pages", true, 2},
      {"identification session, paused once accepted", "ident_session", false, 2},
      {"identification session, killed once accepted", "ident_session", true, 2},
      {"no identification, paused", "demo", false, 2},
      {"no identification, killed", "demo", true, 2},
  };
  const std::string log = root_.Path() + "/calls.txt";
  const std::string folder = core::GetAppDataDir(false, "Vorn Portable", true) + "TASTE/";
  // The uploads the server was given, in their order: each one's Order, rponame and
  // status.
  using Upload = std::vector<std::string>;
  auto uploads = [&](const test::SpoExServer& server) {
    const auto orders = Arguments(server, "Order"), names = Arguments(server, "rponame"),
               statuses = Arguments(server, "status");
    std::vector<Upload> all;
    for (size_t i = 0; i < statuses.size() && i < orders.size() && i < names.size(); ++i) {
      all.push_back({orders[i], names[i], statuses[i]});
    }
    return all;
  };
  // Starts the link's run (`resumed`: the start resumes one), the panelist answers
  // `answered` pages (below 0: every page), the run is paused if `pause`, then runs to
  // its end, whose results are uploaded.
  auto run = [&](const test::SpoExServer& server, bool resumed, int answered, bool pause) {
    view_ = test::RecordingView();
    testkit::ScriptedPanelist panelist(exchange_);
    link::ResetPageIntake(core::State(), exchange_, panelist.form);
    PortableClient client(core::State(), exchange_, view_);
    std::vector<int32_t> served;
    ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
    EXPECT_EQ(client.State().ResumeRun, resumed ? 1 : 0);
    ASSERT_TRUE(Drive(client, panelist, answered, served));
    if (pause) {
      view_.stop_answer = StopChoice::kPause;
      EXPECT_FALSE(client.FormCloseQuery());
      ASSERT_TRUE(Drive(client, panelist, -1, served));
    }
    client.Timer1Timer();
    ASSERT_EQ(view_.just_stopped_posted, 1);
    client.JustStopped();
    EXPECT_EQ(fs::exists(folder + "paused.txt"), pause);
    EXPECT_TRUE(client.FormCloseQuery());
    client.FormDestroy();
    client.Scheduler().Tasks().clear();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::remove(log);
    test::SpoExServer server(log, "order-2",
                             std::string(VORN_BINARY_DIR) + "/demo/" + c.package + ".spo");
    // The run as nothing interrupts it.
    ui_.messages.clear();
    run(server, false, -1, false);
    if (HasFatalFailure()) return;
    for (const auto& m : ui_.messages) ADD_FAILURE() << m.text;
    const std::vector<Upload> straight = uploads(server);
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0][0], "2");
    EXPECT_EQ(straight[0][1], "sessions\\TASTE_J2_9.rpo");
    EXPECT_EQ(straight[0][2], "Finished");
    fs::remove_all(folder);
    fs::remove(log);

    if (c.killed) {
      std::vector<int32_t> served;
      KillTerminalAfter(server, folder, c.answered, served);
    } else {
      run(server, false, c.answered, true);
    }
    if (HasFatalFailure()) return;
    run(server, true, -1, false);
    if (HasFatalFailure()) return;
    const std::vector<Upload> interrupted = uploads(server);
    ASSERT_EQ(interrupted.size(), c.killed ? 1u : 2u);
    if (!c.killed) {  // the pause's upload: the order and the name, with its own status
      EXPECT_EQ(interrupted[0][2].substr(0, 7), "Paused ") << interrupted[0][2];
      EXPECT_EQ(Upload(interrupted[0].begin(), interrupted[0].end() - 1),
                Upload(straight[0].begin(), straight[0].end() - 1));
    }
    EXPECT_EQ(interrupted.back(), straight[0]);
    const std::vector<std::string> calls = Calls(server);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getnextorder"), 1);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorn::portable
