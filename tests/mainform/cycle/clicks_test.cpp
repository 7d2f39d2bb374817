// The answer handlers: what each click records into the page state, the choice rules
// they keep and the messages they post.
#include "core/convert.h"
#include "form_fixture.h"
#include "link/exchange.h"

namespace vorn::mainform::testing {
namespace {

using link::PageState;

// Most tests follow one pattern: they fill the page state through P(), add controls whose tags say
// which element they answer, call a click handler directly or through Click, then compare the
// state and the control. Handlers that post messages change the state only when Dispatch runs the
// queue, so those tests check before and after it.
class AnswerClickTest : public FormTest {
 protected:
  void SetUp() override { FreshPage(); }
  // The tag carries kind, element and sub-number, and design_info carries what does not fit there,
  // such as a matrix row. Element numbers in tags start at 1, while the page vectors they select
  // start at 0.
  PageControl& Box(int32_t kind, int32_t index, int32_t sub, int32_t design_info = 0) {
    return Add(ControlClass::kCheckBox, ControlTag(kind, index, sub), design_info);
  }
};

// Two guards are tried one at a time with the same box. The answer must stay at 2, the code for no
// answer, and AnswerChanged at 0 until both are lifted; only then does the third click record 1.
TEST_F(AnswerClickTest, NothingIsRecordedWhileAPageIsBuiltOrAnotherClickRuns) {
  P().yesnoitem.resize(1);
  PageControl& yes = Box(kKindYesNo, 1, 1);
  form_.PageBuilt = 0;
  Click(yes, true);
  form_.PageBuilt = 1;
  form_.ClickBusy = 1;
  Click(yes, true);
  EXPECT_EQ(P().yesnoitem[0].Answer, 2);
  EXPECT_EQ(form_.AnswerChanged, 0);
  form_.ClickBusy = 0;
  Click(yes, true);
  EXPECT_EQ(P().yesnoitem[0].Answer, 1);
  EXPECT_EQ(form_.ClickBusy, 0) << "released when the click returns";
}

// Clicks five sample boxes in turn and expects the first ones to be kept, up to the number the
// test kind accepts. A refused click must leave the box, its code and the count in agreement.
TEST_F(AnswerClickTest, ChooseBetweenSamplesKeepsItsCount) {
  struct Case {
    int kind;
    int accepted;
  };
  // Kind 3 accepts three samples, so boxes 4 and 5 are refused. Kind 32 accepts one, and a later
  // tick does not replace the first: box 1 keeps the answer.
  for (Case c : {Case{3, 3}, Case{32, 1}}) {
    SCOPED_TRACE(c.kind);
    P().testitem.assign(1, {});
    auto& t = P().testitem[0];
    t.TestKind = core::TestKindCode(c.kind);
    t.CodeAnswers.assign(5, 0);
    std::vector<PageControl*> boxes;
    // The pointers are used after further boxes are added, so the form's control list must keep
    // its controls at fixed addresses.
    for (int s = 1; s <= 5; ++s) boxes.push_back(&Box(kKindChooseSamples, 1, s));
    for (int s = 0; s < 5; ++s) Click(*boxes[size_t(s)], true);
    EXPECT_EQ(t.CheckedCount, c.accepted);
    for (int s = 0; s < 5; ++s) {
      EXPECT_EQ(boxes[size_t(s)]->Checked, s < c.accepted);
      EXPECT_EQ(t.CodeAnswers[size_t(s)], s < c.accepted ? 1 : 0);
    }
    // Unticking an accepted sample gives its place back: the count goes from 3 to 2 for kind 3,
    // and from 1 to 0 for kind 32.
    Click(*boxes[0], false);
    EXPECT_EQ(t.CheckedCount, c.accepted - 1);
    EXPECT_EQ(t.CodeAnswers[0], 0);
    EXPECT_EQ(form_.CurrentElement, 1);
    // The next case adds boxes with the same tags, so the old ones are removed first.
    form_.Controls.Clear();
  }
}

// Covers elements where one box excludes its counterpart. A tick records the box's code and
// unticks the other. An untick clears the answer when the element is optional, but when it is
// required the box is ticked again and its code is recorded.
TEST_F(AnswerClickTest, ExclusiveBoxes) {
  struct Case {
    const char* name;
    // The kind and sub-number of the clicked box and of the counterpart that starts out ticked.
    // Yes and no share a kind and differ by sub-number; the pair and R-index boxes differ by kind.
    int kind, other_kind, sub, other_sub;
    bool required;
    bool checked;  // the clicked box's state after the click
    // The code for no answer depends on the element: 2 for yes/no and round robin, 99 for pair and
    // R-index. In the R-index, 2 is a real answer, maybe no.
    uint8_t expected;
  };
  const Case cases[] = {
      {"yes", kKindYesNo, kKindYesNo, 1, 0, false, true, 1},
      {"no", kKindYesNo, kKindYesNo, 0, 1, true, true, 0},
      {"yes unticked, not required: no answer", kKindYesNo, kKindYesNo, 1, 0, false, false, 2},
      {"yes unticked, required: stays yes", kKindYesNo, kKindYesNo, 1, 0, true, false, 1},
      {"same", kKindPairFirst, kKindPairSecond, 0, 0, false, true, 1},
      {"different", kKindPairSecond, kKindPairFirst, 0, 0, false, true, 0},
      {"pair unticked, not required", kKindPairSecond, kKindPairFirst, 0, 0, false, false, 99},
      {"maybe no", kKindRIndexMaybeNo, kKindRIndexCertainlyYes, 0, 0, true, true, 2},
      {"R-index unticked, not required", kKindRIndexCertainlyNo, kKindRIndexMaybeYes, 0, 0, false,
       false, 99},
      {"round robin first code", kKindRoundRobinFirst, kKindRoundRobinSecond, 2, 2, false, true, 1},
      {"round robin second code", kKindRoundRobinSecond, kKindRoundRobinFirst, 2, 2, true, true, 0},
      {"round robin unticked, not required", kKindRoundRobinFirst, kKindRoundRobinSecond, 2, 2,
       false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_.Controls.Clear();
    FreshPage();
    // The letter O in the Required byte marks an element that must be answered; 0 leaves it
    // optional.
    uint8_t required = c.required ? 'O' : 0;
    P().yesnoitem.assign(1, {});
    P().yesnoitem[0].Required = required;
    P().testitem.assign(1, {});
    P().testitem[0].Required = required;
    P().roundrobin.assign(1, {});
    P().roundrobin[0].Required = required;
    // All three pairs start as unanswered. The round robin boxes carry sub-number 2, so their
    // click must land in PairAnswer[1].
    P().roundrobin[0].PairAnswer = {2, 2, 2};
    PageControl& other = Box(c.other_kind, 1, c.other_sub);
    // Ticking the counterpart beforehand shows both outcomes: an answer unticks it, while a
    // cleared answer leaves it as it was.
    other.Checked = true;
    PageControl& box = Box(c.kind, 1, c.sub);
    Click(box, c.checked);
    uint8_t answer = c.kind == kKindYesNo ? P().yesnoitem[0].Answer
                     : (c.kind == kKindRoundRobinFirst || c.kind == kKindRoundRobinSecond)
                         ? P().roundrobin[0].PairAnswer[1]
                         : P().testitem[0].Answer;
    EXPECT_EQ(answer, c.expected);
    // An untick on a required element counts as answered, because the handler ticks the box again.
    bool answered = c.checked || c.required;
    EXPECT_EQ(box.Checked, answered);
    EXPECT_EQ(other.Checked, !answered) << "the other box is unticked by an answer";
  }
}

// The entry's TextKind decides where the edit's text goes: narrow entries store single-byte
// characters cut at 255, wide entries keep UTF-16 in WideText.
TEST_F(AnswerClickTest, TextEntriesTakeTheEditText) {
  P().en_tx.resize(2);
  P().en_tx[1].TextKind = core::TextInputKind::kWide;
  PageControl& narrow = Add(ControlClass::kEdit, ControlTag(kKindTextInput, 0, 1));
  // These 304 characters exceed the narrow limit, so 255 remain. The accented letter must become
  // the single byte E9, not a two-byte UTF-8 sequence.
  narrow.Text = u"caf\u00e9" + std::u16string(300, u'x');
  form_.AnswerControlClick(narrow);
  EXPECT_EQ(P().en_tx[0].Text.size(), 255u);
  EXPECT_EQ(P().en_tx[0].Text.substr(0, 4), "caf\xe9");
  PageControl& wide = Add(ControlClass::kEdit, ControlTag(kKindTextInput, 0, 2));
  wide.Text = u"\u0416";
  form_.AnswerControlClick(wide);
  EXPECT_EQ(P().en_tx[1].WideText, u"\u0416");
}

// The edit's sub-number is the rank and its text is the code of the sample given that rank. Ranks
// is indexed by sample, so the handler looks the typed code up in Codes and writes the rank at
// that position.
TEST_F(AnswerClickTest, RankEditsTypeCodes) {
  P().rankitem.resize(1);
  auto& r = P().rankitem[0];
  r.Count = 3;
  r.Codes = {"101", "102", "203"};
  r.Ranks = {2, 0, 0};
  PageControl& first = Add(ControlClass::kEdit, ControlTag(kKindRankEdit, 1, 1));
  PageControl& second = Add(ControlClass::kEdit, ControlTag(kKindRankEdit, 1, 2));
  // Matches the starting Ranks, where sample 101 holds rank 2. That rank must survive both clicks
  // on the first edit.
  second.Text = u"101";
  first.Text = u" 203 ";
  form_.AnswerControlClick(first);
  // Code 203, found once the blanks around it are dropped, is the third sample, so rank 1 goes to
  // Ranks[2].
  EXPECT_EQ(r.Ranks, (std::vector<uint8_t>{2, 0, 1}));
  EXPECT_FALSE(first.TextRed);
  first.Text = u"999";
  form_.AnswerControlClick(first);
  // An unknown code also takes rank 1 away from sample 203, so no earlier entry lingers behind the
  // red text.
  EXPECT_EQ(r.Ranks, (std::vector<uint8_t>{2, 0, 0}));
  EXPECT_TRUE(first.TextRed);
}

// The whole list holds one chosen entry, numbered from 1, with 0 for none. A tick replaces the
// previous choice and unticks its box, even when the two boxes have different index values in
// their tags.
TEST_F(AnswerClickTest, AttributeListSingleChoice) {
  link::ChoiceList list;
  list.ListMode = core::ChoiceListMode::kSingleChoice;
  P().ch_att2 = {list};
  PageControl& five = Box(kKindListBox, 0, 5);
  // Entry numbers above 255 are split over the tag: 1 x 256 + 44 = 300.
  PageControl& big = Box(kKindListBox, 1, 44);  // entry 300
  Click(five, true);
  EXPECT_EQ(P().ListChosenEntry, 5);
  Click(big, true);
  EXPECT_EQ(P().ListChosenEntry, 300);
  EXPECT_FALSE(five.Checked);
  Click(big, false);
  EXPECT_EQ(P().ListChosenEntry, 0);
  EXPECT_FALSE(big.Checked);
  PageControl& combo = Add(ControlClass::kComboBox, ControlTag(kKindListCombo, 0, 0));
  // ItemIndex counts from 0 and entries from 1, so index 6 is entry 7.
  combo.ItemIndex = 6;
  form_.AnswerControlClick(combo);
  EXPECT_EQ(P().ListChosenEntry, 7);
}

// Here the tag's index is the product and its sub-number the entry, so ticks land in
// ListPresets[product - 1][entry - 1]. The limit applies to each product's own row.
TEST_F(AnswerClickTest, AttributeListMultipleChoiceKeepsItsMaximum) {
  link::ChoiceList list;
  list.ItemCount = 4;
  list.ProductCount = 2;
  list.Option1 = 2;  // at most two per product
  P().ch_att2 = {list};
  P().ListPresets.assign(2, std::vector<uint8_t>(4, 0));
  std::vector<PageControl*> boxes;
  for (int l = 1; l <= 3; ++l) boxes.push_back(&Box(kKindListBox, 2, l));
  for (PageControl* box : boxes) Click(*box, true);
  EXPECT_EQ(P().ListPresets[1], (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_FALSE(boxes[2]->Checked);
  EXPECT_EQ(form_.CurrentElement, 2);
  // Freeing entry 1 brings product 2 back below its limit of two, so entry 3, refused before, is
  // now accepted.
  Click(*boxes[0], false);
  Click(*boxes[2], true);
  EXPECT_EQ(P().ListPresets[1], (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(P().ListPresets[0], (std::vector<uint8_t>(4, 0)));
}

// A matrix box finds its cell from the block in the tag's index, the item's high part in the
// sub-number, and the row and the item's low part in DesignInfo. The layout then decides whether a
// row takes several answers or one.
TEST_F(AnswerClickTest, MatrixBoxes) {
  auto block = [](core::CataLayout layout) {
    link::CataBlock b;
    b.Layout = layout;
    b.MaxCheck = 2;
    b.ItemCount = 300;
    // One byte per item in each of two rows. The 300 items make the item number need more than its
    // low byte.
    b.Answers.assign(2, std::vector<uint8_t>(300, 0));
    return b;
  };
  // Row 2 of block 1; item 257 is sub 1 with 1 in DesignInfo's low byte.
  auto cell_box = [&](int item) { return &Box(kKindCataBox, 1, item / 256, 2 * 256 + item % 256); };
  P().catablock = {block(core::CataLayout::kCheckBoxes)};
  auto& row = P().catablock[0].Answers[1];
  PageControl* a = cell_box(1);
  // Items 1 and 257 have the same DesignInfo, 2 x 256 + 1 = 513, and differ only in the tag's
  // sub-number. Ignoring that number would put both ticks in row[0].
  PageControl* b = cell_box(257);
  PageControl* c = cell_box(3);
  for (PageControl* box : {a, b, c}) {
    // CataMatrixBoxClick reads the state the box has after the click, so it is set by hand before
    // each direct call.
    box->Checked = true;
    form_.CataMatrixBoxClick(*box);
  }
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[256], 1);
  EXPECT_EQ(row[2], 0) << "the row holds its maximum";
  EXPECT_FALSE(c->Checked);
  EXPECT_EQ(P().catablock[0].Answers[0], std::vector<uint8_t>(300, 0));

  P().catablock = {block(core::CataLayout::kDropDownList)};  // one answer per row
  // Taken again because assigning catablock may invalidate the earlier reference to its row.
  auto& single = P().catablock[0].Answers[1];
  for (PageControl* box : {a, c}) {
    box->Checked = true;
    form_.CataMatrixBoxClick(*box);
  }
  // MaxCheck is still 2, yet item 3 replaces item 1: this layout overrides the maximum with a
  // single answer.
  EXPECT_EQ(single[0], 0);
  EXPECT_EQ(single[2], 1);

  // The drop-down list of a block: its question in DesignInfo, its selection the answer.
  PageControl& list = Add(ControlClass::kComboBox, ControlTag(kKindCataBox, 1, 0), 2);
  list.ItemIndex = 4;
  form_.AnswerControlClick(list);
  // ItemIndex 4 is the fifth item, stored at index 4, and it replaces the item 3 answer left by
  // the box click.
  EXPECT_EQ(single[4], 1);
  EXPECT_EQ(single[2], 0);
  // Escape empties the row and the list's selection, and the true result reports the key as
  // handled. Enter, key 13, is left to others.
  EXPECT_TRUE(form_.CheckListKeyDown(list, 27));
  EXPECT_EQ(single, std::vector<uint8_t>(300, 0));
  EXPECT_EQ(list.ItemIndex, -1);
  EXPECT_FALSE(form_.CheckListKeyDown(list, 13));
}

// Two limits apply together to ticks in the grid, one per group and one per grid column, while a
// radio button allows a single answer in the row.
TEST_F(AnswerClickTest, GridBoxesKeepTheirLimits) {
  link::CataBlock b;
  b.Layout = core::CataLayout::kTable;
  b.TableColumns = 2;
  b.FirstColumnItem = 2;
  b.MaxCheck = 1;  // per group
  b.Option3 = 2;   // per grid column
  b.ItemCount = 4;
  b.Answers.assign(1, std::vector<uint8_t>(4, 0));
  P().catablock = {b};
  auto box = [&](int item) { return &Box(kKindCataBox, 1, 0, 1 * 256 + item); };
  for (int item : {1, 2, 4}) {
    PageControl* x = box(item);
    x->Checked = true;
    form_.CataMatrixBoxClick(*x);
  }
  // Item 2 would be only the second tick, which the column limit of two permits, so it is the
  // group limit of one that refuses it. Item 4 is accepted because it lies outside item 1's group.
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{1, 0, 0, 1}));
  PageControl& radio = Add(ControlClass::kRadioButton, ControlTag(kKindCataBox, 1, 0), 256 + 3);
  radio.Checked = true;
  form_.CataMatrixBoxClick(radio);
  // Choosing item 3 by radio button clears items 1 and 4 whatever their group.
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{0, 0, 1, 0}));
}

// CellMode holds one letter per cell at (block - 1) x GroupCount + group - 1. A cell in mode P
// answers a button by posting WM_PROFILECELL, a cell in mode A only updates the current product,
// and the switch button posts a message that changes the mode.
TEST_F(AnswerClickTest, ProfileButtonsAndTheModeSwitch) {
  auto& e = P().echellem;
  P().ScaleBlockCount = 1;
  e.BlockCount = 2;
  e.GroupCount = 3;
  e.CellMode.assign(6, 'P');
  e.CellMode[5] = 'A';  // block 2, group 3
  PageControl& attribute =
      Add(ControlClass::kPictureButton, ControlTag(kKindProfileButton, 1, 7), 2);
  form_.AnswerControlClick(attribute);
  EXPECT_EQ(e.CurrentAttribute, 7);
  ASSERT_EQ(queue_.Pending(), 1u);
  EXPECT_EQ(queue_.Queued()[0].message, WM_PROFILECELL);
  EXPECT_EQ(queue_.Queued()[0].wparam, 0);
  // The low word is the group and the high word the block: group 2 of block 1. The zero wparam
  // marks a message that must not switch the mode.
  EXPECT_EQ(queue_.Queued()[0].lparam, 2 + 0x10000);
  Dispatch();
  EXPECT_EQ(e.CellMode[1], 'P') << "no switch asked";

  PageControl& product = Add(ControlClass::kPictureButton, ControlTag(kKindProfileButton, 2, 9), 3);
  form_.AnswerControlClick(product);
  EXPECT_EQ(e.CurrentProduct, 9);
  EXPECT_EQ(queue_.Pending(), 0u) << "mode A re-points the scales without a rebuild";

  PageControl& swap = Add(ControlClass::kPictureButton, ControlTag(kKindProfileSwitch, 2, 3));
  form_.AnswerControlClick(swap);
  EXPECT_EQ(queue_.Queued()[0].lparam, 3 + 2 * 0x10000);
  Dispatch();
  EXPECT_EQ(e.CellMode[5], 'P');
}

// Drag, key and menu handlers all post the new rank instead of writing it, so Ranks is compared
// only after Dispatch. The first tag number is the ranking element, and a drop is accepted only
// from a sample onto another item of the same element.
TEST_F(AnswerClickTest, RankingItemsPostTheNewRanks) {
  P().rankitem.resize(3);
  auto& r = P().rankitem[2];
  r.Count = 5;
  r.Ranks = {1, 2, 0, 0, 3};
  r.Codes.assign(5, "101");
  PageControl sample(ControlClass::kRankingItem, RankingItemTag(3, 4, 0));
  PageControl rank_two(ControlClass::kRankingItem, RankingItemTag(3, kRankNumberItem, 2));
  PageControl other(ControlClass::kRankingItem, RankingItemTag(2, 1, 1));
  EXPECT_TRUE(form_.RankItemDragOver(sample, rank_two));
  EXPECT_FALSE(form_.RankItemDragOver(rank_two, sample)) << "a rank number is not dragged";
  EXPECT_FALSE(form_.RankItemDragOver(sample, sample));
  EXPECT_FALSE(form_.RankItemDragOver(sample, other));

  form_.RankItemDragDrop(sample, rank_two);
  ASSERT_EQ(queue_.Pending(), 1u);
  EXPECT_EQ(queue_.Queued()[0].message, WM_RANKCHANGED);
  EXPECT_EQ(queue_.Queued()[0].wparam, 3);
  EXPECT_EQ(r.Ranks[3], 0) << "the ranks change when the message runs";
  Dispatch();
  // Sample 4 takes rank 2 while sample 2 keeps it, so a drop may create a tie.
  EXPECT_EQ(r.Ranks, (std::vector<uint8_t>{1, 2, 0, 2, 3}));

  form_.RankItemKeyPress(sample, u'7');  // beyond the 5 samples
  EXPECT_EQ(queue_.Pending(), 0u);
  form_.RankItemKeyPress(sample, 27);  // Escape clears
  Dispatch();
  EXPECT_EQ(r.Ranks[3], 0);
  form_.Reset2Click(sample, 5);
  Dispatch();
  EXPECT_EQ(r.Ranks[3], 5);
}

// A letter button selects the entries beginning with that letter, clears the chosen entry and
// shows the first window of them. Next and previous then move through that letter's entries only.
TEST_F(AnswerClickTest, LetterIndexedListPagesItsEntries) {
  link::ChoiceList list;
  list.ListMode = core::ChoiceListMode::kLetterChoice;
  list.Row = 10;
  for (int k = 0; k < 50; ++k)
    list.Items.push_back(P().AddText(u"a" + std::u16string(1, char16_t(u'0' + k % 10))));
  list.Items.push_back(P().AddText(u"b1"));
  list.ItemCount = int32_t(list.Items.size());
  P().ch_att2 = {list};
  P().ListChosenEntry = 3;
  PageControl& a = Add(ControlClass::kSpeedButton, ControlTag(kKindLetterButton, 1, 0));
  form_.AnswerControlClick(a);
  EXPECT_EQ(P().ListLetter, 1);
  EXPECT_EQ(P().ListChosenEntry, 0);
  // Counts the windows after the first: 50 entries at 26 a window leave 24 for one more.
  EXPECT_EQ(P().ListMorePages, 1);
  ASSERT_EQ(view_.list_window.entries.size(), 26u) << "46 - 2 x row 10";
  EXPECT_EQ(view_.list_window.entries.front(), 1);
  EXPECT_TRUE(view_.list_window.paged);

  PageControl& next = Add(ControlClass::kSpeedButton, ControlTag(kKindListNext, 0, 0));
  PageControl& previous = Add(ControlClass::kSpeedButton, ControlTag(kKindListPrevious, 0, 0));
  form_.AnswerControlClick(next);
  EXPECT_EQ(view_.list_window.entries.size(), 24u);
  EXPECT_EQ(view_.list_window.entries.front(), 27);
  // Emptied so that a window shown by the next click would be noticed.
  view_.list_window = {};
  form_.AnswerControlClick(next);
  EXPECT_TRUE(view_.list_window.entries.empty()) << "no window past the last";
  form_.AnswerControlClick(previous);
  // Back at entry 1, which also proves that the refused next did not advance the position;
  // otherwise this would show entry 27.
  EXPECT_EQ(view_.list_window.entries.front(), 1);

  a.Checked = false;
  form_.AnswerControlClick(a);
  EXPECT_TRUE(a.Checked) << "the current letter stays down";
  PageControl& b = Add(ControlClass::kSpeedButton, ControlTag(kKindLetterButton, 2, 0));
  form_.AnswerControlClick(b);
  // Entry numbers run over the whole list, so the single b entry is 51, after the 50 for a.
  EXPECT_EQ(view_.list_window.entries, (std::vector<int32_t>{51}));
  EXPECT_FALSE(view_.list_window.paged);
}

// One button kind serves several purposes, and the Kind of the etis entry chosen by the tag's
// index decides between recording an answer, showing the guides and calling the operator.
TEST_F(AnswerClickTest, SymbolButtonsAndPopups) {
  P().etis.resize(4);
  P().etis[0].Kind = core::SymbolButtonKind::kCheckBox;
  P().etis[1].Kind = core::SymbolButtonKind::kGuidePage;
  P().etis[2].Kind = core::SymbolButtonKind::kOperatorCall;
  PageControl& box = Box(kKindSymbolButton, 1, 0);
  Click(box, true);
  EXPECT_EQ(P().etis[0].Answer, 1);
  Click(box, false);
  EXPECT_EQ(P().etis[0].Answer, 0);
  form_.AnswerControlClick(Box(kKindSymbolButton, 2, 0));
  EXPECT_EQ(view_.guides_shown, 1);
  form_.AnswerControlClick(Box(kKindSymbolButton, 3, 0));
  EXPECT_TRUE(exchange_.Mailbox.OperatorCalled());
  form_.AnswerControlClick(Add(ControlClass::kPictureButton, ControlTag(kKindRtfPopup, 1, 4)));
  // The popup number is split over the tag like a list entry: 1 x 256 + 4 = 260.
  EXPECT_EQ(view_.popups_shown, (std::vector<int32_t>{260}));
}

// Ticking an attribute asks for its intensity, and the tick holds only if one is given. The box,
// its caption, the product's count and the stored value must change together. DesignInfo is
// product x 256 + attribute.
TEST_F(AnswerClickTest, IntensityBoxesAskForTheIntensity) {
  auto& e = P().echellem;
  P().ScaleBlockCount = 1;
  e.SectionKind = core::ScaleSectionKind::kAttributeIntensity;
  e.MaxCheck = 1;
  e.ProductCheckedCount.assign(2, 0);
  P().AttributeNames = {P().AddText(u"crisp"), P().AddText(u"hard")};
  view_.scale.Minimum = 0;
  view_.scale.Maximum = 10;
  // Product 2, attribute 1 and 2.
  PageControl& crisp =
      Add(ControlClass::kCheckBox, ControlTag(kKindIntensityBox, 1, 0), 2 * 256 + 1);
  PageControl& hard =
      Add(ControlClass::kCheckBox, ControlTag(kKindIntensityBox, 1, 0), 2 * 256 + 2);

  view_.intensity_answer.reset();  // the panelist cancels
  crisp.Checked = true;
  form_.CheckTreeBoxClick(crisp);
  EXPECT_FALSE(crisp.Checked);
  EXPECT_EQ(e.ProductCheckedCount[1], 0);

  view_.intensity_answer = 51;
  crisp.Checked = true;
  form_.CheckTreeBoxClick(crisp);
  EXPECT_TRUE(crisp.Checked);
  EXPECT_EQ(e.ProductCheckedCount[1], 1);
  // Answer 51 on a scale from 0 to 10 is (51 - 1) / 100 x 10 = 5.00, shown in the caption with two
  // decimals.
  EXPECT_EQ(crisp.Text, u"crisp (5.00)");
  // Values lie product by product, kAttributeCapacity apart, so product 2, attribute 1 is at
  // exactly one capacity.
  EXPECT_FLOAT_EQ(P().IntensityValues[size_t(1) * link::kAttributeCapacity], 5.0f);

  int asked = view_.intensity_asked;
  hard.Checked = true;
  form_.CheckTreeBoxClick(hard);
  EXPECT_FALSE(hard.Checked) << "the product holds its maximum";
  // The limit is checked before the question, so the panelist is not asked for an intensity that
  // would be dropped.
  EXPECT_EQ(view_.intensity_asked, asked);

  view_.intensity_answer = 0;  // an intensity given back to no answer
  crisp.Checked = false;
  form_.CheckTreeBoxClick(crisp);
  EXPECT_FALSE(crisp.Checked);
  EXPECT_EQ(crisp.Text, u"crisp");
  // The count must fall again, or the product would stay full with nothing ticked.
  EXPECT_EQ(e.ProductCheckedCount[1], 0);
}

// How raw answers become intensities depends on the scale type. A numeric scale rebuilds the value
// from its two packed halves and needs no limits.
TEST_F(AnswerClickTest, IntensityValues) {
  AttributeScaleSettings numeric{core::ScaleTypeCode::kNumeric, 0, 0, 0};
  EXPECT_DOUBLE_EQ(IntensityValue(numeric, core::PackedValueLow(12.5), core::PackedValueHigh(12.5)),
                   12.5);
  AttributeScaleSettings categories{core::ScaleTypeCode::kButtons, 1, 9, 5};
  // Five categories from 1 to 9 are two apart, so the third is 1 + 2 x 2 = 5.
  EXPECT_DOUBLE_EQ(IntensityValue(categories, 3, 0), 5.0);
  AttributeScaleSettings line{core::ScaleTypeCode::kEndBars, -10, 10, 0};
  // Line answers run from 1 to 101, so 101 is the maximum and 51 the middle.
  EXPECT_DOUBLE_EQ(IntensityValue(line, 101, 0), 10.0);
  EXPECT_DOUBLE_EQ(IntensityValue(line, 51, 0), 0.0);
}

// The scale an intensity is read on is the one the session task records it on: the
// block's limits as the message ends the section with them, the attribute's own
// description over them. A block from 0 to 10 answered at 61 is 6.00 on both sides.
TEST_F(AnswerClickTest, AnAttributesScaleIsTheOneTheSessionRecordsOn) {
  link::ScaleBlock& e = P().echellem;
  e.ScaleType = core::ScaleTypeCode::kEndBars;
  e.Categories = 9;
  // Indexed by attribute number minus 1: an empty description, a full one, a type alone and one
  // that cannot be read. The type-only attribute takes its limits, -5 and 50, from AttributeValueA
  // and AttributeValueB.
  P().AttributeScales = {"", "5/4//2/8", "4", "x/3"};
  P().AttributeValueA = {0, 0, -5, 0};
  P().AttributeValueB = {0, 0, 50, 0};
  struct Case {
    int16_t lower, upper;
    int32_t attribute;
    AttributeScaleSettings scale;
    double at61;  // the intensity an answer byte of 61 stands for
  } cases[] = {
      {0, 10, 1, {core::ScaleTypeCode::kEndBars, 0, 10, 9}, 6.0},
      {0, 0, 1, {core::ScaleTypeCode::kEndBars, 0, 100, 9}, 60.0},  // no limits in the message
      {0,
       10,
       2,
       {core::ScaleTypeCode::kButtons, 2, 8, 0},
       2.0},  // type 5, categories from the third field: 0
      {0, 10, 3, {core::ScaleTypeCode::kNumeric, -5, 50, 9}, 0.0},
      {20,
       30,
       4,
       {core::ScaleTypeCode::kEndBars, 20, 30, 9},
       26.0},  // not a description: the block's scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    e.Option13 = c.lower;
    e.Option14 = c.upper;
    const AttributeScaleSettings s = AttributeScaleOf(P(), c.attribute);
    EXPECT_EQ(s.ScaleType, c.scale.ScaleType);
    EXPECT_EQ(s.Minimum, c.scale.Minimum);
    EXPECT_EQ(s.Maximum, c.scale.Maximum);
    EXPECT_EQ(s.Categories, c.scale.Categories);
    // Numeric scales are skipped because 61 is a position on a line or a category, not half of a
    // packed number. The buttons case has 0 categories and must yield its minimum, 2, without
    // dividing by the category count.
    if (s.ScaleType != core::ScaleTypeCode::kNumeric) {
      EXPECT_DOUBLE_EQ(IntensityValue(s, 61, 0), c.at61);
    }
  }
}

}  // namespace
}  // namespace vorn::mainform::testing
