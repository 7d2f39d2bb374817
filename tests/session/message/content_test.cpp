// Page content (items, scale block, tests, labels) against goldens written by hand.
#include <string>

#include "fake_task.h"
#include "message_support.h"
#include "session/pagecontent.h"
#include "support/table_builder.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

class Content : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    // The run's design table: blind codes, product numbers and identifiers.
    testkit::TableBuilder()
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Column("R1", 'C', 3)
        .Column("R2", 'C', 3)
        .Column("P1", 'C', 10)
        .Column("P2", 'C', 10)
        .Row({"A12", "B34", "1", "2", "abc", "xyz"})
        .Write(task.File("design.fco"));
  }

  // The items section with only the given elements: what follows the text items when
  // every other array is empty.
  std::string Items() {
    task.out.Start();
    WritePageItems(task, 1);
    return std::string(task.out.Bytes());
  }
  std::string Labels() {
    task.out.Start();
    WritePageLabels(task, 1);
    return std::string(task.out.Bytes());
  }
  void Untrimmed() { task.spare = task.current; }
  // A napping sheet of two products with `axes` axes.
  core::ScaleBlockView NappingSheet(uint8_t axes) {
    task.page_table["P1_MP_1"] = u"design.fco";
    task.current.SetCount(PageArray::ScaleBlock, 1);
    core::ScaleBlockView b = task.current.ScaleBlock();
    b.SetBlockKind(10);
    b.SetProductCount(2);
    b.SetAttributeCount(axes);
    return b;
  }

  FakeTask task;
};

TEST_F(Content, EmptyPage) {
  EXPECT_BYTES(Items(), "00 00 00 00 00 00 00 00 00");
  EXPECT_BYTES(Labels(), "00 00 00 00 00 00 00 00");
}

TEST_F(Content, TextItems) {
  task.current.SetCount(PageArray::TextItems, 1);
  core::TextItemView t = task.current.TextItems(1);
  t.SetGridColumn(3);
  t.SetGridRow(4);
  t.SetTextSize(16);
  t.SetStyle(1);
  t.SetColour(0xFF);
  t.SetFontName("Arial");
  t.SetText("Hi");
  t.SetElementPageNo(2);
  EXPECT_BYTES(Items(),
               "10 01 FF 00 00 00 05 41 72 69 61 6C 03 04 02 48 69 02"
               "00 00 00 00 00 00 00 00 00");
}

TEST_F(Content, InformationItems) {
  testkit::TableBuilder()
      .Column("SAMPLE", 'C', 10)
      .Column("NAME", 'U', 10)
      .Row({"XYZ", "Pear"})
      .Row({"ABC", "Apple"})
      .Write(task.File("s_sea_productinfo.fdb"));
  core::pagerec& p = task.current;
  p.SetCount(PageArray::InfoItems, 4);
  // 1: product-information texts for 2 products, by "SAMPLE" in any letter case.
  core::InfoItemView e = p.InfoItems(1);
  e.SetTextSize(8);
  e.SetFontName("A");
  e.SetOption1(1);
  e.SetOption2(2);
  e.SetEntryCount(2);
  e.SetInfoKind(3);
  e.SetColumnName("NAME");
  e.SetEntryColumn(1, 5);
  e.SetEntryColumn(2, 7);
  e.SetEntryRow(1, 6);
  e.SetEntryRow(2, 8);
  e.SetEntryPage(1, 1);
  e.SetEntryPage(2, 1);
  // 2: position numbers; 3: a kind the writer does not know; 4: no design table.
  for (int i = 2; i <= 4; ++i) p.InfoItems(i).SetEntryCount(2);
  p.InfoItems(2).SetInfoKind(6);
  p.InfoItems(3).SetInfoKind(9);
  for (int i = 1; i <= 3; ++i) task.page_table["P1_INF_" + std::to_string(i)] = u"design.fco";
  Untrimmed();
  const std::string plain = Hex("00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00");
  EXPECT_BYTES(Items(),
               "04"
               "08 00 00 00 00 00 01 41 01 02 02 05 07 06 08 01 01 03 00" +
                   ToHex(Wide("Apple") + Wide("Pear")) +                    //
                   ToHex(plain) + "06 00" + ToHex(Wide("1") + Wide("2")) +  //
                   ToHex(plain) + "09 00 00 00" +                           //
                   ToHex(plain) + "00 00 00 00" +                           //
                   "00 00 00 00 00 00 00 00");
}

