#pragma once
// Little-endian field access for the byte-exact formats. Every stored or
// exchanged layout is read and written field by field through these.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline uint16_t GetU16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t GetI16(const uint8_t* p) {
  return int16_t(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) {
  return int32_t(GetU32(p));
}
inline uint64_t GetU64(const uint8_t* p) {
  return uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32);
}
inline int64_t GetI64(const uint8_t* p) {
  return int64_t(GetU64(p));
}
inline double GetF64(const uint8_t* p) {
  uint64_t bits = GetU64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline float GetF32(const uint8_t* p) {
  uint32_t bits = GetU32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// A stored signed byte (a row above the grid's first is negative) as the number it holds.
constexpr int32_t SignedByte(uint8_t b) {
  return b < 128 ? int32_t(b) : int32_t(b) - 256;
}

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v) {
  PutU16(p, uint16_t(v));
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) {
  PutU32(p, uint32_t(v));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, uint32_t(v));
  PutU32(p + 4, uint32_t(v >> 32));
}
inline void PutI64(uint8_t* p, int64_t v) {
  PutU64(p, uint64_t(v));
}
inline void PutF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU64(p, bits);
}
inline void PutF32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(p, bits);
}

// Counted string (length byte + up to `width` bytes) inside a fixed field of width + 1 bytes.
// A stored length beyond the field is clamped to the field: stored bytes are outside input.
inline std::string GetCounted(const uint8_t* p, size_t width) {
  size_t n = p[0];
  if (n > width) n = width;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
inline void PutCounted(uint8_t* p, size_t width, std::string_view s) {
  size_t n = s.size() < width ? s.size() : width;
  if (n > 255) n = 255;
  std::memset(p, 0, width + 1);
  p[0] = uint8_t(n);
  std::memcpy(p + 1, s.data(), n);
}

// The 32-bit wrap-around sum of bytes taken as unsigned values: the sum that closes a
// page message and a page reply.
inline uint32_t WrapSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// A page message's two-byte number: value div 128, then value mod 128 (truncating
// division, so both are negative for a negative value), each as its low byte.
inline uint8_t TwoByteNumberFirst(int32_t value) {
  return uint8_t(value / 128);
}
inline uint8_t TwoByteNumberSecond(int32_t value) {
  return uint8_t(value % 128);
}
// The number back from its two bytes. A remainder byte above 128 is a negative remainder:
// the number is negative. A remainder byte 0 cannot tell a negative multiple of 128 from
// a positive one and gives the positive one.
inline int32_t TwoByteNumberValue(uint8_t first, uint8_t second) {
  if (second > 128) return (first == 0 ? 0 : int32_t(first) - 256) * 128 + int32_t(second) - 256;
  return int32_t(first) * 128 + second;
}
// Whether the two bytes give the 16-bit value back: all but the negative multiples of 128.
inline bool TwoByteNumberCarries(int32_t value) {
  return TwoByteNumberValue(TwoByteNumberFirst(value), TwoByteNumberSecond(value)) == value;
}

// Growing little-endian writer for messages and files.
class ByteWriter {
 public:
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutU16(b, v);
    Raw(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    Raw(b, 4);
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F64(double v) {
    uint8_t b[8];
    PutF64(b, v);
    Raw(b, 8);
  }
  void F32(float v) {
    uint8_t b[4];
    PutF32(b, v);
    Raw(b, 4);
  }
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Raw(std::string_view s) { Raw(s.data(), s.size()); }
  void Zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  std::vector<uint8_t>& Bytes() { return buf_; }
  const std::vector<uint8_t>& Bytes() const { return buf_; }
  size_t Size() const { return buf_.size(); }

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace vorn
