#include "session/protocol.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/bytes.h"

namespace vorn::session {

const char* const kBadChecksumText = "Invalide received data : bad checksum";
const char* const kBadReplyLengthText = "Invalide received data : bad length";

Tbaseprotocol::Tbaseprotocol(int32_t terminal_number, core::SharedState& state)
    : TerminalNumber(terminal_number), state_(&state) {
  Init();
  UnusedByte = 0;
  NoSequenceCheck = 0;
}

void Tbaseprotocol::CheckReceivedChecksum(int32_t n) {
  core::LargeBuffer& buffer = state_->MessageBuffer;
  // Every reply carries at least its sum; a shorter one cannot match it.
  if (n < 4 || !buffer.Allocated()) throw ReplyError(kBadChecksumText);
  if (size_t(n) > buffer.Size()) throw ReplyError(kBadReplyLengthText);
  const uint8_t* bytes = buffer.Data();
  uint32_t sum = WrapSum({bytes, size_t(n) - 4});
  if (sum != GetU32(bytes + n - 4)) throw ReplyError(kBadChecksumText);
}

void Tlocalprotocol::Reset() {
  state_->Mailbox.Stop();
}

bool Tlocalprotocol::TakeOperatorCall() {
  return state_->Mailbox.TakeOperatorCall();
}

bool Tlocalprotocol::ReplyReady() {
  return state_->Mailbox.ReplyReady();
}

void Tlocalprotocol::ReceiveReply(uint8_t) {
  core::SharedState& s = *state_;
  const int32_t n = s.ExchangeLength;
  // The length is the terminal's word; it must fit both buffers before anything moves.
  if (n < 4 || !s.ExchangeBuffer.Allocated() || !s.MessageBuffer.Allocated()) {
    throw ReplyError(kBadChecksumText);
  }
  if (size_t(n) > s.ExchangeCapacity() || size_t(n) > s.MessageBuffer.Size()) {
    throw ReplyError(kBadReplyLengthText);
  }
  std::memcpy(s.MessageBuffer.Data(), s.ExchangeData(), size_t(n));
  CheckReceivedChecksum(n);
}

void Tlocalprotocol::DropReply() {
  state_->Mailbox.DropReply();
}

bool Tlocalprotocol::PageRefused() {
  return state_->Mailbox.PageRefused();
}

std::string Tlocalprotocol::TakePageRefusal() {
  return state_->Mailbox.TakeRefusal();
}

void Tlocalprotocol::SendMessage() {
  core::SharedState& s = *state_;
  const int32_t n = s.MessageLength;
  if (n < 0 || !s.MessageBuffer.Allocated() || size_t(n) + 4 > s.MessageBuffer.Size()) {
    throw VornError("Page message of " + std::to_string(n) + " bytes does not fit its buffer");
  }
  if (!s.ExchangeBuffer.Allocated() || size_t(n) + 4 > s.ExchangeCapacity()) {
    throw VornError("No terminal exchange buffer for a page message of " + std::to_string(n) +
                    " bytes");
  }
  uint8_t* bytes = s.MessageBuffer.Data();
  PutU32(bytes + n, WrapSum({bytes, size_t(n)}));
  s.MessageLength = n + 4;
  std::memcpy(s.ExchangeData(), bytes, size_t(n) + 4);
  // The terminal's reads stop at the end of the message.
  s.ExchangeMessageLength = n + 4;
  s.Mailbox.Post();
  s.ExchangeReadPos = 0;
}

}  // namespace vorn::session
