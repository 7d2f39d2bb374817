// The reply is one contract with the terminal: a page of each kind is sent by the page
// sender, decoded by the terminal, answered by the terminal's reply writer and read by
// ProcessReply, which must consume the reply to its last byte and record the answers.
#include <gtest/gtest.h>

#include <map>

#include "core/pagefile.h"
#include "fake_reply_host.h"
#include "link/exchange.h"
#include "link/page_decoder.h"
#include "mainform/page_reply.h"
#include "session/message/fake_task.h"
#include "session/message/message_support.h"
#include "session/sendpage.h"
#include "support/table_builder.h"
#include "task_reply_host.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

// Runs a page through the whole exchange. A test creates the results table with Results, fills in
// page, calls SendAndDecode, sets answers on the decoded page, hands it to Answer and reads the
// recorded values with Field. The order matters: answers set after Answer are not in the reply,
// and Answer processes it against the p.pag file that SendAndDecode saved.
class ReplyRoundTrip : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    exchange_.Buffer.Allocate(core::kBufferSize);
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 10;
    testkit::TableBuilder()
        .Column("R1", 'C', 3)
        .Column("R2", 'C', 3)
        .Column("R3", 'C', 3)
        .Column("R4", 'C', 3)
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Column("E1", 'C', 3)
        .Row({"1", "2", "3", "4", "A12", "B34", "1"})
        .Write(task.File("design.fco"));
    testkit::TableBuilder()
        .Column("TEXTE", 'U', 20)
        .Column("ECHELLE", 'C', 20)
        .Row({"Sweet", "4"})
        .Row({"Bitter", ""})
        .Row({"Salt", ""})
        .Write(task.File("attr.fma"));
    task.ContinueRun();
    task.NameTables(u"design.fco", u"attr.fma");
  }

  // Writes a results table with a single row that has a value for NS alone, so what a test later
  // finds in the listed columns was put there by the reply.
  void Results(const std::vector<std::string>& columns) {
    testkit::TableBuilder b;
    b.Column("NS", 'C', 5);
    for (const auto& c : columns) b.Column(c, 'C', 20);
    b.Row({"1"});
    b.Write(task.ResultsFileName());
  }

  // The decoder must use up exactly the bytes that were sent. A length mismatch in the page
  // message is therefore reported here, before it can be mistaken for a fault in the reply.
  link::DecodedPageMessage SendAndDecode() {
    core::SavePageFile(task.File("p.pag"), page);
    EXPECT_TRUE(SendPage(task, task.File("p.pag"), 1));
    link::DecodeOptions options;
    const auto* bytes = reinterpret_cast<const uint8_t*>(task.sent.data());
    link::DecodedPageMessage m = link::DecodePageMessage({bytes, task.sent.size()}, options);
    EXPECT_EQ(m.Consumed, task.sent.size());
    return m;
  }

  // The terminal's reply to the decoded page, read by the reply reader.
  void Answer(link::DecodedPageMessage& m) {
    mainform::ReplyContext context;
    // The reply has to echo the sequence and launch numbers of the page message, or the header
    // checks refuse it.
    context.PageSequenceNumber = m.Header.PageSequenceNumber;
    context.LaunchNumber = m.Header.LaunchNumber;
    // Halfway between two seconds, so a page with the time option records 2, the even neighbour.
    context.MillisecondsOnPage = 2500;
    std::vector<uint8_t> reply = mainform::EncodePageReply(m.Page, 1, context);
    DeliverReply(reply, exchange_);
    ProcessReply(host, task.File("p.pag"), 1, 0);
  }

  // Reads the record from the results file again before picking the column, so the value compared
  // is the one that was written to the table.
  std::string Field(const std::string& column) {
    EXPECT_TRUE(core::ReadTableRecordRetry(task.ResultsFileName(), task.results_header,
                                           task.result_record, 0));
    return task.ResultField(column);
  }

  FakeTask task;
  link::Exchange exchange_;
  // Declared after task and exchange_ because it is constructed from both, and members are
  // initialised in declaration order.
  TaskReplyHost host{task, exchange_};
  core::pagerec page;
};

