#pragma once
// The terminal's exchange: the buffer that page messages arrive in and replies leave
// from, its lengths and read position, the Mailbox (core/page_channel.h) and the chosen
// transport. Whoever starts the page exchange owns it for as long as the exchange runs
// (the program's main, a tool's runner, a test's fixture) and hands it to those who use
// it: the main form and the portable client, and through them the link's operations
// (link/mailbox.h), the page intake and the presence report. The transports it chooses
// work on it. The session task sees it only as core::TerminalLine.
//
// The buffer's working area starts 5 bytes in (Data()). A full page message received is
// kept by its page with this buffer, which another then replaces (link/page_intake.h):
// hold no pointer into it across the intake.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/largebuffer.h"
#include "core/page_channel.h"
#include "core/state.h"
#include "core/terminal_line.h"
#include "core/transport.h"

namespace vorn::link {

class Exchange final : public core::TerminalLine {
 public:
  Exchange() = default;
  // Its transport works on it where it stands.
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  core::LargeBuffer Buffer;
  int32_t ReadPos = 0;
  // The reply written so far (and, from a supervisor's transport, the message loaded).
  int32_t Length = 0;
  // Length of the page message handed over, its 4-byte sum included (0: not told). The
  // terminal's reads never go past it.
  int32_t MessageLength = 0;
  core::PageChannel Mailbox;
  // How page messages reach the terminal and replies leave it, chosen when the settings
  // load (InitExchangeState: the Mailbox); none before. A transport is made for this
  // exchange and works on it.
  std::unique_ptr<core::Transport> Transport;

  uint8_t* Data() { return Buffer.Data() + 5; }
  const uint8_t* Data() const { return Buffer.Data() + 5; }
  size_t Capacity() const { return Buffer.Size() ? Buffer.Size() - 5 : 0; }

  // core::TerminalLine
  void HandOver(std::span<const uint8_t> message) override;
  std::span<const uint8_t> WorkingArea() const override;
  int32_t ReplyLength() const override { return Length; }
  bool ReplyReady() const override { return Mailbox.ReplyReady(); }
  void DropReply() override { Mailbox.DropReply(); }
  bool PageRefused() const override { return Mailbox.PageRefused(); }
  std::string TakeRefusal() override { return Mailbox.TakeRefusal(); }
  void Stop() override { Mailbox.Stop(); }
  bool TakeOperatorCall() override { return Mailbox.TakeOperatorCall(); }
};

// The transport chosen for the exchange (none before one is chosen), and its kind.
const core::Transport* ChosenTransport(const Exchange& x);
core::TransportKind ExchangeKind(const Exchange& x);

// Main form creation: the exchange state reset (core::InitExchangeState, which reads
// VORNP.INI), the Mailbox chosen as the transport of `x` and its buffer allocated.
void InitExchangeState(Exchange& x);

// The in-process channel: the session task posts into the Mailbox and reads the reply
// from the same buffer. It keeps nothing of its own: the Mailbox of its exchange holds
// the states.
class MailboxTransport : public core::Transport {
 public:
  explicit MailboxTransport(Exchange& x) : x_(x) {}
  core::TransportKind Kind() const override { return core::TransportKind::kMailbox; }
  bool PollIncomingMessage(core::SharedState& s) override;
  bool PollStopSignal(core::SharedState& s) override;
  const volatile uint8_t* StopFlag(core::SharedState& s) override;
  void ClearStopSignal(core::SharedState& s) override;
  void DeleteReceivedMessage(core::SharedState& s) override;
  void RequestOperatorCall(core::SharedState& s) override;
  void ResetReceiveFlags(core::SharedState& s) override;
  void ReplyFinished(core::SharedState&, const core::FinishedReply&) override {}
  void RefuseMessage(core::SharedState& s, const std::string& why) override;
  void BeginReply(core::SharedState& s) override;
  void EndIntermediateReply(core::SharedState& s) override;
  void HandOverReply(core::SharedState& s) override;

 private:
  Exchange& x_;
};

}  // namespace vorn::link
