// The page checks: the answers a page requires, the placement of the attribute list
// over the pages, the grid minimums and the minimum-display clocks.
#include "core/log.h"
#include "form_fixture.h"
#include "mainform/page_rules.h"

namespace vorn::mainform::testing {
namespace {

using link::PageState;

// Checks what VerifyPage decides about pages assembled directly in memory, without any message.
// Small builders make one element each, and ExpectVerdicts runs tables of named cases, each on a
// fresh page, comparing pass or fail. Further tests look at what the checks leave behind: log
// lines, the entry chosen in a list, the current cell of a profile. The rest call the page rules
// and the minimum-display clocks directly, moving the fake time by hand.
class PageChecksTest : public FormTest {
 protected:
  void SetUp() override { FreshPage(); }

  // The default answer 99 stands for not answered: kind 30 fails with it, while kind 31 passes
  // with answer 1. Kinds 2 and 32 are judged on `checked` instead.
  static link::TestItem Test(int kind, int checked, uint8_t answer = 99) {
    link::TestItem t;
    t.TestKind = core::TestKindCode(kind);
    t.Required = 'O';
    t.CheckedCount = int16_t(checked);
    t.Answer = answer;
    return t;
  }
  // A rank of 0 marks a sample not ranked yet. Codes gets one entry per rank so that both vectors
  // have Count elements; the code itself plays no part in the cases.
  static link::RankItem Ranking(std::vector<uint8_t> ranks, int required, int ties) {
    link::RankItem r;
    r.Count = uint8_t(ranks.size());
    r.Ranks = ranks;
    r.Codes.assign(ranks.size(), "101");
    r.Required = uint8_t(required);
    r.TiesAllowed = uint8_t(ties);
    return r;
  }
  // One row of boxes on page 1, where 1 means checked and `min_per_row` is the least number of
  // checks.
  static link::CataBlock Block(std::vector<uint8_t> row, int min_per_row,
                               core::CataLayout layout = core::CataLayout::kCheckBoxes) {
    link::CataBlock b;
    b.ItemCount = int16_t(row.size());
    b.Answers = {row};
    b.QuestionPage = {1};
    b.Option1 = uint8_t(min_per_row);
    b.Layout = layout;
    // Higher than the number of boxes in any case here (four at most), so the maximum never
    // decides a verdict.
    b.MaxCheck = 10;
    return b;
  }
  // One product block and one attribute group: 2 products x 2 attributes on page 1.
  void Profile(uint8_t mode, uint8_t mark) {
    auto& e = P().echellem;
    P().ScaleBlockCount = 1;
    e.BlockCount = e.GroupCount = 1;
    e.ProductCount = 2;
    e.AttributeCount = 2;
    // First products and first attributes count from 1, whereas Answer1 and Answer2 are indexed
    // from 0.
    e.BlockFirstProduct = {1};
    e.BlockProductCount = {2};
    e.GroupFirstAttribute = {1};
    e.GroupAttributeCount = {2};
    e.CellPage = {1};
    e.CellMode = {mode};
    e.Required = 'O';
    e.ScaleType = core::ScaleTypeCode::kEndBars;
    // One mark per attribute: '1' requires an answer, '0' does not, and a blank falls back on the
    // block's Required, set to 'O' above.
    P().AttributeChecks = {mark, mark};
  }
  // A single-product attribute list on page 1 with the entries "A", "BOB ".
  void List(uint8_t mode) {
    link::ChoiceList list;
    list.ItemCount = 2;
    // The list refers to texts stored in the page, so they are added to the same page that
    // receives the list. The blank after BOB is deliberate: the identification case needs an entry
    // that has to be trimmed.
    list.Items = {P().AddText(u"A"), P().AddText(u"BOB ")};
    list.ElementPageNo = 1;
    list.ProductCount = 1;
    list.ListMode = core::ChoiceListMode{mode};
    list.Option2 = 1;  // at least one checked
    P().ch_att2 = {list};
    // One row per product and one mark per entry, none checked yet; ListPresets[0][1] is entry 2
    // for the first product.
    P().ListPresets = {{0, 0}};
    P().ListItemOrder = {1, 2};
  }

