/*
 * Turns a script's mail into an SMTP message and sends it with the terminal's settings. The script
 * gets just a number back, so the reason for a failed send goes to the debug log.
 */
#include "portable/script_mail.h"

#include "core/log.h"
#include "platform/cp1252.h"

namespace vorn::portable {

int32_t SendScriptMail(const core::PortableSettings& config, const script::ScriptMail& mail,
                       const DeliveryOptions& options) {
  if (config.SmtpServer.empty()) return script::kNoMailService;
  MailMessage message;
  message.from = config.SmtpEmail.empty() ? mail.OriginatorAddress : config.SmtpEmail;
  message.to = mail.Recipient;
  message.subject = platform::Cp1252ToUtf8(mail.Subject);
  message.text = platform::Cp1252ToUtf8(mail.Body);
  if (!mail.Attachment.empty()) {
    message.attachment_path = mail.Attachment;
    // The receiver sees the file name without its folders: "/tmp/a.txt" is attached as "a.txt",
    // and a path without a slash is used whole.
    const size_t slash = mail.Attachment.find_last_of('/');
    message.attachment_name =
        slash == std::string::npos ? mail.Attachment : mail.Attachment.substr(slash + 1);
  }
  const MailResult sent = SendWithTerminalSmtp(config, message, options);
  if (sent.sent) return 0;
  // The recipient is the script's 1252 text, the reason the sender's UTF-8 (a file name).
  core::WriteDebugLogUtf8("SENDMAIL to " + platform::Cp1252ToUtf8(mail.Recipient) + ": " +
                          sent.error);
  return kScriptMailFailure;
}

}  // namespace vorn::portable
