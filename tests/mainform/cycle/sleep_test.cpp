// The page timer asleep: what the page cycle still does when its timer ticks only while
// something is awaited (ttermform::NextTick). Time passes on the fake clock as the
// window's timer would let it: ticks every 100 ms while ticking, one tick at the time
// asked for, none at all otherwise.
#include <algorithm>
#include <cmath>

#include "controls/clocks.h"
#include "form_fixture.h"
#include "link/exchange.h"

namespace vorn::mainform::testing {
namespace {

using testkit::BodySpec;
using testkit::HeaderSpec;

class PageTimerSleepTest : public FormTest {
 protected:
  // `ms` of the window's life; returns the ticks that ran.
  int Live(uint32_t ms) {
    const double end = core::MsClock() + ms;
    int ticks = 0;
    for (;;) {
      const ttermform::TickOutlook next = form_.NextTick(core::State());
      const double now = core::MsClock();
      double at = now + kPageTimerMs;
      if (!next.ticking) at = next.wake_at < 0 ? end + 1 : std::ceil(next.wake_at) + 1;
      if (at > end) {
        Advance(uint32_t(end - now));
        return ticks;
      }
      Advance(uint32_t(std::max(at - now, 0.0)));
      form_.TimerTimer();
      Dispatch();
      ++ticks;
    }
  }
  static BodySpec QuestionPage() {
    BodySpec body;
    body.yes_no = YesNoItems({{10, 'N', 0, 2}});
    body.buttons = Buttons({{2, 0}});
    return body;
  }
};

// A page waits for the panelist without a tick; the message that brings it, the move
// out of it and the reply each wake the timer, which then sleeps again.
TEST_F(PageTimerSleepTest, APageArrivesAndItsReplyGoesWithoutTicksMeanwhile) {
  Tick();  // the first tick of the idle screen
  EXPECT_FALSE(form_.NextTick(core::State()).ticking);
  testkit::HandOverPageMessage(testkit::FullPage(QuestionPage()), exchange_);
  EXPECT_TRUE(form_.NextTick(core::State()).ticking) << "the message in the mailbox";
  EXPECT_EQ(Live(100), 1);
  ASSERT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(Live(600000), 0) << "ten minutes on the page: no tick";
  EXPECT_EQ(form_.NextTick(core::State()).wake_at, -1);

  form_.NextPage();
  EXPECT_EQ(Live(1000), 3) << "the checks, the acceptance and the reply";
  EXPECT_TRUE(exchange_.Mailbox.ReplyReady());
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kIdle);
  EXPECT_FALSE(form_.NextTick(core::State()).ticking);

  exchange_.Mailbox.Stop();  // a stop from the client: the idle tick drops it
  EXPECT_EQ(Live(100), 1);
  EXPECT_FALSE(exchange_.Mailbox.StopRaised());
}

// Every ten seconds the idle screen is shown again: ticks left out count as run.
TEST_F(PageTimerSleepTest, TheIdleScreenIsRefreshedEveryTenSeconds) {
  Tick();
  for (int refresh = 1; refresh <= 3; ++refresh) {
    view_.idle_screen_shown = false;
    EXPECT_EQ(Live(9800), 0);
    EXPECT_FALSE(view_.idle_screen_shown);
    EXPECT_EQ(Live(200), 1);
    EXPECT_TRUE(view_.idle_screen_shown) << refresh;
  }
  EXPECT_EQ(form_.TimerTickCount % 100, 0);
}

TEST_F(PageTimerSleepTest, TicksLeftOutStopShortOfTheIdleRefresh) {
  const struct {
    int32_t count;
    double elapsed;
    int32_t expected;
  } cases[] = {
      {5, 100, 5},    // on time: nothing left out
      {5, 199, 5},    // late, not a whole tick
      {5, 300, 7},    // two ticks left out
      {5, 9500, 99},  // the refresh tick would have come: this one is it
      {99, 10000, 99}, {100, 9900, 198}, {100, 10000, 199}, {100, 1e12, 199},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TickCountAfterSleep(c.count, c.elapsed), c.expected)
        << c.count << " after " << c.elapsed;
  }
}

