// The page message and the page reply are one contract between the page sender and the
// terminal, and between the terminal's reply writer and the reply reader: random pages
// of every element kind go round it, and the places where the two sides once disagreed
// are kept as a table of the smallest pages that showed them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "page_contract.h"

namespace vorn::session::testing::contract {
namespace {

using core::PageArray;

// The refusal names the page file and the element.
void ExpectClearRefusal(const std::string& refusal, const std::string& element) {
  EXPECT_NE(refusal.find("p.pag\" cannot be sent: " + element), std::string::npos) << refusal;
}

// ---- Random pages ----

class RandomPages : public ::testing::TestWithParam<KindName> {};

// 200 random pages of the kind go round: both readers consume every byte and every
// answer given is the one recorded, or the sender refuses the page with a clear message.
// The sanitizer build, ten times slower here, sends the first 50 of them: it looks for
// memory faults, which the contract's fuzz target also seeks there.
#ifdef VORN_SANITIZE
constexpr int kRoundTrips = 50;
#else
constexpr int kRoundTrips = 200;
#endif

TEST_P(RandomPages, GoRoundTheContract) {
  const uint32_t base = uint32_t(GetParam().kind) * 100003u;
  int round_trips = 0;
  for (uint32_t n = 1; round_trips < kRoundTrips; ++n) {
    ASSERT_LT(n, 2u * kRoundTrips) << "the sender refuses most pages of the kind";
    RoundTripWorld world;
    SeededSource random(base + n);
    const Outcome o = RoundTrip(world.Exchange(), GetParam().kind, random);
    ASSERT_EQ(o.failure, "") << GetParam().name << ", seed " << base + n;
    if (o.refused_by_sender) {
      ExpectClearRefusal(o.refusal, "");
      continue;
    }
    ++round_trips;
  }
}

// A page shown again (the panelist went back, or the run was resumed) carries the answers
// its reply gave: left untouched, it sends that reply again, byte for byte.
TEST_P(RandomPages, ShownAgainSendTheSameReply) {
  const uint32_t base = uint32_t(GetParam().kind) * 100003u + 7u;
  int shown_again = 0;
  for (uint32_t n = 1; shown_again < kRoundTrips / 4; ++n) {
    ASSERT_LT(n, uint32_t(kRoundTrips)) << "the sender refuses most pages of the kind";
    RoundTripWorld world;
    SeededSource random(base + n);
    const Outcome o = RoundTrip(world.Exchange(), GetParam().kind, random, true);
    ASSERT_EQ(o.failure, "") << GetParam().name << ", seed " << base + n;
    if (!o.refused_by_sender) ++shown_again;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RandomPages, ::testing::ValuesIn(kKinds),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The disagreements found ----

struct Disagreement {
  const char* name;
  std::function<void(core::pagerec&, FakeTask&)> page;
  // The element the sender names when it refuses the page; nullptr when the page goes
  // round.
  const char* refused_element;
};

const Disagreement kDisagreements[] = {
    // The terminal answers every text kind but the two texts as an object.
    {"TextInputOfKind3IsAnObjectOnBothSides",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::CodeItems, 1);
       p.CodeItems(1).SetSizeFactor(1);
       p.CodeItems(1).SetAnswerLength(4);
       p.CodeItems(1).SetAnswerKind(3);
     },
     nullptr},
    // The sender writes no hierarchy texts for the rows of a table.
    {"TableBlockWithHierarchyFlagSendsNoHierarchyTexts",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::CataBlocks, 1);
       core::CataBlockView c = p.CataBlocks(1);
       c.SetMode(2);
       c.SetRowCount(2);
       c.SetColumnCount(2);
       c.SetClasses(1);
     },
     nullptr},
    // A negative sampling interval counts its samples from the signed value: none here...
    {"TimedItemWithNegativeIntervalHasNoSamples",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::TimedItems, 1);
       p.TimedItems(1).SetDuration(10);
       p.TimedItems(1).SetSamplingInterval(-500);
     },
     nullptr},
    // ... and 21 when the start is past the end.
    {"TimedItemWithNegativeIntervalFromPastTheEnd",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::TimedItems, 1);
       p.TimedItems(1).SetStartOffset(10);
       p.TimedItems(1).SetSamplingInterval(-500);
     },
     nullptr},
    // A type byte outside the types a scale block carries is not sent to be misread.
    {"VerticalScaleOfType25IsRefused",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::ScaleBlock, 1);
       p.ScaleBlock().SetAttributeCount(1);
       p.ScaleBlock().SetScaleType(25);
       p.ScaleBlock().SetVertical(1);
     },
     "scale block: the scale type 25 cannot be shown vertically"},
    {"ScaleOfType130IsRefused",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::ScaleBlock, 1);
       p.ScaleBlock().SetScaleType(130);
     },
     "scale block: the scale type 130 is not a scale type"},
    // Entry counts above 250 are cut as the sender cuts them.
    {"RankingOf251Products",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::RankItems, 1);
       p.RankItems(1).SetProductCount(251);
     },
     nullptr},
    {"AttributeListOf255Products",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::CataAttributes, 1);
       p.CataAttributes().SetColumnSize(1, 2);
       p.CataAttributes().SetProductCount(255);
     },
     nullptr},
    // The trimming cuts an information item's entries as the sender does.
    {"InformationItemOf255Entries",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::InfoItems, 1);
       p.InfoItems(1).SetEntryCount(255);
     },
     nullptr},
    // Found by the random pages. An element whose products the rule cuts to none (the
    // run's block is empty) is sent, and read back, as one without products.
    {"TextInputCutToNoProducts",
     [](core::pagerec& p, FakeTask& task) {
       task.session.SetBlockSizes(1, 3);
       task.Block = 2;
       p.SetCount(PageArray::CodeItems, 1);
       p.CodeItems(1).SetEntryCount(5);
       p.CodeItems(1).SetSizeFactor(1);
       p.CodeItems(1).SetAnswerLength(4);
     },
     nullptr},
    // A napping sheet is answered by its coordinates whatever its type byte.
    {"NappingSheetWithTypeByte100",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::ScaleBlock, 1);
       core::ScaleBlockView b = p.ScaleBlock();
       b.SetBlockKind(10);
       b.SetScaleType(100);
       b.SetProductCount(2);
       b.SetAttributeCount(2);
     },
     nullptr},
    // More than the terminal holds, or a setting it would read another way.
    {"RoundRobinOf9SamplesIsRefused",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::RoundRobinItem, 1);
       p.RoundRobinItem().SetSampleCount(9);
     },
     "round robin: 9 samples (at most 8)"},
    {"TimeDisplayAbove9WithoutStopDelayIsRefused",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::ScaleBlock, 1);
       p.ScaleBlock().SetScaleType(51);
       p.TimeIntensityBlock().SetTimeDisplay(12);
       p.TimeIntensityBlock().SetSamplingInterval(500);
     },
     "time-intensity block: the time display 12 is not one of 0 to 9"},
    {"IntervalOfMinus256IsRefused",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::TimedItems, 1);
       p.TimedItems(1).SetStartOffset(10);
       p.TimedItems(1).SetSamplingInterval(-256);
     },
     "timed item 1: the sampling interval -256 ms cannot be sent"},
    // A damaged page names the element and field and shows its bytes escaped.
    {"RichTextWhoseHexTextIsNoHexIsRefused",
     [](core::pagerec& p, FakeTask&) {
       core::q_rtf text;
       text.SetText("{\\rtf1 x}");
       std::fill(text.stored.begin() + core::RtfAttributesView::kHexText, text.stored.end(),
                 uint8_t(0xFF));
       p.RtfObjects.push_back(text);
     },
     "rich text 1, HexText: '$\\xFF\\xFF\\xFF\\xFF' is not a valid integer value"},
    {"BlockWithANegativeAttributeCountSendsNone",
     [](core::pagerec& p, FakeTask&) {
       p.SetCount(PageArray::CataBlocks, 1);
       p.CataBlocks(1).SetAttributeCount(-17164);
     },
     nullptr},
};

void PrintTo(const Disagreement& d, std::ostream* os) {
  *os << d.name;
}

class Disagreements : public ::testing::TestWithParam<Disagreement> {};

TEST_P(Disagreements, AreSettled) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    RoundTripWorld world;
    FakeTask task;
    task.ContinueRun();
    task.write_results = false;
    SeededSource random(seed);
    core::pagerec page;
    page.SetSignature();
    GetParam().page(page, task);
    PrepareFolder(task, random, page);
    const Outcome o = RoundTripPage(world.Exchange(), task, page, random);
    EXPECT_EQ(o.failure, "") << "seed " << seed;
    if (GetParam().refused_element) {
      ExpectClearRefusal(o.refusal, GetParam().refused_element);
    } else {
      EXPECT_FALSE(o.refused_by_sender) << o.refusal;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Disagreements, ::testing::ValuesIn(kDisagreements),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorn::session::testing::contract
