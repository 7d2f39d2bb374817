// Delivery of a result package into a folder, and the paths that deliver nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/state.h"
#include "platform/files.h"
#include "portable/archive.h"
#include "portable/delivery.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/recording_progress.h"
#include "portable/run_owner.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using Kind = DeliveryOutcome::Kind;

class FolderDelivery : public test::DeliveryFixture {};

struct FolderCase {
  const char* name;
  int mode;                  // line 10 of param.dat
  std::string destination;   // line 8; "@/" stands for the test's root folder
  int mail_type;             // MAILTYPE
  std::string dest_setting;  // PORTABLEDESTDIR; "@/" as above
  Kind kind;
  std::string stored_in;  // folder of the package, "@/" as above; "work": the work folder
  std::string message;    // what the message box says (its start)
};

// Every "@/" of `text` made the root folder.
std::string At(std::string text, const std::string& root) {
  for (size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at)) {
    text.replace(at, 1, root);
    at += root.size();
  }
  return text;
}

TEST_F(FolderDelivery, StoresWhereModeAndSettingsSayAndReportsEveryFailure) {
  const FolderCase cases[] = {
      {"beside the package", 0, "", 0, "", Kind::kStored, "@/pkgs/",
       "Answers file:\rT_1_2_portable.rpo\rstored in:\r@/pkgs/"},
      {"destination folder", 2, "@/out", 1, "", Kind::kStored, "@/out/",
       "Answers file:\rT_1_2_portable.rpo\rstored in:\r@/out/"},
      {"empty destination: beside the package", 2, "", 0, "", Kind::kStored, "@/pkgs/",
       "Answers file:"},
      {"terminal's folder", 3, "ignored", 0, "@/dest/", Kind::kStored, "@/dest/",
       "Answers file:\rT_1_2_portable.rpo\rstored in:\r@/dest/"},
      {"missing folder", 2, "@/nowhere", 0, "", Kind::kFailed, "work",
       "The answers file could not be stored:\rthe folder \"@/nowhere/\" does not exist\r"
       "It was kept in:\r"},
      {"a file in place of the folder", 2, "@/pkgs/T.spo", 0, "", Kind::kFailed, "work",
       "The answers file could not be stored:"},
      {"a drive letter", 2, "C:\\results", 0, "", Kind::kFailed, "work",
       "The answers file could not be stored:\r\"C:\\results\" is not a folder of this computer"},
      // Settings that deliver nothing say so, with the setting, and where the answers stay.
      {"mail mode without mail", 1, "x@example.org", 0, "", Kind::kFailed, "",
       "The answers file could not be delivered:\rparam.dat asks for the answers to be mailed "
       "to \"x@example.org\" (delivery mode 1), and no mail kind is set on this terminal "
       "(MAILTYPE 0: \"destination is mail\" is not ticked)\rThe answers are kept in:\r"
       "@/work/T/\r"},
      {"unknown mode", 7, "@/out", 0, "", Kind::kFailed, "",
       "The answers file could not be delivered:\rparam.dat asks for the delivery mode 7 (its "
       "line 10), which this terminal does not know (0 to 3)\rThe answers are kept in:\r"
       "@/work/T/\r"},
      {"unknown mail kind", 3, "", 9, "x@example.org", Kind::kFailed, "",
       "The answers file could not be delivered:\rthe terminal's mail kind 9 (MAILTYPE) is "
       "none this terminal knows (0 to 3)"},
  };
  const std::string root = root_.Path();
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::create_directories(root + "/out");
    fs::create_directories(root + "/dest");
    root_.Write("pkgs/T.spo", "package");
    WriteSession(c.mode, At(c.destination, root));
    core::State().PortableConfig.MailType = c.mail_type;
    core::State().PortableConfig.DestinationFolder = At(c.dest_setting, root);
    client_.PackagePath = package_;

    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, c.kind) << out.error;
    EXPECT_EQ(client_.DeliveryMode, c.mode);
    EXPECT_EQ(Message(0).substr(0, At(c.message, root).size()), At(c.message, root));
    if (c.stored_in.empty()) {
      EXPECT_TRUE(out.package.empty());
    } else {
      const std::string folder = c.stored_in == "work" ? work_folder_ : At(c.stored_in, root);
      EXPECT_EQ(out.package, folder + "T_1_2_portable.rpo");
      EXPECT_EQ(test::ReadFile(out.package).substr(0, 2), "PK");
    }
    // The run's results stay for a later "Send results".
    EXPECT_TRUE(fs::exists(root + "/work/T/T.pfr"));
    TearDown();
    fs::remove_all(root + "/out");
    fs::remove_all(root + "/dest");
    fs::remove_all(root + "/pkgs");
    fs::remove_all(work_folder_);
  }
}

