// The recording sections: crafted replies against small pages, with the columns,
// variables, value slots, side files and journal bytes they must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/log.h"
#include "platform/files.h"
#include "reply_fixture.h"
#include "session/recording_internal.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

// Reads the file in binary so that stored 0x0D, 0x0A and zero bytes come back unchanged. A file
// that cannot be opened gives an empty string, so a side file that was not made shows up as a
// failed comparison and not as an error here.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Scales and scale cells ----

TEST_F(ReplyTest, ScalesAndScaleCells) {
  host.SetResultColumns({"P3_EC_1", "P3_EC_2", "P3_EC_3", "P3_EC_4", "P3_EV_1", "P3_EV_2"});
  core::pagerec& p = host.page;
  p.SetCount(PageArray::ScaleItems, 4);
  // 1: continuous 0..10; 2: discrete 1..9; 3: discrete 0..10, 5 categories spread; 4: idem.
  p.ScaleItems(1).SetUpperLimit(10);
  auto s2 = p.ScaleItems(2);
  s2.SetDiscrete(1), s2.SetLowerLimit(1), s2.SetUpperLimit(9);
  auto s3 = p.ScaleItems(3);
  s3.SetScaleKind(5), s3.SetUpperLimit(10), s3.SetCategoryCount(5), s3.SetSpread(1);
  p.SetCount(PageArray::ScaleCells, 2);
  auto c1 = p.ScaleCells(1);
  c1.SetUpperLimit(10), c1.SetCategoryCount(5);
  auto c2 = p.ScaleCells(2);  // one category: the variable has no step to count in
  c2.SetUpperLimit(10), c2.SetCategoryCount(1);

  // One byte per scale, then one per cell, then the media byte. An answer byte is one more than
  // its position: 51 is 50 % of 0..10, so 5.00. On the discrete scale 1..9, byte 3 is 1 + (3 - 1)
  // = 3. With 5 categories spread over 0..10, byte 3 is (3 - 1) * 10 / (5 - 1) = 5.00.
  Process(ReplyBytes().Bytes({51, 3, 3, 0, 51, 51}).Media());
  EXPECT_EQ(host.Field("P3_EC_1"), "5.00");
  EXPECT_EQ(host.variables["P3_EC_1"], 5.0);
  EXPECT_EQ(host.Field("P3_EC_2"), "3");
  EXPECT_EQ(host.variables["P3_EC_2"], 3.0);
  EXPECT_EQ(host.Field("P3_EC_3"), "5.00");
  // Byte 0 means no answer, and -32000 stands for it in the column as well as in the variable.
  EXPECT_EQ(host.Field("P3_EC_4"), "-32000");
  EXPECT_EQ(host.variables["P3_EC_4"], -32000.0);
  EXPECT_EQ(host.Field("P3_EV_1"), "5.00");
  // A cell's column and variable differ. The column reads 51 as 50 % of 10, while the variable is
  // (51 - 1) * 10 / (5 - 1) = 125. With one category that divisor would be zero, so cell 2 keeps
  // its text but its variable gets -32000.
  EXPECT_EQ(host.variables["P3_EV_1"], 125.0);
  EXPECT_EQ(host.Field("P3_EV_2"), "5.00");
  EXPECT_EQ(host.variables["P3_EV_2"], -32000.0);
}

TEST_F(ReplyTest, DecimalSeparatorComesFromTheSettings) {
  host.SetResultColumns({"P3_EC_1"});
  host.page.SetCount(PageArray::ScaleItems, 1);
  host.page.ScaleItems(1).SetUpperLimit(10);
  // The separators are shared by the whole process and the other tests expect "5.00", so the point
  // is put back as soon as the reply has been read.
  core::Separators().decimal = ',';
  Process(ReplyBytes().U8(51).Media());
  core::Separators().decimal = '.';
  EXPECT_EQ(host.Field("P3_EC_1"), "5,00");
}

// ---- Scale block ----

class ScaleBlockTest : public ReplyTest {
 protected:
  // Scale types from 50 up are the recorded ones and find their products through P3_TMP_1, the
  // others through P3_MP_1. Either way the design gives products 4 and 7, which is where the P4
  // and P7 in the column names come from. A block of one product uses just the 4. The lower limit
  // stays at its initial value unless a test sets it.
  void SetUpBlock(int products, int attributes, int scale_type) {
    core::pagerec& p = host.page;
    p.SetCount(PageArray::ScaleBlock, 1);
    auto b = p.ScaleBlock();
    b.SetProductCount(uint8_t(products));
    b.SetAttributeCount(uint8_t(attributes));
    b.SetScaleType(uint8_t(scale_type));
    b.SetUpperLimit(10);
    host.SetPageTableText(scale_type >= 50 ? "P3_TMP_1" : "P3_MP_1", "design");
    host.AddDesignTable("design", {"R1", "R2"}, {"4", "7"});
  }
};