// What the timer wakes for on a page, over a minute on the fake clock: a visible
// minimum time ticks until it has run out; a hidden one wakes the timer once when it
// runs out (its beep, the next-page button shown) and, with the advance option, moves
// the page on; the page's time limit wakes it at its deadline. The minimum time holds
// whether or not the timer ran.
TEST_F(PageTimerSleepTest, MinimumTimesAndTimeLimitsWakeTheTimerAtTheirTime) {
  const struct {
    const char* what;
    int seconds, advance, hidden, beep;  // the minimum time (none for 0 seconds)
    int time_limit;
    bool ticks_before;  // the timer ticks in the four seconds before it has run out
    int ticks_by;       // at most, in the two seconds around its end
    bool moved_on;      // the page was left, its reply sent
  } cases[] = {
      {"visible clock", 5, 0, 0, 1, 0, true, 15, false},
      {"hidden clock", 5, 0, 1, 1, 0, false, 1, false},
      {"hidden clock that moves on", 5, 1, 1, 0, 0, false, 4, true},
      {"time limit", 0, 0, 0, 0, 5, false, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.beeps.clear();
    exchange_.Mailbox.Restart();  // each case a terminal started anew
    BodySpec body = QuestionPage();
    if (c.seconds > 0) body.delays = Delays({{0, c.seconds, c.advance, c.hidden, c.beep, 1, 30}});
    HeaderSpec header;
    header.time_limit = c.time_limit;
    Receive(body, header);
    ASSERT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
    EXPECT_EQ(Live(4000) > 0, c.ticks_before);
    if (c.seconds > 0) {
      form_.NextPage();
      EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown) << "the minimum time holds";
      EXPECT_EQ(ui_.beeps.size(), 1u);
      ui_.beeps.clear();
    }
    EXPECT_LE(Live(2000), c.ticks_by);
    EXPECT_EQ(ui_.beeps.size(), size_t(c.beep));
    EXPECT_EQ(exchange_.Mailbox.ReplyReady(), c.moved_on);
    if (!c.moved_on) {
      EXPECT_TRUE(form_.Controls.Find(ControlTag(kKindSymbolButton, 1, 0))->Visible);
      EXPECT_EQ(Live(54000), 0) << "asleep once the time has run out";
      form_.NextPage();
      EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages) << "the page may be left now";
      form_.ClearPage();
      form_.MovePageCycle(PageCycle::kIdle);
    }
  }
}

// A clock's caption shows whole seconds: the timer wakes for it when they move on, not
// more often, and the clocks are refreshed at that tick whatever the tick's count. A
// time left wakes it no more once it shows "00:00".
TEST_F(PageTimerSleepTest, AClockWakesTheTimerWhenItsShownSecondsMoveOn) {
  const struct {
    const char* what;
    bool count_up;
    int32_t limit;
    int changes;  // in the ten seconds on the page
  } cases[] = {
      {"chronometer", true, 0, 10},
      {"time left", false, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(QuestionPage());
    ASSERT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
    PageControl clock(ControlClass::kClock, ControlTag(kKindClock, 0, 9));
    clock.CountUp = c.count_up;
    clock.LimitSeconds = c.limit;
    clock.StartTime = core::MsClock();
    form_.Controls.Add(&clock);
    view_.clocks_refreshed.clear();
    std::vector<std::string> shown;
    auto caption = [&](double at) {
      return controls::TimeLabelText(clock.CountUp, clock.StartTime, clock.LimitSeconds, at);
    };
    EXPECT_EQ(Live(10000), c.changes);
    for (double at : view_.clocks_refreshed) shown.push_back(caption(at));
    ASSERT_EQ(shown.size(), size_t(c.changes));
    std::string before = caption(clock.StartTime);
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_NE(shown[i], before) << "refresh " << i << " shows what was shown";
      EXPECT_EQ(caption(view_.clocks_refreshed[i] - 2), before) << "refresh " << i << " late";
      before = shown[i];
    }
    EXPECT_EQ(before, c.count_up ? "00:10" : "00:00");
    form_.Controls.Remove(&clock);
    form_.NextPage();
    EXPECT_EQ(Live(1000), 3) << "the checks, the acceptance and the reply";
    exchange_.Mailbox.DropReply();
  }
}

}  // namespace
}  // namespace vorn::mainform::testing
