// The page message is one contract with the terminal: pages of every element kind,
// sent by the page sender, are read back by the terminal's decoder to their last byte.
#include <string>

#include "core/pagefile.h"
#include "fake_task.h"
#include "link/page_decoder.h"
#include "message_support.h"
#include "session/sendpage.h"
#include "support/table_builder.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

// Each test fills page, then calls SendAndDecode once: the page is saved to a file, sent through
// the fake task and decoded from the bytes that task recorded. The tables written in SetUp supply
// the codes and texts that the tests expect back.
class RoundTrip : public MessageTest {
 protected:
  void SetUp() override {
    // The base class resets the shared state, so the panelist positions have to be set after it.
    MessageTest::SetUp();
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 10;
    // One row is enough because the run stays at order index 0. Products take their codes from C1
    // to C4 in turn, so a zero-based index 1 in the decoded codes means "B34" and index 3 means
    // "D78".
    testkit::TableBuilder()
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Column("C3", 'C', 3)
        .Column("C4", 'C', 3)
        .Column("P1", 'C', 10)
        .Row({"A12", "B34", "C56", "D78", "abc"})
        .Write(task.File("design.fco"));
    // The rows differ on purpose. Row 2 has no TEXTE, so its name comes from ATTRIBUTS; only row 1
    // has a scale and a duration; and the CLASSE texts, one of them empty, decide the order of a
    // list with classes.
    testkit::TableBuilder()
        .Column("TEXTE", 'U', 20)
        .Column("ATTRIBUTS", 'C', 30)
        .Column("ECHELLE", 'C', 20)
        .Column("CONTROLE", 'C', 5)
        .Column("CLASSE", 'U', 10)
        .Column("COULEUR", 'U', 10)
        .Column("AIDE", 'U', 10)
        .Column("DUREE", 'C', 5)
        .Row({"Sweet", "", "4", "2", "fruit", "red", "h", "12"})
        .Row({"", "Bitter", "", "", "fruit,citrus", "", "", ""})
        .Row({"Salt", "", "", "", "", "", "", ""})
        .Write(task.File("attr.fma"));
    // Writes the results table whose first row belongs to this run, (1 - 1) x 1 x 10 + 0 = 0, and
    // sets the position to 1.
    task.ContinueRun();
    task.NameTables(u"design.fco", u"attr.fma");
  }

  // Takes the page through the file, the sender and the decoder. A second call in the same test
  // would fail, as the count of sends is expected to be exactly 1.
  link::DecodedPageMessage SendAndDecode() {
    core::SavePageFile(task.File("p.pag"), page);
    EXPECT_TRUE(SendPage(task, task.File("p.pag"), 1));
    EXPECT_EQ(task.sends, 1);
    link::DecodeOptions options;
    options.WholeMessage = true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(task.sent.data());
    link::DecodedPageMessage m = link::DecodePageMessage({bytes, task.sent.size()}, options);
    // This is the check that covers the fields no test names: if sender and decoder disagree on
    // the size of a field, the decoder is likely to stop short of the last byte or lose its place.
    EXPECT_EQ(m.Consumed, task.sent.size());
    return m;
  }

  FakeTask task;
  core::pagerec page;
};

