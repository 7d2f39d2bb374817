#pragma once
// The page message and the page reply as one contract, tried on random pages: a page
// file whose elements of one kind hold random bytes (every option byte, signed and
// out-of-range values, counts mostly small and now and then beyond what the terminal
// holds) is sent by the page sender, decoded by the terminal, answered by a panelist who
// gives a random answer to every control (as the controls can give them), encoded by the
// terminal's reply writer and read back by ProcessReply. Shared by the contract test
// (fixed seeds) and the contract fuzz target (the fuzzer's bytes as the random source).
//
//   contract::RoundTripWorld world;
//   contract::SeededSource random(seed);
//   contract::Outcome o =
//       contract::RoundTrip(world.Exchange(), contract::Kind::kRankItems, random);
//   o.failure  // empty when the two sides agreed
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "core/pagefile.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/page_decoder.h"
#include "mainform/page_reply.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "session/message/fake_task.h"
#include "session/productrule.h"
#include "session/reply.h"
#include "session/reply/fake_reply_host.h"
#include "session/reply/task_reply_host.h"
#include "session/sendpage.h"
#include "support/table_builder.h"

namespace vorn::session::testing::contract {

// ---- Random sources ----

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual uint8_t Byte() = 0;

  // 0 .. n - 1 (n from 1 to 65536).
  int32_t Below(int32_t n) {
    if (n <= 1) return 0;
    uint32_t v = Byte();
    if (n > 256) v = v << 8 | Byte();
    return int32_t(v % uint32_t(n));
  }
  int32_t Between(int32_t low, int32_t high) { return low + Below(high - low + 1); }
  bool Percent(int percent) { return Below(100) < percent; }
  // A count: mostly small, sometimes up to 20, now and then any byte.
  uint8_t Count() {
    const int32_t r = Below(20);
    if (r < 14) return uint8_t(Below(5));
    if (r < 18) return uint8_t(Below(21));
    return Byte();
  }
  // An option byte: mostly 0 or 1, often small, otherwise any byte.
  uint8_t Option() {
    const int32_t r = Below(10);
    if (r < 5) return uint8_t(Below(2));
    if (r < 7) return uint8_t(Below(12));
    return Byte();
  }
};

// Fixed seeds: the test's source.
class SeededSource : public RandomSource {
 public:
  explicit SeededSource(uint32_t seed) : engine_(seed) {}
  uint8_t Byte() override { return uint8_t(engine_() >> 24); }

 private:
  std::mt19937 engine_;
};

// The fuzzer's bytes, then zeros.
class DataSource : public RandomSource {
 public:
  explicit DataSource(std::span<const uint8_t> data) : data_(data) {}
  uint8_t Byte() override { return at_ < data_.size() ? data_[at_++] : 0; }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

// ---- Element kinds ----

enum class Kind {
  kTextItems,
  kMediaItems,
  kLabelItems,
  kVariableLabels,
  kStringLabels,
  kScaleItems,
  kScaleCells,
  kProfile,
  kTimeIntensity,
  kNapping,
  kTestItems,
  kRoundRobin,
  kRankItems,
  kCataBlocks,
  kCataAttributes,
  kCodeItems,
  kYesNoItems,
  kChronoItem,
  kPageTexts,
  kTimedItems,
  kDelayItems,
  kRtfObjects,
  kInfoItems,
  kInt32Table,
  kCodeLists,
};

struct KindName {
  Kind kind;
  const char* name;
};
inline constexpr std::array<KindName, 25> kKinds{{
    {Kind::kTextItems, "TextItems"},           {Kind::kMediaItems, "MediaItems"},
    {Kind::kLabelItems, "LabelItems"},         {Kind::kVariableLabels, "VariableLabels"},
    {Kind::kStringLabels, "StringLabels"},     {Kind::kScaleItems, "ScaleItems"},
    {Kind::kScaleCells, "ScaleCells"},         {Kind::kProfile, "Profile"},
    {Kind::kTimeIntensity, "TimeIntensity"},   {Kind::kNapping, "Napping"},
    {Kind::kTestItems, "TestItems"},           {Kind::kRoundRobin, "RoundRobin"},
    {Kind::kRankItems, "RankItems"},           {Kind::kCataBlocks, "CataBlocks"},
    {Kind::kCataAttributes, "CataAttributes"}, {Kind::kCodeItems, "CodeItems"},
    {Kind::kYesNoItems, "YesNoItems"},         {Kind::kChronoItem, "ChronoItem"},
    {Kind::kPageTexts, "PageTexts"},           {Kind::kTimedItems, "TimedItems"},
    {Kind::kDelayItems, "DelayItems"},         {Kind::kRtfObjects, "RtfObjects"},
    {Kind::kInfoItems, "InfoItems"},           {Kind::kInt32Table, "Int32Table"},
    {Kind::kCodeLists, "CodeLists"},
}};

inline void PrintTo(const KindName& k, std::ostream* os) {
  *os << k.name;
}

// ---- Random pages ----

// The products of the run's design-table record: R<k> = k, C<k> a code, P<k> an
// identifier, for k up to kDesignProducts; E<k> small numbers for the tests.
constexpr int kDesignProducts = 300;

// Fills every byte of `bytes` with an option byte.
inline void FillOptions(RandomSource& random, std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = random.Option();
}

// Element n of array a with random option bytes, the array's count raised to n.
inline std::span<uint8_t> RandomElement(RandomSource& random, core::pagerec& page,
                                        core::PageArray a, int n) {
  std::span<uint8_t> bytes = page.ElementBytes(a, n);
  FillOptions(random, bytes);
  if (page.Count(a) < n) page.SetCount(a, n);
  return bytes;
}

// 1 .. `most` elements (mostly few).
inline int ElementCount(RandomSource& random, int most) {
  return std::min(most, random.Percent(85) ? random.Between(1, 3) : random.Between(1, most));
}

// An entry count: mostly small, now and then beyond the 250 entries an element holds.
inline uint8_t EntryCountByte(RandomSource& random) {
  if (random.Percent(6)) return uint8_t(random.Between(248, 255));
  return random.Count();
}

// A counted string of up to `width` characters (length byte at `offset`), printable; the
// bytes after it keep their random values.
inline void RandomText(RandomSource& random, std::span<uint8_t> e, size_t offset, size_t width) {
  const int n = random.Percent(30) ? 0 : random.Between(0, std::min(int(width), 12));
  e[offset] = uint8_t(n);
  for (int i = 1; i <= n; ++i) e[offset + size_t(i)] = uint8_t(random.Between(32, 126));
}

// An int16: any value now and then, else small (signed).
inline int16_t RandomI16(RandomSource& random, int low, int high) {
  return int16_t(random.Percent(15) ? int16_t(random.Below(65536)) : random.Between(low, high));
}

inline void FillScaleBlock(RandomSource& random, core::pagerec& page, Kind kind) {
  const core::ScaleBlockView e(RandomElement(random, page, core::PageArray::ScaleBlock, 1).data());
  // Rows and columns of the profile grid: a few in use, the rest 0.
  for (int k = 1; k <= core::kEntryTableSize; ++k) {
    e.SetRowTable(k, 0);
    e.SetColumnTable(k, 0);
  }
  const int rows = random.Between(1, 4), columns = random.Between(1, 4);
  for (int r = 1; r <= rows; ++r) e.SetRowTable(r, uint8_t(random.Between(1, 3)));
  for (int c = 1; c <= columns; ++c) e.SetColumnTable(c, uint8_t(random.Between(1, 3)));
  e.SetAttributeCount(random.Count());
  e.SetProductCount(EntryCountByte(random));
  e.SetLowerLimit(RandomI16(random, -100, 100));
  e.SetUpperLimit(RandomI16(random, -100, 100));
  e.SetCategoryCount(RandomI16(random, -2, 12));
  e.SetLayoutStyle(std::array<uint8_t, 4>{' ', 'A', 'P', random.Byte()}[size_t(random.Below(4))]);
  // Now and then a type byte outside those a scale block carries.
  const bool any_type = random.Percent(5);
  switch (kind) {
    case Kind::kTimeIntensity:
      e.SetScaleType(uint8_t(any_type ? random.Byte() : random.Between(50, 97)));
      e.SetBlockKind(random.Percent(80) ? 0 : random.Option());
      break;
    case Kind::kNapping:
      e.SetScaleType(random.Byte());
      e.SetBlockKind(10);
      e.SetAttributeCount(uint8_t(random.Percent(95) ? random.Below(4) : random.Count()));
      e.SetGroupCount(random.Count());
      break;
    default:
      e.SetScaleType(uint8_t(any_type             ? random.Byte()
                             : random.Percent(80) ? random.Below(12)
                                                  : random.Below(20)));
      e.SetBlockKind(random.Percent(20) ? 11 : random.Option());
      if (e.BlockKind() == 10) e.SetBlockKind(0);
      break;
  }
  if (e.BlockKind() != 10 && e.Vertical() != 0 && e.ScaleType() >= 20 && e.ScaleType() < 50 &&
      !any_type) {
    e.SetScaleType(uint8_t(e.ScaleType() - 20));
  }
  // Many products or many attributes, not both: the reply reader syncs its side file
  // after every recording.
  while (e.ProductCount() * e.AttributeCount() > 300) {
    e.SetAttributeCount(uint8_t(e.AttributeCount() / 2));
  }
  using Ti = core::TimeIntensityBlockView;
  std::span<uint8_t> bytes = page.ElementBytes(core::PageArray::TimeIntensityBlock, 1);
  std::fill(bytes.begin(), bytes.end(), uint8_t(0));
  const Ti t(bytes.data());
  t.SetTimeDisplay(random.Option());
  t.SetStart(random.Option());
  for (int j = 1; j <= Ti::kAttributes; ++j) {
    if (random.Percent(3)) {
      t.SetAttributeValue(j, RandomI16(random, 0, 30));
      RandomText(random, bytes, t.AttributeTextAt(j), t.kAttributeTextWidth);
    }
  }
  t.SetSamplingInterval(RandomI16(random, 100, 2000));
  t.SetDefaultDuration(int16_t(random.Percent(95) ? random.Below(20) : random.Below(65536)));
  t.SetStopDelay(RandomI16(random, 0, 20));
  t.SetStopOnRelease(random.Option());
  t.SetIgnoreAttributeDurations(random.Option());
}

// The random elements of one array of a page: `Elements` makes up to `most` of them (at
// most the array's), `Each` shapes every one made so that its counts stay readable.
struct PageFiller {
  RandomSource& random;
  core::pagerec& page;

