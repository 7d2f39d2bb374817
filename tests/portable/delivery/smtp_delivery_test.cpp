// Results mailed by SMTP to a one-mail server (tests/tools/smtp_sink.py) that records
// the dialogue and takes the message apart with Python's own MIME reader.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "platform/secret.h"
#include "portable/archive.h"
#include "portable/delivery.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/packages/package_fixtures.h"
#include "portable/recording_progress.h"
#include "portable/script_mail.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using Kind = DeliveryOutcome::Kind;

using test::Hex;

// The sink, started with its options; Records() waits for it to end.
class SmtpSink {
 public:
  SmtpSink(const std::string& out, const std::string& options) : out_(out) {
    const std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                                "/tests/tools/smtp_sink.py '" + out + "' " + options;
    pipe_ = popen(command.c_str(), "r");
    char line[32] = {};
    if (pipe_ && fgets(line, sizeof line, pipe_)) port_ = std::atoi(line);
  }
  ~SmtpSink() { Finish(); }
  int port() const { return port_; }

  std::vector<std::string> Records() {
    Finish();
    return test::FileLines(out_);
  }

 private:
  void Finish() {
    if (pipe_) pclose(pipe_);
    pipe_ = nullptr;
  }
  std::string out_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

std::vector<std::string> WithPrefix(const std::vector<std::string>& records,
                                    const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& r : records) {
    if (r.rfind(prefix, 0) == 0) found.push_back(r.substr(prefix.size()));
  }
  return found;
}

class SmtpDelivery : public test::DeliveryFixture {
 protected:
  // The folder a mail's package is kept in: one of its own in the terminal's work folder.
  std::string KeptIn(const std::string& package) const {
    EXPECT_EQ(package.rfind(work_folder_ + "mail-", 0), 0u) << package;
    return fs::path(package).parent_path().string() + "/";
  }
  void SetUp() override {
    DeliveryFixture::SetUp();
    core::PortableSettings& config = core::State().PortableConfig;
    config.MailType = 1;
    config.SmtpServer = "127.0.0.1";
    config.SmtpEmail = "terminal@example.org";
  }
  std::string SinkOut() const { return root_.Path() + "/sink.txt"; }
};

TEST_F(SmtpDelivery, MailsThePackageAsAMimeAttachment) {
  WriteSession(1, "lab@example.org");
  SmtpSink sink(SinkOut(), "");
  ASSERT_GT(sink.port(), 0);
  core::State().PortableConfig.SmtpPort = sink.port();

  DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  auto records = sink.Records();
  ASSERT_EQ(out.kind, Kind::kMailed) << out.error;
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(out.package.rfind(work_folder_ + "mail-", 0), 0u) << out.package;
  EXPECT_EQ(FileNameOf(out.package), "T_1_2_portable.rpo");

  const std::string line = "Vorn portable session results T_1_2_portable.rpo";
  EXPECT_EQ(WithPrefix(records, "MAIL\t"), std::vector<std::string>{"<terminal@example.org>"});
  EXPECT_EQ(WithPrefix(records, "RCPT\t"), std::vector<std::string>{"<lab@example.org>"});
  EXPECT_TRUE(WithPrefix(records, "AUTH").empty());
  EXPECT_EQ(WithPrefix(records, "HEADER\tSubject\t"), std::vector<std::string>{line});
  EXPECT_EQ(WithPrefix(records, "HEADER\tTo\t"), std::vector<std::string>{"lab@example.org"});
  EXPECT_EQ(WithPrefix(records, "TYPE\t"), std::vector<std::string>{"multipart/mixed"});
  EXPECT_EQ(WithPrefix(records, "STRICT\t"), std::vector<std::string>{"ok"});
  EXPECT_EQ(WithPrefix(records, "TEXT\t"), std::vector<std::string>{"utf-8\t" + line});
  auto parts = WithPrefix(records, "PART\t");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].substr(0, parts[0].rfind('\t')), "text/plain\t7bit\t");
  EXPECT_EQ(parts[0].substr(parts[0].rfind('\t') + 1, Hex(line).size()), Hex(line));
  // The package of the run's results, and once the server took it the copy made for the
  // mail is gone (the results table stays).
  const std::string expected = root_.Path() + "/expected.rpo";
  ASSERT_TRUE(PackResultPackage(expected, root_.Path() + "/work/T/T.pfr"));
  EXPECT_EQ(parts[1], "image/png\tbase64\tT_1_2_portable.rpo\t" + Hex(test::ReadFile(expected)));
  EXPECT_FALSE(fs::exists(fs::path(out.package).parent_path()));
  EXPECT_TRUE(fs::exists(root_.Path() + "/work/T/T.pfr"));
}

