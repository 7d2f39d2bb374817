/*
 * Drives a PageChannel through its states and checks what it reports after each sequence of calls.
 * Calls are wrapped as Step values, so tables can list the path to a state as data. One table runs
 * legal paths; a second pairs each state with the calls allowed from it, and ForEachIllegalMove
 * tries the remaining pairs. Depending on VORN_ASSERTIONS, such a move must either die with a
 * message naming it or change nothing. The last test covers the signals kept beside the state and
 * the refusal text.
 */
#include "core/page_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::core {
namespace {

using ChannelState = PageChannel::State;
using Step = std::function<void(PageChannel&)>;

// These wrappers drop any return value, so the text TakeRefusal gives back is checked only in the
// last test. They must stay above the tables, which copy them during initialization in order of
// definition.
const Step kPost = [](PageChannel& c) { c.Post(); };
const Step kTake = [](PageChannel& c) { c.Take(); };
const Step kRefuse = [](PageChannel& c) { c.Refuse("why"); };
const Step kBeginReply = [](PageChannel& c) { c.BeginReply(); };
const Step kEndReply = [](PageChannel& c) { c.EndReply(); };
const Step kReply = [](PageChannel& c) { c.Reply(); };
const Step kDropReply = [](PageChannel& c) { c.DropReply(); };
const Step kTakeRefusal = [](PageChannel& c) { c.TakeRefusal(); };
const Step kStop = [](PageChannel& c) { c.Stop(); };
const Step kRestart = [](PageChannel& c) { c.Restart(); };

// Each legal move, from the states it is made in.
TEST(PageChannelTest, Transitions) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    ChannelState state;
    // The stop signal is separate from the state: Stop empties the channel and raises it, a later
    // Post leaves it raised, and Restart lowers it.
    bool stop;
  };
  const Case cases[] = {
      {"a new channel", {}, ChannelState::kEmpty, false},
      {"posted", {kPost}, ChannelState::kPageWaiting, false},
      {"taken", {kPost, kTake}, ChannelState::kPageTaken, false},
      {"refused", {kPost, kTake, kRefuse}, ChannelState::kPageRefused, false},
      {"refusal taken", {kPost, kTake, kRefuse, kTakeRefusal}, ChannelState::kEmpty, false},
      {"posted after a refusal was taken",
       {kPost, kTake, kRefuse, kTakeRefusal, kPost},
       ChannelState::kPageWaiting,
       false},
      {"reply begun", {kPost, kTake, kBeginReply}, ChannelState::kReplyBusy, false},
      {"reply handed over", {kPost, kTake, kBeginReply, kReply}, ChannelState::kReplyReady, false},
      {"intermediate reply",
       {kPost, kTake, kBeginReply, kEndReply},
       ChannelState::kPageTaken,
       false},
      {"reply dropped",
       {kPost, kTake, kBeginReply, kReply, kDropReply},
       ChannelState::kEmpty,
       false},
      {"the next page takes the reply's place",
       {kPost, kTake, kBeginReply, kReply, kPost},
       ChannelState::kPageWaiting,
       false},
      {"stopped with a page on screen", {kPost, kTake, kStop}, ChannelState::kEmpty, true},
      {"stopped with a reply",
       {kPost, kTake, kBeginReply, kReply, kStop},
       ChannelState::kEmpty,
       true},
      {"stopped while a reply is written",
       {kPost, kTake, kBeginReply, kStop},
       ChannelState::kEmpty,
       true},
      {"a page posted after a stop", {kStop, kPost}, ChannelState::kPageWaiting, true},
      {"restarted", {kPost, kStop, kRestart}, ChannelState::kEmpty, false},
      {"restarted with a refusal", {kPost, kTake, kRefuse, kRestart}, ChannelState::kEmpty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new channel for each row keeps a stop raised in one row from reaching the next.
    PageChannel channel;
    for (const Step& step : c.steps) step(channel);
    // The casts let a failure print both states as plain numbers.
    EXPECT_EQ(int(channel.Current()), int(c.state));
    EXPECT_EQ(channel.PageWaiting(), c.state == ChannelState::kPageWaiting);
    EXPECT_EQ(channel.PageRefused(), c.state == ChannelState::kPageRefused);
    EXPECT_EQ(channel.ReplyReady(), c.state == ChannelState::kReplyReady);
    EXPECT_EQ(channel.StopRaised(), c.stop);
    EXPECT_EQ(*channel.StopFlag(), c.stop ? 1 : 0);
  }
}

