#pragma once
// Helpers of the page-message tests: hand-written hex goldens, the shared message
// buffer, and a journal held in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "fake_task.h"
#include "platform/clock.h"
#include "session/pagemessage.h"

namespace vorn::session::testing {

// A wide text of ASCII characters as the message carries it: its length byte, then
// each character as two bytes.
inline std::string Wide(std::string_view ascii) {
  std::string out(1, char(ascii.size()));
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline std::string Zeros(size_t n) {
  return std::string(n, '\0');
}

// "05 32 2E" -> bytes; blanks and line breaks are ignored.
inline std::string Hex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Bytes as "05 32 2E" (for readable failures).
inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    uint8_t b = uint8_t(bytes[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

#define EXPECT_BYTES(actual, expected_hex)           \
  EXPECT_EQ(::vorn::session::testing::ToHex(actual), \
            ::vorn::session::testing::ToHex(::vorn::session::testing::Hex(expected_hex)))

// A journal held in memory: the stored reply of one page.
class MemoryJournal : public ReplaySource {
 public:
  explicit MemoryJournal(std::string bytes, JournalBlockFormat format = kJournalBlockFormat)
      : bytes_(std::move(bytes)), format_(format) {}
  int32_t ReadJournalBytes(uint8_t* buffer, int32_t count) override {
    int32_t n = 0;
    while (n < count && pos_ < bytes_.size()) buffer[n++] = uint8_t(bytes_[pos_++]);
    return n;
  }
  JournalBlockFormat Format() const override { return format_; }
  size_t Position() const { return pos_; }

 private:
  std::string bytes_;
  JournalBlockFormat format_;
  size_t pos_ = 0;
};

// The shared state, reset after each test.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    platform::SetTickSource(&ticks_);
  }
  void TearDown() override {
    platform::SetTickSource(nullptr);
    core::ResetStateForTesting();
  }
  RunningTicks ticks_;
};

}  // namespace vorn::session::testing
