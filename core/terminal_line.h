#pragma once
// The terminal's end of the page exchange as the session task sees it: the page message
// handed over, the Mailbox's session side (core/page_channel.h) and the reply read back.
// What stands behind it, the terminal's exchange buffer, its lengths and the Mailbox, is
// a link::Exchange (link/exchange.h), owned by whoever starts the page exchange and
// handed to the session task when it is made; the task sees no more of it than this.
#include <cstdint>
#include <span>
#include <string>

namespace vorn::core {

class TerminalLine {
 public:
  virtual ~TerminalLine() = default;

  // Copies the page message, its 4-byte sum included, to the start of the terminal's
  // working area, where the terminal's reads start and stop, and posts it
  // (PageChannel::Post). VornError when no buffer holds it.
  virtual void HandOver(std::span<const uint8_t> message) = 0;
  // The terminal's working area (empty without a buffer) and the length of the reply it
  // wrote there, its sum included: the terminal's word, to be checked before use.
  virtual std::span<const uint8_t> WorkingArea() const = 0;
  virtual int32_t ReplyLength() const = 0;

  // The Mailbox's session side.
  virtual bool ReplyReady() const = 0;
  virtual void DropReply() = 0;
  virtual bool PageRefused() const = 0;
  virtual std::string TakeRefusal() = 0;
  virtual void Stop() = 0;
  virtual bool TakeOperatorCall() = 0;
};

}  // namespace vorn::core
