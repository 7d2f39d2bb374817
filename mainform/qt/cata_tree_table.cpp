// Check-all-that-apply questions shown as a check tree or as a table, and the
// attribute-intensity section's check trees.
#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "controls/hierarchy.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/check_tree_view.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "link/mailbox.h"
#include "mainform/page_rules.h"
#include "mainform/qt/cata_section.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/section_requests.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

namespace {

// Any other RowLayout means the block has a header, and what follows it moves two rows down.
constexpr uint8_t kNoHeader = 'N';
constexpr int32_t kPanelTag = -1;

// LeadingInt: the value of the text's leading decimal digits, else the default.
int32_t LeadingInt(const std::u16string& text, int32_t fallback) {
  // Stopping after nine digits keeps the value at 999999999 or less, so it can't overflow. "12ab"
  // gives 12, while "-5" and an empty text give the fallback.
  int32_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 9; ++i) {
    value = value * 10 + (text[i] - u'0');
  }
  // The digit count decides, not the value, so a text of "0" yields 0 and not the fallback.
  return i == 0 ? fallback : value;
}

// The three separators are there even when lines are empty, so each hint keeps its line. The
// result is therefore never empty, and callers must ask AllEmpty first.
std::u16string JoinHints(const std::array<std::u16string, 4>& hints) {
  return hints[0] + u"\r" + hints[1] + u"\r" + hints[2] + u"\r" + hints[3];
}

bool AllEmpty(const std::array<std::u16string, 4>& hints) {
  for (const auto& h : hints) {
    if (!h.empty()) return false;
  }
  return true;
}

}  // namespace

// Accepting the press keeps it from travelling on to the parent widget. A press of another button
// clears the flag, so a mixed press and release is no tap.
void BoxCell::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void BoxCell::mouseReleaseEvent(QMouseEvent* event) {
  // A tap has to start and end in this cell with the left button; sliding out before letting go
  // cancels it.
  const bool tapped =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // Going through click() makes the box toggle and emit its signals as if it had been hit itself,
  // so a tap anywhere in the table cell counts.
  if (tapped && Box && Box->isEnabled()) Box->click();
}

// A check tree on its panel, from the placement row down to row 23.
controls::TtkCheckTreeView* CataSection::AddCheckTree(int32_t row, int32_t max_check) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  auto* panel = new QFrame(canvas_.Surface());
  // The bottom edge stays 5 pixels above the top of row 23, whatever the start row. With row 5 and
  // cells 20 high, the top is 122 and the height 355, which ends at 477, and row 23 starts at 482.
  panel->setGeometry(0, row * page.CellHeight + 22, canvas_.Surface()->width() - 5,
                     (23 - row) * page.CellHeight - 5);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, controls::WinColorToQColor(form_.PageColour));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
  if (settings.AttributesFont) controls::ApplyFontRef(panel, settings.AttributesFont);
  panel->show();
  canvas_.Register(panel, ControlClass::kOther, kPanelTag);
  auto* tree = new controls::TtkCheckTreeView(panel);
  tree->SetImageSets(canvas_.CheckImages());
  // The panel spans the page from its left edge; the tree on it starts where the page's
  // texts do (column 1), ends as far from the right edge, and leaves a gap above what
  // follows the panel (the page's buttons).
  const int inset =
      ControlGridPosition(GridPlacement::kLabel, 1, 0, page.CellWidth, page.CellHeight).left;
  // The panel is 5 pixels narrower than the surface, and the 5 here makes up for that. With a
  // surface of 800 and an inset of 20, the panel is 795 wide and the tree runs from 20 to 780,
  // leaving 20 on both sides.
  tree->setGeometry(panel->rect().adjusted(inset, 0, 5 - inset, -inset));
  // This limit belongs to the tree as a whole; callers set a separate one on each item's node.
  tree->SetMaxCheck(max_check);
  tree->SetIndent(10);
  tree->SetDoubledTargets(settings.DoubleSize != 0);
  tree->SetColor(controls::WinColorToQColor(form_.PageColour));
  tree->SetHitChecks(controls::TtkCheckTreeView::htOnIcon | controls::TtkCheckTreeView::htOnLabel);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->show();
  canvas_.Register(tree, ControlClass::kOther, kDecorationTag);
  return tree;
}

