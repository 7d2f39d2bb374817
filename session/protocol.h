#pragma once
// The message channel between a session task and its terminal. The task builds a
// page message in the MessageBuffer; SendMessage appends its 4-byte sum and hands it to
// the terminal's end of the exchange (SharedState::Line, core/terminal_line.h), which
// copies it into the terminal's buffer and posts it in the Mailbox (core/page_channel.h).
// The terminal answers in its buffer with its own sum and hands the reply over;
// ReceiveReply copies it back into the MessageBuffer and checks the sum.
//
// Tbaseprotocol is the abstract channel; Tlocalprotocol, the in-process hand-over
// through the Mailbox, is the only one. Slots that no caller reaches in this system
// are left out; those kept stay in their documented order.
#include <cstdint>
#include <span>
#include <string>

#include "core/errors.h"
#include "platform/bytes.h"

namespace vorn::core {
struct SharedState;
}

namespace vorn::session {

// "Invalide received data : bad checksum"
extern const char* const kBadChecksumText;
// A reply length that no buffer can hold (not a reply the terminal wrote).
extern const char* const kBadReplyLengthText;

// The 32-bit wrap-around sum of the bytes taken as unsigned values.
using vorn::WrapSum;

// A reply that fails the channel's checks.
class ReplyError : public VornError {
 public:
  using VornError::VornError;
};

class Tbaseprotocol {
 public:
  Tbaseprotocol(int32_t terminal_number, core::SharedState& state);
  virtual ~Tbaseprotocol() = default;
  Tbaseprotocol(const Tbaseprotocol&) = delete;
  Tbaseprotocol& operator=(const Tbaseprotocol&) = delete;

  // ---- Virtual operations, in slot order ----
  // Drops what the terminal shows: the Mailbox emptied, the stop signal raised.
  virtual void Reset() {}
  // The operator-call flag, cleared as it is read.
  virtual bool TakeOperatorCall() = 0;
  // Milliseconds between two polls of a waiting task.
  virtual int32_t PollInterval() { return 500; }
  virtual bool ReplyReady() = 0;
  virtual void SessionEnd() {}
  // Copies the reply into the MessageBuffer and checks its sum (ReplyError).
  virtual void ReceiveReply(uint8_t flag) = 0;
  virtual void AcknowledgeReply(uint8_t flag) = 0;
  // Consumes the reply that failed the task's checks, so that polls stop seeing it.
  virtual void DropReply() {}
  // Whether the terminal refused the page message the task sent; the reason, taken once.
  virtual bool PageRefused() { return false; }
  virtual std::string TakePageRefusal() { return {}; }
  // Appends the sum to the MessageLength bytes of the MessageBuffer and hands them over;
  // raises when they cannot be.
  virtual void SendMessage() = 0;
  virtual void Init() {}
  virtual void Close() {}
  virtual bool TerminalBusy() { return false; }

  // Verifies the first n bytes of the MessageBuffer: n - 4 bytes and their sum.
  void CheckReceivedChecksum(int32_t n);

  // ---- Fields, in order ----
  uint8_t UnusedByte = 0;
  // Set after a restore: the next reply's sequence and launch numbers are not compared.
  uint8_t NoSequenceCheck = 0;
  int32_t TerminalNumber = 0;

 protected:
  // The shared state the channel works on: the MessageBuffer and the terminal's line.
  core::SharedState* state_;
};

class Tlocalprotocol : public Tbaseprotocol {
 public:
  Tlocalprotocol(int32_t terminal_number, core::SharedState& state)
      : Tbaseprotocol(terminal_number, state) {}

  void Reset() override;
  bool TakeOperatorCall() override;
  bool ReplyReady() override;
  void ReceiveReply(uint8_t flag) override;
  void AcknowledgeReply(uint8_t) override {}
  void DropReply() override;
  bool PageRefused() override;
  std::string TakePageRefusal() override;
  void SendMessage() override;
};

}  // namespace vorn::session
