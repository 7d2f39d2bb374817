/*
 * Carries page messages to the terminal and replies back through one buffer, with the Mailbox
 * holding the signals. HandOver fills the buffer and posts; MailboxTransport turns the terminal's
 * polls and acknowledgements into Mailbox calls on the same Exchange. InitExchangeState has to run
 * before a hand-over, as it allocates the buffer.
 */
#include "link/exchange.h"

#include <algorithm>

#include "core/errors.h"

namespace vorn::link {

void Exchange::HandOver(std::span<const uint8_t> message) {
  // Checked before a byte is written, so a refused message leaves the buffer and its length
  // untouched. A message of exactly Capacity() bytes still fits.
  if (!Buffer.Allocated() || message.size() > Capacity()) {
    throw VornError("No terminal exchange buffer for a page message of " +
                    std::to_string(message.size()) + " bytes");
  }
  std::copy(message.begin(), message.end(), Data());
  // The terminal's reads stop at the end of the message.
  MessageLength = int32_t(message.size());
  // Posted once the bytes and their length are in place, since PollIncomingMessage reports a page
  // from the Mailbox alone.
  Mailbox.Post();
  ReadPos = 0;
}

std::span<const uint8_t> Exchange::WorkingArea() const {
  if (!Buffer.Allocated()) return {};
  return {Data(), Capacity()};
}

const core::Transport* ChosenTransport(const Exchange& x) {
  return x.Transport.get();
}

core::TransportKind ExchangeKind(const Exchange& x) {
  const core::Transport* chosen = ChosenTransport(x);
  return chosen ? chosen->Kind() : core::TransportKind::kNone;
}

void InitExchangeState(Exchange& x) {
  core::InitExchangeState();
  // This destroys an earlier transport, so a pointer from ChosenTransport must not be kept across
  // the call.
  x.Transport = std::make_unique<MailboxTransport>(x);
  if (!x.Buffer.Allocated()) x.Buffer.Allocate(core::kBufferSize);
}

bool MailboxTransport::PollIncomingMessage(core::SharedState&) {
  return x_.Mailbox.PageWaiting();
}

bool MailboxTransport::PollStopSignal(core::SharedState&) {
  return x_.Mailbox.StopRaised();
}

const volatile uint8_t* MailboxTransport::StopFlag(core::SharedState&) {
  return x_.Mailbox.StopFlag();
}

void MailboxTransport::ClearStopSignal(core::SharedState&) {
  x_.Mailbox.ClearStop();
}

void MailboxTransport::DeleteReceivedMessage(core::SharedState&) {
  x_.Mailbox.Take();
  x_.MessageLength = 0;
}

void MailboxTransport::RequestOperatorCall(core::SharedState&) {
  x_.Mailbox.CallOperator();
}

void MailboxTransport::ResetReceiveFlags(core::SharedState&) {
  x_.Mailbox.ClearStop();
}

void MailboxTransport::RefuseMessage(core::SharedState&, const std::string& why) {
  x_.Mailbox.Refuse(why);
}

void MailboxTransport::BeginReply(core::SharedState&) {
  x_.Mailbox.BeginReply();
}

void MailboxTransport::EndIntermediateReply(core::SharedState&) {
  x_.Mailbox.EndReply();
}

void MailboxTransport::HandOverReply(core::SharedState&) {
  x_.Mailbox.Reply();
}

}  // namespace vorn::link