// Every header of the mail is ASCII: a package name beyond it, in any alphabet, or one
// that a reader could decode as an encoded word, goes in the subject as encoded words of
// its UTF-8 form and as the attachment's encoded file name, with an ASCII form of it as
// the content type's name; Python's mail reader recovers the name from both, in strict
// mode, and the text part in UTF-8 says so.
TEST_F(SmtpDelivery, ANameBeyondAsciiIsEncodedInAsciiHeaders) {
  struct Case {
    std::string stem;      // the package's name without ".spo" (UTF-8)
    std::string fallback;  // the name in ASCII sent beside it
  };
  auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const Case cases[] = {
      {"S\xC3\xA9"
       "ance \xC3\xA9t\xC3\xA9",
       "Seance ete_1_2_portable.rpo"},
      {"\xC5\x92uvre \xE2\x82\xAC\"", "_uvre ___1_2_portable.rpo"},
      {"\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0 \xCE\xB3\xCE\xB5\xF0\x9F\x8D\x8E",
       "_____ ____1_2_portable.rpo"},
      // ASCII that reads as an encoded word of "\xC3\xA9", alone and within a name.
      {"=?UTF-8?B?w6k=?=", "=_UTF-8_B_w6k=_=_1_2_portable.rpo"},
      {"a =?iso-8859-1?q?=E9?= b", "a =_iso-8859-1_q_=E9_= b_1_2_portable.rpo"},
      // A long name: its encoded value and the subject's encoded words come in pieces.
      {times("a", 40) + times("\xC3\xA9", 40),
       times("a", 40) + times("e", 40) + "_1_2_portable.rpo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string name = c.stem + "_1_2_portable.rpo";
    package_ = root_.Path() + "/pkgs/" + c.stem + ".spo";
    root_.Write("work/" + c.stem + "/param.dat",
                "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\nC:\\made\\T.SEA\r\nlab@example.org\r\n\r\n1\r\n");
    root_.Write("work/" + c.stem + "/T.pfr", "results");
    SmtpSink sink(SinkOut(), "");
    core::State().PortableConfig.SmtpPort = sink.port();
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    auto records = sink.Records();
    ASSERT_EQ(out.kind, Kind::kMailed) << out.error;
    EXPECT_EQ(WithPrefix(records, "EIGHTBIT\t"), std::vector<std::string>{"0"});
    // The subject's encoded words keep within the 75 characters one may have.
    auto subject = WithPrefix(records, "RAWSUBJECT\t");
    ASSERT_EQ(subject.size(), 1u);
    for (size_t start = 0, end; start < subject[0].size(); start = end + 1) {
      end = std::min(subject[0].find(' ', start), subject[0].size());
      EXPECT_LE(end - start, 75u) << subject[0];
    }
    EXPECT_EQ(WithPrefix(records, "HEADER\tSubject\t"),
              std::vector<std::string>{"Vorn portable session results " + name});
    EXPECT_EQ(WithPrefix(records, "STRICT\t"), std::vector<std::string>{"ok"});
    EXPECT_EQ(WithPrefix(records, "TEXT\t"),
              std::vector<std::string>{"utf-8\tVorn portable session results " + name});
    auto parts = WithPrefix(records, "PART\t");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].rfind("image/png\tbase64\t" + name + "\t", 0), 0u)
        << parts[1].substr(0, 200);
    auto headers = WithPrefix(records, "HEADERS\t");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].rfind("image/png; name=\"" + c.fallback + "\"\tattachment; filename*", 0),
              0u)
        << headers[1];
  }
}