void CataSection::BuildCheckTree(int32_t block_number, int32_t question) {
  auto& page = form_.Page;
  auto& block = page.catablock[size_t(block_number - 1)];
  const int32_t r = SignedByte(block.QuestionRow[size_t(question - 1)]);
  // A question row of 6 puts the tree at row 3 without a header and at row 5 with one.
  const int32_t row = r - 3 + (block.RowLayout != kNoHeader ? 2 : 0);
  controls::TtkCheckTreeView* view = AddCheckTree(row, block.MaxCheck);
  const size_t b = size_t(block_number - 1);
  controls::TtkHierItems items;
  // Names and paths are parallel lists, matched by index. The count passed on is capped at 799,
  // however large ItemCount is.
  items.BuildHierarchy(link::ToStrings(page.BlockItemNames[b]),
                       link::ToStrings(page.BlockItemPaths[b]),
                       std::min<int32_t>(799, block.ItemCount));
  // A zero Option2 means no limit of its own for the nodes, so they take the block's.
  const int32_t node_limit = block.Option2 != 0 ? block.Option2 : block.MaxCheck;
  // The callback sets up one node at a time. It captures the limit by value and finds the page
  // again through form_, because the handlers it installs run long after this method has returned
  // and its locals are gone.
  items.FillTreeView(view->Tree(), block_number, question,
                     [this, node_limit](controls::TtkCheckNode& node, int k, int q, int value) {
                       auto& p = form_.Page;
                       const size_t blk = size_t(k - 1);
                       const int32_t item = value;  // the item's 0-based index + 1
                       // A node without a colour number of its own takes its parent's colour, so a
                       // parent has to be set up before its children. A top node falls back to the
                       // page colour.
                       const int32_t parent_colour =
                           node.Parent() ? node.Parent()->Color() : form_.PageColour;
                       // A value of zero or less marks a node that stands for no item: it groups
                       // others and has no answer to store.
                       if (value <= 0) {
                         node.SetCheckable(false);
                         return;
                       }
                       const size_t at = size_t(item - 1);
                       const auto& groups = p.BlockItemGroups[blk];
                       node.SetColor(LeadingInt(link::TextAt(groups, at), parent_colour));
                       auto& answers = p.catablock[blk].Answers[size_t(q - 1)];
                       std::array<std::u16string, 4> hints;
                       if (at < p.xaid[blk].size()) hints = link::ToStringArray(p.xaid[blk][at]);
                       if (!AllEmpty(hints)) {
                         node.SetHint(platform::Utf16ToCp1252(JoinHints(hints)));
                         node.SetText(node.Text() + platform::Utf16ToCp1252(u" (i)"));
                       } else {
                         node.SetHint("");
                       }
                       // The item number is split over two fields: its multiple of 256 goes into
                       // Tag, the rest into DesignInfo beside the question. Item 300 of question 2
                       // gives 1 in the tag and 2 * 256 + 44 = 556. Code that reads a node back
                       // must join both parts.
                       node.Tag = ControlTag(kKindCataBox, k, item / 256);
                       node.DesignInfo = q * 256 + item % 256;
                       node.SetMaxCheck(node_limit);
                       // The stored answer is restored before AfterCheck is installed. In the
                       // other order, showing a page again would count its old ticks a second time
                       // and flag the answers as changed.
                       if (at < answers.size() && answers[at] == 1) node.SetChecked(true);
                       node.AfterCheck = [this, k, q, item](controls::TtkCheckNode& sender) {
                         // The block is looked up by number at each tick instead of being held by
                         // reference from build time.
                         auto& blk_ref = form_.Page.catablock[size_t(k - 1)];
                         auto& row_answers = blk_ref.Answers[size_t(q - 1)];
                         if (size_t(item - 1) >= row_answers.size()) return;
                         row_answers[size_t(item - 1)] = sender.Checked() ? 1 : 0;
                         form_.AnswerChanged = 1;
                         if (size_t(q - 1) < blk_ref.PresetCount.size()) {
                           // The count moves by one per call, up for a tick and down for its
                           // removal, so it stays right as long as the handler runs once per
                           // change.
                           blk_ref.PresetCount[size_t(q - 1)] += sender.Checked() ? 1 : -1;
                         }
                         if (blk_ref.SideList) canvas_.View().RefreshRowSummary(k, q);
                       };
                     });
  // This has to follow the fill, since it goes by the ticks restored there.
  controls::ExpandToChecked(view->Tree());
  // Restored ticks ran no handler, so the summary beside the question needs this first refresh.
  if (block.SideList) canvas_.View().RefreshRowSummary(block_number, question);
}

