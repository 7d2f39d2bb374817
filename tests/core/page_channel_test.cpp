#include "core/page_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorn::core {
namespace {

using State = PageChannel::State;
using Step = std::function<void(PageChannel&)>;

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

// Each transition from the states it is made in, and those it leaves as they are.
TEST(PageChannelTest, Transitions) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    State state;
    bool stop;
  };
  const Case cases[] = {
      {"a new channel", {}, State::kEmpty, false},
      {"posted", {kPost}, State::kPageWaiting, false},
      {"taken", {kPost, kTake}, State::kPageTaken, false},
      {"taken when nothing waits", {kTake}, State::kEmpty, false},
      {"a reply is not taken for a page",
       {kPost, kTake, kBeginReply, kReply, kTake},
       State::kReplyReady,
       false},
      {"refused", {kPost, kTake, kRefuse}, State::kPageRefused, false},
      {"refusal taken", {kPost, kRefuse, kTakeRefusal}, State::kEmpty, false},
      {"refusal taken when none", {kPost, kTakeRefusal}, State::kPageWaiting, false},
      {"posted after a refusal", {kPost, kRefuse, kPost}, State::kPageWaiting, false},
      {"reply begun", {kPost, kTake, kBeginReply}, State::kReplyBusy, false},
      {"reply handed over", {kPost, kTake, kBeginReply, kReply}, State::kReplyReady, false},
      {"intermediate reply", {kPost, kTake, kBeginReply, kEndReply}, State::kPageTaken, false},
      {"intermediate reply while a page waits",
       {kPost, kBeginReply, kEndReply},
       State::kPageWaiting,
       false},
      {"reply begun twice",
       {kPost, kTake, kBeginReply, kBeginReply, kEndReply},
       State::kPageTaken,
       false},
      {"reply dropped", {kPost, kTake, kBeginReply, kReply, kDropReply}, State::kEmpty, false},
      {"drop without a reply", {kPost, kTake, kDropReply}, State::kPageTaken, false},
      {"the next page takes the reply's place",
       {kPost, kTake, kBeginReply, kReply, kPost},
       State::kPageWaiting,
       false},
      {"stopped with a page on screen", {kPost, kTake, kStop}, State::kEmpty, true},
      {"stopped with a reply", {kPost, kTake, kBeginReply, kReply, kStop}, State::kEmpty, true},
      {"a page posted after a stop", {kStop, kPost}, State::kPageWaiting, true},
      {"restarted", {kPost, kStop, kRestart}, State::kEmpty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageChannel channel;
    for (const Step& step : c.steps) step(channel);
    EXPECT_EQ(int(channel.Current()), int(c.state));
    EXPECT_EQ(channel.PageWaiting(), c.state == State::kPageWaiting);
    EXPECT_EQ(channel.PageRefused(), c.state == State::kPageRefused);
    EXPECT_EQ(channel.ReplyReady(), c.state == State::kReplyReady);
    EXPECT_EQ(channel.StopRaised(), c.stop);
    EXPECT_EQ(*channel.StopFlag(), c.stop ? 1 : 0);
  }
}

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

  channel.Refuse("invalid page message: the scale count 200");
  EXPECT_EQ(channel.TakeRefusal(), "invalid page message: the scale count 200");
  EXPECT_EQ(channel.TakeRefusal(), "");
}

}  // namespace
}  // namespace vorn::core
