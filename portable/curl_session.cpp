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

namespace {

int TransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                 curl_off_t ulnow) {
  auto* progress = static_cast<ProgressScope*>(user);
  // Results sent whole are in the peer's hands: stopping while its answer comes would
  // only have them sent twice.
  const bool sends_results =
      progress->work() == LongWork::kUpload || progress->work() == LongWork::kMail;
  if (sends_results && ultotal > 0 && ulnow >= ultotal) progress->CannotStop();
  const auto bytes = [](curl_off_t n) { return n > 0 ? uint64_t(n) : uint64_t(0); };
  // Not yet known while the reply's length has not come: 0.
  const uint64_t total = dltotal > 0 || dlnow == 0 ? bytes(dltotal) + bytes(ultotal) : 0;
  return progress->Report(bytes(dlnow) + bytes(ulnow), total) ? 0 : 1;
}

}  // namespace

void CurlEasy::SetProgress(ProgressScope* progress) {
  progress_ = progress;
  if (!progress) return;
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, progress);
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

bool CurlEasy::Perform(std::string* error) {
  error_[0] = 0;
  CURLcode code = curl_easy_perform(handle_);
  last_code_ = code;
  if (code == CURLE_OK) return true;
  if (code == CURLE_ABORTED_BY_CALLBACK && progress_ && progress_->Stopped()) {
    if (error) *error = kStoppedByUser;
    return false;
  }
  if (error) *error = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  return false;
}

}  // namespace vorn::portable
