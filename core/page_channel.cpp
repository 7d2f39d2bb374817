/*
 * Keeps the state of a one-page exchange, with its refusal text and the stop and operator-call
 * flags. Ordinary moves go through MakeMove, which changes the state only when kTransitions lists
 * the step; Stop and Restart bypass it and empty the channel from whatever state it is in.
 */
#include "core/page_channel.h"

#include <string>
#include <utility>

#include "core/assert.h"
#include "core/log.h"

namespace vorn::core {

bool PageChannel::Legal(Move move, State from, State to) {
  for (const Transition& t : kTransitions) {
    // The target counts too: a known move from the right state is still refused if it leads
    // elsewhere.
    if (t.move == move && t.from == from && t.to == to) return true;
  }
  return false;
}

const char* PageChannel::Name(State state) {
  switch (state) {
    case State::kEmpty:
      return "kEmpty";
    case State::kPageWaiting:
      return "kPageWaiting";
    case State::kPageTaken:
      return "kPageTaken";
    case State::kPageRefused:
      return "kPageRefused";
    case State::kReplyBusy:
      return "kReplyBusy";
    case State::kReplyReady:
      return "kReplyReady";
  }
  return "?";
}

const char* PageChannel::Name(Move move) {
  switch (move) {
    case Move::kPost:
      return "Post";
    case Move::kTake:
      return "Take";
    case Move::kRefuse:
      return "Refuse";
    case Move::kTakeRefusal:
      return "TakeRefusal";
    case Move::kBeginReply:
      return "BeginReply";
    case Move::kEndReply:
      return "EndReply";
    case Move::kReply:
      return "Reply";
    case Move::kDropReply:
      return "DropReply";
  }
  return "?";
}

bool PageChannel::MakeMove(Move move, State to) {
  const bool legal = Legal(move, state_, to);
  if (!legal) {
    const std::string what = std::string("page channel: ") + Name(move) + " in " + Name(state_);
    // Logged ahead of the assertion, so the record exists even if that does not return. When it
    // does, the state is unchanged.
    WriteDebugLog("refused: " + what);
    VORN_ASSERT_MSG(legal, what);
    return false;
  }
  state_ = to;
  return true;
}

void PageChannel::Post() {
  MakeMove(Move::kPost, State::kPageWaiting);
}

void PageChannel::DropReply() {
  MakeMove(Move::kDropReply, State::kEmpty);
}

std::string PageChannel::TakeRefusal() {
  // An illegal call gets an empty text and leaves the stored refusal in place.
  if (!MakeMove(Move::kTakeRefusal, State::kEmpty)) return {};
  return std::move(refusal_);
}

void PageChannel::Stop() {
  state_ = State::kEmpty;
  refusal_.clear();
  // Stays set until ClearStop or Restart; a pending operator call is left alone by both Stop and
  // Restart.
  stop_ = 1;
}

bool PageChannel::TakeOperatorCall() {
  const bool call = operator_call_ != 0;
  // Reading clears the flag, so several calls before one read count as one.
  operator_call_ = 0;
  return call;
}

void PageChannel::Take() {
  MakeMove(Move::kTake, State::kPageTaken);
}

void PageChannel::Refuse(std::string why) {
  if (MakeMove(Move::kRefuse, State::kPageRefused)) refusal_ = std::move(why);
}

void PageChannel::BeginReply() {
  // Saved before MakeMove overwrites it, and kept only if the move succeeds, because EndReply
  // returns to this state.
  const State found = state_;
  if (MakeMove(Move::kBeginReply, State::kReplyBusy)) before_reply_ = found;
}

void PageChannel::EndReply() {
  MakeMove(Move::kEndReply, before_reply_);
}

void PageChannel::Reply() {
  MakeMove(Move::kReply, State::kReplyReady);
}

void PageChannel::CallOperator() {
  operator_call_ = 1;
}

void PageChannel::ClearStop() {
  stop_ = 0;
}

void PageChannel::Restart() {
  state_ = State::kEmpty;
  refusal_.clear();
  stop_ = 0;
}

}  // namespace vorn::core