// A mail that failed keeps its package in the work folder; the next mail of the same
// results still carries the documented name, in its subject and its attachment, in both
// delivery modes that mail.
TEST_F(SmtpDelivery, AMailAfterAFailedOneAttachesTheDocumentedName) {
  core::State().PortableConfig.DestinationFolder = "desk@example.org";
  for (const auto& [mode, name] : {std::pair{1, "T_1_2_portable.rpo"}, std::pair{3, "T.rpo"}}) {
    SCOPED_TRACE(mode);
    WriteSession(mode, "lab@example.org");
    std::string kept;
    {
      SmtpSink refusing(SinkOut(), "--reject-rcpt");
      core::State().PortableConfig.SmtpPort = refusing.port();
      DeliveryOutcome failed =
          DeliverResults(core::State().PortableConfig, client_, view_, package_);
      refusing.Records();
      ASSERT_EQ(failed.kind, Kind::kFailed);
      kept = failed.package;
    }
    SmtpSink sink(SinkOut(), "");
    core::State().PortableConfig.SmtpPort = sink.port();
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    auto records = sink.Records();
    ASSERT_EQ(out.kind, Kind::kMailed) << out.error;
    const std::string line = std::string("Vorn portable session results ") + name;
    EXPECT_EQ(WithPrefix(records, "HEADER\tSubject\t"), std::vector<std::string>{line});
    auto parts = WithPrefix(records, "PART\t");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].rfind("image/png\tbase64\t" + std::string(name) + "\t", 0), 0u)
        << parts[1].substr(0, 80);
    EXPECT_TRUE(fs::exists(kept)) << "the package kept by the failure stays";
  }
}

// A script's SENDMAIL goes out the same way, with or without an attachment.
TEST_F(SmtpDelivery, ScriptMailWithAndWithoutAttachment) {
  const std::string attached = root_.Write("notes.txt", "notes");
  for (const std::string& attachment : {std::string(), attached}) {
    SCOPED_TRACE(attachment);
    SmtpSink sink(SinkOut(), "");
    core::State().PortableConfig.SmtpPort = sink.port();
    script::ScriptMail mail;
    mail.Recipient = "lab@example.org";
    mail.Subject = "Sujet";
    mail.Body = "Corps";
    mail.Attachment = attachment;
    EXPECT_EQ(SendScriptMail(core::State().PortableConfig, mail), 0);
    auto records = sink.Records();
    EXPECT_EQ(WithPrefix(records, "MAIL\t"), std::vector<std::string>{"<terminal@example.org>"});
    EXPECT_EQ(WithPrefix(records, "RCPT\t"), std::vector<std::string>{"<lab@example.org>"});
    EXPECT_EQ(WithPrefix(records, "HEADER\tSubject\t"), std::vector<std::string>{"Sujet"});
    auto parts = WithPrefix(records, "PART\t");
    ASSERT_EQ(parts.size(), attachment.empty() ? 1u : 2u);
    EXPECT_EQ(parts[0].substr(parts[0].rfind('\t') + 1, Hex("Corps").size()), Hex("Corps"));
    if (!attachment.empty()) {
      EXPECT_EQ(parts[1].substr(parts[1].rfind('\t') + 1), Hex("notes"));
    }
  }
  // Refused by the server: the mail interface's general failure; no server: no service.
  SmtpSink refusing(SinkOut(), "--reject-rcpt");
  core::State().PortableConfig.SmtpPort = refusing.port();
  script::ScriptMail mail;
  mail.Recipient = "lab@example.org";
  EXPECT_EQ(SendScriptMail(core::State().PortableConfig, mail), kScriptMailFailure);
  refusing.Records();
  core::State().PortableConfig.SmtpServer.clear();
  EXPECT_EQ(SendScriptMail(core::State().PortableConfig, mail), script::kNoMailService);
}

