#pragma once
// The in-process hand-over of one page between the session task (session/) and the
// terminal's page display (link/, mainform/): the page message goes one way and its
// reply the other, both through the terminal's exchange buffer. This class is the
// Mailbox's whole state; it lives beside the buffer, its lengths and read position in
// the terminal's exchange (link::Exchange, link/exchange.h).
//
//            Post()                  Take()                  BeginReply()
//   kEmpty ----------> kPageWaiting ----------> kPageTaken -----------------> kReplyBusy
//    ^  ^                                        |  ^                           |    |
//    |  |                            Refuse(why) |  +-------- EndReply() -------+    |
//    |  |                                        v        (an intermediate reply)    |
//    |  +-------- TakeRefusal() -------- kPageRefused                        Reply() |
//    |                                                                               v
//    +------------------------------ DropReply() ------------------------- kReplyReady
//                                                                                    |
//   kPageWaiting <-------- Post(): the next page, the reply taken (copied out) ------+
//
// The moves are the table kTransitions below and nothing else: any other is a fault of
// its caller, which the checked builds stop at (core/assert.h); a release build leaves
// the state as it was. Stop() and Restart() empty the Mailbox from every state.
// The session task (session/protocol.cpp, through core::TerminalLine, and the portable
// client's stop) makes Post(), TakeRefusal(), DropReply() and Stop(); the terminal
// (link/exchange.cpp, link/page_intake.cpp, mainform/termform.cpp,
// mainform/page_reply.cpp) the others.
// - Post() hands the next page over once the last one is done with: nothing in the
//   Mailbox, or the reply to the last page, which the session task copied out while it
//   stayed kReplyReady (a reply stays there until the next page goes out).
// - Refuse() comes after Take(): a message the terminal cannot read is taken off (else
//   it would be read again at every poll), then refused (link/page_intake.cpp).
// - EndReply() goes back to the state BeginReply() found.
// - Stop() (the session side stops its task) empties the Mailbox and raises the stop
//   signal; the terminal leaves its page and, once idle, lowers it (ClearStop()).
// - CallOperator() (the panelist's button) raises the operator call; TakeOperatorCall()
//   reads and lowers it.
// - Restart() (the terminal's start) empties the Mailbox and lowers the stop signal.
#include <cstdint>
#include <string>

namespace vorn::core {

class PageChannel {
 public:
  enum class State : uint8_t {
    kEmpty,        // nothing handed over, or all of it taken
    kPageWaiting,  // a page message waits in the exchange buffer
    kPageTaken,    // the terminal read it and shows the page
    kPageRefused,  // the terminal could not read it; no reply will come
    kReplyBusy,    // the terminal writes its reply into the exchange buffer
    kReplyReady,   // the reply waits in the exchange buffer for the session task
  };

  // The calls that move the state.
  enum class Move : uint8_t {
    kPost,
    kTake,
    kRefuse,
    kTakeRefusal,
    kBeginReply,
    kEndReply,
    kReply,
    kDropReply,
  };
  struct Transition {
    Move move;
    State from;
    State to;
  };
  // Every legal move: the diagram above, row by row.
  static constexpr Transition kTransitions[] = {
      {Move::kPost, State::kEmpty, State::kPageWaiting},
      {Move::kPost, State::kReplyReady, State::kPageWaiting},
      {Move::kTake, State::kPageWaiting, State::kPageTaken},
      {Move::kRefuse, State::kPageTaken, State::kPageRefused},
      {Move::kTakeRefusal, State::kPageRefused, State::kEmpty},
      {Move::kBeginReply, State::kPageTaken, State::kReplyBusy},
      {Move::kEndReply, State::kReplyBusy, State::kPageTaken},
      {Move::kReply, State::kReplyBusy, State::kReplyReady},
      {Move::kDropReply, State::kReplyReady, State::kEmpty},
  };
  static bool Legal(Move move, State from, State to);
  static const char* Name(State state);
  static const char* Name(Move move);

  State Current() const { return state_; }
  bool PageWaiting() const { return state_ == State::kPageWaiting; }
  bool PageRefused() const { return state_ == State::kPageRefused; }
  bool ReplyReady() const { return state_ == State::kReplyReady; }

  // ---- The session task's side ----
  void Post();
  // The reply failed the task's checks: it is dropped, so that polls stop seeing it.
  void DropReply();
  // The reason the terminal gave, taken once.
  std::string TakeRefusal();
  void Stop();
  bool TakeOperatorCall();

  // ---- The terminal's side ----
  void Take();
  void Refuse(std::string why);
  void BeginReply();
  void EndReply();  // an intermediate reply: the session task is not told
  void Reply();
  void CallOperator();
  bool OperatorCalled() const { return operator_call_ != 0; }
  bool StopRaised() const { return stop_ != 0; }
  // The stop as a byte that a long read polls without a call.
  const volatile uint8_t* StopFlag() const { return &stop_; }
  void ClearStop();
  void Restart();

 private:
  State state_ = State::kEmpty;
  State before_reply_ = State::kEmpty;
  uint8_t stop_ = 0;
  uint8_t operator_call_ = 0;
  // Makes `move` to `to` when the table has it (true); any other asserts.
  bool MakeMove(Move move, State to);
  std::string refusal_;
};

}  // namespace vorn::core
