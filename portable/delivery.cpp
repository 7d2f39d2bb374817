#include "portable/delivery.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/appdirs.h"
#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/mail.h"
#include "portable/run_owner.h"
#include "portable/run_params.h"
#include "portable/terminal_code.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;
using Kind = DeliveryOutcome::Kind;

std::string FolderOf(const std::string& path) {
  std::string folder, name, extension;
  SplitPath(path, folder, name, extension);
  return folder;
}

DeliveryOutcome Failed(std::string why, std::string package = {}) {
  core::WriteDebugLogUtf8("delivery failed: " + why);
  DeliveryOutcome out;
  out.kind = Kind::kFailed;
  out.error = std::move(why);
  out.package = std::move(package);
  return out;
}

// Builds the package a mail carries, under the name the recipient is to see, in a folder
// of its own made in the work folder: a copy an earlier mail left there (the composer
// still reads it, or a failure kept it) then never changes the attachment's name into a
// numbered one, and is never replaced.
bool PackForMail(const std::string& name, const std::string& results, std::string& path,
                 std::string& error, Progress* progress) {
  std::string folder = platform::WithSlash(core::GetWorkDir()) + "mail-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    error = "no folder for the mail can be made in " + core::GetWorkDir() + ": " + strerror(errno);
    return false;
  }
  auto written = PackNewResultPackage(folder, name, results, &error, progress);
  if (!written) {
    platform::RemoveFolder(folder);
    return false;
  }
  path = *written;
  return true;
}

// A mail failure's message, with why when known, followed by where the package is kept.
void ShowMailFailure(const std::string& text, const std::string& kept,
                     const std::string& why = {}) {
  platform::CurrentUserInterface().ShowMessageUtf8(
      platform::MessageKind::kInformation, platform::MessageButtons::kOk,
      Cp1252ToUtf8(core::TranslateText(text)) + (why.empty() ? "" : "\r" + why) +
          "\rThe answers file is kept in:\r" + FolderOf(kept),
      "");
}

// Mails the package by SMTP; false with the reason (never the password).
bool SendBySmtp(const core::PortableSettings& config, const std::string& package,
                const std::string& recipient, const DeliveryOptions& options, std::string& error,
                Progress* progress) {
  MailMessage message;
  message.from = config.SmtpEmail;
  message.to = recipient;
  message.subject = ResultMailLine(FileNameOf(package));
  message.text = message.subject;
  message.attachment_path = package;
  message.attachment_name = FileNameOf(package);
  MailResult sent = SendWithTerminalSmtp(config, message, options, progress);
  if (!sent.sent) error = sent.error;
  return sent.sent;
}

// A delivery that could not be done at all: the message says why and where the answers
// stay (the run's session folder, which "Send results" packs again).
DeliveryOutcome NotDelivered(const std::string& why, const std::string& session_folder) {
  ShowMsgDialogUtf8("The answers file could not be delivered:\r" + why +
                        "\rThe answers are kept in:\r" + session_folder +
                        "\rTo send them later select Action | send results",
                    kPortableCaption);
  return Failed(why);
}

DeliveryOutcome Cancelled(std::string kept = {}) {
  core::WriteDebugLog(std::string("delivery ") + kStoppedByUser);
  return DeliveryOutcome{DeliveryOutcome::Kind::kCancelled, std::move(kept), {}};
}

}  // namespace

MailResult SendWithTerminalSmtp(const core::PortableSettings& config, const MailMessage& message,
                                const DeliveryOptions& options, Progress* progress) {
  SmtpConnection connection;
  connection.server = config.SmtpServer;
  connection.port = config.SmtpPort;
  connection.user = config.SmtpId;
  connection.ca_file = options.smtp_ca_file;
  if (!connection.user.empty()) {
    std::string why;
    auto clear = platform::UnprotectSecret(config.OutlookPass, &why, options.secret_key);
    if (!clear) return {false, "the mail password cannot be read: " + why};
    // Swapped in: the clear text stays in the one buffer it was opened into.
    connection.password.swap(*clear);
    platform::WipeSecret(*clear);
  }
  SmtpMailSender smtp;
  MailSender& sender = options.mail_sender ? *options.mail_sender : smtp;
  MailResult sent = sender.Send(connection, message, progress);
  platform::WipeSecret(connection.password);
  return sent;
}

std::optional<std::string> LocalFolderPath(const std::string& folder_utf8) {
  return ExpandedFolderPath(core::ExpandEnvPath(folder_utf8));
}

std::optional<std::string> ExpandedFolderPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  return platform::WithSlash(path);
}

