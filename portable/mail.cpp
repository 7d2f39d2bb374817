#include "portable/mail.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/base64.h"
#include "platform/cp1252.h"
#include "portable/curl_session.h"

namespace vorn::portable {

namespace {

MailSender* g_sender = nullptr;

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}

// A header's text on one line: control characters become blanks; a text beyond ASCII
// is sent as an encoded word of its UTF-8 form.
std::string HeaderText(const std::string& text_1252) {
  std::string line = text_1252;
  for (char& c : line) {
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (IsAscii(line)) return line;
  return "=?UTF-8?B?" + platform::EncodeBase64(platform::Cp1252ToUtf8(line)) + "?=";
}

std::string DateHeader() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000",
                days[t.tm_wday % 7], t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buffer;
}

// A host name or an IPv4 or IPv6 address; nothing that could change the URL.
bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  for (char c : host) {
    const bool fits = ipv6 ? (std::isxdigit(uint8_t(c)) || c == ':' || c == '.')
                           : (std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == '_');
    if (!fits) return false;
  }
  return true;
}

}  // namespace

bool IsPlainMailAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  for (char c : address) {
    uint8_t b = uint8_t(c);
    if (b <= 0x20 || b == 0x7F || c == '<' || c == '>' || c == ',' || c == ';') return false;
  }
  return true;
}

std::string ResultMailLine(const std::string& package_name) {
  return "Vorn portable session results " + package_name;
}

MailResult SmtpMailSender::Send(const SmtpConnection& connection, const MailMessage& message,
                                Progress* progress) {
  MailResult result;
  auto fail = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  if (!IsPlainHost(connection.server)) return fail("the SMTP server name is not a host name");
  if (connection.port < 1 || connection.port > 65535) return fail("the SMTP port is out of range");
  if (!IsPlainMailAddress(message.from)) return fail("the sender address is not a mail address");
  if (!IsPlainMailAddress(message.to)) return fail("the recipient address is not a mail address");

  CurlEasy curl;
  if (!curl) return fail(curl.StartError());
  const bool implicit_tls = connection.port == 465;
  const bool ipv6 = connection.server.find(':') != std::string::npos;
  const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") +
                          (ipv6 ? "[" + connection.server + "]" : connection.server) + ":" +
                          std::to_string(connection.port);
  curl.Set(CURLOPT_URL, url.c_str());
  curl.Set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl.SetTls(connection.ca_file);
  if (!implicit_tls) {
    // A password goes over TLS or not at all.
    curl.Set(CURLOPT_USE_SSL, long(connection.user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  }
  if (!connection.user.empty()) {
    curl.Set(CURLOPT_USERNAME, connection.user.c_str());
    curl.Set(CURLOPT_PASSWORD, connection.password.c_str());
  }
  const std::string from = "<" + message.from + ">";
  curl.Set(CURLOPT_MAIL_FROM, from.c_str());
  CurlList recipients;
  recipients.Append("<" + message.to + ">");
  curl.Set(CURLOPT_MAIL_RCPT, recipients.get());

  CurlList headers;
  headers.Append(DateHeader());
  headers.Append("From: <" + message.from + ">");
  headers.Append("To: <" + message.to + ">");
  headers.Append("Subject: " + HeaderText(message.subject));
  curl.Set(CURLOPT_HTTPHEADER, headers.get());

  const CurlFunctions& api = curl.Api();
  curl_mime* mime = api.mime_init(curl.get());
  struct MimeFree {
    const CurlFunctions& api;
    curl_mime* m;
    ~MimeFree() { api.mime_free(m); }
  } mime_free{api, mime};
  curl_mimepart* text = api.mime_addpart(mime);
  const std::string body = platform::Cp1252ToUtf8(message.text);
  api.mime_data(text, body.data(), body.size());
  if (IsAscii(body)) {
    api.mime_type(text, "text/plain");
    api.mime_encoder(text, "7bit");
  } else {
    api.mime_type(text, "text/plain; charset=UTF-8");
    api.mime_encoder(text, "quoted-printable");
  }
  // A script's mail may have no attachment.
  if (!message.attachment_path.empty()) {
    curl_mimepart* file = api.mime_addpart(mime);
    if (api.mime_filedata(file, message.attachment_path.c_str()) != CURLE_OK) {
      return fail("\"" + message.attachment_path + "\" cannot be attached");
    }
    api.mime_filename(file, message.attachment_name.c_str());
    api.mime_type(file, "image/png");
    api.mime_encoder(file, "base64");
  }
  curl.Set(CURLOPT_MIMEPOST, mime);

  ProgressScope scope(progress, LongWork::kMail, true);
  curl.SetProgress(&scope);
  std::string why;
  if (!curl.Perform(&why)) {
    return fail(scope.Stopped() ? why : "mail to " + message.to + " not sent: " + why);
  }
  result.sent = true;
  return result;
}

MailSender& CurrentMailSender() {
  static SmtpMailSender smtp;
  return g_sender ? *g_sender : smtp;
}

void SetMailSender(MailSender* sender) {
  g_sender = sender;
}

}  // namespace vorn::portable
