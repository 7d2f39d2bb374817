/*
 * Checks that a page record survives the way to a file and back, and that bad input is refused. A
 * page is built or generated, encoded to bytes or saved, then decoded into another record and
 * compared by value, by bytes or by image. Generated files come with a manifest, whose lines are
 * looked up by name in two tables of getters. A wrong signature gives false, while an unknown
 * version or a count that does not fit throws. The last tests turn to the record itself: copying,
 * moving, clearing and range checks.
 */
#include "core/pagefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "core/errors.h"
#include "core/recordfile.h"
#include "core/txfilestream.h"
#include "generated.h"
#include "page_arrays.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/tempdir.h"

namespace vorn::core {
namespace {

using test::FromHex;
using test::ReadManifest;
using test::RunGenerator;
using test::SplitIndex;

using test::kInitialLayoutFactor;

// Reads a page from bytes in memory. False means that the signature did not match; an unknown
// version or a count that does not fit comes out as an exception instead.
bool Decode(const std::vector<uint8_t>& bytes, pagerec& page,
            float layout_factor = kInitialLayoutFactor) {
  FileInput in(bytes, "test.pag");
  return ReadPageFile(in, page, layout_factor);
}

// ---- byte sizes and round trips

TEST(PageFile, EmptyPageIs66309BytesAndRoundTripsByteForByte) {
  testkit::TempDir dir;
  pagerec page;
  SavePageFile(dir.File("empty.pag"), page);
  std::vector<uint8_t> first;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("empty.pag"), first));
  EXPECT_EQ(first.size(), 66309u);
  // The header is a length byte 4, the signature "B!!!" and the version as a little-endian 16-bit
  // number: 0x14, 0x03 is 0x0314 = 788.
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 7),
            (std::vector<uint8_t>{4, 'B', '!', '!', '!', 0x14, 0x03}));

  pagerec again;
  ASSERT_TRUE(LoadPageFile(dir.File("empty.pag"), again, kInitialLayoutFactor));
  SavePageFile(dir.File("again.pag"), again);
  std::vector<uint8_t> second;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("again.pag"), second));
  // The second save starts from the loaded record, so a written field that the reader lost or
  // altered would show here.
  EXPECT_EQ(first, second);
}

TEST(PageFile, GeneratedPagesRoundTripByteForByte) {
  testkit::TempDir dir;
  for (const char* name : {"empty", "full"}) {
    std::string file = dir.File(std::string(name) + ".pag");
    RunGenerator("make_pagefile.py", std::string(name) + " " + file);
    std::vector<uint8_t> written;
    ASSERT_TRUE(platform::ReadWholeFile(file, written));
    pagerec page;
    ASSERT_TRUE(Decode(written, page)) << name;
    // The generated pages hold no step that the reader defaults, except the ones the
    // manifest names: write them back as they were stored to compare.
    if (std::string(name) == "full") {
      // With the layout factor 0.1 a stored step of 0 is read as 10. Setting these four fields
      // back undoes what the reader filled in; otherwise the encoded bytes would differ from the
      // generated file.
      page.ScaleItems(1).SetScaleStep(0);
      page.ScaleBlock().SetStep(0);
      page.TimeIntensityBlock().SetDefaultDuration(0);
      page.CataBlocks(1).SetReverseNumbering(1);
    }
    EXPECT_EQ(test::EncodePage(page), written) << name;
  }
}

// ---- generated files read back to the values written

using FieldGetter = std::function<int64_t(const pagerec&, int n, int k)>;
using TextGetter = std::function<std::string(const pagerec&, int n, int k)>;

// Makes one table entry: the key is the array and the field joined by a dot, the value a getter
// for element n. FIELD(TextItems, TextItems, GridRow) gives the key "TextItems.GridRow" and calls
// p.TextItems(n).GridRow(). The index k is ignored.
#define FIELD(arr, acc, field)                                                                \
  {                                                                                           \
#arr "." #field, [](const pagerec& p, int n, int) -> int64_t { return p.acc(n).field(); } \
  }
// As FIELD, for a field with several entries: k picks the entry inside element n, so the manifest
// name "EntryColumn.3" reaches EntryColumn(3).
#define FIELD_K(arr, acc, field)                                                                 \
  {                                                                                              \
#arr "." #field, [](const pagerec& p, int n, int k) -> int64_t { return p.acc(n).field(k); } \
  }
// For an array with a single element, whose accessor takes no number. The manifest line still has
// to carry an element number, which is not used.
#define ONE(arr, field)                                                                    \
  {                                                                                        \
#arr "." #field, [](const pagerec& p, int, int) -> int64_t { return p.arr().field(); } \
  }
// The single-element form with an index k for the entry inside the field.
#define ONE_K(arr, field)                                                                     \
  {                                                                                           \
#arr "." #field, [](const pagerec& p, int, int k) -> int64_t { return p.arr().field(k); } \
  }

