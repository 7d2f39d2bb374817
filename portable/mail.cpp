#include "portable/mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/base64.h"
#include "platform/cp1252.h"
#include "portable/curl_session.h"

namespace vorn::portable {

namespace {

// Whether a reader could take part of an ASCII header text for an encoded word
// ("=?charset?encoding?text?="), and decode it: such a text is encoded, as one beyond
// ASCII is.
bool ReadsAsEncodedWord(std::string_view text) {
  return text.find("=?") != std::string_view::npos;
}

// A header's lines: control characters become blanks; a text beyond ASCII, or one a
// reader could decode, is sent as encoded words of its UTF-8 form, each of whole
// characters and within the 75 characters an encoded word may have, one a line (the
// lines after the first folded).
std::vector<std::string> HeaderLines(const std::string& name, const std::string& text_utf8) {
  std::string text = text_utf8;
  for (char& c : text) {
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (platform::IsAscii(text) && !ReadsAsEncodedWord(text)) return {name + ": " + text};
  // Bytes that are not UTF-8 would make words no reader decodes: each is a "?".
  std::string utf8;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    char32_t c = 0;
    if (platform::NextUtf8Strict(text, i, c)) {
      utf8.append(text, start, i - start);
    } else {
      utf8.push_back('?');
      ++i;
    }
  }
  // 45 bytes give 60 base64 characters: 72 with "=?UTF-8?B?" and "?=".
  constexpr size_t kWordBytes = 45;
  std::vector<std::string> lines;
  for (size_t start = 0; start < utf8.size();) {
    size_t end = start;
    while (end < utf8.size()) {
      size_t next = end + 1;
      while (next < utf8.size() && (uint8_t(utf8[next]) & 0xC0) == 0x80) ++next;
      if (next - start > kWordBytes) break;
      end = next;
    }
    lines.push_back((lines.empty() ? name + ": " : std::string(" ")) + "=?UTF-8?B?" +
                    platform::EncodeBase64(utf8.substr(start, end - start)) + "?=");
    start = end;
  }
  return lines;
}

// The letter an accented Latin letter (U+00C0 to U+00FF) is written with in ASCII, "_"
// where there is none.
constexpr std::string_view kLatinLetters =
    "AAAAAA_CEEEEIIIIDNOOOOO_OUUUUY__aaaaaa_ceeeeiiiidnooooo_ouuuuy_y";

// A file name (UTF-8) in ASCII for a quoted parameter value: accented Latin letters
// without their accents, other characters beyond ASCII, controls, quotes and
// backslashes as "_".
std::string AsciiFallbackName(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    char32_t c = 0;
    if (!platform::NextUtf8Strict(name, i, c)) {
      c = U'_';
      ++i;
    }
    if (c >= 0xC0 && c <= 0xFF) {
      out.push_back(kLatinLetters[c - 0xC0]);
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      out.push_back('_');
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

// The headers of the attached file named `name` (UTF-8), in ASCII. A name beyond ASCII,
// or one a reader could decode as an encoded word, is the encoded parameter value
// filename* of the disposition (UTF-8, percent-encoded; RFC 2231), cut into numbered
// pieces of whole characters so that no line is long. Readers that do not know that form
// find the name in ASCII in the content type's name parameter (its "?" as "_", so that it
// holds no encoded word either): a plain filename beside filename* would be taken first
// by some readers (Python's among them).
struct AttachmentHeaders {
  std::string content_type;
  std::vector<std::string> disposition;  // the Content-Disposition header's lines
};

AttachmentHeaders AttachmentHeadersFor(std::string_view name, const std::string& content_type) {
  std::string fallback = AsciiFallbackName(name);
  if (platform::IsAscii(name) && !ReadsAsEncodedWord(name)) {
    return {content_type, {"Content-Disposition: attachment; filename=\"" + fallback + "\""}};
  }
  std::replace(fallback.begin(), fallback.end(), '?', '_');
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> pieces(1);
  // A piece holds whole characters: readers decode each piece by itself.
  for (size_t i = 0; i < name.size();) {
    size_t next = i + 1;
    while (next < name.size() && (uint8_t(name[next]) & 0xC0) == 0x80) ++next;
    std::string encoded;
    for (; i < next; ++i) {
      const auto c = uint8_t(name[i]);
      if (std::isalnum(c) ||
          std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
        encoded.push_back(char(c));
      } else {
        encoded += {'%', kHex[c >> 4], kHex[c & 15]};
      }
    }
    if (pieces.back().size() + encoded.size() > 50) pieces.emplace_back();
    pieces.back() += encoded;
  }
  AttachmentHeaders headers{content_type + "; name=\"" + fallback + "\"",
                            {"Content-Disposition: attachment;"}};
  for (size_t k = 0; k < pieces.size(); ++k) {
    const std::string parameter =
        pieces.size() == 1 ? "filename*" : "filename*" + std::to_string(k) + "*";
    headers.disposition.push_back(" " + parameter + "=" + (k == 0 ? "UTF-8''" : "") + pieces[k] +
                                  (k + 1 < pieces.size() ? ";" : ""));
  }
  return headers;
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
    if (b <= 0x20 || b >= 0x7F || c == '<' || c == '>' || c == ',' || c == ';') return false;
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
  for (const std::string& line : HeaderLines("Subject", message.subject)) headers.Append(line);
  curl.Set(CURLOPT_HTTPHEADER, headers.get());

  const CurlFunctions& api = curl.Api();
  curl_mime* mime = api.mime_init(curl.get());
  struct MimeFree {
    const CurlFunctions& api;
    curl_mime* m;
    ~MimeFree() { api.mime_free(m); }
  } mime_free{api, mime};
  curl_mimepart* text = api.mime_addpart(mime);
  const std::string& body = message.text;
  api.mime_data(text, body.data(), body.size());
  api.mime_type(text, "text/plain; charset=UTF-8");
  api.mime_encoder(text, platform::IsAscii(body) ? "7bit" : "quoted-printable");
  // A script's mail may have no attachment.
  CurlList disposition;  // the part's headers, kept until the mail is sent
  if (!message.attachment_path.empty()) {
    curl_mimepart* file = api.mime_addpart(mime);
    if (api.mime_filedata(file, message.attachment_path.c_str()) != CURLE_OK) {
      return fail("\"" + message.attachment_path + "\" cannot be attached");
    }
    const AttachmentHeaders part = AttachmentHeadersFor(message.attachment_name, "image/png");
    for (const std::string& line : part.disposition) disposition.Append(line);
    api.mime_headers(file, disposition.get(), 0);
    api.mime_type(file, part.content_type.c_str());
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

}  // namespace vorn::portable
