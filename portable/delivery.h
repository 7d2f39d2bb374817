#pragma once
// Delivery of a file-mode run's results: the result package is stored in a folder or
// mailed, as the package's param.dat (lines 8 and 10) and the terminal's portable
// settings (its delivery and mail settings, handed in by the caller) decide.
//
// A delivery that fails says so and names why; it never reports a success it did not
// have. The results table and the session folder are never touched, so "Send results"
// can repeat it, and a package that was built but could not reach its folder or its
// recipient is kept in the terminal's own work folder, which the report names (a
// mail's package in a folder of its own there, so that the attachment always has its
// documented name). A result package stored beside the package or in param.dat's folder
// never replaces a file: a taken name gets the next free number. One stored in the
// terminal's own folder (delivery mode 3) replaces a file of its name only when the
// operator answers "Yes" to "Replace ?"; otherwise nothing is delivered.
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"
#include "portable/client_state.h"
#include "portable/mail.h"

namespace vorn::portable {

constexpr const char* kPortableCaption = "Vorn Portable Client";

struct DeliveryOutcome {
  enum class Kind {
    kNothing,    // nothing to deliver (no results, a mode that delivers nothing)
    kCancelled,  // the operator cancelled (a dialog, or stopped the packing or the mail;
                 // `package` names a package kept in the work folder)
    kStored,     // the package is in its folder
    kMailed,     // the package was mailed, or handed to the desktop's mail composer
    kFailed,     // see `error`; `package` names where the package was kept, if built
  };
  Kind kind = Kind::kNothing;
  std::string package;  // the package written (UTF-8 path); a mailed one is removed once sent
  std::string error;
};

struct DeliveryOptions {
  // Key file of the mail password; empty: the user's default.
  std::string secret_key;
  // Certificates the SMTP server is checked against; empty: the system's.
  std::string smtp_ca_file;
  // The folder a package stored goes to in place of the one its delivery mode names (the
  // headless runs' --out); empty: the mode's. Naming, numbering and asking stay the same.
  std::string store_folder;
  // What sends a mail by SMTP; none: the libcurl sender (SmtpMailSender).
  MailSender* mail_sender = nullptr;
};

// Packs the result package of `package` (the run's session package; its session
// folder is WorkDir + its name without extension) and delivers it. Records line 10 of
// param.dat in client.DeliveryMode. The packing and an SMTP mail show themselves in the
// view's WorkProgress, whose stop ends the delivery with nothing written (the results
// stay for "Send results").
[[nodiscard]] DeliveryOutcome DeliverResults(const core::PortableSettings& config,
                                             ClientState& client, ClientView& view,
                                             const std::string& package,
                                             const DeliveryOptions& options = {});

// "Send results": a package chosen in the work folder is delivered when its session
// folder holds param.dat; otherwise "Nothing to send". A folder whose run belongs to
// another package of the same file name (or to a web session) is told, and nothing is
// sent (FileRunBelongsTo, run_owner.h).
[[nodiscard]] DeliveryOutcome Packsendresults1Click(const core::PortableSettings& config,
                                                    ClientState& client, ClientView& view,
                                                    const DeliveryOptions& options = {});

// Sends a message by SMTP with the terminal's mail settings of `config` (server, port,
// login; the password read for the call only and wiped after it) through the options'
// mail sender.
MailResult SendWithTerminalSmtp(const core::PortableSettings& config, const MailMessage& message,
                                const DeliveryOptions& options = {}, Progress* progress = nullptr);

// "<name> already exists, Replace ? " (warning; Yes, No, Cancel): the Windows result of
// the answer (6 Yes, 7 No, 2 Cancel).
int ConfirmReplaceFile(const std::string& file_name);

// MAPI's place is taken by the desktop's mail composer: xdg-email (started with an
// argument list, never through a shell) opens it with the subject and the note (UTF-8), the file
// attached and the recipient (a leading "SMTP:" dropped); the user sends the mail from
// there. 0 when the composer took it; -1 when xdg-email cannot be started; else its exit
// status, after the error box "Error sending mail (<result>)." with the reason and the
// folder that keeps the file.
constexpr const char* kMailComposer = "xdg-email";
// A composer still running after this long is showing the message.
constexpr int kMailComposerWaitMs = 5000;
int32_t SendMailMapi(const std::string& subject, const std::string& note,
                     const std::string& file_path, const std::string& recipient_address,
                     const std::string& recipient_name, const std::string& originator_address,
                     const std::string& originator_name);

// A folder named by a setting or by param.dat (UTF-8, environment references allowed,
// either slash) as a path of this computer with its trailing '/'; nothing when it is
// not an absolute path here (a drive letter names no folder on this system).
std::optional<std::string> LocalFolderPath(const std::string& folder_utf8);
// The same for a folder whose environment references are already put in.
std::optional<std::string> ExpandedFolderPath(std::string path);

}  // namespace vorn::portable
