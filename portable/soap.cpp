/*
 * Makes SOAP calls over HTTP: it turns named arguments into an envelope, posts it with libcurl and
 * reads the reply into values looked up by name. A call goes from the request builder through the
 * transport to the reply parser, and each stage reports failure as text that the next one passes
 * on or prefixes with more context. Bytes files travel beside the envelope as MIME parts, joined
 * to their elements by ids. Reply bytes gather in one growing buffer under a size limit, and large
 * parts are moved rather than copied on their way to the result. The endpoint itself can be read
 * from a service description, but only if it lies on the server that the description came from.
 */
#include "portable/soap.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include <pugixml.hpp>

#include "platform/base64.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "portable/curl_session.h"

namespace vorn::portable {

namespace {

// These are compared as exact strings with what a reply declares, so a changed character, even a
// final slash, makes valid envelopes unrecognised.
constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kSchemaNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
// The Content-ID of the envelope part. The `start` parameter and that part's own header must both
// carry it, or the receiver cannot tell which part is the envelope.
constexpr const char* kEnvelopeId = "soap-envelope";

// --- HTTP ---------------------------------------------------------------------------

struct Sink {
  // Borrowed pointers: the handle and the buffer must outlive the transfer that calls WriteBody.
  CurlEasy* curl;
  ReplyBytes* body;
  size_t limit;
  // Tells a refusal for size from other write errors, since libcurl reports both with the same
  // code once the callback returns a short count.
  bool too_big = false;
};

// libcurl calls this for each piece of the body. Returning anything but the number of bytes given
// makes libcurl abort, which is how both refusals below work.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() == 0) {
    // Room for the announced length at once.
    curl_off_t announced = -1;
    // The length is -1 when the server announces none, as with a chunked reply. The reservation
    // only saves regrowth: its result is ignored, because Append grows the buffer itself and
    // reports a real lack of memory.
    sink->curl->Api().easy_getinfo(sink->curl->get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                   &announced);
    if (announced > 0 && uint64_t(announced) <= sink->limit) sink->body->Reserve(size_t(announced));
  }
  // Written as a subtraction so that it cannot overflow; the buffer never holds more than the
  // limit, so the difference is never negative. With a limit of 100 and 90 bytes held, a piece of
  // 10 passes and one of 11 is refused.
  if (n > sink->limit - sink->body->size()) {
    sink->too_big = true;
    return 0;  // ends the transfer
  }
  return sink->body->Append(data, n, sink->limit) ? n : 0;  // 0: out of memory
}

// Failures of the check of the server's certificate or name.
bool PeerRefused(CURLcode code) {
  // A CA file that cannot be read counts here too: without it the server's certificate cannot be
  // checked, so the connection is refused just the same.
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

// What a failed transfer's code says of the server, before libcurl's own words (which
// carry the system's reason); empty when they say it all.
const char* TransferTrouble(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "cannot be found";
    case CURLE_COULDNT_CONNECT:
      return "cannot be reached";
    case CURLE_OPERATION_TIMEDOUT:
      return "did not answer in time";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return "broke the connection";
    default:
      return "";
  }
}