TEST_F(Content, CodesScalesAndCells) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CodeItems, 2);
  core::CodeItemView c = p.CodeItems(1);
  c.SetEntryCount(2);
  c.SetSent('O');
  c.SetSizeFactor(4);
  c.SetEntryColumn(1, 1);
  c.SetEntryColumn(2, 5);
  c.SetEntryRow(1, 7);
  c.SetEntryRow(2, 8);
  c.SetEntryPage(1, 1);
  c.SetEntryPage(2, 2);
  p.CodeItems(2).SetEntryCount(1);  // its Sent byte is not "O": sends nothing
  task.page_table["P1_TP_1"] = u"design.fco";

  p.SetCount(PageArray::ScaleItems, 1);
  core::ScaleItemView s = p.ScaleItems(1);
  s.SetGridColumn(2);
  s.SetGridRow(3);
  s.SetLength(40);
  s.SetRequired(1);
  s.SetElementPageNo(1);
  s.SetScaleKind(10);
  s.SetRepeat(2);
  s.SetOption3(5);
  s.SetOption2(6);
  s.SetLimitsSent(1);
  s.SetLowerLimit(1);
  s.SetCategoryCount(9);

  p.SetCount(PageArray::ScaleCells, 1);
  core::ScaleCellView cell = p.ScaleCells(1);
  cell.SetGridColumn(1);
  cell.SetGridRow(2);
  cell.SetCategoryCount(3);
  cell.SetRequired(4);
  cell.SetElementPageNo(5);
  Untrimmed();
  EXPECT_BYTES(Items(),
               "00"                                   // information items
               "02 4E 4F 4E 03 07 03 41 31 32 01"     // code 1: column 2 + 1, "A12"
               "4E 4F 4E 07 08 03 42 33 34 02"        // code 2: column 2 + 5, "B34"
               "01 02 03 09 09 0A 02 01 01 06 05 01"  // scale of kind 10: 9 categories
               "01 00 09 00 0A 00"                    // limits 1..9, step 10, answer
               "01 01 02 03 04 05 00"                 // scale cell
               "00 00 00 00 00");                     // pairs, block, tests, rr, ranks
  EXPECT_EQ(s.ScaleStep(), 10);
  EXPECT_EQ(s.UpperLimit(), 9);
}

TEST_F(Content, ProfileBlock) {
  testkit::TableBuilder()
      .Column("TEXTE", 'U', 20)
      .Column("ATTRIBUTS", 'C', 30)
      .Column("ECHELLE", 'C', 20)
      .Column("FORCE", 'C', 1)
      .Column("GRADUATION", 'U', 20)
      .Column("COULEUR", 'C', 10)
      .Column("AIDE", 'U', 10)
      .Column("CONTROLE", 'C', 5)
      .Column("INITIAL", 'C', 5)
      .Row({"Sweet", "", "", "1", "none;weak", "red", "h", "2", ""})
      .Row({"", "Bitter", "4", "", "", "", "", "", "20"})
      .Write(task.File("attr.fma"));
  task.page_table["P1_MA_1"] = u"attr.fma";
  task.page_table["P1_MP_1"] = u"design.fco";
  core::pagerec& p = task.current;
  p.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = p.ScaleBlock();
  b.SetAttributeCount(3);  // three attributes, the table has two
  b.SetLayoutStyle(' ');
  b.SetRowTable(1, 1);
  b.SetColumnTable(1, 3);
  b.SetProductCount(2);
  b.SetUpperLimit(10);
  b.SetCategoryCount(10);
  b.SetScaleType(1);
  b.SetCell(1, 2);
  b.SetSecondCell(1, 1);
  Untrimmed();
  const std::string expected =
      Hex("00 00 01 01 00 0A 01 00 00 00 00 00 00 00 00 00 01 02 03 01 01") + Hex("01") +
      Zeros(249) + Hex("03") + Zeros(249) +  // row and column tables
      Hex("20 00 00 01 02 01 01 41 31 32 42 33 34 00") +
      // Attribute 1: text, no scale, "1", graduations, colour, help, control 2 of 0..10.
      Hex("00") + Wide("Sweet") + Hex("00 31") + Wide("none\rweak") + Hex("00 00 03 72 65 64 00") +
      Wide("h") + Hex("00 00 00 D1 07 00 00") +
      // Attribute 2: "ATTRIBUTS", scale type 4, initial 20 held to 10.
      Hex("00") + Wide("Bitter") + Hex("01 34 20 00 00 00 00 00 00 00 00 00 00 00 10 27") +
      // Attribute 3: no record.
      Hex("00") + Wide("??????????????????????????????") + Hex("00 20") + Zeros(13) +
      // Answers of 2 products; the type-4 attribute takes two bytes.
      Zeros(8) + Hex("00 00 00 00 00 0A 00");
  EXPECT_EQ(ToHex(Items()), ToHex(Hex("00 00 00 00 00 01") + expected + Hex("00 00 00")));
}