// A script's mail that is not sent is logged in the user's own letters: the recipient as
// the script wrote it (1252) and the reason as the sender gave it (UTF-8), a file name in
// letters 1252 lacks included.
TEST_F(SmtpDelivery, AScriptMailNotSentIsLoggedInTheUsersLetters) {
  const std::string reason =
      "\"/media/\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0/notes.txt\" cannot be "
      "attached";  // Работа
  class FailingSender : public MailSender {
   public:
    explicit FailingSender(std::string why) : why_(std::move(why)) {}
    MailResult Send(const SmtpConnection&, const MailMessage&, Progress*) override {
      return {false, why_};
    }

   private:
    std::string why_;
  } sender(reason);
  test::ScopedEnv state{"XDG_STATE_HOME", root_.Path() + "/state"};
  core::State().DebugEnabled = 1;
  script::ScriptMail mail;
  mail.Recipient = "Zo\xE9 SMTP:zoe@example.org";
  DeliveryOptions options;
  options.mail_sender = &sender;
  EXPECT_EQ(SendScriptMail(core::State().PortableConfig, mail, options), kScriptMailFailure);
  const std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find("SENDMAIL to Zo\xC3\xA9 SMTP:zoe@example.org: " + reason + "\n"),
            std::string::npos)
      << log;
}

struct FailureCase {
  const char* name;
  int mode;
  const char* sink_options;
  const char* user;  // SMTPID: a login is wanted
};

