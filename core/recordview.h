#pragma once
// Typed views on the fixed-size element records inside the page, session and
// questionnaire images. A view is a pointer to the first byte of one record and its
// size; every access goes through the little-endian helpers and is checked against
// the record size, so an offset typed wrong throws instead of touching a neighbour.
//
// RecordView<uint8_t, N> reads and writes; RecordView<const uint8_t, N> only reads
// (the setters are not there). A mutable view converts to a const one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/bytes.h"

namespace vorn::core {

// The three 250-byte entry tables of the elements that are placed once per product.
constexpr int kEntryTableSize = 250;

template <typename T, size_t N>
class RecordView {
  static_assert(std::is_same_v<std::remove_const_t<T>, uint8_t>);

 public:
  static constexpr size_t kSize = N;
  static constexpr bool kWritable = !std::is_const_v<T>;

  explicit RecordView(T* data) : p_(data) {}
  template <typename U>
  requires(std::is_const_v<T> && !std::is_const_v<U>) RecordView(const RecordView<U, N>& other)
      : p_(other.Data()) {}

  T* Data() const { return p_; }
  std::span<T, N> Bytes() const { return std::span<T, N>(p_, N); }

  uint8_t U8(size_t off) const { return p_[At(off, 1)]; }
  int16_t I16(size_t off) const { return GetI16(p_ + At(off, 2)); }
  uint16_t U16(size_t off) const { return GetU16(p_ + At(off, 2)); }
  int32_t I32(size_t off) const { return GetI32(p_ + At(off, 4)); }
  // Counted string of at most `width` characters (width + 1 bytes).
  std::string TextAt(size_t off, size_t width) const {
    return GetCounted(p_ + At(off, width + 1), width);
  }

  void SetU8(size_t off, uint8_t v) const requires kWritable { p_[At(off, 1)] = v; }
  void SetI16(size_t off, int16_t v) const requires kWritable { PutI16(p_ + At(off, 2), v); }
  void SetU16(size_t off, uint16_t v) const requires kWritable { PutU16(p_ + At(off, 2), v); }
  void SetI32(size_t off, int32_t v) const requires kWritable { PutI32(p_ + At(off, 4), v); }
  // Longer texts are cut to `width`; the bytes after the text are cleared.
  void SetTextAt(size_t off, size_t width, std::string_view s) const requires kWritable {
    PutCounted(p_ + At(off, width + 1), width, s);
  }

 protected:
  static size_t At(size_t off, size_t n) {
    if (off > N || n > N - off) {
      throw std::out_of_range("record field at " + std::to_string(off) + " (+" + std::to_string(n) +
                              ") outside a record of " + std::to_string(N) + " bytes");
    }
    return off;
  }
  // Entry k (1..250) of the 250-byte table that starts at `table`.
  static size_t EntryAt(size_t table, int k) {
    if (k < 1 || k > kEntryTableSize) {
      throw std::out_of_range("entry " + std::to_string(k) + " outside 1..250");
    }
    return table + size_t(k - 1);
  }

 private:
  T* p_;
};

}  // namespace vorn::core

// The head of an element view: `template <typename T> class X : public RecordView<T, size>`
// opens with VORN_RECORD(size).
#define VORN_RECORD(size)               \
 public:                                \
  static constexpr size_t kSize = size; \
  using RecordView<T, size>::RecordView;

// Named fields of a record view, declared inside a class template whose first
// parameter is the byte type T. Each defines the offset constant k<Name>, the
// getter <Name>() and, on writable views, Set<Name>().
#define VORN_U8_FIELD(Name, off)                                  \
  static constexpr size_t k##Name = off;                          \
  static_assert(off + 1 <= kSize, #Name " runs past the record"); \
  uint8_t Name() const {                                          \
    return this->U8(off);                                         \
  }                                                               \
  void Set##Name(uint8_t v) const requires(!std::is_const_v<T>) { \
    this->SetU8(off, v);                                          \
  }
#define VORN_I16_FIELD(Name, off)                                 \
  static constexpr size_t k##Name = off;                          \
  static_assert(off + 2 <= kSize, #Name " runs past the record"); \
  int16_t Name() const {                                          \
    return this->I16(off);                                        \
  }                                                               \
  void Set##Name(int16_t v) const requires(!std::is_const_v<T>) { \
    this->SetI16(off, v);                                         \
  }
#define VORN_I32_FIELD(Name, off)                                 \
  static constexpr size_t k##Name = off;                          \
  static_assert(off + 4 <= kSize, #Name " runs past the record"); \
  int32_t Name() const {                                          \
    return this->I32(off);                                        \
  }                                                               \
  void Set##Name(int32_t v) const requires(!std::is_const_v<T>) { \
    this->SetI32(off, v);                                         \
  }
#define VORN_TEXT_FIELD(Name, off, width)                                  \
  static constexpr size_t k##Name = off;                                   \
  static constexpr size_t k##Name##Width = width;                          \
  static_assert(off + width + 1 <= kSize, #Name " runs past the record");  \
  std::string Name() const {                                               \
    return this->TextAt(off, width);                                       \
  }                                                                        \
  void Set##Name(std::string_view v) const requires(!std::is_const_v<T>) { \
    this->SetTextAt(off, width, v);                                        \
  }
// A 250-byte entry table: <Name>(k) and Set<Name>(k, v) for k = 1..250, k<Name> its start.
#define VORN_ENTRY_TABLE(Name, table)                                    \
  static constexpr size_t k##Name = table;                               \
  static_assert(table + 250 <= kSize, #Name " runs past the record");    \
  uint8_t Name(int k) const {                                            \
    return this->U8(this->EntryAt(table, k));                            \
  }                                                                      \
  void Set##Name(int k, uint8_t v) const requires(!std::is_const_v<T>) { \
    this->SetU8(this->EntryAt(table, k), v);                             \
  }
// The entry count byte with its rule: a count of 0 means one entry.
#define VORN_ENTRY_COUNT(off)                    \
  VORN_U8_FIELD(EntryCount, off)                 \
  int EntriesUsed() const {                      \
    return EntryCount() == 0 ? 1 : EntryCount(); \
  }
