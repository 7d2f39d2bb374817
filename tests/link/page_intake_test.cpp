// Reception of page messages through the mailbox and what each mode leaves behind.
#include "link/page_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "support/mailbox_fixtures.h"
#include "support/page_message_builder.h"
#include "support/scale_block_builder.h"

namespace vorn::link {
namespace {

using testkit::Bytes;
using testkit::FullPage;
using testkit::HeaderSpec;

// Drives ReceivePageMessage from the mailbox to the form: a test builds a message with the testkit
// builders, hands it to an exchange, receives it, then compares the result code with what is left
// in the shared state, the form's page and the exchange. The fixture gives the process-wide hooks
// a recording user interface and a fake clock, and takes them back afterwards. Most tests first
// receive a good page, so that a later reminder, refusal or stop has something it could damage.
// The last part walks the form's page cycle through each pair of states, split into legal and
// illegal moves by one table.
class RecordingDialog : public MustAnswerDialog {
 public:
  void ShowModal(const std::u16string& caption, const std::u16string& text) override {
    shown.push_back(caption + u"|" + text);
    // A second request while the dialog is up does not open another.
    if (form) ShowMustAnswerMessage(*form);
  }
  std::vector<std::u16string> shown;
  // While this is null the dialog only records; the fixture sets it so that ShowModal asks for the
  // message again from inside itself.
  Ttermform0* form = nullptr;
};

class PageIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state belongs to the process and outlives a test, so values left by an earlier test have
    // to go before anything else is set up.
    core::ResetStateForTesting();
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    // 1 << 20 is 1,048,576 bytes. The buffer test relies on this size: each buffer the exchange
    // moves on to must have it too.
    exchange_.Buffer.Allocate(1 << 20);
    platform::SetUserInterface(&ui_);
    platform::SetTickSource(&ticks_);
    form_.MustAnswer = &dialog_;
    dialog_.form = &form_;
    // Runs last, when the exchange has its transport and buffer and the form its dialog.
    ResetPageIntake(core::State(), exchange_, form_);
  }
  void TearDown() override {
    // The hooks point at members of this fixture, which die with it; left in place they would
    // dangle until the next SetUp.
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
  }
  void HandOver(const std::vector<uint8_t>& message) {
    testkit::HandOverPageMessage(message, exchange_);
  }
  // Builds a full page that can be told apart from another one by its first text and its sequence
  // number; the dialog text is derived from the same word, so "one" gives "Answer one".
  std::vector<uint8_t> PageWithText(const std::string& first_text, int32_t sequence) {
    testkit::BodySpec body;
    body.texts[0] = first_text;
    body.must_text = u"Answer " + platform::Cp1252ToUtf16(first_text);
    body.caption_yes = u"Oui";
    // The bits of the single-precision float 0.2: exponent field 124 gives 2^-3, the fraction
    // gives 1.6, and 1.6 / 8 = 0.2. The full-page test reads it back as LayoutFactor.
    body.scale_factor_bits = 0x3E4CCCCD;
    body.buttons = [](Bytes& b) { b.Byte(1).Byte(0).Byte(0).Wide(u"x").Byte(0); };
    HeaderSpec header;
    header.sequence = sequence;
    // The full-page test expects this pair to come out as the periodic reply mode with an interval
    // of 2000, so the 2 sent here is multiplied by 1000 on the way.
    header.reply_mode = [](Bytes& b) { b.Byte(3).Hi128(2); };
    return FullPage(body, header);
  }

  platform::RecordingUserInterface ui_;
  platform::FakeTickSource ticks_{1000};
  RecordingDialog dialog_;
  Ttermform0 form_;
  Exchange exchange_;
};

TEST_F(PageIntakeTest, FullPageReplacesThePageAndSharedValues) {
  HandOver(PageWithText("one", 77));
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kFullPage);
  auto& s = core::State();
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_EQ(s.PageSequenceNumber, 77);
  EXPECT_EQ(s.LaunchNumber, -1);
  EXPECT_EQ(s.ReplyMode, core::IntermediateReplyMode::kPeriodic);
  EXPECT_EQ(s.ReplyInterval, 2000);
  EXPECT_EQ(s.PresenceDeleteDelay, 10);
  EXPECT_FLOAT_EQ(s.LayoutFactor, 0.2f);
  EXPECT_EQ(s.UiCaptions[3], u"Oui");
  EXPECT_EQ(s.UiCaptions[11], u" Previous page ");  // not carried by the message
  EXPECT_EQ(s.TextsOnlyMessage, 0);
  EXPECT_EQ(form_.Page.pagetext[0], "one");
  EXPECT_EQ(form_.Page.etis.size(), 1u);
  EXPECT_EQ(form_.Page.CellHeight, 15);
}

