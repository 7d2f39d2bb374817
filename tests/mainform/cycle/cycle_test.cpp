// The page cycle and the navigation: whole pages from the Mailbox to the final reply,
// driven tick by tick on a fake clock.
#include "core/log.h"
#include "form_fixture.h"
#include "link/exchange.h"
#include "platform/bytes.h"

namespace vorn::mainform::testing {
namespace {

using testkit::BodySpec;
using testkit::HeaderSpec;

// Receive already runs one tick, so a test finds its page built and shown as soon as Receive
// returns, 100 ms after the build on the fake clock.
class PageCycleTest : public FormTest {
 protected:
  // A yes/no question (required unless told) and a next-page button on every page.
  static BodySpec QuestionPage(int required = 'O') {
    // The item is row 10 on page 0, starting with answer byte 2, which stands for unanswered until
    // a box is clicked. A required of 'O' makes leaving the page fail while the byte is still 2;
    // 'N' lets it go.
    BodySpec body;
    body.yes_no = YesNoItems({{10, required, 0, 2}});
    body.buttons = Buttons({{2, 0}});
    return body;
  }
  // Each call makes and registers another box, owned by the fixture, so call it once per shown
  // page. The tag counts items from 1: item 1 here is yesnoitem[0] in the page state.
  PageControl& YesBox() { return Add(ControlClass::kCheckBox, ControlTag(kKindYesNo, 1, 1)); }
  // Looks up the button that the page build made, and gives null if there is none, so tests that
  // dereference it assert first.
  PageControl* NextButton() { return form_.Controls.Find(ControlTag(kKindSymbolButton, 1, 0)); }
};

TEST_F(PageCycleTest, AnsweredPageGoesBackAsTheFinalReply) {
  Receive(QuestionPage());
  ASSERT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(view_.pages_built, 1);
  EXPECT_TRUE(view_.menus_enabled);
  EXPECT_EQ(form_.PageBuilt, 1);

  Click(YesBox(), true);
  EXPECT_EQ(form_.Page.yesnoitem[0].Answer, 1);
  EXPECT_EQ(form_.AnswerChanged, 1);
  ASSERT_NE(NextButton(), nullptr);
  form_.AnswerControlClick(*NextButton());
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown)
      << "the page changes only once the click has returned";
  // The click only queued its move. Dispatch hands the queued message to the form, and that is
  // what ends the page.
  Dispatch();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);

  // One tick per state from here: the first runs the checks and clears the page, the second starts
  // the reply, the third finishes it and signals it.
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kAccepted);
  EXPECT_EQ(view_.pages_cleared, 1);
  EXPECT_FALSE(view_.menus_enabled);
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kReplying);
  EXPECT_EQ(exchange_.Mailbox.Current(), core::PageChannel::State::kReplyBusy);
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kIdle);
  EXPECT_TRUE(exchange_.Mailbox.ReplyReady());
  // Page 1; the next button and the yes/no answer; the answer-order byte.
  EXPECT_EQ(ReplyAnswers(), (std::vector<uint8_t>{1, 1, 1, 0}));
  // The time on page fills the last 4 bytes of the 18-byte header, at offset 14. The page is built
  // at t, Receive's tick leaves the clock at t + 100, and the third tick below it runs at t + 300.
  EXPECT_EQ(GetU32(exchange_.Data() + 14), 300u) << "from the build to the reply";
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_TRUE(ui_.beeps.empty());
}

TEST_F(PageCycleTest, MissingRequiredAnswerKeepsThePage) {
  Receive(QuestionPage());
  // Unlike a click on the page's own button, this acts at once without a posted message, so no
  // Dispatch is needed before the state is looked at.
  form_.SuivanteClick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(ui_.beeps.size(), 1u);
  ASSERT_EQ(dialog_.shown.size(), 1u);
  EXPECT_EQ(dialog_.shown[0], u"You must answer to all questions");
  // More ticks after the refusal show that no reply follows later by itself.
  Tick(3);
  EXPECT_FALSE(exchange_.Mailbox.ReplyReady());

  Click(YesBox(), true);
  form_.SuivanteClick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
  EXPECT_TRUE(TickUntilReply());
}