void CataSection::BuildTable(int32_t block_number, int32_t question) {
  auto& page = form_.Page;
  auto& block = page.catablock[size_t(block_number - 1)];
  const auto& settings = state_.Settings;
  const size_t b = size_t(block_number - 1);
  const int cw = page.CellWidth, ch = page.CellHeight;
  // e is the number of box columns and f the number of box rows.
  const int32_t e = BlockGroupSize(block), f = BlockGroupCount(block);
  const int32_t s = block.RowSpacing;
  // The width is shared by the e box columns and one column of row labels. With 80 page columns
  // and e = 3, each is 20 wide and they start at columns 1, 21, 41 and 61. A remainder of the
  // division stays unused at the right.
  const int32_t E = page.PageColumns / (e + 1);
  const int32_t g = SignedByte(block.QuestionRow[size_t(question - 1)]);
  const bool header = block.RowLayout != kNoHeader;
  // In both cases the header lies s + 1 rows, one cell height, above the first box row computed
  // below. With g = 6 and s = 1, a header block has it at row 5 and boxes at rows 7 and 9; without
  // a header these are 3, 5 and 7. Change both formulas together.
  const int32_t header_row = header ? g - 1 : g - 3;
  auto cell = [&](int32_t column, int32_t row) {
    auto* frame = new BoxCell(canvas_.Surface());
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(column * cw, row * ch + 20, E * cw, (s + 1) * ch);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, controls::WinColorToQColor(form_.PageColour));
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    frame->show();
    canvas_.Register(frame, ControlClass::kOther, kPanelTag);
    return frame;
  };
  // Row labels and column heads come from one item list: items 1 to f label the rows, f + 1 to f +
  // e head the columns. With f = 4, the second column's head is item 6.
  auto item_cell = [&](int32_t column, int32_t row, int32_t item) {
    QFrame* frame = cell(column, row);
    const size_t at = size_t(item - 1);
    // A rich text item shows its own formatted text and returns early, so it gets neither a hint
    // nor the "(i)" mark.
    if (at < block.ItemIsRtf.size() && block.ItemIsRtf[at]) {
      auto* rich = new controls::ToleRtfLabel(frame, controls::ToleRtfLabel::Sizing::kWrappedInBox);
      rich->SetShrinkToFit(true);
      rich->setGeometry(frame->rect());
      rich->SetCaption(link::StringListText(page.CataLists[b][at]));
      rich->SetTransparent(true);
      for (int side = 0; side < 4; ++side) rich->Padding().Set(side, 2);
      rich->show();
      return;
    }
    std::array<std::u16string, 4> hints;
    if (at < page.xaid[b].size()) hints = link::ToStringArray(page.xaid[b][at]);
    std::u16string text = link::TextAt(page.BlockItemNames[b], at);
    auto* label = new QLabel(frame);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    if (settings.AttributesFont) controls::ApplyFontRef(label, settings.AttributesFont);
    label->setGeometry(frame->rect().adjusted(3, 3, -3, -3));
    if (!AllEmpty(hints)) {
      label->setToolTip(controls::QStringFromUtf16(JoinHints(hints)));
      text += u" (i)";
    }
    label->setText(controls::QStringFromUtf16(text));
    label->show();
  };
  cell(1, header_row);  // the corner stays empty
  for (int32_t j = 1; j <= e; ++j) item_cell(j * E + 1, header_row, f + j);
  const auto& answers = block.Answers[size_t(question - 1)];
  for (int32_t i = 1; i <= f; ++i) {
    const int32_t row = g + i * (s + 1) - 3 + (header ? 2 : 0);
    item_cell(1, row, i);
    for (int32_t j = 1; j <= e; ++j) {
      BoxCell* frame = cell(j * E + 1, row);
      // Boxes are numbered row by row from 1. With e = 3, the third box of row 2 is position 6,
      // stored at index 5 of the answers.
      const int32_t position = (i - 1) * e + j;
      const bool checked =
          size_t(position - 1) < answers.size() && answers[size_t(position - 1)] == 1;
      // The box lives inside its cell and carries the same split by 256 as the tree nodes, with
      // the position in place of the item. If the control were no button, the cast would give null
      // and the cell would ignore taps.
      frame->Box = qobject_cast<QAbstractButton*>(canvas_.AddCheckBoxControl(
          {E / 2, s + 1}, u"",
          {kKindCataBox, block_number, position / 256, question * 256 + position % 256},
          settings.AttributesFont, {}, {.checked = checked, .container = frame}));
    }
  }
}

