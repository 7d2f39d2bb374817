#pragma once
// Little-endian payloads the session task stores for itself (checkpoint records, the page
// history): a writer that appends fields and a reader that refuses to read past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace vorn::session {

class PayloadWriter {
 public:
  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<uint8_t> bytes;
};

class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool U32(uint32_t& v) {
    if (bytes_.size() - at_ < 4) return false;
    v = GetU32(bytes_.data() + at_);
    at_ += 4;
    return true;
  }
  bool Bytes(size_t n, const uint8_t*& p) {
    if (bytes_.size() - at_ < n) return false;
    p = bytes_.data() + at_;
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  size_t Position() const { return at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace vorn::session