TEST_F(SmtpDelivery, FailuresAreReportedAndThePasswordNeverGoesInTheClear) {
  const FailureCase cases[] = {
      {"login but the server offers no TLS", 1, "--auth", "ann"},
      {"recipient refused", 1, "--reject-rcpt", ""},
      {"the terminal's own address refused", 3, "--reject-rcpt", ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    core::PortableSettings& config = core::State().PortableConfig;
    config.SmtpId = c.user;
    config.OutlookPass = "clear secret";
    config.DestinationFolder = "desk@example.org";
    WriteSession(c.mode, "lab@example.org");
    SmtpSink sink(SinkOut(), c.sink_options);
    config.SmtpPort = sink.port();

    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    auto records = sink.Records();
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_EQ(out.error.find("clear secret"), std::string::npos);
    EXPECT_TRUE(WithPrefix(records, "AUTH").empty());
    EXPECT_TRUE(WithPrefix(records, "PART").empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    // The reason the server gave is told, never the password.
    EXPECT_EQ(ui_.messages[0].text, "The SMTP connection is not correctly configured.\r" +
                                        out.error + "\rThe answers file is kept in:\r" +
                                        KeptIn(out.package));
    EXPECT_EQ(ui_.messages[0].text.find("clear secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(out.package));  // kept in the work folder
    TearDown();
  }
}

// A mail stopped on its way is not sent: the package stays in its mail folder and the
// message says so (not that the connection is wrong).
TEST_F(SmtpDelivery, AMailStoppedByTheUserIsNotSentAndThePackageIsKept) {
  WriteSession(1, "lab@example.org");
  // Large enough to be on its way when the stop comes.
  root_.Write("work/T/T.pfr", test::NoisyBytes(3 << 20));
  SmtpSink sink(SinkOut(), "--timeout 2");
  ASSERT_GT(sink.port(), 0);
  core::State().PortableConfig.SmtpPort = sink.port();
  test::RecordingProgress progress;
  progress.go_on = [](const test::RecordingProgress::Work& w) { return w.work != LongWork::kMail; };
  view_.progress = &progress;

  DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  auto records = sink.Records();
  EXPECT_EQ(out.kind, Kind::kCancelled) << out.error;
  EXPECT_TRUE(WithPrefix(records, "PART").empty());
  EXPECT_EQ(fs::path(out.package).filename(), "T_1_2_portable.rpo");
  EXPECT_TRUE(fs::exists(out.package));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "The mail was not sent.\rThe answers file is kept in:\r" + KeptIn(out.package));
  ASSERT_EQ(progress.works.size(), 2u);
  EXPECT_EQ(progress.works[1].work, LongWork::kMail);
  EXPECT_TRUE(progress.works[1].can_stop);
  EXPECT_TRUE(fs::exists(root_.Path() + "/work/T/T.pfr"));
}

TEST_F(SmtpDelivery, RefusedBeforeConnecting) {
  // No server set.
  core::State().PortableConfig.SmtpServer.clear();
  WriteSession(1, "lab@example.org");
  DeliveryOutcome kept = DeliverResults(core::State().PortableConfig, client_, view_, package_);
  EXPECT_EQ(kept.kind, Kind::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "The SMTP connection is not configured.\rThe answers file is kept in:\r" +
                KeptIn(kept.package));

  // A recipient that would add a command of its own, and one beyond ASCII, which
  // neither the dialogue nor a header may carry.
  core::State().PortableConfig.SmtpServer = "127.0.0.1";
  core::State().PortableConfig.SmtpPort = 9;
  for (const char* recipient : {"lab@example.org\rRCPT TO:<evil@example.org>",
                                "l\xE4"
                                "b@example.org"}) {
    WriteSession(1, recipient);
    DeliveryOutcome out = DeliverResults(core::State().PortableConfig, client_, view_, package_);
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_NE(out.error.find("not a mail address"), std::string::npos) << out.error;
  }
}

// A certificate for 127.0.0.1 made by the openssl tool; false when there is none.
bool MakeCertificate(const std::string& folder) {
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      folder + "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(SmtpDelivery, LoginOnlyOverVerifiedTls) {
  // The only test that the password goes only over verified TLS: it must never be left
  // out for want of the tool (scripts/deps installs openssl).
  ASSERT_TRUE(MakeCertificate(root_.Path())) << "the openssl tool made no certificate";
  const std::string key = root_.Path() + "/secret.key";
  auto sealed = platform::ProtectSecret("p\xE4ss word", nullptr, key);
  ASSERT_TRUE(sealed);
  core::PortableSettings& config = core::State().PortableConfig;
  config.SmtpId = "ann";
  config.OutlookPass = *sealed;
  WriteSession(1, "lab@example.org");
  const std::string tls =
      "--auth --starttls '" + root_.Path() + "/cert.pem' '" + root_.Path() + "/key.pem'";
  DeliveryOptions options;
  options.secret_key = key;

  {  // The server's certificate is not trusted: nothing is sent.
    SmtpSink sink(SinkOut(), tls);
    config.SmtpPort = sink.port();
    EXPECT_EQ(DeliverResults(core::State().PortableConfig, client_, view_, package_, options).kind,
              Kind::kFailed);
    auto records = sink.Records();
    EXPECT_TRUE(WithPrefix(records, "AUTH").empty());
    EXPECT_TRUE(WithPrefix(records, "MAIL").empty());
  }
  {  // Trusted: TLS first, then the login with the password opened from its sealed form.
    options.smtp_ca_file = root_.Path() + "/cert.pem";
    SmtpSink sink(SinkOut(), tls);
    config.SmtpPort = sink.port();
    DeliveryOutcome out =
        DeliverResults(core::State().PortableConfig, client_, view_, package_, options);
    auto records = sink.Records();
    EXPECT_EQ(out.kind, Kind::kMailed) << out.error;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], "TLS");
    EXPECT_EQ(WithPrefix(records, "AUTHUSER\t"), std::vector<std::string>{"ann"});
    EXPECT_EQ(WithPrefix(records, "AUTHPASS\t"), std::vector<std::string>{Hex("p\xE4ss word")});
    EXPECT_EQ(WithPrefix(records, "PART\t").size(), 2u);
  }
}

}  // namespace
}  // namespace vorn::portable
