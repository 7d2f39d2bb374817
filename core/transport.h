#pragma once
// The way page messages reach the terminal and its replies leave it, chosen once when
// the terminal's settings load (link::InitExchangeState). The terminal's half of the
// exchange (link/mailbox.h) asks the chosen transport; each transport keeps its own
// latches and poll deadlines.
//
//   kMailbox   the in-process channel (link::MailboxTransport), the one the terminal uses
//   kFolder    the supervisor's exchange folder (link::FolderTransport)
//   kDatabase  the exchange database (link::DatabaseTransport)
#include <array>
#include <cstdint>
#include <string>

namespace vorn::core {

struct SharedState;

enum class TransportKind : uint8_t { kNone, kMailbox, kFolder, kDatabase };

// The supervisor's transports: the terminal looks for their messages on a timer.
inline bool SupervisorTransport(TransportKind kind) {
  return kind == TransportKind::kFolder || kind == TransportKind::kDatabase;
}

// What the reply writer hands to the transport once a reply is closed with its sum.
struct FinishedReply {
  bool intermediate = false;
  // The progress record of the reply's page (link::ProgressRecord), for the supervisor.
  std::array<uint8_t, 8> progress{};
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportKind Kind() const = 0;
  // Whether a page message waits; a transport that reads it loads it into the exchange
  // buffer and checks its sum.
  virtual bool PollIncomingMessage(SharedState& s) = 0;
  virtual bool PollStopSignal(SharedState& s) = 0;
  // The stop byte a reader may watch without polling, or null when there is none.
  virtual const volatile uint8_t* StopFlag(SharedState& s) = 0;
  virtual void ClearStopSignal(SharedState& s) = 0;
  // Disposes of the decoded (or refused) message.
  virtual void DeleteReceivedMessage(SharedState& s) = 0;
  virtual void RequestOperatorCall(SharedState& s) = 0;
  // Forgets what was latched and looks again at once (a new page cycle).
  virtual void ResetReceiveFlags(SharedState& s) = 0;
  // The reply is in the exchange buffer with its sum; it stays there for the session.
  virtual void ReplyFinished(SharedState& s, const FinishedReply& reply) = 0;
  // The terminal's moves of the in-process channel (core/page_channel.h): a message taken
  // off that cannot be shown refused, a reply begun, an intermediate one ended, the
  // session task's handed over. The supervisor's folder and database carry pages and
  // replies by themselves: for them these do nothing.
  virtual void RefuseMessage(SharedState&, const std::string&) {}
  virtual void BeginReply(SharedState&) {}
  virtual void EndIntermediateReply(SharedState&) {}
  virtual void HandOverReply(SharedState&) {}
  // Lets go of what it holds open (the terminal shuts its exchange down).
  virtual void Close() {}
};

}  // namespace vorn::core