TEST_F(ReplyRoundTrip, ScalesProfileTestsAndRankings) {
  Results({"P1_TR", "P1_EC_1", "P1_EV_1", "P1_P1_A1", "P1_P2_A2", "P1_PA_1", "P1_CL2_1"});
  // Without this option the time on page would not be recorded, and P1_TR would stay empty.
  task.session.SetPageOptions(1, 'O');
  page.SetCount(PageArray::ScaleItems, 1);
  page.ScaleItems(1).SetUpperLimit(10);
  page.SetCount(PageArray::ScaleCells, 1);
  page.ScaleCells(1).SetUpperLimit(10);
  page.ScaleCells(1).SetCategoryCount(5);
  page.SetCount(PageArray::ScaleBlock, 1);
  // The view writes through to page, so what is set on it is part of the page that SendAndDecode
  // saves.
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetAttributeCount(3);
  b.SetLayoutStyle(' ');
  b.SetRowTable(1, 1);
  b.SetRowTable(2, 1);
  b.SetColumnTable(1, 3);
  b.SetProductCount(2);
  b.SetUpperLimit(10);
  b.SetCategoryCount(10);
  b.SetScaleType(1);
  // The two test items and the round robin below are left unanswered. They still take their place
  // in the reply, which has to match the page to its last byte.
  page.SetCount(PageArray::TestItems, 2);
  page.TestItems(1).SetSampleCount(2);
  page.TestItems(1).SetTestKind(1);
  page.TestItems(1).SetAnswerMode(1);
  page.TestItems(2).SetSampleCount(3);
  page.TestItems(2).SetTestForm(31);
  page.SetCount(PageArray::RoundRobinItem, 1);
  page.RoundRobinItem().SetSampleCount(3);
  page.SetCount(PageArray::RankItems, 1);
  page.RankItems(1).SetProductCount(4);
  link::DecodedPageMessage m = SendAndDecode();
  // Scale answers count positions from 1, and on these scales with an upper limit of 10 the
  // recorded values fit (answer - 1) / 10: 51 gives 5.00 and 101 gives 10.00.
  m.Page.scaleitem[0].Answer = 51;
  m.Page.scalecell[0].Answer = 51;
  // The indices start at 0, so this answer lands in P1_P2_A2. The cell for P1_P1_A1 is not touched
  // and is recorded as -32000.
  m.Page.Answer1(1, 1) = 101;
  // Index 1 is the second sample, whose rank goes to P1_CL2_1.
  m.Page.rankitem[0].Ranks[1] = 3;
  Answer(m);
  EXPECT_EQ(Field("P1_TR"), "2");
  EXPECT_EQ(Field("P1_EC_1"), "5.00");
  EXPECT_EQ(Field("P1_EV_1"), "5.00");
  EXPECT_EQ(Field("P1_P2_A2"), "10.00");
  EXPECT_EQ(Field("P1_P1_A1"), "-32000");
  EXPECT_EQ(Field("P1_CL2_1"), "3");
}

TEST_F(ReplyRoundTrip, ListsTextsLabelsAndTimedItems) {
  Results({"P1_AT_1", "P1_A21_1", "P1_TE_2", "P1_SS_1", "P1_ON_1", "P1_TI2_1"});
  page.SetCount(PageArray::CataBlocks, 2);
  core::CataBlockView c = page.CataBlocks(1);
  c.SetAnswerSlots(2);
  core::CataBlockView m2 = page.CataBlocks(2);
  m2.SetMode(2);
  m2.SetRowCount(2);
  m2.SetColumnCount(1);
  page.SetCount(PageArray::CataAttributes, 1);
  core::CataAttributesView a = page.CataAttributes();
  a.SetChoiceCount(3);
  a.SetColumnSize(1, 3);
  a.SetAttributeCount(3);
  page.SetCount(PageArray::CodeItems, 2);
  // The first item has two entries, so the three decoded texts are its two followed by the second
  // item's one. That is why en_tx[2] below ends up in P1_TE_2.
  page.CodeItems(1).SetEntryCount(2);
  page.CodeItems(1).SetSizeFactor(2);
  page.CodeItems(1).SetAnswerLength(4);
  page.CodeItems(2).SetAnswerKind(0);
  page.CodeItems(2).SetSizeFactor(1);
  page.CodeItems(2).SetAnswerLength(6);
  page.SetCount(PageArray::StringLabels, 3);
  page.StringLabels(2).SetLabelKind(2);
  page.StringLabels(3).SetLabelKind(7);
  page.SetCount(PageArray::YesNoItems, 1);
  page.SetCount(PageArray::MediaItems, 2);
  page.SetCount(PageArray::TimedItems, 1);
  page.TimedItems(1).SetDuration(10);
  page.TimedItems(1).SetSamplingInterval(500);
  page.TimedItems(1).SetHighValue(10);
  link::DecodedPageMessage m = SendAndDecode();
  link::PageState& p = m.Page;
  // An ASSERT, since the next lines index into the vector and must not run if it is empty.
  ASSERT_EQ(p.ListPresets.size(), 1u);
  p.ListPresets[0][0] = 1;
  p.ListPresets[0][2] = 1;
  ASSERT_EQ(p.en_tx.size(), 3u);
  p.en_tx[2].Text = "ok";
  p.etis[0].Answer = 1;
  p.yesnoitem[0].Answer = 0;
  // Samples also start at 0, so index 1 is recorded in P1_TI2_1, and position 51 on a scale up to
  // 10 gives 5.00.
  p.timeditem[0].Samples[1] = 51;
  p.AnswerOrder = 2;
  Answer(m);
  // The column receives the item behind the first ticked entry, not its position on screen, so the
  // expected value is looked up in the order the list was sent in.
  EXPECT_EQ(Field("P1_A21_1"), std::to_string(p.ListItemOrder[0]));
  EXPECT_EQ(Field("P1_TE_2"), "ok");
  EXPECT_EQ(Field("P1_SS_1"), "1");
  EXPECT_EQ(Field("P1_ON_1"), "0");
  EXPECT_EQ(Field("P1_TI2_1"), "5.00");
  EXPECT_EQ(host.journal.back(), 0);  // the filler repeats the last byte read
}

