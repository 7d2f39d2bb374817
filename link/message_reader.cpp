/*
 * Decodes a page message field by field from a span it does not own, moving one position forward
 * through it. The multi-byte reads first poll the stop signal and then compare the wanted size
 * with the bytes left, so the loops and copies after that need no bounds check of their own. A
 * stop ends in StoppedRead, which throws or yields zero as the reader was set up, and malformed
 * input ends in Fail. Blocks and texts left in place point into the message, so they last only as
 * long as its buffer.
 */
#include "link/message_reader.h"

#include "platform/bytes.h"

namespace vorn::link {

// The mark is set before the throw and is not cleared again, so Stopped() tells whether any read
// of this reader was ever stopped.
uint8_t MessageReader::StoppedRead() {
  stopped_ = true;
  if (on_stop_ == OnStop::kAbort) throw MessageStopped{};
  return 0;
}

void MessageReader::Fail(const std::string& what) const {
  throw InvalidPageMessage(what + " (" + section_ + ", byte " + std::to_string(pos_) + ")");
}

// Takes the number of missing bytes, not the size of the field: 4 bytes asked for with 3 left
// gives 1.
void MessageReader::EndOfMessage(size_t wanted) const {
  Fail("the message ends " + std::to_string(wanted) + " byte" + (wanted == 1 ? "" : "s") +
       " too early");
}

void MessageReader::CapacityExceeded(int64_t count, int64_t capacity, const char* what) const {
  Fail(std::string(what) + " " + std::to_string(count) + " is above the " +
       std::to_string(capacity) + " the terminal holds");
}

void MessageReader::NoRoom(int64_t count, const char* what) const {
  Fail(std::string(what) + " " + std::to_string(count) + " does not fit the " +
       std::to_string(Remaining()) + " bytes left");
}

std::u16string MessageReader::ReadMessageWideString() {
  if (StopRaised()) {
    StoppedRead();
    return {};
  }
  const size_t n = ReadMessageByte();
  // Checked before the text is allocated and for all characters together; at most 255 characters,
  // or 510 bytes, can be asked for.
  if (2 * n > Remaining()) EndOfMessage(2 * n - Remaining());
  std::u16string text(n, u'\0');
  if (!stop_) {
    // Nothing to poll: the characters in one pass.
    const uint8_t* bytes = data_ + pos_;
    // The bytes AC 20 (hex) give the character 20AC.
    for (size_t i = 0; i < n; ++i) text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    pos_ += 2 * n;
    return text;
  }
  for (size_t i = 0; i < n; ++i) {
    // Characters not reached before a stop stay 0, as the link leaves them.
    if (StopRaised()) {
      StoppedRead();
      return text;
    }
    uint8_t low = data_[pos_++];
    // A stop between the two bytes leaves this character 0 rather than storing half of it.
    if (StopRaised()) {
      StoppedRead();
      return text;
    }
    uint8_t high = data_[pos_++];
    text[i] = char16_t(low | (high << 8));
  }
  return text;
}

const uint8_t* MessageReader::ReadWideTextInPlace() {
  if (StopRaised()) {
    StoppedRead();
    return nullptr;
  }
  if (pos_ >= size_) EndOfMessage(1);
  const uint8_t* wire = data_ + pos_;
  // The caller gets the count from the byte pointed to; a count of 3 moves the position by 7 in
  // all.
  const size_t bytes = 2 * size_t(wire[0]);
  ++pos_;
  if (bytes > Remaining()) EndOfMessage(bytes - Remaining());
  if (stop_ && !stop_flag_) {
    // A signal that must be asked is asked before every byte, as the link reads.
    for (size_t i = 0; i < bytes; ++i) {
      if (StopRaised()) {
        StoppedRead();
        return nullptr;
      }
      ++pos_;
    }
    return wire;
  }
  // A stop byte cannot change while nothing else runs: one look served every byte.
  pos_ += bytes;
  return wire;
}

std::string MessageReader::ReadShortString(size_t width) {
  size_t n = ReadMessageByte();
  if (stopped_) return {};
  // All n characters are consumed even when the field is narrower, so the next read starts at the
  // next field: n 10 with width 4 keeps 4 and moves past 10.
  std::string text = ReadChars(n);
  if (text.size() > width) text.resize(width);
  return text;
}

std::string MessageReader::ReadChars(size_t n) {
  if (StopRaised()) {
    StoppedRead();
    return {};
  }
  if (n > Remaining()) EndOfMessage(n - Remaining());
  std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return text;
}

// One poll serves all four bytes, so a stop cannot split the number.
int32_t MessageReader::ReadInt32() {
  if (StopRaised()) return StoppedRead();
  if (Remaining() < 4) EndOfMessage(4 - Remaining());
  int32_t v = GetI32(data_ + pos_);
  pos_ += 4;
  return v;
}

float MessageReader::ReadSingle() {
  if (StopRaised()) return StoppedRead();
  if (Remaining() < 4) EndOfMessage(4 - Remaining());
  float v = GetF32(data_ + pos_);
  pos_ += 4;
  return v;
}

int32_t MessageReader::ReadHighFirst() {
  // The first byte is read in a statement of its own because C++ does not fix the order in which
  // two calls within one sum run. The bytes 1 and 44 give 300 here, and 44 and 1 give 300 in
  // ReadLowFirst.
  int32_t first = ReadMessageByte();
  return first * 256 + ReadMessageByte();
}

int32_t MessageReader::ReadHi128() {
  uint8_t first = ReadMessageByte();
  return TwoByteNumberValue(first, ReadMessageByte());
}

int32_t MessageReader::ReadHi2() {
  int32_t first = ReadMessageByte();
  return first * 2 + ReadMessageByte();
}

int32_t MessageReader::ReadLowFirst() {
  int32_t first = ReadMessageByte();
  return first + ReadMessageByte() * 256;
}

std::span<const uint8_t> MessageReader::ReadBlock(int64_t n) {
  if (StopRaised()) {
    StoppedRead();
    return {};
  }
  // Tested before the cast, which would turn a negative length into a huge one and report the
  // wrong error.
  if (n < 0) Fail("a block length of " + std::to_string(n));
  if (uint64_t(n) > Remaining()) EndOfMessage(size_t(uint64_t(n) - Remaining()));
  std::span<const uint8_t> block(data_ + pos_, size_t(n));
  pos_ += size_t(n);
  return block;
}

}  // namespace vorn::link
