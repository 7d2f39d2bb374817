#include "link/exchange.h"

#include <algorithm>

#include "core/errors.h"

namespace vorn::link {

void Exchange::HandOver(std::span<const uint8_t> message) {
  if (!Buffer.Allocated() || message.size() > Capacity()) {
    throw VornError("No terminal exchange buffer for a page message of " +
                    std::to_string(message.size()) + " bytes");
  }
  std::copy(message.begin(), message.end(), Data());
  // The terminal's reads stop at the end of the message.
  MessageLength = int32_t(message.size());
  Mailbox.Post();
  ReadPos = 0;
}

std::span<const uint8_t> Exchange::WorkingArea() const {
  if (!Buffer.Allocated()) return {};
  return {Data(), Capacity()};
}

Exchange& ExchangeOf(core::SharedState& s) {
  if (!s.Line) s.Line = std::make_unique<Exchange>();
  // Only this layer makes a shared state's line: it is always an Exchange.
  return static_cast<Exchange&>(*s.Line);
}

const core::Transport* ChosenTransport(const core::SharedState& s) {
  return s.Line ? static_cast<const Exchange&>(*s.Line).Transport.get() : nullptr;
}

core::TransportKind ExchangeKind(const core::SharedState& s) {
  const core::Transport* chosen = ChosenTransport(s);
  return chosen ? chosen->Kind() : core::TransportKind::kNone;
}

void InitExchangeState(core::SharedState& s) {
  core::InitExchangeState();
  ExchangeOf(s).Transport = std::make_unique<MailboxTransport>();
  Exchange& x = ExchangeOf(s);
  if (!x.Buffer.Allocated()) x.Buffer.Allocate(core::kBufferSize);
}

bool MailboxTransport::PollIncomingMessage(core::SharedState& s) {
  return ExchangeOf(s).Mailbox.PageWaiting();
}

bool MailboxTransport::PollStopSignal(core::SharedState& s) {
  return ExchangeOf(s).Mailbox.StopRaised();
}

const volatile uint8_t* MailboxTransport::StopFlag(core::SharedState& s) {
  return ExchangeOf(s).Mailbox.StopFlag();
}

void MailboxTransport::ClearStopSignal(core::SharedState& s) {
  ExchangeOf(s).Mailbox.ClearStop();
}

void MailboxTransport::DeleteReceivedMessage(core::SharedState& s) {
  Exchange& x = ExchangeOf(s);
  x.Mailbox.Take();
  x.MessageLength = 0;
}

void MailboxTransport::RequestOperatorCall(core::SharedState& s) {
  ExchangeOf(s).Mailbox.CallOperator();
}

void MailboxTransport::ResetReceiveFlags(core::SharedState& s) {
  ExchangeOf(s).Mailbox.ClearStop();
}

void MailboxTransport::RefuseMessage(core::SharedState& s, const std::string& why) {
  ExchangeOf(s).Mailbox.Refuse(why);
}

void MailboxTransport::BeginReply(core::SharedState& s) {
  ExchangeOf(s).Mailbox.BeginReply();
}

void MailboxTransport::EndIntermediateReply(core::SharedState& s) {
  ExchangeOf(s).Mailbox.EndReply();
}

void MailboxTransport::HandOverReply(core::SharedState& s) {
  ExchangeOf(s).Mailbox.Reply();
}

}  // namespace vorn::link