TEST_F(ScaleBlockTest, RatedAnswersWithDefaultsAndPackedValues) {
  host.SetResultColumns({"P3_P4_A1", "P3_P4_A2", "P3_P7_A1", "P3_P7_A2"});
  SetUpBlock(2, 2, 1);
  const std::string attributes = dir.File("attr.fta");
  testkit::TableBuilder a;
  // Row n of this table describes attribute n. The text in ECHELLE makes attribute 2 answer in two
  // packed bytes, so a wrong row here shifts every byte that follows in the reply. The table is a
  // real file named by its path, unlike the design table, which the host serves from memory.
  a.Column("ECHELLE", 'C', 20).Column("DEFAUT", 'C', 5);
  a.Row({"", "4"}).Row({"4", ""});  // attribute 2 answers with a packed value
  a.Write(attributes);
  host.SetPageTableText("P3_MA_1", attributes);
  // Four block bytes, then per product attribute 1 (one byte) and 2 (two bytes).
  Process(ReplyBytes()
              .Bytes({9, 9, 9, 9})
              .Bytes({0, core::PackedValueHigh(2.5), core::PackedValueLow(2.5)})
              .Bytes({51, 0, 0})
              .Media());
  EXPECT_EQ(host.Field("P3_P4_A1"), "4");  // unanswered: the attribute's default
  // The default goes to the column alone; the slot still tells that nothing was answered. Slots
  // are numbered product by product: 1 and 2 are product 4's two attributes.
  EXPECT_EQ(host.slots[1], -32000.0);
  EXPECT_EQ(host.Field("P3_P4_A2"), "2.50");
  EXPECT_EQ(host.slots[2], 2.5);
  EXPECT_EQ(host.Field("P3_P7_A1"), "5.00");
  // Two zero bytes are an unanswered packed value. Attribute 2 has no default, so the column gets
  // -32000.
  EXPECT_EQ(host.Field("P3_P7_A2"), "-32000");
}

TEST_F(ScaleBlockTest, TimeIntensitySamplesGoToTheSideFileAsRawBytes) {
  testkit::TableBuilder results;
  results.Column("P3_T4_A1", 'C', 14).Column("P3_T7_A1", 'C', 14);
  host.SetResultsTable(results);
  SetUpBlock(2, 1, 51);
  auto ti = host.page.TimeIntensityBlock();
  ti.SetSamplingInterval(500);
  // The sample count is the duration in milliseconds over the interval, plus the sample at time
  // zero: 2 * 1000 / 500 + 1 = 5. The reply must bring this many bytes for each product.
  ti.SetDefaultDuration(2);  // 5 samples
  // Two bytes stand in the side file beforehand, so the recordings must be added after them and
  // the offsets kept in the columns cannot be zero by chance.
  testkit::WriteBytes(dir.File("session.BLB"), {0xAA, 0xBB});
  ReplyBytes reply;
  reply.Bytes({1, 2, 3, 4}).Bytes({10, 0, 255, 20, 30}).Bytes({1, 2, 3, 4, 5}).Media();
  Process(reply);
  EXPECT_EQ(FileBytes(dir.File("session.BLB")),
            std::string("\xAA\xBB\x0A\x00\xFF\x14\x1E\x01\x02\x03\x04\x05", 12));
  const std::string first = host.Field("P3_T4_A1");
  // The column holds a 14-byte binary pointer, hence its width. 0x0005 is the sample count and
  // 0x01F4 the interval of 500, both high byte first; 0x000A matches the upper limit. The last
  // four bytes are the offset in the side file, low byte first: 2 for product 4, and 2 + 5 = 7 for
  // product 7. The explicit length is needed because the text contains zero bytes.
  EXPECT_EQ(first, std::string("\x00\x05\x01\xF4\x00\x00\x00\x00\x00\x0A\x02\x00\x00\x00", 14));
  EXPECT_EQ(host.Field("P3_T7_A1").substr(10), std::string("\x07\x00\x00\x00", 4));
  // The journal keeps the samples as they came, for the page shown again: header, the
  // four block bytes, the samples, the media byte, filler.
  EXPECT_EQ(host.journal.size(), 19u + 4 + 10 + 1 + 100);
  // The samples begin at 23, after the 19 header bytes and the four block bytes.
  EXPECT_EQ(std::vector<uint8_t>(host.journal.begin() + 23, host.journal.begin() + 33),
            (std::vector<uint8_t>{10, 0, 255, 20, 30, 1, 2, 3, 4, 5}));
}