TEST_F(Content, NappingBlock) {
  core::ScaleBlockView b = NappingSheet(2);
  b.SetSentWithKind10(1);  // products as pictures
  b.SetSecondCell(1, 1);
  b.SetRequired(1);
  b.SetGroupCount(5);
  b.SetAxisLow(1, -10);
  b.SetAxisHigh(1, 10);
  b.SetAxisHigh(2, 100);
  Untrimmed();
  EXPECT_BYTES(Items(),
               "00 00 00 00 00 01"
               "01 02 02 01 41 31 32 00 42 33 34 00"  // products, an empty picture name each
               "01 01 00 00 02 00 00 00 00 00 00 00 00"
               "FF F6 00 0A 00 00 00 64"  // axes -10..10 and 0..100
               "00"                       // nothing left on the sheet before
               "00 00 00");
  EXPECT_EQ(b.GroupCount(), 2);
}

// Shown again, the sheet carries what the stored reply holds of it, in the reply's
// order: the coordinates, the groups, each axis's limits and name, the groups' and the
// products' names, and the marks written on it (none from a reply stored before marks
// were journaled). The reply's first four bytes are not the sheet's.
TEST_F(Content, NappingBlockShownAgain) {
  core::ScaleBlockView b = NappingSheet(1);
  b.SetGroupCount(2);
  b.SetGroupTexts(1);      // named groups
  b.SetAttributeRange(1);  // graduated axes
  b.SetAttributeTexts(1);  // editable axis names
  b.SetProductTexts(1);    // named products
  const std::string sheet =
      Hex("0B 5A"                 // the coordinates of the two products
          "01 02"                 // their groups
          "00 01 00 63 01 41 00"  // the axis: 1..99, "A"
          "01 47 00 00"           // the groups' names: "G", ""
          "00 01 50 00");         // the products' names: "", "P"
  const std::string marks = Hex("01 01 02 13 88 00 0A 01 4D 00");  // "M" on plane 1-2
  Untrimmed();
  for (const JournalBlockFormat format : {JournalBlockFormat::kComments, kJournalBlockFormat}) {
    const bool with_marks = format >= JournalBlockFormat::kMarks;
    SCOPED_TRACE(int(format));
    MemoryJournal journal(Hex("09 09 09 09") + sheet + (with_marks ? marks : "") + Hex("07"),
                          format);
    task.out.SetReplay(&journal);
    const std::string items = Items();
    EXPECT_NE(items.find(Hex("00 00 00 00 01") + sheet + (with_marks ? marks : Hex("00"))),
              std::string::npos)
        << ToHex(items);
    EXPECT_EQ(journal.Position(), 4 + sheet.size() + (with_marks ? marks.size() : 0));
  }
}

// Shown again, a time-intensity section carries the recordings its stored reply holds,
// after the settings; a reply stored by a build that did not journal them holds none: the
// section is shown as not recorded, and the bytes after the block are read where they lie.
TEST_F(Content, TimeIntensityBlockShownAgain) {
  testkit::TableBuilder().Column("TEXTE", 'U', 20).Row({"Sweet"}).Write(task.File("ti.fma"));
  task.page_table["P1_TMA_1"] = u"ti.fma";
  task.page_table["P1_TMP_1"] = u"design.fco";
  task.current.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = task.current.ScaleBlock();
  b.SetAttributeCount(1);
  b.SetProductCount(2);
  b.SetScaleType(50);
  core::TimeIntensityBlockView t = task.current.TimeIntensityBlock();
  t.SetSamplingInterval(500);
  t.SetDefaultDuration(1);  // three samples a recording
  Untrimmed();
  const std::string block_bytes = Hex("09 09 09 09");
  const std::string samples = Hex("01 05 06 02 03 04");
  const std::string after = Hex("07");
  struct Case {
    JournalBlockFormat format;
    bool recorded;
  };
  for (const Case c : {Case{JournalBlockFormat::kReplyBytes, false},
                       Case{JournalBlockFormat::kRecordings, true}}) {
    SCOPED_TRACE(int(c.format));
    MemoryJournal journal(block_bytes + (c.recorded ? samples : "") + after, c.format);
    task.out.SetReplay(&journal);
    const std::string items = Items();
    // The interval ends the settings (two-byte number 500), then the recordings' flag.
    const std::string end = Hex("03 74") + (c.recorded ? Hex("01") + samples : Hex("00"));
    EXPECT_NE(items.find(end + Hex("00 00 00")), std::string::npos) << ToHex(items);
    EXPECT_EQ(journal.Position(), block_bytes.size() + (c.recorded ? samples.size() : 0));
  }
}