  // A page made by `setup` passes its checks or not; each case starts from a fresh page,
  // and the checks leave no forced end behind.
  struct VerdictCase {
    const char* name;
    std::function<void(PageState&, ttermform&)> setup;
    bool passes;
  };
  void ExpectVerdicts(const std::vector<VerdictCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      FreshPage();
      // ForcedPageEnd is a member of the form, not of the page, and one case sets it to 1, so it
      // is cleared by hand before each setup.
      form_.ForcedPageEnd = 0;
      c.setup(form_.Page, form_);
      EXPECT_EQ(form_.VerifyPage(), c.passes);
      // Also holds for the case that sets the flag to 1: the check uses it up, so one forced end
      // lets one page through and the next is judged normally.
      EXPECT_EQ(form_.ForcedPageEnd, 0);
    }
  }
};

// Choice tests and rankings. A page with nothing to answer passes, as do optional answers
// and a forced end.
TEST_F(PageChecksTest, RequiredAnswersTestsAndRankings) {
  ExpectVerdicts({
      {"nothing on the page", [](PageState&, ttermform&) {}, true},
      {"choose 2 of samples, 1 chosen", [](PageState& p, ttermform&) { p.testitem = {Test(2, 1)}; },
       false},
      {"choose 2 of samples, 2 chosen", [](PageState& p, ttermform&) { p.testitem = {Test(2, 2)}; },
       true},
      {"kind 32, nothing chosen", [](PageState& p, ttermform&) { p.testitem = {Test(32, 0)}; },
       false},
      {"kind 30 without answer", [](PageState& p, ttermform&) { p.testitem = {Test(30, 0)}; },
       false},
      {"kind 31 answered", [](PageState& p, ttermform&) { p.testitem = {Test(31, 0, 1)}; }, true},
      {"test on another page",
       [](PageState& p, ttermform&) {
         p.testitem = {Test(2, 0)};
         p.testitem[0].ElementPageNo = 2;
       },
       true},
      {"ranks 1, 2, 2 without ties, not required",
       [](PageState& p, ttermform&) {
         // Two samples share rank 2. Required is 0 here, so a tie that is not allowed fails even a
         // ranking the panelist may skip.
         p.rankitem = {Ranking({1, 2, 2}, 0, 0)};
       },
       false},
      {"ranks 1, 2, 2 with ties",
       [](PageState& p, ttermform&) {
         p.rankitem = {Ranking({1, 2, 2}, 0, 1)};
       },
       true},
      {"required ranking with an unranked sample",
       [](PageState& p, ttermform&) {
         // Ties are allowed here, which leaves the sample at rank 0 as the only reason to fail.
         p.rankitem = {Ranking({1, 0}, 'O', 1)};
       },
       false},
      {"answers optional skip every rule",
       [](PageState& p, ttermform&) {
         p.AnswersOptional = 1;
         // Two elements that would each fail the page, a choice test without choices and a
         // required scale without an answer, so that the flag is seen to cover more than one kind
         // of rule.
         p.testitem = {Test(2, 0)};
         p.scaleitem.resize(1);
         p.scaleitem[0].Required = 'O';
       },
       true},
      {"a forced end of the message passes once",
       [](PageState& p, ttermform& f) {
         p.testitem = {Test(2, 0)};
         f.ForcedPageEnd = 1;
       },
       true},
  });
}

// The minimum of checks per block row, and a grid's groups and columns.
TEST_F(PageChecksTest, RequiredAnswersBlocksAndGrids) {
  ExpectVerdicts({
      {"block row below its minimum",
       [](PageState& p, ttermform&) {
         p.catablock = {Block({1, 0, 0}, 2)};
       },
       false},
      {"block row minimum on a test page",
       [](PageState& p, ttermform&) {
         p.catablock = {Block({1, 0, 0}, 2)};
         p.TestPageFlag = 1;
       },
       true},
      {"block screen on page 0 is never checked",
       [](PageState& p, ttermform&) {
         p.catablock = {Block({0, 0}, 1)};
         // The row still lacks its one check; page 0 alone takes it out of the verification.
         p.catablock[0].QuestionPage = {0};
       },
       true},
      {"grid with every group and column",
       [](PageState& p, ttermform&) {
         // Four boxes in two groups of two: boxes 1 and 2, then 3 and 4. Box 1 fills group one and
         // column one, box 4 fills group two and column two, so both minimums are met.
         auto b = Block({1, 0, 0, 1}, 1, core::CataLayout::kTable);
         b.TableColumns = 2;
         b.FirstColumnItem = 2;
         b.Option4 = 1;
         p.catablock = {b};
       },
       true},
      {"grid with an empty group",
       [](PageState& p, ttermform&) {
         // Both checks fall in the first group and the second has none. The row holds two checks
         // in all, so a count over the whole row would have let it pass.
         auto b = Block({1, 1, 0, 0}, 1, core::CataLayout::kTable);
         b.TableColumns = 2;
         b.FirstColumnItem = 2;
         p.catablock = {b};
       },
       false},
      {"grid with an empty column",
       [](PageState& p, ttermform&) {
         // Boxes 1 and 3 give each group its check, but both stand in column one. Only the column
         // minimum in Option4 makes this fail.
         auto b = Block({1, 0, 1, 0}, 1, core::CataLayout::kTable);
         b.TableColumns = 2;
         b.FirstColumnItem = 2;
         b.Option4 = 1;
         p.catablock = {b};
       },
       false},
  });
}

// Required scales, round robins, yes/no questions and napping groups.
TEST_F(PageChecksTest, RequiredAnswersScalesPairsAndNapping) {
  ExpectVerdicts({
      {"required scale cell untouched",
       [](PageState& p, ttermform&) {
         p.scalecell.resize(1);
         p.scalecell[0].Required = 'O';
       },
       false},
      {"required round robin with a pair unanswered",
       [](PageState& p, ttermform&) {
         p.roundrobin.resize(1);
         p.roundrobin[0].Required = 'O';
         // One entry per pair; the 0 is the pair left open, and a single open pair is enough to
         // fail.
         p.roundrobin[0].PairAnswer = {1, 2, 0};
       },
       false},
      {"required yes/no answered no",
       [](PageState& p, ttermform&) {
         p.yesnoitem.resize(1);
         p.yesnoitem[0].Required = 'O';
         // An answer of no is stored as 0 and counts as given, unlike the 0 of a pair or a rank.
         p.yesnoitem[0].Answer = 0;
       },
       true},
      {"napping product left out of every group",
       [](PageState& p, ttermform&) {
         p.ScaleBlockCount = 1;
         auto& e = p.echellem;
         e.NappingSheet = 1;
         e.ProductCount = 2;
         e.CellPage = {1};
         e.GroupingRequired = 1;
         // Product 1 is in group 1, product 2 in none (0). With GroupingRequired set, each product
         // needs a group.
         e.ProductGroup = {1, 0};
       },
       false},
  });
}

// The minimum length of a text entry, measured on what the panelist reads.
TEST_F(PageChecksTest, RequiredAnswersTextMinimums) {
  ExpectVerdicts({
      {"text shorter than its minimum",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         p.en_tx[0].MinLength = 3;
         p.en_tx[0].ElementPageNo = 1;
         p.en_tx[0].Text = "ab";
       },
       false},
      {"text minimum of an entry on page 0 is not checked",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         // ElementPageNo is not set, so the entry stays on page 0; the other entries in this table
         // put themselves on page 1 to be checked.
         p.en_tx[0].MinLength = 3;
       },
       true},
      {"wide text long enough",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         p.en_tx[0].MinLength = 2;
         p.en_tx[0].ElementPageNo = 1;
         p.en_tx[0].TextKind = core::TextInputKind::kWide;
         // Three characters against a minimum of 2. TextKind decides which member is measured, and
         // Text is left empty here.
         p.en_tx[0].WideText = u"\u00e9t\u00e9";
       },
       true},
      // A rich-text comment is measured on its text, not on its rich-text source.
      {"rich-text comment not written, with a minimum",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         p.en_tx[0].MinLength = 1;
         p.en_tx[0].ElementPageNo = 1;
         p.en_tx[0].TextKind = core::TextInputKind::kComment;
       },
       false},
      {"rich-text comment shorter than its minimum",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         p.en_tx[0].MinLength = 3;
         p.en_tx[0].ElementPageNo = 1;
         p.en_tx[0].TextKind = core::TextInputKind::kComment;
         // The source is far longer than the minimum, yet the panelist reads only "ab", two
         // characters of the three needed. The font name does not count, nor does the closing
         // \par, which would otherwise make a third.
         p.en_tx[0].Comment = {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}", "\\f0\\fs20 ab\\par", "}"};
       },
       false},
      {"rich-text comment as long as its minimum",
       [](PageState& p, ttermform&) {
         p.en_tx.resize(1);
         p.en_tx[0].MinLength = 3;
         p.en_tx[0].ElementPageNo = 1;
         p.en_tx[0].TextKind = core::TextInputKind::kComment;
         // Each \'e9 is one character written as an escape, so the text reads as three characters
         // and just meets the minimum.
         p.en_tx[0].Comment = {"{\\rtf1\\ansi \\'e9t\\'e9\\par", "}"};
       },
       true},
  });
}