// The message, its captions and the buttons' captions go through the state and the
// exchange the intake is given, never the process's.
TEST_F(PageIntakeTest, WorksOnTheGivenStateAndExchangeOnly) {
  // A second state and exchange next to the fixture's. The values sent (9, "Oui") and the preset
  // caption "Retour" serve as markers: finding one in the process's state would show that the
  // intake had reached past its arguments.
  core::SharedState own;
  Exchange own_exchange;
  own_exchange.Transport = std::make_unique<link::MailboxTransport>(own_exchange);
  own_exchange.Buffer.Allocate(1 << 20);
  own.UiCaptions[11] = u"Retour";
  testkit::BodySpec body;
  body.caption_yes = u"Oui";
  // The third byte is 1 here and 0 in PageWithText. With it the button does not keep the caption
  // sent, "ignored", but takes entry 11 of the given state's captions, which is why that entry is
  // set before the message is received.
  body.buttons = [](Bytes& b) { b.Byte(1).Byte(0).Byte(1).Wide(u"ignored").Byte(0); };
  HeaderSpec header;
  header.sequence = 9;
  testkit::HandOverPageMessage(FullPage(body, header), own_exchange);
  EXPECT_EQ(ReceivePageMessage(own, own_exchange, form_), ReceiveResult::kFullPage);
  EXPECT_EQ(own.PageSequenceNumber, 9);
  EXPECT_EQ(own.UiCaptions[3], u"Oui");
  EXPECT_FALSE(own_exchange.Mailbox.PageWaiting());
  ASSERT_EQ(form_.Page.etis.size(), 1u);
  EXPECT_EQ(form_.Page.etis[0].Caption, u"Retour");

  auto& process = core::State();
  EXPECT_NE(process.PageSequenceNumber, 9);
  EXPECT_NE(process.UiCaptions[3], u"Oui");
  // The fixture's exchange was handed nothing, and its read position shows that nothing tried to
  // read from it either.
  EXPECT_EQ(exchange_.ReadPos, 0);
}

TEST_F(PageIntakeTest, ReminderBeepsAndShowsThePreviousTextsOnce) {
  HandOver(PageWithText("one", 1));
  ReceivePageMessage(core::State(), exchange_, form_);
  HeaderSpec reminder;
  reminder.sequence = 2;
  reminder.mode = 1;
  // A reminder is a header alone, with no body after it, so whatever is shown has to come from the
  // page received before.
  HandOver(testkit::Header(reminder).Data());
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kReminder);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_EQ(ui_.beeps, std::vector<unsigned>{0});
  // Exactly one entry, although ShowModal requests the message again while it is up: without the
  // guard against a nested request the list would grow with each inner call.
  EXPECT_EQ(dialog_.shown, std::vector<std::u16string>{u" WARNING |Answer one"});
  EXPECT_EQ(form_.Page.pagetext[0], "one");
  EXPECT_EQ(form_.Page.etis.size(), 1u);
  // The reply must echo the reminder's own sequence number.
  EXPECT_EQ(core::State().PageSequenceNumber, 2);
}

TEST_F(PageIntakeTest, TextsOnlyMessageUpdatesTheTextsAndIsDropped) {
  HandOver(PageWithText("one", 1));
  ReceivePageMessage(core::State(), exchange_, form_);
  // Mode 2 still travels with a complete body, unlike the reminder's bare header; only the texts
  // of that body reach the page.
  HeaderSpec texts_only;
  texts_only.mode = 2;
  testkit::BodySpec body;
  body.texts[0] = "new";
  HandOver(FullPage(body, texts_only));
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kTextsOnly);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_EQ(core::State().TextsOnlyMessage, 1);
  EXPECT_EQ(form_.Page.pagetext[0], "new");
  EXPECT_EQ(form_.Page.etis.size(), 1u);
}

