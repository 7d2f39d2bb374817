/*
 * Binds libcurl's functions at run time and runs transfers through them. One table of function
 * pointers serves the whole process, and a CurlEasy borrows it for its handle. Set, SetTls,
 * SetProgress and Perform use the table unchecked, so a caller tests the CurlEasy first and sets
 * its options before Perform. While Perform blocks, libcurl calls TransferInfo, which passes byte
 * counts to the ProgressScope and brings a stop back as an aborted transfer.
 */
#include "portable/curl_session.h"

#include "platform/shared_library.h"

namespace vorn::portable {

namespace {

// Transfers that neither connect nor progress end rather than freeze the window.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

}  // namespace

std::optional<CurlFunctions> LoadCurlFunctions(const char* file, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<CurlFunctions> {
    if (error) {
      *error = std::string("libcurl (") + file + ") cannot be loaded, so mail cannot be sent " +
               "and the session server cannot be reached: " + why;
    }
    return std::nullopt;
  };
  std::string why;
  std::optional<platform::SharedLibrary> library = platform::SharedLibrary::Open(file, &why);
  if (!library) return fail(why);
  CurlFunctions f{};
  auto take = [&](auto& function, const char* name) { library->Take(function, name); };
  take(f.global_init, "curl_global_init");
  take(f.easy_init, "curl_easy_init");
  take(f.easy_cleanup, "curl_easy_cleanup");
  take(f.easy_setopt, "curl_easy_setopt");
  take(f.easy_perform, "curl_easy_perform");
  take(f.easy_strerror, "curl_easy_strerror");
  take(f.easy_getinfo, "curl_easy_getinfo");
  take(f.slist_append, "curl_slist_append");
  take(f.slist_free_all, "curl_slist_free_all");
  take(f.mime_init, "curl_mime_init");
  take(f.mime_free, "curl_mime_free");
  take(f.mime_addpart, "curl_mime_addpart");
  take(f.mime_data, "curl_mime_data");
  take(f.mime_type, "curl_mime_type");
  take(f.mime_encoder, "curl_mime_encoder");
  take(f.mime_filedata, "curl_mime_filedata");
  take(f.mime_headers, "curl_mime_headers");
  take(f.url, "curl_url");
  take(f.url_cleanup, "curl_url_cleanup");
  take(f.url_set, "curl_url_set");
  take(f.url_get, "curl_url_get");
  take(f.free, "curl_free");
  // Checked once after the last name is taken, so a table with a gap is never returned.
  if (!library->Missing().empty()) {
    return fail("it has no " + library->Missing() + " (not libcurl, or too old a one)");
  }
  return f;
}

const CurlFunctions* Curl(std::string* error) {
  // Loaded and initialised once, on the first thread that needs it.
  static std::string load_error;
  // The initialiser runs once even when threads race here, and a failure is kept too: later calls
  // get the same message without a new attempt. load_error is declared first because the
  // initialiser writes to it.
  static const std::optional<CurlFunctions> functions = [] {
    auto loaded = LoadCurlFunctions(kCurlLibrary, &load_error);
    if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      load_error = "libcurl cannot start";
      loaded.reset();
    }
    return loaded;
  }();
  if (!functions) {
    if (error) *error = load_error;
    return nullptr;
  }
  return &*functions;
}

CurlEasy::CurlEasy() : api_(Curl(&start_error_)) {
  if (!api_) return;
  handle_ = api_->easy_init();
  if (!handle_) {
    start_error_ = "libcurl cannot start";
    return;
  }
  // libcurl keeps this pointer, so the buffer must stay in place as long as the handle; the class
  // cannot be copied for that reason among others.
  Set(CURLOPT_ERRORBUFFER, error_);
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with the next option: under 1 byte per second for 60 seconds ends the transfer.
  Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
}

CurlEasy::~CurlEasy() {
  if (handle_) api_->easy_cleanup(handle_);
}

void CurlEasy::SetTls(const std::string& ca_file) {
  Set(CURLOPT_SSL_VERIFYPEER, 1L);
  Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) Set(CURLOPT_CAINFO, ca_file.c_str());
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
  Set(CURLOPT_XFERINFOFUNCTION, TransferInfo);
  Set(CURLOPT_XFERINFODATA, progress);
  // libcurl leaves the callback uncalled until this is 0.
  Set(CURLOPT_NOPROGRESS, 0L);
}

bool CurlEasy::Perform(std::string* error) {
  // Cleared so that a failure which writes no text cannot show the previous transfer's;
  // easy_strerror then supplies the message.
  error_[0] = 0;
  CURLcode code = api_->easy_perform(handle_);
  last_code_ = code;
  if (code == CURLE_OK) return true;
  if (code == CURLE_ABORTED_BY_CALLBACK && progress_ && progress_->Stopped()) {
    if (error) *error = kStoppedByUser;
    return false;
  }
  if (error) *error = error_[0] ? std::string(error_) : std::string(api_->easy_strerror(code));
  return false;
}

}  // namespace vorn::portable
