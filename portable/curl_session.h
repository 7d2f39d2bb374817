#pragma once
// The small part of libcurl the client uses, owned in one place: an easy handle with
// the certificate checks on, a header or recipient list, and a transfer whose failure
// comes back as a text.
//
// libcurl is loaded when a mail or a call of the session server first needs it, not
// with the program: with its TLS, LDAP, SSH and Kerberos libraries it is a large part
// of what a start would load, and most runs never use it. Its functions are reached
// through CurlFunctions.
#include <curl/curl.h>

#include <optional>
#include <string>

#include "portable/progress.h"

namespace vorn::portable {

// The library's file name (its ABI's name, the same since libcurl 7.16).
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlFunctions {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_mime_init) mime_init;
  decltype(&::curl_mime_free) mime_free;
  decltype(&::curl_mime_addpart) mime_addpart;
  decltype(&::curl_mime_data) mime_data;
  decltype(&::curl_mime_type) mime_type;
  decltype(&::curl_mime_encoder) mime_encoder;
  decltype(&::curl_mime_filedata) mime_filedata;
  decltype(&::curl_mime_headers) mime_headers;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The functions of the library `file` (kept loaded for the life of the process);
// nothing, with a message that names the file and why, when it cannot be loaded or
// lacks one of them.
std::optional<CurlFunctions> LoadCurlFunctions(const char* file, std::string* error);
// Those of kCurlLibrary, loaded and initialised at the first call; nullptr (and the
// message in `error`) when it cannot be loaded.
const CurlFunctions* Curl(std::string* error = nullptr);

class CurlList {
 public:
  CurlList() = default;
  ~CurlList() {
    if (list_) Curl()->slist_free_all(list_);
  }
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  // Only once a CurlEasy has started (the library is loaded).
  void Append(const std::string& line) {
    if (curl_slist* grown = Curl()->slist_append(list_, line.c_str())) list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

class CurlEasy {
 public:
  CurlEasy();
  ~CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  CURL* get() const { return handle_; }
  // Why there is no handle: libcurl cannot be loaded, or cannot start.
  const std::string& StartError() const { return start_error_; }
  // The library's functions (only when there is a handle).
  const CurlFunctions& Api() const { return *api_; }

  // curl_easy_setopt on the handle.
  template <class Value>
  void Set(CURLoption option, Value value) {
    api_->easy_setopt(handle_, option, value);
  }
  // The peer's certificate and name are always verified; `ca_file` replaces the
  // system's trusted certificates when not empty.
  void SetTls(const std::string& ca_file);
  // The transfer's bytes (sent and received) go to `progress`, whose stop aborts it.
  void SetProgress(ProgressScope* progress);
  // Runs the transfer; false with the reason in `error` (kStoppedByUser when the
  // progress stopped it).
  bool Perform(std::string* error);
  // The result of the last transfer.
  CURLcode LastCode() const { return last_code_; }

 private:
  const CurlFunctions* api_ = nullptr;
  CURL* handle_ = nullptr;
  std::string start_error_;
  ProgressScope* progress_ = nullptr;
  CURLcode last_code_ = CURLE_OK;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace vorn::portable