// A refused message is dropped, the form keeps its page, and the sender learns why.
TEST_F(PageIntakeTest, RefusedMessagesAreDroppedAndTheSenderTold) {
  HandOver(PageWithText("one", 1));
  ReceivePageMessage(core::State(), exchange_, form_);
  HeaderSpec other;
  other.version = "2.50Z";
  HandOver(FullPage({}, other));
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kRefused);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_TRUE(exchange_.Mailbox.PageRefused());
  // The sender's version comes first and the terminal's own second, so a message marked 2.50Z met
  // by a 2.51A terminal reads "2.50Z/2.51A".
  EXPECT_EQ(exchange_.Mailbox.TakeRefusal(), "Vorn/Roreriri version conflict 2.50Z/2.51A");

  // This message fails later than the one before: its header is acceptable and the fault, a scale
  // count of 200, lies in the body. The checks below show that a header already read must not
  // leave its sequence number in the state, nor a half-read body its texts in the page.
  testkit::BodySpec broken;
  broken.scales = [](Bytes& b) { b.Byte(200); };
  HandOver(FullPage(broken));
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kRefused);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  const std::string refusal = exchange_.Mailbox.TakeRefusal();
  EXPECT_NE(refusal.find("the scale count 200"), std::string::npos) << refusal;
  EXPECT_EQ(core::State().PageSequenceNumber, 1);
  EXPECT_EQ(form_.Page.pagetext[0], "one");
}

TEST_F(PageIntakeTest, StopSignalLeavesEverythingAsItWas) {
  HandOver(PageWithText("one", 1));
  ReceivePageMessage(core::State(), exchange_, form_);
  // The next run's first page, posted after a stop that the terminal has not seen yet.
  exchange_.Mailbox.Stop();
  HandOver(PageWithText("two", 2));
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kStopped);
  // The poll still reports something to receive, since a stop is neither consumed by the receive
  // nor allowed to swallow the page waiting behind it.
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_EQ(core::State().PageSequenceNumber, 1);
  // The stop is noticed before any byte of page two is read, so the later receive can start from
  // the beginning of the message.
  EXPECT_EQ(exchange_.ReadPos, 0);
  EXPECT_EQ(form_.Page.pagetext[0], "one");
  // Clearing the signal drops only the stop: the page posted after it is still in the mailbox, and
  // the next receive takes it.
  ClearStopSignal(core::State(), exchange_);
  EXPECT_EQ(ReceivePageMessage(core::State(), exchange_, form_), ReceiveResult::kFullPage);
  EXPECT_EQ(form_.Page.pagetext[0], "two");
}