  int Elements(core::PageArray a, int most) {
    const int n = ElementCount(random, std::min<int>(most, int(core::LayoutOf(a).maximum)));
    for (int i = 1; i <= n; ++i) RandomElement(random, page, a, i);
    return n;
  }
  // Each element made, seen through its view `View`.
  template <typename View, typename Shape>
  void Each(core::PageArray a, Shape shape) {
    const int n = Elements(a, 100);
    for (int i = 1; i <= n; ++i) shape(View(page.ElementBytes(a, i).data()));
  }
};

// The elements the panelist reads: texts, labels, media, clocks and delays. False for a
// kind the panelist answers.
inline bool FillShownElements(PageFiller& f, Kind kind) {
  using core::ChronoItemView, core::CodeListView, core::DelayItemView, core::InfoItemView,
      core::LabelItemView, core::MediaItemView, core::PageArray, core::pagerec, core::q_rtf,
      core::RtfAttributesView, core::StringLabelView, core::TextItemView, core::VariableLabelView;
  RandomSource& random = f.random;
  switch (kind) {
    case Kind::kTextItems:
      f.Each<TextItemView>(PageArray::TextItems, [&](TextItemView e) {
        RandomText(random, e.Bytes(), e.kFontName, e.kFontNameWidth);
        RandomText(random, e.Bytes(), e.kText, e.kTextWidth);
      });
      return true;
    case Kind::kMediaItems:
      f.Each<MediaItemView>(PageArray::MediaItems,
                            [&](MediaItemView e) { e.SetEntryCount(EntryCountByte(random)); });
      return true;
    case Kind::kLabelItems:
      f.Each<LabelItemView>(PageArray::LabelItems,
                            [&](LabelItemView e) { e.SetEntryCount(EntryCountByte(random)); });
      return true;
    case Kind::kVariableLabels:
      f.Each<VariableLabelView>(PageArray::VariableLabels, [&](VariableLabelView e) {
        e.SetEntryCount(EntryCountByte(random));
      });
      return true;
    case Kind::kStringLabels:
      f.Each<StringLabelView>(PageArray::StringLabels, [&](StringLabelView e) {
        e.SetEntryCount(EntryCountByte(random));
        e.SetLabelKind(uint8_t(random.Percent(80) ? random.Below(10) : random.Byte()));
      });
      return true;
    case Kind::kChronoItem: {
      // The count is drawn before the element's bytes: a seed makes the page it always made.
      const uint8_t count = EntryCountByte(random);
      ChronoItemView(RandomElement(random, f.page, PageArray::ChronoItem, 1).data())
          .SetEntryCount(count);
      return true;
    }
    case Kind::kPageTexts:
      for (int i = 1; i <= pagerec::kPageTextCount; ++i) {
        RandomText(random, f.page.ElementBytes(PageArray::PageTexts, i), 0, 80);
      }
      return true;
    case Kind::kDelayItems:
      f.Each<DelayItemView>(PageArray::DelayItems, [&](DelayItemView e) {
        e.SetEntryCount(EntryCountByte(random));
        e.SetDelay(RandomI16(random, 0, 60));
      });
      return true;
    case Kind::kRtfObjects: {
      const int n = random.Between(1, 3);
      f.page.RtfObjects.resize(size_t(n));
      for (q_rtf& o : f.page.RtfObjects) {
        FillOptions(random, o.stored);
        const RtfAttributesView a = o.Attributes();
        a.SetEntryCount(EntryCountByte(random));
        a.SetU8(a.kHexText, 0);  // an empty text, the bytes after it random
        o.lines.assign(size_t(random.Below(3)), "{\\rtf1 x}");
      }
      return true;
    }
    case Kind::kInfoItems:
      f.Each<InfoItemView>(PageArray::InfoItems, [&](InfoItemView e) {
        e.SetEntryCount(EntryCountByte(random));
        e.SetInfoKind(uint8_t(random.Below(9)));
        RandomText(random, e.Bytes(), e.kFontName, e.kFontNameWidth);
        RandomText(random, e.Bytes(), e.kColumnName, e.kColumnNameWidth);
      });
      return true;
    case Kind::kInt32Table:
      FillOptions(random, f.page.ElementBytes(PageArray::Int32Table, 1));
      return true;
    case Kind::kCodeLists:
      f.Each<CodeListView>(PageArray::CodeLists,
                           [&](CodeListView e) { e.SetEntryCount(EntryCountByte(random)); });
      return true;
    default:
      return false;
  }
}

// The elements the panelist answers: scales, tests, rankings, lists, codes and timed
// scales.
inline void FillAnsweredElements(PageFiller& f, Kind kind) {
  using core::CataAttributesView, core::CataBlockView, core::CodeItemView, core::PageArray,
      core::RankItemView, core::RoundRobinItemView, core::ScaleCellView, core::ScaleItemView,
      core::TestItemView, core::TimedItemView;
  RandomSource& random = f.random;
  switch (kind) {
    case Kind::kScaleItems:
      f.Each<ScaleItemView>(PageArray::ScaleItems, [&](ScaleItemView e) {
        e.SetLowerLimit(RandomI16(random, -100, 100));
        e.SetUpperLimit(RandomI16(random, -100, 100));
        e.SetCategoryCount(RandomI16(random, -2, 12));
      });
      return;
    case Kind::kScaleCells:
      f.Each<ScaleCellView>(PageArray::ScaleCells, [&](ScaleCellView e) {
        e.SetLowerLimit(RandomI16(random, -100, 100));
        e.SetUpperLimit(RandomI16(random, -100, 100));
      });
      return;
    case Kind::kProfile:
    case Kind::kTimeIntensity:
    case Kind::kNapping:
      FillScaleBlock(random, f.page, kind);
      return;
    case Kind::kTestItems:
      f.Each<TestItemView>(PageArray::TestItems, [&](TestItemView e) {
        e.SetSampleCount(random.Count());
        e.SetTestForm(std::array<uint8_t, 4>{random.Option(), 30, 31,
                                             random.Byte()}[size_t(random.Below(4))]);
        e.SetTestKind(uint8_t(random.Percent(80)   ? random.Below(10)
                              : random.Percent(50) ? 255
                                                   : random.Byte()));
      });
      if (random.Percent(50)) RandomElement(random, f.page, PageArray::TestSettings, 1);
      return;
    case Kind::kRoundRobin: {
      // Drawn before the element's bytes: a seed makes the page it always made.
      const auto samples = uint8_t(random.Percent(95) ? random.Below(9) : random.Byte());
      RoundRobinItemView(RandomElement(random, f.page, PageArray::RoundRobinItem, 1).data())
          .SetSampleCount(samples);
      return;
    }
    case Kind::kRankItems:
      f.Each<RankItemView>(PageArray::RankItems,
                           [&](RankItemView e) { e.SetProductCount(EntryCountByte(random)); });
      return;
    case Kind::kCataBlocks:
      f.Each<CataBlockView>(PageArray::CataBlocks, [&](CataBlockView e) {
        e.SetRowCount(random.Count());
        e.SetAnswerSlots(random.Count());
        e.SetOption1(random.Count());
        e.SetProductCount(EntryCountByte(random));
        e.SetMode(uint8_t(random.Percent(80) ? random.Below(3) : random.Byte()));
        e.SetColumnCount(random.Count());
        e.SetDefaultAnswer(RandomI16(random, 0, 10));
        e.SetAttributeCount(RandomI16(random, 0, 10));
        // The reply reader clears every answer slot of every product first.
        while (e.ProductCount() * e.AnswerSlots() > 300) {
          e.SetAnswerSlots(uint8_t(e.AnswerSlots() / 2));
        }
      });
      return;
    case Kind::kCataAttributes: {
      const CataAttributesView e(
          RandomElement(random, f.page, PageArray::CataAttributes, 1).data());
      e.SetChoiceCount(random.Count());
      e.SetAttributeCount(random.Count());
      e.SetOption2(random.Count());
      e.SetProductCount(random.Count());
      e.SetProductGap(random.Count());
      for (int c = 1; c <= 10; ++c) e.SetColumnSize(c, random.Count());
      e.SetProductCount(EntryCountByte(random));
      e.SetDefaultAnswer(RandomI16(random, 0, 10));
      return;
    }
    case Kind::kCodeItems:
      f.Each<CodeItemView>(PageArray::CodeItems, [&](CodeItemView e) {
        e.SetSizeFactor(random.Count());
        e.SetEntryCount(EntryCountByte(random));
        e.SetAnswerLength(random.Count());
        e.SetAnswerKind(uint8_t(random.Percent(80) ? random.Below(4) : random.Byte()));
        // The reply reader syncs its side file after every object answer: few of them.
        if (e.AnswerKind() >= 2 && e.EntryCount() > 20) {
          e.SetEntryCount(uint8_t(random.Below(21)));
        }
      });
      return;
    case Kind::kYesNoItems:
      f.Elements(PageArray::YesNoItems, 20);
      return;
    case Kind::kTimedItems:
      f.Each<TimedItemView>(PageArray::TimedItems, [&](TimedItemView e) {
        e.SetDuration(uint8_t(random.Percent(80) ? random.Below(30) : random.Byte()));
        e.SetStartOffset(uint8_t(random.Percent(80) ? random.Below(5) : random.Byte()));
        e.SetLowValue(RandomI16(random, -100, 100));
        e.SetHighValue(RandomI16(random, -100, 100));
        e.SetSamplingInterval(RandomI16(random, 100, 1000));
        for (int i = 1; i <= e.kStages; ++i) {
          RandomText(random, e.Bytes(), e.StagedTextAt(i), e.kStagedTextWidth);
        }
      });
      return;
    default:
      return;
  }
}

// A page whose elements of `kind` are random, with every other array empty.
inline void RandomPage(RandomSource& random, Kind kind, core::pagerec& page) {
  page.Clear();
  page.SetSignature();
  page.SetVersion(core::pagerec::kVersion);
  PageFiller f{random, page};
  if (!FillShownElements(f, kind)) FillAnsweredElements(f, kind);
}

// ---- Random answers ----

inline std::u16string RandomWide(RandomSource& random, int most) {
  std::u16string text(size_t(random.Below(std::max(most, 0) + 1)), u' ');
  for (char16_t& c : text)
    c = char16_t(random.Percent(90) ? random.Between(32, 126) : random.Between(161, 0x2FF));
  return text;
}

// Every control of the page answered at random, as the controls can answer.
inline void RandomAnswers(RandomSource& random, link::PageState& page) {
  for (auto& s : page.scaleitem) s.Answer = uint8_t(random.Below(102));
  for (auto& c : page.scalecell) c.Answer = uint8_t(random.Below(102));
  link::ScaleBlock& e = page.echellem;
  if (page.ScaleBlockCount > 0) {
    const int products = e.ProductCount;
    const int attributes = std::min<int>(e.AttributeCount, link::kAttributeCapacity);
    if (!e.NappingSheet && core::IsTimeIntensity(e.ScaleType)) {
      const auto& t = page.ptim;
      const int32_t n = std::min<int32_t>(
          link::TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval),
          link::kTiSampleCapacity);
      for (int p = 0; p < products; ++p) {
        for (int a = 0; a < attributes; ++a) {
          uint8_t* samples = page.TiSamples(p, a);
          for (int32_t i = 0; i < n; ++i) samples[i] = uint8_t(random.Below(102));
        }
      }
    } else if (!page.AnswerMatrix.empty()) {
      for (int p = 0; p < products; ++p) {
        for (int a = 0; a < attributes; ++a) {
          page.Answer1(p, a) = uint8_t(random.Below(102));
          page.Answer2(p, a) = uint8_t(random.Below(256));
        }
      }
    }
    if (e.NappingSheet) {
      for (auto& g : e.ProductGroup) g = uint8_t(random.Below(e.MaxGroups + 1));
      for (size_t a = 0; a < e.AxisMin.size(); ++a) {
        e.AxisMin[a] = int16_t(random.Below(65536));
        e.AxisMax[a] = int16_t(random.Below(65536));
        e.AxisNames[a] = RandomWide(random, 20);
      }
      for (auto& name : e.GroupNames) name = RandomWide(random, 20);
      for (auto& name : e.ProductNames) name = RandomWide(random, 20);
      e.NappingMarks.resize(size_t(random.Below(4)));
      for (link::NappingMark& mark : e.NappingMarks) {
        mark.XAxis = uint8_t(random.Between(1, 3));
        mark.YAxis = uint8_t(random.Between(1, 3));
        mark.X = int16_t(random.Below(65536));
        mark.Y = int16_t(random.Below(65536));
        mark.Text = RandomWide(random, 20);
      }
    }
    e.CurrentAttribute = random.Byte();
    e.CurrentProduct = random.Byte();
  }
  for (auto& t : page.testitem) {
    if (core::AnswersOnce(t.TestKind)) {
      t.Answer = std::array<uint8_t, 3>{0, 1, 99}[size_t(random.Below(3))];
      t.CheckedCount = int16_t(random.Below(3));
      continue;
    }
    int16_t chosen = 0;
    for (auto& a : t.CodeAnswers) {
      a = random.Percent(40) ? 1 : 0;
      chosen = int16_t(chosen + a);
    }
    t.CheckedCount = chosen;
  }
  for (auto& r : page.roundrobin) {
    for (auto& a : r.PairAnswer) a = uint8_t(random.Below(3));
  }
  for (auto& r : page.rankitem) {
    for (auto& rank : r.Ranks) rank = uint8_t(random.Below(int32_t(r.Ranks.size()) + 1));
  }
  for (auto& block : page.catablock) {
    for (auto& row : block.Answers) {
      for (size_t i = 0; i < row.size() && i < size_t(std::max<int16_t>(block.ItemCount, 0)); ++i) {
        row[i] = random.Percent(30) ? 1 : 0;
      }
    }
  }
  for (const auto& list : page.ch_att2) {
    const int32_t items = std::min<int32_t>(list.ItemCount, int32_t(page.ListItemOrder.size()));
    if (core::ChoosesOne(list.ListMode)) {
      page.ListChosenEntry = random.Below(items + 1);
      continue;
    }
    for (auto& row : page.ListPresets) {
      for (int32_t j = 0; j < items && size_t(j) < row.size(); ++j)
        row[size_t(j)] = random.Percent(30) ? 1 : 0;
    }
  }
  for (auto& entry : page.en_tx) {
    const int most = entry.MaxChars();
    switch (entry.TextKind) {
      case core::TextInputKind::kSingleByte: {
        std::string text(size_t(random.Below(most + 1)), ' ');
        for (char& c : text) c = char(random.Between(32, 126));
        entry.Text = text;
        break;
      }
      case core::TextInputKind::kWide:
        entry.WideText = RandomWide(random, most);
        break;
      default: {
        link::StringList lines;
        const int n = random.Below(4);
        for (int i = 0; i < n; ++i) {
          std::string line(size_t(random.Below(30)), ' ');
          for (char& c : line) c = char(random.Between(32, 126));
          lines.push_back(line);
        }
        entry.Comment = lines;
        break;
      }
    }
  }
  for (auto& button : page.etis) button.Answer = uint8_t(random.Below(2));
  for (auto& y : page.yesnoitem) y.Answer = uint8_t(random.Below(3));
  for (auto& t : page.timeditem) {
    for (auto& s : t.Samples) s = uint8_t(random.Below(102));
  }
}