// Every other move, from each state: what the table above leaves out. The checked builds
// stop at it, naming the move and the state; a release build leaves the state as it was.
struct Reached {
  // Must be spelled as the channel's assertion spells the state, because the expected message is
  // built from it.
  const char* name;
  ChannelState state;
  std::vector<Step> steps;
  std::vector<std::string> legal;  // the calls that may come next
};
const std::vector<Reached> kReached = {
    {"kEmpty", ChannelState::kEmpty, {}, {"Post"}},
    {"kPageWaiting", ChannelState::kPageWaiting, {kPost}, {"Take"}},
    {"kPageTaken", ChannelState::kPageTaken, {kPost, kTake}, {"Refuse", "BeginReply"}},
    {"kPageRefused", ChannelState::kPageRefused, {kPost, kTake, kRefuse}, {"TakeRefusal"}},
    {"kReplyBusy", ChannelState::kReplyBusy, {kPost, kTake, kBeginReply}, {"EndReply", "Reply"}},
    {"kReplyReady",
     ChannelState::kReplyReady,
     {kPost, kTake, kBeginReply, kReply},
     {"Post", "DropReply"}},
};
// Stop and Restart are left out because they are not tied to one state: the table above stops from
// five different ones. With eight calls, six states and nine legal pairs, 39 moves remain to be
// tried.
const std::vector<std::pair<std::string, Step>> kCalls = {
    {"Post", kPost},
    {"Take", kTake},
    {"Refuse", kRefuse},
    {"TakeRefusal", kTakeRefusal},
    {"BeginReply", kBeginReply},
    {"EndReply", kEndReply},
    {"Reply", kReply},
    {"DropReply", kDropReply},
};

template <typename Check>
void ForEachIllegalMove(const Check& check) {
  for (const Reached& from : kReached) {
    for (const auto& [call, step] : kCalls) {
      // Calls are matched by spelling, so a name in a legal list that differs from its entry in
      // kCalls would have that legal move tested as illegal.
      if (std::find(from.legal.begin(), from.legal.end(), call) != from.legal.end()) continue;
      SCOPED_TRACE(call + " in " + from.name);
      PageChannel channel;
      for (const Step& s : from.steps) s(channel);
      // Checks that the steps really led to the state under test. A failure here returns from the
      // helper, so the remaining pairs are not tried.
      ASSERT_EQ(int(channel.Current()), int(from.state));
      check(channel, step, "page channel: " + call + " in " + from.name, from.state);
    }
  }
}

#if VORN_ASSERTIONS
TEST(PageChannelDeathTest, EveryOtherMoveAsserts) {
  ForEachIllegalMove(
      [](PageChannel& channel, const Step& step, const std::string& what, ChannelState) {
        // The step runs in a child process, so the parent's channel is untouched. The text is a
        // regular expression, hence the escaped parentheses; for Take on a new channel it must
        // contain "(page channel: Take in kEmpty)".
        EXPECT_DEATH(step(channel), "assertion failed: .*\\(" + what + "\\)");
      });
}
#else
TEST(PageChannelTest, AReleaseBuildMakesNoOtherMove) {
  ForEachIllegalMove(
      [](PageChannel& channel, const Step& step, const std::string&, ChannelState from) {
        step(channel);
        EXPECT_EQ(int(channel.Current()), int(from));
      });
}
#endif

TEST(PageChannelTest, SignalsAndTheRefusalAreTakenOnce) {
  PageChannel channel;
  channel.Stop();
  channel.ClearStop();
  EXPECT_FALSE(channel.StopRaised());

  channel.CallOperator();
  channel.Post();
  EXPECT_TRUE(channel.OperatorCalled()) << "the call stands beside the page";
  EXPECT_TRUE(channel.TakeOperatorCall());
  EXPECT_FALSE(channel.TakeOperatorCall());

  // Refuse is legal only once the page is taken, so this call has to come first.
  channel.Take();
  channel.Refuse("invalid page message: the scale count 200");
  EXPECT_EQ(channel.TakeRefusal(), "invalid page message: the scale count 200");
  EXPECT_FALSE(channel.PageRefused());
}

}  // namespace
}  // namespace vorn::core
