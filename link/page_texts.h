#pragma once
// The texts of a page message stay where the message brought them (a message can carry
// hundreds of thousands of them, some 24 MB): a PageText is a wide text in its wire form,
// a length byte n then n characters of two bytes, low byte first, found by the place of
// its length byte; a PageRichText the bytes of a rich text as it was sent, split into
// lines only when a page shows it. They lie in the message itself when the page keeps the
// buffer it came in (the terminal's exchange buffer), else in the page's copy of the
// message.
//
// Both refer to their buffer, which every copy of the page state shares: they stay
// valid while a page state that holds the buffer lives; the buffers never move.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/largebuffer.h"
#include "link/string_list.h"

namespace vorn::link {

class PageText {
 public:
  PageText() = default;
  // The text whose length byte is at `wire`.
  explicit PageText(const uint8_t* wire) : wire_(wire) {}

  size_t size() const { return wire_ ? wire_[0] : 0; }
  bool empty() const { return size() == 0; }
  char16_t operator[](size_t i) const {
    return char16_t(wire_[1 + 2 * i] | (wire_[2 + 2 * i] << 8));
  }
  // The text as a string of its own, for the widgets and the code that keep one.
  std::u16string str() const {
    std::u16string text(size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = (*this)[i];
    return text;
  }
  operator std::u16string() const { return str(); }
  bool operator==(const PageText& other) const {
    return size() == other.size() &&
           (empty() || std::memcmp(wire_, other.wire_, 1 + 2 * size()) == 0);
  }
  bool operator==(std::u16string_view other) const {
    if (other.size() != size()) return false;
    for (size_t i = 0; i < other.size(); ++i) {
      if ((*this)[i] != other[i]) return false;
    }
    return true;
  }
  // The byte after the text: where the next field of the message begins.
  const uint8_t* end() const { return wire_ ? wire_ + 1 + 2 * size() : nullptr; }
  // No text at all (made empty, not read from a message).
  bool IsNone() const { return wire_ == nullptr; }

 private:
  const uint8_t* wire_ = nullptr;
};

// Texts that the message sends one after the other (the four hints of an item), found by
// the first: one place instead of one per text.
template <size_t N>
class PageTextRun {
 public:
  PageTextRun() = default;
  explicit PageTextRun(PageText first) : first_(first) {}

  static constexpr size_t size() { return N; }
  PageText operator[](size_t i) const {
    PageText text = first_;
    for (; i > 0 && !text.IsNone(); --i) text = PageText(text.end());
    return text;
  }

 private:
  PageText first_;
};

class PageRichText {
 public:
  PageRichText() = default;
  explicit PageRichText(std::string_view bytes)
      : data_(bytes.data()), length_(uint32_t(bytes.size())) {}

  // The bytes as sent.
  std::string_view bytes() const { return std::string_view(data_, length_); }
  // Its lines (CR, LF and CR LF each end one).
  StringList Lines() const;
  operator StringList() const { return Lines(); }
  bool empty() const { return length_ == 0; }

 private:
  const char* data_ = nullptr;
  uint32_t length_ = 0;
};

// Texts as strings of their own, for the code that keeps or compares them.
template <typename Texts>
std::vector<std::u16string> ToStrings(const Texts& texts) {
  return std::vector<std::u16string>(std::begin(texts), std::end(texts));
}

// Entry i of a list of texts as a string of its own; empty beyond the list.
template <typename Texts>
std::u16string TextAt(const Texts& texts, size_t i) {
  return i < texts.size() ? std::u16string(texts[i]) : std::u16string();
}

// A fixed set of texts (the four hints of an item) as strings.
template <size_t N>
std::array<std::u16string, N> ToStringArray(const PageTextRun<N>& texts) {
  std::array<std::u16string, N> out;
  PageText text = texts[0];
  for (size_t i = 0; i < N; ++i, text = PageText(text.end())) out[i] = text;
  return out;
}
template <size_t N>
std::vector<std::u16string> ToStrings(const PageTextRun<N>& texts) {
  const std::array<std::u16string, N> strings = ToStringArray(texts);
  return std::vector<std::u16string>(strings.begin(), strings.end());
}

// The buffers of a page state.
struct PageTextBuffers {
  // The message the texts lie in: the buffer it came in, or a copy of its bytes.
  std::shared_ptr<core::LargeBuffer> message_buffer;
  std::shared_ptr<const std::vector<uint8_t>> message_copy;
  // Texts made in code (tests), one allocation each, so that none ever moves.
  std::shared_ptr<std::vector<std::unique_ptr<uint8_t[]>>> own_texts =
      std::make_shared<std::vector<std::unique_ptr<uint8_t[]>>>();

  // Adds a text of at most 255 characters, as a message carries them (tests and pages
  // made in code).
  PageText AddText(std::u16string_view text) {
    if (text.size() > 255) throw std::length_error("a page text holds at most 255 characters");
    auto wire = std::make_unique<uint8_t[]>(1 + 2 * text.size());
    wire[0] = uint8_t(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      wire[1 + 2 * i] = uint8_t(text[i] & 0xFF);
      wire[2 + 2 * i] = uint8_t(text[i] >> 8);
    }
    own_texts->push_back(std::move(wire));
    return PageText(own_texts->back().get());
  }
};

}  // namespace vorn::link