// ---- The round trip ----

struct Outcome {
  bool refused_by_sender = false;
  std::string refusal;  // the sender's message
  std::string failure;  // empty when both sides agreed
};

// The shared state one round trip needs, put back afterwards.
class RoundTripWorld {
 public:
  RoundTripWorld() {
    core::ResetStateForTesting();
    exchange_.Buffer.Allocate(core::kBufferSize);
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 10;
    platform::SetTickSource(&ticks_);
  }
  ~RoundTripWorld() {
    platform::SetTickSource(nullptr);
    core::ResetStateForTesting();
  }
  RoundTripWorld(const RoundTripWorld&) = delete;
  RoundTripWorld& operator=(const RoundTripWorld&) = delete;
  // The terminal's end of the page exchange the replies are delivered in.
  link::Exchange& Exchange() { return exchange_; }

 private:
  RunningTicks ticks_;
  link::Exchange exchange_;
};

// The design table's bytes (the same for every page).
inline const std::vector<uint8_t>& DesignTableBytes() {
  static const std::vector<uint8_t> bytes = [] {
    testkit::TableBuilder design;
    std::vector<std::string> values;
    for (int k = 1; k <= kDesignProducts; ++k) {
      design.Column("R" + std::to_string(k), 'C', 3);
      values.push_back(std::to_string(k));
      design.Column("C" + std::to_string(k), 'C', 4);
      values.push_back("C" + std::to_string(k));
      design.Column("P" + std::to_string(k), 'C', 4);
      values.push_back("P" + std::to_string(k));
    }
    for (int k = 1; k <= 5; ++k) {
      design.Column("E" + std::to_string(k), 'C', 3);
      values.push_back(std::to_string(k % 3 + 1));
    }
    design.Row(values);
    return design.Bytes();
  }();
  return bytes;
}

