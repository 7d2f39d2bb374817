// Reply processing: the header checks, the time on page, the journal block and the
// framing (row read and written, state saved, nothing written after an error).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "reply_fixture.h"

namespace vorn::session::testing {
namespace {

using ::testing::HasSubstr;

// With no answers to record, the row is still written once and the state saved once, and the
// journal is closed again afterwards.
TEST_F(ReplyTest, EmptyPageRecordsNothingAndSavesTheRow) {
  host.SetResultColumns({"NS"});
  Process(ReplyBytes().Media());
  EXPECT_EQ(host.writes, 1);
  EXPECT_EQ(host.saves, 1);
  EXPECT_EQ(host.Messages().Length, 0);
  EXPECT_FALSE(host.JournalActive());
}

// A tie goes to the even second, so 1500 ms and 2500 ms both give 2 while 3500 ms gives 4; 499 ms
// falls just short of a tie and gives 0.
TEST_F(ReplyTest, TimeOnPageIsRoundedHalvesToEvenOnPagesWithTheOption) {
  host.SetResultColumns({"P3_TR", "P4_TR"});
  host.session.SetPageOptions(3, 'O');
  const struct {
    int32_t ms;
    const char* text;
  } cases[] = {{1500, "2"}, {2500, "2"}, {3500, "4"}, {499, "0"}};
  for (const auto& c : cases) {
    Process(ReplyBytes(4242, 7, c.ms).Media(), 3);
    EXPECT_EQ(host.Field("P3_TR"), c.text) << c.ms;
  }
  // Page 4 did not get the option. Its column is in the table, so the empty field is due to the
  // option and not to a missing column.
  Process(ReplyBytes(4242, 7, 3500).Media(), 4);
  EXPECT_EQ(host.Field("P4_TR"), "");
}

// Each case departs from the accepted header (4242, 7, 2.51A) in one field. The 2.51a case shows
// that the version comparison is case-sensitive.
TEST_F(ReplyTest, HeaderChecksRaiseTheirMessagesAndWriteNothing) {
  host.SetResultColumns({"P3_EC_1"});
  const struct {
    ReplyBytes reply;
    const char* message;
  } cases[] = {
      {ReplyBytes(1), "R\xE9ponse invalide du terminal 0 (num\xE9ro de s\xE9quence invalide)"},
      {ReplyBytes(4242, 8), "R\xE9ponse invalide du terminal 0 (num\xE9ro de lancement invalide)"},
      {ReplyBytes(4242, 7, 0, "2.51"), "Conflit de version entre Vorn et Roreriri 2.51/2.51A"},
      {ReplyBytes(4242, 7, 0, "2.51a"), "Conflit de version entre Vorn et Roreriri 2.51a/2.51A"},
  };
  for (const auto& c : cases) {
    try {
      Process(ReplyBytes(c.reply).Media());
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ReplyError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(host.JournalActive());
  }
  // The host is shared by the four cases, so a zero here covers every refusal in the loop.
  EXPECT_EQ(host.writes, 0);
  EXPECT_EQ(host.saves, 0);
}

// Sequence 1 and launch 2 would both be refused without the flag, as the accepted values are 4242
// and 7.
TEST_F(ReplyTest, AfterARestoreOnlyTheVersionIsChecked) {
  host.Protocol().NoSequenceCheck = 1;
  Process(ReplyBytes(1, 2).Media());
  EXPECT_EQ(host.saves, 1);
  EXPECT_THROW(Process(ReplyBytes(1, 2, 0, "2.50A").Media()), ReplyError);
}

TEST_F(ReplyTest, BadChecksumIsRefusedBeforeAnythingIsRead) {
  // Process delivers and reads in one step, so the two are called separately here to flip a bit in
  // between.
  Deliver(ReplyBytes().Media().bytes);
  exchange_.Data()[0] ^= 1;
  EXPECT_THROW(ProcessReply(host, "page.pag", 3, 0), ReplyError);
  EXPECT_TRUE(host.journal.empty());
}

TEST_F(ReplyTest, ReplyThatDoesNotFitThePageIsRefused) {
  host.page.SetCount(core::PageArray::ScaleItems, 2);
  // One scale answer and no media byte: the reply ends early.
  try {
    Process(ReplyBytes().U8(5));
    ADD_FAILURE();
  } catch (const ReplyError& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("incompl"));
  }
  // Bytes after the last answer: the two sides disagree about the page.
  try {
    Process(ReplyBytes().Bytes({5, 6}).Media().U8(9));
    ADD_FAILURE();
  } catch (const ReplyError& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("trop longue"));
  }
  EXPECT_EQ(host.writes, 0);
  EXPECT_FALSE(host.JournalActive());
  // The count goes up once for each refused reply, the short one and the long one.
  EXPECT_EQ(host.abandoned, 2);
}

// The integers are stored low byte first: 4242 is 0x1092, hence 92 10 00 00, and 0x0100 ms becomes
// 00 01 00 00. The media byte 0x23 is kept as 3, but the filler repeats it whole.
TEST_F(ReplyTest, FirstReplyAppendsItsBlockAndFillerLaterRepliesOverwriteIt) {
  host.page.SetCount(core::PageArray::YesNoItems, 1);
  Process(ReplyBytes(4242, 7, 0x0100).U8(1).Media(0x23), 3);
  // Header (4 + 6 + 4 + 4 + 1), the answer, the media byte's low bits, 100 fillers.
  std::vector<uint8_t> expected = {0x92, 0x10, 0, 0, 5, '2', '.', '5', '1', 'A', 7,
                                   0,    0,    0, 0, 1, 0,   0,   1,   1,   3};
  expected.insert(expected.end(), 100, 0x23);
  EXPECT_EQ(host.journal, expected);

  Process(ReplyBytes(4242, 7, 0x0100).U8(0).Media(5), 4);
  // Page 4's block starts where page 3's ended: 21 bytes of reply and 100 of filler make offset
  // 121.
  EXPECT_EQ(host.journal_index[4], expected.size());
  EXPECT_EQ(host.journal.size(), 2 * expected.size());

  // A second reply for page 3 goes back to offset 0, so the size stays at 242 and only the answer
  // at 19 and the media bits at 20 change.
  Process(ReplyBytes(4242, 7, 0x0100).U8(0).Media(2), 3);
  EXPECT_EQ(host.journal.size(), 2 * expected.size());
  EXPECT_EQ(host.journal[19], 0);
  EXPECT_EQ(host.journal[20], 2);
  EXPECT_EQ(host.journal[21], 0x23);  // the first block's filler stays
}

TEST_F(ReplyTest, IdentificationTaskNeitherReadsNorWritesTheRow) {
  host.identification = true;
  Process(ReplyBytes().Media());
  EXPECT_EQ(host.writes, 0);
  EXPECT_EQ(host.saves, 1);
}

TEST_F(ReplyTest, StoredExtentRemovesTheLabelsThePageMessageLeftOut) {
  host.page.SetCount(core::PageArray::StringLabels, 2);
  host.page.StringLabels(2).SetEntryPage(1, 3);  // shown on screen 3 only
  // With an extent of 2, the label for screen 3 is dropped from the page, so the reply must carry
  // one label byte instead of two.
  host.PageSendValue = 2;
  Process(ReplyBytes().U8(1).Media());  // one label byte
  EXPECT_EQ(host.variables["P3_SS_1"], 1.0);
  // Looked up with count, because indexing would insert the missing name and read as 0.
  EXPECT_EQ(host.variables.count("P3_SS_2"), 0u);
  host.PageSendValue = 0;
  Process(ReplyBytes().Bytes({1, 0}).Media());
  EXPECT_EQ(host.variables["P3_SS_2"], 0.0);
}

}  // namespace
}  // namespace vorn::session::testing