// The packing shows itself and may be stopped: the delivery then writes nothing, says
// nothing and keeps the results for a later "Send results"; once the package is whole
// it goes to its name whatever is asked.
TEST_F(FolderDelivery, APackingStoppedByTheUserDeliversNothing) {
  const struct {
    const char* name;
    int mode;
    int mail_type;
    bool stop_once_it_cannot;
    Kind kind;
  } cases[] = {
      {"into a folder", 2, 0, false, Kind::kCancelled},
      {"for a mail", 1, 1, false, Kind::kCancelled},
      {"into a folder, stopped once whole", 2, 0, true, Kind::kStored},
  };
  const std::string root = root_.Path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::create_directories(root + "/out");
    WriteSession(c.mode, c.mode == 2 ? root + "/out" : "lab@example.org");
    core::State().PortableConfig.MailType = c.mail_type;
    core::State().PortableConfig.SmtpServer = "127.0.0.1";
    test::RecordingProgress progress;
    progress.go_on = c.stop_once_it_cannot ? test::StopOnceItCannot : test::StopAtReport(1);
    view_.progress = &progress;

    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, c.kind) << out.error;
    ASSERT_EQ(progress.works.size(), 1u);
    EXPECT_EQ(progress.works[0].work, LongWork::kPack);
    EXPECT_TRUE(progress.works[0].ended);
    if (c.kind == Kind::kCancelled) {
      EXPECT_TRUE(ui_.messages.empty()) << Message(0);
      EXPECT_TRUE(out.package.empty());
      EXPECT_TRUE(fs::is_empty(root + "/out"));
      EXPECT_TRUE(!fs::exists(work_folder_) || fs::is_empty(work_folder_));
    } else {
      EXPECT_EQ(out.package, root + "/out/T_1_2_portable.rpo");
      EXPECT_EQ(test::ReadFile(out.package).substr(0, 2), "PK");
    }
    EXPECT_TRUE(fs::exists(root + "/work/T/T.pfr"));
    TearDown();
    fs::remove_all(root + "/out");
    fs::remove_all(work_folder_);
  }
}

TEST_F(FolderDelivery, NothingToSendWithoutResultsTable) {
  WriteSession(0, "");
  fs::remove(root_.Path() + "/work/T/T.pfr");
  DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  EXPECT_EQ(out.kind, Kind::kNothing);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, root_.Path() + "/work/T/T.pfr non existent\rNothing to send");
  EXPECT_EQ(ui_.messages[0].title, "Vorn Portable Client");
}

// A later run of the same block and repetition (a partial "stop and send", another
// panelist) never replaces an earlier package beside the package or in param.dat's
// folder: it takes the next free number, and the report names the file written.
TEST_F(FolderDelivery, APackageNeverReplacesAnotherAndTheReportNamesTheFileWritten) {
  const struct {
    const char* name;
    int mode;
    const char* folder;  // under the root
  } cases[] = {
      {"beside the package", 0, "pkgs"},
      {"destination folder", 2, "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string folder = root_.Path() + "/" + c.folder + "/";
    fs::create_directories(folder);
    core::State().PortableConfig.DestinationFolder = root_.Path() + "/dest/";
    WriteSession(c.mode, root_.Path() + "/out");
    client_.PackagePath = package_;
    std::vector<std::string> written, bytes;
    for (int n = 1; n <= 3; ++n) {
      root_.Write("work/T/T.pfr", "results of run " + std::to_string(n));
      ui_.messages.clear();
      DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
      ASSERT_EQ(out.kind, Kind::kStored) << out.error;
      written.push_back(out.package);
      bytes.push_back(test::ReadFile(out.package));
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text,
                "Answers file:\r" + FileNameOf(out.package) + "\rstored in:\r" + folder);
    }
    EXPECT_EQ(written, (std::vector<std::string>{folder + "T_1_2_portable.rpo",
                                                 folder + "T_1_2_portable (2).rpo",
                                                 folder + "T_1_2_portable (3).rpo"}));
    // Each package is still the one its run wrote.
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(test::ReadFile(written[n]), bytes[n]) << n;
    EXPECT_NE(bytes[0], bytes[1]);
    EXPECT_NE(bytes[1], bytes[2]);
    TearDown();
    fs::remove_all(folder);
  }
}