// The session folder for `page`: the design table (every product family of every element
// names it), an attribute table of a few random records, and the page table's names.
inline void PrepareFolder(FakeTask& task, RandomSource& random, const core::pagerec& page) {
  testkit::WriteBytes(task.File("design.fco"), DesignTableBytes());
  testkit::TableBuilder attributes;
  for (const char* column : {"TEXTE", "ATTRIBUTS", "CLASSE", "COULEUR", "AIDE", "GROUPE"}) {
    attributes.Column(column, 'U', 12);
  }
  for (const char* column : {"ECHELLE", "CONTROLE", "INITIAL", "DUREE", "FORCE"}) {
    attributes.Column(column, 'C', 12);
  }
  const int records = random.Below(5);
  for (int r = 1; r <= records; ++r) {
    const std::string n = std::to_string(r);
    std::string scale;
    if (random.Percent(40)) {
      scale = std::to_string(random.Below(12)) + "/" + std::to_string(random.Below(10)) + "//" +
              std::to_string(random.Below(5)) + "/" + std::to_string(random.Below(20));
    }
    attributes.Row({"attr" + n, "a" + n, random.Percent(50) ? "g" : "g,h", "red", "help", "", scale,
                    random.Percent(20) ? n : "", "", random.Percent(30) ? "5" : "", ""});
  }
  attributes.Write(task.File("attr.fma"));
  int elements = 1;
  for (const core::PageArrayLayout& a : core::kPageLayout) {
    if (a.count == core::PageCount::kHeaderByte || a.count == core::PageCount::kOwnByte) {
      elements = std::max(elements, page.Count(a.array));
    }
  }
  for (int e = 1; e <= elements; ++e) {
    const std::string n = std::to_string(e);
    for (const char* family :
         {"_INF_", "_TP_",  "_MP_",  "_TMP_", "_CL_",  "_CM_", "_PA_",  "_CE_",
          "_CA_",  "_TR_",  "_DT_",  "_25_",  "_PB_",  "_3A_", "_SD_",  "_2A_",
          "_AP_",  "_A2P_", "_SVF_", "_SSF_", "_SYF_", "_MR_", "_ATR_", "_AQR_"}) {
      task.page_table["P1" + std::string(family) + n] = u"design.fco";
    }
    for (const char* family : {"_MA_", "_TMA_", "_AT_", "_ATQ_", "_A2_"}) {
      task.page_table["P1" + std::string(family) + n] = u"attr.fma";
    }
    for (const char* family : {"_SVC_", "_SSC_", "_SYC_"}) {
      task.page_table["P1" + std::string(family) + n] = u"C1";
    }
  }
  task.page_table["P1_ANA_1"] = u"design.fco";
}