// Whole-step samples become percentages of the scale; a scale narrower than its samples,
// or reversed, gives values past a byte, and the sample keeps the nearest a byte holds.
TEST_F(ScaleBlockTest, WholeStepSamplesBecomePercentagesWithinAByte) {
  // Stored bytes run from 1 (0 %) to 101 (100 %). On 0..4 a step is 100 / 4 = 25, so sample 3
  // becomes 1 + 2 * 25 = 51 (0x33), and sample 9 becomes 201 (0xC9). On 0..1 a step is 100, so
  // sample 4 would be 301 and is held at 255. Reversed, a step is -25, so sample 2 would be -24
  // and is held at 0. Sample 0 is stored as 1, like the first step.
  struct Case {
    const char* what;
    int lower, upper, categories;
    std::string samples, stored;
  } cases[] = {
      {"scale 0..4", 0, 4, 5, std::string("\x00\x01\x03\x05\x09", 5),
       std::string("\x01\x01\x33\x65\xC9", 5)},
      {"one category", 0, 4, 1, std::string("\x00\x01\x02\x09\x01", 5),
       std::string("\x01\x01\x65\x65\x01", 5)},
      {"scale 0..1", 0, 1, 2, std::string("\x01\x02\x03\x04\x65", 5),
       std::string("\x01\x65\xC9\xFF\xFF", 5)},
      {"reversed", 4, 0, 5, std::string("\x01\x02\x03\x04\x05", 5),
       std::string("\x01\x00\x00\x00\x00", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recordings are appended, so without this the second case would compare its bytes against
    // those of both cases. Removing a file that does not exist yet is no error.
    std::filesystem::remove(dir.File("session.BLB"));
    testkit::TableBuilder results;
    results.Column("P3_T4_A1", 'C', 14);
    host.SetResultsTable(results);
    SetUpBlock(1, 1, 55);
    auto b = host.page.ScaleBlock();
    b.SetLowerLimit(int16_t(c.lower));
    b.SetUpperLimit(int16_t(c.upper));
    b.SetCategoryCount(int16_t(c.categories));
    auto ti = host.page.TimeIntensityBlock();
    ti.SetSamplingInterval(500);
    ti.SetDefaultDuration(2);  // 5 samples
    ReplyBytes reply;
    reply.Bytes({1, 2, 3, 4});
    for (char v : c.samples) reply.U8(uint8_t(v));
    Process(reply.Media());
    EXPECT_EQ(FileBytes(dir.File("session.BLB")), c.stored);
  }
}

// The time-intensity block is left unset, so its interval is 0 and no sample count can be got by
// dividing by it. The reply then carries no samples: the media byte follows the four block bytes
// directly, and the count at the start of the column is 0.
TEST_F(ScaleBlockTest, SamplingIntervalZeroGivesEmptyRecordings) {
  testkit::TableBuilder results;
  results.Column("P3_T4_A1", 'C', 14);
  host.SetResultsTable(results);
  SetUpBlock(1, 1, 50);
  Process(ReplyBytes().Bytes({1, 2, 3, 4}).Media());
  EXPECT_EQ(host.Field("P3_T4_A1").substr(0, 2), std::string("\0\0", 2));
}

TEST_F(ScaleBlockTest, NappingSheetExtras) {
  testkit::TableBuilder results;
  for (const char* c : {"P3_XM1", "P3_XM2", "P3_P4_A1", "P3_PG4", "P3_PG7", "P3_XL1", "P3_XH1",
                        "P3_AN1", "P3_GN1", "P3_PN7"}) {
    results.Column(c, 'C', 10);
  }
  results.Column("P3_ANU1", 'U', 10).Column("P3_PNU7", 'U', 10);
  results.HeaderByte(core::kResultsScaleFlagOffset, 1);
  host.SetResultsTable(results);
  SetUpBlock(2, 2, 1);
  auto b = host.page.ScaleBlock();
  b.SetBlockKind(10);
  b.SetGroupCount(1);
  b.SetAttributeRange(1);
  b.SetAttributeTexts(1);
  b.SetGroupTexts(1);
  b.SetProductTexts(1);
  // The order of the parts is fixed by the reply: block bytes, ratings, one group byte per
  // product, then for each attribute its range and its text, the group texts, the product texts
  // and the marks. Numbers of two bytes come high byte first, and each text starts with its length
  // in UTF-16 units, so an empty text still takes one byte.
  Process(ReplyBytes()
              .Bytes({0, 0, 0, 0})
              .Bytes({51, 0, 0, 0})  // product 4 answered, product 7 not
              .Bytes({0, 0})         // groups
              .HighFirst(-5)
              .HighFirst(300)
              .Wide(u"x\u0152")
              .HighFirst(0)
              .HighFirst(1)
              .Wide(u"")
              .Wide(u"g")  // group 1
              .Wide(u"")
              .Wide(u"p\u00e9")  // product texts
              .Bytes({2})        // two marks: no column, the journal keeps them
              .Bytes({1, 2})
              .HighFirst(5000)
              .HighFirst(-1)
              .Wide(u"m")
              .Bytes({2, 1})
              .HighFirst(0)
              .HighFirst(9999)
              .Wide(u"")
              .Media());
  EXPECT_EQ(host.Field("P3_XM1"), "150");
  EXPECT_EQ(host.Field("P3_XM2"), "100");
  // The rating is taken on the sheet and not on the block's upper limit of 10: byte 51 is 50 % of
  // the 150 in P3_XM1, which gives 75.00.
  EXPECT_EQ(host.Field("P3_P4_A1"), "75.00");
  EXPECT_EQ(host.Field("P3_PG4"), "0");
  // Both products sent group byte 0. Product 4 was rated, so 0 is kept as its group; product 7 was
  // not, so its group counts as unanswered.
  EXPECT_EQ(host.Field("P3_PG7"), "-32000");
  EXPECT_EQ(host.Field("P3_XL1"), "-5");
  EXPECT_EQ(host.Field("P3_XH1"), "300");
  // The same text is kept twice: P3_AN1 takes it in Windows-1252, where U+0152 is the single byte
  // 0x8C, and the 'U' column P3_ANU1 keeps the UTF-16 units.
  EXPECT_EQ(host.Field("P3_AN1"), "x\x8C");
  std::u16string wide;
  core::GetRecordFieldWide(host.results_header, host.record, "P3_ANU1", wide);
  EXPECT_EQ(wide, u"x\u0152");
  EXPECT_EQ(host.Field("P3_GN1"), "g");
  EXPECT_EQ(host.Field("P3_PN7"), "p\xE9");
  // The literal spells out 17 bytes, the mark count and the two marks. The 18th is the literal's
  // own closing zero, which matches the media byte that comes next in the journal. Changing the
  // marks means changing the length as well.
  const std::string marks("\x02\x01\x02\x13\x88\xFF\xFF\x01m\x00\x02\x01\x00\x00\x27\x0F\x00", 18);
  EXPECT_NE(std::string(host.journal.begin(), host.journal.end()).find(marks), std::string::npos);
}

// ---- Tests ----

TEST_F(ReplyTest, DiscriminationTests) {
  host.SetResultColumns({"P3_SD_1", "P3_TR_2", "P3_TR_3", "P3_CE_4", "P3_C1_5", "P3_C2_5"});
  core::pagerec& p = host.page;
  p.SetCount(PageArray::TestItems, 5);
  auto sd = p.TestItems(1);
  sd.SetTestKind(8), sd.SetTestForm(31), sd.SetAnswerMode(1);
  // The two triangles differ in the position answered and in nothing else. The odd product 2 is at
  // position 3, so position 3 scores 1 and position 1 scores 0.
  for (int t : {2, 3}) {  // triangles: S = 3, products 1, 1, 2
    auto tr = p.TestItems(t);
    tr.SetTestKind(2), tr.SetTestForm(1), tr.SetSampleCount(3), tr.SetAnswerMode(1);
  }
  auto ce = p.TestItems(4);  // no choice made
  ce.SetTestForm(1), ce.SetSampleCount(2), ce.SetAnswerMode(1);
  auto c5 = p.TestItems(5);  // the products of the chosen samples
  c5.SetTestForm(2), c5.SetSampleCount(3), c5.SetAnswerMode(2);
  host.SetPageTableText("P3_SD_1", "same");
  host.AddDesignTable("same", {"R1", "R2"}, {"5", "5"});
  // The four tests share one design record. Test 4 has two samples and so needs no more than R1
  // and R2 of it.
  for (const char* name : {"P3_TR_2", "P3_TR_3", "P3_CE_4", "P3_CE_5"}) {
    host.SetPageTableText(name, "triangle");
  }
  host.AddDesignTable("triangle", {"R1", "R2", "R3"}, {"1", "1", "2"});
  Process(ReplyBytes()
              .Bytes({1, 0})     // _SD_: answered 1
              .Bytes({1, 3})     // triangle: position 3
              .Bytes({1, 1})     // triangle: position 1
              .Bytes({0})        // no choice
              .Bytes({2, 3, 1})  // chosen samples 3 and 1
              .Media());
  EXPECT_EQ(host.Field("P3_SD_1"), "1");
  EXPECT_EQ(host.variables["P3_SD_1"], 4.0);
  EXPECT_EQ(host.Field("P3_TR_2"), "1");
  EXPECT_EQ(host.Field("P3_TR_3"), "0");
  EXPECT_EQ(host.Field("P3_CE_4"), "-32000");
  // Samples are turned into products through the design, in the order they were chosen: sample 3
  // is product 2, then sample 1 is product 1.
  EXPECT_EQ(host.Field("P3_C1_5"), "2");
  EXPECT_EQ(host.variables["P3_C2_5"], 1.0);
  // The journal holds chosen() per sample in place of the positions.
  std::vector<uint8_t> tests(host.journal.begin() + 19, host.journal.begin() + 19 + 17);
  // Read it as 1,0 for the first test, then a count and one flag per sample for each of the
  // others: 1,0,0,1 is position 3; 1,1,0,0 is position 1; 0,0,0 is no choice among two samples;
  // 2,1,0,1 is samples 3 and 1. The order of choice is not in the flags. These 17 bytes replace 10
  // in the reply, so journal offsets cannot be taken from the reply.
  EXPECT_EQ(tests, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 1}));
}