// A disk that fails one call of the delivery (param.dat's open and read, the package's
// data and its sync, its folder's names, a look at a file it packs): the failure is told
// with the system's reason, and whatever it left, the delivery made again stores the one
// package, with every file of the run; none stays behind that a later delivery would add
// to.
TEST_F(FolderDelivery, AFailedStepLeavesNoPackageThatTheNextDeliveryDoubles) {
#ifndef VORN_FAULT_INJECTION
  GTEST_FAIL() << "the failing calls need a build with VORN_FAULT_INJECTION";
#else
  for (const platform::FileCall kind :
       {platform::FileCall::kOpen, platform::FileCall::kRead, platform::FileCall::kWrite,
        platform::FileCall::kSync, platform::FileCall::kRename, platform::FileCall::kLook}) {
    bool passed_the_last = false;
    for (uint64_t n = 1; !passed_the_last; ++n) {
      SCOPED_TRACE(std::string(platform::FileCallName(kind)) + " #" + std::to_string(n));
      ASSERT_LT(n, 50u);
      SetUp();
      const std::string out_folder = root_.Path() + "/out/";
      fs::create_directories(out_folder);
      WriteSession(2, out_folder);
      // A side file, which a run need not have: one that is there is never left out.
      root_.Write("work/T/T.BLB", "samples");
      client_.PackagePath = package_;
      const uint64_t before = platform::FileCallCount(kind);
      platform::FailFileCallForTesting(kind, n, EIO, 1);
      DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
      platform::FailFileCallForTesting(kind, 0, 0);
      passed_the_last = platform::FileCallCount(kind) - before < n;
      if (out.kind != Kind::kStored) {
        EXPECT_EQ(out.kind, Kind::kFailed);
        EXPECT_NE(Message(0).find(std::strerror(EIO)), std::string::npos) << Message(0);
        out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
        ASSERT_EQ(out.kind, Kind::kStored) << out.error;
      }
      std::vector<std::string> stored;
      for (const auto& entry : fs::directory_iterator(out_folder)) {
        stored.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(stored, std::vector<std::string>{"T_1_2_portable.rpo"});
      EXPECT_NE(test::ReadFile(out_folder + "T_1_2_portable.rpo").find("T.BLB"), std::string::npos)
          << "the side file is left out of the package";
      TearDown();
      fs::remove_all(out_folder);
      fs::remove_all(work_folder_);
    }
  }
#endif
}

// param.dat is 1252 text, and the variables of its destination (delivery mode 2) stand
// for folders in any letters (UTF-8, as every path here): the package is stored in the
// folder they name, with the letters param.dat gives after them, and a folder that is
// not there is named in its own letters.
TEST_F(FolderDelivery, AParamDestinationsVariablesKeepTheirFoldersLetters) {
  const std::string documents = "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC";  // Докум
  const std::string ivan = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";               // Иван
  const struct {
    const char* name;
    const char* variable;  // set to the root + `value`
    std::string value;
    std::string destination;  // line 8, 1252
    std::string folder;       // UTF-8, under the root; made unless `missing`
    bool missing;
  } cases[] = {
      {"a variable of the environment", "VORN_RESULT_FOLDER", "/" + documents,
       "%VORN_RESULT_FOLDER%\\R\xE9sultats", "/" + documents + "/R\xC3\xA9sultats/", false},
      {"the user's home folder", "HOME", "/" + ivan, "%USERPROFILE%/out", "/" + ivan + "/out/",
       false},
      {"a folder whose name holds a variable's", "HOME", "/a%HOME%b", "%USERPROFILE%/out",
       "/a%HOME%b/out/", false},
      {"a folder that is not there", "VORN_RESULT_FOLDER", "/" + documents,
       "%vorn_result_folder%/absent", "/" + documents + "/absent/", true},
      // A link to itself: the system cannot tell what it names, which is no folder missing.
      {"a folder the system cannot look at", "VORN_RESULT_FOLDER", "/" + documents,
       "%vorn_result_folder%/loop", "/" + documents + "/loop/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string root = root_.Path();
    test::ScopedEnv variable(c.variable, root + c.value);
    if (!c.missing) fs::create_directories(root + c.folder);
    const bool loop = c.folder.ends_with("/loop/");
    if (loop) {
      fs::create_directories(root + c.value);
      fs::create_directory_symlink("loop", root + c.value + "/loop");
    }
    root_.Write("pkgs/T.spo", "package");
    WriteSession(2, c.destination);
    client_.PackagePath = package_;
    const DeliveryOutcome out =
        DeliverResults(core::State().PortableConfig, client_, view_, package_);
    ASSERT_EQ(ui_.messages.size(), 1u);
    if (c.missing) {
      EXPECT_EQ(out.kind, Kind::kFailed);
      EXPECT_EQ(ui_.messages[0].text_utf8.rfind(
                    "The answers file could not be stored:\rthe "
                    "folder \"" +
                        root + c.folder + "\" " +
                        (loop ? "cannot be looked at: " + std::string(std::strerror(ELOOP))
                              : "does not exist"),
                    0),
                0u)
          << ui_.messages[0].text_utf8;
    } else {
      EXPECT_EQ(out.kind, Kind::kStored) << ui_.messages[0].text_utf8;
      EXPECT_EQ(out.package, root + c.folder + "T_1_2_portable.rpo");
      EXPECT_EQ(ui_.messages[0].text_utf8,
                "Answers file:\rT_1_2_portable.rpo\rstored in:\r" + root + c.folder);
    }
    TearDown();
    fs::remove_all(root + c.value);
    fs::remove_all(root + "/pkgs");
    fs::remove_all(root + "/work");
    fs::remove_all(work_folder_);
  }
}

// Folders named in letters outside 1252 are named in them: the messages are built in
// UTF-8 and shown so, where the package is stored and where it is kept when it cannot be.
TEST_F(FolderDelivery, MessagesNameFoldersInTheUsersOwnLetters) {
  const std::string letters =
      "\xD0\xA0\xD0\xB5\xD0\xB7 \xC5\x81\xC3\xB3"
      "d\xC5\xBA";  // Рез Łódź
  const struct {
    const char* name;
    std::string package_folder;  // under the root
    std::string store_folder;    // under the root; empty: beside the package
    std::string message;         // "@/" the root, "%" the folder the package is kept in
  } cases[] = {
      {"stored beside the package", letters, "",
       "Answers file:\rT_1_2_portable.rpo\rstored in:\r@/" + letters + "/"},
      {"a missing folder", "pkgs", letters + "-missing",
       "The answers file could not be stored:\rthe folder \"@/" + letters +
           "-missing/\" does not exist\rIt was kept in:\r%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string root = root_.Path();
    fs::create_directories(root + "/" + c.package_folder);
    WriteSession(0, "");
    package_ = root + "/" + c.package_folder + "/T.spo";
    client_.PackagePath = package_;
    DeliveryOptions options;
    if (!c.store_folder.empty()) options.store_folder = root + "/" + c.store_folder;
    const DeliveryOutcome out =
        DeliverResults(core::State().PortableConfig, client_, view_, package_, options);
    std::string expected = At(c.message, root);
    if (const size_t kept = expected.find('%'); kept != std::string::npos) {
      expected.replace(kept, 1, work_folder_);
    }
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text_utf8, expected);
    EXPECT_FALSE(out.package.empty()) << out.error;
    TearDown();
    fs::remove_all(root + "/" + c.package_folder);
    fs::remove_all(work_folder_);
  }
}

// A package named in another alphabet may fill most of its file name (122 Cyrillic
// letters are 244 bytes): its result package's name, longer than a file name may be, is
// cut at a whole character and marked with the digest of the whole name, as a web
// session's name is, wherever the package is stored or kept; the packages after it take
// their numbers within the limit. The digest is BLAKE2b of 8 bytes (Python's
// hashlib.blake2b(name, digest_size=8)) of the UTF-8 name.
TEST_F(FolderDelivery, AResultNameTooLongForAFileNameIsCutAtAWholeCharacter) {
  std::string stem;
  for (int i = 0; i < 122; ++i) stem += "\xD0\x94";  // Д
  std::string cut;
  for (int i = 0; i < 117; ++i) cut += "\xD0\x94";
  const std::string digest = "30bd547027e2fdc1";  // of stem + "_1_2_portable.rpo"
  const std::vector<std::string> names = {cut + "~" + digest + ".rpo",
                                          cut + "~" + digest.substr(0, 12) + " (2).rpo",
                                          cut + "~" + digest.substr(0, 12) + " (3).rpo"};
  const std::string results_folder = "\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3\xD0\xB8";  // Итоги
  const struct {
    const char* name;
    int mode;
    std::string destination;  // "@/" the root
    std::string stored_in;    // under the root; "work": the work folder
    Kind kind;
    int deliveries;
  } cases[] = {
      {"beside the package", 0, "", "pkgs", Kind::kStored, 3},
      {"the terminal's folder, named in Cyrillic", 3, "", results_folder, Kind::kStored, 1},
      {"kept in the work folder", 2, "@/nowhere", "work", Kind::kFailed, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string root = root_.Path();
    fs::create_directories(root + "/" + results_folder);
    package_ = root + "/pkgs/" + stem + ".spo";
    root_.Write("pkgs/" + stem + ".spo", "package");
    WriteSession(c.mode, At(c.destination, root), stem);
    core::State().PortableConfig.DestinationFolder = root + "/" + results_folder + "/";
    client_.PackagePath = package_;
    const std::string folder =
        c.stored_in == "work" ? work_folder_ : root + "/" + c.stored_in + "/";
    for (int n = 0; n < c.deliveries; ++n) {
      SCOPED_TRACE(n + 1);
      ui_.messages.clear();
      DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
      EXPECT_EQ(out.kind, c.kind) << out.error;
      EXPECT_EQ(out.package, folder + names[n]) << Message(0);
      EXPECT_EQ(test::ReadFile(folder + names[n]).substr(0, 2), "PK");
    }
    TearDown();
    fs::remove_all(root + "/pkgs");
    fs::remove_all(root + "/" + results_folder);
    fs::remove_all(work_folder_);
  }
}

// The terminal's own folder (mode 3) asks before it replaces a package of the same name:
// "Yes" replaces it with the new one, "No" and "Cancel" deliver nothing and keep it; so
// does a name chosen in the save dialog.
TEST_F(FolderDelivery, TheTerminalsOwnFolderAsksBeforeReplacing) {
  const struct {
    const char* name;
    int answer;
    bool ask_for_destination;
    Kind kind;
  } cases[] = {
      {"yes", platform::kResultYes, false, Kind::kStored},
      {"no", platform::kResultNo, false, Kind::kCancelled},
      {"cancel", platform::kResultCancel, false, Kind::kCancelled},
      {"yes after the save dialog", platform::kResultYes, true, Kind::kStored},
      {"no after the save dialog", platform::kResultNo, true, Kind::kCancelled},
  };
  const std::string dest = root_.Path() + "/terminal's results folder/";
  const std::string target = dest + "T_1_2_portable.rpo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::create_directories(dest);
    core::State().PortableConfig.DestinationFolder = dest;
    core::State().PortableConfig.AskForDestination = c.ask_for_destination;
    view_.result_file_choice = target;
    WriteSession(3, "");
    client_.PackagePath = package_;
    root_.Write("work/T/T.pfr", "first run");
    ASSERT_EQ(DeliverResults(core::State().PortableConfig, client_, view_, package_).kind,
              Kind::kStored);
    const std::string first = test::ReadFile(target);

    root_.Write("work/T/T.pfr", "second run");
    ui_.messages.clear();
    ui_.answers = {c.answer};
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, c.kind) << out.error;
    ASSERT_GE(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "T_1_2_portable.rpo already exists, Replace ? ");
    EXPECT_EQ(ui_.messages[0].title, "Warning");
    EXPECT_EQ(ui_.messages[0].kind, platform::MessageKind::kWarning);
    EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kYesNoCancel);
    if (c.kind == Kind::kStored) {
      EXPECT_EQ(out.package, target);
      EXPECT_NE(test::ReadFile(target), first);
      // The report follows, unless the save dialog named the file.
      EXPECT_EQ(ui_.messages.size(), c.ask_for_destination ? 1u : 2u);
    } else {
      EXPECT_EQ(test::ReadFile(target), first);
      EXPECT_EQ(ui_.messages.size(), 1u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
    TearDown();
    fs::remove_all(dest);
  }
}

TEST_F(FolderDelivery, AskForDestinationUsesTheSaveDialog) {
  core::State().PortableConfig.AskForDestination = 1;
  WriteSession(0, "");
  client_.PackagePath = package_;
  EXPECT_EQ(DeliverResults(core::State().PortableConfig, client_, view_, package_).kind,
            Kind::kCancelled);
  ASSERT_EQ(view_.proposed_result_files.size(), 1u);
  EXPECT_EQ(view_.proposed_result_files[0], root_.Path() + "/pkgs/T_1_2_portable.rpo");

  view_.result_file_choice = root_.Path() + "/pkgs/chosen.rpo";
  DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  EXPECT_EQ(out.kind, Kind::kStored);
  EXPECT_EQ(out.package, view_.result_file_choice);
  EXPECT_TRUE(fs::exists(view_.result_file_choice));
  EXPECT_TRUE(ui_.messages.empty());  // no "stored in" report after the dialog

  // A name chosen that is taken: the next free number, and this time the report.
  out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  EXPECT_EQ(out.kind, Kind::kStored);
  EXPECT_EQ(out.package, root_.Path() + "/pkgs/chosen (2).rpo");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Answers file:\rchosen (2).rpo\rstored in:\r" + root_.Path() + "/pkgs/");
}

TEST_F(FolderDelivery, BeforeAnyRunTheChosenPackagesFolderIsUsed) {
  WriteSession(0, "");
  root_.Write("elsewhere/T.spo", "package");
  client_.PackagePath.clear();
  DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_,
                                       root_.Path() + "/elsewhere/T.spo");
  EXPECT_EQ(out.kind, Kind::kStored);
  EXPECT_EQ(out.package, root_.Path() + "/elsewhere/T_1_2_portable.rpo");
}

TEST_F(FolderDelivery, SendResultsNeedsTheChosenPackagesSessionFolder) {
  WriteSession(0, "");
  client_.PackagePath = package_;
  // Cancelled, or a package never run here: "Nothing to send".
  EXPECT_EQ(Packsendresults1Click(core::State().PortableConfig, client_, view_).kind,
            Kind::kNothing);
  view_.package_choice = root_.Path() + "/pkgs/Other.spo";
  EXPECT_EQ(Packsendresults1Click(core::State().PortableConfig, client_, view_).kind,
            Kind::kNothing);
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[1].text, "Nothing to send");
  EXPECT_EQ(view_.package_dialog_folders[0], client_.WorkDir);

  // A session folder the system cannot read (the look at param.dat, then the folder's
  // names) may hold the run: it is told with the folder and the system's reason, never
  // "Nothing to send", and nothing is written or removed.
  const std::string folder = root_.Path() + "/work/T/";
  view_.package_choice = package_;
  for (const int error : {EIO, EACCES}) {
    SCOPED_TRACE(std::strerror(error));
    ui_.messages.clear();
    platform::FailFileCallForTesting(platform::FileCall::kLook, 1, error, 2);
    const DeliveryOutcome out = Packsendresults1Click(core::State().PortableConfig, client_, view_);
    platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
    EXPECT_EQ(out.kind, Kind::kFailed);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text_utf8,
              "The session folder \"" + folder + "\" cannot be read: " + std::strerror(error) +
                  ". Nothing was sent for this package (\"" + package_ + "\").");
    EXPECT_EQ(out.error, ui_.messages[0].text_utf8);
    EXPECT_FALSE(fs::exists(root_.Path() + "/pkgs/T_1_2_portable.rpo"));
    EXPECT_FALSE(fs::exists(folder + "guid.txt")) << "the folder is left as it was";
    EXPECT_TRUE(fs::exists(folder + "param.dat"));
    EXPECT_TRUE(fs::exists(folder + "T.pfr"));
  }

  EXPECT_EQ(Packsendresults1Click(core::State().PortableConfig, client_, view_).kind,
            Kind::kStored);
}

