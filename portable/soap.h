#pragma once
// SOAP 1.1 calls in the RPC/encoded style over HTTP, with attachments as MIME parts
// (multipart/related) both ways.
//
// Requests are built as XML documents (pugixml), so no value can change the
// envelope's structure; a reply is taken only when it is a well-formed envelope whose
// body holds the expected response element, or a fault, and every value read from it
// is checked for its type. HTTPS peers are verified; nothing follows a redirection.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "portable/progress.h"

namespace vorn::portable {

// The bytes of a reply, grown in place as they arrive (realloc), so that a reply near its
// limit never needs room for two copies of itself.
class ReplyBytes {
 public:
  ReplyBytes() = default;
  ~ReplyBytes();
  ReplyBytes(ReplyBytes&& other) noexcept;
  ReplyBytes& operator=(ReplyBytes&& other) noexcept;
  ReplyBytes(const ReplyBytes&) = delete;
  ReplyBytes& operator=(const ReplyBytes&) = delete;

  // Adds the bytes unless the total would pass `limit` or memory runs out: false then,
  // and nothing is added.
  [[nodiscard]] bool Append(const char* data, size_t size, size_t limit);
  // Room for `size` bytes at once (an announced length within the limit).
  bool Reserve(size_t size);
  void Clear();
  std::string_view View() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// What goes over HTTP; tests and the libcurl transport implement it.
struct HttpReply {
  long status = 0;
  std::string content_type;
  ReplyBytes body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // false, with `error`, when no HTTP reply came (any status counts as a reply).
  // `progress` hears of the bytes sent and received and may abort the transfer (`error`
  // is then kStoppedByUser).
  virtual bool Get(const std::string& url, HttpReply& reply, std::string& error,
                   ProgressScope* progress = nullptr) = 0;
  [[nodiscard]] virtual bool Post(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string& body, HttpReply& reply, std::string& error,
                                  ProgressScope* progress = nullptr) = 0;
};

// The largest reply that carries a session package of `package_bytes`: the package as
// a base64 part (4 bytes for 3) and room for the envelope and the parts' headers.
constexpr size_t ReplyLimitFor(uint64_t package_bytes) {
  return size_t((package_bytes + 2) / 3 * 4 + (uint64_t(16) << 20));
}
// The largest reply taken unless the settings say otherwise: one that carries a package
// as large as the terminal unpacks, so that the web refuses no package a file run takes.
constexpr size_t kDefaultReplyLimit = ReplyLimitFor(uint64_t(core::kDefaultMaxPackageBytes));

// Replies are taken as they arrive, up to `reply_limit` bytes: a longer one is refused
// as soon as its announced length or its bytes pass the limit, so that no more than the
// limit is ever held.
// Why a transfer failed, besides its text.
struct TransferFailure {
  bool too_large = false;     // the reply passed the limit
  bool peer_refused = false;  // the server's certificate or name did not pass the check
};

class CurlHttpTransport : public HttpTransport {
 public:
  // `ca_file`: certificates trusted instead of the system's (tests); empty: the system's.
  // `stall_seconds`: a call that receives nothing for that long fails (0: the default).
  explicit CurlHttpTransport(std::string ca_file = {}, size_t reply_limit = kDefaultReplyLimit,
                             long stall_seconds = 0)
      : ca_file_(std::move(ca_file)), reply_limit_(reply_limit), stall_seconds_(stall_seconds) {}
  bool Get(const std::string& url, HttpReply& reply, std::string& error,
           ProgressScope* progress = nullptr) override;
  bool Post(const std::string& url, const std::vector<std::string>& headers,
            const std::string& body, HttpReply& reply, std::string& error,
            ProgressScope* progress = nullptr) override;
  size_t reply_limit() const { return reply_limit_; }
  // The last call got no reply because the reply passed the limit.
  bool last_reply_too_large() const { return last_failure_.too_large; }
  // The last call failed the check of the server's certificate or of its name (its
  // error says which).
  bool last_peer_refused() const { return last_failure_.peer_refused; }

 private:
  std::string ca_file_;
  size_t reply_limit_;
  long stall_seconds_;
  TransferFailure last_failure_;
};

// One argument of a call, in declaration order.
struct SoapValue {
  enum class Type { kString, kInt, kBoolean, kAttachment };
  std::string name;
  Type type = Type::kString;
  std::string text;  // kString: UTF-8; kAttachment: the file's bytes
  int32_t number = 0;
  bool flag = false;
};

// The values of a response element: each child by name (UTF-8 text as sent, or the
// bytes of the attachment it refers to).
struct SoapResponse {
  std::map<std::string, std::string> values;
  std::map<std::string, bool> is_attachment;

  std::optional<int32_t> Int(const std::string& name) const;
  std::optional<bool> Boolean(const std::string& name) const;
  std::optional<std::string> Text(const std::string& name) const;
  // The bytes of an attachment value.
  std::optional<std::string> Attachment(const std::string& name) const;
};

struct SoapOutcome {
  bool ok = false;
  SoapResponse response;
  std::string error;  // transport failure, fault string, or what was wrong with the reply
  bool fault = false;
};

// An endpoint and its namespace; each call posts one envelope.
class SoapClient {
 public:
  SoapClient(HttpTransport& transport, std::string endpoint, std::string name_space)
      : transport_(transport), endpoint_(std::move(endpoint)), ns_(std::move(name_space)) {}
  SoapOutcome Call(const std::string& operation, const std::vector<SoapValue>& arguments,
                   ProgressScope* progress = nullptr);

 private:
  HttpTransport& transport_;
  std::string endpoint_;
  std::string ns_;
};

// The request body of a call: the envelope alone, or with attachments a
// multipart/related message whose first part is the envelope. `content_type` receives
// the HTTP content type.
std::string BuildSoapRequest(const std::string& name_space, const std::string& operation,
                             const std::vector<SoapValue>& arguments, std::string& content_type);

// Reads a reply body of content type `content_type` to `operation`'s response.
SoapOutcome ParseSoapReply(const std::string& operation, const std::string& content_type,
                           std::string_view body);

// The address of the SOAP port a WSDL document names (the first soap:address of its
// services); nothing, with `error`, when it names none or one of another origin than
// `wsdl_url` (scheme, host and port), which would send the calls elsewhere.
std::optional<std::string> EndpointFromWsdl(const std::string& wsdl_url, std::string_view wsdl,
                                            std::string* error = nullptr);

}  // namespace vorn::portable