// ---- Round robin, rankings ----

TEST_F(ReplyTest, RoundRobinAndRankings) {
  host.SetResultColumns({"P3_P2_P5_1", "P3_P3_P5_1", "P3_P2_P3_1", "P3_CL4_1", "P3_CL8_1"});
  core::pagerec& p = host.page;
  p.SetCount(PageArray::RoundRobinItem, 1);
  p.RoundRobinItem().SetSampleCount(3);
  // The six columns hold the products of three pairs. Result columns are named with the lower
  // product number first, so 5 and 2 in R1 and R2 give P3_P2_P5_1.
  host.SetPageTableText("P3_CM_1", "pairs");
  host.AddDesignTable("pairs", {"R1", "R2", "R3", "R4", "R5", "R6"},
                      {"5", "2", "3", "5", "2", "3"});
  p.SetCount(PageArray::RankItems, 1);
  p.RankItems(1).SetProductCount(2);
  host.SetPageTableText("P3_CL_1", "rank");
  host.AddDesignTable("rank", {"R1", "R2"}, {"4", "8"});
  Process(ReplyBytes().Bytes({1, 2, 0}).Bytes({0, 2}).Media());
  EXPECT_EQ(host.Field("P3_P2_P5_1"), "0");
  EXPECT_EQ(host.slots[1], 0.0);
  EXPECT_EQ(host.Field("P3_P3_P5_1"), "-32000");
  EXPECT_EQ(host.slots[2], -32000.0);
  EXPECT_EQ(host.Field("P3_P2_P3_1"), "0");
  EXPECT_EQ(host.Field("P3_CL4_1"), "-32000");
  // An unranked product gets -32000 in its column, but its variable keeps the 0 that was sent.
  EXPECT_EQ(host.variables["P3_CL4_1"], 0.0);
  EXPECT_EQ(host.Field("P3_CL8_1"), "2");
}