// A page's texts, rich and wide, are not copied: the page keeps the buffer its message
// came in, and the exchange goes on in another, the buffer of the page before when
// nothing else holds it.
TEST_F(PageIntakeTest, TextsStayInTheBufferTheirMessageCameIn) {
  auto& s = core::State();
  auto page = [](const std::string& text, int32_t sequence) {
    testkit::BodySpec body;
    body.rich_texts = [text](Bytes& b) {
      b.HighFirst(1).Byte(1).Many({3, 4, 2}).Byte(40).Byte(3).Byte(0).Wide(u"").Byte(0).Byte(0);
      // The rich text goes out as its length and then its bytes, without a terminator; "{\rtf1
      // one}" is sent as 11 and eleven characters.
      b.Int32(int32_t(text.size())).Chars(text);
    };
    // A check-all-that-apply block of one item: its name and four hints.
    body.cata_blocks = [](Bytes& b) {
      b.Byte(1).HighFirst(1).Byte(3).Byte(1).Byte(0);
      b.Byte(0).Byte(6).Byte(9).Byte(2);
      b.Byte(0).Byte('N').Byte(2);
      // Hints two and three are empty but still sent, so that h4 keeps its place; the check on
      // xaid below expects all four strings, the blanks included.
      b.Byte(0).Wide(u"item").Wide(u"h1").Wide(u"").Wide(u"").Wide(u"h4");
      b.HighFirst(1).HighFirst(1);
    };
    HeaderSpec header;
    header.sequence = sequence;
    return FullPage(body, header);
  };
  // Tells whether a text lies wholly inside a buffer. Its end may equal the buffer's end, as both
  // are one past the last byte.
  auto in = [](const PageRichText& text, const core::LargeBuffer& buffer) {
    const auto* at = reinterpret_cast<const uint8_t*>(text.bytes().data());
    return at >= buffer.Data() && at + text.bytes().size() <= buffer.Data() + buffer.Size();
  };
  const uint8_t* first_buffer = exchange_.Buffer.Data();
  HandOver(page("{\\rtf1 one}", 1));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  ASSERT_TRUE(form_.Page.message_buffer);
  EXPECT_EQ(form_.Page.message_buffer->Data(), first_buffer);
  EXPECT_TRUE(in(form_.Page.rtf[0].Text, *form_.Page.message_buffer));
  const PageText name = form_.Page.BlockItemNames.at(0).at(0);
  EXPECT_EQ(name, u"item");
  // The name is compared by address, not only by content: an end that falls within the message's
  // buffer shows that the name points into it instead of owning a copy.
  EXPECT_GT(name.end(), form_.Page.message_buffer->Data());
  EXPECT_LE(name.end(), form_.Page.message_buffer->Data() + form_.Page.message_buffer->Size());
  EXPECT_EQ(link::ToStrings(form_.Page.xaid.at(0).at(0)),
            (std::vector<std::u16string>{u"h1", u"", u"", u"h4"}));
  EXPECT_FALSE(form_.Page.message_copy);
  // The page now owns the buffer its message came in, so the exchange must have moved to another
  // of the same size; otherwise the next message would overwrite the texts on screen.
  EXPECT_NE(exchange_.Buffer.Data(), first_buffer);
  EXPECT_EQ(exchange_.Buffer.Size(), size_t(1) << 20);

  // The next message, the reply, a reminder, a refused message: the page's text stays.
  const uint8_t* second_buffer = exchange_.Buffer.Data();
  // Page two is handed over but not received here; the reminder handed over after it is what the
  // next receive returns. The check in between shows that a message merely arriving leaves the
  // page's text alone.
  HandOver(page("{\\rtf1 two}", 2));
  EXPECT_EQ(form_.Page.rtf[0].Text.bytes(), "{\\rtf1 one}");
  HeaderSpec reminder;
  reminder.mode = 1;
  HandOver(testkit::Header(reminder).Data());
  EXPECT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kReminder);
  HandOver(FullPage({}, HeaderSpec{.version = "2.50Z"}));
  EXPECT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kRefused);
  // Neither the reminder nor the refusal makes a page, so no buffer changes hands and the exchange
  // stays on its second one.
  EXPECT_EQ(exchange_.Buffer.Data(), second_buffer);
  EXPECT_EQ(form_.Page.rtf[0].Text.bytes(), "{\\rtf1 one}");

  // The buffer of the page replaced takes the exchange; a copy of a page keeps its buffer
  // out of the exchange.
  HandOver(page("{\\rtf1 two}", 2));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  EXPECT_EQ(form_.Page.rtf[0].Text.bytes(), "{\\rtf1 two}");
  // The two buffers have swapped: page two keeps the second, and the first, released when page one
  // was replaced, is back in the exchange.
  EXPECT_EQ(exchange_.Buffer.Data(), first_buffer);
  // The copy shares the second buffer with the form's page, so replacing that page does not free
  // it.
  const PageState kept = form_.Page;
  HandOver(page("{\\rtf1 three}", 3));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  // Page three came in the first buffer and keeps it, and the copy still holds the second, so the
  // exchange needs a third.
  EXPECT_NE(exchange_.Buffer.Data(), second_buffer);
  EXPECT_EQ(exchange_.Buffer.Size(), size_t(1) << 20);
  // Message four is written but never received. Had the exchange reused a buffer that is still
  // held, its bytes would now show up in one of the two texts compared below.
  HandOver(page("{\\rtf1 four}", 4));
  EXPECT_EQ(kept.rtf[0].Text.bytes(), "{\\rtf1 two}");
  EXPECT_EQ(form_.Page.rtf[0].Text.bytes(), "{\\rtf1 three}");
}