// Runs one prepared handle to its end for both Get and Post, which set only what is special to
// them. On success `reply` holds status, type and body; on failure its body is empty and `error`
// and `failure` say why.
bool Transfer(CurlEasy& curl, const std::string& url, const std::string& ca_file, size_t limit,
              long stall_seconds, HttpReply& reply, std::string& error, TransferFailure& failure,
              ProgressScope* progress) {
  failure = {};
  curl.SetProgress(progress);
  // Zero leaves the handle's own stall time in place.
  if (stall_seconds > 0) curl.Set(CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl.Set(CURLOPT_URL, url.c_str());
  // Any other scheme in the URL, such as file, is refused by libcurl instead of being opened.
  curl.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirection therefore comes back as an ordinary reply with its 3xx status, which
  // SoapClient::Call turns into an error.
  curl.Set(CURLOPT_FOLLOWLOCATION, 0L);
  // A reply announced longer than the limit is refused before its first byte.
  curl.Set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
  curl.SetTls(ca_file);
  reply = HttpReply();
  // The sink lives in this stack frame while the handle keeps its address. Another transfer on the
  // same handle must set the write data again first.
  Sink sink{&curl, &reply.body, limit};
  curl.Set(CURLOPT_WRITEFUNCTION, WriteBody);
  curl.Set(CURLOPT_WRITEDATA, &sink);
  if (!curl.Perform(&error)) {
    // The code adds a plain reason in front of libcurl's text. An abort by WriteBody has no entry
    // in that table, so its message is left for the size check below.
    if (const char* trouble = TransferTrouble(curl.LastCode()); *trouble != 0) {
      error = "the server of " + url + " " + trouble + ": " + error;
    }
    if (PeerRefused(curl.LastCode())) {
      failure.peer_refused = true;
      error = "the server of " + url + " was refused by the check of its certificate: " + error;
    }
    // Two ways lead here: libcurl refused the announced length, or WriteBody stopped a reply that
    // announced none or too little. The message replaces the earlier one, since libcurl would only
    // speak of a failed write. A limit of 67108864 is told as "64 MB", one of 1500 as "1500
    // bytes".
    if (sink.too_big || curl.LastCode() == CURLE_FILESIZE_EXCEEDED) {
      failure.too_large = true;
      error = "the reply of " + url + " is larger than the limit of " +
              (limit % (size_t(1) << 20) == 0 ? std::to_string(limit >> 20) + " MB"
                                              : std::to_string(limit) + " bytes");
    }
    // Pieces that arrived before the failure are dropped, so that no caller takes half a reply for
    // a whole one.
    reply.body.Clear();
    return false;
  }
  curl.Api().easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  // The text belongs to the handle and is null when the server sent no content type, so it is
  // copied here before the handle goes.
  char* type = nullptr;
  curl.Api().easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
  reply.content_type = type ? type : "";
  return true;
}

// --- XML names --------------------------------------------------------------------

std::string_view LocalName(const char* qualified) {
  // "NS1:Login" gives "Login", and a name without a prefix comes back whole. The result is a view
  // into the argument, which must outlive it.
  std::string_view name(qualified);
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's or attribute's prefix stands for at `node`.
std::string NamespaceOf(pugi::xml_node node, std::string_view qualified) {
  size_t colon = qualified.find(':');
  const std::string attribute = colon == std::string_view::npos
                                    ? "xmlns"
                                    : "xmlns:" + std::string(qualified.substr(0, colon));
  // Climbs from the node to the root, so the nearest declaration wins, as XML scoping asks. For
  // "a:Body" it looks for the attribute "xmlns:a", for "Body" for "xmlns". An undeclared prefix
  // gives an empty text.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

// Compares the namespace rather than the prefix, because each server picks its own prefixes:
// "soap:Body" and "SOAP-ENV:Body" are the same element when both prefixes stand for the envelope
// namespace.
bool Is(pugi::xml_node node, const char* ns, const char* local) {
  return node.type() == pugi::node_element && LocalName(node.name()) == local &&
         NamespaceOf(node, node.name()) == ns;
}

// The value of an attribute given by namespace and local name.
pugi::xml_attribute AttributeIn(pugi::xml_node node, const char* ns, const char* local) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view name = a.name();
    // A default namespace does not apply to attributes, so one without a prefix is in no namespace
    // and cannot match. Without this line NamespaceOf would wrongly give it the element's default.
    if (name.find(':') == std::string_view::npos) continue;
    if (LocalName(a.name()) == local && NamespaceOf(node, name) == ns) return a;
  }
  return {};
}

// XML 1.0 has no place for most control characters: they go as '?'.
std::string XmlSafe(const std::string& utf8) {
  std::string out = utf8;
  for (char& c : out) {
    uint8_t b = uint8_t(c);
    // Bytes of multi-byte UTF-8 characters are 0x80 or more and stay as they are. A zero byte
    // becomes '?' too, which matters to BuildSoapRequest: it hands the text on as a C string that
    // would otherwise end there.
    if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
  }
  return out;
}

// --- MIME -----------------------------------------------------------------------------

std::string Lower(std::string_view text) {
  return platform::AsciiLowerCase(text);
}

std::string Trim(std::string_view text) {
  return std::string(platform::Trim(text, platform::Blanks::kSpacesAndTabs));
}

// The media type of a content type (lower case) and one of its parameters.
std::string MediaType(const std::string& content_type) {
  // "Text/XML; charset=utf-8" gives "text/xml". Without a semicolon the whole text is taken, and
  // an empty type stays empty.
  return Lower(Trim(std::string_view(content_type).substr(0, content_type.find(';'))));
}

// Walks the parameters from semicolon to semicolon. Names are lowered before the comparison, so
// `name` must be given in lower case; values keep their case, which matters for boundaries and
// ids.
std::optional<std::string> Parameter(const std::string& content_type, const std::string& name) {
  size_t pos = content_type.find(';');
  while (pos != std::string::npos) {
    size_t start = pos + 1;
    size_t eq = content_type.find('=', start);
    if (eq == std::string::npos) return std::nullopt;
    std::string key = Lower(Trim(std::string_view(content_type).substr(start, eq - start)));
    size_t value_start = eq + 1;
    while (value_start < content_type.size() && content_type[value_start] == ' ') ++value_start;
    std::string value;
    size_t next;
    // A quoted value may hold semicolons, so the search for the next parameter starts at the
    // closing quote: in `boundary="a;b"; start=x` the boundary is a;b and the walk goes on at
    // start.
    if (value_start < content_type.size() && content_type[value_start] == '"') {
      size_t close = content_type.find('"', value_start + 1);
      if (close == std::string::npos) return std::nullopt;
      value = content_type.substr(value_start + 1, close - value_start - 1);
      next = content_type.find(';', close);
    } else {
      next = content_type.find(';', value_start);
      value = Trim(std::string_view(content_type)
                       .substr(value_start,
                               next == std::string::npos ? std::string::npos : next - value_start));
    }
    if (key == name) return value;
    pos = next;
  }
  return std::nullopt;
}

// Content-ID headers and the `start` parameter carry ids as <id>, while an href has the bare id
// after "cid:". Bringing all to the bare form lets them be compared directly.
std::string StripAngles(std::string id) {
  id = Trim(id);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// One part with its transfer encoding already undone. When a header is repeated, the last one
// stays.
struct MimePart {
  std::map<std::string, std::string> headers;  // lower-case names
  std::string content;
};

// The parts of a multipart body; nothing, with `error`, when it is not well formed.
std::optional<std::vector<MimePart>> SplitMultipart(std::string_view body,
                                                    const std::string& boundary,
                                                    std::string& error) {
  // ParseSoapReply passes an empty text when the content type names no boundary. Going on with it
  // would split the body at every "--".
  if (boundary.empty() || boundary.size() > 200) {
    error = "the reply's multipart boundary is missing";
    return std::nullopt;
  }
  const std::string delimiter = "--" + boundary;
  std::vector<MimePart> parts;
  // MIME allows a preamble before the first delimiter, and it is skipped. The delimiter must still
  // begin a line, so it has to stand at position 0 or right after a line break.
  size_t pos = body.find(delimiter);
  if (pos == std::string::npos ||
      (pos != 0 && (pos < 2 || body.compare(pos - 2, 2, "\r\n") != 0))) {
    error = "the reply's first part is missing";
    return std::nullopt;
  }
  // At the top of each round `pos` is at the first dash of a delimiter. What follows the delimiter
  // decides: "--" ends the message and anything after it is ignored, while a line break opens a
  // part.
  for (;;) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) {
      error = "a part of the reply is not well formed";
      return std::nullopt;
    }
    pos += 2;
    const size_t header_end = body.find("\r\n\r\n", pos);
    // The line break before a delimiter belongs to the delimiter, not to the part, so it is
    // searched for together with it. Otherwise each attachment would gain two bytes at its end.
    const size_t next = body.find("\r\n" + delimiter, pos);
    if (next == std::string::npos) {
      error = "the reply ends inside a part";
      return std::nullopt;
    }
    MimePart part;
    size_t content_start;
    if (body.compare(pos, 2, "\r\n") == 0) {
      content_start = pos + 2;  // a part without headers
    } else if (header_end == std::string::npos || header_end > next) {
      error = "a part of the reply has no end to its headers";
      return std::nullopt;
    } else {
      std::string_view headers(body.data() + pos, header_end - pos);
      size_t line_start = 0;
      // The last header line has no line break in this view, so its end is set to the size; the
      // step of 2 then passes the size and ends the loop.
      while (line_start <= headers.size()) {
        size_t line_end = headers.find("\r\n", line_start);
        if (line_end == std::string_view::npos) line_end = headers.size();
        std::string_view line = headers.substr(line_start, line_end - line_start);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          part.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
        }
        line_start = line_end + 2;
      }
      content_start = header_end + 4;
    }
    part.content = std::string(body.substr(content_start, next - content_start));
    // A missing header reads as an empty encoding here, and such a part is taken byte for byte,
    // like binary, 8bit and 7bit. Encodings that would need decoding, other than base64, are
    // refused below rather than handed on undecoded.
    const std::string encoding = Lower(part.headers["content-transfer-encoding"]);
    if (encoding == "base64") {
      // MIME breaks the text into lines.
      auto decoded = platform::DecodeBase64(part.content, "\r\n \t");
      if (!decoded) {
        error = "a part of the reply is not valid base64";
        return std::nullopt;
      }
      part.content = std::move(*decoded);
    } else if (!encoding.empty() && encoding != "binary" && encoding != "8bit" &&
               encoding != "7bit") {
      error = "a part of the reply has the unknown encoding " + encoding;
      return std::nullopt;
    }
    parts.push_back(std::move(part));
    // Steps over the line break onto the dashes, as the top of the loop expects.
    pos = next + 2;
  }
  if (parts.empty()) {
    error = "the reply has no parts";
    return std::nullopt;
  }
  return parts;
}