// ---- Check-all-that-apply blocks ----

TEST_F(ReplyTest, CheckAllThatApplyListAndMatrixBlocks) {
  host.SetResultColumns({"P3_AT1_1", "P3_AT2_1", "P3_AT_1", "P3_AT1_2", "P3_AT_2", "P3_AM_1_3",
                         "P3_AM_2_3", "P3_AM_3_3"});
  core::pagerec& p = host.page;
  p.SetCount(PageArray::CataBlocks, 3);
  auto list = p.CataBlocks(1);  // list mode, codes from a design table, reversed numbers
  list.SetAnswerSlots(2), list.SetAttributeCount(5), list.SetReverseNumbering(1);
  list.SetDesignTable(1);
  host.SetPageTableText("P3_ATR_1", "codes");
  // The "x" is not a number, so position 2 keeps 2 as its code. Reversing over the five attributes
  // then turns codes 3 and 2 into 5 - 3 + 1 = 3 and 5 - 2 + 1 = 4.
  host.AddDesignTable("codes", {"C1", "C2", "C3"}, {"3", "x", "1"});
  auto with_default = p.CataBlocks(2);  // nothing checked, default 4
  with_default.SetAnswerSlots(1), with_default.SetAttributeCount(5);
  with_default.SetDefaultFlag(1), with_default.SetDefaultAnswer(4);
  // Cells are numbered along the rows, so with three columns cell 4 is row 2 of attribute 1 and
  // cell 5 is row 2 of attribute 2. The default 9 lies outside the two rows, so it cannot be
  // mistaken for a checked cell.
  auto matrix = p.CataBlocks(3);  // 3 attributes (columns) x 2 categories (rows)
  matrix.SetMode(2), matrix.SetRowCount(2), matrix.SetColumnCount(3);
  matrix.SetDefaultFlag(1), matrix.SetDefaultAnswer(9);
  Process(ReplyBytes()
              .HighFirst(2)
              .HighFirst(1)
              .HighFirst(2)  // positions 1, 2 -> codes 3, 2
              .HighFirst(0)  // the default, no item bytes
              .HighFirst(3)
              .HighFirst(1)
              .HighFirst(5)
              .HighFirst(4)
              .Media());
  EXPECT_EQ(host.Field("P3_AT1_1"), "3");  // 5 - 3 + 1
  EXPECT_EQ(host.variables["P3_AT1_1"], 3.0);
  EXPECT_EQ(host.Field("P3_AT2_1"), "4");
  EXPECT_EQ(host.Field("P3_AT_1"), "3;4");
  EXPECT_EQ(host.Field("P3_AT1_2"), "4");
  EXPECT_EQ(host.Field("P3_AT_2"), "4");
  EXPECT_EQ(host.Field("P3_AM_1_3"), "1;2");  // cells 1 and 4: attribute 1, rows 1 and 2
  EXPECT_EQ(host.Field("P3_AM_2_3"), "2");
  EXPECT_EQ(host.Field("P3_AM_3_3"), "9");  // still empty: the default
}

// ---- Attribute lists ----

TEST_F(ReplyTest, AttributeListCountBytesThreeAndOneCarrySevenAnswers) {
  host.SetResultColumns({"P3_A21_1", "P3_A27_1", "P3_A2_1"});
  host.page.SetCount(PageArray::CataAttributes, 1);
  host.page.CataAttributes().SetAttributeCount(7);
  // The first two bytes stand for seven answers, although a plain high-first number would read as
  // 769. The numbered columns keep the order of checking, from 7 down to 1, while the joined
  // column P3_A2_1 lists the same answers in ascending order.
  Process(ReplyBytes().Bytes({3, 1, 7, 6, 5, 4, 3, 2, 1}).Media());
  EXPECT_EQ(host.Field("P3_A21_1"), "7");
  EXPECT_EQ(host.Field("P3_A27_1"), "1");
  EXPECT_EQ(host.Field("P3_A2_1"), "1;2;3;4;5;6;7");
  EXPECT_EQ(host.variables["P3_A27_1"], 1.0);
}

