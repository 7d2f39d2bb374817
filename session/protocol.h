#pragma once
// The message channel between a session task and its terminal. The task builds a
// page message in its MessageArea; SendMessage appends its 4-byte sum and hands it to
// the terminal's end of the exchange the task was given (core/terminal_line.h), which
// copies it into the terminal's buffer and posts it in the Mailbox (core/page_channel.h).
// The terminal answers in its buffer with its own sum and hands the reply over;
// ReceiveReply copies it back into the MessageArea and checks the sum.
//
// Tbaseprotocol is the abstract channel; Tlocalprotocol, the in-process hand-over
// through the Mailbox, is the only one. Slots that no caller reaches in this system
// are left out; those kept stay in their documented order.
#include <cstdint>
#include <span>
#include <string>

#include "core/errors.h"
#include "core/largebuffer.h"
#include "platform/bytes.h"

namespace vorn::core {
class TerminalLine;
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

// The session task's own message buffer: the page message being built (its first
// Length bytes) and, once received, the reply read back with its sum. A task allocates
// it (core::kBufferSize) when it is made; its pages become resident only when written.
struct MessageArea {
  core::LargeBuffer Buffer;
  int32_t Length = 0;
};

class Tbaseprotocol {
 public:
  // `area` is the task's message buffer; it outlives the channel.
  Tbaseprotocol(int32_t terminal_number, MessageArea& area);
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
  // Copies the reply into the MessageArea and checks its sum (ReplyError).
  virtual void ReceiveReply(uint8_t flag) = 0;
  virtual void AcknowledgeReply(uint8_t flag) = 0;
  // Consumes the reply that failed the task's checks, so that polls stop seeing it.
  virtual void DropReply() {}
  // Whether the terminal refused the page message the task sent; the reason, taken once.
  virtual bool PageRefused() { return false; }
  virtual std::string TakePageRefusal() { return {}; }
  // Appends the sum to the Length bytes of the MessageArea and hands them over; raises
  // when they cannot be.
  virtual void SendMessage() = 0;
  virtual void Init() {}
  virtual void Close() {}
  virtual bool TerminalBusy() { return false; }

  // Verifies the first n bytes of the MessageArea: n - 4 bytes and their sum.
  void CheckReceivedChecksum(int32_t n);
  // The reply ReceiveReply copied and checked, without its sum (empty before one).
  std::span<const uint8_t> ReceivedReply() const;

  // ---- Fields, in order ----
  uint8_t UnusedByte = 0;
  // Set after a restore: the next reply's sequence and launch numbers are not compared.
  uint8_t NoSequenceCheck = 0;
  int32_t TerminalNumber = 0;

 protected:
  MessageArea* area_;
  // The length of the reply ReceiveReply checked, its sum included (0: none).
  int32_t reply_length_ = 0;
};

class Tlocalprotocol : public Tbaseprotocol {
 public:
  // `line`: the terminal's end of the exchange, which outlives the channel (none: every
  // poll answers no and a message cannot be sent).
  Tlocalprotocol(int32_t terminal_number, MessageArea& area, core::TerminalLine* line)
      : Tbaseprotocol(terminal_number, area), line_(line) {}

  void Reset() override;
  bool TakeOperatorCall() override;
  bool ReplyReady() override;
  void ReceiveReply(uint8_t flag) override;
  void AcknowledgeReply(uint8_t) override {}
  void DropReply() override;
  bool PageRefused() override;
  std::string TakePageRefusal() override;
  void SendMessage() override;

 private:
  core::TerminalLine* line_;
};

}  // namespace vorn::session
