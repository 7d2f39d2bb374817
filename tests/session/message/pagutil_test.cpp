// Page trimming: the product rule on the page's counts, the needed extent and the
// removal of elements shown beyond it.
#include <gtest/gtest.h>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "session/pagutil.h"

namespace vorn::session {
namespace {

using core::PageArray;
using core::pagerec;
using core::searec;

// The page trimmed against a copy of itself made just before, as the sender's spare page is.
void TrimPageForSession(pagerec& page, const searec& session, int16_t block, int32_t& extent) {
  const pagerec untouched = page;
  session::TrimPageForSession(page, untouched, session, block, extent);
}

searec Session(int16_t per_judge, std::initializer_list<int16_t> blocks) {
  searec s;
  s.SetProductsPerJudge(per_judge);
  int b = 1;
  for (int16_t size : blocks) s.SetBlockSizes(b++, size);
  return s;
}

TEST(Trimming, CountsAreCutWithoutRemovalWhenNothingIsOverTheLimit) {
  pagerec page;
  page.SetCount(PageArray::CodeLists, 1);
  page.CodeLists(1).SetEntryCount(12);
  page.SetCount(PageArray::StringLabels, 1);
  page.StringLabels(1).SetEntryCount(12);
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetElementPageNo(3);
  int32_t extent = -5;
  TrimPageForSession(page, Session(8, {}), 1, extent);
  EXPECT_EQ(extent, 0);
  EXPECT_EQ(page.CodeLists(1).EntryCount(), 8);
  EXPECT_EQ(page.StringLabels(1).EntryCount(), 8);
  EXPECT_EQ(page.Count(PageArray::TextItems), 1);
}

TEST(Trimming, ElementsBeyondTheExtentAreRemoved) {
  pagerec page;
  // A code element of 12 products on screens 1 to 3: over a limit of 8, the 8 products
  // left are on screens 1 and 2.
  page.SetCount(PageArray::CodeItems, 1);
  core::CodeItemView code = page.CodeItems(1);
  code.SetEntryCount(12);
  for (int j = 1; j <= 12; ++j) code.SetEntryPage(j, j <= 4 ? 1 : j <= 8 ? 2 : 3);
  // Text items on screens 1, 3 and 2.
  page.SetCount(PageArray::TextItems, 3);
  page.TextItems(1).SetText("one");
  page.TextItems(2).SetText("three");
  page.TextItems(2).SetElementPageNo(3);
  page.TextItems(3).SetText("two");
  page.TextItems(3).SetElementPageNo(2);
  // String labels: without entries on screen 3 (goes), with entries on screen 3 (stays).
  page.SetCount(PageArray::StringLabels, 2);
  page.StringLabels(1).SetEntryPage(1, 3);
  page.StringLabels(2).SetEntryCount(1);
  page.StringLabels(2).SetEntryPage(1, 3);
  // A rich text on screen 3 and one with its own entries.
  page.RtfObjects.resize(2);
  page.RtfObjects[0].Attributes().SetEntryPage(1, 3);
  page.RtfObjects[1].Attributes().SetEntryCount(1);
  page.RtfObjects[1].Attributes().SetEntryPage(1, 2);
  page.RtfObjects[1].lines = {"kept"};
  // A chronometer on screen 3.
  page.SetCount(PageArray::ChronoItem, 1);
  page.ChronoItem().SetEntryPage(1, 3);

  pagerec reply_page = page;
  int32_t extent = 0;
  TrimPageForSession(page, Session(8, {}), 1, extent);
  EXPECT_EQ(code.EntryCount(), 8);
  EXPECT_EQ(extent, 2);
  ASSERT_EQ(page.Count(PageArray::TextItems), 2);
  EXPECT_EQ(page.TextItems(1).Text(), "one");
  EXPECT_EQ(page.TextItems(2).Text(), "two");
  ASSERT_EQ(page.Count(PageArray::StringLabels), 1);
  EXPECT_EQ(page.StringLabels(1).EntryCount(), 1);
  ASSERT_EQ(page.RtfObjects.size(), 1u);
  EXPECT_EQ(page.RtfObjects[0].lines[0], "kept");
  EXPECT_EQ(page.Count(PageArray::ChronoItem), 0);

  // The reply reader removes the same string labels.
  TrimReplyItems(reply_page, extent);
  ASSERT_EQ(reply_page.Count(PageArray::StringLabels), 1);
  EXPECT_EQ(reply_page.StringLabels(1).EntryCount(), 1);
}

TEST(Trimming, ScreenSpanIsNeededUpToTheLastUsefulScreen) {
  // Two text items on screens 1 and 4; a code element of 2 products on screen 1, over a
  // limit of 1: the text item of screen 4 is beyond nothing but itself.
  pagerec page;
  page.SetCount(PageArray::CodeItems, 1);
  page.CodeItems(1).SetEntryCount(2);
  page.CodeItems(1).SetEntryPage(1, 1);
  page.CodeItems(1).SetEntryPage(2, 1);
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetElementPageNo(4);
  int32_t extent = 0;
  TrimPageForSession(page, Session(1, {}), 1, extent);
  // Nothing counted for the extent reaches screen 2 (text items do not count).
  EXPECT_EQ(extent, 1);
  EXPECT_EQ(page.Count(PageArray::TextItems), 0);
}

TEST(Trimming, NothingOnScreenOneGivesExtentOneWithTheFlag) {
  pagerec page;
  // A choice list without products whose tenth column is 0 sets the flag by itself; its
  // one column on screen 0 reaches no screen.
  page.SetCount(PageArray::CataAttributes, 1);
  page.CataAttributes().SetColumnSize(1, 1);
  int32_t extent = 0;
  TrimPageForSession(page, Session(0, {}), 1, extent);
  EXPECT_EQ(extent, 1);

  pagerec whole;
  whole.SetCount(PageArray::CataAttributes, 1);
  for (int c = 1; c <= 10; ++c) whole.CataAttributes().SetColumnSize(c, 1);
  TrimPageForSession(whole, Session(0, {}), 1, extent);
  EXPECT_EQ(extent, 0);
}

TEST(Trimming, ChoiceListScreenSpan) {
  // First screen 2, three columns in use, two screens between products, 3 products
  // cut to 2: the last screen is 2 + 3 - 1 + (3 + 2) x 1 = 9.
  pagerec page;
  page.SetCount(PageArray::CataAttributes, 1);
  core::CataAttributesView e = page.CataAttributes();
  e.SetFirstScreen(2);
  e.SetProductCount(3);
  e.SetProductGap(2);
  for (int c = 1; c <= 3; ++c) e.SetColumnSize(c, 4);
  const ProductRule limits = ProductRuleFor(Session(2, {}), 1);
  const pagerec ref = page;
  EXPECT_TRUE(PageNeededExtent(page, ref, limits, 9));
  EXPECT_FALSE(PageNeededExtent(page, ref, limits, 10));
  EXPECT_EQ(e.ProductCount(), 2);
}

TEST(Trimming, ScaleBlockColumnsFitTheProducts) {
  pagerec page;
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetProductCount(7);
  for (int r = 1; r <= 4; ++r) b.SetRowTable(r, 2);
  const pagerec ref = page;
  PageNeededExtent(page, ref, ProductRuleFor(Session(5, {}), 1), 1);
  EXPECT_EQ(b.ProductCount(), 5);
  EXPECT_EQ(b.RowTable(1), 2);
  EXPECT_EQ(b.RowTable(2), 2);
  EXPECT_EQ(b.RowTable(3), 1);
  EXPECT_EQ(b.RowTable(4), 0);

  // Fewer products than the first column: the first column takes them all.
  b.SetRowTable(1, 9);
  PageNeededExtent(page, ref, ProductRuleFor(Session(5, {}), 1), 1);
  EXPECT_EQ(b.RowTable(1), 5);
  EXPECT_EQ(b.RowTable(2), 0);
}

TEST(Trimming, MaxGridElementIndex) {
  pagerec page;
  core::ScaleBlockView b = page.ScaleBlock();
  EXPECT_EQ(MaxGridElementIndex(b), 1);
  b.SetRowTable(1, 1);
  b.SetRowTable(2, 1);     // two rows
  b.SetColumnTable(1, 3);  // one column
  b.SetSecondCell(1, 2);
  b.SetSecondCell(2, 4);
  b.SetSecondCell(3, 9);  // outside the 2 x 1 grid
  EXPECT_EQ(MaxGridElementIndex(b), 4);
}

TEST(Trimming, BlockSizeOfTheCurrentBlock) {
  pagerec page;
  page.SetCount(PageArray::MediaItems, 2);
  page.MediaItems(1).SetEntryCount(6);
  page.MediaItems(2).SetEntryCount(5);
  int32_t extent = 0;
  TrimPageForSession(page, Session(0, {4, 6, 6}), 2, extent);
  EXPECT_EQ(page.MediaItems(1).EntryCount(), 6);
  EXPECT_EQ(page.MediaItems(2).EntryCount(), 5);
  TrimPageForSession(page, Session(0, {4, 6, 6}), 1, extent);
  EXPECT_EQ(page.MediaItems(1).EntryCount(), 4);
  EXPECT_EQ(page.MediaItems(2).EntryCount(), 5);
}

}  // namespace
}  // namespace vorn::session