TEST_F(ReplyRoundTrip, TimeIntensityAndNapping) {
  testkit::TableBuilder results;
  // The napping page below records into the table too (a scale maximum).
  results.Column("NS", 'C', 5).Column("P1_T1_A1", 'C', 14).Column("P1_XM1", 'C', 5).Row({"1"});
  results.Write(task.ResultsFileName());
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetAttributeCount(2);
  b.SetRowTable(1, 2);
  b.SetColumnTable(1, 2);
  b.SetProductCount(2);
  b.SetUpperLimit(100);
  b.SetCategoryCount(100);
  b.SetScaleType(51);
  core::TimeIntensityBlockView ti = page.TimeIntensityBlock();
  // Three seconds sampled every 250 ms are 12 intervals, and with the sample at time zero that
  // makes the 13 expected below.
  ti.SetDefaultDuration(3);
  ti.SetSamplingInterval(250);
  link::DecodedPageMessage m = SendAndDecode();
  Answer(m);
  // The sample count leads the field as two bytes, high byte first. The string is given its length
  // because the literal starts with a NUL and would otherwise be empty.
  EXPECT_EQ(Field("P1_T1_A1").substr(0, 2), std::string("\x00\x0D", 2));  // 13 samples

  core::pagerec napping;
  // A fresh record replaces the whole page, so none of the time-intensity settings above carry
  // over into the napping page.
  page = napping;
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView n = page.ScaleBlock();
  n.SetBlockKind(10);
  n.SetProductCount(3);
  n.SetAttributeCount(2);
  n.SetSentWithKind10(1);
  n.SetGroupCount(2);
  n.SetGroupTexts(1);
  n.SetProductTexts(1);
  n.SetAttributeTexts(1);
  task.sends = 0;
  link::DecodedPageMessage d = SendAndDecode();
  // No field is compared for this page. The check is that the reply is accepted, since one too
  // short or too long for the page throws ReplyError and fails the test.
  Answer(d);
}

// Kinds 3 and 6 reach the terminal as a blank whatever their form, so the terminal
// answers them with the chosen samples, forms 30 and 31 included.
TEST_F(ReplyRoundTrip, TestsSentAsABlankAreReadAsTheChosenSamples) {
  Results({"P1_DT_1", "P1_DT_2"});
  page.SetCount(PageArray::TestItems, 2);
  for (int t : {1, 2}) {
    page.TestItems(t).SetSampleCount(2);
    page.TestItems(t).SetAnswerMode(1);
    page.TestItems(t).SetTestKind(t == 1 ? 3 : 6);
    page.TestItems(t).SetTestForm(t == 1 ? 31 : 30);
  }
  task.page_table["P1_DT_1"] = u"design.fco";
  task.page_table["P1_DT_2"] = u"design.fco";
  link::DecodedPageMessage m = SendAndDecode();
  ASSERT_EQ(m.Page.testitem.size(), 2u);
  EXPECT_EQ(m.Page.testitem[0].TestKind, core::TestKindCode::kReferenceFirst);
  // One flag per sample, here with the second of two chosen. The first item keeps no choice, so
  // the test tells a recorded 0 from the -32000 of an unanswered item.
  m.Page.testitem[1].CodeAnswers = {0, 1};
  Answer(m);
  EXPECT_EQ(Field("P1_DT_1"), "-32000");  // nothing chosen
  EXPECT_EQ(Field("P1_DT_2"), "0");
}

TEST_F(ReplyRoundTrip, IdentificationListAnswersWithTheChosenEntry) {
  testkit::TableBuilder()
      .Column("NJ", 'C', 5)
      .Column("NAME", 'C', 30)
      .Row({"1", "Ann"})
      .Row({"2", "Bob"})
      .Write(task.File("panel.fjd"));
  // No results table is created in this test, because an identification task neither reads nor
  // writes the row.
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  page.SetCount(PageArray::CataAttributes, 1);
  page.CataAttributes().SetColumnSize(1, 5);
  link::DecodedPageMessage d = SendAndDecode();
  ASSERT_EQ(d.Page.ch_att2.size(), 1u);
  // The chosen entry counts from 1 while ListItemOrder starts at 0, so entry 2 is element 1.
  // IdentChoice receives the item found there, not the position on screen.
  d.Page.ListChosenEntry = 2;
  Answer(d);
  EXPECT_EQ(task.IdentChoice, d.Page.ListItemOrder[1]);
}

}  // namespace
}  // namespace vorn::session::testing
