// Encodings, append and replay operations, header and mode byte of the page message,
// against goldens written by hand.
#include <string>

#include "message_support.h"
#include "platform/sysinfo.h"
#include "session/pagemessage.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::testing {
namespace {

// A writer over a buffer of its own. Bytes appended through out land in area, which is how the
// capacity test looks at the raw buffer; area is declared first because out is built from it.
class PageMessage : public MessageTest {
 protected:
  MessageArea area{core::LargeBuffer(core::kBufferSize), 0};
  PageMessageWriter out{area, core::State()};
};

// Each case writes one kind of value into an emptied message and compares the whole message with
// its golden, so a stray or missing byte fails as surely as a wrong one.
TEST_F(PageMessage, Encodings) {
  struct Case {
    const char* name;
    void (*write)(PageMessageWriter&);
    const char* hex;
  };
  // Goldens show the byte order: the euro sign U+20AC goes out low byte first as AC 20, while
  // 10000 (hex 2710) goes high byte first as 27 10. A code text carries length 3 whatever its
  // input: "7" is padded with two blanks and "12345" is cut to "123".
  const Case cases[] = {
      {"empty text", [](PageMessageWriter& w) { w.AppendText(""); }, "00"},
      {"text", [](PageMessageWriter& w) { w.AppendText("2.51A"); }, "05 32 2E 35 31 41"},
      {"empty wide text", [](PageMessageWriter& w) { w.AppendWideString(u""); }, "00"},
      {"wide text", [](PageMessageWriter& w) { w.AppendWideString(u"A\u00e9\u20ac"); },
       "03 41 00 E9 00 AC 20"},
      {"int32 -1", [](PageMessageWriter& w) { w.AppendInt32(-1); }, "FF FF FF FF"},
      {"int32", [](PageMessageWriter& w) { w.AppendInt32(0x01020304); }, "04 03 02 01"},
      {"two-byte 200", [](PageMessageWriter& w) { w.AppendTwoByteNumber(200); }, "01 48"},
      {"two-byte 10", [](PageMessageWriter& w) { w.AppendTwoByteNumber(10); }, "00 0A"},
      {"int16 high first 10000", [](PageMessageWriter& w) { w.AppendInt16HighFirst(10000); },
       "27 10"},
      {"int16 high first -10", [](PageMessageWriter& w) { w.AppendInt16HighFirst(-10); }, "FF F6"},
      {"int16 low first", [](PageMessageWriter& w) { w.AppendInt16LowFirst(2001); }, "D1 07"},
      {"flag",
       [](PageMessageWriter& w) {
         w.AppendBool(true);
         w.AppendBool(false);
       },
       "01 00"},
      {"code text", [](PageMessageWriter& w) { w.AppendCodeText("7"); }, "03 37 20 20"},
      {"long code text", [](PageMessageWriter& w) { w.AppendCodeText("12345"); }, "03 31 32 33"},
      {"code characters", [](PageMessageWriter& w) { w.AppendCodeChars("AB"); }, "41 42 20"},
      {"chars",
       [](PageMessageWriter& w) {
         // Plain characters carry no length byte, so the empty second text leaves no trace in the
         // golden.
         w.AppendChars("ab");
         w.AppendChars("");
       },
       "61 62"},
  };
  for (const Case& c : cases) {
    out.Start();
    c.write(out);
    EXPECT_BYTES(out.Bytes(), c.hex) << c.name;
  }
}

// The length byte can count no more than 255 units, so 300 units are cut to 255 and the message
// takes 1 + 510 bytes.
TEST_F(PageMessage, WideTextCutAt255UnitsKeepsSurrogatePairs) {
  std::u16string text(300, u'x');
  out.AppendWideString(text);
  EXPECT_EQ(out.Length(), 1 + 2 * 255);
  EXPECT_EQ(uint8_t(out.Bytes()[0]), 255);

  // A pair at units 255 and 256 (1-based) would be split: the text ends before it.
  std::u16string paired(254, u'x');
  paired += u"\U0001F600";
  paired += std::u16string(10, u'y');
  out.Start();
  out.AppendWideString(paired);
  EXPECT_EQ(uint8_t(out.Bytes()[0]), 254);
  EXPECT_EQ(out.Length(), 1 + 2 * 254);
  // The last unit sent has to be a whole "x", not the first half of the pair. The expected string
  // gives its length 2 explicitly because it contains a zero byte.
  EXPECT_EQ(out.Bytes().substr(out.Length() - 2), std::string("x\0", 2));
}

// Fills the message to exactly its capacity, 23 x 1,000,000 + 999,999 + 1 bytes, then checks that
// one more byte is refused with the error text.
TEST_F(PageMessage, CapacityEdge) {
  EXPECT_EQ(out.Capacity(), 24'000'000);
  const std::string block(1'000'000, 'x');
  for (int i = 0; i < 23; ++i) out.AppendChars(block);
  out.AppendChars(std::string(999'999, 'x'));
  out.AppendByte(1);  // byte 24,000,000 passes
  EXPECT_EQ(out.Length(), 24'000'000);
  try {
    out.AppendByte(2);
    FAIL() << "no capacity error";
  } catch (const PageCapacityError& e) {
    EXPECT_STREQ(e.what(), "Page trop complexe, impossible a transmettre au terminal");
  }
  // The length has moved on to 24,000,001 although the append threw, but the refused byte was not
  // stored: the last accepted position holds 1 and the one after it still 0.
  EXPECT_EQ(out.Length(), 24'000'001);
  EXPECT_EQ(uint8_t(area.Buffer.Data()[23'999'999]), 1);
  EXPECT_EQ(area.Buffer.Data()[24'000'000], 0);
}

// Two characters need 1 + 2 x 2 = 5 bytes. With a capacity of 4 the error comes at the fifth byte,
// inside the text, and leaves the length at 5.
TEST_F(PageMessage, WideTextChecksEveryByte) {
  out.SetCapacity(4);
  EXPECT_THROW(out.AppendWideString(u"ab"), PageCapacityError);  // 5 bytes
  EXPECT_EQ(out.Length(), 5);
}

TEST_F(PageMessage, ReplayOperations) {
  // Off: defaults, nothing read.
  out.AppendReplayByte(7);
  out.SkipReplayByte();
  out.SkipReplayString();
  // With no journal the block still sends its two count bytes, as 00 00, whereas the two skips
  // before it add nothing to the message.
  out.CopyReplayBlock(256, 2);
  EXPECT_BYTES(out.Bytes(), "07 00 00");
  EXPECT_FALSE(out.ReplayAnswers());

  MemoryJournal journal(Hex("AA 02 41 42 BB 00 02 01 02 03 04 01 01 09 09 09 CC"));
  out.Start();
  out.SetReplay(&journal);
  out.AppendReplayByte(7);      // AA
  out.SkipReplayString();       // 02 41 42
  out.SkipReplayByte();         // BB
  // The count is the first byte times the first argument plus the second byte, and the second
  // argument is the size of an entry: here (0 x 256 + 2) x 2 = 4 bytes, and in the next call (1 x
  // 2 + 1) x 1 = 3.
  out.CopyReplayBlock(256, 2);  // 00 02 then four bytes
  out.CopyReplayBlock(2, 1);    // 01 01: three bytes
  out.AppendReplayByte(7);      // CC
  out.AppendReplayByte(7);      // the journal has ended: the default
  EXPECT_BYTES(out.Bytes(), "AA 00 02 01 02 03 04 01 01 09 09 09 CC 07");
}

// The stored count announces 3 entries of 2 bytes but only one byte follows. The other five are
// sent as 0, so the block keeps the length that its count promises.
TEST_F(PageMessage, ShortStoredReplyGivesZeros) {
  MemoryJournal journal(Hex("00 03 41"));
  out.SetReplay(&journal);
  out.CopyReplayBlock(256, 2);
  EXPECT_BYTES(out.Bytes(), "00 03 41 00 00 00 00 00");
}

TEST_F(PageMessage, TxbText) {
  testkit::TempDir dir;
  testkit::TextSideBuilder side;
  side.Add("first");
  // The second text is the one read, so its offset has to be honoured; a reader that started at
  // the front of the file would return "first".
  int32_t at = side.Add("ab");
  side.Write(dir.File("t.txb"));
  out.AppendTxbText(dir.File("t.txb"), at);
  EXPECT_BYTES(out.Bytes(), "02 00 00 00 61 62");

  // A missing file, an offset past the end, a length past the end: four bytes 0.
  for (int64_t offset : {int64_t(at), int64_t(1000), int64_t(at + 1)}) {
    out.Start();
    // The offset also picks the file: the valid offset is paired with the missing file, the two
    // bad offsets with the real one.
    out.AppendTxbText(offset == at ? dir.File("missing.txb") : dir.File("t.txb"), offset);
    EXPECT_BYTES(out.Bytes(), "00 00 00 00") << offset;
  }
}

// Header values shared by the header and reminder tests. The goldens spell them out byte by byte,
// so a change here has to be made there too.
PageHeaderFields Fields() {
  PageHeaderFields h;
  h.SequenceNumber = 123456789;
  h.LaunchNumber = -1;
  h.SessionFileName = "s.sea";
  h.PageOption = true;
  h.PageTimeLimit = 200;
  return h;
}

TEST_F(PageMessage, Header) {
  WritePageHeader(out, Fields());
  EXPECT_TRUE(WriteModeByte(out, -1, 3, false));
  EXPECT_BYTES(out.Bytes(),
               "15 CD 5B 07"        // sequence number 123,456,789
               "05 32 2E 35 31 41"  // "2.51A"
               "FF FF FF FF"        // launch number -1
               "05 73 2E 73 65 61"  // "s.sea"
               "30"                 // no supervisor notice: the character "0"
               "00 00 00"           // answers optional, empty start text, script kind
               "01"                 // page option "O"
               "01 48"              // time limit 200 = 1 x 128 + 72
               "00 0A 00 03 00 03"  // presence settings 10, 3, 3
               "00"                 // reply mode 0
               "00");               // full page
}

// Takes the branches the plain header leaves out: supervisor notice, start text, script, and a
// reply mode with an interval.
TEST_F(PageMessage, HeaderWithNoticeAndReplyInterval) {
  core::State().UdpNotify = 1;
  core::State().ReplyMode = core::IntermediateReplyMode::kPeriodic;
  core::State().ReplyInterval = 5000;
  PageHeaderFields h = Fields();
  h.OptionalAnswers = true;
  h.StartText = "go";
  h.OrcScript = true;
  h.PageOption = false;
  h.PageTimeLimit = 0;
  WritePageHeader(out, h);
  // The address depends on the machine running the test, so this part of the expected bytes is put
  // together at run time, with its length byte in front.
  const std::string ip = platform::LocalIpAddress();
  std::string expected = Hex("15 CD 5B 07 05 32 2E 35 31 41 FF FF FF FF 05 73 2E 73 65 61 31");
  expected += char(ip.size()) + ip;
  // After the 27 10 come optional answers 01, "go" with its length, script 01, page option 00 and
  // time limit 00 00. Reply mode 03 is followed by the interval, 5000 sent as 00 05. No mode byte
  // ends this message, since WriteModeByte is not called.
  expected += Hex("27 10 01 02 67 6F 01 00 00 00 00 0A 00 03 00 03 03 00 05");
  EXPECT_EQ(ToHex(out.Bytes()), ToHex(expected));
}

TEST_F(PageMessage, Reminder) {
  WritePageHeader(out, Fields());
  const int32_t header = out.Length();
  // Equal page numbers give the mode byte 1 and the result false; in the header test, -1 against 3
  // gives 0 and true.
  EXPECT_FALSE(WriteModeByte(out, 3, 3, false));
  EXPECT_EQ(out.Length(), header + 1);
  EXPECT_EQ(out.Bytes().back(), 1);
  // No-reply mode sends the page in full.
  EXPECT_TRUE(WriteModeByte(out, 3, 3, true));
  EXPECT_EQ(out.Bytes().back(), 0);
}

// A source, when set, decides the number. Without one only the range 0 to 999,999,999 is checked,
// not that the numbers differ.
TEST_F(PageMessage, SequenceNumbers) {
  PageSequence sequence;
  sequence.source = [] { return 123456789; };
  EXPECT_EQ(sequence.Next(), 123456789);
  sequence.source = nullptr;
  for (int i = 0; i < 100; ++i) {
    int32_t n = sequence.Next();
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 999'999'999);
  }
}

}  // namespace
}  // namespace vorn::session::testing
