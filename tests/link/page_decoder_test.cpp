// Decoding of page messages written by hand from the message's layout.
#include "link/page_decoder.h"

#include <gtest/gtest.h>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "support/mailbox_fixtures.h"
#include "support/page_message_builder.h"
#include "support/scale_block_builder.h"

namespace vorn::link {
namespace {

using testkit::Bytes;
using testkit::FullPage;
using testkit::HeaderSpec;

// Each test builds a message with the testkit builders, decodes it and compares the fields. The
// builders put the bytes in the order the decoder reads them, so a change to a section's layout
// has to be made in the builder or in the test's lambda as well.
class PageDecoderTest : public ::testing::Test {
 protected:
  // The decoder's surroundings include global state, and the mailbox test at the end hands
  // core::State() to its stop signal. Resetting it before each test keeps the results independent
  // of the order in which the tests run.
  void SetUp() override { core::ResetStateForTesting(); }

  // Default options suit tests that need no clock, captions or stop signal. With them, bytes left
  // over after a full page or a reminder are an error.
  DecodedPageMessage Decode(const std::vector<uint8_t>& message, DecodeOptions options = {}) {
    return DecodePageMessage(message, options);
  }
  // Drops everything but the page. Tests that check the mode, the header, the captions or the
  // consumed length call Decode instead.
  PageState DecodePage(const testkit::BodySpec& body) { return Decode(FullPage(body)).Page; }
};

// --- header -----------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  HeaderSpec spec;
  // An input rather than an expectation: it goes into DecodeOptions, not into the message.
  uint8_t html_mode;
  // expected
  uint8_t udp;
  std::string address;
  int16_t poll_interval;
  uint8_t answers_optional;
  int16_t time_limit;
  uint8_t auto_advance;
  // The deadline itself is not listed because it depends on the clock given to the decoder; the
  // loop works it out from this flag and the time limit.
  bool deadline_set;
  int16_t reply_mode;
  int32_t reply_interval;
};

// Mode 1 makes the message a reminder, which ends with the header, so Header(spec) alone is a
// complete message. The mode is set before the change runs, so a case could still replace it.
HeaderSpec Spec(std::function<void(HeaderSpec&)> change) {
  HeaderSpec spec;
  spec.mode = 1;
  change(spec);
  return spec;
}

// Numbers sent in base 128 arrive as a high and a low part: the limit 200 comes as 1, 72, and 1 x
// 128 + 72 = 200. The reply interval is sent in seconds and kept in milliseconds, so 30 becomes
// 30000.
TEST_F(PageDecoderTest, HeaderFields) {
  const HeaderCase cases[] = {
      {"plain", Spec([](HeaderSpec&) {}), 0, 0, "", 0, 0, 0, 0, false, 0, 0},
      {"notice 1 reads address and interval", Spec([](HeaderSpec& h) {
         // The byte that announces an address is the character '1', not the number 1; the next
         // case sends the number, and nothing further may be read for it. The interval follows
         // with its high byte first: 9, 196 is 9 x 256 + 196 = 2500.
         h.notice = [](Bytes& b) { b.Byte('1').Short("10.0.0.7").HighFirst(2500); };
       }),
       0, 1, "10.0.0.7", 2500, 0, 0, 0, false, 0, 0},
      {"notice other than 1 reads nothing more",
       Spec([](HeaderSpec& h) { h.notice = [](Bytes& b) { b.Byte(1); }; }), 0, 0, "", 0, 0, 0, 0,
       false, 0, 0},
      {"orc makes answers optional", Spec([](HeaderSpec& h) { h.orc = 1; }), 0, 0, "", 0, 1, 0, 0,
       false, 0, 0},
      {"timed page with limit 0 sets the deadline only", Spec([](HeaderSpec& h) { h.timed = 1; }),
       0, 0, "", 0, 0, 0, 0, true, 0, 0},
      {"time limit 200 arrives as 1, 72", Spec([](HeaderSpec& h) { h.time_limit = 200; }), 0, 0, "",
       0, 0, 200, 1, true, 0, 0},
      {"html mode forces the limit to 0", Spec([](HeaderSpec& h) { h.time_limit = 200; }), 1, 0, "",
       0, 0, 0, 0, false, 0, 0},
      {"reply mode 3 reads its interval in seconds",
       Spec([](HeaderSpec& h) { h.reply_mode = [](Bytes& b) { b.Byte(3).Hi128(30); }; }), 0, 0, "",
       0, 0, 0, 0, false, 3, 30000},
      {"reply mode 2 reads no interval",
       Spec([](HeaderSpec& h) { h.reply_mode = [](Bytes& b) { b.Byte(2); }; }), 0, 0, "", 0, 0, 0,
       0, false, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeOptions options;
    options.HtmlMode = c.html_mode;
    // A fixed clock makes the deadline exact instead of depending on when the test runs.
    options.Now = 5000;
    auto m = Decode(testkit::Header(c.spec).Data(), options);
    EXPECT_EQ(m.Mode, MessageMode::kReminder);
    // No case sets the values from here on that are compared with constants; they come from the
    // builder's defaults. Checking them every time shows that an optional field of varying length
    // has not shifted the fields read after it.
    EXPECT_EQ(m.Header.PageSequenceNumber, 123456789);
    EXPECT_EQ(m.Header.LaunchNumber, -1);
    EXPECT_EQ(m.Header.UdpNotify, c.udp);
    EXPECT_EQ(m.Header.SupervisorAddress, c.address);
    EXPECT_EQ(m.Header.ExchangePollInterval, c.poll_interval);
    EXPECT_EQ(m.Header.PresenceDeleteDelay, 10);
    EXPECT_EQ(m.Header.PresenceDeleteTries, 3);
    EXPECT_EQ(m.Header.PresenceLogThreshold, 3);
    EXPECT_EQ(m.Page.AnswersOptional, c.answers_optional);
    EXPECT_EQ(m.Page.PageTimeLimit, c.time_limit);
    EXPECT_EQ(m.Page.AutoAdvance, c.auto_advance);
    // The limit is in seconds and the deadline in milliseconds: a limit of 200 gives 5000 + 200 x
    // 1000 = 205000. A timed page with limit 0 gets exactly 5000, while an untimed page, or one in
    // html mode, keeps 0.
    EXPECT_EQ(m.Page.PageDeadline, c.deadline_set ? 5000 + c.time_limit * 1000.0 : 0.0);
    EXPECT_EQ(core::CodeByte(m.Header.ReplyMode), c.reply_mode);
    EXPECT_EQ(m.Header.ReplyInterval, c.reply_interval);
  }
}

TEST_F(PageDecoderTest, VersionConflictNamesReceivedThenOwnVersion) {
  // The version must match in full. A different letter, a missing letter, one letter too many and
  // an empty version are all conflicts, so neither a prefix match nor a numeric comparison would
  // do.
  for (const char* version : {"2.51B", "2.51", "2.51AA", ""}) {
    SCOPED_TRACE(version);
    HeaderSpec spec;
    spec.version = version;
    try {
      Decode(testkit::Header(spec).Data());
      // FAIL returns from the test and throws nothing, so the handler below does not swallow it.
      // An exception of another type also gets past the handler and fails the test.
      FAIL() << "accepted";
    } catch (const ProtocolVersionConflict& e) {
      // With the empty version the text has nothing before the slash, ending in "conflict /2.51A".
      EXPECT_EQ(std::string(e.what()),
                std::string("Vorn/Roreriri version conflict ") + version + "/2.51A");
    }
  }
}

TEST_F(PageDecoderTest, ReminderAndTextsOnly) {
  HeaderSpec reminder;
  reminder.mode = 1;
  auto r = Decode(testkit::Header(reminder).Data());
  EXPECT_EQ(r.Mode, MessageMode::kReminder);

  // Bytes after a reminder break the message.
  auto longer = testkit::Header(reminder).Byte(0).Data();
  // The reminder is complete after its header, so even one zero byte counts as an error under the
  // default options.
  EXPECT_THROW(Decode(longer), InvalidPageMessage);

  // A texts-only message stops after the 24 page texts, whatever follows.
  testkit::BodySpec body;
  // Filling the first and the last text shows that the whole array is read, with the 22 empty ones
  // between them each still taking a length byte.
  body.texts[0] = "first";
  body.texts[23] = "last";
  HeaderSpec texts_only;
  texts_only.mode = 2;
  auto t = Decode(FullPage(body, texts_only));
  EXPECT_EQ(t.Mode, MessageMode::kTextsOnly);
  EXPECT_EQ(t.Page.pagetext[0], "first");
  EXPECT_EQ(t.Page.pagetext[23], "last");
  // Each text costs one length byte plus its characters: 24 length bytes, 5 for "first" and 4 for
  // "last". Consumed stops there, and the leftover bytes raise no error as they would after a
  // reminder.
  EXPECT_EQ(t.Consumed, testkit::Header(texts_only).Size() + 24 + 5 + 4);
  EXPECT_TRUE(t.Page.etis.empty());
}

// A page with no items shows what the fixed fields alone produce. The expected values that the
// test does not set itself come from the builder's defaults.
TEST_F(PageDecoderTest, EmptyFullPage) {
  testkit::BodySpec body;
  body.start_page = 2;
  body.scale_factor_bits = 0x3E4CCCCD;  // 0.2
  body.answer_order = [](Bytes& b) { b.Byte(70); };
  auto m = Decode(FullPage(body));
  const auto& p = m.Page;
  EXPECT_EQ(m.Mode, MessageMode::kFullPage);
  EXPECT_EQ(p.CurrentPageNo, 2);
  // The last page follows from where items are placed, not from the start page: the page opens on
  // 2, yet without items the last page stays 0.
  EXPECT_EQ(p.LastPageNo, 0);
  EXPECT_FLOAT_EQ(p.PageScaleFactor, 0.2f);
  // The full set goes with 80 columns and 250 scale entries; the small set, tested further down,
  // has 40 and 20.
  EXPECT_EQ(p.PageSizeSet, 1);
  EXPECT_EQ(p.PageColumns, 80);
  EXPECT_EQ(p.ScaleEntryCount, 250);
  EXPECT_EQ(p.OperatorCodeNumber, 7);
  EXPECT_EQ(p.OperatorCodePrefix, "OPC");
  // Sent as 70 and kept as 6: the decoder converts this byte and does not store it as it came.
  EXPECT_EQ(p.AnswerOrder, 6);
  // The spaces around the caption belong to it and must survive decoding.
  EXPECT_EQ(p.MustAnswerCaption, u" WARNING ");
  EXPECT_EQ(m.Captions[3], u"YES ");
  EXPECT_EQ(m.Captions[17], u"Axis");
  EXPECT_EQ(m.Captions[18], u"Group");
  EXPECT_EQ(p.ScaleBlockCount, 0);
  EXPECT_TRUE(p.catablock.empty());

  auto trailing = FullPage(body);
  trailing.push_back(0);
  EXPECT_THROW(Decode(trailing), InvalidPageMessage);
  DecodeOptions open_ended;
  // With WholeMessage off, the decoder accepts bytes after the page, so the same message that was
  // just refused now decodes.
  open_ended.WholeMessage = false;
  EXPECT_NO_THROW(Decode(trailing, open_ended));
}

// The small set uses shorter item layouts than the full set. Reading one layout for the other
// would shift every later section, so this test covers the three kinds of item whose bytes differ.
TEST_F(PageDecoderTest, SmallSetReadsSwitchBytesAndNoExtras) {
  testkit::BodySpec body;
  body.small_set = true;
  body.text_items = [](Bytes& b) {
    // Three switch bytes stand where the full set sends the font fields. The row is sent counting
    // from 1 and kept from 0, so 4 becomes 3.
    b.Byte(1).Many({'O', 0, 'O'}).Byte(3).Byte(4).Short("t").Byte(0);
  };
  // The answer 42 follows the eight basic bytes at once. The full set puts the extra bytes, and a
  // range if there is one, in between.
  body.scales = [](Bytes& b) { b.Byte(1).Many({1, 2, 5, 9, 1, 0, 'O', 0}).Byte(42); };
  // The byte 1 is the length in use, and the field behind it is 3 characters wide. All three must
  // be read to stay in step, though "a" alone is the text. No minimum length is sent, so it stays
  // 0.
  body.text_inputs = [](Bytes& b) { b.HighFirst(1).Many({1, 2, 0, 3, 1, 0}).Byte(1).Chars("abc"); };
  auto p = DecodePage(body);
  EXPECT_EQ(p.PageSizeSet, 0);
  EXPECT_EQ(p.PageColumns, 40);
  EXPECT_EQ(p.ScaleEntryCount, 20);
  ASSERT_EQ(p.textitem.size(), 1u);
  EXPECT_EQ(p.textitem[0].DoubleWidth, 'O');
  EXPECT_EQ(p.textitem[0].Checked, 'O');
  EXPECT_EQ(p.textitem[0].Row, 3);
  ASSERT_EQ(p.scaleitem.size(), 1u);
  EXPECT_EQ(p.scaleitem[0].Answer, 42);
  EXPECT_EQ(p.scaleitem[0].HasRange, 0);
  ASSERT_EQ(p.en_tx.size(), 1u);
  EXPECT_EQ(p.en_tx[0].Text, "a");
  EXPECT_EQ(p.en_tx[0].MinLength, 0);
}

TEST_F(PageDecoderTest, PageItems) {
  testkit::BodySpec body;
  body.text_items = [](Bytes& b) {
    b.Byte(2);
    // The text "$$TEST$$" makes the page a test page: TestPageFlag, a time limit of 1 and
    // automatic advance are set although the body asks for none of them directly. The second text
    // differs by a trailing space, which must be kept.
    b.Byte(12).Byte(5).Int32(0x112233).Short("Arial").Byte(10).Byte(4).Short("$$TEST$$").Byte(3);
    b.Byte(12).Byte(0).Int32(0).Short("Arial").Byte(10).Byte(5).Short("$$TEST$$ ").Byte(0);
  };
  body.info_items = [](Bytes& b) {
    b.Byte(1).Byte(9).Byte(1).Int32(255).Short("Tahoma").Byte(20).Byte(2);
    // Placements are a count, then the columns, then the rows, then the pages, each as a run of
    // its own and not as triples. Reading triples would mix the fields as soon as there are two
    // placements.
    b.Byte(2).Many({5, 6}).Many({7, 8}).Many({1, 2}).Byte(3).Byte(1);
    b.Wide(u"first").Wide(u"second");
  };
  body.code_items = [](Bytes& b) {
    b.Byte(1).Many({'N', 'O', 'N'}).Byte(30).Byte(6).Short("A12").Byte(2);
  };
  body.scales = [](Bytes& b) {
    b.Byte(2);
    // The two ends of the range are signed and come low byte first, unlike the counts elsewhere in
    // the message, which come high byte first. Option4 and the answer follow them.
    b.Many({5, 8, 5, 9, 10, 3, 'O', 1}).Many({2, 3, 1}).LowFirst(-5).LowFirst(300).Byte(4).Byte(17);
    // The extra bytes are all zero here, so no range is sent and the option and answer follow
    // directly. Reading a range anyway would take four bytes belonging to the next section.
    b.Many({5, 9, 30, 0, 1, 0, 0, 0}).Many({0, 0, 0}).Byte(0).Byte(0);
  };
  body.scale_cells = [](Bytes& b) { b.Byte(1).Many({3, 4, 20, 'O', 2, 51}); };
  auto p = DecodePage(body);
  EXPECT_EQ(p.TestPageFlag, 1);
  EXPECT_EQ(p.PageTimeLimit, 1);
  EXPECT_EQ(p.AutoAdvance, 1);
  ASSERT_EQ(p.textitem.size(), 2u);
  EXPECT_EQ(p.textitem[0].FontColour, 0x112233);
  EXPECT_EQ(p.textitem[0].FontName, "Arial");
  EXPECT_EQ(p.textitem[0].Row, 3);
  EXPECT_EQ(p.textitem[1].Text, "$$TEST$$ ");
  ASSERT_EQ(p.infoitem.size(), 1u);
  const auto& info = p.infoitem[0];
  EXPECT_EQ(info.PlaceColumn, (std::vector<uint8_t>{5, 6}));
  // Rows drop by one, from 7, 8 to 6, 7, while columns and pages stay as sent.
  EXPECT_EQ(info.PlaceRow, (std::vector<uint8_t>{6, 7}));
  EXPECT_EQ(info.PlacePage, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(info.InfoKind, 3);
  EXPECT_EQ(info.FirstText, 1);
  EXPECT_EQ(link::ToStrings(p.InfoTextTable), (std::vector<std::u16string>{u"first", u"second"}));
  // Both texts went into the table shared by the page, and the index counts from 1, so 3 is the
  // next free place. FirstText above counts the same way.
  EXPECT_EQ(p.InfoTextIndex, 3);
  ASSERT_EQ(p.codeitem.size(), 1u);
  EXPECT_EQ(p.CodeItemCount, 1);
  EXPECT_EQ(p.codeitem[0].Code, "A12");
  ASSERT_EQ(p.scaleitem.size(), 2u);
  EXPECT_EQ(p.scaleitem[0].Length, 17);  // type 10: 5 + 4 x 3
  EXPECT_EQ(p.scaleitem[0].RangeLow, -5);
  EXPECT_EQ(p.scaleitem[0].RangeHigh, 300);
  EXPECT_EQ(p.scaleitem[0].Option4, 4);
  EXPECT_EQ(p.scaleitem[0].Answer, 17);
  EXPECT_EQ(p.scaleitem[1].Length, 30);
  EXPECT_EQ(p.scalecell[0].Answer, 51);
  // The highest page any item lies on: the first text is on page 3, and the info item, the code
  // and the cell reach no further than 2.
  EXPECT_EQ(p.LastPageNo, 3);
}

TEST_F(PageDecoderTest, TestsRoundRobinRankingsRichTexts) {
  testkit::BodySpec body;
  body.tests = [](Bytes& b) {
    b.Byte(3);
    // The item starts with its number of codes. This kind has one answer for the whole item, 99,
    // in its head, so the codes follow one another without bytes between them.
    b.Byte(2).Byte(30).Byte(10).Byte('O').Byte(1).Byte(99).Byte(1).Byte(0);
    b.Chars("AAA").Chars("BBB");
    // Here each code is followed by its own answer byte, so code and answer have to be read in
    // turn: CCC 0, DDD 1, EEE 0.
    b.Byte(3).Byte(1).Byte(11).Byte(0).Byte(2).Byte(1);
    b.Chars("CCC").Byte(0).Chars("DDD").Byte(1).Chars("EEE").Byte(0);
    b.Byte(2).Byte(' ').Byte(12).Byte(0).Byte(0).Byte(0);
    b.Chars("FFF").Byte(0).Chars("GGG").Byte(0);
  };
  body.round_robin = [](Bytes& b) {
    // The number of pairs is not sent but follows from the 4 samples: 4 x 3 / 2 = 6.
    b.Byte(1).Byte(4).Byte(14).Byte('O').Byte(1);
    for (int pair = 0; pair < 6; ++pair) b.Chars("R0" + std::to_string(pair)).Chars("S00").Byte(2);
  };
  body.rankings = [](Bytes& b) {
    b.Byte(1).Byte(3).Byte(15).Byte('O').Byte(1).Byte(0).Byte(1).Byte(0);
    // Each rank follows its code and is kept in the order sent, so Ranks is 2, 0, 1 and is not
    // sorted.
    b.Chars("K01").Byte(2).Chars("K02").Byte(0).Chars("K03").Byte(1);
  };
  body.rich_texts = [](Bytes& b) {
    b.HighFirst(1).Byte(1).Many({3, 4, 2}).Byte(40).Byte(3).Byte(1).Wide(u"Pop").Byte(0).Byte(2);
    std::string text = "{\\rtf1 a}\r\nline two";
    // The length takes four bytes and counts the line break too: 9 + 2 + 8 = 19 bytes. The break
    // then separates two lines and is part of neither.
    b.Int32(int32_t(text.size())).Chars(text);
  };
  auto p = DecodePage(body);
  ASSERT_EQ(p.testitem.size(), 3u);
  EXPECT_EQ(p.testitem[0].Answer, 99);
  EXPECT_EQ(p.testitem[0].Option1, 1);
  EXPECT_EQ(p.testitem[0].Codes, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(p.testitem[1].CodeAnswers, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(p.testitem[1].CheckedCount, 1);
  EXPECT_EQ(p.testitem[2].TestKind, core::TestKindCode::kReferenceFirst);  // a byte per code too
  EXPECT_EQ(p.testitem[2].Codes[1], "GGG");
  ASSERT_EQ(p.roundrobin.size(), 1u);
  EXPECT_EQ(p.roundrobin[0].PairAnswer.size(), 6u);
  EXPECT_EQ(p.roundrobin[0].FirstCode[5], "R05");
  EXPECT_EQ(p.rankitem[0].Ranks, (std::vector<uint8_t>{2, 0, 1}));
  ASSERT_EQ(p.rtf.size(), 1u);
  EXPECT_EQ(p.rtf[0].PlaceRow[0], 4);  // rich-text rows as sent
  EXPECT_EQ(p.rtf[0].PopupButton, 1);
  EXPECT_EQ(p.rtf[0].Transparent, 1);
  EXPECT_EQ(p.rtf[0].Caption, u"Pop");
  EXPECT_EQ(p.rtf[0].Text.Lines(), (StringList{"{\\rtf1 a}", "line two"}));
}

TEST_F(PageDecoderTest, RoundRobinSampleCounts) {
  // Without two samples there is no pair, so 0 and 1 read nothing more. 2, 4 and 8 give 1, 6 and
  // 28 pairs; 8 is the most accepted, as the capacity test has 9 refused.
  for (int n : {0, 1, 2, 4, 8}) {
    SCOPED_TRACE(n);
    testkit::BodySpec body;
    body.round_robin = [n](Bytes& b) {
      b.Byte(1).Byte(n).Byte(3).Byte(0).Byte(0);
      for (int pair = 0; pair < n * (n - 1) / 2; ++pair) b.Chars("AAABBB").Byte(2);
    };
    EXPECT_EQ(DecodePage(body).roundrobin[0].PairAnswer.size(), size_t(n * (n - 1) / 2));
  }
}

// No count of the samples is sent; the decoder works it out from duration, offset and interval.
// The caller must therefore pass as many samples as that gives, or the sections after the item are
// read from the wrong place.
Bytes TimedItem(int duration, int offset, int interval, int kind = 1,
                std::vector<int> samples = {}) {
  Bytes b;
  b.Many({4, 6, 5, kind, 3, 'O', 2, 0, duration, offset});
  // Five stages, each a byte and a text, are always present, whatever the kind.
  for (int stage = 0; stage < 5; ++stage) b.Byte(stage).Short("stage");
  b.Hi128(interval);
  for (int s : samples) b.Byte(s);
  return b;
}

TEST_F(PageDecoderTest, TimedItemSampleCounts) {
  // The expected count is (duration - offset) x 1000 / interval, rounded, plus 1 for the sample at
  // the start. 10 s at 500 ms gives 20 + 1 = 21; 3 s at 400 ms gives 7.5, rounded to 8, plus 1 =
  // 9; 10 s at 256 ms gives 39 + 1 = 40. An interval of 0 or a negative result means no samples.
  struct Case {
    int duration, offset, interval;
    size_t samples;
  } cases[] = {{10, 0, 500, 21},
               {10, 10, 500, 1},
               {10, 12, 500, 0},
               {10, 0, 0, 0},
               {3, 0, 400, 9},
               {1, 0, 400, 3},  // 7.5 and 2.5 round to even
               // The interval is signed, as the page sender counts with it.
               {10, 0, -500, 0},
               {0, 10, -500, 21},
               {10, 0, 256, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.duration, c.offset, c.interval}));
    testkit::BodySpec body;
    body.timed = [c](Bytes& b) {
      b.Byte(1).Append(
          TimedItem(c.duration, c.offset, c.interval, 1, std::vector<int>(c.samples, 7)));
    };
    DecodeOptions options;
    // Large enough that a start time set back by the longest duration here, 10 s, is still
    // positive and cannot be confused with 0, which means not started.
    options.Now = 100000;
    auto m = Decode(FullPage(body), options);
    const auto& t = m.Page.timeditem.at(0);
    EXPECT_EQ(t.Samples.size(), c.samples);
    // Samples brought by the page (it is shown again): a recording that has run its time,
    // its samples all in.
    EXPECT_EQ(t.StartTime, c.samples ? 100000 - c.duration * 1000.0 - 1 : 0.0);
    // NextSample counts from 1 and points past the last sample received: 22 after 21 samples, 1
    // when there are none. The current value is then that of the last sample, 7.
    EXPECT_EQ(t.NextSample, c.samples ? int(c.samples) + 1 : 1);
    EXPECT_EQ(t.CurrentValue, c.samples ? 7 : 0);
    EXPECT_EQ(t.StageText[4], "stage");
  }
}

TEST_F(PageDecoderTest, TimedItemTakesItsScaleLengthAndSpreads) {
  testkit::BodySpec body;
  // A scale of length 12 on the same page; the timed item below has to take its ScaleLength from
  // it.
  body.scales = [](Bytes& b) {
    b.Byte(1).Many({5, 8, 12, 9, 1, 0, 0, 0}).Many({0, 0, 0}).Byte(0).Byte(0);
  };
  // 1 s at 1000 ms needs two samples, and both are sent as 0. Type 10 with 3 categories spreads
  // the item's own length 5 to 17.
  body.timed = [](Bytes& b) { b.Byte(1).Append(TimedItem(1, 0, 1000, 10, {0, 0})); };
  auto p = DecodePage(body);
  EXPECT_EQ(p.timeditem[0].ScaleLength, 12);
  EXPECT_EQ(p.timeditem[0].Length, 17);  // 5 + 4 x 3
  // Samples that are all 0 do not count as a recording already made, so the item is not marked as
  // started.
  EXPECT_EQ(p.timeditem[0].StartTime, 0);
}

TEST_F(PageDecoderTest, LabelsButtonsMediaChronoDelaysCodeLists) {
  // The extra place lets captions be addressed by their number counted from 1. The options hold a
  // pointer to this array, so it has to outlive the call to Decode.
  std::array<std::u16string, core::kCaptionCount + 1> captions{};
  captions[12] = u"Weiter";
  testkit::BodySpec body;
  body.labels = [](Bytes& b) { b.Byte(1).Byte(1).Many({2, 3, 4}).Wide(u"label"); };
  // With no placement, the caption follows the count at once.
  body.vertical_labels = [](Bytes& b) { b.Byte(1).Byte(0).Wide(u"v"); };
  body.buttons = [](Bytes& b) {
    b.Byte(3);
    b.Byte(1).Many({1, 1, 6}).Byte(0).Wide(u"box").Byte(1);
    // A button of kind 2 shows caption 12 from the options. The text sent with it must still be
    // read to reach the byte after it, but it is then dropped.
    b.Byte(1).Many({70, 25, 0}).Byte(2).Wide(u"ignored").Byte(0);
    // Kind 8 brings three more bytes before its text. The other two kinds here do not, so the kind
    // has to be known before reading on.
    b.Byte(1).Many({60, 25, 1}).Byte(8).Many({130, 1, 1}).Wide(u"jump").Byte(0);
  };
  body.yes_no = [](Bytes& b) { b.Byte(1).Many({9, 'O', 2, 2}); };
  body.media = [](Bytes& b) {
    b.Byte(1).Byte(1).Many({5, 6, 0}).Many({10, 8, 1, 2}).Short("film.avi");
  };
  // In this section a single byte stands between the rows and the pages, so the placements cannot
  // be read by the layout the labels use.
  body.chrono = [](Bytes& b) { b.Byte(1).Byte(2).Many({1, 2}).Many({3, 4}).Byte(1).Many({0, 4}); };
  body.delays = [](Bytes& b) {
    // The delay is sent in base 128: 2 x 128 + 44 = 300.
    b.Byte(1).Byte(1).Many({1, 1, 0}).Hi128(300).Many({1, 0, 1, 1, 15});
  };
  body.code_lists = [](Bytes& b) {
    b.Byte(1).Byte(1).Many({1, 2, 0}).Many({10, 4}).Int32(255).Int32(-1);
  };
  DecodeOptions options;
  options.Now = 42;
  options.Captions = &captions;
  auto p = Decode(FullPage(body), options).Page;
  EXPECT_EQ(p.etiq[0].PlaceRow[0], 2);
  EXPECT_EQ(p.etiq[0].Text, u"label");
  EXPECT_EQ(p.etiv[0].PlaceCount(), 0);
  ASSERT_EQ(p.etis.size(), 3u);
  EXPECT_EQ(p.etis[0].Answer, 1);
  EXPECT_EQ(p.etis[1].Caption, u"Weiter");
  EXPECT_EQ(p.etis[2].Option1, 130);
  EXPECT_EQ(p.etis[2].Option2, 1);
  EXPECT_EQ(p.etis[2].Caption, u"jump");
  EXPECT_EQ(p.yesnoitem[0].Row, 8);
  EXPECT_EQ(p.yesnoitem[0].Answer, 2);
  EXPECT_EQ(p.mediaitem[0].FileName, "film.avi");
  EXPECT_EQ(p.mediaitem[0].Option4, 2);
  EXPECT_EQ(p.chronoitem[0].PlaceRow, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(p.chronoitem[0].PlacePage, (std::vector<uint8_t>{0, 4}));
  // The chronometer starts at the clock given to the decoder, that is when the page is decoded.
  EXPECT_EQ(p.chronoitem[0].StartTime, 42);
  EXPECT_EQ(p.delayitem[0].Delay, 300);
  EXPECT_EQ(p.delayitem[0].Option5, 15);
  EXPECT_EQ(p.codelist[0].BrushColour, -1);
  // The page 6 comes from the first button, the highest page among the items of this test.
  EXPECT_EQ(p.LastPageNo, 6);
}

// --- scale section ---------------------------------------------------------------

TEST_F(PageDecoderTest, ProfileWithDurationsAndNumericAttributes) {
  testkit::ProfileSpec s;
  // The high bit, 128, says that each attribute brings a duration; the remaining 4 is the type.
  s.type_byte = 132;  // type 4 with a duration per attribute
  s.products = 2;
  // Type 4 makes an attribute numeric unless its own scale text says otherwise: the empty text
  // leaves it numeric, "3/0/10" makes it a rated one, and "4/0/9" makes it numeric by itself.
  s.attributes = {{u"numeric", ""}, {u"rated", "3/0/10"}, {u"own", "4/0/9"}};
  s.attributes[0].duration = 30;
  s.attributes[1].duration = 40;
  s.attributes[2].duration = 50;
  // Five bytes serve three attributes because a numeric one takes two, the second answer before
  // the first. For the first product that gives 1, 2 for "numeric", 3 for "rated" and 4, 5 for
  // "own".
  s.answers = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(s);
  auto p = DecodePage(body);
  EXPECT_EQ(p.echellem.ScaleType, core::ScaleTypeCode::kNumeric);
  EXPECT_EQ(p.echellem.HasAttributeDurations, 1);
  EXPECT_EQ(p.AttributeDuration, (std::vector<int16_t>{30, 40, 50}));
  EXPECT_EQ(p.Answer2(0, 0), 1);
  EXPECT_EQ(p.Answer1(0, 0), 2);
  EXPECT_EQ(p.Answer1(0, 1), 3);
  EXPECT_EQ(p.Answer2(0, 2), 4);
  EXPECT_EQ(p.Answer1(0, 2), 5);
  EXPECT_EQ(p.Answer2(1, 0), 6);
  EXPECT_EQ(p.Answer1(1, 2), 10);
  EXPECT_EQ(p.echellem.ProductCodes[1], "P11");
  EXPECT_EQ(p.AttributeLabels[0], "col");
  EXPECT_EQ(p.echellem.CellMode, (std::vector<uint8_t>{'P'}));
}

TEST_F(PageDecoderTest, NumericAttributeRule) {
  // The number before the first slash decides, and it must be exactly 4: "40/1" and "10/1" are not
  // numeric. If there is no number there, as in "", "/1/2" or "x/1", the section's type decides,
  // and 4 and 34 count as numeric. A sign is accepted, so "+4" is 4.
  struct Case {
    int type;
    const char* scale;
    bool numeric;
  } cases[] = {{4, "", true},      {34, "", true},     {3, "", false},    {4, "3/0/10", false},
               {1, "4/0/9", true}, {1, "40/1", false}, {4, "/1/2", true}, {4, "x/1", true},
               {1, "+4", true},    {4, "10/1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.scale);
    PageState page;
    page.echellem.ScaleType = core::ScaleTypeCode(c.type);
    page.AttributeScales = {c.scale};
    EXPECT_EQ(ProfileAttributeIsNumeric(page, 0), c.numeric);
  }
}

TEST_F(PageDecoderTest, BlankModeSwitchesAndScaleWidthSpread) {
  testkit::ProfileSpec s;
  s.type_byte = 10;
  s.scale_width = 5;
  s.categories = 3;
  // A blank mode sets ModeSwitch, and the cells then take mode 'A' in place of the blank.
  s.mode = ' ';
  s.blocks = 2;
  s.groups = 2;
  s.answers = {{0}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(s);
  auto p = DecodePage(body);
  EXPECT_EQ(p.echellem.ModeSwitch, 1);
  // 2 blocks x 2 groups make four cells, each with the same mode and row.
  EXPECT_EQ(p.echellem.CellMode, (std::vector<uint8_t>(4, 'A')));
  EXPECT_EQ(p.echellem.CellRow, (std::vector<int8_t>(4, 5)));
  // Type 10 spreads the width over its 3 categories: 5 + 4 x 3 = 17.
  EXPECT_EQ(p.echellem.ScaleWidth, 17);
  EXPECT_EQ(p.echellem.BlockFirstProduct[1], 2);
}

TEST_F(PageDecoderTest, TimeIntensitySettings) {
  // A display value above 9 carries a second meaning: 11 is kept as 1 and turns on stopping at
  // release with the delay of 3. The value 9 is kept as it is, and the delay stays 0.
  for (int display : {9, 11}) {
    SCOPED_TRACE(display);
    testkit::ProfileSpec s;
    // Type 50 with the high bit set, so the attributes bring durations of 10 and 20 s besides the
    // section's 10.
    s.type_byte = 50 + 128;
    s.products = 2;
    s.attributes = {{u"a"}, {u"b"}};
    s.attributes[0].duration = 10;
    s.attributes[1].duration = 20;
    s.display = display;
    s.stop_delay = 3;
    s.duration = 10;
    s.interval = 500;
    testkit::BodySpec body;
    body.scale_block = testkit::ProfileBlock(s);
    auto p = DecodePage(body);
    EXPECT_EQ(p.echellem.ScaleType, core::ScaleTypeCode{50});
    EXPECT_EQ(p.ptim.TiTimeDisplay, display > 9 ? 1 : 9);
    EXPECT_EQ(p.ptim.TiStopOnRelease, display > 9 ? 1 : 0);
    EXPECT_EQ(p.ptim.TiStopDelay, display > 9 ? 3 : 0);
    EXPECT_EQ(p.ptim.TiDefaultDuration, 10);
    EXPECT_EQ(p.ptim.TiInterval, 500);
    EXPECT_EQ(p.ptim.TiSampleIndex, 1);
    // Buffers hold the longest recording: 20 s at 500 ms.
    EXPECT_EQ(p.TiBufferSize, 41);
    // The arguments are product and attribute, both from 0. With two products, product 2 is out of
    // range and gives null; sample 40 is the last of the 41.
    ASSERT_NE(p.TiSamples(1, 1), nullptr);
    EXPECT_EQ(p.TiSamples(2, 0), nullptr);
    EXPECT_EQ(p.TiSample(1, 1, 40), 0);
  }
}

// Shown again, the page brings each recording as the reply gave it.
TEST_F(PageDecoderTest, TimeIntensityShownAgainBringsItsRecordings) {
  testkit::ProfileSpec s;
  s.type_byte = 50;
  s.products = 2;
  s.duration = 1;
  s.interval = 500;  // 3 samples
  // 1 s at 500 ms is 3 samples, so six bytes fill two products: 1 to 3 for the first and 4 to 6
  // for the second.
  for (uint8_t v = 1; v <= 6; ++v) s.recordings.push_back(v);
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(s);
  auto p = DecodePage(body);
  EXPECT_EQ(p.TiSample(0, 0, 0), 1);
  EXPECT_EQ(p.TiSample(0, 0, 2), 3);
  EXPECT_EQ(p.TiSample(1, 0, 0), 4);
  EXPECT_EQ(p.TiSample(1, 0, 2), 6);
}

TEST_F(PageDecoderTest, TimeIntensityWithoutOwnDurationsTakesTheSections) {
  testkit::ProfileSpec s;
  // Without the high bit no durations are sent, and the attribute takes the section's 12 s. The
  // buffer of 25 is 12 s in steps of 500 ms plus the sample at the start.
  s.type_byte = 55;
  s.duration = 12;
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(s);
  auto p = DecodePage(body);
  EXPECT_EQ(p.echellem.HasAttributeDurations, 0);
  EXPECT_EQ(p.AttributeDuration, (std::vector<int16_t>{12}));
  EXPECT_EQ(p.TiBufferSize, 25);
}

TEST_F(PageDecoderTest, AttributeHierarchyOrder) {
  testkit::ProfileSpec s;
  s.section_kind = 11;
  s.products = 2;
  // Sorted by hierarchy, the empty path comes first, then B with its child, then A with its child.
  // B stays before A because entries on one level keep the order in which they were sent.
  const char16_t* paths[] = {u"B", u"A", u"A,x", u"", u"B,y"};
  s.attributes.clear();
  for (int i = 0; i < 5; ++i) {
    testkit::AttributeSpec a;
    a.name = std::u16string(1, char16_t(u'1' + i));
    a.path = paths[i];
    // Values and names number the attributes as sent, so the checks below can tell whether every
    // parallel array was moved along with the paths.
    a.value_a = i;
    s.attributes.push_back(a);
  }
  s.answers = {{11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(s);
  auto p = DecodePage(body);
  EXPECT_EQ(link::ToStrings(p.AttributePaths),
            (std::vector<std::u16string>{u"", u"B", u"B,y", u"A", u"A,x"}));
  EXPECT_EQ(link::ToStrings(p.AttributeNames),
            (std::vector<std::u16string>{u"4", u"1", u"5", u"2", u"3"}));
  EXPECT_EQ(p.AttributeValueA, (std::vector<int16_t>{3, 0, 4, 1, 2}));
  // AttributeOrder gives for each new place the number, from 1, that the attribute had in the
  // message. Places past the five attributes keep their own number, as the 6 shows.
  EXPECT_EQ(std::vector<int16_t>(p.echellem.AttributeOrder.begin(),
                                 p.echellem.AttributeOrder.begin() + 6),
            (std::vector<int16_t>{4, 1, 5, 2, 3, 6}));
  // The answers already given stay with their attributes.
  EXPECT_EQ(p.Answer1(0, 0), 14);
  // The attribute in the third place is "5", sent last, so the second product's answer there is
  // 25.
  EXPECT_EQ(p.Answer1(1, 2), 25);

  // With this switch on, the attributes stay in the order sent, so B is first again.
  s.intensity_as_tree = 1;
  body.scale_block = testkit::ProfileBlock(s);
  EXPECT_EQ(DecodePage(body).AttributePaths[0], u"B");
}

TEST_F(PageDecoderTest, NappingBlock) {
  testkit::NappingSpec s;
  s.pictures = true;
  // A product without a picture still takes a place in the file names. The first index is 1, and
  // the next free one is 3.
  s.pictures_names = {"pic1.jpg", ""};
  testkit::BodySpec body;
  // The axis and group names are made from these captions plus a number, as the expected "Axe 1"
  // and "Groupe 2" show.
  body.caption_axis = u"Axe";
  body.caption_group = u"Groupe";
  body.scale_block = testkit::NappingBlock(s);
  auto p = DecodePage(body);
  const auto& e = p.echellem;
  EXPECT_EQ(e.NappingSheet, 1);
  EXPECT_EQ(e.ProductCount, 2);
  EXPECT_EQ(e.AttributeCount, 2);
  EXPECT_EQ(e.ProductCodes[1], "N11");
  EXPECT_EQ(p.PageFileNames, (std::vector<std::string>{"pic1.jpg", ""}));
  EXPECT_EQ(e.FirstPictureIndex, 1);
  EXPECT_EQ(p.PageFileNameIndex, 3);
  EXPECT_EQ(e.CellPage[0], 2);
  EXPECT_EQ(e.AxisMin[1], -5);
  EXPECT_EQ(e.AxisMax[0], 100);
  EXPECT_EQ(e.AxisNames[0], u"Axe 1");
  EXPECT_EQ(e.AxisNames[1], u"Axe 2");
  EXPECT_EQ(e.GroupNames[1], u"Groupe 2");
  EXPECT_EQ(e.GroupsColoured, 1);
  EXPECT_EQ(p.AttributeChecks, (std::vector<uint8_t>{' ', ' '}));
  EXPECT_EQ(p.LastPageNo, 2);

  // Shown again: the coordinates, groups, axis limits and names, group and product names
  // the panelist left, in the order of the reply; a product with coordinates is placed.
  testkit::NappingSpec again = s;
  // Each switch adds its part to what a page shown again brings: axis limits, axis names, group
  // names and product names. The bytes built below must match the switches set here.
  again.graduated = again.axis_names = again.groups_named = again.products_named = 1;
  Bytes left;
  left.Many({11, 90, 0, 0});                       // product 1 placed, product 2 not
  left.Many({2, 0});                               // product 1 in group 2
  left.HighFirst(1).HighFirst(99).Wide(u"Sweet");  // axis 1
  // Limits are signed 16-bit numbers: 0xFFF6 is 65526 - 65536 = -10. The empty name is taken as
  // sent and does not fall back to the caption.
  left.HighFirst(0xFFF6).HighFirst(10).Wide(u"");  // axis 2
  left.Wide(u"G1").Wide(u"Fruity");                // the groups
  left.Wide(u"").Wide(u"odd");                     // the products
  left.Byte(2);                                    // two marks: plane, middle, text
  left.Many({1, 2}).HighFirst(5000).HighFirst(0xFFFF).Wide(u"m");
  left.Many({2, 3}).HighFirst(0).HighFirst(9999).Wide(u"");
  again.shown_again = left.Data();
  body.scale_block = testkit::NappingBlock(again);
  auto shown = DecodePage(body);
  const auto& a = shown.echellem;
  EXPECT_EQ(shown.Answer1(0, 0), 11);
  EXPECT_EQ(shown.Answer1(0, 1), 90);
  // Whether a product is placed is not sent; it follows from its coordinates. 11, 90 counts as
  // placed and 0, 0 does not.
  EXPECT_EQ(a.ProductPlaced, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(a.ProductGroup, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(a.AxisMin[0], 1);
  EXPECT_EQ(a.AxisMax[0], 99);
  EXPECT_EQ(a.AxisMin[1], -10);
  EXPECT_EQ(a.AxisNames[0], u"Sweet");
  EXPECT_EQ(a.AxisNames[1], u"");
  EXPECT_EQ(a.GroupNames[1], u"Fruity");
  EXPECT_EQ(a.ProductNames[1], u"odd");
  EXPECT_EQ(a.NappingMarks,
            (std::vector<NappingMark>{{1, 2, 5000, -1, u"m"}, {2, 3, 0, 9999, u""}}));
  // A mark on no plane of the sheet is refused.
  Bytes bad = left;
  // The last mark takes seven bytes: plane, middle, two coordinates of two bytes each and the
  // length byte of its empty text. Seven from the end is therefore its plane, changed here from 2
  // to 4.
  bad.Data()[bad.Data().size() - 7] = 4;
  again.shown_again = bad.Data();
  body.scale_block = testkit::NappingBlock(again);
  EXPECT_THROW(DecodePage(body), std::exception);

  // The terminal takes as many groups as the writer can send, not only the 52 colours.
  s.max_groups = 250;
  body.scale_block = testkit::NappingBlock(s);
  auto many = DecodePage(body);
  EXPECT_EQ(many.echellem.MaxGroups, 250);
  EXPECT_EQ(many.echellem.GroupNames[249], u"Groupe 250");
}

// --- check-all-that-apply, choice list, text inputs --------------------------------

Bytes CataItem(const std::u16string& name, bool hierarchy = false,
               const std::u16string& path = u"") {
  Bytes b;
  b.Byte(0).Wide(name);
  if (hierarchy) b.Wide(path).Wide(u"grp");
  b.Wide(u"h1").Wide(u"").Wide(u"").Wide(u"h4");
  return b;
}

TEST_F(PageDecoderTest, CataBlockWithoutQuestionsReadsOneRowAndPage) {
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(2).Byte(3).Byte(1).Byte(0);
    b.Byte(0).Byte(6).Byte(9).Byte(2);  // no question: one row, Option1, one page
    b.Byte(0).Byte('N').Byte(2);        // no hierarchy, row layout, no codes, two columns
    b.Append(CataItem(u"a long item name that is wide")).Append(CataItem(u"b"));
    // One preset, item number 2. Numbers count from 1, so the answers become 0, 1. A block without
    // questions still has one row of answers.
    b.HighFirst(1).HighFirst(2);
  };
  auto p = DecodePage(body);
  const auto& c = p.catablock.at(0);
  EXPECT_EQ(c.QuestionRow, (std::vector<uint8_t>{5}));
  EXPECT_EQ(c.QuestionPage, (std::vector<uint8_t>{2}));
  EXPECT_EQ(c.Option1, 9);
  EXPECT_TRUE(c.QuestionCodes.empty());
  EXPECT_EQ(c.MaxItemWidth, 30);
  EXPECT_EQ(c.Answers, (std::vector<std::vector<uint8_t>>{{0, 1}}));
  EXPECT_EQ(p.xaid[0][0][3], u"h4");
  EXPECT_EQ(p.LastPageNo, 2);
}

// The page's texts lie in its buffers: read the same with or without a stop signal to
// poll, and still there once the page has been moved, copied and the original freed.
TEST_F(PageDecoderTest, PageTextsStayWithThePage) {
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(2).Byte(3).Byte(1).Byte(0);
    b.Byte(0).Byte(6).Byte(9).Byte(2);
    b.Byte(0).Byte('N').Byte(2);
    b.Append(CataItem(u"caf\u00e9 cr\u00e8me \u0416")).Append(CataItem(std::u16string(255, u'w')));
    b.HighFirst(1).HighFirst(2);
  };
  // This signal overrides Raised alone and gives the decoder no flag to look at, so decoding with
  // it asks the signal again and again. The result must equal that of decoding without a signal.
  struct NeverStops : StopSignal {
    bool Raised() override { return false; }
  } never;
  DecodeOptions polled;
  polled.Stop = &never;
  // One name has accented letters and one beyond Latin-1, the other is 255 characters long, so
  // both kinds have to pass through either way of reading.
  const std::vector<std::u16string> names = {u"caf\u00e9 cr\u00e8me \u0416",
                                             std::u16string(255, u'w')};
  PageState copy;
  {
    PageState quick = DecodePage(body);
    PageState slow = Decode(FullPage(body), polled).Page;
    EXPECT_EQ(link::ToStrings(quick.BlockItemNames[0]), names);
    EXPECT_EQ(link::ToStrings(slow.BlockItemNames[0]), names);
    EXPECT_EQ(link::ToStrings(slow.xaid[0][1]), link::ToStrings(quick.xaid[0][1]));
    PageState moved = std::move(slow);
    // The page is first moved, then copied, and the end of this block destroys the sources. If the
    // copy's texts still pointed into their buffers without keeping them alive, the checks after
    // the block would read freed memory.
    copy = moved;
  }
  EXPECT_EQ(link::ToStrings(copy.BlockItemNames[0]), names);
  EXPECT_EQ(link::ToStrings(copy.xaid[0][0]),
            (std::vector<std::u16string>{u"h1", u"", u"", u"h4"}));
}

TEST_F(PageDecoderTest, CataTableTakesColumnsTimesRows) {
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(7).Byte(1).Byte(0).Byte(2).Many({4, 0, 0});
    b.Byte(1).Byte(5).Byte(0).Byte(1).Byte(0).Byte(' ').Chars("Q01").Byte(3);
    for (int i = 0; i < 7; ++i) b.Append(CataItem(u"t"));
    // The table has 3 columns and 4 rows, so 12 places although 7 items are sent. The preset marks
    // the last place, which would be out of range if the answers were sized by the items.
    b.HighFirst(1).HighFirst(12);
  };
  auto c = DecodePage(body).catablock.at(0);
  EXPECT_EQ(c.ItemCount, 12);
  EXPECT_EQ(c.QuestionCodes, (std::vector<std::string>{"Q01"}));
  EXPECT_EQ(c.Answers[0][11], 1);
}

TEST_F(PageDecoderTest, CataPresetsFollowItemsMovedByTheHierarchy) {
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(5).Byte(2).Byte(0).Byte(0);
    b.Byte(2).Many({5, 6}).Byte(0).Many({1, 1});
    b.Byte(1).Byte(0).Byte(1).Byte(0).Byte(0);  // hierarchy on tab sheets with a side list
    b.Byte(' ').Chars("P01").Chars("P02").Byte(1);
    const char16_t* paths[] = {u"B", u"A", u"A,x", u"", u"B,y"};
    for (int i = 0; i < 5; ++i)
      b.Append(CataItem(std::u16string(1, char16_t(u'1' + i)), true, paths[i]));
    // The fifth item sent moves to the third place, so its mark lands at index 2. Applying presets
    // before or without the reordering would mark the wrong item.
    b.HighFirst(1).HighFirst(5);               // question 1: the fifth item of the message
    // There is no ninth item among the five, so that preset marks nothing; PresetCount still holds
    // the 2 that were sent.
    b.HighFirst(2).HighFirst(4).HighFirst(9);  // question 2: the fourth, and none
  };
  auto p = DecodePage(body);
  const auto& c = p.catablock.at(0);
  EXPECT_EQ(c.ItemOrder, (std::vector<int32_t>{4, 1, 5, 2, 3}));
  EXPECT_EQ(link::ToStrings(p.BlockItemNames[0]),
            (std::vector<std::u16string>{u"4", u"1", u"5", u"2", u"3"}));
  EXPECT_EQ(p.BlockItemGroups[0][0], u"grp");
  EXPECT_EQ(c.Answers[0], (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  EXPECT_EQ(c.Answers[1], (std::vector<uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(c.PresetCount, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(c.SideList, 1);
  EXPECT_EQ(c.LinkCounters.size(), 2u);
}

// Builds a list with products x presets. Counts of products and of presets are sent as a half and
// a remainder: 3 goes out as 1, 1 and is read as 1 x 2 + 1. One row of presets must be given for
// each product, and one row even when products is 0.
Bytes ChoiceList(int mode, std::vector<std::u16string> items, std::vector<int> groups,
                 std::vector<std::vector<int>> presets, int products = 1) {
  Bytes b;
  b.Byte(1).HighFirst(int(items.size())).Byte(3).Byte(1).Byte(6).Byte(0).Byte(1);
  b.Byte(1).Byte(0).Byte(mode);  // first page, no hierarchy
  // Ten group sizes are always sent, so missing ones are filled with 0.
  groups.resize(10);
  for (int g : groups) b.Byte(g);
  for (const auto& item : items) b.Wide(item);
  b.Byte(products / 2).Byte(products % 2).Byte(1).Byte(' ');
  for (int p = 0; p < products; ++p) b.Chars("L0" + std::to_string(p));
  for (const auto& row : presets) {
    b.Byte(int(row.size()) / 2).Byte(int(row.size()) % 2);
    for (int v : row) b.Byte(v);
  }
  return b;
}

TEST_F(PageDecoderTest, ChoiceListSortedByNameInUpperCase) {
  testkit::BodySpec body;
  // The preset names item 1 of the message, "b". After sorting, that item is in second place, so
  // the mark moves with it to index 1.
  body.choice_list = [](Bytes& b) { b.Append(ChoiceList(2, {u"b", u"A", u"c"}, {3}, {{1}})); };
  auto p = DecodePage(body);
  const auto& list = p.ch_att2.at(0);
  EXPECT_EQ(link::ToStrings(list.Items), (std::vector<std::u16string>{u"A", u"b", u"c"}));
  EXPECT_EQ(p.ListItemOrder, (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(list.Sorted, 1);
  EXPECT_EQ(list.Option1, 7);  // 3 x 2 + 1
  EXPECT_EQ(list.Row, 5);
  EXPECT_EQ(p.ListPresets, (std::vector<std::vector<uint8_t>>{{0, 1, 0}}));
  EXPECT_EQ(p.LastPageNo, 1);  // a sorted list lies on its first page alone
}

TEST_F(PageDecoderTest, ChoiceListGroupsProductsAndPresets) {
  testkit::BodySpec body;
  body.choice_list = [](Bytes& b) {
    std::vector<std::u16string> items(12, u"x");
    // The sizes 4, 4 and, in the tenth group, 4 add up to the 12 items. The empty groups between
    // still count, so the last group is 10, and it starts at item 4 + 4 + 1 = 9. The first product
    // has a preset 13, past the last item: it is counted but marks nothing.
    b.Append(ChoiceList(0, items, {4, 4, 0, 0, 0, 0, 0, 0, 0, 4}, {{1, 12, 13}, {}, {2, 3, 4}}, 3));
  };
  auto p = DecodePage(body);
  const auto& list = p.ch_att2.at(0);
  EXPECT_EQ(list.LastGroup, 10);  // the tenth group size counts
  EXPECT_EQ(list.GroupStart[9], 9);
  EXPECT_EQ(list.ProductCount, 3);
  EXPECT_EQ(list.ProductCodes[2], "L02");
  EXPECT_EQ(list.PresetCount, (std::vector<int32_t>{3, 0, 3}));
  EXPECT_EQ(p.ListPresets[0][0], 1);
  EXPECT_EQ(p.ListPresets[0][11], 1);
  EXPECT_EQ(p.ListPresets[2][3], 1);
  // 3 products x 10 pages + first page 1 + gap 1 x 2 - 1.
  EXPECT_EQ(p.LastPageNo, 32);
}

TEST_F(PageDecoderTest, ChoiceListWithoutProductsTakesOne) {
  testkit::BodySpec body;
  // A count of 0 products is raised to 1, so the decoder still expects one row of presets. The
  // product gap, sent as 1, is kept as 0.
  body.choice_list = [](Bytes& b) { b.Append(ChoiceList(1, {u"a"}, {1}, {{}}, 0)); };
  auto list = DecodePage(body).ch_att2.at(0);
  EXPECT_EQ(list.ProductCount, 1);
  EXPECT_EQ(list.RowLayout, 'N');
  EXPECT_EQ(list.ProductGap, 0);
}

TEST_F(PageDecoderTest, TextInputs) {
  testkit::BodySpec body;
  body.text_inputs = [](Bytes& b) {
    b.HighFirst(4);
    // Wide text comes as two bytes per character, low byte first, over the field's 3 characters.
    // The length 9 exceeds the field, so the field's 3 count; the zero character in the middle is
    // dropped and "ab" remains.
    b.Many({2, 3, 1, 3, 1, 1}).Many({1, 2, 0, 0, 0}).Byte(9).Many({'a', 0, 0, 0, 'b', 0});
    // Five characters are sent for the field, but the length in use is 2, so "xy" is kept.
    b.Many({2, 4, 1, 5, 1, 0}).Many({0, 0, 1, 0, 1}).Byte(2).Chars("xyzuv");
    // A comment has a four-byte length, low byte first, and its text may run beyond the field's
    // size. The 7 bytes hold "a" and "b" with full line breaks and then a lone carriage return,
    // which ends an empty third line.
    b.Many({2, 5, 1, 5, 1, 2}).Many({0, 0, 0, 0, 0}).Many({7, 0, 0, 0}).Chars("a\r\nb\r\n\r");
    b.Many({2, 6, 1, 1, 1, 0}).Many({0, 0, 0, 0, 0}).Byte(4).Chars("q");
  };
  auto p = DecodePage(body);
  ASSERT_EQ(p.en_tx.size(), 4u);
  EXPECT_EQ(p.EntxCount, 4);
  EXPECT_EQ(p.en_tx[0].WideText, u"ab");  // 0, 0 adds nothing
  EXPECT_EQ(p.en_tx[0].MinLength, 2);
  EXPECT_EQ(p.en_tx[1].Text, "xy");
  EXPECT_EQ(p.en_tx[1].Password, 1);
  EXPECT_EQ(p.en_tx[2].TextKind, core::TextInputKind::kComment);
  EXPECT_EQ(p.en_tx[2].Comment, (link::StringList{"a", "b", ""}));  // the text it brings
  EXPECT_EQ(p.en_tx[3].Text, "q");  // a length beyond the field keeps the field
}

// --- outside data ----------------------------------------------------------------

TEST_F(PageDecoderTest, CountsAboveCapacitiesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(testkit::BodySpec&)> set;
  } cases[] = {
      {"command buttons", [](auto& b) { b.buttons = [](Bytes& x) { x.Byte(101); }; }},
      {"scales", [](auto& b) { b.scales = [](Bytes& x) { x.Byte(21); }; }},
      {"pair entries", [](auto& b) { b.pairs = [](Bytes& x) { x.Byte(1).Byte(0).Byte(10); }; }},
      {"two scale blocks", [](auto& b) { b.scale_block = [](Bytes& x) { x.Byte(2); }; }},
      {"round robin samples", [](auto& b) { b.round_robin = [](Bytes& x) { x.Byte(1).Byte(9); }; }},
      {"rich-text blocks", [](auto& b) { b.rich_texts = [](Bytes& x) { x.HighFirst(1001); }; }},
      {"text inputs", [](auto& b) { b.text_inputs = [](Bytes& x) { x.HighFirst(5001); }; }},
      {"placements", [](auto& b) { b.labels = [](Bytes& x) { x.Byte(1).Byte(251); }; }},
      {"cata items", [](auto& b) { b.cata_blocks = [](Bytes& x) { x.Byte(1).HighFirst(801); }; }},
      {"cata items with the high bit",
       [](auto& b) { b.cata_blocks = [](Bytes& x) { x.Byte(1).HighFirst(0xFFFF); }; }},
      {"choice items",
       [](auto& b) { b.choice_list = [](Bytes& x) { x.Byte(1).HighFirst(4001); }; }},
      {"timed items", [](auto& b) { b.timed = [](Bytes& x) { x.Byte(21); }; }},
      {"timed samples",
       [](auto& b) { b.timed = [](Bytes& x) { x.Byte(1).Append(TimedItem(255, 0, 99)); }; }},
      {"napping groups",
       [](auto& b) {
         testkit::NappingSpec s;
         s.max_groups = 251;
         b.scale_block = testkit::NappingBlock(s);
       }},
      {"time-intensity samples",
       [](auto& b) {
         testkit::ProfileSpec s;
         s.type_byte = 50;
         s.duration = 301;
         s.interval = 50;
         b.scale_block = testkit::ProfileBlock(s);
       }},
      {"rich-text length beyond the message",
       [](auto& b) {
         b.rich_texts = [](Bytes& x) {
           x.HighFirst(1).Byte(0).Many({1, 1, 0}).Wide(u"").Many({0, 0}).Int32(1000);
         };
       }},
      {"negative rich-text length",
       [](auto& b) {
         // A negative length has to be refused before it is used as a size, where it would turn
         // into a huge unsigned number.
         b.rich_texts = [](Bytes& x) {
           x.HighFirst(1).Byte(0).Many({1, 1, 0}).Wide(u"").Many({0, 0}).Int32(-1);
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::BodySpec body;
    c.set(body);
    EXPECT_THROW(Decode(FullPage(body)), InvalidPageMessage);
  }
}

TEST_F(PageDecoderTest, TruncatedMessagesAreRefusedAtEveryLength) {
  testkit::BodySpec body;
  body.text_items = [](Bytes& b) {
    b.Byte(1).Byte(8).Byte(0).Int32(0).Short("F").Byte(1).Byte(2).Short("hello").Byte(1);
  };
  // Three samples match 1 s at 500 ms, so the uncut message is valid.
  body.timed = [](Bytes& b) { b.Byte(1).Append(TimedItem(1, 0, 500, 1, {1, 2, 3})); };
  auto full = FullPage(body);
  // The whole message must decode first; otherwise the failures below would prove nothing about
  // the cuts.
  ASSERT_NO_THROW(Decode(full));
  // Every shorter length is tried, so the cut falls inside the header, the counts, the texts and
  // the samples in turn. Each must end in InvalidPageMessage, not in a page that is partly filled.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
    EXPECT_THROW(Decode(cut), InvalidPageMessage) << n;
  }
}

TEST_F(PageDecoderTest, ErrorTextNamesSectionAndPosition) {
  testkit::BodySpec body;
  body.scales = [](Bytes& b) { b.Byte(21); };
  try {
    Decode(FullPage(body));
    FAIL();
  } catch (const InvalidPageMessage& e) {
    std::string text = e.what();
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the text begins this way.
    EXPECT_EQ(text.rfind("invalid page message: the scale count 21 is above the 20", 0), 0u)
        << text;
    // The byte number is left open because it depends on what the builder puts before the scales.
    EXPECT_NE(text.find("(scales, byte "), std::string::npos) << text;
  }
}

TEST_F(PageDecoderTest, StopSignalAbortsAnywhere) {
  auto message = FullPage();
  // 0 stops before anything is read, and 300 stops well into the message, so the signal must be
  // polled throughout and not just at the start of sections.
  for (int polls : {0, 1, 5, 40, 300}) {
    testkit::StopAfterPolls stop(polls);
    DecodeOptions options;
    options.Stop = &stop;
    EXPECT_THROW(Decode(message, options), MessageStopped) << polls;
  }
}

// The mailbox's stop signal is its stop byte, read before every byte of the message.
TEST_F(PageDecoderTest, TheMailboxStopByteIsPolled) {
  auto message = FullPage();
  Exchange exchange;
  MailboxStopSignal stop(core::State(), exchange);
  // This signal offers the address of its flag, so the decoder can read the flag itself in place
  // of a virtual call for each byte.
  ASSERT_NE(stop.RaisedFlag(), nullptr);
  DecodeOptions options;
  options.Stop = &stop;
  EXPECT_EQ(Decode(message, options).Consumed, message.size());
  // The same signal object is used again: the stop byte has to be read anew during decoding, not
  // remembered from when the signal was made.
  exchange.Mailbox.Stop();
  EXPECT_THROW(Decode(message, options), MessageStopped);
}

}  // namespace
}  // namespace vorn::link