TEST_F(Content, TestsRoundRobinAndRankings) {
  testkit::TableBuilder()
      .Column("C1", 'C', 3)
      .Column("C2", 'C', 3)
      .Column("C3", 'C', 3)
      .Column("C4", 'C', 3)
      .Column("C5", 'C', 3)
      .Column("C6", 'C', 3)
      .Row({"111", "222", "p3", "p4", "p5", "p6"})
      .Write(task.File("codes.fco"));
  core::pagerec& p = task.current;
  p.SetCount(PageArray::TestItems, 4);
  auto test = [&](int i, uint8_t samples, uint8_t form, uint8_t kind) {
    core::TestItemView t = p.TestItems(i);
    t.SetSampleCount(samples);
    t.SetTestForm(form);
    t.SetTestKind(kind);
  };
  test(1, 2, 0, 1);   // a pair test: one answer per code
  test(2, 2, 30, 3);  // sent as a blank: read as neither form 30 nor 31
  test(3, 1, 31, 0);  // form 31: no answer after the codes
  test(4, 1, 0, 12);  // no code table
  p.TestItems(1).SetGridRow(3);
  p.TestItems(1).SetRequired(1);
  p.TestItems(1).SetElementPageNo(1);
  task.page_table["P1_PA_1"] = u"codes.fco";
  task.page_table["P1_DT_2"] = u"codes.fco";
  task.page_table["P1_CE_3"] = u"codes.fco";
  p.SetCount(PageArray::RoundRobinItem, 1);
  p.RoundRobinItem().SetSampleCount(3);
  p.RoundRobinItem().SetGridRow(2);
  task.page_table["P1_CM_1"] = u"codes.fco";
  p.SetCount(PageArray::RankItems, 1);
  p.RankItems(1).SetProductCount(3);
  p.RankItems(1).SetGridRow(5);
  task.page_table["P1_CL_1"] = u"design.fco";
  Untrimmed();
  EXPECT_BYTES(Items(),
               "00 00 00 00 00 00"
               "04"
               "02 00 03 01 01 00 31 31 31 00 32 32 32 00"
               "02 20 00 00 00 00 31 31 31 00 32 32 32 00"
               "01 1F 00 00 00 63 00 31 31 31"
               "01 00 00 00 00 00 20 20 20 00"
               "01 03 02 00 00"  // round robin of 3: 6 codes, an answer after each pair
               "31 31 31 32 32 32 02 70 33 20 70 34 20 02 70 35 20 70 36 20 02"
               "01 03 05 00 00 00 00 00"  // ranking of 3; the design table has 2 codes
               "41 31 32 00 42 33 34 00 20 20 20 00");
}