TEST_F(PageCycleTest, NotRequiredQuestionLeftUnansweredSendsNone) {
  Receive(QuestionPage('N'));
  form_.SuivanteClick();
  ASSERT_TRUE(TickUntilReply());
  // Page 1; 0 for the page's button, since SuivanteClick is not a click on it; 2 for the question
  // left as it came; then the answer-order byte.
  EXPECT_EQ(ReplyAnswers(), (std::vector<uint8_t>{1, 0, 2, 0}));
}

TEST_F(PageCycleTest, MovesBetweenThePagesOfOneMessage) {
  BodySpec body;
  // The page bytes of the text items make this a two-page message. The required question sits on
  // page 2 and the previous-page button on page 1 only, so each page tests something different.
  body.text_items = TextItemsOnPages({1, 2});
  body.yes_no = YesNoItems({{10, 'O', 2, 2}});
  body.buttons = Buttons({{1, 1}});
  Receive(body);
  ASSERT_EQ(form_.Page.LastPageNo, 2);
  EXPECT_TRUE(view_.previous_menu_enabled) << "page 1 shows a previous-page button";

  form_.NextPage();  // page 1 asks nothing
  EXPECT_EQ(form_.Page.CurrentPageNo, 2);
  EXPECT_EQ(view_.pages_built, 2);
  EXPECT_FALSE(view_.previous_menu_enabled);
  form_.NextPage();  // the question of page 2 is not answered
  EXPECT_EQ(form_.Page.CurrentPageNo, 2);
  EXPECT_EQ(dialog_.shown.size(), 1u);
  form_.PreviousPage();  // going back checks nothing
  EXPECT_EQ(form_.Page.CurrentPageNo, 1);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);

  // Back from the first page leaves the message without checks and says so in the reply.
  form_.PreviousPage();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
  // The flag lets the end of the pages pass although the required question of page 2 is still
  // open. Without it the next tick would refuse and show the dialog again.
  EXPECT_EQ(form_.SkipVerifyOnce, 1);
  EXPECT_EQ(form_.Page.etis[0].Answer, 1);
  ASSERT_TRUE(TickUntilReply());
  // Page 1, the previous-page button marked as used, the question still at 2, and the answer-order
  // byte.
  EXPECT_EQ(ReplyAnswers(), (std::vector<uint8_t>{1, 1, 2, 0}));
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

