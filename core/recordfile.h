#pragma once
// What the page, session and questionnaire files share: the reading side (the bytes of
// one file and a position in them) and the atomic replacement of a file.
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
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::core {

class txfilestream;

class FileInput {
 public:
  // `name` is only used in messages (the file as the user knows it).
  explicit FileInput(std::span<const uint8_t> file, std::string name = {}, size_t start = 0)
      : file_(file), name_(std::move(name)), pos_(start < file.size() ? start : file.size()) {}
  // The bytes must outlive the input.
  explicit FileInput(std::vector<uint8_t>&&, std::string = {}, size_t = 0) = delete;

  size_t Position() const { return pos_; }
  size_t FileSize() const { return file_.size(); }
  size_t Remaining() const { return file_.size() - pos_; }
  const std::string& Name() const { return name_; }
  void Seek(size_t pos) { pos_ = pos < file_.size() ? pos : file_.size(); }

  // Up to n bytes into dst; returns how many were delivered.
  size_t Read(uint8_t* dst, size_t n);
  void Skip(size_t n) { pos_ += n < Remaining() ? n : Remaining(); }
  // The next n bytes, or as many as the file still holds, left unread.
  std::span<const uint8_t> Peek(size_t n) const {
    return file_.subspan(pos_, n < Remaining() ? n : Remaining());
  }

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

// Storage for bytes about to be read over: not zeroed when made (a page file is 70 kB,
// and a page is read twice).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using FileBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// The whole file behind an open stream, from its first byte; the stream's position is
// left where it was. A file too large to hold is refused as damaged.
FileBytes ReadStreamBytes(txfilestream& stream);

// Replaces the file `file_name` (a Windows-1252 name resolved like every txfilestream
// name) with `bytes`: a temporary file in the same folder, fsync, rename, fsync of the
// folder, so that a crash leaves the old file or the new one. As when the file is
// created through the stream, a file that another stream holds open or that is
// read-only is refused; failures raise EFCreateError.
void ReplaceFileAtomically(const std::string& file_name, const std::vector<uint8_t>& bytes);

}  // namespace vorn::core
