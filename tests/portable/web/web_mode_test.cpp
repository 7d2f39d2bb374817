// Web mode against a session server of our own (tests/tools/spoex_server.py): the
// link, the three calls of the contract, the package fetched, the results uploaded,
// and every malformed or refused reply.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/packages/package_fixtures.h"
#include "portable/recording_progress.h"
#include "portable/recording_view.h"
#include "portable/run_owner.h"
#include "portable/web/spoex_server.h"
#include "portable/web_mode.h"
#include "testutil.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

using test::SpoExServer;

TEST(WebLink, AddressAndCode) {
  struct Case {
    const char* link;
    const char* wsdl;  // nullptr: no server page
    const char* code;  // nullptr: no "ID="
  } cases[] = {
      {"http://srv/vorn/Dravik.exe?ID=XY12", "http://srv/vorn/Quillomar.exe/wsdl/ISpoEx", "XY12"},
      {"http://srv/vorn/dravik.EXE?ID=XY12", "http://srv/vorn/Quillomar.exe/wsdl/ISpoEx", "XY12"},
      {"https://s/a/VORN.asp?x=1&ID=c d", "https://s/a/Quillomar.exe/wsdl/ISpoEx", "c d"},
      {"http://srv/Dravik.exe?id=XY12", "http://srv/Quillomar.exe/wsdl/ISpoEx", nullptr},
      {"http://srv/other.exe?ID=XY12", nullptr, nullptr},
      // The code is looked for after the server page only.
      {"http://srv/GRID=7/Dravik.exe?ID=42", "http://srv/GRID=7/Quillomar.exe/wsdl/ISpoEx", "42"},
      {"http://srv/ID=7/vorn.asp", "http://srv/ID=7/Quillomar.exe/wsdl/ISpoEx", nullptr},
      {"/pkgs/T.spo", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    WebLink link = ParseWebLink(c.link);
    EXPECT_EQ(link.wsdl_location.has_value(), c.wsdl != nullptr);
    if (c.wsdl) {
      EXPECT_EQ(*link.wsdl_location, c.wsdl);
    }
    EXPECT_EQ(link.code.has_value(), c.code != nullptr);
    if (c.code) {
      EXPECT_EQ(*link.code, c.code);
    }
  }
  EXPECT_EQ(ParseWebLink("x/Dravik.exe?ID=" + std::string(300, 'c')).code->size(), 255u);
}

TEST(WebUpload, StatusTellsHowTheRunEnded) {
  struct Case {
    int kind, phase, page, sub;
    const char* status;
  } cases[] = {
      {0, 2, 0, 0, "Finished"},
      {1, 1, 4, 2, "Paused I p=4 s=2"},
      {1, 0, 12, 0, "Paused S p=12 s=0"},
      {2, 0, 5, 3, "Stopped S p=5 s=3"},
  };
  for (const Case& c : cases) {
    ClientState client;
    client.StopKind = c.kind;
    client.StopPhase = c.phase;
    client.StopPage = c.page;
    client.StopSubPage = c.sub;
    EXPECT_EQ(UploadStatus(client), c.status);
  }
}

class WebMode : public test::DeliveryFixture {
 protected:
  void SetUp() override {
    DeliveryFixture::SetUp();
    package_bytes_ = std::string("PK\3\4 a session package \0\r\n--x", 30);
    source_ = root_.Write("server/TASTE.spo", package_bytes_);
    fs::create_directories(client_.WorkDir);
  }
  std::string Log() const { return root_.Path() + "/calls.txt"; }

  std::string package_bytes_, source_;
  CurlHttpTransport transport_;
};

TEST_F(WebMode, FetchesThePackageAndTheOrder) {
  SpoExServer server(Log(), "ok", source_);
  ISpoEx service(transport_, *ParseWebLink(server.Link()).wsdl_location);
  // Characters that would break an envelope built from text reach the server as sent.
  const std::string code = "A1<b>&\"c'\xE9";
  std::string error;
  ASSERT_TRUE(FetchSessionPackage(client_, service, code, "10.1.2.3", &error)) << error;
  EXPECT_EQ(client_.ID, 7);
  EXPECT_EQ(client_.JID, 8);
  EXPECT_EQ(client_.ConnectionId, 9);
  EXPECT_EQ(client_.sponame, "sessions\\TASTE.spo");
  EXPECT_EQ(client_.SendPartialAnswer, 1);
  EXPECT_EQ(test::ReadFile(client_.WorkDir + "TASTE.spo"), package_bytes_);

  int32_t order = 0;
  ASSERT_TRUE(service.getnextorder(client_.JID, order, error)) << error;
  EXPECT_EQ(order, 2);

  auto log = server.Log();
  std::vector<std::string> expected = {
      "CALL\tgetspofileFromcode\t\"urn:SpoExIntf-ISpoEx#getspofileFromcode\"",
      "ARG\tcode\txsd:string\tA1<b>&\"c'\xC3\xA9",
      "ARG\tIpadress\txsd:string\t10.1.2.3",
      "ARG\tID\txsd:int\t0",
      "ARG\tJID\txsd:int\t0",
      "ARG\tConnectionId\txsd:int\t0",
      "ARG\tsponame\txsd:string\t",
      "ARG\tSendPartialAnswer\txsd:boolean\tfalse",
      "CALL\tgetnextorder\t\"urn:SpoExIntf-ISpoEx#getnextorder\"",
      "ARG\tID\txsd:int\t8",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(WebMode, APackageNameNearTheFileNameLimitIsWritten) {
  SpoExServer server(Log(), "long-name", source_);
  ISpoEx service(transport_, server.Wsdl());
  std::string error;
  ASSERT_TRUE(FetchSessionPackage(client_, service, "A1", "", &error)) << error;
  const std::string name = std::string(240, 'L') + ".spo";
  EXPECT_EQ(test::ReadFile(client_.WorkDir + name), package_bytes_);
  EXPECT_EQ(fs::directory_iterator(client_.WorkDir)->path().filename(), name);
}

// A package's name is the server's, in any alphabet: its file and its session folder
// keep it whole (composed), and two names never share them, also where they differ
// only outside 1252 or where the name is too long for a file name and is cut.
TEST_F(WebMode, PackageNamesInEveryAlphabetKeepTheirOwnFolder) {
  auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string zhe = "\xD0\x96";  // Ж: 130 of them are 260 bytes
  struct Case {
    std::string name;    // the server's, after "sessions\"
    std::string folder;  // the session folder's name; empty: cut, with a digest
  } cases[] = {
      {"Pr\xC3\xB3"
       "ba_\xC5\x81\xC3\xB3"
       "d\xC5\xBA.spo",
       "Pr\xC3\xB3"
       "ba_\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},
      {"\xD0\x94\xD0\xB5\xD0\xB3\xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD1\x86\xD0\xB8\xD1\x8F.spo",
       "\xD0\x94\xD0\xB5\xD0\xB3\xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD1\x86\xD0\xB8\xD1\x8F"},
      {"\xCE\x93\xCE\xB5\xCF\x8D\xCF\x83\xCE\xB7.spo", "\xCE\x93\xCE\xB5\xCF\x8D\xCF\x83\xCE\xB7"},
      {"Test_\xF0\x9F\x8D\x8E.spo", "Test_\xF0\x9F\x8D\x8E"},
      {"Test_\xC5\x81.spo", "Test_\xC5\x81"},
      {"Test_\xC5\x9A.spo", "Test_\xC5\x9A"},
      {"Cafe\xCC\x81.spo", "Caf\xC3\xA9"},  // decomposed: the composed name
      {times(zhe, 130) + ".spo", ""},
      {times(zhe, 129) + "\xD0\xAF.spo", ""},
  };
  std::set<std::string> folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(client_.WorkDir);
    fs::create_directories(client_.WorkDir);
    const std::string sponame = "sessions\\" + c.name;
    SpoExServer server(Log(), "name:" + test::Hex(sponame), source_);
    ISpoEx service(transport_, server.Wsdl());
    std::string error;
    ASSERT_TRUE(FetchSessionPackage(client_, service, "A1", "", &error)) << error;
    EXPECT_EQ(client_.sponame, sponame);
    auto file = WebPackageFileName(client_.sponame);
    auto folder = WebSessionFolder(client_.WorkDir, client_.sponame);
    ASSERT_TRUE(file && folder);
    EXPECT_EQ(test::ReadFile(client_.WorkDir + *file), package_bytes_);
    EXPECT_EQ(fs::directory_iterator(client_.WorkDir)->path().filename(), *file);
    EXPECT_LE(file->size(), 255u);
    EXPECT_TRUE(platform::IsValidUtf8(*file));
    EXPECT_EQ(*folder, client_.WorkDir + file->substr(0, file->size() - 4) + "/");
    if (!c.folder.empty()) {
      EXPECT_EQ(*file, c.folder + ".spo");
    } else {
      EXPECT_EQ(file->rfind(times(zhe, 100), 0), 0u) << *file;
    }
    EXPECT_TRUE(folders.insert(*folder).second) << "shared with another name: " << *folder;
  }
}

// A session folder the system cannot look at may be there, holding another name's run
// with its package kept beside it: the run goes to a folder of its own name, never over
// it.
TEST(WebRunPlace, AFolderThatCannotBeLookedAtIsNeverTakenForNone) {
  test::TempDir dir;
  const std::string work = dir.Path() + "/";
  const WebRunOwner owner{"http://s/Quillomar.exe/wsdl/ISpoEx", "sessions\\TASTE.spo", "A1"};
  const struct {
    const char* name;
    uint64_t failing;  // the look that fails: 1 the folder apart, 2 the home; 0 none
    int error;
    bool apart;
  } cases[] = {
      {"both looked at", 0, 0, false},
      {"the folder apart", 1, EIO, true},
      {"the home", 2, EACCES, true},
      {"the home, the disk", 2, EIO, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failing != 0) {
      platform::FailFileCallForTesting(platform::FileCall::kLook, c.failing, c.error);
    }
    const std::optional<WebRunPlace> place = ChooseWebRunPlace(work, owner, "package");
    platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
    ASSERT_TRUE(place);
    if (c.apart) {
      EXPECT_EQ(place->folder.rfind(work + "TASTE~", 0), 0u) << place->folder;
      EXPECT_EQ(place->package, place->folder.substr(0, place->folder.size() - 1) + ".spo");
    } else {
      EXPECT_EQ(place->folder, work + "TASTE/");
      EXPECT_EQ(place->package, work + "TASTE.spo");
    }
  }
}

TEST_F(WebMode, RefusedOrMalformedRepliesFetchNothing) {
  struct Case {
    const char* scenario;
    const char* error;  // part of the error text
  } cases[] = {
      {"fault", "the server refused the call: Unknown test number"},
      {"malformed", "not well-formed XML"},
      {"html", "not a SOAP message (text/html)"},
      {"no-part", "attachment return is missing"},
      {"bad-int", "wrong type"},
      {"no-name", "no package for this code"},
      {"dots-name", "names no file"},
      {"foreign-port", "is not on the server of"},
      {"wrong-op", "answers getnextorderResponse, not getspofileFromcode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(client_.WorkDir);
    fs::create_directories(client_.WorkDir);
    fs::remove(Log());
    SpoExServer server(Log(), c.scenario, source_);
    ISpoEx service(transport_, server.Wsdl());
    std::string error;
    EXPECT_FALSE(FetchSessionPackage(client_, service, "A1", "10.1.2.3", &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(client_.WorkDir));
  }
  // No server at all.
  ISpoEx nobody(transport_, "http://127.0.0.1:9/Quillomar.exe/wsdl/ISpoEx");
  std::string error;
  EXPECT_FALSE(FetchSessionPackage(client_, nobody, "A1", "", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(WebMode, RepliesAreTakenUpToTheirLimit) {
  SpoExServer server(Log(), "ok", source_);
  const std::string base = server.Wsdl().substr(0, server.Wsdl().find("/Quillomar.exe"));
  CurlHttpTransport limited({}, 1000);
  struct Case {
    const char* path;
    bool taken;
  } cases[] = {
      {"/bytes/1000", true},
      {"/bytes/1000/unannounced", true},
      {"/bytes/1001", false},              // refused on its announced length
      {"/bytes/1001/unannounced", false},  // refused once its bytes pass the limit
      {"/bytes/50000000/unannounced", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpReply reply;
    std::string error;
    EXPECT_EQ(limited.Get(base + c.path, reply, error), c.taken) << error;
    EXPECT_EQ(limited.last_reply_too_large(), !c.taken);
    if (c.taken) {
      EXPECT_EQ(reply.body.View(), std::string(1000, 'x'));
    } else {
      EXPECT_NE(error.find("is larger than the limit of 1000 bytes"), std::string::npos) << error;
      EXPECT_EQ(reply.body.size(), 0u);
    }
  }
  // The same package through the service: refused whole, nothing written.
  const std::string big = root_.Write("server/BIG.spo", std::string(5000, 'p'));
  SpoExServer big_server(root_.Path() + "/big-calls.txt", "ok", big);
  ISpoEx service(limited, big_server.Wsdl());
  std::string error;
  EXPECT_FALSE(FetchSessionPackage(client_, service, "A1", "", &error));
  EXPECT_NE(error.find("larger than the limit"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(client_.WorkDir));
}

TEST_F(WebMode, UploadsTheResultPackageWithTheRunsStatusAndCloses) {
  SpoExServer server(Log(), "ok", source_);
  ISpoEx service(transport_, server.Wsdl());
  client_.sponame = "sessions\\T.spo";
  client_.ID = 7;
  client_.JID = 8;
  client_.Order = 4;
  client_.ConnectionId = 9;
  client_.StopKind = 2;
  client_.StopPhase = 0;
  client_.StopPage = 5;
  WriteSession(0, "");
  EXPECT_TRUE(
      PackAndUploadResults(core::State(), client_, view_, service, client_.sponame, "10.1.2.3"));
  EXPECT_EQ(view_.closed, 1);
  EXPECT_EQ(view_.status, u"Session is finished");
  // Confirmed: nothing is left to send again.
  EXPECT_EQ(client_.ResultsUnsent, 0);
  EXPECT_FALSE(fs::exists(client_.WorkDir + "T/unsent.txt"));

  const std::string local = client_.WorkDir + "T/T.rpo";
  ASSERT_TRUE(fs::exists(local));
  auto log = server.Log();
  std::vector<std::string> expected = {
      "CALL\treturnrpofile\t\"urn:SpoExIntf-ISpoEx#returnrpofile\"",
      "ARG\tUID\txsd:int\t7",
      "ARG\tJID\txsd:int\t8",
      "ARG\tOrder\txsd:int\t4",
      "ARG\trponame\txsd:string\tsessions\\T_J4_9.rpo",
      "ARG\tcontent\tattachment\t" + test::Hex(test::ReadFile(local)),
      "ARG\tipaddr\txsd:string\t10.1.2.3",
      "ARG\tstatus\txsd:string\tStopped S p=5 s=0",
      "ARG\tconnectionId\txsd:int\t9",
      "ARG\tdecrunning\txsd:boolean\ttrue",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(WebMode, NothingToUploadWithoutResultsStillCloses) {
  SpoExServer server(Log(), "ok", source_);
  ISpoEx service(transport_, server.Wsdl());
  client_.sponame = "T.spo";
  WriteSession(0, "");
  fs::remove(client_.WorkDir + "T/T.pfr");
  PackAndUploadResults(core::State(), client_, view_, service, client_.sponame, "");
  EXPECT_EQ(view_.closed, 1);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, client_.WorkDir + "T/T.pfr non existent\rNothing to send");
  EXPECT_TRUE(server.Log().empty());
}

// Once the results of a run that ended are recorded for the server, its checkpoint goes:
// the record stands for the run, whatever the server answers. A paused run keeps it for
// the link's next start.
TEST_F(WebMode, TheUploadOfAnEndedRunTakesItsCheckpointAPausedRunKeepsIt) {
  const struct {
    const char* name;
    int32_t kind;  // StopKind
    const char* scenario;
    bool kept;
  } cases[] = {
      {"finished, confirmed", 0, "ok", false},
      {"stopped, refused", 2, "upload-false", false},
      {"paused, confirmed", 1, "ok", true},
      {"paused, refused", 1, "upload-false", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoExServer server(Log(), c.scenario, source_);
    ISpoEx service(transport_, server.Wsdl());
    client_.sponame = "T.spo";
    client_.StopKind = c.kind;
    WriteSession(0, "");
    root_.Write("work/T/checkpoint.0", "x");
    const bool confirmed =
        PackAndUploadResults(core::State(), client_, view_, service, client_.sponame, "");
    EXPECT_EQ(confirmed, std::string(c.scenario) == "ok");
    EXPECT_EQ(fs::exists(client_.WorkDir + "T/unsent.txt"), !confirmed);
    EXPECT_EQ(fs::exists(client_.WorkDir + "T/checkpoint.0"), c.kept);
    fs::remove_all(client_.WorkDir + "T");
  }
}

// A web transfer shows its bytes as they come, up to their total, and is stopped at
// once when the user asks: nothing of the reply is kept.
TEST_F(WebMode, TransfersShowTheirBytesAndStopWhenAsked) {
  SpoExServer server(Log(), "ok", source_);
  const std::string base = server.Wsdl().substr(0, server.Wsdl().find("/Quillomar.exe"));
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "to its end");
    test::RecordingProgress progress;
    if (stop)
      progress.go_on = [](const test::RecordingProgress::Work& w) {
        return w.reports.empty() || w.reports.back().first == 0;
      };
    HttpReply reply;
    std::string error;
    {
      ProgressScope scope(&progress, LongWork::kDownload, true);
      EXPECT_EQ(transport_.Get(base + "/bytes/8000000", reply, error, &scope), !stop) << error;
    }
    ASSERT_EQ(progress.works.size(), 1u);
    if (stop) {
      EXPECT_EQ(error, kStoppedByUser);
      EXPECT_EQ(reply.body.size(), 0u);
    } else {
      EXPECT_EQ(reply.body.size(), 8000000u);
      test::ExpectForwardToItsTotal(progress.works[0]);
      EXPECT_EQ(progress.works[0].reports.back().second, 8000000u);
    }
  }
}

// The calls of the service show as long work that may stop: a package stopped on its
// way is not written; results whose upload is stopped stay recorded for the next start,
// and the message says where they are kept.
TEST_F(WebMode, AStoppedCallKeepsNothingHalfDoneAndTheResultsForLater) {
  SpoExServer server(Log(), "ok", source_);
  ISpoEx service(transport_, server.Wsdl());
  test::RecordingProgress progress;
  progress.go_on = test::StopAtReport(1);
  service.SetProgress(&progress);
  std::string error;
  EXPECT_FALSE(FetchSessionPackage(client_, service, "A1", "", &error));
  EXPECT_EQ(error, kStoppedByUser);
  EXPECT_TRUE(fs::is_empty(client_.WorkDir));
  ASSERT_EQ(progress.works.size(), 1u);
  EXPECT_EQ(progress.works[0].work, LongWork::kDownload);
  EXPECT_TRUE(progress.works[0].can_stop);

  // The upload: the package is made, its sending stopped.
  progress.works.clear();
  progress.go_on = [](const test::RecordingProgress::Work& w) {
    return w.work != LongWork::kUpload;
  };
  client_.sponame = "T.spo";
  WriteSession(0, "");
  root_.Write("work/T/T.pfr", test::NoisyBytes(3 << 20));
  EXPECT_FALSE(PackAndUploadResults(core::State(), client_, view_, service, client_.sponame, ""));
  ASSERT_EQ(progress.works.size(), 2u);
  EXPECT_EQ(progress.works[0].work, LongWork::kPack);
  test::ExpectForwardToItsTotal(progress.works[0]);
  EXPECT_EQ(progress.works[1].work, LongWork::kUpload);
  EXPECT_EQ(client_.ResultsUnsent, 1);
  EXPECT_TRUE(fs::exists(client_.WorkDir + "T/unsent.txt"));
  EXPECT_TRUE(fs::exists(client_.WorkDir + "T/T.pfr"));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].text.find(kStoppedByUser), std::string::npos) << ui_.messages[0].text;
  EXPECT_NE(ui_.messages[0].text.find(client_.WorkDir + "T/"), std::string::npos);
  EXPECT_EQ(view_.closed, 1);

  // Once the package is sent whole, the server's answer is awaited without a stop: the
  // results are not sent twice.
  progress.works.clear();
  progress.go_on = [](const test::RecordingProgress::Work& w) {
    return w.work != LongWork::kUpload || test::StopOnceItCannot(w);
  };
  EXPECT_TRUE(PackAndUploadResults(core::State(), client_, view_, service, client_.sponame, ""));
  ASSERT_EQ(progress.works.size(), 2u);
  EXPECT_NE(progress.works[1].reports_before_cannot_stop, SIZE_MAX);
  EXPECT_EQ(client_.ResultsUnsent, 0);
}

// A run's owner record gives back every byte of its values, and the order the service
// gave the run once it has one (a record written before, or by a build that kept no
// order, gives 0); a record cut short, with a value twice, an unknown one, one missing or
// an order that is no panelist's, or of another kind, gives no owner (the run it stands
// beside is then resumed by no link).
TEST(RunOwner, ReadsBackWhatItWroteAndNothingElse) {
  const WebRunOwner owner{"http://h/Quillomar.exe/wsdl/ISpoEx",
                          "a\\b%\n\xC5\x81"
                          ".spo",
                          "C=1"};
  const std::string text = FormatRunOwner(owner);
  int32_t order = -1;
  EXPECT_EQ(ParseRunOwner(text, &order), owner);
  EXPECT_EQ(order, 0);
  const std::string ordered = FormatRunOwner(owner, 2147483647);
  EXPECT_EQ(ParseRunOwner(ordered, &order), owner);
  EXPECT_EQ(order, 2147483647);
  const std::string body = text.substr(text.find('\n') + 1);
  for (const std::string& bad :
       {text.substr(0, text.size() - 1), text + "code=x\n", text + "other=1\n",
        text.substr(0, text.find("code=")), std::string(), "Vorn unsent results 1\n" + body,
        ordered + "order=2\n", text + "order=0\n", text + "order=-2\n", text + "order=2x\n",
        text + "order=2147483648\n", text + "order=\n"}) {
    EXPECT_FALSE(ParseRunOwner(bad, &order)) << bad;
  }
}

}  // namespace
}  // namespace vorn::portable