// Getters by manifest name, built on the first call and kept. Results are widened to int64_t so
// that fields of different widths compare with one std::stoll. A name this table lacks throws from
// at() in CheckManifest, so a new field in the manifests needs an entry here.
const std::map<std::string, FieldGetter>& Fields() {
  static const std::map<std::string, FieldGetter> fields = {
      FIELD(TextItems, TextItems, GridColumn),
      FIELD(TextItems, TextItems, GridRow),
      FIELD(TextItems, TextItems, TextSize),
      FIELD(TextItems, TextItems, Style),
      FIELD(TextItems, TextItems, Colour),
      FIELD(TextItems, TextItems, ElementPageNo),
      FIELD(MediaItems, MediaItems, EntryCount),
      FIELD(MediaItems, MediaItems, DropLast),
      FIELD_K(MediaItems, MediaItems, EntryColumn),
      FIELD_K(MediaItems, MediaItems, EntryRow),
      FIELD_K(MediaItems, MediaItems, EntryPage),
      FIELD(LabelItems, LabelItems, PanelistLabel),
      FIELD(LabelItems, LabelItems, SelectionIndex),
      FIELD(LabelItems, LabelItems, DropLast),
      FIELD_K(LabelItems, LabelItems, EntryColumn),
      FIELD_K(LabelItems, LabelItems, EntryRow),
      FIELD(VariableLabels, VariableLabels, TableText),
      FIELD(VariableLabels, VariableLabels, DropLast),
      FIELD_K(VariableLabels, VariableLabels, EntryColumn),
      FIELD(StringLabels, StringLabels, LabelKind),
      FIELD(StringLabels, StringLabels, DropLast),
      FIELD_K(StringLabels, StringLabels, EntryColumn),
      FIELD_K(StringLabels, StringLabels, EntryRow),
      FIELD(ScaleItems, ScaleItems, GridColumn),
      FIELD(ScaleItems, ScaleItems, LowerLimit),
      FIELD(ScaleItems, ScaleItems, UpperLimit),
      FIELD(ScaleItems, ScaleItems, CategoryCount),
      FIELD(ScaleItems, ScaleItems, ScaleKind),
      FIELD(ScaleItems, ScaleItems, ScaleStep),
      FIELD(ScaleCells, ScaleCells, CategoryCount),
      FIELD(ScaleCells, ScaleCells, LowerLimit),
      FIELD(ScaleCells, ScaleCells, UpperLimit),
      ONE(ScaleBlock, AttributeCount),
      ONE(ScaleBlock, LayoutStyle),
      ONE_K(ScaleBlock, RowTable),
      ONE_K(ScaleBlock, ColumnTable),
      ONE(ScaleBlock, ProductCount),
      ONE(ScaleBlock, UpperLimit),
      ONE(ScaleBlock, BlockKind),
      ONE_K(ScaleBlock, Cell),
      ONE_K(ScaleBlock, SecondCell),
      ONE(ScaleBlock, GroupCount),
      ONE(ScaleBlock, DefaultAnswer),
      ONE(ScaleBlock, Step),
      ONE(TimeIntensityBlock, DefaultDuration),
      ONE(TimeIntensityBlock, SamplingInterval),
      ONE_K(TimeIntensityBlock, AttributeValue),
      ONE(TimeIntensityBlock, IgnoreAttributeDurations),
      FIELD(TestItems, TestItems, SampleCount),
      FIELD(TestItems, TestItems, TestForm),
      FIELD(TestItems, TestItems, TestKind),
      ONE(RoundRobinItem, SampleCount),
      ONE(RoundRobinItem, ElementPageNo),
      FIELD(RankItems, RankItems, ProductCount),
      FIELD(RankItems, RankItems, ElementPageNo),
      FIELD(CataBlocks, CataBlocks, RowCount),
      FIELD(CataBlocks, CataBlocks, ReverseNumbering),
      FIELD(CataBlocks, CataBlocks, DefaultAnswer),
      FIELD(CataBlocks, CataBlocks, Mode),
      FIELD_K(CataBlocks, CataBlocks, EntryColumn),
      FIELD_K(CataBlocks, CataBlocks, EntryPage),
      FIELD(CataBlocks, CataBlocks, AttributeCount),
      ONE(CataAttributes, ChoiceCount),
      ONE_K(CataAttributes, ColumnSize),
      ONE(CataAttributes, TwoByteAnswers),
      FIELD(CodeItems, CodeItems, EntryCount),
      FIELD(CodeItems, CodeItems, Sent),
      FIELD_K(CodeItems, CodeItems, EntryColumn),
      FIELD_K(CodeItems, CodeItems, EntryRow),
      FIELD_K(CodeItems, CodeItems, EntryPage),
      FIELD(CodeItems, CodeItems, AnswerLength),
      FIELD(CodeItems, CodeItems, AnswerKind),
      FIELD(YesNoItems, YesNoItems, ElementPageNo),
      ONE_K(ChronoItem, EntryColumn),
      ONE(ChronoItem, DropLast),
      ONE(TestSettings, FirstTestNumber),
      ONE(TestSettings, Reminder),
      FIELD(TimedItems, TimedItems, Duration),
      FIELD(TimedItems, TimedItems, StartOffset),
      FIELD_K(TimedItems, TimedItems, StagedStart),
      FIELD(TimedItems, TimedItems, SamplingInterval),
      FIELD(TimedItems, TimedItems, HighValue),
      FIELD(DelayItems, DelayItems, Delay),
      FIELD(DelayItems, DelayItems, DropLast),
      FIELD_K(DelayItems, DelayItems, EntryColumn),
      FIELD(InfoItems, InfoItems, InfoKind),
      FIELD_K(InfoItems, InfoItems, EntryColumn),
      FIELD_K(InfoItems, InfoItems, EntryPage),
      FIELD(CodeLists, CodeLists, EntryCount),
      FIELD(CodeLists, CodeLists, DropLast),
      FIELD_K(CodeLists, CodeLists, EntryPage),
      {"RtfObjects.EntryColumn",
       [](const pagerec& p, int n, int k) -> int64_t {
         // Rich texts sit in a vector counted from 0, while the manifest counts from 1. An element
         // number of 0 would wrap to a huge index, which at() refuses.
         return p.RtfObjects.at(size_t(n - 1)).Attributes().EntryColumn(k);
       }},
      {"RtfObjects.EntryRow",
       [](const pagerec& p, int n, int k) -> int64_t {
         return p.RtfObjects.at(size_t(n - 1)).Attributes().EntryRow(k);
       }},
  };
  return fields;
}