// Now and then a products-per-panelist count or blocks, so that the product rule cuts.
inline void RandomSession(FakeTask& task, RandomSource& random) {
  core::searec& s = task.session;
  if (random.Percent(25)) {
    s.SetProductsPerJudge(int16_t(random.Percent(80) ? random.Between(1, 8) : random.Byte()));
  }
  if (random.Percent(25)) {
    for (int b = 1; b <= 3; ++b) s.SetBlockSizes(b, int16_t(random.Below(6)));
    task.Block = random.Between(1, 3);
  }
}

// What the session must have recorded of the answers given: session variables and
// results columns by name, the last write of a name standing.
class Expected {
 public:
  Expected(FakeTask& task, const core::pagerec& page, const link::PageState& answers)
      : task_(task), page_(page), a_(answers) {}

  // The results table's columns the checks read.
  std::vector<std::pair<std::string, char>> Columns() const {
    std::vector<std::pair<std::string, char>> columns;
    for (const auto& [name, text] : texts_) columns.emplace_back(name, 'C');
    for (const auto& [name, text] : wides_) columns.emplace_back(name, 'U');
    for (const auto& [name, value] : slots_) columns.emplace_back(name, 'C');
    for (const auto& [name, bytes] : objects_) columns.emplace_back(name, 'C');
    for (const auto& [name, samples] : recordings_) columns.emplace_back(name, 'C');
    return columns;
  }

  void Collect() {
    Scales();
    Profile();
    Tests();
    Rankings();
    RoundRobin();
    CataLists();
    AttributeList();
    TextInputs();
    Labels();
    YesNo();
    Media();
    Timed();
    Napping();
  }

  // "" when every expectation holds.
  std::string Check(const TaskReplyHost& host) const {
    for (const auto& [name, value] : variables_) {
      auto it = task_.variables.find(name);
      if (it == task_.variables.end()) return "variable " + name + " was not recorded";
      if (!(std::fabs(it->second - value) < 1e-9)) {
        return "variable " + name + " holds " + std::to_string(it->second) + " for the answer " +
               std::to_string(value);
      }
    }
    for (const auto& [name, text] : texts_) {
      std::string got = task_.ResultField(name);
      if (got != text) return "column " + name + " holds \"" + got + "\" for \"" + text + "\"";
    }
    for (const auto& [name, text] : wides_) {
      std::u16string got;
      core::GetRecordFieldWide(task_.results_header, task_.result_record, name, got);
      if (got != text) return "wide column " + name + " does not hold the text given";
    }
    for (const auto& [name, value] : slots_) {
      const int32_t column = core::FindTableColumn(task_.results_header, name).column;
      auto it = host.slots.find(column);
      if (it == host.slots.end() || !(std::fabs(it->second - value) < 1e-9)) {
        return "value slot of " + name + " does not hold " + std::to_string(value);
      }
    }
    if (!tests_journal_.empty()) {
      const size_t at = kJournaledHeader;
      if (host.journal.size() < at + tests_journal_.size() ||
          !std::equal(tests_journal_.begin(), tests_journal_.end(), host.journal.begin() + at)) {
        return "the journal does not hold the tests' answers as given";
      }
    }
    for (const auto& [name, samples] : recordings_) {
      std::string field = task_.ResultField(name);
      std::vector<uint8_t> side;
      platform::ReadWholeFile(task_.File("s.BLB"), side);
      const auto* f = reinterpret_cast<const uint8_t*>(field.data());
      const size_t at = field.size() == 14 ? size_t(GetU32(f + 10)) : side.size() + 1;
      if (field.size() != 14 || size_t(f[0] * 256 + f[1]) != samples.size() ||
          at + samples.size() > side.size() ||
          !std::equal(samples.begin(), samples.end(), side.begin() + long(at))) {
        return "the recording of " + name + " is not the samples given";
      }
    }
    for (const auto& [name, bytes] : objects_) {
      std::string at = task_.ResultField(name);
      std::vector<uint8_t> side;
      platform::ReadWholeFile(task_.File("s.TXB"), side);
      const size_t offset = size_t(std::strtoull(at.c_str(), nullptr, 10));
      if (at.empty() || offset + 4 > side.size() || GetU32(side.data() + offset) != bytes.size() ||
          !std::equal(bytes.begin(), bytes.end(), side.begin() + long(offset) + 4)) {
        return "the object answer of " + name + " is not at " + at + " in the side file";
      }
    }
    return {};
  }

 private:
  static std::string I(int64_t v) { return std::to_string(v); }
  std::string Name(std::string_view family, int e) const {
    return "P1" + std::string(family) + I(e);
  }
  // The product of entry k: the design table's R column (R<k> = k up to kDesignProducts).
  static int32_t Product(int32_t k) { return k >= 1 && k <= kDesignProducts ? k : 0; }
  int32_t Entries(uint8_t stored) { return EntryCount(task_.LimitProductCount(stored)); }
  int32_t Offset(uint8_t stored) { return task_.SelectProductColumnOffset(stored); }
  bool SentWithProducts(uint8_t stored) {
    return stored != 0 && uint8_t(task_.LimitProductCount(stored)) != 0;
  }