TEST_F(Content, SharedTestTableAndControlPositions) {
  testkit::TableBuilder()
      .Column("C1", 'C', 3)
      .Column("C2", 'C', 3)
      .Row({"111", "222"})
      .Write(task.File("shared.fco"));
  task.page_table["P1_ANA_1"] = u"shared.fco";
  core::pagerec& p = task.current;
  // Tests of kind 255 share one table: the second of them, counted from the first test
  // number 1, shows column C2 for every sample.
  p.SetCount(PageArray::TestItems, 2);
  for (int i = 1; i <= 2; ++i) {
    p.TestItems(i).SetSampleCount(2);
    p.TestItems(i).SetTestKind(255);
  }
  p.SetCount(PageArray::TestSettings, 1);
  p.TestSettings().SetFirstTestNumber(1);
  Untrimmed();
  const std::string items = Items();
  EXPECT_NE(items.find(Hex("02 00 00 00 00 00 32 32 32 00 32 32 32 00")), std::string::npos);

  // Control and initial values on a discrete scale of 9 categories from 1 to 9 (type 10
  // from the attribute's own scale), drawn across and then upright.
  testkit::TableBuilder()
      .Column("TEXTE", 'C', 5)
      .Column("ECHELLE", 'C', 20)
      .Column("CONTROLE", 'C', 5)
      .Column("INITIAL", 'C', 5)
      .Row({"a", "10/9/0/1/9", "5", "3"})
      .Write(task.File("attr.fma"));
  task.page_table["P1_MA_1"] = u"attr.fma";
  p.SetCount(PageArray::TestItems, 0);
  p.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = p.ScaleBlock();
  b.SetAttributeCount(1);
  b.SetScaleType(1);
  b.SetUpperLimit(100);
  for (uint8_t vertical : {0, 1}) {
    b.SetVertical(vertical);
    Untrimmed();
    const std::string block = Items();
    const std::string values = vertical ? "05 00 07 00" : "05 00 03 00";
    EXPECT_NE(block.find(Hex("00 00 00 00 00 00 00 00" + std::string(" ") + values)),
              std::string::npos)
        << int(vertical);
  }
}

TEST_F(Content, Labels) {
  task.session.SetBlockSizes(1, 4);
  task.session.SetBlockSizes(2, 6);
  core::pagerec& p = task.current;
  p.SetCount(PageArray::VariableLabels, 2);
  p.VariableLabels(1).SetEntryColumn(1, 4);
  p.VariableLabels(1).SetEntryRow(1, 5);
  p.VariableLabels(1).SetEntryPage(1, 1);
  task.page_table["P1_SV_1"] = u"Hello";
  core::VariableLabelView v = p.VariableLabels(2);
  v.SetEntryCount(6);  // the largest block: the 4 products of block 1, one dropped
  v.SetDropLast(1);
  v.SetTableText(1);
  task.page_table["P1_SVF_2"] = u" design.fco ";
  task.page_table["P1_SVC_2"] = u"C2";

  p.SetCount(PageArray::StringLabels, 4);
  p.StringLabels(1).SetLabelKind(2);
  p.StringLabels(3).SetLabelKind(8);
  p.StringLabels(3).SetOptionByte(7);
  p.StringLabels(3).SetOptionFlag2(1);
  p.StringLabels(4).SetLabelKind(6);
  task.page_table["P1_SS_2"] = u"x";
  task.page_table["P1_SS_3"] = u"y";

  p.SetCount(PageArray::YesNoItems, 1);
  p.YesNoItems(1).SetGridRow(2);
  p.YesNoItems(1).SetRequired(1);
  p.YesNoItems(1).SetElementPageNo(1);
  p.SetCount(PageArray::MediaItems, 1);
  p.MediaItems(1).SetOption1(1);
  p.MediaItems(1).SetOption2(2);
  p.MediaItems(1).SetOption3(1);
  p.MediaItems(1).SetOption4(3);
  task.page_table["P1_PIC_1"] = u"img.bmp";
  p.SetCount(PageArray::ChronoItem, 1);
  core::ChronoItemView ch = p.ChronoItem();
  ch.SetEntryCount(2);
  ch.SetEntryColumn(1, 1);
  ch.SetEntryColumn(2, 2);
  ch.SetEntryRow(1, 3);
  ch.SetEntryRow(2, 4);
  ch.SetEntryPage(1, 1);
  ch.SetEntryPage(2, 1);
  ch.SetMode(9);
  p.SetCount(PageArray::DelayItems, 1);
  p.DelayItems(1).SetDelay(200);
  p.DelayItems(1).SetOption1(1);
  p.DelayItems(1).SetOption3(1);
  p.DelayItems(1).SetOption5(5);
  p.SetCount(PageArray::TimedItems, 1);
  core::TimedItemView t = p.TimedItems(1);
  t.SetGridColumn(1);
  t.SetGridRow(2);
  t.SetLength(30);
  t.SetScaleKind(1);
  t.SetRequired(1);
  t.SetElementPageNo(1);
  t.SetDuration(2);
  t.SetStagedStart(1, 1);
  t.SetStagedText(1, "go");
  t.SetSamplingInterval(500);
  Untrimmed();

  EXPECT_EQ(ToHex(Labels()),
            ToHex(Hex("02 01 04 05 01") + Wide("Hello") + Hex("03") + Zeros(9) + Wide("B34") +
                  Hex("04 01 00 00 00 02") + Wide("  Next page    ") + Hex("00") +
                  Hex("01 00 00 00 00") + Wide("x") + Hex("00") +              //
                  Hex("01 00 00 00 08 07 01 00") + Wide("y") + Hex("00") +     //
                  Hex("01 00 00 00 06 00 00") +                                // kind 6: empty text
                  Hex("01 02 01 01 02") +                                      // yes/no, answer 2
                  Hex("01 01 00 00 00 01 02 01 03 07 69 6D 67 2E 62 6D 70") +  // media
                  Hex("00") +                                                  // answer order
                  Hex("01 02 01 02 03 04 09 01 01") +                          // chronometer
                  Hex("01 01 00 00 00 01 48 01 00 01 00 05") +                 // delay 200 s
                  Hex("01 01 02 1E 01 00 01 01 00 02 00 01 02 67 6F") + Zeros(8) + Hex("03 74") +
                  Zeros(5)));  // 500 ms, 2 s: 5 samples
  EXPECT_EQ(p.VariableLabels(1).EntryCount(), 0);
  EXPECT_EQ(p.VariableLabels(2).EntryCount(), 3);
}