// The counterpart of Fields() for values that are texts. The manifest gives them in hexadecimal,
// so that spaces and bytes outside ASCII get through its splitting into words.
const std::map<std::string, TextGetter>& Texts() {
  static const std::map<std::string, TextGetter> texts = {
      {"TextItems.FontName",
       [](const pagerec& p, int n, int) { return p.TextItems(n).FontName(); }},
      {"TextItems.Text", [](const pagerec& p, int n, int) { return p.TextItems(n).Text(); }},
      {"TimeIntensityBlock.AttributeText",
       [](const pagerec& p, int, int k) { return p.TimeIntensityBlock().AttributeText(k); }},
      {"TimedItems.StagedText",
       [](const pagerec& p, int n, int k) { return p.TimedItems(n).StagedText(k); }},
      {"InfoItems.ColumnName",
       [](const pagerec& p, int n, int) { return p.InfoItems(n).ColumnName(); }},
      {"RtfObjects.HexText",
       [](const pagerec& p, int n, int) {
         return p.RtfObjects.at(size_t(n - 1)).Attributes().HexText();
       }},
  };
  return texts;
}

// Compares a page with the manifest beside its file, line by line. The first word picks the check
// and fixes what the others mean: "count" has an array and a number; "field" and "text" have an
// array, an element, a field with an optional index and a value. A "size" line is passed over,
// while an unknown word fails, so that a new kind cannot slip through unchecked.
void CheckManifest(const pagerec& page, const std::string& file) {
  auto manifest = ReadManifest(file);
  // A missing manifest reads as no lines, and the loop would then pass without comparing anything.
  ASSERT_FALSE(manifest.empty()) << file;
  for (const auto& w : manifest) {
    SCOPED_TRACE(testing::PrintToString(w));
    const std::string& kind = w[0];
    if (kind == "count") {
      EXPECT_EQ(page.Count(test::PageArraysByName().at(w[1])), std::stoi(w[2]));
    } else if (kind == "field") {
      // A name without an index gives k = 0, which the getters of plain fields ignore.
      auto [field, k] = SplitIndex(w[3]);
      EXPECT_EQ(Fields().at(w[1] + "." + field)(page, std::stoi(w[2]), k), std::stoll(w[4]));
    } else if (kind == "text") {
      auto [field, k] = SplitIndex(w[3]);
      EXPECT_EQ(Texts().at(w[1] + "." + field)(page, std::stoi(w[2]), k), FromHex(w[4]));
    } else if (kind == "pagetext") {
      EXPECT_EQ(page.PageText(std::stoi(w[1])), FromHex(w[2]));
    } else if (kind == "rtf") {
      const q_rtf& r = page.RtfObjects.at(size_t(std::stoi(w[1]) - 1));
      EXPECT_EQ(r.Attributes().KeepWhole(), std::stoi(w[2]));
      EXPECT_EQ(r.Text(), FromHex(w[3]));
    } else if (kind == "name") {
      // The entry counts from 1 but the byte within it from 0, so just the first number is
      // lowered.
      EXPECT_EQ(page.NameEntries.at(size_t(std::stoi(w[1]) - 1)).stored.at(size_t(std::stoi(w[2]))),
                std::stoi(w[3]));
    } else if (kind == "int32") {
      EXPECT_EQ(page.Int32Table().Value(std::stoi(w[1])), std::stoi(w[2]));
    } else if (kind != "size") {
      ADD_FAILURE() << "unknown manifest line";
    }
  }
}

