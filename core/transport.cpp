/*
 * Carries the terminal's polls, stop handling and operator calls straight to the Mailbox in the
 * shared state, so these methods keep nothing between calls.
 */
#include "core/transport.h"

#include "core/state.h"

namespace vorn::core {

bool MailboxTransport::PollIncomingMessage(SharedState& s) {
  return s.Mailbox.PageWaiting();
}

bool MailboxTransport::PollStopSignal(SharedState& s) {
  return s.Mailbox.StopRaised();
}

const volatile uint8_t* MailboxTransport::StopFlag(SharedState& s) {
  return s.Mailbox.StopFlag();
}

void MailboxTransport::ClearStopSignal(SharedState& s) {
  s.Mailbox.ClearStop();
}

void MailboxTransport::DeleteReceivedMessage(SharedState& s) {
  s.Mailbox.Take();
  // The length lies in the shared state beside the Mailbox, so it is zeroed separately.
  s.ExchangeMessageLength = 0;
}

void MailboxTransport::RequestOperatorCall(SharedState& s) {
  s.Mailbox.CallOperator();
}

// Does the same as ClearStopSignal: no poll deadline is reset here.
void MailboxTransport::ResetReceiveFlags(SharedState& s) {
  s.Mailbox.ClearStop();
}

}  // namespace vorn::core
