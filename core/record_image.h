#pragma once
// The byte image that the page, session and questionnaire records keep: the file's
// record at its full size, zero-filled when made, beginning with the counted string
// "B!!!" and the 16-bit version at 5. Each record adds its own fields and lists on top.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <span>

#include "platform/bytes.h"

namespace vorn::core {

// The signature every record file begins with: the counted string "B!!!".
inline constexpr uint8_t kRecordSignature[5] = {4, 'B', '!', '!', '!'};

// N zero bytes on the heap, taken from calloc: memory the process gets new from the
// system is zero already and is not written again, so that a record's pages are touched
// only where it is filled (a page record is 630 kB, and the start makes two).
template <size_t N>
class ZeroedBytes {
 public:
  ZeroedBytes() : data_(static_cast<uint8_t*>(std::calloc(N, 1))) {
    if (!data_) throw std::bad_alloc();
  }
  ZeroedBytes(const ZeroedBytes& o) : data_(static_cast<uint8_t*>(std::malloc(N))) {
    if (!data_) throw std::bad_alloc();
    std::memcpy(data_, o.data_, N);
  }
  ZeroedBytes& operator=(const ZeroedBytes& o) {
    if (this != &o) std::memcpy(data_, o.data_, N);
    return *this;
  }
  // A record moved from keeps bytes of its own: the other's.
  ZeroedBytes(ZeroedBytes&& o) : ZeroedBytes() { std::swap(data_, o.data_); }
  ZeroedBytes& operator=(ZeroedBytes&& o) noexcept {
    std::swap(data_, o.data_);
    return *this;
  }
  ~ZeroedBytes() { std::free(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + N; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + N; }
  static constexpr size_t size() { return N; }

 private:
  uint8_t* data_;
};

template <size_t N>
class RecordImage {
 public:
  static constexpr size_t kSize = N;

  uint8_t* Data() { return image_.data(); }
  const uint8_t* Data() const { return image_.data(); }
  std::span<uint8_t, N> Image() { return std::span<uint8_t, N>(image_.data(), N); }
  std::span<const uint8_t, N> Image() const {
    return std::span<const uint8_t, N>(image_.data(), N);
  }

  bool HasSignature() const {
    return std::equal(std::begin(kRecordSignature), std::end(kRecordSignature), image_.begin());
  }
  void SetSignature() {
    std::copy(std::begin(kRecordSignature), std::end(kRecordSignature), image_.begin());
  }
  int16_t Version() const { return GetI16(image_.data() + 5); }
  void SetVersion(int16_t v) { PutI16(image_.data() + 5, v); }

 protected:
  RecordImage() = default;
  void ZeroImage() { std::fill(image_.begin(), image_.end(), uint8_t(0)); }

  // On the heap: the records are too large for a stack frame.
  ZeroedBytes<N> image_;
};

}  // namespace vorn::core