TEST_F(PageChecksTest, RequiredScaleIsLoggedWithItsAnswer) {
  // Must be set before VerifyPage, as the log lines looked for below are written during the check.
  core::State().DebugEnabled = 1;
  P().scaleitem.resize(2);
  P().scaleitem[0].Required = 'O';
  P().scaleitem[1].Required = 'O';
  // The first scale has no answer and already fails the page. Finding "val42" in the log shows
  // that the check goes on to the second scale instead of stopping at the first failure.
  P().scaleitem[1].Answer = 42;
  EXPECT_FALSE(form_.VerifyPage());
  std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find(" verif\n"), std::string::npos);
  EXPECT_NE(log.find("verif scale val0\n"), std::string::npos);
  EXPECT_NE(log.find("verif scale val42\n"), std::string::npos);
}

TEST_F(PageChecksTest, SingleChoiceList) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t optional, orc;
    std::u16string typed;  // the identification edit, when there is one
    bool edit;
    int32_t chosen_before;
    bool passes;
    int32_t chosen_after;
  };
  // Entry numbers start at 1 and 0 means none. "bob" matches "BOB " because the entry is trimmed
  // and case is ignored, which chooses entry 2. " bob" keeps its leading blank and matches
  // nothing, so the entry chosen before is cleared to 0. An .orc session overrides even a choice
  // already made, from 2 to 1.
  const Case cases[] = {
      {"nothing chosen", 1, 0, 0, u"", false, 0, false, 0},
      {"an entry chosen", 1, 0, 0, u"", false, 2, true, 2},
      {"answers optional take entry 1", 1, 1, 0, u"", false, 0, true, 1},
      {"an .orc session takes entry 1", 1, 1, 1, u"", false, 2, true, 1},
      {"identification matches the trimmed entry", 3, 0, 0, u"bob", true, 0, true, 2},
      {"the edit's own blanks are kept", 3, 0, 0, u" bob", true, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPage();
    // The edit added by one case would otherwise still be found in the next, and its text taken
    // for that case's identification.
    form_.Controls.Clear();
    List(c.mode);
    P().AnswersOptional = c.optional;
    P().OrcSession = c.orc;
    P().ListChosenEntry = c.chosen_before;
    if (c.edit) Add(ControlClass::kEdit, ControlTag(kKindIdentification, 0, 0)).Text = c.typed;
    EXPECT_EQ(form_.VerifyPage(), c.passes);
    EXPECT_EQ(P().ListChosenEntry, c.chosen_after);
  }
}

