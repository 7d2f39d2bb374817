#include "portable/curl_session.h"

#include <mutex>

namespace vorn::portable {

namespace {

// Transfers that neither connect nor progress end rather than freeze the window.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy::CurlEasy() {
  GlobalInit();
  handle_ = curl_easy_init();
  if (!handle_) return;
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
}

CurlEasy::~CurlEasy() {
  if (handle_) curl_easy_cleanup(handle_);
}

void CurlEasy::SetTls(const std::string& ca_file) {
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_file.c_str());
}

bool CurlEasy::Perform(std::string* error) {
  error_[0] = 0;
  CURLcode code = curl_easy_perform(handle_);
  last_code_ = code;
  if (code == CURLE_OK) return true;
  if (error) *error = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  return false;
}

}  // namespace vorn::portable