TEST(PageFile, GeneratedPagesReadBackToTheValuesWritten) {
  testkit::TempDir dir;
  for (const char* name : {"empty", "full", "rtf"}) {
    SCOPED_TRACE(name);
    std::string file = dir.File(std::string(name) + ".pag");
    RunGenerator("make_pagefile.py", std::string(name) + " " + file);
    pagerec page;
    ASSERT_TRUE(LoadPageFile(file, page, kInitialLayoutFactor));
    EXPECT_EQ(page.Version(), 788);
    CheckManifest(page, file);
  }
}

// ---- header: signature and versions

TEST(PageFile, WrongSignatureGivesFalseWithoutReadingFurther) {
  pagerec page;
  std::vector<uint8_t> bytes = test::EncodePage(page);
  // Byte 2 is the first "!" of the signature, after the length byte and the "B".
  bytes[2] = 'b';
  // Set after encoding, so the text is in the record and not in the bytes. Finding it empty below
  // shows that a refused file still clears the record.
  page.TextItems(1).SetText("stale");
  EXPECT_FALSE(Decode(bytes, page));
  EXPECT_EQ(page.TextItems(1).Text(), "");  // the record was cleared
  // No bytes at all count as a wrong signature and not as a damaged file.
  EXPECT_FALSE(Decode({}, page));
}

TEST(PageFile, NewerVersionRaisesWithItsHexadecimalNumber) {
  struct Case {
    int16_t version;
    const char* message;
  } cases[] = {
      {789, "Version de fichier page inconnue : $315"},
      {4096, "Version de fichier page inconnue : $1000"},
      {32767, "Version de fichier page inconnue : $7FFF"},
  };
  for (const Case& c : cases) {
    pagerec page;
    std::vector<uint8_t> bytes = test::EncodePage(page);
    // The version follows the five signature bytes. The current one is 788, so 789, hexadecimal
    // 315, is the first that is too new.
    PutI16(bytes.data() + 5, c.version);
    try {
      Decode(bytes, page);
      // Reached when Decode returns, so a version accepted by mistake fails the test although
      // nothing was thrown.
      ADD_FAILURE() << c.version;
    } catch (const EvornFileVersionException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A file that does not load says why, for the message that names it.
TEST(PageFile, AFileThatDoesNotLoadSaysWhy) {
  testkit::TempDir dir;
  // One obstacle for each case: a folder, an empty file and a plain text. "none.pag" is not made,
  // which gives the missing file.
  ASSERT_TRUE(platform::MakeFolder(dir.File("folder.pag"), 0700));
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("empty.pag"), std::string()));
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("text.pag"), std::string("not a page\r\n")));
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"none.pag", "The system cannot find the file specified"},
      {"folder.pag", "it is a folder"},
      {"empty.pag", "it is empty"},
      {"text.pag", "it does not begin with the signature \"B!!!\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    pagerec page;
    std::string why;
    EXPECT_FALSE(LoadPageFile(dir.File(c.file), page, kInitialLayoutFactor, &why));
    // The reason may carry more around the expected words, so finding them inside it is enough.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(PageFile, MissingFileGivesFalseAndVersionErrorPropagatesFromLoad) {
  testkit::TempDir dir;
  pagerec page;
  EXPECT_FALSE(LoadPageFile(dir.File("none.pag"), page, kInitialLayoutFactor));
  std::vector<uint8_t> bytes = test::EncodePage(page);
  PutI16(bytes.data() + 5, 789);
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("new.pag"), bytes.data(), bytes.size()));
  // A missing file gives false, but a version error passes through LoadPageFile, so a caller has
  // to handle both.
  EXPECT_THROW((void)LoadPageFile(dir.File("new.pag"), page, kInitialLayoutFactor),
               EvornFileVersionException);
  // The stream was closed: the file can be opened exclusively again.
  EXPECT_NO_THROW(txfilestream(dir.File("new.pag"), kOpenReadWrite));
}

// ---- rich texts