// Serves both as multipart boundary and as attachment id. The fresh UUID makes each result
// distinct, and BuildSoapRequest still checks a boundary against the content it has to separate.
std::string NewBoundary() {
  std::string id = platform::UuidText(platform::NewUuid());
  std::string out = "vorn-";
  for (char c : id) {
    if (c != '-') out += c;
  }
  return out;
}

// --- URLs -------------------------------------------------------------------------

// scheme://host:port of a URL as libcurl, which makes the calls, reads it: host in lower
// case, the scheme's port when none is given. Nothing for a URL that is not http or https,
// or that carries a user name: the server would then be what follows it.
std::optional<std::string> Origin(const std::string& url) {
  const CurlFunctions* api = Curl();
  if (!api) return std::nullopt;
  // libcurl's own cleanup function frees the parsed URL on each way out.
  std::unique_ptr<CURLU, decltype(api->url_cleanup)> parsed(api->url(), api->url_cleanup);
  // A blank in the path is the plain-address check's to refuse, with its own message.
  if (!parsed ||
      api->url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  // Gives one component, or nothing when the URL lacks it. libcurl allocates the text, so it is
  // copied and then returned to libcurl's own free function.
  auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* text = nullptr;
    if (api->url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value = text;
    api->free(text);
    return value;
  };
  const auto scheme = part(CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD)) return std::nullopt;
  const auto host = part(CURLUPART_HOST);
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || !port) return std::nullopt;
  // An IPv6 zone picks the network interface, so the same address with two different zones counts
  // as two servers.
  const auto zone = part(CURLUPART_ZONEID);
  return *scheme + "://" + Lower(*host) + (zone ? "%" + *zone : "") + ":" + *port;
}

}  // namespace

