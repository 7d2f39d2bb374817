// The check tree on screen: nodes follow the model, presses toggle where HitChecks
// says, hints, and the coloured rows and level bands.
#include "controls/qt/check_tree_view.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "controls/hierarchy.h"
#include "support/qt_app.h"

namespace vorn::controls {
namespace {

class CheckTreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.resize(400, 300);
    view_.SetIndent(20);
    TtkHierItems items;
    items.BuildHierarchy({u"sweet", u"bitter", u"alone"}, {u"Taste", u"Taste"}, 3);
    items.FillTreeView(view_.Tree(), 1, 2, [](TtkCheckNode& node, int, int, int value) {
      if (value == 0) node.SetCheckable(false);
      node.Tag = value;
    });
    view_.expandAll();
    view_.show();
    taste_ = view_.Tree().Roots()[0].get();
    sweet_ = taste_->Children()[0].get();
    alone_ = view_.Tree().Roots()[1].get();
  }
  QPoint At(TtkCheckNode* node, int dx) {
    QRect row = view_.RowRect(node);
    return QPoint(view_.Indent() * (node->Level() + 1) + dx, row.center().y());
  }

  QApplication& app_ = testkit::EnsureQtApp();
  TtkCheckTreeView view_;
  TtkCheckNode *taste_, *sweet_, *alone_;
};

TEST_F(CheckTreeViewTest, FollowsTheModel) {
  auto* model = view_.model();
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->rowCount(view_.IndexOf(taste_)), 2);
  EXPECT_EQ(view_.IndexOf(sweet_).data().toString(), "sweet");
  EXPECT_TRUE(view_.isExpanded(view_.IndexOf(taste_)));
  EXPECT_TRUE(taste_->Expanded());
  taste_->SetExpanded(false);
  EXPECT_FALSE(view_.isExpanded(view_.IndexOf(taste_)));
  taste_->SetExpanded(true);
  sweet_->SetText("sweet (i)");
  EXPECT_EQ(view_.IndexOf(sweet_).data().toString(), "sweet (i)");
  view_.Tree().AddChild(alone_, "new");
  EXPECT_EQ(model->rowCount(view_.IndexOf(alone_)), 1);
  view_.Tree().Clear();
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(CheckTreeViewTest, PressesToggleWhereHitChecksSays) {
  int after = 0;
  view_.Tree().AfterCheck = [&](TtkCheckTree&, TtkCheckNode&) { ++after; };
  EXPECT_EQ(view_.HitTestAt(At(sweet_, 5), nullptr), TtkCheckTreeView::htOnIcon);
  EXPECT_EQ(view_.HitTestAt(At(sweet_, 25), nullptr), TtkCheckTreeView::htOnLabel);
  EXPECT_EQ(view_.HitTestAt(At(sweet_, 300), nullptr), TtkCheckTreeView::htOnRight);
  EXPECT_EQ(view_.HitTestAt(At(taste_, -10), nullptr), TtkCheckTreeView::htOnButton);
  EXPECT_EQ(view_.HitTestAt(At(sweet_, -30), nullptr), TtkCheckTreeView::htOnIndent);

  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, At(sweet_, 5));
  EXPECT_TRUE(sweet_->Checked());
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, At(sweet_, 25));  // label: not by default
  EXPECT_TRUE(sweet_->Checked());
  view_.SetHitChecks(TtkCheckTreeView::htOnIcon | TtkCheckTreeView::htOnLabel);
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, At(sweet_, 25));
  EXPECT_FALSE(sweet_->Checked());
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, At(taste_, 5));  // a level node
  EXPECT_FALSE(taste_->Checked());
  EXPECT_EQ(after, 2);
  EXPECT_EQ(view_.CheckCount(), 0);

  // A handler that raises is logged; the press ends normally.
  alone_->AfterCheck = [](TtkCheckNode&) { throw std::runtime_error("handler"); };
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, At(alone_, 5));
  EXPECT_TRUE(alone_->Checked());
  EXPECT_EQ(view_.Tree().ProcessingNode(), nullptr);
}