TEST_F(PageCycleTest, ForcedMovesSkipTheChecks) {
  struct Case {
    const char* name;
    std::function<void(ttermform&)> move;
    PageCycle state_after;
    bool reply;
  };
  // The message has one page with an unanswered required question, so page 3 lies past its end and
  // only a move that skips the checks can get out.
  const Case cases[] = {
      {"force next on the last page", [](ttermform& f) { f.ForceNextPage(); },
       PageCycle::kEndOfPages, true},
      {"forced go-to past the last page", [](ttermform& f) { f.GoToPage(3, true); },
       PageCycle::kEndOfPages, true},
      {"go-to past the last page, checked", [](ttermform& f) { f.GoToPage(3, false); },
       PageCycle::kPageShown, false},
      {"next page, checked", [](ttermform& f) { f.NextPage(); }, PageCycle::kPageShown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exchange_.Mailbox.Restart();  // each case a terminal started anew
    form_.MovePageCycle(PageCycle::kIdle);
    Receive(QuestionPage());
    c.move(form_);
    EXPECT_EQ(form_.PageCycleState(), c.state_after);
    // Three ticks lead from the end of the pages to the reply, so a limit of 4 is enough for the
    // forced moves and keeps the refused ones short.
    EXPECT_EQ(TickUntilReply(4), c.reply);
    // The refused moves leave their page up, so it is taken down here before the next case builds
    // its own.
    form_.ClearPage();
  }
}

TEST_F(PageCycleTest, ForcedGoToInsideTheMessageShowsThePage) {
  BodySpec body;
  body.text_items = TextItemsOnPages({1, 2});
  body.yes_no = YesNoItems({{10, 'O', 2, 2}});
  Receive(body);
  form_.GoToPage(2, true);
  EXPECT_EQ(form_.Page.CurrentPageNo, 2);
  // The page that was built cleared the skip: leaving page 2 is checked.
  form_.NextPage();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

TEST_F(PageCycleTest, CommandButtonsPostTheirMoves) {
  BodySpec body;
  body.text_items = TextItemsOnPages({1, 2, 3});
  // Kind 8 entries give kind, page, answer, target, relative and force: a relative move, then a
  // forced move to page 3. The last entry is a previous-page button, for which no target bytes are
  // written.
  body.buttons = Buttons({{8, 0, 0, 126, 1, 0}, {8, 0, 0, 3, 0, 1}, {1, 0}});
  Receive(body);
  // Finds the button by its tag at every click, because a page move in between builds the page
  // again and a pointer kept from before may be stale.
  auto click = [&](int n) {
    form_.AnswerControlClick(*form_.Controls.Find(ControlTag(kKindSymbolButton, n, 0)));
  };
  click(1);  // relative: 126 + page 1 - 128 = -1, held at page 1
  ASSERT_EQ(queue_.Pending(), 1u);
  EXPECT_EQ(queue_.Queued()[0].message, WM_GOTOPAGE);
  EXPECT_EQ(queue_.Queued()[0].wparam, 1);
  EXPECT_EQ(form_.Page.etis[0].Answer, 1);
  Dispatch();
  click(2);  // page 3, forced
  // Each Dispatch must come before the next click, or entry 0 of the queue would still be the
  // earlier message.
  EXPECT_EQ(queue_.Queued()[0].lparam, 1);
  Dispatch();
  EXPECT_EQ(form_.Page.CurrentPageNo, 3);
  click(3);
  EXPECT_EQ(queue_.Queued()[0].message, WM_PREVPAGE);
  Dispatch();
  EXPECT_EQ(form_.Page.CurrentPageNo, 2);
}

TEST_F(PageCycleTest, StopSignalDropsThePageWithoutReply) {
  for (PageCycle state : {PageCycle::kPageShown, PageCycle::kAccepted, PageCycle::kReplying}) {
    SCOPED_TRACE(int(state));
    Receive(QuestionPage());
    Click(YesBox(), true);
    // The wait that follows has no tick limit. It relies on the timer resting in each of these
    // states for one tick: accepted after the first, replying after the second.
    if (state != PageCycle::kPageShown) form_.NextPage();
    while (form_.PageCycleState() != state) Tick();
    exchange_.Mailbox.Stop();
    Tick();
    EXPECT_EQ(form_.PageCycleState(), PageCycle::kIdle);
    EXPECT_FALSE(exchange_.Mailbox.ReplyReady());
    EXPECT_FALSE(view_.menus_enabled);
    // This second tick is also what readies the Mailbox for the next case; a stop signal left up
    // would hit the next page.
    Tick();  // idle: the stop signal is dropped
    EXPECT_FALSE(exchange_.Mailbox.StopRaised());
  }
}

TEST_F(PageCycleTest, ReminderShowsTheDialogAndRebuildsThePage) {
  Receive(QuestionPage());
  Click(YesBox(), true);
  form_.NextPage();
  // The first page is answered and sent off completely, so that the answer found after the
  // reminder can only come from the kept page state.
  ASSERT_TRUE(TickUntilReply());
  HeaderSpec reminder;
  reminder.mode = 1;
  // A reminder is a header alone, with no body. The page is therefore built a second time from the
  // state the form still holds.
  Receive(testkit::Header(reminder).Data());
  EXPECT_EQ(ui_.beeps.size(), 1u);
  EXPECT_EQ(dialog_.shown.size(), 1u);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(view_.pages_built, 2);
  EXPECT_EQ(form_.Page.yesnoitem[0].Answer, 1) << "the page state of the last full page";
}

TEST_F(PageCycleTest, TextsOnlyMessageIsAcceptedWithoutChecks) {
  Receive(QuestionPage());  // its required question stays in the page state
  form_.ForceNextPage();
  ASSERT_TRUE(TickUntilReply());
  // TickUntilReply returns at once when a reply is ready, so the old reply has to go or the last
  // check would pass without the new message being accepted.
  exchange_.Mailbox.DropReply();

  HeaderSpec texts;
  texts.mode = 2;
  Bytes message = testkit::Header(texts);
  // The header is followed by 24 short strings, all of which must be present; only the first has
  // text here.
  for (int k = 0; k < 24; ++k) message.Short(k == 0 ? "only texts" : "");
  Receive(message.Data());
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(view_.pages_built, 1) << "no page is built";
  EXPECT_EQ(form_.Page.pagetext[0], "only texts");
  form_.MovePageCycle(PageCycle::kEndOfPages);  // as a move out of the message leaves it
  EXPECT_TRUE(TickUntilReply()) << "state 2 accepts it without checking the old question";
  EXPECT_TRUE(dialog_.shown.empty());
}

TEST_F(PageCycleTest, MinimumDisplayTimeHoldsThePage) {
  BodySpec body = QuestionPage('N');
  // All pages, 5 seconds, no advance, clock not hidden, beep at the end, next button hidden until
  // then, no repeat.
  body.delays = Delays({{0, 5, 0, 0, 1, 1, 0}});
  Receive(body);
  PageControl* next = NextButton();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->Visible) << "hidden until the time has run";
  form_.NextPage();
  form_.PreviousPage();
  form_.GoToPage(2, true);
  EXPECT_EQ(ui_.beeps.size(), 3u) << "every move but the forced next page only beeps";
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);

  // The tick after this runs 5100 ms after the build, past the 5 seconds.
  Advance(5000);
  Tick();
  EXPECT_TRUE(next->Visible);
  EXPECT_EQ(ui_.beeps.size(), 4u) << "the beep option";
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown) << "no advance option";
  form_.NextPage();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
}

