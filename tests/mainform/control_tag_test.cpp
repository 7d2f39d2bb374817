// Control tags as the factories make them and the handlers decode them, the grid
// positions of the factories, and the character codes of staged texts.
#include "mainform/control_tag.h"

#include <gtest/gtest.h>

#include "mainform/page_controls.h"
#include "mainform/termform.h"

namespace vorn::mainform {
namespace {

TEST(ControlTagTest, DecodingGivesBackWhatTheFactoriesPutIn) {
  static_assert(ControlTag(kKindYesNo, 1, 2) == 13 * 0x10000 + 256 + 2);
  struct Case {
    int32_t tag;
    int32_t kind, index, sub;
  };
  const Case cases[] = {
      {ControlTag(kKindYesNo, 1, 2), 13, 1, 2},
      {ControlTag(kKindRtfPopup, 3, 232), 210, 3, 232},
      // Sub beyond 255 runs into the index: kind 11, index 2, sub 300 is index 3, sub 44.
      {ControlTag(kKindListBox, 2, 300), 11, 3, 44},
      {ControlTag(kKindListBox, 3, 44), 11, 3, 44},
      {kDecorationTag, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    DecodedTag d = DecodeControlTag(c.tag);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.index, c.index);
    EXPECT_EQ(d.sub, c.sub);
  }
}

TEST(ControlTagTest, RankingItemsCarryTheirOffset) {
  int32_t tag = RankingItemTag(3, 4, 2);
  EXPECT_EQ(tag, 0x500000 + 3 * 0x10000 + 4 * 256 + 2);
  EXPECT_TRUE(IsRankingItemTag(tag));
  EXPECT_EQ(DecodeControlTag(tag).kind, kKindRankingBase + 3);
  DecodedTag d = DecodeRankingTag(tag);
  EXPECT_EQ(d.kind, 3);
  EXPECT_EQ(d.index, 4);
  EXPECT_EQ(d.sub, 2);
  EXPECT_FALSE(IsRankingItemTag(ControlTag(kKindRtfPopup, 1, 1)));
  EXPECT_FALSE(IsRankingItemTag(ControlTag(kKindYesNo, 1, 1)));
}

TEST(ControlTagTest, FindControlByTagTakesTheFirstMatch) {
  PageControls controls;
  PageControl no(ControlClass::kCheckBox, ControlTag(kKindYesNo, 1, 0));
  PageControl yes(ControlClass::kCheckBox, ControlTag(kKindYesNo, 1, 1), 7);
  PageControl again(ControlClass::kCheckBox, ControlTag(kKindYesNo, 1, 1), 9);
  for (PageControl* c : {&no, &yes, &again}) controls.Add(c);
  EXPECT_EQ(controls.Find(ControlTag(kKindYesNo, 1, 1)), &yes);
  EXPECT_EQ(controls.Find(ControlTag(kKindYesNo, 1, 1), 9), &again);
  EXPECT_EQ(controls.Find(ControlTag(kKindYesNo, 1, 2)), nullptr);
  EXPECT_EQ(controls.FindAll(ControlTag(kKindYesNo, 1, 1)).size(), 2u);
  PageControl* removed = nullptr;
  controls.OnRemove = [&](PageControl* c) { removed = c; };
  controls.Remove(&yes);
  EXPECT_EQ(removed, &yes);
  EXPECT_EQ(controls.Find(ControlTag(kKindYesNo, 1, 1)), &again);
}

TEST(ControlTagTest, GridPositions) {
  const int32_t cw = 14, ch = 15;
  EXPECT_EQ(ControlGridPosition(GridPlacement::kLabel, 10, 5, cw, ch).left, 9 * cw + 8);
  EXPECT_EQ(ControlGridPosition(GridPlacement::kTextInput, 10, 5, cw, ch).left, 10 * cw + 8)
      << "one cell further right than a label";
  // A double-high box asked for row 10 stands at the top of row 9.
  EXPECT_EQ(ControlGridPosition(GridPlacement::kLabel, 1, 10, cw, ch, true).top, 9 * ch + 22);
  EXPECT_EQ(ControlGridPosition(GridPlacement::kHalfRowBox, 2, 5, cw, ch).top, (4 * ch) / 2 + 2);
  EXPECT_EQ(ControlGridPosition(GridPlacement::kScale, 2, 5, cw, ch).top, 5 * ch + 19);
}

// A page element's control stands on the element's row whatever its size: a double-high
// one, moved a row up by its factory, covers that row and the next.
TEST(ControlTagTest, ElementPlaceKeepsTheElementsRow) {
  const int32_t cw = 14, ch = 15;
  for (const bool high : {false, true}) {
    const GridPlace at = ElementPlace(7, 4, !high, high);
    EXPECT_EQ(at.double_width, !high);
    EXPECT_EQ(at.double_height, high);
    const GridPoint p =
        ControlGridPosition(GridPlacement::kLabel, at.column, at.row, cw, ch, at.double_height);
    EXPECT_EQ(p.left, 6 * cw + 8) << high;
    EXPECT_EQ(p.top, 4 * ch + 22) << high;
  }
}

TEST(DecodeCharCodesTest, SlashDelimitedCodesBecomeCharacters) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"caf/233/", u"caf\u00e9"},
      {u"/65//66/", u"AB"},
      {u"a/1x/b", u"a/1x/b"},
      {u"//", u"//"},
      {u"50/", u"50/"},
      {u"x/8364/y", u"x\u20acy"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCharCodes(c.in), c.out);
}

}  // namespace
}  // namespace vorn::mainform
