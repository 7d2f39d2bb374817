// Records of unsent web results: reading never fails but by refusing, and a record read
// is written back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portable/unsent_results.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::portable::FormatUnsentUpload;
  using vorn::portable::ParseUnsentUpload;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto upload = ParseUnsentUpload(text);
  if (!upload) return 0;
  auto again = ParseUnsentUpload(FormatUnsentUpload(*upload));
  if (!again || !(*again == *upload)) std::abort();
  return 0;
}