namespace {

// "mailto:" and the address, every byte but letters, digits, "-._~" and "@" escaped,
// so that no address can pass for an option of the composer or add a header.
std::string MailtoUri(const std::string& address_1252) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string uri = "mailto:";
  for (unsigned char c : Cp1252ToUtf8(address_1252)) {
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter_or_digit || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
      uri += char(c);
    } else {
      uri += '%';
      uri += kDigits[c >> 4];
      uri += kDigits[c & 15];
    }
  }
  return uri;
}

// What the composer's exit status means for the user.
std::string ComposerFailure(const platform::ProgramRun& run) {
  if (!run.started) return "No mail program can be opened: xdg-email is not installed.";
  if (run.exit_code == 2) return "The file to attach does not exist.";
  if (run.exit_code == 3) return "No mail program was found on this computer.";
  return "The mail program could not be opened.";
}

}  // namespace

int ConfirmReplaceFile(const std::string& file_name) {
  return platform::CurrentUserInterface().ShowMessageUtf8(
      platform::MessageKind::kWarning, platform::MessageButtons::kYesNoCancel,
      core::ShownPath(core::ShortenPathForDisplay(file_name)) + " already exists, Replace ? ",
      "Warning");
}

int32_t SendMailMapi(const std::string& subject, const std::string& note,
                     const std::string& file_path, const std::string& recipient_address,
                     const std::string&, const std::string&, const std::string&) {
  // The composer sends from its own account: the originator has no place here.
  std::vector<std::string> arguments = {"--utf8", "--subject", subject, "--body", note};
  if (!file_path.empty()) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file_path, error);
    arguments.push_back("--attach");
    arguments.push_back(error ? file_path : absolute.string());
  }
  std::string address = recipient_address;
  if (core::UpperShortStr(address.substr(0, 5)) == "SMTP:") address.erase(0, 5);
  if (!address.empty()) arguments.push_back(MailtoUri(address));
  const platform::ProgramRun run =
      platform::RunProgram(kMailComposer, arguments, kMailComposerWaitMs);
  // Still open after the wait: the composer shows the message (some mail programs
  // keep xdg-email waiting until they close).
  if (run.started && (!run.finished || run.exit_code == 0)) return 0;
  const int32_t result = run.started ? run.exit_code : -1;
  core::WriteDebugLogUtf8("xdg-email: " +
                          (run.started ? "exit status " + std::to_string(result) : run.error));
  std::string text =
      "Error sending mail (" + std::to_string(result) + ").\r" + ComposerFailure(run);
  if (!file_path.empty()) text += "\rThe answers file is kept in:\r" + FolderOf(file_path);
  platform::CurrentUserInterface().ShowMessageUtf8(platform::MessageKind::kError,
                                                   platform::MessageButtons::kOk, text, "");
  return result;
}

