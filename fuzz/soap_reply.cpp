// Replies of the session server: whatever comes back, the reader either takes a
// response whose values it can hand over, or says what was wrong; the WSDL reader
// names an address only on the server it was read from.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "portable/soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First line: the content type; the rest: the body.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t eol = input.find('\n');
  std::string content_type = eol == std::string::npos ? input : input.substr(0, eol);
  std::string body = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  auto out = vorn::portable::ParseSoapReply("getspofileFromcode", content_type, body);
  if (out.ok != out.error.empty()) std::abort();
  for (const auto& [name, value] : out.response.values) {
    if (!out.response.is_attachment.count(name)) std::abort();
    (void)out.response.Int(name);
    (void)out.response.Boolean(name);
  }
  auto endpoint = vorn::portable::EndpointFromWsdl("http://server/Quillomar.exe/wsdl/ISpoEx", body);
  if (endpoint) {
    // The host is "server", whatever follows it.
    std::string lower = *endpoint;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    const char next = lower.size() > 13 ? lower[13] : '/';
    if (lower.rfind("http://server", 0) != 0 ||
        std::string_view("/?#:").find(next) == std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
