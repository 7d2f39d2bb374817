// The page reply, against bytes written by hand from the reply's layout.
#include "mainform/page_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/clock.h"
#include "support/mailbox_fixtures.h"

namespace vorn::mainform {
namespace {

using link::PageState;
using Bytes = std::vector<uint8_t>;

// Sequence 0x01020304, "2.51A", launch -1, 1500 ms on the page.
const Bytes kHeader = {0x04, 0x03, 0x02, 0x01, 0x05, '2',  '.',  '5',  '1',
                       'A',  0xFF, 0xFF, 0xFF, 0xFF, 0xDC, 0x05, 0x00, 0x00};

// The three numbers are the ones spelled out in kHeader, so a reply encoded with this context
// starts with those 18 bytes. An empty std::function throws when called, so a test whose page
// draws random answers must pass its own.
ReplyContext Context(std::function<int32_t(int32_t)> random = {}) {
  ReplyContext c;
  c.PageSequenceNumber = 0x01020304;
  c.LaunchNumber = -1;
  c.MillisecondsOnPage = 1500;
  c.Random = std::move(random);
  return c;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The reply after its header and page number byte.
Bytes Answers(PageState& page, std::function<int32_t(int32_t)> random = {}) {
  // Every page goes out as page 1, and 18 header bytes plus the page number are cut off, so an
  // expected list starts at the first answer byte. The page is not const because encoding writes
  // to it: ReplyPageNo, and ListChosenEntry on a test page.
  Bytes reply = EncodePageReply(page, 1, Context(std::move(random)));
  EXPECT_GE(reply.size(), kHeader.size() + 1);
  return Bytes(reply.begin() + long(kHeader.size() + 1), reply.end());
}

class PageReplyTest : public ::testing::Test {
 protected:
  // The state is global to the process, and tests here write to it, so each starts from a reset
  // one.
  void SetUp() override { core::ResetStateForTesting(); }
};

// With no elements, nothing stands between the page number and AnswerOrder. The page number given
// to the encoder is also kept in the page, as ReplyPageNo.
TEST_F(PageReplyTest, EmptyPage) {
  PageState page;
  page.AnswerOrder = 6;
  EXPECT_EQ(EncodePageReply(page, 2, Context()), Concat({kHeader, {0x02, 0x06}}));
  EXPECT_EQ(page.ReplyPageNo, 2);
}

// The answers sent before a pause close a reply with its sum, and only for the page the
// panelist has: a page message still waiting, or a reply already handed over, stays as
// it is (written over, the waiting message would come back as the new page's reply).
TEST_F(PageReplyTest, SendCurrentPageAnswersRepliesOnlyForThePageShown) {
  using Channel = core::PageChannel::State;
  // The page has to be taken before its reply can be begun. A reply begun but not handed over must
  // still be written.
  const auto begun = [](core::PageChannel& m) {
    testkit::MoveToPageTaken(m);
    m.BeginReply();
  };
  const struct Case {
    const char* what;
    std::function<void(core::PageChannel&)> move;
    bool written;
  } cases[] = {
      {"the page taken", testkit::MoveToPageTaken, true},
      {"its reply begun", begun, true},
      {"nothing in the Mailbox", [](core::PageChannel&) {}, false},
      {"the next page waiting", [](core::PageChannel& m) { m.Post(); }, false},
      {"the reply handed over", testkit::HandOverReply, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so the loop resets the state itself to keep one case out
    // of the next.
    core::ResetStateForTesting();
    auto& s = core::State();
    link::Exchange exchange;  // each case a terminal started anew
    exchange.Transport = std::make_unique<link::MailboxTransport>(exchange);
    exchange.Buffer.Allocate(4096);
    // A marker for the cases that must write nothing: the exchange has to come back as seven bytes
    // of 0xAA, so a changed length shows as well as a changed byte.
    std::fill_n(exchange.Data(), 64, uint8_t(0xAA));
    exchange.Length = 7;
    s.PageSequenceNumber = 0x01020304;
    s.LaunchNumber = -1;
    // 11500 less the PageShownTick of 10000 gives the 1500 ms that kHeader carries as DC 05.
    platform::FakeTickSource ticks(11500);
    platform::SetTickSource(&ticks);
    link::Ttermform0 form;
    form.PageShownTick = 10000;
    form.Page.AnswerOrder = 6;
    form.Page.CurrentPageNo = 2;
    c.move(exchange.Mailbox);
    // Read after the move, so the comparison below shows what the send did and not what the setup
    // did.
    const Channel before = exchange.Mailbox.Current();
    SendCurrentPageAnswers(s, exchange, form);
    // The clock is a local of this loop pass; the global pointer to it must be gone before it is
    // destroyed.
    platform::SetTickSource(nullptr);
    Bytes written(exchange.Data(), exchange.Data() + exchange.Length);
    if (c.written) {
      // The last four bytes are the sum of all bytes before them, low byte first: the header adds
      // up to 1523, page number 2 and order 6 make it 1531, which is 0x05FB.
      EXPECT_EQ(written, Concat({kHeader, {0x02, 0x06}, {0xFB, 0x05, 0x00, 0x00}}));
      EXPECT_TRUE(exchange.Mailbox.ReplyReady());
    } else {
      EXPECT_EQ(written, Bytes(7, 0xAA));
      EXPECT_EQ(exchange.Mailbox.Current(), before);
    }
  }
}

// The length byte counts characters, not bytes. The field holds Width * Lines = 20 characters
// whatever was typed, so "abc" is followed by 17 zero characters, 34 bytes, and then the order
// byte.
TEST_F(PageReplyTest, WideTextPaddedToItsField) {
  PageState page;
  link::TextEntry entry;
  entry.TextKind = core::TextInputKind::kWide;
  entry.Width = 10;
  entry.Lines = 2;
  entry.WideText = u"abc";
  page.en_tx = {entry};
  page.EntxCount = 1;
  Bytes expected =
      Concat({kHeader, {0x01, 0x03, 'a', 0x00, 'b', 0x00, 'c', 0x00}, Bytes(17 * 2, 0x00), {0x00}});
  EXPECT_EQ(EncodePageReply(page, 1, Context()), expected);
}

TEST_F(PageReplyTest, TimeIntensitySamplesOfTheSection) {
  PageState page;
  page.ScaleBlockCount = 1;
  auto& e = page.echellem;
  e.ScaleType = core::ScaleTypeCode{50};
  e.ProductCount = 1;
  e.AttributeCount = 1;
  e.Option5 = 1;
  e.Option6 = 2;
  e.CurrentAttribute = 1;
  e.CurrentProduct = 1;
  page.ptim.TiDefaultDuration = 10;
  page.ptim.TiStartOffset = 0;
  page.ptim.TiInterval = 500;
  // Duration 10 at interval 500 gives 10 * 1000 / 500 + 1 = 21 samples, the first and the last
  // moment both included.
  page.TiBufferSize = 21;
  page.TiSampleBuffers[0].assign(1, {});
  uint8_t* samples = page.TiSamples(0, 0);
  ASSERT_NE(samples, nullptr);
  // Each sample has its own value, 1 to 21, so one that is lost, doubled or out of place shows in
  // the reply.
  for (int i = 0; i < 21; ++i) samples[i] = uint8_t(i + 1);
  Bytes expected = Concat({kHeader,
                           {0x01, 0x01, 0x02, 0x01, 0x01},
                           {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                            0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15},
                           {0x00}});
  EXPECT_EQ(EncodePageReply(page, 1, Context()), expected);
}

// The reply groups answers by element kind in a fixed order, whatever order the page was filled
// in. Nearly every element gets its own values so that its bytes can be told apart. The timed
// samples come after the order byte, so that byte does not always end a reply.
TEST_F(PageReplyTest, UntouchedAndGivenAnswersOfTheSimpleElements) {
  PageState page;
  page.scaleitem.resize(1);  // never touched: 0
  page.scalecell.resize(1);
  page.scalecell[0].Answer = 7;
  link::PairItem pair;
  pair.Count = 2;
  // The two sides are sent in turn, pair by pair: 1, 2, then 3, 4, with Option1 behind them.
  pair.FirstAnswer = {1, 3};
  pair.SecondAnswer = {2, 4};
  pair.Option1 = 9;
  page.pairitem = {pair};
  link::TestItem two_choice;
  two_choice.TestKind = core::TestKindCode::kYesNoOrRIndex;
  two_choice.Answer = 99;
  link::TestItem choose;
  choose.TestKind = core::TestKindCode{2};
  choose.Count = 3;
  // Flags by position become one-based codes: {1, 0, 1} is sent as 1 and 3, after the count of 2.
  choose.CodeAnswers = {1, 0, 1};
  choose.CheckedCount = 2;
  page.testitem = {two_choice, choose};
  link::RoundRobin rr;
  rr.PairAnswer = {2, 1, 0};
  page.roundrobin = {rr};
  link::RankItem rank;
  rank.Ranks = {3, 1, 2};
  page.rankitem = {rank};
  page.etis.resize(2);
  page.etis[0].Answer = 1;  // a check box (kind 0) sends its byte too
  page.etis[1].Kind = core::SymbolButtonKind::kNextPage;
  page.yesnoitem.resize(1);  // none: 2
  link::TimedItem timed;
  timed.Duration = 1;
  timed.Interval = 500;
  timed.Samples = {5, 6, 0};
  page.timeditem = {timed};
  EXPECT_EQ(Answers(page), (Bytes{0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x09,  // page answers
                                  0x63, 0x00, 0x02, 0x01, 0x03,              // tests
                                  0x02, 0x01, 0x00, 0x03, 0x01, 0x02,        // pairs, ranks
                                  0x01, 0x00, 0x02, 0x00,  // buttons, yes/no, order
                                  0x05, 0x06, 0x00}));     // timed samples
}

// A list with its entries in natural order, 1 to `items`, and one row of unchecked flags for each
// product. Tests then change only what they are about.
PageState ListPage(uint8_t mode, int items, int products) {
  PageState page;
  link::ChoiceList list;
  list.ListMode = core::ChoiceListMode{mode};
  list.ItemCount = items;
  list.ProductCount = uint8_t(products);
  page.ch_att2 = {list};
  page.ListItemOrder.resize(size_t(items));
  for (int i = 0; i < items; ++i) page.ListItemOrder[size_t(i)] = i + 1;
  page.ListPresets.assign(size_t(products), Bytes(size_t(items), 0));
  return page;
}

TEST_F(PageReplyTest, ChoiceListAnswers) {
  PageState multiple = ListPage(0, 4, 2);
  multiple.ListItemOrder = {3, 1, 4, 2};
  // Flags go by shown position, and codes are looked up in ListItemOrder: positions 1, 2 and 4 of
  // {3, 1, 4, 2} send 3, 1, 2. The count takes two bytes, its half and its remainder, so 3 is sent
  // as 1, 1. The second product has nothing checked and sends only a zero count.
  multiple.ListPresets[0] = {1, 1, 0, 1};
  EXPECT_EQ(Answers(multiple), (Bytes{0x01, 0x01, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00}));

  PageState single = ListPage(2, 4, 2);
  single.ListItemOrder = {3, 1, 4, 2};
  // The chosen entry is a one-based position: the third of {3, 1, 4, 2} is code 4. It is sent for
  // both products, each time as a count of 1 and a code of two bytes, high byte first.
  single.ListChosenEntry = 3;
  EXPECT_EQ(Answers(single), (Bytes{0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x04, 0x00}));

  // With nothing chosen the count is still 1, and the code is 0.
  PageState none = ListPage(3, 4, 1);
  EXPECT_EQ(Answers(none), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00}));

  // More checked entries than the count bytes carry: the first 511 are sent.
  PageState many = ListPage(0, 600, 1);
  // The count bytes hold at most 2 * 255 + 1 = 511, sent as FF 01. A code here is one byte, so the
  // last one, 511, keeps only its low byte, FF.
  many.ListPresets[0].assign(600, 1);
  Bytes reply = Answers(many);
  ASSERT_EQ(reply.size(), 2 + 511 + 1u);
  EXPECT_EQ(reply[0], 0xFF);
  EXPECT_EQ(reply[1], 0x01);
  EXPECT_EQ(reply[2 + 510], uint8_t(511));
}

TEST_F(PageReplyTest, CataBlockRowsCarryCountAndCodesHighFirst) {
  PageState page;
  link::CataBlock block;
  block.QuestionCount = 2;
  block.ItemCount = 3;
  block.ItemOrder = {2, 300, 1};
  // One row for each question, with a flag for each item in shown order. The first row sends a
  // count of 2 and the codes 2 and 300, the latter as 01 2C. The count is a plain two-byte number
  // here, unlike the halved count of a choice list.
  block.Answers = {{1, 1, 0}, {0, 0, 0}};
  page.catablock = {block};
  link::CataBlock no_questions;  // one row all the same
  no_questions.ItemCount = 1;
  no_questions.ItemOrder = {1};
  no_questions.Answers = {{1}};
  page.catablock.push_back(no_questions);
  EXPECT_EQ(Answers(page), (Bytes{0x00, 0x02, 0x00, 0x02, 0x01, 0x2C, 0x00, 0x00,  //
                                  0x00, 0x01, 0x00, 0x01, 0x00}));
}

TEST_F(PageReplyTest, TestPageSendsRandomAnswersInTheFormsTheReaderReads) {
  PageState page = ListPage(0, 4, 1);
  page.TestPageFlag = 1;
  page.ListItemOrder = {3, 1, 4, 2};
  link::CataBlock block;
  block.ItemCount = 3;
  block.ItemOrder = {2, 300, 1};
  block.Answers = {{0, 0, 0}};
  page.catablock = {block};
  page.ScaleBlockCount = 1;
  page.echellem.ScaleType = core::ScaleTypeCode::kNumeric;
  page.echellem.ProductCount = 1;
  page.echellem.AttributeCount = 2;
  page.AttributeScales = {"", "3/0/10"};
  core::State().TerminalNumber = 0;
  std::vector<int32_t> asked;
  // Stands in for chance: it notes each range asked for and returns the highest index, n - 1, so
  // the last entry of each order is picked.
  auto last = [&asked](int32_t n) {
    asked.push_back(n);
    return n - 1;
  };
  EXPECT_EQ(Answers(page, last), (Bytes{0x00, 0x00, 0x00, 0x00,  // block options
                                        0x01, 0x01, 0x01,        // numeric, then rated
                                        0x00, 0x01, 0x00, 0x01,  // one random column: code 1
                                        0x00, 0x01, 0x02,        // one random entry: code 2
                                        0x00}));
  // Checked before the second encoding, which would add to the list. The block's 3 items are asked
  // for before the list's 4 entries, and the scale answers ask for nothing. ListChosenEntry then
  // holds the drawn index 3 as position 4.
  EXPECT_EQ(asked, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(page.ListChosenEntry, 4);

  page.ch_att2[0].ListMode = core::ChoiceListMode::kSingleChoice;
  Bytes single = Answers(page, last);
  // Only the tail differs from the multiple list: the same entry, code 2, now takes two bytes.
  EXPECT_EQ(Bytes(single.end() - 5, single.end()), (Bytes{0x00, 0x01, 0x00, 0x02, 0x00}));
}

TEST_F(PageReplyTest, ProfileAnswersFollowTheMessageOrderOfAttributes) {
  PageState page;
  page.ScaleBlockCount = 1;
  auto& e = page.echellem;
  e.ScaleType = core::ScaleTypeCode::kNumeric;
  e.ProductCount = 1;
  e.AttributeCount = 2;
  // Position 1 shows attribute 2 of the message (rated), position 2 attribute 1 (numeric).
  e.AttributeOrder[0] = 2;
  e.AttributeOrder[1] = 1;
  // Scales and answers go by shown position, while the reply goes by message attribute. Attribute
  // 1 stands at position 2, so its numeric answer is sent first, Answer2 as the high byte and
  // Answer1 as the low one: 12 34. The rated 05 follows in one byte.
  page.AttributeScales = {"3/0/10", ""};
  page.Answer1(0, 0) = 0x05;
  page.Answer1(0, 1) = 0x34;
  page.Answer2(0, 1) = 0x12;
  EXPECT_EQ(Answers(page), (Bytes{0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x05, 0x00}));
}

TEST_F(PageReplyTest, NappingSheetAnswers) {
  PageState page;
  page.ScaleBlockCount = 1;
  auto& e = page.echellem;
  e.NappingSheet = 1;
  e.ScaleType = core::ScaleTypeCode::kEndBars;
  e.ProductCount = 2;
  e.AttributeCount = 2;
  page.AttributeScales = {"4", "4"};  // a napping sheet takes one byte per axis whatever
  page.Answer1(0, 0) = 10;
  page.Answer1(0, 1) = 20;
  page.Answer1(1, 0) = 30;
  page.Answer1(1, 1) = 40;
  e.MaxGroups = 2;
  e.ProductGroup = {1, 0};
  e.GraduatedAxes = 1;
  e.AxisMin = {-5, 0, 0};
  e.AxisMax = {300, 10, 0};
  e.AxisNamesEditable = 1;
  e.AxisNames = {u"X", u"Y", u""};
  e.GroupsNamed = 1;
  e.GroupNames = {u"G1", u"G2"};
  e.ProductsNamed = 1;
  e.ProductNames = {u"p", u""};
  // Mark numbers take two bytes, high byte first, so 5000 is 13 88 and -1 is FF FF, while the
  // characters of the text go low byte first. An empty text still sends its length of 0.
  e.NappingMarks = {{1, 2, 5000, -1, u"ab"}, {2, 1, 300, 9999, u""}};
  EXPECT_EQ(Answers(page),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0x0A, 0x14, 0x1E, 0x28, 0x01, 0x00,        //
                   0xFF, 0xFB, 0x01, 0x2C, 0x01, 'X',  0x00,                          // axis 1
                   0x00, 0x00, 0x00, 0x0A, 0x01, 'Y',  0x00,                          // axis 2
                   0x02, 'G',  0x00, '1',  0x00, 0x02, 'G',  0x00, '2',  0x00,        // groups
                   0x01, 'p',  0x00, 0x00,                                            // products
                   0x02,                                                              // marks
                   0x01, 0x02, 0x13, 0x88, 0xFF, 0xFF, 0x02, 'a',  0x00, 'b',  0x00,  //
                   0x02, 0x01, 0x01, 0x2C, 0x27, 0x0F, 0x00,                          //
                   0x00}));
}

// Plain text is padded with spaces, and both plain and wide text are cut to their field, with the
// length byte giving the cut length. A comment has no field: it sends a four-byte length, low byte
// first, and its lines, each ended by CR LF, the last one too, which makes 8 bytes here.
TEST_F(PageReplyTest, TextEntries) {
  PageState page;
  link::TextEntry text;
  text.Width = 5;
  text.Lines = 1;
  text.Text = "ab";
  link::TextEntry too_long = text;
  too_long.Text = "hello world";
  link::TextEntry comment;
  comment.TextKind = core::TextInputKind::kComment;
  comment.Comment = {"l1", "l2"};
  link::TextEntry wide;
  wide.TextKind = core::TextInputKind::kWide;
  wide.Width = 255;
  wide.Lines = 1;
  wide.WideText = std::u16string(300, u'x');
  page.en_tx = {text, too_long, comment, wide};
  Bytes expected = {0x02, 'a',  'b',  ' ',  ' ', ' ',  // length, then the field
                    0x05, 'h',  'e',  'l',  'l', 'o',  // no length beyond the field
                    0x08, 0x00, 0x00, 0x00, 'l', '1', '\r', '\n', 'l', '2', '\r', '\n', 0xFF};
  // 300 characters are cut to the field's 255, also the most the one length byte can say.
  for (int i = 0; i < 255; ++i) {
    expected.push_back('x');
    expected.push_back(0x00);
  }
  expected.push_back(0x00);
  EXPECT_EQ(Answers(page), expected);
}

}  // namespace
}  // namespace vorn::mainform