  void Scales() {
    for (size_t i = 0; i < a_.scaleitem.size(); ++i) {
      core::ConstScaleItemView s = page_.ScaleItems(int(i) + 1);
      const int v = a_.scaleitem[i].Answer;
      const double low = s.LowerLimit(), high = s.UpperLimit();
      double x = core::kMissingValue;
      if (v == 0) {
      } else if (s.Discrete() == 0 && s.ScaleKind() != 5) {
        x = low + (high - low) * (v - 1) / 100.0;
      } else if (s.Spread() != 0 && s.CategoryCount() > 1) {
        x = low + (high - low) * (v - 1) / double(s.CategoryCount() - 1);
      } else {
        x = low + v - 1;
      }
      variables_[Name("_EC_", int(i) + 1)] = x;
    }
    for (size_t i = 0; i < a_.scalecell.size(); ++i) {
      core::ConstScaleCellView s = page_.ScaleCells(int(i) + 1);
      const int v = a_.scalecell[i].Answer;
      const double low = s.LowerLimit(), high = s.UpperLimit();
      variables_[Name("_EV_", int(i) + 1)] =
          v == 0 || s.CategoryCount() <= 1
              ? core::kMissingValue
              : low + (high - low) * (v - 1) / double(s.CategoryCount() - 1);
    }
  }

  // The scale type, limits of an attribute: the block's, or those its own "ECHELLE"
  // text gives (type/categories//lower/upper, as the task's parser reads it).
  struct Scale {
    int32_t type, upper, lower, categories;
  };
  Scale AttributeScale(int32_t record) {
    core::ConstScaleBlockView b = page_.ScaleBlock();
    Scale s{b.ScaleType() >= 50 ? b.ScaleType() - 50 : b.ScaleType(), b.UpperLimit(),
            b.LowerLimit(), b.CategoryCount()};
    std::array<uint8_t, 256> field{};
    core::ReadTableColumn(task_.File("attr.fma"), "ECHELLE", field, record, 1, false);
    const std::string text = core::CountedText(field);
    uint8_t spread = 0;
    if (!text.empty())
      task_.ParseSlashTriple(text, '0', s.type, s.upper, s.lower, s.categories, spread);
    return s;
  }
  static bool WholeSteps(int32_t type) { return type == 5 || type == 10 || type == 55; }