TEST_F(PageCycleTest, MinimumTimeWithAdvanceOptionMovesThePageOn) {
  BodySpec body;
  body.text_items = TextItemsOnPages({1, 2});
  // Page 1 only, 2 seconds, with the advance option on. The five ticks below run at 100 to 500 ms,
  // too early; the one after the jump runs at 2600 ms and moves on.
  body.delays = Delays({{1, 2, 1, 0, 0, 0, 3}});
  Receive(body);
  Tick(5);
  EXPECT_EQ(form_.Page.CurrentPageNo, 1);
  Advance(2000);
  Tick();
  EXPECT_EQ(form_.Page.CurrentPageNo, 2);
}

TEST_F(PageCycleTest, PageTimeLimitBeforeTheMinimumTimeBeepsTwice) {
  BodySpec body = QuestionPage('N');
  body.delays = Delays({{0, 5}});
  HeaderSpec header;
  header.time_limit = 1;
  Receive(body, header);
  // The next tick comes 1100 ms after the build: the limit of 1 is over, the minimum of 5 seconds
  // is not. The first tick ends the page, and the checks in the second bring it back.
  Advance(1000);
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages)
      << "the limit has passed and the page verifies";
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(ui_.beeps.size(), 2u);
  EXPECT_EQ(dialog_.shown.size(), 1u);
  EXPECT_EQ(form_.Page.AutoAdvance, 0);
}

