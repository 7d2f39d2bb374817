// Replies of the session server: whatever comes back, the reader either takes a
// response whose values it can hand over, or says what was wrong; the WSDL reader
// names an address only on the server it was read from, as libcurl reads both.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <curl/curl.h>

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
    // libcurl, which makes the calls, connects to "server" on port 80, however the
    // address is spelled.
    CURLU* url = curl_url();
    if (!url ||
        curl_url_set(url, CURLUPART_URL, endpoint->c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
      std::abort();
    }
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &host, CURLU_URLDECODE) != CURLUE_OK ||
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
      std::abort();
    }
    std::string lower = host;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    if (lower != "server" || std::string_view(port) != "80") std::abort();
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
  }
  return 0;
}