  // Profiles and time-intensity recordings whose attributes are the table's records in
  // order: the first products and attributes. A rated answer lands in the value slot of
  // its column (missing when not answered); a recording's samples in the ".BLB" side file.
  void Profile() {
    const link::ScaleBlock& e = a_.echellem;
    if (a_.ScaleBlockCount == 0 || e.NappingSheet) return;
    core::ConstScaleBlockView b = page_.ScaleBlock();
    if (b.AttributeSelection() != 0 || b.RankOrder() != 0) return;
    const int32_t offset = Offset(b.ProductCount());
    const bool recording = b.ScaleType() >= 50;
    const int32_t attributes = std::min<int32_t>(e.AttributeCount, link::kAttributeCapacity);
    for (int32_t j = 1; j <= e.ProductCount && j <= 5; ++j) {
      const std::string p = I(Product(j + offset));
      for (int32_t a = 1; a <= attributes && a <= 5; ++a) {
        const Scale s = AttributeScale(a - 1);
        if (recording) {
          if (WholeSteps(s.type)) continue;
          const auto& t = a_.ptim;
          const int32_t n =
              link::TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval);
          const uint8_t* samples = const_cast<link::PageState&>(a_).TiSamples(j - 1, a - 1);
          recordings_["P1_T" + p + "_A" + I(a)] = std::vector<uint8_t>(samples, samples + n);
          continue;
        }
        // The message's attribute a stands at the position whose order names it.
        int position = a - 1;
        for (int k = 0; k < attributes; ++k) {
          if (e.AttributeOrder[size_t(k)] == a) position = k;
        }
        const int v = a_.Answer1(j - 1, position);
        const std::string name = "P1_P" + p + "_A" + I(a);
        if (s.type == 4) {
          if (v == 0 || a_.Answer2(j - 1, position) == 0) slots_[name] = core::kMissingValue;
        } else if (v == 0) {
          slots_[name] = core::kMissingValue;
        } else if (!WholeSteps(s.type)) {
          slots_[name] = s.lower + double(s.upper - s.lower) * (v - 1) / 100.0;
        }
      }
    }
  }

  // The reply header's journaled bytes: sequence number, version, launch number,
  // milliseconds on the page and the screen.
  static constexpr size_t kJournaledHeader = 4 + 1 + 5 + 4 + 4 + 1;

  // The tests as the journal keeps them for the page's next showing (on a page with
  // nothing before them): a form 30 or 31 its answer and the byte after it, any other its
  // count of chosen samples and then, sample by sample, whether it was chosen.
  void Tests() {
    if (a_.testitem.empty() || !a_.scaleitem.empty() || !a_.scalecell.empty() ||
        a_.ScaleBlockCount != 0) {
      return;
    }
    for (const auto& t : a_.testitem) {
      if (core::AnswersOnce(t.TestKind)) {
        tests_journal_.push_back(t.Answer);
        tests_journal_.push_back(uint8_t(t.CheckedCount));
        continue;
      }
      const auto chosen = std::count(t.CodeAnswers.begin(), t.CodeAnswers.end(), uint8_t(1));
      tests_journal_.push_back(uint8_t(chosen));
      for (uint8_t a : t.CodeAnswers) tests_journal_.push_back(a == 1 ? 1 : 0);
    }
  }

  void Rankings() {
    for (size_t i = 0; i < a_.rankitem.size(); ++i) {
      const uint8_t stored = page_.RankItems(int(i) + 1).ProductCount();
      const int32_t offset = Offset(stored);
      const auto& ranks = a_.rankitem[i].Ranks;
      for (size_t k = 1; k <= ranks.size(); ++k) {
        variables_["P1_CL" + I(Product(int32_t(k) + offset)) + "_" + I(int(i) + 1)] = ranks[k - 1];
      }
    }
  }

  void RoundRobin() {
    for (const auto& r : a_.roundrobin) {
      for (size_t o = 1; o <= r.PairAnswer.size(); ++o) {
        const int v = r.PairAnswer[o - 1];
        const std::string name = "P1_P" + I(2 * int64_t(o) - 1) + "_P" + I(2 * int64_t(o)) + "_1";
        texts_[name] = v == 2 ? "-32000" : I(v);
        slots_[name] = v == 2 ? core::kMissingValue : v;
      }
    }
  }

  // Check-all-that-apply blocks in list mode: the o-th checked item of each product.
  void CataLists() {
    for (size_t k = 0; k < a_.catablock.size(); ++k) {
      const int e = int(k) + 1;
      core::ConstCataBlockView c = page_.CataBlocks(e);
      if (c.Mode() == 2) continue;
      const auto& block = a_.catablock[k];
      const uint8_t stored = c.ProductCount();
      const bool products = SentWithProducts(stored);
      const int32_t entries = products ? Entries(stored) : 1;
      const int32_t offset = products ? Offset(stored) : 0;
      for (int32_t j = 1; j <= entries; ++j) {
        const std::string product = "P1_P" + I(Product(j + offset)) + "_AT";
        auto both = [&](int32_t o, double v) {
          variables_["P1_AT" + I(o) + "_" + I(e)] = v;
          if (products) variables_[product + I(o) + "_" + I(e)] = v;
        };
        for (int32_t o = 1; o <= c.AnswerSlots(); ++o) both(o, core::kMissingValue);
        std::vector<int32_t> codes;
        const auto& row = block.Answers[size_t(j - 1)];
        for (size_t i = 0; i < row.size() && i < size_t(std::max<int16_t>(block.ItemCount, 0));
             ++i) {
          if (row[i] == 1) codes.push_back(block.ItemOrder[i]);
        }
        if (codes.empty() && c.DefaultFlag() != 0) {
          both(1, c.DefaultAnswer());
          continue;
        }
        for (size_t o = 1; o <= codes.size(); ++o) {
          const int32_t position = codes[o - 1];
          both(int32_t(o), position >= 1 && position <= 500 ? position : core::kMissingValue);
        }
      }
    }
  }

  void AttributeList() {
    if (a_.ch_att2.empty()) return;
    core::ConstCataAttributesView c = page_.CataAttributes();
    const auto& list = a_.ch_att2[0];
    const uint8_t stored = c.ProductCount();
    int32_t entries = 1, offset = 0, block_sum = 0;
    if (SentWithProducts(stored)) {
      entries = Entries(stored);
      offset = Offset(stored);
      for (int b = 1; b <= core::searec::kBlocks; ++b) block_sum += task_.session.BlockSizes(b);
    }
    const bool named = entries > 1 || task_.session.ProductsPerJudge() == 1 ||
                       (BlockSizeOf(task_.session, task_.Block) == 1 && block_sum > 1);
    // Without products the name takes its product from whatever record the task read last.
    auto product = [&](int32_t k) {
      if (SentWithProducts(stored)) return Product(k);
      std::string text;
      core::GetRecordFieldStr(task_.current_header, task_.current_record, "R" + I(k), text);
      return int32_t(ProductNumberFromText(text));
    };
    const size_t items = std::min(size_t(std::max(list.ItemCount, 0)), a_.ListItemOrder.size());
    for (int32_t j = 1; j <= entries; ++j) {
      const std::string base = "P1" + (named ? "_P" + I(product(j + offset)) : "") + "_A2";
      if (c.NotRecorded() != 0) continue;
      for (int32_t o = 1; o <= c.AttributeCount(); ++o) {
        variables_[base + I(o) + "_1"] = core::kMissingValue;
      }
      std::vector<int32_t> codes;
      if (core::ChoosesOne(list.ListMode)) {
        const int32_t chosen = a_.ListChosenEntry;
        codes.push_back(chosen >= 1 && size_t(chosen) <= a_.ListItemOrder.size()
                            ? a_.ListItemOrder[size_t(chosen - 1)]
                            : 0);
      } else if (size_t(j - 1) < a_.ListPresets.size()) {
        const auto& row = a_.ListPresets[size_t(j - 1)];
        for (size_t i = 0; i < items && i < row.size(); ++i) {
          if (row[i]) codes.push_back(uint8_t(a_.ListItemOrder[i]));
        }
      }
      if (codes.empty() && c.DefaultFlag() != 0) codes.push_back(c.DefaultAnswer());
      for (size_t o = 1; o <= codes.size(); ++o) {
        variables_[base + I(int64_t(o)) + "_1"] = codes[o - 1];
      }
    }
  }

  void TextInputs() {
    size_t at = 0;
    for (int e = 1; e <= page_.Count(core::PageArray::CodeItems); ++e) {
      core::ConstCodeItemView c = page_.CodeItems(e);
      const bool products = SentWithProducts(c.EntryCount());
      const int32_t entries = products ? Entries(c.EntryCount()) : 1;
      const core::searec& s = task_.session;
      std::string name = Name("_TE_", e);
      if (!products && s.BlockSizes(2) != 0) name = "P1_B" + I(task_.Block) + "_TE_" + I(e);
      for (int32_t j = 1; j <= entries && at < a_.en_tx.size(); ++j, ++at) {
        const link::TextEntry& t = a_.en_tx[at];
        const size_t m = size_t(t.MaxChars());
        if (t.TextKind == core::TextInputKind::kSingleByte) {
          std::string text = t.Text.substr(0, std::min(t.Text.size(), m));
          texts_[name] = core::TrimRightShortStr(text);
          if (!products && s.BlockSizes(2) == 0 && s.BlockSizes(1) != 0) {
            texts_["P1_B1_TE_" + I(e)] = texts_[name];
          }
        } else if (t.TextKind == core::TextInputKind::kWide) {
          wides_[name] = t.WideText.substr(0, 255);
        } else {
          std::string text = link::StringListText(t.Comment);
          objects_[name] = std::vector<uint8_t>(text.begin(), text.end());
        }
      }
    }
  }

  void Labels() {
    for (size_t i = 0; i < a_.etis.size(); ++i) {
      variables_[Name("_SS_", int(i) + 1)] = a_.etis[i].Answer;
    }
  }

  void YesNo() {
    for (size_t i = 0; i < a_.yesnoitem.size(); ++i) {
      variables_[Name("_ON_", int(i) + 1)] = a_.yesnoitem[i].Answer;
    }
  }

  void Media() {
    const int chosen = a_.AnswerOrder & 0x0F;
    for (int m = 1; m <= page_.Count(core::PageArray::MediaItems); ++m) {
      variables_[Name("_PI_", m)] = m == chosen ? 1.0 : 0.0;
    }
  }

  void Timed() {
    for (size_t i = 0; i < a_.timeditem.size(); ++i) {
      const auto& samples = a_.timeditem[i].Samples;
      for (size_t o = 1; o <= samples.size(); ++o) {
        variables_["P1_TI" + I(int64_t(o)) + "_" + I(int(i) + 1)] = samples[o - 1];
      }
    }
  }

  // A napping sheet's axes, groups and names.
  void Napping() {
    const link::ScaleBlock& e = a_.echellem;
    if (a_.ScaleBlockCount == 0 || !e.NappingSheet) return;
    core::ConstScaleBlockView b = page_.ScaleBlock();
    for (int32_t a = 1; a <= e.AttributeCount; ++a) {
      if (b.AttributeRange() != 0) {
        texts_["P1_XL" + I(a)] = I(e.AxisMin[size_t(a - 1)]);
        texts_["P1_XH" + I(a)] = I(e.AxisMax[size_t(a - 1)]);
      }
      if (b.AttributeTexts() != 0) wides_["P1_ANU" + I(a)] = e.AxisNames[size_t(a - 1)];
    }
    const int32_t offset = Offset(b.ProductCount());
    for (int32_t j = 1; j <= e.ProductCount && j <= 10; ++j) {
      const std::string p = I(Product(j + offset));
      if (b.ProductTexts() != 0) wides_["P1_PNU" + p] = e.ProductNames[size_t(j - 1)];
      const uint8_t group = e.MaxGroups > 0 ? e.ProductGroup[size_t(j - 1)] : 0;
      if (b.GroupCount() != 0 && group != 0) texts_["P1_PG" + p] = I(group);
    }
    if (b.GroupTexts() != 0) {
      for (int32_t g = 1; g <= std::min<int32_t>(b.GroupCount(), e.ProductCount) && g <= 10; ++g) {
        wides_["P1_GNU" + I(g)] = e.GroupNames[size_t(g - 1)];
      }
    }
  }

  FakeTask& task_;
  const core::pagerec& page_;
  const link::PageState& a_;
  std::map<std::string, double> variables_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::u16string> wides_;
  std::map<std::string, double> slots_;
  std::map<std::string, std::vector<uint8_t>> objects_;
  std::map<std::string, std::vector<uint8_t>> recordings_;
  std::vector<uint8_t> tests_journal_;
};