TEST_F(PageChecksTest, MultipleChoiceListCountsTheProductOfThePage) {
  List(0);
  EXPECT_FALSE(form_.VerifyPage());
  // Entry 2 for product 1 is now checked, which meets the minimum of one set by List.
  P().ListPresets[0][1] = 1;
  EXPECT_TRUE(form_.VerifyPage());
  P().CurrentPageNo = 2;  // the list does not lie on page 2
  // The list is back to the state that failed at the start, so the pass that follows can come only
  // from the page number.
  P().ListPresets[0][1] = 0;
  EXPECT_TRUE(form_.VerifyPage());
}

TEST_F(PageChecksTest, ProfileScanLeavesTheCurrentCell) {
  struct Case {
    const char* name;
    uint8_t mode, mark;
    // Answered cells are given as product then attribute, while the two expected columns that
    // follow are attribute then product.
    std::vector<std::array<int, 2>> answered;  // (product, attribute)
    bool passes;
    int attribute, product;
  };
  // The scan leaves the panelist at a cell still to be answered. With nothing answered, mode 'A'
  // rests on attribute 1 of product 1, but mode 'P' on attribute 2 of the same product. In the
  // blank-mark case only product 2, attribute 2 is open, and that cell becomes the current one.
  const Case cases[] = {
      {"mode P, all unanswered and required", 'P', '1', {}, false, 2, 1},
      {"mode A leaves the first unanswered pair", 'A', '1', {{1, 1}}, false, 2, 1},
      {"mode A, all unanswered", 'A', '1', {}, false, 1, 1},
      {"marks as the block says (required)", 'P', ' ', {{1, 1}, {1, 2}, {2, 1}}, false, 2, 2},
      {"attributes not required", 'P', '0', {}, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPage();
    Profile(c.mode, c.mark);
    for (auto [p, a] : c.answered) P().Answer1(p - 1, a - 1) = 50;
    EXPECT_EQ(form_.VerifyPage(), c.passes);
    EXPECT_EQ(P().echellem.CurrentAttribute, c.attribute);
    EXPECT_EQ(P().echellem.CurrentProduct, c.product);
  }
}

TEST_F(PageChecksTest, NumericProfileAnswerCountsEitherByte) {
  Profile('P', '1');
  for (int p = 0; p < 2; ++p) {
    // Only the second table is written; a non-zero value there is enough for the cell to count as
    // answered.
    for (int a = 0; a < 2; ++a) P().Answer2(p, a) = 0x40;
  }
  EXPECT_TRUE(form_.VerifyPage());
}

TEST_F(PageChecksTest, AttributeListPlacement) {
  struct Case {
    const char* name;
    uint8_t mode, hierarchy, gap;
    int32_t items;
    int16_t page;
    int16_t result;
    int32_t item, position;
    bool last_page;
  };
  // First page 2, two products, group sizes 3, 4 (two pages a product).
  const Case cases[] = {
      {"first page of product 1", 0, 0, 0, 5, 2, 1, 1, 1, false},
      {"second page of product 1", 0, 0, 0, 5, 3, 1, 1, 2, true},
      {"first page of product 2", 0, 0, 0, 5, 4, 2, 2, 1, false},
      {"past the list", 0, 0, 0, 5, 6, -1, 0, 0, false},
      {"before the list", 0, 0, 0, 5, 1, -1, 0, 0, false},
      {"a gap page between products", 0, 0, 1, 5, 4, -1, 0, 0, false},
      {"product 2 after the gap", 0, 0, 1, 5, 5, 2, 2, 1, false},
      {"hierarchy: one page a product", 0, 1, 1, 5, 4, 2, 2, 1, true},
      {"mode 2 lies on its first page", 2, 0, 0, 5, 2, 1, 1, 1, true},
      {"mode 2 elsewhere", 2, 0, 0, 5, 3, -1, 0, 0, false},
      {"a list without entries", 0, 0, 0, 0, 3, 0, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::ChoiceList list;
    list.ElementPageNo = 2;
    list.ProductCount = 2;
    list.ItemCount = c.items;
    list.ListMode = core::ChoiceListMode{c.mode};
    list.Hierarchy = c.hierarchy;
    list.ProductGap = c.gap;
    list.GroupSize[0] = 3;
    list.GroupSize[1] = 4;
    list.GroupSize[3] = 9;  // after the first empty size: not counted
    int32_t position = 0, item = 0;
    EXPECT_EQ(LocateCataItem(list, c.page, position, item), c.result);
    // For a page outside the list the table's item and position are placeholders, so the two
    // outputs are compared only when a place was found.
    if (c.result != -1) {
      EXPECT_EQ(item, c.item);
      EXPECT_EQ(position, c.position);
    }
    EXPECT_EQ(IsCataItemOnLastPage(list, c.page), c.last_page);
  }
}

TEST_F(PageChecksTest, GridLimits) {
  link::CataBlock b;
  b.TableColumns = 3;     // group size
  b.FirstColumnItem = 2;  // groups
  b.MaxCheck = 2;         // per group
  b.Option3 = 1;          // per grid column
  // Boxes 1 to 3 form the first group and 4 to 6 the second. Box 2 is free because its group holds
  // one of two checks and column 2 none. Box 4 shares column 1 with box 1, and that column takes a
  // single check.
  b.Answers = {{1, 0, 0, 0, 0, 0}};
  EXPECT_FALSE(CataGridLimitReached(b, 2, 1));
  EXPECT_TRUE(CataGridLimitReached(b, 4, 1)) << "column 1 of the grid holds its one box";
  // With boxes 1 and 2 checked the first group is full, so box 3 is blocked although its column is
  // empty. Box 6 has the same column but a group with no checks, and stays free.
  b.Answers = {{1, 1, 0, 0, 0, 0}};
  EXPECT_TRUE(CataGridLimitReached(b, 3, 1)) << "the first group holds its two boxes";
  EXPECT_FALSE(CataGridLimitReached(b, 6, 1));
}

TEST_F(PageChecksTest, MinimumDisplayClocks) {
  P().delayitem.resize(1);
  auto& delay = P().delayitem[0];
  delay.Option1 = 1;  // go on by itself
  delay.Option5 = 3;  // again every 3 seconds
  PageControl& clock = Add(ControlClass::kMinimumClock, ControlTag(kKindMinimumTime, 0, 1));
  clock.LimitSeconds = 2;
  EXPECT_FALSE(form_.MinimumTimesElapsed()) << "a clock that has not started";
  EXPECT_FALSE(form_.CheckPageTimers());
  clock.StartTime = core::MsClock();
  // One millisecond short of the 2 seconds; the next step of 1 reaches exactly 2000, so the limit
  // itself counts as elapsed.
  Advance(1999);
  EXPECT_FALSE(form_.MinimumTimesElapsed());
  Advance(1);
  EXPECT_TRUE(form_.MinimumTimesElapsed());
  // The time is already up here, so the open keyboard alone holds the signal back; once it is
  // closed the signal still comes.
  form_.NumberKeyboardOpen = 1;
  EXPECT_FALSE(form_.CheckPageTimers()) << "not while a keyboard is open";
  form_.NumberKeyboardOpen = 0;
  EXPECT_TRUE(form_.CheckPageTimers());
  EXPECT_TRUE(clock.Expired);
  // Asked again at the same moment, the clock stays silent: it signals once and then waits for the
  // repeat time.
  EXPECT_FALSE(form_.CheckPageTimers());
  // 3000 ms are the 3 seconds of Option5, counted from the first signal.
  Advance(3000);
  EXPECT_TRUE(form_.CheckPageTimers()) << "the repeated signal";
  P().AnswersOptional = 1;
  // Restarted so that no time at all has passed; without this the clock would be over its limit
  // anyway and the optional flag would prove nothing.
  clock.StartTime = core::MsClock();
  EXPECT_TRUE(form_.MinimumTimesElapsed()) << "answers optional";
}

}  // namespace
}  // namespace vorn::mainform::testing
