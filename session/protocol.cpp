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
  if (state_->Line) state_->Line->Stop();
}

bool Tlocalprotocol::TakeOperatorCall() {
  return state_->Line && state_->Line->TakeOperatorCall();
}

bool Tlocalprotocol::ReplyReady() {
  return state_->Line && state_->Line->ReplyReady();
}

void Tlocalprotocol::ReceiveReply(uint8_t) {
  core::SharedState& s = *state_;
  const std::span<const uint8_t> area = s.Line ? s.Line->WorkingArea() : std::span<const uint8_t>();
  const int32_t n = s.Line ? s.Line->ReplyLength() : 0;
  // The length is the terminal's word; it must fit both buffers before anything moves.
  if (n < 4 || area.empty() || !s.MessageBuffer.Allocated()) throw ReplyError(kBadChecksumText);
  if (size_t(n) > area.size() || size_t(n) > s.MessageBuffer.Size()) {
    throw ReplyError(kBadReplyLengthText);
  }
  std::memcpy(s.MessageBuffer.Data(), area.data(), size_t(n));
  CheckReceivedChecksum(n);
}

void Tlocalprotocol::DropReply() {
  if (state_->Line) state_->Line->DropReply();
}

bool Tlocalprotocol::PageRefused() {
  return state_->Line && state_->Line->PageRefused();
}

std::string Tlocalprotocol::TakePageRefusal() {
  return state_->Line ? state_->Line->TakeRefusal() : std::string();
}

void Tlocalprotocol::SendMessage() {
  core::SharedState& s = *state_;
  const int32_t n = s.MessageLength;
  if (n < 0 || !s.MessageBuffer.Allocated() || size_t(n) + 4 > s.MessageBuffer.Size()) {
    throw VornError("Page message of " + std::to_string(n) + " bytes does not fit its buffer");
  }
  if (!s.Line || size_t(n) + 4 > s.Line->WorkingArea().size()) {
    throw VornError("No terminal exchange buffer for a page message of " + std::to_string(n) +
                    " bytes");
  }
  uint8_t* bytes = s.MessageBuffer.Data();
  PutU32(bytes + n, WrapSum({bytes, size_t(n)}));
  s.MessageLength = n + 4;
  s.Line->HandOver({bytes, size_t(n) + 4});
}

}  // namespace vorn::session