TEST_F(RoundTrip, ProfileTestsAndRankings) {
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetText("Rate");
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetAttributeCount(3);
  b.SetLayoutStyle(' ');
  // The row table adds up to the 2 products (1 + 1) and the column table to the 3 attributes, so
  // the grid has a place for each of them.
  b.SetRowTable(1, 1);
  b.SetRowTable(2, 1);
  b.SetColumnTable(1, 3);
  b.SetProductCount(2);
  b.SetUpperLimit(10);
  b.SetCategoryCount(10);
  b.SetScaleType(1);
  page.SetCount(PageArray::ScaleItems, 1);
  page.ScaleItems(1).SetScaleKind(10);
  page.ScaleItems(1).SetCategoryCount(5);
  page.ScaleItems(1).SetLimitsSent(1);
  page.SetCount(PageArray::ScaleCells, 1);
  // The three items combine different sample counts, kinds and forms; the third sets a form but
  // leaves its kind at the default.
  page.SetCount(PageArray::TestItems, 3);
  page.TestItems(1).SetSampleCount(2);
  page.TestItems(1).SetTestKind(1);
  page.TestItems(2).SetSampleCount(2);
  page.TestItems(2).SetTestKind(3);
  page.TestItems(2).SetTestForm(30);
  page.TestItems(3).SetSampleCount(3);
  page.TestItems(3).SetTestForm(31);
  page.SetCount(PageArray::RoundRobinItem, 1);
  page.RoundRobinItem().SetSampleCount(3);
  page.SetCount(PageArray::RankItems, 1);
  // Four products use up the whole design row, so the last decoded code has to be "D78".
  page.RankItems(1).SetProductCount(4);
  link::DecodedPageMessage m = SendAndDecode();
  const link::PageState& p = m.Page;
  ASSERT_EQ(p.textitem.size(), 1u);
  EXPECT_EQ(p.echellem.ProductCount, 2);
  EXPECT_EQ(p.echellem.AttributeCount, 3);
  EXPECT_EQ(p.echellem.ProductCodes[1], "B34");
  EXPECT_EQ(p.AttributeNames[1], u"Bitter");
  EXPECT_EQ(p.AttributeScales[0], "4");
  ASSERT_EQ(p.testitem.size(), 3u);
  EXPECT_EQ(p.testitem[0].Codes[1], "B34");
  ASSERT_EQ(p.rankitem.size(), 1u);
  EXPECT_EQ(p.rankitem[0].Codes[3], "D78");
}

// Puts many element kinds on one page, so that each has to end exactly where the next begins. Only
// a few values are checked by name; the consumed length stands for the others.
TEST_F(RoundTrip, ListsLabelsAndTimedItems) {
  // Three variants of the same element: one with products and classes, one with reversed numbering
  // and no product count, and one in mode 2 with rows and columns.
  page.SetCount(PageArray::CataBlocks, 3);
  core::CataBlockView c = page.CataBlocks(1);
  c.SetProductCount(2);
  c.SetClasses(1);
  c.SetEntryColumn(1, 1);
  c.SetEntryColumn(2, 2);
  page.CataBlocks(2).SetClasses(1);
  page.CataBlocks(2).SetReverseNumbering(1);
  core::CataBlockView m = page.CataBlocks(3);
  m.SetMode(2);
  m.SetRowCount(2);
  m.SetColumnCount(1);
  page.SetCount(PageArray::CataAttributes, 1);
  core::CataAttributesView a = page.CataAttributes();
  a.SetChoiceCount(3);
  a.SetColumnSize(1, 3);
  a.SetProductCount(2);
  // With classes on, the list does not keep the table order: "Bitter" is row 2 of the attribute
  // table but is read back last.
  a.SetClasses(1);
  page.SetCount(PageArray::CodeItems, 2);
  page.CodeItems(1).SetEntryCount(2);
  page.CodeItems(1).SetSent('O');
  page.CodeItems(1).SetSizeFactor(2);
  page.CodeItems(1).SetAnswerLength(4);
  page.CodeItems(2).SetAnswerKind(1);
  page.CodeItems(2).SetSizeFactor(1);
  page.CodeItems(2).SetAnswerLength(3);
  page.SetCount(PageArray::LabelItems, 2);
  page.LabelItems(1).SetPanelistLabel(1);
  page.LabelItems(2).SetTableText(1);
  page.SetCount(PageArray::VariableLabels, 1);
  page.VariableLabels(1).SetTableText(1);
  page.SetCount(PageArray::StringLabels, 3);
  page.StringLabels(2).SetLabelKind(2);
  page.StringLabels(3).SetLabelKind(7);
  page.SetCount(PageArray::YesNoItems, 1);
  page.SetCount(PageArray::MediaItems, 1);
  page.MediaItems(1).SetEntryCount(3);
  page.SetCount(PageArray::ChronoItem, 1);
  page.ChronoItem().SetEntryCount(2);
  page.SetCount(PageArray::DelayItems, 1);
  page.DelayItems(1).SetDelay(30);
  page.SetCount(PageArray::TimedItems, 1);
  // A duration of 10 at an interval of 500 gives 10 x 1000 / 500 = 20 steps, and with the starting
  // point the 21 samples expected below.
  page.TimedItems(1).SetDuration(10);
  page.TimedItems(1).SetSamplingInterval(500);
  page.SetCount(PageArray::InfoItems, 2);
  page.InfoItems(1).SetEntryCount(2);
  page.InfoItems(2).SetEntryCount(1);
  page.InfoItems(2).SetInfoKind(8);
  page.SetCount(PageArray::CodeLists, 1);
  page.CodeLists(1).SetEntryCount(2);
  // Rich texts are held in a vector, so they are added by resizing it and not through SetCount.
  page.RtfObjects.resize(1);
  page.RtfObjects[0].lines = {"{\\rtf1 one}"};
  page.RtfObjects[0].Attributes().SetHexText("00410042");
  link::DecodedPageMessage d = SendAndDecode();
  const link::PageState& p = d.Page;
  ASSERT_EQ(p.catablock.size(), 3u);
  EXPECT_EQ(p.catablock[0].QuestionCodes[1], "B34");
  ASSERT_EQ(p.ch_att2.size(), 1u);
  ASSERT_EQ(p.ch_att2[0].Items.size(), 3u);
  EXPECT_EQ(p.ch_att2[0].Items[2], u"Bitter");  // after "Salt" (no path) and "Sweet" ("fruit")
  EXPECT_EQ(p.en_tx.size(), 3u);
  EXPECT_EQ(p.etis.size(), 3u);
  EXPECT_EQ(p.timeditem[0].Samples.size(), 21u);
  ASSERT_EQ(p.rtf.size(), 1u);
}

