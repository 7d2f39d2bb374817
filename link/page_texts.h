#pragma once
// The texts of a page message are kept in buffers per message, not one string each
// (a message can carry hundreds of thousands of them): a PageText is a stretch of the
// page's UTF-16 buffer, a PageRichText the bytes of a rich text as it was sent, split
// into lines only when a page shows it. The rich texts stay in the message itself when
// the page keeps the buffer it came in (the terminal's exchange buffer), else they are
// copied into a byte buffer of the page.
//
// Both refer to their buffer, which every copy of the page state shares: they stay
// valid while a page state that holds the buffer lives; the buffers never move.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/largebuffer.h"
#include "link/string_list.h"

namespace vorn::link {

class PageText {
 public:
  PageText() = default;
  PageText(const std::u16string* buffer, size_t offset, size_t length)
      : buffer_(buffer), offset_(uint32_t(offset)), length_(uint32_t(length)) {}

  std::u16string_view view() const {
    return buffer_ ? std::u16string_view(*buffer_).substr(offset_, length_) : std::u16string_view();
  }
  // The text as a string of its own, for the widgets that take one.
  operator std::u16string() const { return std::u16string(view()); }
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  bool operator==(const PageText& other) const { return view() == other.view(); }
  bool operator==(std::u16string_view other) const { return view() == other; }

 private:
  const std::u16string* buffer_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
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
std::array<std::u16string, N> ToStringArray(const std::array<PageText, N>& texts) {
  std::array<std::u16string, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = texts[i];
  return out;
}

// The buffers of a page state.
struct PageTextBuffers {
  std::shared_ptr<std::u16string> texts = std::make_shared<std::u16string>();
  // The rich texts' copies, made room for once (appends within the room never move it);
  // or the buffer of the message they stay in.
  std::shared_ptr<std::string> rich_texts = std::make_shared<std::string>();
  std::shared_ptr<core::LargeBuffer> message_buffer;

  // Appends a text (tests and pages made in code).
  PageText AddText(std::u16string_view text) {
    const size_t at = texts->size();
    texts->append(text);
    return PageText(texts.get(), at, text.size());
  }
};

}  // namespace vorn::link