TEST_F(ReplyTest, AttributeListAnswerWidthFollowsTheListModeSent) {
  // The first two bytes of each reply give the number of answers. In the first case 1, 44 is 1 *
  // 256 + 44 = 300, a code that one byte could not hold. In the third case two answers take one
  // byte each, and the first of them, 6, becomes the choice.
  const struct {
    bool identification;
    uint8_t not_recorded, two_byte;
    std::vector<int> answers;
    int choice;
  } cases[] = {
      {false, 0, 1, {0, 1, 1, 44}, 0},  // single choice: the code, high first
      {true, 0, 0, {0, 1, 0, 9}, 9},    // identification list: two bytes
      {true, 1, 0, {1, 0, 6, 2}, 6},    // identification in multiple choice: one byte each
      {true, 1, 1, {0, 1, 0, 3}, 3},
  };
  for (const auto& c : cases) {
    host.page.SetCount(PageArray::CataAttributes, 1);
    host.page.CataAttributes().SetNotRecorded(c.not_recorded);
    host.page.CataAttributes().SetTwoByteAnswers(c.two_byte);
    host.identification = c.identification;
    // Cleared for each case, so that a choice left by the one before cannot pass for this one's.
    // In the case without identification it must still be 0 afterwards.
    host.IdentChoice = 0;
    host.SetResultColumns({"P3_A21_1"});
    ReplyBytes reply;
    for (int b : c.answers) reply.U8(uint8_t(b));
    Process(reply.Media());
    if (!c.identification) {
      EXPECT_EQ(host.Field("P3_A21_1"), "300");
    }
    EXPECT_EQ(host.IdentChoice, c.choice);
  }
}

// ---- Text inputs ----

TEST_F(ReplyTest, TextInputs) {
  testkit::TableBuilder results;
  results.Column("P3_TE_1", 'C', 20).Column("P3_TE_2", 'U', 20).Column("P3_TE_3", 'C', 20);
  host.SetResultsTable(results);
  core::pagerec& p = host.page;
  p.SetCount(PageArray::CodeItems, 3);
  auto single = p.CodeItems(1);
  single.SetSizeFactor(1), single.SetAnswerLength(8);
  auto wide = p.CodeItems(2);
  wide.SetSizeFactor(2), wide.SetAnswerLength(2), wide.SetAnswerKind(1);
  p.CodeItems(3).SetAnswerKind(2);
  testkit::WriteBytes(dir.File("session.TXB"), {1, 2, 3});
  // A text field has a fixed size whatever its length byte says: 1 + 8 bytes for the first, and 1
  // + 2 * 2 * 2 = 9 for the wide one, whose length counts units. The unused rest must be sent too,
  // or the next input is read from the wrong place.
  Process(ReplyBytes()
              .Bytes({5, 'a', 'b', 13, 10, 'c', ' ', ' ', ' '})  // 8-byte field
              .Wide(u"\u20ac\r")
              .Bytes({0, 0, 0, 0})  // two units more
              .I32(3)
              .Bytes({'x', 'y', 'z'})
              .Media());
  // A line break becomes one semicolon, whether it comes as CR LF, as here, or as the lone CR of
  // the wide input.
  EXPECT_EQ(host.Field("P3_TE_1"), "ab;c");
  EXPECT_EQ(host.StatusText, "ab;c");
  std::u16string text;
  core::GetRecordFieldWide(host.results_header, host.record, "P3_TE_2", text);
  EXPECT_EQ(text, u"\u20ac;");
  // The column holds the offset of the object in the side file as a decimal text. Three bytes were
  // there before, so the object's length and data begin at 3.
  EXPECT_EQ(host.Field("P3_TE_3"), "3");
  EXPECT_EQ(FileBytes(dir.File("session.TXB")), std::string("\x01\x02\x03\x03\x00\x00\x00xyz", 10));
  // The journal keeps the object as it came, for the page shown again: after the wide
  // input's zeros its length and bytes, then the media byte.
  EXPECT_EQ(host.journal.size(), 19u + 9 + 9 + 7 + 1 + 100);
  EXPECT_EQ(std::string(host.journal.begin() + 37, host.journal.begin() + 44),
            std::string("\x03\x00\x00\x00xyz", 7));
}

