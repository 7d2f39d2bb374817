#pragma once
// The small part of libcurl the client uses, owned in one place: an easy handle with
// the certificate checks on, a header or recipient list, and a transfer whose failure
// comes back as a text.
#include <curl/curl.h>

#include <string>

#include "portable/progress.h"

namespace vorn::portable {

class CurlList {
 public:
  CurlList() = default;
  ~CurlList() { curl_slist_free_all(list_); }
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  void Append(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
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
  CURL* handle_ = nullptr;
  ProgressScope* progress_ = nullptr;
  CURLcode last_code_ = CURLE_OK;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace vorn::portable
