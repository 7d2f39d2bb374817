#pragma once
// The byte image that the page, session and questionnaire records keep: the file's
// record at its full size, zero-filled when made, beginning with the counted string
// "B!!!" and the 16-bit version at 5. Each record adds its own fields and lists on top.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace vorn::core {

// The signature every record file begins with: the counted string "B!!!".
inline constexpr uint8_t kRecordSignature[5] = {4, 'B', '!', '!', '!'};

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
  RecordImage() : image_(N, 0) {}
  void ZeroImage() { std::fill(image_.begin(), image_.end(), uint8_t(0)); }

  // On the heap: the records are too large for a stack frame.
  std::vector<uint8_t> image_;
};

}  // namespace vorn::core