// The side files hold answers that the results row only points to: one that cannot be
// created or written fails the reply (reported, and its page sent again) instead of
// leaving the row pointing at an answer never kept.
TEST_F(ScaleBlockTest, SideFileThatCannotBeWrittenFailsTheReply) {
  const struct {
    const char* what;
    const char* side_file;
    bool full_disk;  // else a folder stands where the file would be created
  } cases[] = {{"object answer, no file", "session.TXB", false},
               {"object answer, disk full", "session.TXB", true},
               {"samples, no file", "session.BLB", false},
               {"samples, disk full", "session.BLB", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a folder of its own, and the session name is moved into it because the side
    // files are placed beside the session file. What one case puts in the way therefore cannot
    // disturb the next.
    testkit::TempDir own;
    host.SessionFileName = own.File("session.sea");
    const std::string side = own.File(c.side_file);
    if (c.full_disk) {
      // Linux lets /dev/full be opened but fails each write to it with "no space left", so this
      // reaches the write error, while the folder below already stops the open.
      std::filesystem::create_symlink("/dev/full", side);
    } else {
      std::filesystem::create_directory(side);
    }
    ReplyBytes reply;
    if (std::string(c.side_file) == "session.TXB") {
      host.page = core::pagerec();
      host.page.SetCount(PageArray::CodeItems, 1);
      host.page.CodeItems(1).SetAnswerKind(2);
      reply.I32(3).Bytes({'x', 'y', 'z'});
    } else {
      SetUpBlock(2, 1, 51);
      auto ti = host.page.TimeIntensityBlock();
      ti.SetSamplingInterval(500);
      ti.SetDefaultDuration(2);
      reply.Bytes({1, 2, 3, 4}).Bytes({10, 0, 255, 20, 30}).Bytes({1, 2, 3, 4, 5});
    }
    try {
      Process(reply.Media());
      ADD_FAILURE() << "the reply was taken";
    } catch (const VornError& e) {
      // The message has to name the side file, so a failure for some other reason does not pass.
      EXPECT_NE(std::string(e.what()).find(c.side_file), std::string::npos) << e.what();
    }
  }
}

// A side file that fails to open is told, and keeps the earlier panelists' answers: it is
// made only where it is not there, never emptied by a create.
TEST(SideFile, AnOpenThatFailsKeepsTheEarlierAnswers) {
  testkit::TempDir own;
  const std::string side = own.File("session.BLB");
  testkit::WriteBytes(side, {0xAA, 0xBB});
  const std::vector<uint8_t> more = {1, 2};
  // None of these errors says that the file does not exist, so none may lead to creating it.
  for (int error : {EIO, EMFILE, ESTALE}) {
    SCOPED_TRACE(std::strerror(error));
    platform::FailFileCallForTesting(platform::FileCall::kOpen, 1, error);
    try {
      (void)recording::AppendToSideFile(side, {more});
      ADD_FAILURE() << "the answers were appended";
    } catch (const VornError& e) {
      EXPECT_NE(std::string(e.what()).find("session.BLB"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::strerror(error)), std::string::npos) << e.what();
    }
    // The forced failure is switched off again before the appends below, which have to succeed.
    platform::FailFileCallForTesting(platform::FileCall::kOpen, 0, 0);
    EXPECT_EQ(FileBytes(side), "\xAA\xBB");
  }
  // The result is the offset at which the new bytes begin. Getting 2 here also shows that the
  // three failed attempts added nothing; a file just created gives 0.
  EXPECT_EQ(recording::AppendToSideFile(side, {more}), 2);
  const std::string fresh = own.File("fresh.BLB");
  EXPECT_EQ(recording::AppendToSideFile(fresh, {more}), 0);
  EXPECT_EQ(recording::AppendToSideFile(fresh, {more}), 2);
  EXPECT_EQ(FileBytes(side), "\xAA\xBB\x01\x02");
  EXPECT_EQ(FileBytes(fresh), "\x01\x02\x01\x02");
}

// A page shown again and left as it was sends its recording and its object answer again:
// they keep the copy their column points to, so the side file grows only by answers
// that changed. A column whose copy the side file does not hold (it says other bytes)
// gets a new one.
TEST_F(ScaleBlockTest, SideFileAnswersSentAgainUnchangedKeepTheirCopy) {
  const struct {
    const char* what;
    const char* side_file;
    const char* column;
  } cases[] = {{"object answer", "session.TXB", "P3_TE_1"}, {"samples", "session.BLB", "P3_T4_A1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool object = std::string(c.side_file) == "session.TXB";
    testkit::TableBuilder results;
    results.Column(c.column, 'C', 14);
    host.SetResultsTable(results);
    const std::string side = dir.File(c.side_file);
    testkit::WriteBytes(side, {0xAA});
    // The return type is plain auto, so the reference that Media() returns is copied into a value
    // before the local reply goes out of scope.
    auto reply = [&](uint8_t first) {
      ReplyBytes bytes;
      if (object) {
        bytes.I32(3).Bytes({first, 'y', 'z'});
      } else {
        bytes.Bytes({1, 1, 1, 1}).Bytes({first, 2, 3, 4, 5});
      }
      return bytes.Media();
    };
    // The code item of the object case must be gone before the samples case, or the page would
    // expect an object answer as well.
    host.page = core::pagerec();
    if (object) {
      host.page.SetCount(PageArray::CodeItems, 1);
      host.page.CodeItems(1).SetAnswerKind(2);
    } else {
      SetUpBlock(1, 1, 51);
      auto ti = host.page.TimeIntensityBlock();
      ti.SetSamplingInterval(500);
      ti.SetDefaultDuration(2);
    }
    // Bytes one answer adds to the side file: four of length and three of data for the object, one
    // per sample for the recording.
    const size_t answer = object ? 7 : 5;
    Process(reply('x'));
    const std::string once = FileBytes(side);
    const std::string column = host.Field(c.column);
    ASSERT_EQ(once.size(), 1 + answer);
    Process(reply('x'));
    EXPECT_EQ(FileBytes(side), once) << "sent again unchanged";
    EXPECT_EQ(host.Field(c.column), column);
    Process(reply('w'));
    EXPECT_EQ(FileBytes(side).size(), 1 + 2 * answer) << "changed";
    EXPECT_NE(host.Field(c.column), column);
    // The copy the column names is not the answer: the side file was made anew.
    testkit::WriteBytes(side, std::vector<uint8_t>(1 + 2 * answer, 0xAA));
    Process(reply('w'));
    EXPECT_EQ(FileBytes(side).size(), 1 + 3 * answer) << "a copy the side file does not hold";
    std::filesystem::remove(side);
  }
}

// The length comes from the reply itself and has to be checked against the bytes that are left
// before anything is read. A negative length must be refused too, since it is smaller than any
// remaining size and would pass a plain upper check.
TEST_F(ReplyTest, ObjectLengthBeyondTheReplyIsRefused) {
  host.page.SetCount(PageArray::CodeItems, 1);
  host.page.CodeItems(1).SetAnswerKind(2);
  EXPECT_THROW(Process(ReplyBytes().I32(1000).Bytes({1, 2}).Media()), ReplyError);
  EXPECT_THROW(Process(ReplyBytes().I32(-1).Media()), ReplyError);
}

TEST_F(ReplyTest, NumericTextGivesTheIdentificationOrder) {
  host.page.SetCount(PageArray::CodeItems, 1);
  auto c = host.page.CodeItems(1);
  c.SetSizeFactor(1), c.SetAnswerLength(3), c.SetNumeric(1);
  Process(ReplyBytes().Bytes({2, '1', '2', ' '}).Media());
  // The number typed counts from 1 and the order from 0, so "12" gives 11. A numeric input leaves
  // StatusText alone, so it still has the host's starting value.
  EXPECT_EQ(host.IdentOrder, 11);
  EXPECT_EQ(host.StatusText, "NOPASS");
}

// ---- Labels, yes/no, media, timed scales ----

TEST_F(ReplyTest, LabelsYesNoMediaAndTimedScales) {
  host.SetResultColumns({"P3_SS_1", "P3_SS_2", "P3_ON_1", "P3_ON_2", "P3_PI_1", "P3_PI_3",
                         "P3_TI1_1", "P3_TI2_1", "P3_TI21_1"});
  core::pagerec& p = host.page;
  p.SetCount(PageArray::StringLabels, 3);
  p.StringLabels(2).SetLabelKind(1);  // previous-page button
  p.StringLabels(3).SetLabelKind(2);  // next-page button
  p.SetCount(PageArray::YesNoItems, 2);
  p.SetCount(PageArray::MediaItems, 3);
  p.SetCount(PageArray::TimedItems, 1);
  auto t = p.TimedItems(1);
  t.SetDuration(10), t.SetSamplingInterval(500), t.SetHighValue(10);
  ReplyBytes reply;
  // Three label bytes, two yes/no bytes and the media byte. The samples of a timed scale come
  // after the media byte, which is why it is not the last one here.
  reply.Bytes({7, 1, 1}).Bytes({1, 2}).U8(0x23);
  reply.Bytes({0, 51});
  // Ten seconds at 500 ms make 10 * 1000 / 500 + 1 = 21 samples. Two were sent above, and these
  // are numbers 3 to 21.
  for (int i = 3; i <= 21; ++i) reply.U8(101);
  Process(reply);
  EXPECT_EQ(host.Field("P3_SS_1"), "7");
  EXPECT_EQ(host.Field("P3_SS_2"), "");
  // A page button writes no column, but its variable and the page fields of the task are set.
  EXPECT_EQ(host.variables["P3_SS_2"], 1.0);
  EXPECT_EQ(host.PreviousPage, 1);
  EXPECT_EQ(host.RepeatPage, 1);
  EXPECT_EQ(host.NextPage, 1);
  EXPECT_EQ(host.Field("P3_ON_1"), "1");
  EXPECT_EQ(host.Field("P3_ON_2"), "-32000");
  // A second answer that is not a yes leaves -32000 in the column, while the variable keeps the
  // byte that was sent.
  EXPECT_EQ(host.variables["P3_ON_2"], 2.0);
  EXPECT_EQ(host.Field("P3_PI_1"), "0");
  EXPECT_EQ(host.Field("P3_PI_3"), "1");
  EXPECT_EQ(host.variables["P3_PI_3"], 1.0);
  EXPECT_EQ(host.journal[19 + 5], 3);  // the media byte as its low bits
  EXPECT_EQ(host.Field("P3_TI1_1"), "-32000");
  EXPECT_EQ(host.Field("P3_TI2_1"), "5.00");
  EXPECT_EQ(host.Field("P3_TI21_1"), "10.00");
  // The column has the value on the scale, 100 % of 10, and the variable the sample byte as it
  // came.
  EXPECT_EQ(host.variables["P3_TI21_1"], 101.0);
}

TEST_F(ReplyTest, TimedScaleWithoutIntervalReadsNoSamples) {
  host.page.SetCount(PageArray::TimedItems, 1);
  host.page.TimedItems(1).SetDuration(10);
  Process(ReplyBytes().Media());
  // One save shows that the reply was taken to its end with no sample bytes in it, although the
  // scale has a duration.
  EXPECT_EQ(host.saves, 1);
}

}  // namespace
}  // namespace vorn::session::testing