// --- transport --------------------------------------------------------------------------

ReplyBytes::~ReplyBytes() {
  // The block comes from realloc, so it must go back through free and not through delete.
  std::free(data_);
}

// The source is left empty with a null pointer, so its destructor frees nothing and the block has
// one owner.
ReplyBytes::ReplyBytes(ReplyBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReplyBytes& ReplyBytes::operator=(ReplyBytes&& other) noexcept {
  // Without this check, moving a buffer onto itself would free the block it is about to keep.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Only ever grows the block. A size of 0 returns at once, so realloc is never asked for zero
// bytes.
bool ReplyBytes::Reserve(size_t size) {
  if (size <= capacity_) return true;
  // Large blocks are moved by the kernel (mremap), not copied.
  char* grown = static_cast<char*>(std::realloc(data_, size));
  // A failed realloc leaves the old block valid. The members change only after success, so the
  // bytes held so far survive.
  if (!grown) return false;
  data_ = grown;
  capacity_ = size;
  return true;
}

bool ReplyBytes::Append(const char* data, size_t size, size_t limit) {
  // The order keeps both steps from wrapping: `limit - size` is computed only once `size` is known
  // to fit. With a limit of 10 and 8 bytes held, 3 more are refused because 8 > 7.
  if (size > limit || size_ > limit - size) return false;
  // Grows to at least double, so that many small pieces cost few reallocations, but never beyond
  // the limit. From empty, a piece of 16384 bytes reserves exactly that; a second one reserves 2 *
  // 16384 + 4096 = 36864.
  if (size_ + size > capacity_ &&
      !Reserve(std::min(limit, std::max(size_ + size, 2 * capacity_ + 4096)))) {
    return false;
  }
  // An empty piece may come while `data_` is still null, and memcpy must not be given a null
  // pointer even for no bytes.
  if (size > 0) std::memcpy(data_ + size_, data, size);
  size_ += size;
  return true;
}

void ReplyBytes::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool CurlHttpTransport::Get(const std::string& url, HttpReply& reply, std::string& error,
                            ProgressScope* progress) {
  // Cleared before the handle is made, so that a start failure is not read as the previous call's
  // certificate or size trouble.
  last_failure_ = {};
  CurlEasy curl;
  if (!curl) {
    error = curl.StartError();
    return false;
  }
  return Transfer(curl, url, ca_file_, reply_limit_, stall_seconds_, reply, error, last_failure_,
                  progress);
}

bool CurlHttpTransport::Post(const std::string& url, const std::vector<std::string>& headers,
                             const std::string& body, HttpReply& reply, std::string& error,
                             ProgressScope* progress) {
  last_failure_ = {};
  CurlEasy curl;
  if (!curl) {
    error = curl.StartError();
    return false;
  }
  CurlList list;
  for (const auto& h : headers) list.Append(h);
  list.Append("Expect:");  // no 100-continue round trip
  curl.Set(CURLOPT_HTTPHEADER, list.get());
  // libcurl keeps only the pointer to the body and the header list, so both must live until
  // Transfer returns. The size is set explicitly because attachments may contain zero bytes, at
  // which libcurl would otherwise stop.
  curl.Set(CURLOPT_POSTFIELDS, body.data());
  curl.Set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  return Transfer(curl, url, ca_file_, reply_limit_, stall_seconds_, reply, error, last_failure_,
                  progress);
}

// --- values ---------------------------------------------------------------------------

std::optional<std::string> SoapResponse::Text(const std::string& name) const {
  auto it = values.find(name);
  // Each name must be in both maps, as ParseSoapReply fills them; a name only in `values` would
  // make `at` throw. Attachment bytes are not given out as text, so Int and Boolean, which build
  // on this, refuse them too.
  if (it == values.end() || is_attachment.at(name)) return std::nullopt;
  return it->second;
}

std::optional<int32_t> SoapResponse::Int(const std::string& name) const {
  auto text = Text(name);
  if (!text) return std::nullopt;
  std::string t = Trim(*text);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole trimmed text must be the number. " 42 " gives 42, while "42x", "+5", an empty text
  // and 2147483648, which overflows, give nothing.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return value;
}

std::optional<bool> SoapResponse::Boolean(const std::string& name) const {
  auto text = Text(name);
  if (!text) return std::nullopt;
  std::string t = Trim(*text);
  // These are the four spellings XML Schema allows, in this exact case; "TRUE" gives nothing, so
  // callers can tell a bad value from false.
  if (t == "true" || t == "1") return true;
  if (t == "false" || t == "0") return false;
  return std::nullopt;
}

std::optional<std::string> SoapResponse::Attachment(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || !is_attachment.at(name)) return std::nullopt;
  return it->second;
}

// --- requests -------------------------------------------------------------------------

std::string BuildSoapRequest(const std::string& name_space, const std::string& operation,
                             const std::vector<SoapValue>& arguments, std::string& content_type) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
  envelope.append_attribute("xmlns:SOAP-ENV") = kEnvelopeNs;
  envelope.append_attribute("xmlns:xsd") = kSchemaNs;
  envelope.append_attribute("xmlns:xsi") = kInstanceNs;
  envelope.append_attribute("xmlns:SOAP-ENC") = kEncodingNs;
  pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
  body.append_attribute("SOAP-ENV:encodingStyle") = kEncodingNs;
  pugi::xml_node call = body.append_child(("NS1:" + operation).c_str());
  // The operation's element declares its own prefix, so it is in the service's namespace, while
  // the argument elements below have no prefix and so no namespace.
  call.append_attribute("xmlns:NS1") = name_space.c_str();

  // Points at the caller's bytes instead of copying them. That holds because `arguments` outlives
  // this function's work.
  struct Attached {
    std::string id;
    const std::string* bytes;
  };
  std::vector<Attached> attached;
  for (const SoapValue& a : arguments) {
    pugi::xml_node node = call.append_child(a.name.c_str());
    switch (a.type) {
      case SoapValue::Type::kString:
        node.append_attribute("xsi:type") = "xsd:string";
        // pugixml escapes markup when it saves, so a value like "a<b" stays text and cannot open
        // an element.
        node.text().set(XmlSafe(a.text).c_str());
        break;
      case SoapValue::Type::kInt:
        node.append_attribute("xsi:type") = "xsd:int";
        node.text().set(std::to_string(a.number).c_str());
        break;
      case SoapValue::Type::kBoolean:
        node.append_attribute("xsi:type") = "xsd:boolean";
        node.text().set(a.flag ? "true" : "false");
        break;
      case SoapValue::Type::kAttachment: {
        Attached part{NewBoundary(), &a.text};
        // The element itself stays empty and only refers to its part: an id of x becomes
        // href="cid:x" here and Content-ID: <x> in the part written below.
        node.append_attribute("href") = ("cid:" + part.id).c_str();
        attached.push_back(part);
        break;
      }
    }
  }
  std::ostringstream xml;
  doc.save(xml, "", pugi::format_raw, pugi::encoding_utf8);
  if (attached.empty()) {
    content_type = "text/xml; charset=utf-8";
    return xml.str();
  }

  // A boundary that occurs in no part.
  std::string boundary = NewBoundary();
  // Attachments are sent as raw bytes, so any sequence may occur in them. A boundary found inside
  // one would make the receiver cut the file there.
  auto collides = [&](const std::string& b) {
    if (xml.str().find(b) != std::string::npos) return true;
    for (const auto& part : attached) {
      if (part.bytes->find(b) != std::string::npos) return true;
    }
    return false;
  };
  while (collides(boundary)) boundary = NewBoundary();
  content_type = "multipart/related; type=\"text/xml\"; start=\"<" + std::string(kEnvelopeId) +
                 ">\"; boundary=\"" + boundary + "\"";
  std::string out = "--" + boundary + "\r\nContent-Type: text/xml; charset=utf-8\r\n" +
                    "Content-ID: <" + kEnvelopeId + ">\r\n\r\n" + xml.str() + "\r\n";
  // The parts follow in argument order. The line break added after each part's bytes belongs to
  // the next delimiter and is no part of the file.
  for (const auto& part : attached) {
    out += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n" +
           "Content-Transfer-Encoding: binary\r\nContent-ID: <" + part.id + ">\r\n\r\n";
    out += *part.bytes;
    out += "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

// --- replies --------------------------------------------------------------------------

SoapOutcome ParseSoapReply(const std::string& operation, const std::string& content_type,
                           std::string_view body) {
  SoapOutcome out;
  // Returns the outcome as it stands with the error added, so a `fault` flag set before the call
  // is kept.
  auto fail = [&](std::string why) {
    out.ok = false;
    out.error = std::move(why);
    return out;
  };
  const std::string media = MediaType(content_type);
  std::string envelope_bytes;
  std::map<std::string, std::string> parts;  // by Content-ID
  if (media == "text/xml") {
    envelope_bytes = body;
  } else if (media == "multipart/related") {
    auto boundary = Parameter(content_type, "boundary");
    std::string error;
    auto split = SplitMultipart(body, boundary.value_or(""), error);
    if (!split) return fail(error);
    const std::string start = StripAngles(Parameter(content_type, "start").value_or(""));
    // The size of the list stands for "not found". Without a `start` parameter the first part is
    // the envelope; with one, only a part whose id matches will do.
    size_t root = start.empty() ? 0 : split->size();
    for (size_t i = 0; i < split->size(); ++i) {
      auto id = (*split)[i].headers.find("content-id");
      if (id != (*split)[i].headers.end() && !start.empty() && StripAngles(id->second) == start) {
        root = i;
      }
    }
    if (root == split->size()) return fail("the reply's envelope part is missing");
    // The parts are moved, not copied: a reply may be as large as its limit.
    envelope_bytes = std::move((*split)[root].content);
    for (size_t i = 0; i < split->size(); ++i) {
      auto id = (*split)[i].headers.find("content-id");
      // Only parts with an id are kept, since a value can refer to a part in no other way.
      if (i != root && id != (*split)[i].headers.end()) {
        parts[StripAngles(id->second)] = std::move((*split)[i].content);
      }
    }
  } else {
    return fail("the reply is not a SOAP message (" +
                (media.empty() ? std::string("no content type") : media) + ")");
  }

  pugi::xml_document doc;
  // The encoding is fixed to UTF-8, whatever the XML declaration says.
  pugi::xml_parse_result parsed = doc.load_buffer(envelope_bytes.data(), envelope_bytes.size(),
                                                  pugi::parse_default, pugi::encoding_utf8);
  if (!parsed)
    return fail(std::string("the reply is not well-formed XML: ") + parsed.description());
  pugi::xml_node envelope = doc.document_element();
  if (!Is(envelope, kEnvelopeNs, "Envelope")) return fail("the reply is not a SOAP envelope");
  pugi::xml_node body_node;
  for (pugi::xml_node n : envelope.children()) {
    if (Is(n, kEnvelopeNs, "Body")) body_node = n;
  }
  if (!body_node) return fail("the reply's envelope has no body");
  // The first element of the body is the answer; text or white space around it is passed over.
  pugi::xml_node answer;
  for (pugi::xml_node n : body_node.children()) {
    if (n.type() == pugi::node_element) {
      answer = n;
      break;
    }
  }
  if (!answer) return fail("the reply's body is empty");
  if (Is(answer, kEnvelopeNs, "Fault")) {
    out.fault = true;
    std::string text;
    for (pugi::xml_node n : answer.children()) {
      // Compared without its prefix, so both a plain and a prefixed faultstring are found.
      if (LocalName(n.name()) == "faultstring") text = n.child_value();
    }
    // The text comes from the server and ends up in a message, so its length is bounded and line
    // breaks and other control characters become blanks.
    if (text.size() > 500) text.resize(500);
    for (char& c : text) {
      if (uint8_t(c) < 0x20) c = ' ';
    }
    return fail("the server refused the call: " + text);
  }
  // In the RPC style a call of "Login" is answered by "LoginResponse". Only the local name is
  // compared, whatever the prefix.
  if (LocalName(answer.name()) != operation + "Response") {
    return fail("the reply answers " + std::string(LocalName(answer.name())) + ", not " +
                operation);
  }
  // Needed because a part is empty once its bytes have been moved out; a second value with the
  // same id takes its copy from the value named here.
  std::map<std::string, std::string> taken;  // attachment's id: the value that has it
  for (pugi::xml_node value : answer.children()) {
    if (value.type() != pugi::node_element) continue;
    const std::string name(LocalName(value.name()));
    // Refusing a repeated name keeps a later element from silently replacing an earlier one.
    if (out.response.values.count(name)) return fail("the reply gives " + name + " twice");
    // A child element means a structure or an array, which the flat map of texts cannot hold.
    for (pugi::xml_node inner : value.children()) {
      if (inner.type() == pugi::node_element) {
        return fail("the reply's " + name + " is not a simple value");
      }
    }
    std::string href = value.attribute("href").value();
    if (!href.empty()) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a failure's message, once
      if (href.rfind("cid:", 0) != 0) return fail("the reply's " + name + " refers to " + href);
      const std::string cid = href.substr(4);
      auto part = parts.find(cid);
      if (part == parts.end()) return fail("the reply's attachment " + name + " is missing");
      // Moved to the first value that refers to it, copied for any other.
      auto first = taken.find(cid);
      if (first == taken.end()) {
        out.response.values[name] = std::move(part->second);
        taken[cid] = name;
      } else {
        out.response.values[name] = out.response.values[first->second];
      }
      out.response.is_attachment[name] = true;
      continue;
    }
    // A nil value is stored as empty text, just like an empty element: Text then gives "", while
    // Int and Boolean give nothing.
    pugi::xml_attribute nil = AttributeIn(value, kInstanceNs, "nil");
    out.response.values[name] =
        nil && std::string_view(nil.value()) == "true" ? std::string() : value.child_value();
    out.response.is_attachment[name] = false;
  }
  out.ok = true;
  return out;
}

SoapOutcome SoapClient::Call(const std::string& operation, const std::vector<SoapValue>& arguments,
                             ProgressScope* progress) {
  SoapOutcome out;
  std::string content_type;
  const std::string body = BuildSoapRequest(ns_, operation, arguments, content_type);
  std::vector<std::string> headers = {
      "Content-Type: " + content_type,
      "SOAPAction: \"" + ns_ + "#" + operation + "\"",
  };
  HttpReply reply;
  // `ok` is still false here, and the transport has written its reason straight into the outcome.
  if (!transport_.Post(endpoint_, headers, body, reply, out.error, progress)) return out;
  // A fault comes with status 500; anything else but 200 is no answer.
  if (reply.status != 200 && reply.status != 500) {
    out.error = operation + ": the server answered HTTP " + std::to_string(reply.status);
    return out;
  }
  // Replaces the whole outcome, so nothing set before this line survives it.
  out = ParseSoapReply(operation, reply.content_type, reply.body.View());
  if (!out.ok) {
    // A fault says why; any other reply of an error status is told by its status first.
    out.error = operation + ": " +
                (reply.status != 200 && !out.fault
                     ? "the server answered HTTP " + std::to_string(reply.status) + ", " + out.error
                     : out.error);
  } else if (reply.status != 200) {
    // A proper response sent with status 500 still counts as a failure. The parsed values stay in
    // the outcome, so callers must look at `ok` first.
    out.ok = false;
    out.error = operation + ": the server answered HTTP " + std::to_string(reply.status);
  }
  return out;
}

std::optional<std::string> EndpointFromWsdl(const std::string& wsdl_url, std::string_view wsdl,
                                            std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  pugi::xml_document doc;
  if (!doc.load_buffer(wsdl.data(), wsdl.size())) return fail("the service description is not XML");
  std::string location;
  // Takes elements with a location at any depth, in whatever service or port they stand, and
  // filters them by name and namespace. Addresses of other bindings, such as plain HTTP ones, are
  // passed over, and the first SOAP 1.1 or 1.2 address ends the search.
  for (pugi::xpath_node found : doc.select_nodes("//*[@location]")) {
    pugi::xml_node node = found.node();
    if (LocalName(node.name()) != "address") continue;
    const std::string ns = NamespaceOf(node, node.name());
    if (ns != "http://schemas.xmlsoap.org/wsdl/soap/" &&
        ns != "http://schemas.xmlsoap.org/wsdl/soap12/") {
      continue;
    }
    location = node.attribute("location").value();
    break;
  }
  if (location.empty()) return fail("the service description names no SOAP address");
  std::string unloaded;
  // Origin gives nothing when libcurl is not there, just as for a bad address. Asking first lets
  // the error name the real cause.
  if (!Curl(&unloaded)) return fail(unloaded);
  auto from = Origin(wsdl_url);
  auto to = Origin(location);
  if (!to) return fail("the service address " + location + " is not an HTTP address");
  // Scheme, host and port must all agree: a description fetched over https cannot send the calls
  // to http on the same host, nor to another port.
  if (!from || *from != *to) {
    return fail("the service address " + location + " is not on the server of " + wsdl_url);
  }
  for (char c : location) {
    // Origin lets blanks through, so they are caught here along with control characters. The cast
    // matters where char is signed: bytes from 0x80 up would otherwise be negative and be refused
    // as well.
    if (uint8_t(c) <= 0x20 || c == 0x7F) return fail("the service address is not a plain address");
  }
  return location;
}

}  // namespace vorn::portable