// The answer tables go on from page to page: a page shows none of the answers written on
// the pages before it, in the cells the page had or anywhere else, whatever came between
// (a refused message, a texts-only one).
TEST_F(PageIntakeTest, APageShowsNoAnswerOfThePagesBeforeIt) {
  auto& s = core::State();
  auto profile = [](int products, const std::vector<int>& answers, int32_t sequence) {
    testkit::ProfileSpec spec;
    spec.products = products;
    spec.attributes.assign(answers.size(), testkit::AttributeSpec{});
    spec.answers.assign(size_t(products), answers);
    testkit::BodySpec body;
    body.scale_block = testkit::ProfileBlock(spec);
    HeaderSpec header;
    header.sequence = sequence;
    return FullPage(body, header);
  };
  auto cell = [](int product, int attribute) {
    // Flat position of a cell: rows are kAttributeCapacity wide whatever the size of the page, so
    // a cell keeps its position from one page to the next.
    return size_t(product) * kAttributeCapacity + size_t(attribute);
  };
  HandOver(profile(5, {7, 7, 7, 7, 7, 7}, 1));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  // The last cell of the 5 x 6 page. Reading 7 there proves that the presets reached the tables;
  // without that, finding them empty later would prove nothing.
  ASSERT_EQ(form_.Page.Answer1(4, 5), 7);
  // What the page's controls write, and a cell far past the page's own.
  PageState& big = form_.Page;
  for (int p = 0; p < 5; ++p) {
    for (int a = 0; a < 6; ++a) {
      big.Answer1(p, a) = 9;
      big.Answer2(p, a) = 9;
      big.IntensityValues[cell(p, a)] = 9.5f;
    }
  }
  // These lie outside the 5 x 6 cells of the page, so a clean-up limited to the page's own
  // products and attributes would miss them.
  big.Answer1(kProductCapacity - 1, kAttributeCapacity - 1) = 1;
  big.Answer2(kProductCapacity - 1, 0) = 1;
  big.IntensityValues[cell(kProductCapacity - 1, kAttributeCapacity - 1)] = 1;

  HeaderSpec other;
  other.version = "2.50Z";
  HandOver(FullPage({}, other));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kRefused);
  exchange_.Mailbox.TakeRefusal();
  // A one-cell page comes between, so that the tables written above are handed on by the page
  // after it and not at once.
  HandOver(profile(1, {0}, 2));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  HeaderSpec texts_only;
  texts_only.mode = 2;
  texts_only.sequence = 3;
  HandOver(FullPage({}, texts_only));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kTextsOnly);

  // This page takes the tables the big page wrote in.
  HandOver(profile(1, {3, 4}, 4));
  ASSERT_EQ(ReceivePageMessage(s, exchange_, form_), ReceiveResult::kFullPage);
  const PageState& page = form_.Page;
  ASSERT_EQ(page.AnswerMatrix.size(), size_t(kProductCapacity) * kAttributeCapacity);
  EXPECT_EQ(page.Answer1(0, 0), 3);
  EXPECT_EQ(page.Answer1(0, 1), 4);
  std::vector<size_t> left;
  for (size_t i = 0; i < page.AnswerMatrix.size(); ++i) {
    // Cells (0, 0) and (0, 1) hold the presets 3 and 4, but only in AnswerMatrix; the other two
    // tables must be zero there as well.
    const bool preset = i == cell(0, 0) || i == cell(0, 1);
    if ((!preset && page.AnswerMatrix[i] != 0) || page.AnswerMatrix2[i] != 0 ||
        page.IntensityValues[i] != 0) {
      // Positions are collected instead of failing one by one, so that a failure lists all the
      // leftover cells in a single message.
      left.push_back(i);
    }
  }
  EXPECT_EQ(left, std::vector<size_t>{})
      << "cells [product x " << kAttributeCapacity << " + attribute] still holding an answer";
}

TEST_F(PageIntakeTest, ResetClearsTheIntake) {
  exchange_.Mailbox.CallOperator();
  exchange_.Mailbox.Stop();
  // The form is led to kAccepted one legal move at a time, because a direct jump from kIdle would
  // trip the assertion in checked builds.
  for (PageCycle to : {PageCycle::kPageShown, PageCycle::kEndOfPages, PageCycle::kAccepted}) {
    form_.MovePageCycle(to);
  }
  ResetPageIntake(core::State(), exchange_, form_);
  EXPECT_FALSE(exchange_.Mailbox.OperatorCalled());
  EXPECT_FALSE(exchange_.Mailbox.StopRaised());
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kIdle);
}

