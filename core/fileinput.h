#pragma once
// The reading side shared by the page, session and questionnaire readers: the bytes
// of one file and a position in them.
//
// Two kinds of read, as the formats need them:
// - Read: a fixed part of the layout. It delivers what the file still holds; a file
//   that ends early leaves the rest of the destination as it was (zero in a freshly
//   cleared record) and raises nothing.
// - ReadElements / Require: a part whose size comes from a count or a length read
//   from the file. A count above the capacity of its array, or a size beyond the
//   bytes left, makes the file damaged (DamagedFileError): nothing is ever read past
//   a record's array.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::core {

class FileInput {
 public:
  // `name` is only used in messages (the file as the user knows it).
  explicit FileInput(std::span<const uint8_t> file, std::string name = {}, size_t start = 0)
      : file_(file), name_(std::move(name)), pos_(start < file.size() ? start : file.size()) {}

  size_t Position() const { return pos_; }
  size_t FileSize() const { return file_.size(); }
  size_t Remaining() const { return file_.size() - pos_; }
  const std::string& Name() const { return name_; }
  void Seek(size_t pos) { pos_ = pos < file_.size() ? pos : file_.size(); }

  // Up to n bytes into dst; returns how many were delivered.
  size_t Read(uint8_t* dst, size_t n);
  void Skip(size_t n) { pos_ += n < Remaining() ? n : Remaining(); }

  // `count` stored records of `stored` bytes each, record i into dst + i x `stride`
  // (stride >= stored; the bytes of a slot beyond `stored` are left as they are).
  // `what` names the array in the message of a damaged file.
  void ReadElements(uint8_t* dst, size_t count, size_t stored, size_t stride, size_t capacity,
                    std::string_view what);
  // Refuses the file unless `bytes` are left.
  void Require(uint64_t bytes, std::string_view what);
  // Refuses the file unless `count` is within 0..capacity.
  void CheckCount(int64_t count, int64_t capacity, std::string_view what);

  [[noreturn]] void Damaged(const std::string& detail) const;

 private:
  std::span<const uint8_t> file_;
  std::string name_;
  size_t pos_;
};

}  // namespace vorn::core