TEST_F(PageCycleTest, TestPageAdvancesAtItsDeadline) {
  BodySpec body;
  // Written out by hand because TextItemsOnPages has a fixed text, and it is the text itself that
  // marks a test page. The bytes keep the same order: font, position, text, page.
  body.text_items = [](Bytes& b) {
    b.Byte(1).Byte(10).Byte(0).Int32(0).Short("Arial").Byte(3).Byte(4).Short("$$TEST$$").Byte(0);
  };
  Receive(body);
  EXPECT_EQ(form_.Page.TestPageFlag, 1);
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
  EXPECT_TRUE(TickUntilReply());
}

TEST_F(PageCycleTest, OrcSessionAdvancesOncePainted) {
  HeaderSpec header;
  header.orc = 1;
  Receive(QuestionPage(), header);
  // The question is sent as required, but this flag overrides it, so the page can leave
  // unanswered.
  EXPECT_EQ(form_.Page.AnswersOptional, 1);
  Tick();
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
  EXPECT_TRUE(TickUntilReply());
}

TEST_F(PageCycleTest, TimerTickIsNotEnteredAgainFromTheDialog) {
  Receive(QuestionPage());
  // The required question is unanswered, so the next tick's checks open the dialog, and its hook
  // calls the timer while the outer tick is still running.
  form_.MovePageCycle(PageCycle::kEndOfPages);
  // Starts at -1 so that a dialog that never opened cannot pass for a nested tick that counted
  // nothing.
  int32_t ticks_inside = -1;
  dialog_.during = [&] {
    int32_t before = form_.TimerTickCount;
    form_.TimerTimer();
    ticks_inside = form_.TimerTickCount - before;
    EXPECT_EQ(form_.PageCycleState(), PageCycle::kChecking) << "the checks are running";
  };
  Tick();
  EXPECT_EQ(ticks_inside, 0);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(form_.TimerBusy, 0);
}

TEST_F(PageCycleTest, ExceptionInsideAWindowMessageIsLogged) {
  // The debug log is written only when enabled, and the expected text is read back from it.
  core::State().DebugEnabled = 1;
  Receive(QuestionPage());
  // Set after Receive, so the first build succeeds and only the one asked for by the posted
  // message throws "boom".
  view_.fail_builds = true;
  queue_.PostMessage(WM_SHOWPAGEAGAIN, 7, -2);
  Dispatch();
  std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find("Exception sur message msg= 1030 wp= 7 lp= -2 : boom"), std::string::npos)
      << log;
}

TEST_F(PageCycleTest, ClearingThePageIsLoggedInTheLogsOwnText) {
  core::State().DebugEnabled = 1;
  form_.ClearPage();
  const std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find(" lib\u00e9ration composants\n"), std::string::npos) << log;
}

TEST_F(PageCycleTest, IntermediateRepliesOnlyWithASupervisorTerminal) {
  for (int16_t terminal : {0, 3}) {
    SCOPED_TRACE(terminal);
    exchange_.Mailbox.Restart();  // each case a terminal started anew
    core::State().TerminalNumber = terminal;
    // Zeroed so that a length left by the case before cannot pass for an intermediate reply.
    exchange_.Length = 0;
    HeaderSpec header;
    header.reply_mode = [](Bytes& b) { b.Byte(2); };
    Receive(QuestionPage(), header);
    Click(YesBox(), true);
    Tick();
    EXPECT_EQ(exchange_.Length > 0, terminal > 0);
    EXPECT_FALSE(exchange_.Mailbox.ReplyReady()) << "an intermediate reply is not signalled";
    // Nothing has left the page in either case, so the cycle is put back to idle by hand for the
    // next one.
    form_.ClearPage();
    form_.MovePageCycle(PageCycle::kIdle);
  }
}