// The page cycle's moves, each from a state reached along moves the form makes: those
// the form's steps make go, any other is a fault the checked builds stop at (a release
// build leaves the state as it was).
struct CycleState {
  PageCycle state;
  const char* name;
  std::vector<PageCycle> path;  // from kIdle
  std::vector<PageCycle> next;  // the states the form's steps move it to
};
// Six states make 36 ordered pairs, of which 12 are listed as legal. Only kIdle may move to
// itself, and kChecking leads back to kEndOfPages alone. A new state needs its own row here, or
// its moves go untested.
const std::vector<CycleState> kCycleStates = {
    {PageCycle::kIdle, "kIdle", {}, {PageCycle::kIdle, PageCycle::kPageShown}},
    {PageCycle::kPageShown,
     "kPageShown",
     {PageCycle::kPageShown},
     {PageCycle::kEndOfPages, PageCycle::kIdle}},
    {PageCycle::kEndOfPages,
     "kEndOfPages",
     {PageCycle::kPageShown, PageCycle::kEndOfPages},
     {PageCycle::kChecking, PageCycle::kAccepted, PageCycle::kPageShown, PageCycle::kIdle}},
    {PageCycle::kChecking,
     "kChecking",
     {PageCycle::kPageShown, PageCycle::kEndOfPages, PageCycle::kChecking},
     {PageCycle::kEndOfPages}},
    {PageCycle::kAccepted,
     "kAccepted",
     {PageCycle::kPageShown, PageCycle::kEndOfPages, PageCycle::kAccepted},
     {PageCycle::kReplying, PageCycle::kIdle}},
    {PageCycle::kReplying,
     "kReplying",
     {PageCycle::kPageShown, PageCycle::kEndOfPages, PageCycle::kAccepted, PageCycle::kReplying},
     {PageCycle::kIdle}},
};

// Runs `check` on each ordered pair of states with a form of its own, so that one move cannot
// affect the next. The last argument is the text the assertion prints, such as "page cycle: kIdle
// to kChecking".
template <typename Check>
void ForEachCycleMove(const Check& check) {
  for (const CycleState& from : kCycleStates) {
    for (const CycleState& to : kCycleStates) {
      SCOPED_TRACE(std::string(from.name) + " to " + to.name);
      Ttermform0 form;
      for (PageCycle step : from.path) form.MovePageCycle(step);
      // If the path does not lead to the expected state, the function returns here and the
      // remaining pairs are not tried, since `legal` would be judged from the wrong state.
      ASSERT_EQ(form.PageCycleState(), from.state);
      const bool legal = std::find(from.next.begin(), from.next.end(), to.state) != from.next.end();
      check(form, from.state, to.state, legal,
            std::string("page cycle: ") + from.name + " to " + to.name);
    }
  }
}

TEST(PageCycleTest, TheFormsMovesGo) {
  ForEachCycleMove([](Ttermform0& form, PageCycle, PageCycle to, bool legal, const std::string&) {
    if (!legal) return;
    form.MovePageCycle(to);
    EXPECT_EQ(form.PageCycleState(), to);
  });
}

#if VORN_ASSERTIONS
TEST(PageCycleDeathTest, EveryOtherMoveAsserts) {
  ForEachCycleMove(
      [](Ttermform0& form, PageCycle, PageCycle to, bool legal, const std::string& what) {
        if (legal) return;
        // The move runs in a child process, so the abort does not end the test run. `what` holds
        // only letters, spaces and a colon and can go into the pattern as it is; the parentheses
        // around it are literal and need the escapes.
        EXPECT_DEATH(form.MovePageCycle(to), "assertion failed: .*\\(" + what + "\\)");
      });
}
#else
TEST(PageCycleTest, AReleaseBuildMakesNoOtherMove) {
  ForEachCycleMove(
      [](Ttermform0& form, PageCycle from, PageCycle to, bool legal, const std::string&) {
        if (legal) return;
        form.MovePageCycle(to);
        EXPECT_EQ(form.PageCycleState(), from);
      });
}
#endif

}  // namespace
}  // namespace vorn::link
