#pragma once
// The terminal's reader of a page message: one field at a time from the received
// bytes, with the wire forms of the message (length-prefixed texts, wide texts as low
// then high byte, int32 least significant first, two-byte values as first x 128 or
// first x 256 + second). The message is outside data: every read is bounded by its
// length and a read past the end raises InvalidPageMessage naming the section.
//
// The stop signal is polled before every read. A reader made with OnStop::kReturnZero
// behaves as the link's byte reader does (a stopped read returns 0 or an empty text and
// leaves the position); the page decoder uses OnStop::kAbort, which throws MessageStopped so
// that a stopped message changes nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/errors.h"

namespace vorn::link {

// Tells whether the terminal has been told to stop waiting.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  virtual bool Raised() = 0;
  // A signal that is one byte in memory gives it (not 0 exactly while raised), so that
  // a reader polls it before every byte without a call; nullptr otherwise.
  virtual const volatile uint8_t* RaisedFlag() { return nullptr; }
};

// Thrown by an aborting reader when the stop signal is raised.
struct MessageStopped {};

class MessageReader {
 public:
  enum class OnStop { kReturnZero, kAbort };

  explicit MessageReader(std::span<const uint8_t> data, size_t position = 0,
                         StopSignal* stop = nullptr, OnStop on_stop = OnStop::kAbort)
      : data_(data.data()),
        size_(data.size()),
        pos_(position),
        stop_(stop),
        stop_flag_(stop ? stop->RaisedFlag() : nullptr),
        on_stop_(on_stop) {}

  // The byte at the read position.
  uint8_t ReadMessageByte() {
    if (StopRaised()) return StoppedRead();
    if (pos_ >= size_) EndOfMessage(1);
    return data_[pos_++];
  }
  // A length byte n, then n characters of two bytes each, low byte first.
  std::u16string ReadMessageWideString();
  // The same left in place: the place of its length byte (nullptr once stopped).
  const uint8_t* ReadWideTextInPlace();
  // A length byte n and n characters; keeps the first `width` of them (the field's size).
  std::string ReadShortString(size_t width = 255);
  // n characters without a length byte.
  std::string ReadChars(size_t n);
  int32_t ReadInt32();
  float ReadSingle();
  // Two bytes: first x 256 + second, the signed two-byte number of the page sender (value
  // div 128, value mod 128: TwoByteNumberValue), first + second x 256, and first x 2 +
  // second (the form in which the reply sends the choice list's counts).
  int32_t ReadHighFirst();
  int32_t ReadHi128();
  int32_t ReadLowFirst();
  int32_t ReadHi2();
  // n bytes left in place (embedded text blocks); n must fit the bytes left.
  std::span<const uint8_t> ReadBlock(int64_t n);

  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Stopped() const { return stopped_; }

  // Names the part of the message being read, for error texts.
  void SetSection(const char* section) { section_ = section; }
  [[noreturn]] void Fail(const std::string& what) const;
  // Fails when `count` is above `capacity`.
  void CheckCapacity(int64_t count, int64_t capacity, const char* what) const {
    if (count > capacity) CapacityExceeded(count, capacity, what);
  }
  // Fails when `count` elements of at least `min_bytes` each cannot fit the bytes left,
  // before storage is sized for them.
  void CheckRoom(int64_t count, int64_t min_bytes, const char* what) const {
    if (count > 0 && count * min_bytes > int64_t(Remaining())) NoRoom(count, what);
  }

 private:
  uint8_t StoppedRead();
  [[noreturn]] void EndOfMessage(size_t wanted) const;
  [[noreturn]] void CapacityExceeded(int64_t count, int64_t capacity, const char* what) const;
  [[noreturn]] void NoRoom(int64_t count, const char* what) const;
  bool StopRaised() {
    if (stop_flag_) return *stop_flag_ != 0;
    return stop_ && stop_->Raised();
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  StopSignal* stop_;
  const volatile uint8_t* stop_flag_;
  OnStop on_stop_;
  bool stopped_ = false;
  const char* section_ = "header";
};

}  // namespace vorn::link