// A product of the intensity section on this page: its code above its list (unless
// codes are hidden) and the row its list starts at; nothing on another page.
std::optional<int32_t> CataSection::PlaceIntensityProduct(int32_t k) {
  const auto& page = form_.Page;
  const auto& e = page.echellem;
  const size_t c = size_t(k - 1);
  // A product without a page entry is treated like one on another page.
  if (c >= e.CellPage.size() || e.CellPage[c] != page.CurrentPageNo) return std::nullopt;
  const int32_t g = c < e.CellRow.size() ? e.CellRow[c] : 0;
  if (!e.HideCodes) {
    std::string code = c < e.ProductCodes.size() ? e.ProductCodes[c] : std::string();
    // Codes are cut or padded to three characters, so the labels have equal length: "A" gets two
    // spaces and "12345" becomes "123".
    code.resize(3, ' ');
    canvas_.AddLabelControl({39, g - 3}, u" " + platform::Cp1252ToUtf16(code) + u" ",
                            {kKindProfileLabel, 0, k}, {}, state_.Settings.CodesFont, false);
  }
  // With g = 6, the list starts at row 3 when codes are hidden and at row 5 below a code.
  return g - 3 + (e.HideCodes ? 0 : 2);
}

void CataSection::BuildIntensity() {
  auto& page = form_.Page;
  auto& e = page.echellem;
  // Without the tree setting, the whole section is handed over and no tree is built here.
  if (!e.IntensityAsTree) {
    canvas_.Requests().BuildIntensitySheets();
    return;
  }
  for (int32_t k = 1; k <= e.ProductCount; ++k) {
    const std::optional<int32_t> row = PlaceIntensityProduct(k);
    if (!row) continue;
    controls::TtkCheckTreeView* view = AddCheckTree(*row, e.MaxCheck);
    controls::TtkHierItems items;
    items.BuildHierarchy(link::ToStrings(page.AttributeNames), link::ToStrings(page.AttributePaths),
                         std::min<int32_t>(int32_t(page.AttributeNames.size()), e.AttributeCount));
    const int32_t node_limit = e.Option8 != 0 ? e.Option8 : e.MaxCheck;
    // Products take the place of blocks in the fill, and the question number is a fixed 0 that the
    // callback ignores.
    items.FillTreeView(
        view->Tree(), k, 0,
        [this, node_limit](controls::TtkCheckNode& node, int product, int, int value) {
          InitIntensityNode(node, product, value, node_limit);
        });
    controls::ExpandToChecked(view->Tree());
  }
}

namespace {

// An intensity with two decimals, as a node shows it.
std::string IntensityText(double value) {
  // The text is made with a point first, then switched to the configured decimal sign, so 7.5
  // shows as 7.50 or 7,50.
  std::string shown = core::FloatToStrWidth(0, 2, value);
  for (char& ch : shown) {
    if (ch == '.') ch = core::Separators().decimal;
  }
  return shown;
}

}  // namespace