// Targets a finger finds: the expanders and the check images as high as a line of the
// tree's text (twice with doubled targets), each expander inside its own level's indent,
// and a tap on an expander's corner folds or unfolds its node.
TEST_F(CheckTreeViewTest, ExpandersAndCheckImagesAsHighAsTheText) {
  for (const bool doubled : {false, true}) {
    SCOPED_TRACE(doubled ? "doubled" : "plain");
    view_.SetDoubledTargets(doubled);
    QCoreApplication::processEvents();
    const int text = view_.fontMetrics().height() * (doubled ? 2 : 1);
    const QRect button = view_.ButtonRect(taste_);
    EXPECT_GE(button.height(), text);
    EXPECT_GE(button.width(), text);
    EXPECT_GE(button.left(), 0);
    EXPECT_LE(button.right(), view_.Indent() - 1);
    EXPECT_GE(view_.IconRect(sweet_).height(), text);
    EXPECT_TRUE(view_.RowRect(sweet_).contains(view_.IconRect(sweet_)));
    EXPECT_TRUE(view_.ButtonRect(sweet_).isEmpty()) << "a node without children has none";
    for (const bool expanded : {false, true}) {
      QTest::mouseClick(view_.viewport(), Qt::LeftButton, {},
                        view_.ButtonRect(taste_).topLeft() + QPoint(1, 1));
      EXPECT_EQ(taste_->Expanded(), expanded);
    }
  }
}

TEST_F(CheckTreeViewTest, HintsOfTheNodeUnderTheMouse) {
  sweet_->SetHint("line 1\rline 2");
  EXPECT_EQ(view_.HintAt(At(sweet_, 25)), "line 1\rline 2");
  EXPECT_EQ(view_.HintAt(At(sweet_, 300)), "line 1\rline 2");
  EXPECT_EQ(view_.HintAt(At(alone_, 25)), "");   // no hint
  EXPECT_EQ(view_.HintAt(At(sweet_, -30)), "");  // not on the item
  QPoint at = At(sweet_, 25);
  QHelpEvent help(QEvent::ToolTip, at, view_.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view_.viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "line 1\rline 2");
}

TEST_F(CheckTreeViewTest, RowsAndBandsInTheNodeColours) {
  view_.SetColor(QColor(255, 255, 255));
  taste_->SetColor(0x0000FF);  // red
  sweet_->SetColor(0x00FF00);  // green
  sweet_->SetChecked(true);
  view_.SetImages({});
  QImage shot = view_.viewport()->grab().toImage();
  int y = view_.RowRect(sweet_).center().y();
  // Right of the item: the node's own colour; in the level band: its parent's.
  EXPECT_EQ(shot.pixelColor(390, y), QColor(0, 255, 0));
  EXPECT_EQ(shot.pixelColor(view_.Indent() + 2, y + 3), QColor(255, 0, 0));
  // The parent row is red from its item onwards; the root band takes the tree colour.
  int ty = view_.RowRect(taste_).center().y();
  EXPECT_EQ(shot.pixelColor(390, ty), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(2, ty + 3), QColor(255, 255, 255));
  // "bitter" inherits red; "alone" has no colour: nothing drawn behind it.
  int ay = view_.RowRect(alone_).center().y();
  EXPECT_EQ(shot.pixelColor(390, ay), QColor(255, 255, 255));
  EXPECT_EQ(view_.ImageWidth(), 16);
}

// Trees that share their built-in images (those of a page and the next) take the images
// drawn for a tree of the same style and side; a tree that differs in either draws its
// own.
TEST(CheckImageSetsTest, ATreeTakesTheImagesOfAnEqualTreeOnly) {
  testkit::EnsureQtApp();
  const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
  ASSERT_TRUE(windows);
  auto pixels = [](const TtkCheckTreeView& view) {
    std::vector<QImage> images;
    for (const QPixmap& image : view.Images()) images.push_back(image.toImage());
    return images;
  };
  const std::pair<const char*, std::function<void(TtkCheckTreeView&)>> changes[] = {
      {"doubled", [](TtkCheckTreeView& v) { v.SetDoubledTargets(true); }},
      {"font",
       [](TtkCheckTreeView& v) {
         QFont font = v.font();
         font.setPixelSize(40);
         v.setFont(font);
       }},
      {"style", [&](TtkCheckTreeView& v) { v.setStyle(windows.get()); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    auto sets = std::make_shared<CheckImageSets>();
    TtkCheckTreeView earlier;
    earlier.SetImageSets(sets);
    const std::vector<QImage> unchanged = pixels(earlier);
    TtkCheckTreeView same;
    same.SetImageSets(sets);
    ASSERT_FALSE(same.Images().empty());
    EXPECT_EQ(same.Images()[0].cacheKey(), earlier.Images()[0].cacheKey());
    EXPECT_EQ(sets->Count(), 1U);
    TtkCheckTreeView sharing;
    sharing.SetImageSets(sets);
    change(sharing);
    TtkCheckTreeView alone;
    change(alone);
    EXPECT_EQ(pixels(sharing), pixels(alone));
    EXPECT_NE(pixels(alone), unchanged) << "the change shows";
  }
}

}  // namespace
}  // namespace vorn::controls
