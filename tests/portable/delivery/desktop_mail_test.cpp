// Delivery by the desktop's mail composer (the terminal's MAPI mail kinds): xdg-email
// gets the subject, the note, the package attached and the recipient as an argument
// list; when it fails or is missing, the package is kept and the box says where.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/state.h"
#include "portable/archive.h"
#include "portable/delivery.h"
#include "portable/delivery/delivery_fixture.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using Kind = DeliveryOutcome::Kind;

class DesktopMail : public test::DeliveryFixture {
 protected:
  test::TempDir bin_;
  // Only the stand-in is found: the machine's own xdg-email never runs here.
  test::ScopedEnv path_{"PATH", bin_.Path()};
};

TEST_F(DesktopMail, TheComposerGetsThePackageAttachedWithoutAShell) {
  struct Case {
    int mode;
    int mail_type;
    std::string destination;  // line 8 of param.dat, or PORTABLEDESTDIR for mode 3
    const char* package;      // the name of the package in the work folder
    const char* recipient;    // the last argument
  };
  const Case cases[] = {
      {1, 3, "someone@example.org", "T_1_2_portable.rpo", "mailto:someone@example.org"},
      {1, 2, "SmTp:lab r\xE9sults@example.org", "T_1_2_portable.rpo",
       "mailto:lab%20r%C3%A9sults@example.org"},
      // An address can never pass for an option or add a header.
      {1, 3, "--attach=/etc/passwd?bcc=x@y", "T_1_2_portable.rpo",
       "mailto:--attach%3D%2Fetc%2Fpasswd%3Fbcc%3Dx@y"},
      {3, 3, "desk@example.org", "T.rpo", "mailto:desk@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const std::string composer = test::WriteRecordingProgram(bin_, "xdg-email");
    core::State().PortableConfig.MailType = c.mail_type;
    core::State().PortableConfig.DestinationFolder = c.mode == 3 ? c.destination : "";
    WriteSession(c.mode, c.mode == 3 ? "" : c.destination);
    ui_.messages.clear();
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, Kind::kMailed);
    EXPECT_EQ(out.package.rfind(work_folder_ + "mail-", 0), 0u) << out.package;
    EXPECT_EQ(FileNameOf(out.package), c.package);
    EXPECT_TRUE(fs::exists(out.package)) << "the composer reads it after we return";
    EXPECT_TRUE(ui_.messages.empty()) << Message(0);
    const std::string line = std::string("Vorn portable session results ") + c.package;
    EXPECT_EQ(test::RecordedArguments(composer),
              (std::vector<std::string>{"--utf8", "--subject", line, "--body", line, "--attach",
                                        out.package, c.recipient}));
    fs::remove(composer + ".args");
    fs::remove(out.package);
  }
}

// The composer still holds the package of an earlier mail: the next one is attached
// under the same documented name all the same, and neither replaces the other.
TEST_F(DesktopMail, EveryMailAttachesThePackageUnderItsDocumentedName) {
  const std::string composer = test::WriteRecordingProgram(bin_, "xdg-email");
  core::State().PortableConfig.MailType = 3;
  WriteSession(1, "someone@example.org");
  std::vector<std::string> packages;
  for (int mail = 1; mail <= 2; ++mail) {
    SCOPED_TRACE(mail);
    root_.Write("work/T/T.pfr", "results of mail " + std::to_string(mail));
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    ASSERT_EQ(out.kind, Kind::kMailed) << out.error;
    EXPECT_EQ(FileNameOf(out.package), "T_1_2_portable.rpo");
    const auto arguments = test::RecordedArguments(composer);
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[2], "Vorn portable session results T_1_2_portable.rpo");
    EXPECT_EQ(arguments[6], out.package);
    packages.push_back(out.package);
  }
  EXPECT_NE(packages[0], packages[1]);
  EXPECT_NE(test::ReadFile(packages[0]), test::ReadFile(packages[1]));
}

TEST_F(DesktopMail, AFailingOrMissingComposerKeepsThePackageAndSaysWhere) {
  struct Case {
    int status;  // the stand-in's exit status; -1: no xdg-email at all
    const char* message;
  };
  const Case cases[] = {
      {3, "Error sending mail (3).\rNo mail program was found on this computer."},
      {4, "Error sending mail (4).\rThe mail program could not be opened."},
      {-1, "Error sending mail (-1).\rNo mail program can be opened: xdg-email is not installed."},
  };
  core::State().PortableConfig.MailType = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fs::remove(bin_ / "xdg-email");
    if (c.status >= 0) test::WriteRecordingProgram(bin_, "xdg-email", c.status);
    WriteSession(1, "someone@example.org");
    ui_.messages.clear();
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_EQ(out.package.rfind(work_folder_ + "mail-", 0), 0u) << out.package;
    EXPECT_EQ(FileNameOf(out.package), "T_1_2_portable.rpo");
    EXPECT_TRUE(fs::exists(out.package));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(Message(0), std::string(c.message) + "\rThe answers file is kept in:\r" +
                              fs::path(out.package).parent_path().string() + "/");
    // "Send results" can repeat it.
    EXPECT_TRUE(fs::exists(client_.WorkDir + "T/T.pfr"));
    fs::remove(out.package);
  }
}

}  // namespace
}  // namespace vorn::portable
