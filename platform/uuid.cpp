/*
 * Makes UUIDs with libuuid, or with a replacement source when one is set, and writes them as text.
 */
#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace vorn::platform {
namespace {
std::function<Uuid()>& Source() {
  static std::function<Uuid()> source;
  return source;
}
}  // namespace

Uuid NewUuid() {
  if (Source()) return Source()();
  Uuid u{};
  uuid_t raw;
  uuid_generate_time(raw);
  for (size_t i = 0; i < u.size(); ++i) u[i] = raw[i];
  return u;
}

std::string UuidText(const Uuid& u) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < u.size(); ++i) {
    // Bytes 0-3, 4-5, 6-7, 8-9 and 10-15 form the groups; 32 digits and four hyphens make the
    // reserved 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[u[i] >> 4]);
    out.push_back(hex[u[i] & 15]);
  }
  return out;
}

void SetUuidSourceForTesting(std::function<Uuid()> source) {
  Source() = std::move(source);
}

}  // namespace vorn::platform