// The results table with the columns the checks read (the row as the run started it).
inline void WriteResults(FakeTask& task, const std::vector<std::pair<std::string, char>>& columns) {
  testkit::TableBuilder results;
  results.Column("NS", 'C', 5).Column("HEURE", 'C', 8);
  for (const auto& [name, type] : columns) results.Column(name, type, 255);
  results.Row({"1", "10:00:00"});
  results.Write(task.ResultsFileName());
}

// What a round trip leaves for the page's next showing: the reply and the block the
// journal kept of it.
struct Answered {
  std::vector<uint8_t> reply;
  std::vector<uint8_t> journal;
};

// `page` through the four steps in the task's session folder, answered at random.
inline Outcome RoundTripPage(link::Exchange& exchange, FakeTask& task, core::pagerec& page,
                             RandomSource& random, Answered* answered = nullptr) {
  Outcome outcome;
  const std::string page_file = task.File("p.pag");
  ByteWriter file;
  core::WritePageFile(file, page);
  testkit::WriteBytes(page_file, file.Bytes());

  try {
    (void)SendPage(task, page_file, 1);  // whether a message went out is checked below
  } catch (const VornError& e) {
    outcome.refused_by_sender = true;
    outcome.refusal = e.what();
    return outcome;
  }
  if (task.sends != 1) {
    outcome.failure = "no message was sent";
    return outcome;
  }
  link::DecodeOptions options;
  options.WholeMessage = true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(task.sent.data());
  link::DecodedPageMessage m;
  try {
    m = link::DecodePageMessage({bytes, task.sent.size()}, options);
  } catch (const std::exception& e) {
    outcome.failure = std::string("the terminal refused the message: ") + e.what();
    return outcome;
  }
  std::vector<uint8_t> buttons;
  for (const auto& button : m.Page.etis) buttons.push_back(button.Answer);
  const uint8_t attribute = m.Page.echellem.CurrentAttribute;
  const uint8_t product = m.Page.echellem.CurrentProduct;
  RandomAnswers(random, m.Page);
  if (answered) {
    // Which profile cell the panelist looked at last is no answer (nothing records it): a
    // page shown again opens on its first one. Command buttons (previous, next, guide,
    // ...) are moves, not answers: only symbol check boxes (kind 0) answer.
    m.Page.echellem.CurrentAttribute = attribute;
    m.Page.echellem.CurrentProduct = product;
    for (size_t b = 0; b < m.Page.etis.size(); ++b) {
      if (core::IsPushButton(m.Page.etis[b].Kind)) m.Page.etis[b].Answer = buttons[b];
    }
  }
  mainform::ReplyContext context;
  context.PageSequenceNumber = m.Header.PageSequenceNumber;
  context.LaunchNumber = m.Header.LaunchNumber;
  context.MillisecondsOnPage = 2500;
  context.Random = [&](int32_t n) { return random.Below(n); };
  std::vector<uint8_t> reply = mainform::EncodePageReply(m.Page, 1, context);
  if (reply.size() + 4 > exchange.Capacity()) {
    outcome.failure = "the reply does not fit the exchange buffer";
    return outcome;
  }
  Expected expected(task, page, m.Page);
  expected.Collect();
  WriteResults(task, expected.Columns());
  DeliverReply(reply, exchange);
  TaskReplyHost host(task, exchange);
  try {
    ProcessReply(host, page_file, 1, 0);
  } catch (const std::exception& e) {
    outcome.failure = std::string("the session refused the reply: ") + e.what();
    return outcome;
  }
  outcome.failure = expected.Check(host);
  if (answered) *answered = {reply, host.journal};
  return outcome;
}

// The reply of the page `task` sends, decoded and left as it came: what a panelist who
// touches nothing sends back (the test page's random draws take the first entry).
inline std::vector<uint8_t> UntouchedReply(FakeTask& task, const std::string& page_file,
                                           std::string& failure) {
  task.sends = 0;
  task.sent.clear();
  try {
    (void)SendPage(task, page_file, 1);
  } catch (const std::exception& e) {
    failure = std::string("the page was not sent again: ") + e.what();
    return {};
  }
  link::DecodeOptions options;
  options.WholeMessage = true;
  link::DecodedPageMessage m;
  try {
    m = link::DecodePageMessage(
        {reinterpret_cast<const uint8_t*>(task.sent.data()), task.sent.size()}, options);
  } catch (const std::exception& e) {
    failure = std::string("the terminal refused the page shown again: ") + e.what();
    return {};
  }
  mainform::ReplyContext context;
  context.PageSequenceNumber = m.Header.PageSequenceNumber;
  context.LaunchNumber = m.Header.LaunchNumber;
  context.MillisecondsOnPage = 2500;
  context.Random = [](int32_t) { return 0; };
  return mainform::EncodePageReply(m.Page, 1, context);
}

// A random page of `kind` in a random session, answered; then, when `again`, shown again
// with the answers the journal kept and left untouched: its reply must be the first one.
inline Outcome RoundTrip(link::Exchange& exchange, Kind kind, RandomSource& random,
                         bool again = false) {
  FakeTask task;
  task.ContinueRun();
  // The row stays in memory: the checks read it there.
  task.write_results = false;
  core::pagerec page;
  RandomPage(random, kind, page);
  PrepareFolder(task, random, page);
  RandomSession(task, random);
  Answered answered;
  Outcome o = RoundTripPage(exchange, task, page, random, again ? &answered : nullptr);
  if (!again || o.refused_by_sender || !o.failure.empty()) return o;
  task.journal_created = true;
  task.stored_replies[1] = answered.journal;
  const std::vector<uint8_t> reply = UntouchedReply(task, task.File("p.pag"), o.failure);
  if (!o.failure.empty() || reply == answered.reply) return o;
  // The first difference, told by its place.
  const auto at =
      std::mismatch(reply.begin(), reply.end(), answered.reply.begin(), answered.reply.end());
  o.failure = "shown again, the page replies " + std::to_string(reply.size()) +
              " bytes where it replied " + std::to_string(answered.reply.size()) +
              ", first differing at byte " + std::to_string(at.first - reply.begin());
  return o;
}

}  // namespace vorn::session::testing::contract