namespace {

// What a delivery works with once its mode is checked (names in 1252 but `folder` and
// `destination`).
struct DeliveryPlan {
  int32_t mode = 0;         // 0 to 3, as param.dat's line 10 (1 and 2 with a destination)
  std::string destination;  // param.dat's, its variables expanded (UTF-8)
  std::string results;      // the results table
  std::string folder;       // the session folder
  std::string name;         // the result package's name
};

// Modes 0, 2 and 3 without mail: the result package stored in a folder (the one chosen,
// the destination's, the terminal's, or beside the package), else kept in the work folder.
DeliveryOutcome StoreResults(const core::PortableSettings& config, const ClientState& client,
                             ClientView& view, const std::string& package,
                             const DeliveryOptions& options, const DeliveryPlan& plan) {
  const int32_t mode = plan.mode;
  const std::string& destination = plan.destination;
  const std::string& results = plan.results;
  const std::string& folder = plan.folder;
  const std::string& name = plan.name;
  std::optional<std::string> target_folder;
  if (!options.store_folder.empty()) {
    target_folder = platform::WithSlash(options.store_folder);
  } else if (mode == 2) {
    // Expanded once already: a folder whose name holds a '%' is not expanded again.
    target_folder = ExpandedFolderPath(destination);
  } else if (mode == 3 && !config.DestinationFolder.empty()) {
    target_folder = LocalFolderPath(config.DestinationFolder);
  } else {
    // Beside the package of the run; with no run since start-up, beside the package
    // chosen (not the root of the file system).
    const std::string& run_package = client.PackagePath.empty() ? package : client.PackagePath;
    const std::string beside = FolderOf(run_package);
    target_folder = beside.empty() ? std::string("./") : beside;
  }
  std::string target = target_folder ? *target_folder + name : name;
  if (config.AskForDestination) {
    if (!view.ChooseResultFile(target)) return Cancelled();
    const std::string chosen = FolderOf(target);
    target_folder = chosen.empty() ? std::string("./") : chosen;
  }
  std::string why;
  if (!target_folder) {
    why = "\"" + (mode == 2 ? destination : config.DestinationFolder) +
          "\" is not a folder of this computer";
  } else if (const std::optional<bool> there = platform::FolderThere(*target_folder);
             !there || !*there) {
    // A folder the system cannot look at may well be there: its reason, not "does not exist".
    const std::string reason = there ? std::string("does not exist")
                                     : std::string("cannot be looked at: ") + strerror(errno);
    why = "the folder \"" + *target_folder + "\" " + reason;
  } else {
    // Modes 0 and 2 never write over an earlier package: a taken name gets the next free
    // number. Mode 3, the terminal's own folder, asks first and replaces on "Yes".
    const std::string path = *target_folder + FileNameOf(target);
    std::optional<std::string> written;
    if (mode == 3 && platform::FileExists(path)) {
      if (ConfirmReplaceFile(path) != platform::kResultYes) {
        return Cancelled();
      }
      if (PackResultPackage(path, results, &why, view.WorkProgress())) written = path;
    } else {
      written = PackNewResultPackage(*target_folder, FileNameOf(target), results, &why,
                                     view.WorkProgress());
    }
    if (written) {
      // The report names the file written (also after the save dialog when it differs).
      const std::string written_name = FileNameOf(*written);
      if (!config.AskForDestination || written_name != FileNameOf(target)) {
        ShowMsgDialogUtf8("Answers file:\r" + written_name + "\rstored in:\r" + *target_folder,
                          kPortableCaption);
      }
      return DeliveryOutcome{Kind::kStored, *written, {}};
    }
  }
  // Stopped by the user before the package took its name: nothing was written.
  if (why == kStoppedByUser) return Cancelled();
  // The folder could not take it: the package is kept in the work folder, never over
  // one an earlier failure kept there (the new one takes a numbered name).
  std::string kept_error;
  const auto kept = PackNewResultPackage(core::GetWorkDir(), name, results, &kept_error);
  std::string text = "The answers file could not be stored:\r" + why;
  if (kept) {
    text += "\rIt was kept in:\r" + FolderOf(*kept);
  } else {
    text += "\rNor could it be kept in the work folder: " + kept_error +
            "\rThe answers are kept in:\r" + folder;
  }
  ShowMsgDialogUtf8(text, kPortableCaption);
  return Failed(why, kept.value_or(std::string()));
}

// Modes 1 and 3 with mail: the result package mailed, through the mail program or SMTP.
DeliveryOutcome MailResults(const core::PortableSettings& config, ClientView& view,
                            const std::string& package, const DeliveryOptions& options,
                            const DeliveryPlan& plan) {
  const int32_t mode = plan.mode;
  const std::string& destination = plan.destination;
  const std::string& results = plan.results;
  const std::string& folder = plan.folder;
  const std::string& name = plan.name;
  // The mail side takes its addresses in 1252, the text param.dat holds.
  const std::string recipient =
      platform::Utf8ToCp1252(mode == 1 ? destination : config.DestinationFolder);
  std::string package_path, why;
  if (!PackForMail(mode == 1 ? name : MailedResultName(package), results, package_path, why,
                   view.WorkProgress())) {
    if (why == kStoppedByUser) return Cancelled();
    ShowMsgDialogUtf8(
        "The answers file could not be made:\r" + why + "\rThe answers are kept in:\r" + folder,
        kPortableCaption);
    return Failed(why);
  }
  if (config.MailType == 2 || config.MailType == 3) {
    const std::string line = ResultMailLine(FileNameOf(package_path));
    // The composer opens at once or not at all: a wait, not a stop.
    ProgressScope waiting(view.WorkProgress(), LongWork::kMail, false);
    const int32_t result =
        SendMailMapi(line, line, package_path, recipient, recipient, config.MapiEmail,
                     config.MapiUser.empty() ? config.MapiEmail : config.MapiUser);
    if (result != 0) {
      return Failed("the mail program could not take the package (" + std::to_string(result) + ")",
                    package_path);
    }
    // The composer attaches the file when the mail is sent: it stays in the work folder.
    return DeliveryOutcome{Kind::kMailed, package_path, {}};
  }
  if (config.SmtpServer.empty()) {
    ShowMailFailure("The SMTP connection is not configured.", package_path);
    return Failed("no SMTP server is set", package_path);
  }
  if (!SendBySmtp(config, package_path, recipient, options, why, view.WorkProgress())) {
    if (why == kStoppedByUser) {
      // The package stays where "Send results" would build it again; the user is told.
      ShowMsgDialogUtf8(
          "The mail was not sent.\rThe answers file is kept in:\r" + FolderOf(package_path),
          kPortableCaption);
      return Cancelled(package_path);
    }
    ShowMailFailure("The SMTP connection is not correctly configured.", package_path, why);
    return Failed(why, package_path);
  }
  // Delivered: the copy made for the mail goes, with its folder; the results table stays.
  platform::RemoveFile(package_path);
  platform::RemoveFolder(FolderOf(package_path));
  return DeliveryOutcome{Kind::kMailed, package_path, {}};
}

}  // namespace