TEST_F(Content, DropLastNeverGoesBelowZero) {
  // Block 1 holds no product: every element drawn for all products has none.
  task.session.SetBlockSizes(2, 6);
  core::pagerec& p = task.current;
  p.SetCount(PageArray::MediaItems, 1);
  p.MediaItems(1).SetEntryCount(6);
  p.MediaItems(1).SetDropLast(1);
  p.SetCount(PageArray::DelayItems, 1);
  p.DelayItems(1).SetEntryCount(6);
  p.DelayItems(1).SetDropLast(1);
  Untrimmed();
  EXPECT_BYTES(Labels(), "00 00 00 01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(p.MediaItems(1).EntryCount(), 0);
}

TEST_F(Content, ReplayedAnswers) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::ScaleItems, 1);
  p.SetCount(PageArray::YesNoItems, 1);
  p.SetCount(PageArray::StringLabels, 2);
  p.StringLabels(2).SetLabelKind(1);
  Untrimmed();
  MemoryJournal items(Hex("07"));
  task.out.SetReplay(&items);
  EXPECT_BYTES(Items(), "00 00 01 00 00 00 00 00 00 00 00 00 00 00 0A 07 00 00 00 00 00 00");
  // Each string label consumes a byte; a button shows 0.
  MemoryJournal labels(Hex("05 06 01 09"));
  task.out.SetReplay(&labels);
  const std::string out = Labels();
  EXPECT_EQ(ToHex(out), ToHex(Hex("00 02 01 00 00 00 00 00 05 01 00 00 00 01") +
                              Wide(" Previous page ") + Hex("00 01 00 00 00 01 00 09 00 00 00")));
}

}  // namespace
}  // namespace vorn::session::testing

namespace vorn::session::testing {
namespace {

TEST(FitScaleBlockLayout, SpacingShrinksUntilTheGridFits) {
  core::pagerec page;
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetAttributeSelection(1);  // the panelist's own attributes
  b.SetLayoutStyle('A');
  b.SetSpacing(2);
  b.SetRowTable(1, 1);      // one row of height 1
  b.SetColumnTable(1, 10);  // one column of 10 attributes
  b.SetCell(1, 30);
  FitScaleBlockLayout(b);
  EXPECT_EQ(b.Spacing(), 1);  // 10 + 9 x 2 = 28 > 20; 10 + 9 x 1 = 19
  EXPECT_EQ(b.Cell(1), 5);    // at most 24 - (10 + 9)

  // Without the selection flag nothing changes; a grid that cannot fit stops at 0.
  b.SetSpacing(3);
  b.SetAttributeSelection(0);
  FitScaleBlockLayout(b);
  EXPECT_EQ(b.Spacing(), 3);
  b.SetAttributeSelection(1);
  b.SetLayoutStyle('P');
  b.SetRowTable(1, 30);
  FitScaleBlockLayout(b);
  EXPECT_EQ(b.Spacing(), 0);
}

}  // namespace
}  // namespace vorn::session::testing