TEST(PageFile, RichTextIsCutAtTheBalancingBrace) {
  // With cut set, "{" raises the depth, "}" lowers it, and the text ends at the brace that brings
  // it back to 0. In the first case the depth runs 1, 2, 1, 0 and "tail" is dropped. What remains
  // is split at its line breaks, and a break at the very end adds no empty line.
  struct Case {
    std::string bytes;
    bool cut;
    std::vector<std::string> lines;
  } cases[] = {
      {"{\\rtf1 {\\b x}}tail", true, {"{\\rtf1 {\\b x}}"}},
      {"{\\rtf1 {\\b x}}tail", false, {"{\\rtf1 {\\b x}}tail"}},
      {"{a}\r\n{b}", true, {"{a}"}},
      {"{a\r\nb}\r\nc", true, {"{a", "b}"}},
      {"{open {never", true, {"{open {never"}},  // no balance: all kept
      {"x}{y}z", true, {"x}{"}},  // "}" before any "{" lowers the depth: "{" brings it to 0
      {std::string("{a\0b}c", 6), true, {std::string("{a\0", 3)}},  // a zero byte resets
      {"", true, {}},
      {"a\r\n\r\nb\r\n", false, {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtfTextLines(c.bytes, c.cut), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(PageFile, EmptyRichTextIsDroppedAndTheCountFollows) {
  pagerec page;
  for (const char* text : {"{one}", "", "{three}"}) {
    q_rtf r;
    // The empty text is given no lines at all, rather than one empty line.
    r.lines = text[0] ? std::vector<std::string>{text} : std::vector<std::string>{};
    r.stored[7] = 200;  // above 80: read back as 5
    page.RtfObjects.push_back(r);
  }
  std::vector<uint8_t> bytes = test::EncodePage(page);
  pagerec back;
  ASSERT_TRUE(Decode(bytes, back));
  // Three texts go in and two come back, so "{three}" moves up to index 1.
  ASSERT_EQ(back.RtfObjects.size(), 2u);
  EXPECT_EQ(back.Count(PageArray::RtfObjects), 2);
  // The record's image holds the count too, as a 16-bit number at this offset, and it must agree
  // with the size of the vector.
  EXPECT_EQ(GetI16(back.Data() + 445073), 2);
  // Text() puts a line break after the last line as well.
  EXPECT_EQ(back.RtfObjects[1].Text(), "{three}\r\n");
  EXPECT_EQ(back.RtfObjects[0].stored[7], 5);
}

// ---- reader defaults and fix-ups

TEST(PageFile, ScaleStepsDefaultFromTheLayoutFactorPassedIn) {
  pagerec page;
  // Items 1 and 3 keep a step of 0 and item 2 gets 7, so one read shows both the default and a
  // stored step left alone.
  page.SetCount(PageArray::ScaleItems, 3);
  page.ScaleItems(2).SetScaleStep(7);
  page.ScaleItems(4).SetScaleStep(0);  // beyond the count: not read at all
  std::vector<uint8_t> bytes = test::EncodePage(page);
  // The default step is 100 times the factor, rounded with halves going to the even side: 0.125
  // gives 12.5 and so 12, while 0.135 gives 14.
  struct Case {
    float factor;
    uint8_t step;
  } cases[] = {{0.1f, 10}, {0.25f, 25}, {0.125f, 12}, {0.135f, 14}};
  for (const Case& c : cases) {
    pagerec back;
    ASSERT_TRUE(Decode(bytes, back, c.factor));
    EXPECT_EQ(back.ScaleItems(1).ScaleStep(), c.step) << c.factor;
    EXPECT_EQ(back.ScaleItems(2).ScaleStep(), 7);
    EXPECT_EQ(back.ScaleItems(3).ScaleStep(), c.step);
    // The block gets the default step although its count was not set.
    EXPECT_EQ(back.ScaleBlock().Step(), c.step);
  }
}

// For block kind 10 the reader fills fields from others: the product count 6 goes into the first
// row entry, the attribute count into the first column entry, raised to 1 when it is 0, and the
// attribute selection is reset. The stored step 30 stays because it is not 0.
TEST(PageFile, ScaleBlockOfKindTenIsCompletedOnReading) {
  pagerec page;
  page.SetCount(PageArray::ScaleBlock, 1);
  ScaleBlockView b = page.ScaleBlock();
  b.SetBlockKind(10);
  b.SetProductCount(6);
  b.SetAttributeCount(0);
  b.SetAttributeSelection(1);
  b.SetStep(30);
  pagerec back;
  ASSERT_TRUE(Decode(test::EncodePage(page), back));
  EXPECT_EQ(back.ScaleBlock().RowTable(1), 6);
  EXPECT_EQ(back.ScaleBlock().ColumnTable(1), 1);  // attribute count 0 gives 1
  EXPECT_EQ(back.ScaleBlock().AttributeSelection(), 0);
  EXPECT_EQ(back.ScaleBlock().Step(), 30);
}

// ---- damaged files

TEST(PageFile, CountsBeyondTheirArraysOrTheFileAreRefused) {
  pagerec page;
  page.SetCount(PageArray::TextItems, 2);
  page.SetCount(PageArray::DelayItems, 1);
  const std::vector<uint8_t> good = test::EncodePage(page);
  // Offset of the delay count: 66 bytes before the text items, two of those at 127, 24 page texts
  // of 81 and the parts in between, 65530 in all. Later damage is placed relative to it, so a
  // changed record size must be carried into this sum; the next check catches a miss.
  const size_t delay_count = 66 + 2 * 127 + 24 * 81 + 1 + 63265;
  ASSERT_EQ(good[delay_count], 1);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"scale block count 2", [](auto& b) { b[52] = 2; }},
      {"label count 21", [](auto& b) { b[59] = 21; }},
      {"text items beyond the file", [](auto& b) { b.resize(66 + 127 + 50); }},
      {"delay count 101", [&](auto& b) { b[delay_count] = 101; }},
      {"rich texts beyond the file", [&](auto& b) { b[delay_count + 767] = 9; }},
      {"rich text longer than the file",
       [&](auto& b) {
         // One rich text is 1032 bytes of attributes and a 32-bit length, followed by the text.
         // This length claims about 2 GB, so it has to be checked against what the file still
         // holds.
         std::vector<uint8_t> obj(1032 + 4, 0);
         PutI32(obj.data() + 1032, 0x7FFFFFFF);
         b[delay_count + 767] = 1;
         // Inserted behind the two-byte count of rich texts, hence 769 and not 767.
         b.insert(b.begin() + long(delay_count + 769), obj.begin(), obj.end());
       }},
      {"name entries beyond the file",
       [&](auto& b) { PutI32(b.data() + delay_count + 767 + 2 + 1, 0x10005); }},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that the damage does not add up.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    pagerec back;
    EXPECT_THROW(Decode(bytes, back), DamagedFileError) << c.what;
  }
}

// The page texts are a fixed set of 24, so a file that ends among them is accepted, unlike one
// that ends inside a counted array. The first page text starts at 66 + 127 = 193 and ends at 274;
// the file stops at 284, and text 24 reads as empty.
TEST(PageFile, FileEndingInAFixedPartLeavesTheRestZero) {
  pagerec page;
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetText("kept");
  page.SetPageText(1, "first");
  page.SetPageText(24, "last");
  std::vector<uint8_t> bytes = test::EncodePage(page);
  bytes.resize(66 + 127 + 81 + 10);  // inside the second page text
  pagerec back;
  ASSERT_TRUE(Decode(bytes, back));
  EXPECT_EQ(back.TextItems(1).Text(), "kept");
  EXPECT_EQ(back.PageText(1), "first");
  EXPECT_EQ(back.PageText(24), "");
}

// ---- writing

TEST(PageFile, WriterRefusesACountBeyondItsArray) {
  pagerec page;
  // Written straight into the image, because SetCount throws on a count beyond its array and the
  // writer would not get to see it. A page has 100 code lists.
  page.Data()[LayoutOf(PageArray::CodeLists).count_offset] = 200;
  ByteWriter out;
  EXPECT_THROW(WritePageFile(out, page), VornError);
}

TEST(PageFile, PageBeyond50MillionBytesWarnsOnceAndIsWrittenWhole) {
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  pagerec page;
  q_rtf big;
  // The two lines get a two-byte break each, so the text comes to 50,000,004 bytes, just over the
  // 50 million.
  big.lines.assign(2, std::string(25'000'000, 'x'));
  page.RtfObjects.push_back(big);
  page.SetCount(PageArray::CodeLists, 1);
  // The code list adds 783 bytes and is read back at the end, as a sign that the warning does not
  // shorten the page.
  page.CodeLists(1).SetDropLast(1);
  ByteWriter out;
  WritePageFile(out, page);
  // Taken back before the assertions, since a failed ASSERT leaves the function and ends the
  // recorder's life.
  platform::SetUserInterface(nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Page trop complexe, elle sera impossible \xE0 transmettre aux terminaux");
  // An empty page, one rich text with its attributes, length and text, and one code list:
  // 50,068,132 bytes.
  EXPECT_EQ(out.Size(), 66309u + 1032 + 4 + 50'000'004 + 783);
  pagerec back;
  ASSERT_TRUE(Decode(out.Bytes(), back));
  EXPECT_EQ(back.CodeLists(1).DropLast(), 1);
}

TEST(PageFile, SaveReplacesTheFileAndRefusesOneHeldOpen) {
  testkit::TempDir dir;
  std::string file = dir.File("p.pag");
  pagerec page;
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetText("one");
  SavePageFile(file, page);
  {
    // The open stream is what makes the save fail. Leaving the block closes it, so that the next
    // save can replace the file.
    txfilestream reader(file, kOpenRead);
    EXPECT_THROW(SavePageFile(file, page), EFCreateError);
  }
  page.TextItems(1).SetText("two");
  SavePageFile(file, page);
  pagerec back;
  ASSERT_TRUE(LoadPageFile(file, back, kInitialLayoutFactor));
  EXPECT_EQ(back.TextItems(1).Text(), "two");
}

// A page loaded again, as the reply to a page loads the page it was made from, is the
// file as it is then, read with the layout factor given then, and never the record the
// caller changed after the first load.
TEST(PageFile, APageLoadedAgainIsTheFileAsItIsThen) {
  testkit::TempDir dir;
  const std::string file = dir.File("p.pag");
  const std::string other = dir.File("q.pag");
  auto save = [](const std::string& name, const char* text) {
    pagerec page;
    page.SetCount(PageArray::TextItems, 1);
    page.TextItems(1).SetText(text);
    // The scale item's step stays 0, so the step found after loading tells which layout factor
    // that load was given.
    page.SetCount(PageArray::ScaleItems, 1);
    SavePageFile(name, page);
  };
  // Makes the same page as save but has a child process write it, so that the change does not pass
  // through this process's own file functions.
  auto by_another_process = [&](const char* text) {
    pagerec page;
    page.SetCount(PageArray::TextItems, 1);
    page.TextItems(1).SetText(text);
    page.SetCount(PageArray::ScaleItems, 1);
    ByteWriter out;
    WritePageFile(out, page);
    std::fflush(nullptr);
    // The page is encoded before the fork, which leaves the child to open, write and exit. It
    // leaves by _exit, so it runs neither the exit handlers nor the remaining tests it inherited.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Written in place, beside the way to the disk, as another program would.
      const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      // A write that stores fewer bytes than asked counts as a failure too.
      const bool written =
          fd >= 0 && ::write(fd, out.Bytes().data(), out.Size()) == ssize_t(out.Size());
      ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed ASSERT ends this lambda and not the test, but the failure is still recorded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    platform::FileNewsDue();  // as waiting for a program does (platform::RunProgram)
  };
  save(other, "other");
  // The step in "between" runs after the first load and before the second; "text" is what the
  // second load must find, "factor" what it is given.
  struct Case {
    const char* what;
    std::function<void(pagerec& first)> between;
    const char* text;
    float factor;
  };
  const Case cases[] = {
      {"nothing", [](pagerec&) {}, "one", kInitialLayoutFactor},
      {"the first record changed",
       [](pagerec& first) {
         // A record shared between the two loads would carry over this text and the count of 2.
         first.TextItems(1).SetText("changed");
         first.SetCount(PageArray::TextItems, 2);
       },
       "one", kInitialLayoutFactor},
      {"another page loaded",
       [&](pagerec&) {
         pagerec page;
         ASSERT_TRUE(LoadPageFile(other, page, kInitialLayoutFactor));
       },
       "one", kInitialLayoutFactor},
      {"replaced here", [&](pagerec&) { save(file, "two"); }, "two", kInitialLayoutFactor},
      {"written by another process", [&](pagerec&) { by_another_process("three"); }, "three",
       kInitialLayoutFactor},
      {"read with another layout factor", [](pagerec&) {}, "one", 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Some steps rewrite the file, so each case starts by putting "one" back.
    save(file, "one");
    pagerec first;
    ASSERT_TRUE(LoadPageFile(file, first, kInitialLayoutFactor));
    c.between(first);
    pagerec again;
    again.SetCount(PageArray::YesNoItems, 1);  // whatever it held before goes
    ASSERT_TRUE(LoadPageFile(file, again, c.factor));
    EXPECT_EQ(again.TextItems(1).Text(), c.text);
    EXPECT_EQ(again.Count(PageArray::TextItems), 1);
    EXPECT_EQ(again.Count(PageArray::YesNoItems), 0);
    // With the factor 0.25 the step must be 25; a result kept from the first load would still say
    // 10.
    EXPECT_EQ(again.ScaleItems(1).ScaleStep(), uint8_t(std::lround(c.factor * 100)));
  }
}

TEST(PageFile, StreamsReadFromTheirPositionAndAreLeftAfterThePage) {
  testkit::TempDir dir;
  pagerec page;
  page.SetCount(PageArray::YesNoItems, 1);
  page.YesNoItems(1).SetElementPageNo(3);
  {
    txfilestream out(dir.File("two.pag"), kOpenCreate);
    out.Write("xyz", 3);  // something before the page
    WritePageFile(out, page);
    out.Write("tail", 4);
  }
  txfilestream in(dir.File("two.pag"), kOpenRead);
  // Skips the three bytes in front, since the reader takes the stream's current position as the
  // start of the page.
  ASSERT_TRUE(in.SetPosition(3));
  pagerec back;
  ASSERT_TRUE(ReadPageFile(in, back, kInitialLayoutFactor));
  EXPECT_EQ(back.YesNoItems(1).ElementPageNo(), 3);
  // Three bytes in front, 66309 for an empty page and 14 for one yes/no item. The stream stops
  // there, so "tail" is still to be read.
  EXPECT_EQ(in.Position(), 3 + 66309 + 14);
}

// ---- the record

TEST(PageRecord, CopiesAreDeep) {
  pagerec current;
  current.SetCount(PageArray::TextItems, 1);
  current.RtfObjects.emplace_back();
  current.RtfObjects[0].Attributes().SetEntryCount(4);
  current.NameEntries.emplace_back();
  pagerec spare = current;
  // The copy is changed in its rich texts, its name entries and a count in its image, and none of
  // this may show in the original.
  spare.RtfObjects[0].Attributes().SetEntryCount(2);
  spare.NameEntries.clear();
  spare.SetCount(PageArray::TextItems, 0);
  EXPECT_EQ(current.RtfObjects[0].Attributes().EntryCount(), 4);
  EXPECT_EQ(current.NameEntries.size(), 1u);
  EXPECT_EQ(current.Count(PageArray::TextItems), 1);
}

// A record is cleared and copied only as far as it was written: a record used for a full
// page and then for a small one holds exactly the small one, however it got there.
TEST(PageRecord, ReusedRecordHoldsOnlyItsLastPage) {
  testkit::TempDir dir;
  std::map<std::string, std::vector<uint8_t>> files;
  for (const char* name : {"empty", "full"}) {
    const std::string file = dir.File(std::string(name) + ".pag");
    RunGenerator("make_pagefile.py", std::string(name) + " " + file);
    ASSERT_TRUE(platform::ReadWholeFile(file, files[name]));
  }
  // The yardstick: the small page read into a record that held nothing before.
  pagerec fresh;
  ASSERT_TRUE(Decode(files["empty"], fresh));
  pagerec page;
  pagerec spare;
  ASSERT_TRUE(Decode(files["full"], page));
  spare = page;
  // The order matters: the full page came first, so bytes of it that outlast this read would show
  // in the image.
  ASSERT_TRUE(Decode(files["empty"], page));
  // The whole image is compared, including elements past their counts, which a written file would
  // not show. as_const picks the read-only Image(), so the yardstick is not opened for writing.
  EXPECT_TRUE(std::ranges::equal(page.Image(), std::as_const(fresh).Image()));
  EXPECT_EQ(test::EncodePage(page), files["empty"]);
  // The same for assignment: spare still holds the full page and must lose it.
  spare = page;
  EXPECT_TRUE(std::ranges::equal(std::as_const(spare).Image(), std::as_const(fresh).Image()));
  EXPECT_EQ(spare.RtfObjects.size(), fresh.RtfObjects.size());
}

TEST(PageRecord, EveryWayOfWritingIsClearedAndCopied) {
  testkit::TempDir dir;
  const std::string full_file = dir.File("full.pag");
  RunGenerator("make_pagefile.py", "full " + full_file);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(full_file, bytes));
  pagerec full;
  ASSERT_TRUE(Decode(bytes, full));
  const pagerec zero;

  struct Case {
    const char* what;
    std::function<void(pagerec&)> write;
  };
  // The cases write by different routes, because a record that tracks how far it was written has
  // to notice them. A route it missed would leave old bytes after Clear or lose new ones in a
  // copy.
  const Case cases[] = {
      {"an element past its count", [](pagerec& p) { p.CodeLists(100).SetDropLast(1); }},
      {"elements counted, filled through the image",
       [](pagerec& p) {
         p.SetCount(PageArray::TextItems, 3);
         // Byte 5 of the third text item, reached through the offset and not through the element's
         // own setters.
         p.Data()[LayoutOf(PageArray::TextItems).offset + 2 * TextItemView::kSize + 5] = 7;
       }},
      {"the image alone",
       [](pagerec& p) { p.Image()[LayoutOf(PageArray::TimeIntensityBlock).offset + 100] = 1; }},
      {"the last page text", [](pagerec& p) { p.SetPageText(pagerec::kPageTextCount, "x"); }},
      {"a count byte of its own", [](pagerec& p) { p.SetCount(PageArray::DelayItems, 2); }},
      {"a full page moved in",
       [&full, &zero](pagerec& p) {
         // Moves from a copy, because full is needed again as the target in the checks below and
         // in later cases.
         pagerec other = full;
         p = std::move(other);
         // What the page moved from holds now is its own to clear.
         other.Clear();
         EXPECT_TRUE(std::ranges::equal(std::as_const(other).Image(), zero.Image()));
       }},
      {"a full page read", [&bytes](pagerec& p) { ASSERT_TRUE(Decode(bytes, p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pagerec page;
    c.write(page);
    // Into a record that held a full page, and into one that held nothing.
    pagerec target = full;
    // The target held a full page, so a byte that the assignment neither overwrites nor clears
    // would differ.
    target = page;
    EXPECT_TRUE(std::ranges::equal(std::as_const(target).Image(), std::as_const(page).Image()));
    const pagerec copied(page);
    EXPECT_TRUE(std::ranges::equal(copied.Image(), std::as_const(page).Image()));
    page.Clear();
    EXPECT_TRUE(std::ranges::equal(std::as_const(page).Image(), zero.Image()));
    // Cleared separately from page: the target took over how far it was written through the
    // assignment and must know it by itself.
    target.Clear();
    EXPECT_TRUE(std::ranges::equal(std::as_const(target).Image(), zero.Image()));
  }
}

// Elements count from 1, so 0 and one past the last, 251 for the text items, must throw. The limit
// is the array's size and not its count: code list 100 can be written while the count is 0.
TEST(PageRecord, ElementsAndFieldsOutsideTheirRangeThrow) {
  pagerec page;
  EXPECT_THROW(page.TextItems(0), std::out_of_range);
  EXPECT_THROW(page.TextItems(251), std::out_of_range);
  EXPECT_NO_THROW(page.CodeLists(100).SetDropLast(1));
  EXPECT_THROW(page.CodeLists(101), std::out_of_range);
  EXPECT_THROW(page.MediaItems(1).EntryColumn(251), std::out_of_range);
  EXPECT_THROW(page.ScaleBlock().U8(10631), std::out_of_range);
  EXPECT_THROW(page.SetCount(PageArray::ChronoItem, 2), std::out_of_range);
  // Page texts are a fixed set without a count, so setting one is a wrong argument and not a
  // number out of range.
  EXPECT_THROW(page.SetCount(PageArray::PageTexts, 1), std::invalid_argument);
  // Entry counts of 0 stand for one entry.
  EXPECT_EQ(page.MediaItems(1).EntriesUsed(), 1);
}

}  // namespace
}  // namespace vorn::core