// "Send results" sends the run its session folder holds only for the package that run
// belongs to: a folder named after the file name alone may hold the run of another
// package of that name, or of a web session. Such a run is told, naming whose it is, and
// nothing is sent or written; the folder's own package (its bytes, wherever they are
// now), and a folder from before runs recorded their owner, send as they did.
TEST_F(FolderDelivery, SendResultsSendsOnlyTheRunOfTheChosenPackage) {
  const std::string root = root_.Path();
  const std::string folder = root + "/work/T/";
  const std::string other = root + "/other/T.spo";
  const std::string copy = root + "/copy/T.spo";
  const std::string record = folder + kRunOwnerFileName;
  const std::string not_sent = " Nothing was sent for this package (\"" + package_ + "\").";
  const struct {
    const char* name;
    std::string owner;    // the package its record names; "web": a web run's; "" none
    std::string message;  // the start of what is told; empty: stored
  } cases[] = {
      {"no record", "", ""},
      {"its own record", package_, ""},
      {"the same bytes kept elsewhere", copy, ""},
      {"another package of the same name", other,
       "The session folder \"" + folder +
           "\" holds the run of another package of the same name, started from \"" + other +
           "\". Its answers stay there: start that package again to go on with its run or to "
           "send its results." +
           not_sent},
      {"a web session", "web",
       "The session folder \"" + folder +
           "\" holds the run of the web session \"sessions\\T.spo\", code 7, server "
           "http://h/Quillomar.exe/wsdl/ISpoEx. Its answers stay there: open that session's "
           "own link again to finish it." +
           not_sent},
      {"a record of nobody", "garbage",
       "The session folder \"" + folder +
           "\" holds the run of a package whose record cannot "
           "be read"},
      {"a record that cannot be read", "folder",
       "\"" + record + "\" cannot be read: " + std::strerror(EISDIR) + "." + not_sent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    root_.Write("pkgs/T.spo", "package");
    root_.Write("copy/T.spo", "package");
    root_.Write("other/T.spo", "another package");
    WriteSession(0, "");
    if (c.owner == "web") {
      ASSERT_TRUE(
          WriteRunOwner(folder, {"http://h/Quillomar.exe/wsdl/ISpoEx", "sessions\\T.spo", "7"}, 2));
    } else if (c.owner == "garbage") {
      root_.Write("work/T/run_owner.txt", "Vorn file run owner 1\npackage=\n");
    } else if (c.owner == "folder") {
      fs::create_directory(record);
    } else if (!c.owner.empty()) {
      const std::optional<std::string> digest = PackageDigest(c.owner);
      ASSERT_TRUE(digest);
      ASSERT_TRUE(WriteFileRunOwner(folder, {c.owner, *digest, 1, 2}));
    }
    view_.package_choice = package_;
    const DeliveryOutcome out = Packsendresults1Click(core::State().PortableConfig, client_, view_);
    ASSERT_EQ(ui_.messages.size(), 1u);
    if (c.message.empty()) {
      EXPECT_EQ(out.kind, Kind::kStored) << ui_.messages[0].text_utf8;
      EXPECT_EQ(out.package, root + "/pkgs/T_1_2_portable.rpo");
    } else {
      EXPECT_EQ(out.kind, Kind::kFailed);
      EXPECT_EQ(ui_.messages[0].text_utf8.substr(0, c.message.size()), c.message);
      EXPECT_EQ(out.error, ui_.messages[0].text_utf8);
      EXPECT_FALSE(fs::exists(root + "/pkgs/T_1_2_portable.rpo"));
      EXPECT_FALSE(fs::exists(folder + "guid.txt")) << "the folder is left as it was";
    }
    TearDown();
    fs::remove_all(root + "/work");
    fs::remove_all(root + "/pkgs");
    fs::remove_all(work_folder_);
  }
}

}  // namespace
}  // namespace vorn::portable