DeliveryOutcome DeliverResults(const core::PortableSettings& config, ClientState& client,
                               ClientView& view, const std::string& package,
                               const DeliveryOptions& options) {
  auto folder = SessionFolderFor(client.WorkDir, package);
  if (!folder) return Failed("no session folder can be named after " + package);
  const RunParameters params = ReadRunParameters(*folder);
  client.DeliveryMode = params.DeliveryMode;
  if (!params.read_error.empty()) return NotDelivered(params.read_error, *folder);

  const std::string session_name = Cp1252ToUtf8(core::StripExtension(params.SessionFile));
  std::string results = *folder + session_name + ".pfr";
  // Results the system cannot tell of are kept, told: never taken for none.
  std::optional<std::string> found;
  if (!session_name.empty() &&
      !platform::LookInFolder(*folder, core::StripExtension(params.SessionFile) + ".pfr", found)) {
    return NotDelivered("\"" + results + "\" cannot be looked at: " + strerror(errno), *folder);
  }
  if (found) results = *folder + *found;
  const std::optional<bool> there =
      session_name.empty() ? std::optional<bool>(false) : platform::FileThere(results);
  if (!there) {
    return NotDelivered("\"" + results + "\" cannot be looked at: " + strerror(errno), *folder);
  }
  if (!*there) {
    ShowMsgDialogUtf8(results + " non existent\rNothing to send", kPortableCaption);
    return {};
  }
  int32_t mode = params.DeliveryMode;
  // param.dat is 1252 text; the folders its variables stand for (a home or a result
  // folder in any letters) are UTF-8, as every path here: its destination is taken to
  // UTF-8 once, before they are put in, never the folders with it.
  const std::string destination = core::ExpandEnvPath(Cp1252ToUtf8(params.Destination));
  if ((mode == 1 || mode == 2) && destination.empty()) mode = 0;
  // A setting that delivers nothing is told, never taken for a delivery.
  if (mode < 0 || mode > 3) {
    return NotDelivered(std::string(kParamFileName) + " asks for the delivery mode " +
                            std::to_string(mode) +
                            " (its line 10), which this terminal does not know (0 to 3)",
                        *folder);
  }
  if (mode == 1 && config.MailType == 0) {
    return NotDelivered(std::string(kParamFileName) + " asks for the answers to be mailed to \"" +
                            destination +
                            "\" (delivery mode 1), and no mail kind is set on this terminal "
                            "(MAILTYPE 0: \"destination is mail\" is not ticked)",
                        *folder);
  }
  if ((mode == 1 || mode == 3) && (config.MailType < 0 || config.MailType > 3)) {
    return NotDelivered("the terminal's mail kind " + std::to_string(config.MailType) +
                            " (MAILTYPE) is none this terminal knows (0 to 3)",
                        *folder);
  }
  if (std::string why; !WriteGuidFileIfMissing(*folder, &why)) return NotDelivered(why, *folder);
  const std::string name =
      FileModeResultName(package, client.RunBlock, client.RunRepetition, config.TerminalName);
  const bool store = mode == 0 || mode == 2 || (mode == 3 && config.MailType == 0);

  const DeliveryPlan plan{mode, destination, results, *folder, name};
  if (store) return StoreResults(config, client, view, package, options, plan);
  return MailResults(config, view, package, options, plan);
}

DeliveryOutcome Packsendresults1Click(const core::PortableSettings& config, ClientState& client,
                                      ClientView& view, const DeliveryOptions& options) {
  std::string chosen = client.PackagePath;
  if (view.ChoosePackage(client.WorkDir, chosen)) {
    auto folder = SessionFolderFor(client.WorkDir, chosen);
    std::optional<std::string> run;
    // A session folder the system cannot read may hold a run: told, never "nothing".
    if (folder && !platform::LookInFolder(*folder, kParamFileName, run)) {
      const std::string reason = strerror(errno);
      const std::string why = "The session folder \"" + *folder + "\" cannot be read: " + reason +
                              ". Nothing was sent for this package (\"" + chosen + "\").";
      ShowMsgDialogUtf8(why, kPortableCaption);
      return Failed(why);
    }
    if (folder && run) {
      // The folder is named after the package's file name alone: the run it holds may be
      // another package's of the same name, whose answers are never sent under this one's.
      if (std::string held; !FileRunBelongsTo(*folder, chosen, &held)) {
        ShowMsgDialogUtf8(held, kPortableCaption);
        return Failed(held);
      }
      return DeliverResults(config, client, view, chosen, options);
    }
  }
  ShowMsgDialog("Nothing to send", kPortableCaption);
  return {};
}

}  // namespace vorn::portable