TEST_F(RoundTrip, NappingWithPictures) {
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetBlockKind(10);
  b.SetProductCount(3);
  b.SetAttributeCount(2);
  b.SetSentWithKind10(1);
  // A negative lower limit shows that the sign survives the trip as well as the value.
  b.SetAxisLow(1, -10);
  b.SetAxisHigh(1, 10);
  link::DecodedPageMessage d = SendAndDecode();
  EXPECT_EQ(d.Page.echellem.ProductCount, 3);
  EXPECT_EQ(d.Page.echellem.AxisMin[0], -10);
  EXPECT_EQ(d.Page.echellem.AxisMax[0], 10);
}

TEST_F(RoundTrip, TimeIntensity) {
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
  // The default fills in for an attribute without a duration of its own: row 1 has DUREE "12" and
  // keeps it, row 2 is empty and gets 30.
  ti.SetDefaultDuration(30);
  ti.SetSamplingInterval(250);
  ti.SetAttributeText(1, "!W0041");
  link::DecodedPageMessage d = SendAndDecode();
  EXPECT_EQ(d.Page.AttributeDuration[0], 12);
  EXPECT_EQ(d.Page.AttributeDuration[1], 30);
}

TEST_F(RoundTrip, IdentificationPage) {
  testkit::TableBuilder()
      .Column("NJ", 'C', 5)
      .Column("NAME", 'C', 30)
      .Row({"1", "Ann"})
      .Row({"2", "Bob"})
      .Write(task.File("panel.fjd"));
  // With this flag the fake hands out main_session as the main session record instead of session,
  // so the panel table has to be named there.
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  page.SetCount(PageArray::CataAttributes, 1);
  // No choice count is set: the two items read back match the two rows of the panel table, and the
  // attribute table with its three rows is not what fills the list.
  page.CataAttributes().SetColumnSize(1, 5);
  page.SetCount(PageArray::LabelItems, 1);
  page.LabelItems(1).SetPanelistLabel(1);
  link::DecodedPageMessage d = SendAndDecode();
  ASSERT_EQ(d.Page.ch_att2.size(), 1u);
  EXPECT_EQ(d.Page.ch_att2[0].Items.size(), 2u);
  EXPECT_EQ(d.Page.ch_att2[0].ListMode, core::ChoiceListMode::kSingleChoice);
}

}  // namespace
}  // namespace vorn::session::testing
