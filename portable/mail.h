#pragma once
// Mail of a result package by SMTP (libcurl). The message is multipart/mixed: a text
// part with the mail's line (UTF-8, its charset declared) and the package attached
// (base64). Every header is ASCII: texts beyond it are encoded words of their UTF-8
// form (RFC 2047), the attachment's name an encoded parameter value, with an ASCII form
// of it for readers that do not know that encoding.
//
// Every text that reaches the SMTP dialogue or a header is checked first: addresses
// with a control character, a blank or an angle bracket are refused, and header texts
// never carry a line break, so no value can add a command or a header. The password is
// sent only over TLS with the server's certificate verified: port 465 speaks TLS from
// the start, any other port must switch to it (STARTTLS) before the login; without a
// user name the mail goes the way the server offers, TLS when it can. The password is
// never logged nor put into an error text.
#include <cstdint>
#include <string>
#include <string_view>

#include "portable/progress.h"

namespace vorn::portable {

struct SmtpConnection {
  std::string server;    // host name or address (SMTPSERVER)
  int32_t port = 25;     // SMTPPORT
  std::string user;      // SMTPID; empty: no login
  std::string password;  // clear text, only for the time of the call
  // Certificates trusted instead of the system's (tests); empty: the system's.
  std::string ca_file;
};

struct MailMessage {
  std::string from;             // sender address (SMTPEMAIL)
  std::string to;               // one recipient address, as given
  std::string subject;          // UTF-8
  std::string text;             // the text part, UTF-8
  std::string attachment_path;  // the file attached (UTF-8 path); empty: none
  std::string attachment_name;  // its name in the mail (UTF-8)
};

struct MailResult {
  bool sent = false;
  std::string error;  // why not, for the log (never holds the password)
};

// How a message leaves the terminal; a test hands its own (DeliveryOptions::mail_sender).
class MailSender {
 public:
  virtual ~MailSender() = default;
  // `progress` (none: unseen) shows the transfer and may stop it: the mail is then not
  // sent and the error is kStoppedByUser.
  virtual MailResult Send(const SmtpConnection& connection, const MailMessage& message,
                          Progress* progress) = 0;
};

// The libcurl sender.
class SmtpMailSender : public MailSender {
 public:
  MailResult Send(const SmtpConnection& connection, const MailMessage& message,
                  Progress* progress) override;
};

// An address fit for the SMTP dialogue and a header: not empty, ASCII (the mail speaks
// neither SMTPUTF8 nor headers beyond ASCII), no control character, no blank, no angle
// bracket, no comma or semicolon (one address only).
bool IsPlainMailAddress(std::string_view address);

// "Vorn portable session results " + the package's file name (UTF-8): subject and text.
std::string ResultMailLine(const std::string& package_name);

}  // namespace vorn::portable
