// The check tree's rules: limits, exclusions, radio groups, events, images, colours;
// and the attribute hierarchy built from paths.
#include "controls/checktree.h"

#include <gtest/gtest.h>

#include "controls/hierarchy.h"
#include "platform/cp1252.h"

namespace vorn::controls {
namespace {

// group
//   a, b, c
//   sub
//     x, y
struct Fixture {
  explicit Fixture(TtkCheckCountMode mode = TtkCheckCountMode::ccSibling) {
    tree.CountMode = mode;
    group = &tree.AddChild(nullptr, "group");
    a = &tree.AddChild(group, "a");
    b = &tree.AddChild(group, "b");
    c = &tree.AddChild(group, "c");
    sub = &tree.AddChild(group, "sub");
    x = &tree.AddChild(sub, "x");
    y = &tree.AddChild(sub, "y");
  }
  std::string Checked() const {
    std::string out;
    for (auto* n : tree.AllNodes()) {
      if (n->Checked()) out += (out.empty() ? "" : ",") + n->Text();
    }
    return out;
  }
  TtkCheckTree tree;
  TtkCheckNode *group, *a, *b, *c, *sub, *x, *y;
};

TEST(CheckTree, SiblingLimitAndCheckingTheParent) {
  Fixture f;
  f.group->SetMaxCheck(2);
  f.a->SetChecked(true);
  f.b->SetChecked(true);
  f.c->SetChecked(true);  // a third child is refused
  EXPECT_EQ(f.Checked(), "a,b");
  EXPECT_EQ(f.group->CheckCount(), 0);
  EXPECT_EQ(f.group->CheckedChildCount(), 2);
  EXPECT_EQ(f.group->ImageIndex(), 2);  // greyed: something inside is checked
  EXPECT_EQ(f.a->ImageIndex(), 0);
  EXPECT_EQ(f.c->ImageIndex(), 1);

  // In ccSibling a checked attribute of a subgroup does not count toward the group.
  f.a->SetChecked(false);
  f.x->SetChecked(true);
  f.c->SetChecked(true);
  EXPECT_EQ(f.Checked(), "b,c,x");

  f.group->SetChecked(true);  // checking the group clears everything inside it
  EXPECT_EQ(f.Checked(), "group");
  EXPECT_EQ(f.group->ImageIndex(), 0);
  for (auto* n : {f.a, f.b, f.c, f.sub, f.x, f.y}) EXPECT_EQ(n->ImageIndex(), 3) << n->Text();

  f.x->SetChecked(true);  // checking an attribute clears the groups above it
  EXPECT_EQ(f.Checked(), "x");
  EXPECT_EQ(f.group->ImageIndex(), 2);
  EXPECT_EQ(f.sub->ImageIndex(), 2);
  EXPECT_EQ(f.a->ImageIndex(), 1);  // the group's unchecking showed its descendants again

  f.x->SetChecked(false);
  EXPECT_EQ(f.group->ImageIndex(), 1);
  EXPECT_EQ(f.tree.CheckCount(), 0);
}

TEST(CheckTree, CountModes) {
  struct Case {
    TtkCheckCountMode mode;
    bool third_allowed;  // a and x, y checked, group limit 2: may b be checked?
    int group_count;
  } cases[] = {
      {TtkCheckCountMode::ccSibling, true, 1},
      {TtkCheckCountMode::ccSiblingGray, false, 2},  // the subgroup counts as one
      {TtkCheckCountMode::ccAll, false, 3},          // every attribute below counts
  };
  for (const auto& c : cases) {
    Fixture f(c.mode);
    f.group->SetMaxCheck(3);
    f.a->SetChecked(true);
    f.x->SetChecked(true);
    f.y->SetChecked(true);
    EXPECT_EQ(f.group->CheckedChildCount(), c.group_count) << int(c.mode);
    f.group->SetMaxCheck(2);
    f.b->SetChecked(true);
    EXPECT_EQ(f.b->Checked(), c.third_allowed) << int(c.mode);
    // A node with a checked descendant may be checked in the counting modes.
    EXPECT_EQ(f.sub->CanCheck(), c.mode != TtkCheckCountMode::ccSibling);
  }
  // ccAll also checks the limit of the grandparent.
  Fixture f(TtkCheckCountMode::ccAll);
  f.group->SetMaxCheck(1);
  f.a->SetChecked(true);
  f.x->SetChecked(true);
  EXPECT_EQ(f.Checked(), "a");
  Fixture s(TtkCheckCountMode::ccSibling);
  s.group->SetMaxCheck(1);
  s.a->SetChecked(true);
  s.x->SetChecked(true);
  EXPECT_EQ(s.Checked(), "a,x");
}

TEST(CheckTree, TreeLimitLeavesRoomForWhatACheckReleases) {
  Fixture f;
  f.tree.MaxCheck = 1;
  f.sub->SetChecked(true);
  f.a->SetChecked(true);
  EXPECT_EQ(f.Checked(), "sub");  // no other node
  f.x->SetChecked(true);          // its child: the checked one is unchecked on the way
  EXPECT_EQ(f.Checked(), "x");
  f.sub->SetChecked(true);  // its parent
  EXPECT_EQ(f.Checked(), "sub");
  f.tree.MaxCheck = 0;
  f.sub->SetChecked(false);
  f.a->SetChecked(true);
  EXPECT_EQ(f.Checked(), "");
  // A node limit of 0 makes the node itself uncheckable.
  f.tree.MaxCheck = -1;
  f.a->SetMaxCheck(0);
  EXPECT_FALSE(f.a->CanCheck());
}

TEST(CheckTree, RadioChildrenAndEvents) {
  Fixture f;
  f.group->SetRadioChilds(true);
  auto& r1 = f.tree.AddChild(f.group, "r1");
  auto& r2 = f.tree.AddChild(f.group, "r2");
  EXPECT_EQ(r1.CheckImageBase(), 4);
  EXPECT_EQ(r1.ImageIndex(), 5);
  std::vector<std::string> events;
  f.tree.BeforeCheck = [&](TtkCheckTree&, TtkCheckNode& n, bool& v) {
    events.push_back("tree before " + n.Text() + (v ? "+" : "-"));
  };
  f.tree.AfterCheck = [&](TtkCheckTree&, TtkCheckNode& n) {
    events.push_back("tree after " + n.Text());
  };
  for (auto* n : {&r1, &r2}) {
    n->BeforeCheck = [&](TtkCheckNode& s, bool&) { events.push_back("before " + s.Text()); };
    n->AfterCheck = [&](TtkCheckNode& s) { events.push_back("after " + s.Text()); };
  }
  r1.SetChecked(true);
  EXPECT_EQ(r1.ImageIndex(), 4);
  events.clear();
  r2.SetChecked(true);
  EXPECT_EQ(f.Checked(), "r2");
  EXPECT_EQ(r1.ImageIndex(), 5);
  EXPECT_EQ(events, (std::vector<std::string>{"tree before r2+", "before r2", "tree before r1-",
                                              "before r1", "tree after r1", "after r1",
                                              "tree after r2", "after r2"}));

  // A handler that sets the value back cancels the change without any image change.
  events.clear();
  r1.BeforeCheck = [](TtkCheckNode&, bool& v) { v = false; };
  r1.SetChecked(true);
  EXPECT_EQ(f.Checked(), "r2");
  EXPECT_EQ(r1.ImageIndex(), 5);
  EXPECT_EQ(r2.ImageIndex(), 4);
  EXPECT_EQ(events, (std::vector<std::string>{"tree before r1+"}));
}

TEST(CheckTree, NestedChangesReportAndAFailingHandlerEndsTheChange) {
  Fixture f;
  std::vector<std::string> after;
  for (auto* n : f.tree.AllNodes()) {
    n->AfterCheck = [&](TtkCheckNode& s) {
      // Nested changes report while the group's change is under way; the group's own
      // report comes after it.
      after.push_back(s.Text() + (s.Checked() ? "+" : "-") +
                      (f.tree.ProcessingNode() ? "" : " done"));
    };
  }
  f.a->SetChecked(true);
  f.x->SetChecked(true);
  after.clear();
  f.group->SetChecked(true);
  EXPECT_EQ(after, (std::vector<std::string>{"a-", "x-", "group+ done"}));

  f.a->AfterCheck = [](TtkCheckNode&) { throw std::runtime_error("handler"); };
  after.clear();
  EXPECT_THROW(f.a->SetChecked(true), std::runtime_error);
  EXPECT_EQ(f.tree.ProcessingNode(), nullptr);
  EXPECT_TRUE(f.a->Checked());
  EXPECT_EQ(after, (std::vector<std::string>{"group-"}));  // before a's own report raised
}

TEST(CheckTree, NodesThatCannotBeCheckedShowNoCheckImage) {
  Fixture f;
  f.sub->SetCheckable(false);
  EXPECT_EQ(f.sub->ImageIndex(), -1);
  f.sub->SetImageIndex(1);
  EXPECT_EQ(f.sub->ImageIndex(), -1);
  f.sub->SetImageIndex(9);  // not a check image: kept
  EXPECT_EQ(f.sub->ImageIndex(), 9);
  f.sub->SetChecked(true);
  EXPECT_FALSE(f.sub->Checked());

  f.group->SetRadioChilds(true);
  auto& radio = f.tree.AddChild(f.group, "r");
  radio.SetCheckable(false);
  EXPECT_EQ(radio.ImageIndex(), 3);
  radio.SetImageIndex(4);
  EXPECT_EQ(radio.ImageIndex(), 3);

  f.group->SetChildrenCheckable(false);
  for (auto* n : {f.a, f.x, f.y}) EXPECT_FALSE(n->Checkable());
  f.group->SetChecked(true);        // greying its children shows no check image either
  EXPECT_EQ(f.a->ImageIndex(), 3);  // base 4 - 1 under the radio parent
  EXPECT_EQ(f.x->ImageIndex(), -1);
}

TEST(CheckTree, ColoursAndBlends) {
  Fixture f;
  f.tree.BackgroundColor = 0x00F0F0F0;
  EXPECT_EQ(f.x->Color(), 0x00F0F0F0);
  f.group->SetColor(255);
  EXPECT_EQ(f.x->Color(), 255);
  f.sub->SetColor(0xFF00);
  EXPECT_EQ(f.x->Color(), 0xFF00);
  EXPECT_EQ(f.x->ParentColor(), 0xFF00);
  EXPECT_EQ(f.sub->ParentColor(), 255);
  EXPECT_EQ(f.x->Level(), 2);
  EXPECT_EQ(f.b->NextSibling(), f.c);
  EXPECT_EQ(f.sub->NextSibling(), nullptr);

  struct Case {
    int32_t a, b;
    int weight;
    int32_t out;
  } cases[] = {
      {0x000000, 0xFFFFFF, 1, 0x808080},  // 127.5 rounds to the even 128
      {0x0000FF, 0x000000, 1, 0x000080},      {0x000003, 0x000000, 1, 0x000002},  // 1.5 -> 2
      {0x000005, 0x000000, 1, 0x000002},                                          // 2.5 -> 2
      {0x102030, 0x000000, 0, 0x102030},      {0x000000, 0x0000FF, 3, 0x0000BF},  // 191.25
      {0x123456, 0x654321, -1, kNoNodeColor},
  };
  for (const auto& c : cases) EXPECT_EQ(BlendColors(c.a, c.b, c.weight), c.out) << c.weight;
}

TEST(AttributeHierarchy, PathsBecomeGroups) {
  TtkHierItems items;
  std::vector<std::u16string> captions = {u"X", u"B", u"sweet", u"Salty", u"alone", u"deep", u""};
  std::vector<std::u16string> paths = {u"A,B", u"A", u"Taste", u"taste,", u"", u"1,2,3,4,5,6,7"};
  items.BuildHierarchy(captions, paths, 6);
  std::string shape;
  std::function<void(const std::vector<TtkHierItem*>&, int)> dump =
      [&](const std::vector<TtkHierItem*>& list, int depth) {
        for (auto* item : list) {
          shape += std::string(size_t(depth), ' ') + platform::Utf16ToUtf8(item->Caption) + "=" +
                   std::to_string(item->Value) + "\n";
          dump(item->Children, depth + 1);
        }
      };
  dump(items.Roots(), 0);
  EXPECT_EQ(shape,
            "A=0\n"
            " B=2\n"
            "  X=1\n"
            "Taste=0\n"
            " sweet=3\n"
            " =0\n"
            "  Salty=4\n"
            "alone=5\n"
            "1=0\n"
            " 2=0\n"
            "  3=0\n"
            "   4=0\n"
            "    5=0\n"
            "     deep=6\n");

  TtkCheckTree tree;
  std::vector<std::tuple<std::string, int, int, int>> calls;
  items.FillTreeView(tree, 7, 9, [&](TtkCheckNode& node, int first, int second, int value) {
    calls.emplace_back(node.Text(), first, second, value);
    EXPECT_TRUE(node.Children().empty());  // before its children
  });
  ASSERT_EQ(calls.size(), 14u);
  EXPECT_EQ(calls[0], std::make_tuple(std::string("A"), 7, 9, 0));
  EXPECT_EQ(calls[2], std::make_tuple(std::string("X"), 7, 9, 1));
  EXPECT_EQ(tree.Roots().size(), 4u);
  EXPECT_EQ(tree.Roots()[0]->Children()[0]->Children()[0]->Text(), "X");

  items.BuildHierarchy({}, {}, 0);
  EXPECT_TRUE(items.Roots().empty());
  items.BuildHierarchy({u"\u00C9t\u00E9", u"x"}, {u"", u"\u00E9T\u00C9"}, 5);  // count clamped
  ASSERT_EQ(items.Roots().size(), 2u);
  EXPECT_EQ(items.Roots()[1]->Caption, u"\u00E9T\u00C9");  // a new group: the attribute
  EXPECT_TRUE(HierCaptionsEqual(u"\u00C9T\u00C9 \u0100\u0416", u"\u00E9t\u00E9 \u0101\u0436"));
  EXPECT_FALSE(HierCaptionsEqual(u"a", u"b"));
}

}  // namespace
}  // namespace vorn::controls
