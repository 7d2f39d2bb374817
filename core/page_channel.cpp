#include "core/page_channel.h"

#include <utility>

namespace vorn::core {

void PageChannel::Post() {
  state_ = State::kPageWaiting;
}

void PageChannel::DropReply() {
  if (state_ == State::kReplyReady) state_ = State::kEmpty;
}

std::string PageChannel::TakeRefusal() {
  if (state_ == State::kPageRefused) state_ = State::kEmpty;
  return std::move(refusal_);
}

void PageChannel::Stop() {
  state_ = State::kEmpty;
  stop_ = 1;
}

bool PageChannel::TakeOperatorCall() {
  const bool call = operator_call_ != 0;
  operator_call_ = 0;
  return call;
}

void PageChannel::Take() {
  if (state_ == State::kPageWaiting) state_ = State::kPageTaken;
}

void PageChannel::Refuse(std::string why) {
  refusal_ = std::move(why);
  state_ = State::kPageRefused;
}

void PageChannel::BeginReply() {
  if (state_ != State::kReplyBusy) before_reply_ = state_;
  state_ = State::kReplyBusy;
}

void PageChannel::EndReply() {
  if (state_ == State::kReplyBusy) state_ = before_reply_;
}

void PageChannel::Reply() {
  state_ = State::kReplyReady;
}

void PageChannel::CallOperator() {
  operator_call_ = 1;
}

void PageChannel::ClearStop() {
  stop_ = 0;
}

void PageChannel::Restart() {
  state_ = State::kEmpty;
  stop_ = 0;
}

}  // namespace vorn::core