void CataSection::InitIntensityNode(controls::TtkCheckNode& node, int32_t product,
                                    int32_t attribute, int32_t node_limit) {
  auto& page = form_.Page;
  const int32_t parent_colour = node.Parent() ? node.Parent()->Color() : form_.PageColour;
  if (attribute <= 0) {
    node.SetCheckable(false);
    return;
  }
  const size_t at = size_t(attribute - 1);
  // The colour text is the attribute's label.
  const std::u16string colour =
      at < page.AttributeLabels.size() ? platform::Cp1252ToUtf16(page.AttributeLabels[at]) : u"";
  node.SetColor(LeadingInt(colour, parent_colour));
  std::array<std::u16string, 4> hints;
  for (size_t l = 0; l < 4; ++l) {
    // The lines are stored by line first and attribute second, and each list may be shorter than
    // the attribute count.
    if (at < page.AttributeLines[l].size()) hints[l] = page.AttributeLines[l][at];
  }
  if (!AllEmpty(hints)) {
    node.SetHint(platform::Utf16ToCp1252(JoinHints(hints)));
    node.SetText(node.Text() + " (i)");
  } else {
    node.SetHint("");
  }
  node.Tag = ControlTag(kKindIntensityBox, 1, attribute / 256);
  // The product sits where a block tree has its question: product 3 with attribute 5 gives 773.
  node.DesignInfo = product * 256 + attribute % 256;
  node.SetMaxCheck(node_limit);
  // This copy is taken after the "(i)" mark and before an intensity is added. The handler rebuilds
  // the text from it, so a new rating replaces the old one instead of being appended.
  const std::string plain = node.Text();
  // An intensity given before (the page is shown again) is shown as when it was given.
  if (std::optional<double> given = GivenIntensity(page, product, attribute)) {
    // Neither handler is installed yet, so restoring a rating opens no dialog.
    node.SetChecked(true);
    node.SetText(plain + " (" + IntensityText(*given) + ")");
  }
  // A tick is refused while a node above or below is ticked, so a branch can't be rated both as a
  // whole and in part. Removing a tick always passes.
  node.BeforeCheck = [](controls::TtkCheckNode& sender, bool& value) {
    if (value && (!sender.Checkable() || controls::HasCheckedAncestor(sender) ||
                  controls::HasCheckedDescendant(sender))) {
      value = false;
    }
  };
  node.AfterCheck = [this, product, attribute, plain](controls::TtkCheckNode& sender) {
    // The handler itself changes the tick further down, and ClickBusy makes that nested call
    // return here.
    if (form_.ClickBusy || !sender.Checkable() || controls::HasCheckedAncestor(sender)) return;
    form_.ClickBusy = 1;
    // The destructor frees the flag on every way out, including the early return on a stop signal.
    // A flag left set would make all later ticks do nothing.
    struct Release {
      uint8_t& flag;
      ~Release() { flag = 0; }
    } release{form_.ClickBusy};
    auto& p = form_.Page;
    auto& e = p.echellem;
    uint8_t& answer = p.Answer1(product - 1, attribute - 1);
    uint8_t& second = p.Answer2(product - 1, attribute - 1);
    // The dialog writes straight into these two bytes, so the earlier values must be copied before
    // it opens; the count below depends on them.
    const uint8_t had = answer, had_second = second;
    const AttributeScaleSettings scale = canvas_.View().ApplyAttributeScale(attribute);
    answer = canvas_.View().AskAttributeIntensity(product, attribute);
    // On a stop signal the count, the node's text and the summary are left as they were.
    if (link::PollStopSignal(state_, form_.Exchange())) return;
    if (e.ProductCheckedCount.size() < size_t(product))
      e.ProductCheckedCount.resize(size_t(product));
    uint8_t& count = e.ProductCheckedCount[size_t(product - 1)];
    // A numeric scale spreads its answer over two bytes, so either one being nonzero means a
    // rating existed. Other scales are judged by the first byte alone.
    const bool given =
        scale.ScaleType == core::ScaleTypeCode::kNumeric ? (had != 0 || had_second != 0) : had != 0;
    if (answer == 0) {
      if (given && count > 0) --count;
      sender.SetChecked(false);  // ClickBusy keeps this change from asking again
      sender.SetText(plain);
    } else {
      // The count follows attributes, not ratings: changing a rating from 4 to 6 leaves it alone,
      // and just the first rating adds one.
      if (!given) ++count;
      const std::optional<double> value = GivenIntensity(p, product, attribute);
      sender.SetText(plain + " (" + IntensityText(value.value_or(0)) + ")");
    }
    form_.AnswerChanged = 1;
    if (e.SideList) canvas_.View().RefreshProductSummary(product);
  };
}

}  // namespace vorn::mainform