TEST_F(PageCycleTest, RightClickMovesOnOnlyWhenSwitchedOn) {
  // The question is optional, so the checks cannot hold the page and only the setting and the
  // mouse button decide.
  Receive(QuestionPage('N'));
  core::State().Settings.RightClick = 0;
  form_.FormMouseDown(true);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  core::State().Settings.RightClick = 1;
  form_.FormMouseDown(false);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  form_.FormMouseDown(true);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kEndOfPages);
}

TEST_F(PageCycleTest, FormShowReadsTheMenuTextsOnce) {
  test::TempDir dir;
  // NEXT is given and the guide's text is not, so the test sees both a text from the file and a
  // built-in default.
  dir.Write("VORNP.INI", "[UI]\nNEXT=Page &suivante\nRIGHTCLICK=0\n[COLORS]\nBACKGROUND=255\n");
  core::State().ProgramDir = dir.Path() + "/";
  core::State().TerminalNumber = 999;
  form_.HtmlMode = 1;
  FormStartup shown = form_.FormShow();
  EXPECT_EQ(shown.Caption, u"Roreriri 999");
  EXPECT_TRUE(shown.ConnectVisible);
  EXPECT_EQ(shown.MenuNext, "Page &suivante");
  EXPECT_EQ(shown.MenuGuide, "&Guide");
  EXPECT_EQ(shown.BackgroundColour, 255);
  EXPECT_EQ(core::State().Settings.RightClick, 0);
  EXPECT_EQ(form_.HtmlMode, 0);
  EXPECT_TRUE(view_.idle_screen_shown);
  // A supervisor terminal number without an exchange folder is told at start.
  ASSERT_EQ(ui_.messages.size(), 1u);
  // The accented letter is the single byte E9 here, not a UTF-8 pair. The double blanks are where
  // the folder name would stand.
  EXPECT_EQ(ui_.messages[0].text,
            "Le r\xE9pertoire  est invalide\rThe exchange folder  is invalid");

  // Both values are set so that a second FormShow shows what it touches: the keyboard flag is
  // reset on every call, the page cycle is left alone.
  form_.MovePageCycle(PageCycle::kPageShown);
  form_.TextKeyboardOpen = 1;
  FormStartup again = form_.FormShow();
  EXPECT_EQ(form_.TextKeyboardOpen, 0);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown) << "the one-time part runs once";
  EXPECT_FALSE(again.ShowIdleScreen);
}

// The layout is ready after a whole build only: a build that stopped at a failing
// element leaves it not ready, so the cell size no longer follows the window.
TEST_F(PageCycleTest, LayoutIsReadyOnlyAfterAWholeBuild) {
  Receive(QuestionPage());
  // The third round shows that a whole build after a stopped one makes the layout ready again.
  for (bool stops : {false, true, false}) {
    SCOPED_TRACE(stops);
    view_.stop_builds = stops;
    form_.ClearPage();
    queue_.PostMessage(WM_SHOWPAGEAGAIN, 0, 0);
    Dispatch();
    EXPECT_EQ(form_.LayoutReady, stops ? 0 : 1);
  }
}

TEST_F(PageCycleTest, GridCellsFollowTheWindowOnceLaidOut) {
  core::State().Settings.MinHeight = 1000;
  form_.FormResize(1620, 810);
  EXPECT_EQ(form_.Page.CellWidth, 14) << "not before the layout is ready";
  // No page is built in this test, so the flag is set by hand.
  form_.LayoutReady = 1;
  form_.FormResize(1620, 810);
  EXPECT_EQ(form_.Page.CellWidth, 20);
  // 1000 div 27 is 37. The window's own 810 would give 30, so the larger minimum height decides.
  EXPECT_EQ(form_.Page.CellHeight, 37) << "[SCREEN] MINHEIGHT div 27";
  form_.HtmlMode = 1;
  // Half the earlier window, yet the cell width stays at 20: in HTML mode a resize leaves the
  // cells alone.
  form_.FormResize(810, 405);
  EXPECT_EQ(form_.Page.CellWidth, 20);
}

}  // namespace
}  // namespace vorn::mainform::testing
