/*
 * Seals outgoing messages and verifies incoming replies in one MessageArea shared by both
 * directions. Sending writes the sum behind the Length bytes and gives the whole to the line.
 * Receiving copies the terminal's working area over the same buffer, so a message being built
 * there is lost, and accepts the reply only when its last four bytes match the sum of the rest.
 */
#include "session/protocol.h"

#include <cstring>
#include <string>

#include "core/terminal_line.h"
#include "platform/bytes.h"

namespace vorn::session {

const char* const kBadChecksumText = "Invalide received data : bad checksum";
const char* const kBadReplyLengthText = "Invalide received data : bad length";

Tbaseprotocol::Tbaseprotocol(int32_t terminal_number, MessageArea& area)
    : TerminalNumber(terminal_number), area_(&area) {
  // A virtual call during base construction reaches Tbaseprotocol::Init, not an override in a
  // derived class.
  Init();
  UnusedByte = 0;
  NoSequenceCheck = 0;
}

void Tbaseprotocol::CheckReceivedChecksum(int32_t n) {
  // Cleared before the checks, so a throw leaves ReceivedReply empty instead of exposing an
  // earlier length.
  reply_length_ = 0;
  core::LargeBuffer& buffer = area_->Buffer;
  // Every reply carries at least its sum; a shorter one cannot match it.
  if (n < 4 || !buffer.Allocated()) throw ReplyError(kBadChecksumText);
  if (size_t(n) > buffer.Size()) throw ReplyError(kBadReplyLengthText);
  const uint8_t* bytes = buffer.Data();
  // For n = 10 the sum covers bytes 0 to 5 and is compared with the value stored in bytes 6 to 9.
  uint32_t sum = WrapSum({bytes, size_t(n) - 4});
  if (sum != GetU32(bytes + n - 4)) throw ReplyError(kBadChecksumText);
  reply_length_ = n;
}

std::span<const uint8_t> Tbaseprotocol::ReceivedReply() const {
  if (reply_length_ < 4) return {};
  return {area_->Buffer.Data(), size_t(reply_length_) - 4};
}

void Tlocalprotocol::Reset() {
  if (line_) line_->Stop();
}

bool Tlocalprotocol::TakeOperatorCall() {
  return line_ && line_->TakeOperatorCall();
}

bool Tlocalprotocol::ReplyReady() {
  return line_ && line_->ReplyReady();
}

void Tlocalprotocol::ReceiveReply(uint8_t) {
  // The area holds the reply from now on, no longer a message being built.
  area_->Length = 0;
  reply_length_ = 0;
  core::LargeBuffer& buffer = area_->Buffer;
  const std::span<const uint8_t> area = line_ ? line_->WorkingArea() : std::span<const uint8_t>();
  const int32_t n = line_ ? line_->ReplyLength() : 0;
  // The length is the terminal's word; it must fit both buffers before anything moves.
  if (n < 4 || area.empty() || !buffer.Allocated()) throw ReplyError(kBadChecksumText);
  if (size_t(n) > area.size() || size_t(n) > buffer.Size()) throw ReplyError(kBadReplyLengthText);
  std::memcpy(buffer.Data(), area.data(), size_t(n));
  CheckReceivedChecksum(n);
}

void Tlocalprotocol::DropReply() {
  if (line_) line_->DropReply();
}

bool Tlocalprotocol::PageRefused() {
  return line_ && line_->PageRefused();
}

std::string Tlocalprotocol::TakePageRefusal() {
  return line_ ? line_->TakeRefusal() : std::string();
}

void Tlocalprotocol::SendMessage() {
  MessageArea& a = *area_;
  const int32_t n = a.Length;
  if (n < 0 || !a.Buffer.Allocated() || size_t(n) + 4 > a.Buffer.Size()) {
    throw VornError("Page message of " + std::to_string(n) + " bytes does not fit its buffer");
  }
  if (!line_ || size_t(n) + 4 > line_->WorkingArea().size()) {
    throw VornError("No terminal exchange buffer for a page message of " + std::to_string(n) +
                    " bytes");
  }
  uint8_t* bytes = a.Buffer.Data();
  PutU32(bytes + n, WrapSum({bytes, size_t(n)}));
  // Length now counts the sum too: 100 becomes 104. The next message must set its own Length
  // before it is sent.
  a.Length = n + 4;
  line_->HandOver({bytes, size_t(n) + 4});
}

}  // namespace vorn::session
