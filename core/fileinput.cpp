/*
 * Reads one in-memory file through a position that stops at its end. Read clamps to the bytes
 * left, while ReadElements first passes CheckCount and Require, both of which throw through
 * Damaged.
 */
#include "core/fileinput.h"

#include <cstring>

#include "core/errors.h"

namespace vorn::core {

size_t FileInput::Read(uint8_t* dst, size_t n) {
  size_t take = n < Remaining() ? n : Remaining();
  // An empty file may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (take) std::memcpy(dst, file_.data() + pos_, take);
  pos_ += take;
  return take;
}

void FileInput::CheckCount(int64_t count, int64_t capacity, std::string_view what) {
  if (count < 0 || count > capacity) {
    Damaged(std::string(what) + " : " + std::to_string(count) + " \xE9l\xE9ments, " +
            std::to_string(capacity) + " au plus");
  }
}

void FileInput::Require(uint64_t bytes, std::string_view what) {
  if (bytes > Remaining()) {
    Damaged(std::string(what) + " : " + std::to_string(bytes) + " octets annonc\xE9s, " +
            std::to_string(Remaining()) + " restants");
  }
}

void FileInput::ReadElements(uint8_t* dst, size_t count, size_t stored, size_t stride,
                             size_t capacity, std::string_view what) {
  // The count is bounded before it is multiplied; one too large for int64_t turns negative here
  // and is refused too.
  CheckCount(int64_t(count), int64_t(capacity), what);
  Require(uint64_t(count) * stored, what);
  if (stored == stride) {
    Read(dst, count * stored);
    return;
  }
  // With count 3, stored 10 and stride 16, 30 file bytes land at offsets 0, 16 and 32.
  for (size_t i = 0; i < count; ++i) Read(dst + i * stride, stored);
}

void FileInput::Damaged(const std::string& detail) const {
  std::string shown = name_.empty() ? std::string() : name_ + " ";
  throw DamagedFileError("Fichier endommag\xE9 " + shown + "(" + detail + ")");
}

}  // namespace vorn::core
