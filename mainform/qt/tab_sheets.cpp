// Hierarchies shown as nested tab sheets: one sheet per level of the items' paths, the
// items as check boxes on the sheet of their path, and the items that have more precise
// items listed beside the tabs that hold them. A checked precise term holds its general
// term disabled; a checked general term disables its precise terms.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/qt/cellfont.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "mainform/page_rules.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/section_requests.h"
#include "mainform/qt/tab_sheets.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::mainform {

namespace {

// BuildCata and BuildList compare the row layout with this code. With any other layout they start
// the sheets two rows lower.
constexpr uint8_t kNoHeader = 'N';

// The levels of a comma path (an empty path has none).
std::vector<std::u16string> Levels(const std::u16string& path) {
  // "Fruit,Citrus" gives {"Fruit", "Citrus"}. A comma at the end gives an empty last level, and an
  // item with an empty path has no levels, so it lands on the root.
  std::vector<std::u16string> levels;
  if (path.empty()) return levels;
  size_t start = 0;
  while (true) {
    const size_t comma = path.find(u',', start);
    levels.push_back(
        path.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return levels;
}

// Captions compare upper-cased by the 1252 rule, as the page file's texts were written.
QString Upper(const std::u16string& text) {
  return controls::QStringFromUtf16(platform::Cp1252UpperCase(text));
}

QString TrimmedUpper(const std::u16string& text) {
  return Upper(controls::QStringToUtf16(controls::QStringFromUtf16(text).trimmed()));
}

}  // namespace

// NormalizeLinkCaption: upper case, without the info mark and a trailing number in
// parentheses.
std::u16string NormalizeLinkCaption(const std::u16string& caption, const std::string& info_mark) {
  QString text = Upper(caption);
  QString mark = controls::QStringFrom1252(platform::Cp1252UpperCase(info_mark));
  // The mark is matched together with the space before it, so removing it leaves no double or
  // trailing space behind.
  if (!mark.startsWith(QLatin1Char(' '))) mark.prepend(QLatin1Char(' '));
  const qsizetype at = text.indexOf(mark);
  if (at >= 0) text.remove(at, mark.size());
  // The tail is chopped from the right up to and including its opening parenthesis: "SWEET (7.25)"
  // becomes "SWEET " here and "SWEET" after the last step. A caption that doesn't end in a
  // parenthesis keeps its digits.
  if (text.endsWith(QLatin1Char(')'))) {
    while (!text.isEmpty()) {
      const QChar c = text.back();
      if (!(c == u' ' || c == u'(' || c == u')' || c == u',' || c == u'-' || c == u'.' ||
            c.isDigit())) {
        break;
      }
      text.chop(1);
      if (c == u'(') break;
    }
  }
  if (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return controls::QStringToUtf16(text);
}

TabSheets::TabSheets(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// The trees and the link counters are keyed by raw widget pointers, so they must go together with
// the widgets. A later widget created at an old address would otherwise be taken for a box of an
// earlier page.
void TabSheets::Clear() {
  trees_.clear();
  summaries_.clear();
  link_counters_.clear();
}

// Works in three passes: the paths become a tree of nodes, the tree becomes nested widgets, and
// the boxes that start checked are linked. The vectors in items run in parallel, one entry per
// item, and are read with the same position, so a caller must fill all of them to the same length.
void TabSheets::Build(const Items& items, int32_t row) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  const int ch = page.CellHeight;
  auto* panel = new QFrame(canvas_.Surface());
  // Without a given height the panel reaches down to row 23: with a start at row 3 and cells of 20
  // pixels it is 20 * 20 - 5 = 395 pixels high.
  const int height = items.height_rows > 0 ? items.height_rows * ch : (23 - row) * ch - 5;
  panel->setGeometry(0, row * ch + 22, canvas_.Surface()->width() - 5, height);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, controls::WinColorToQColor(form_.PageColour));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
  if (settings.AttributesFont) controls::ApplyFontRef(panel, settings.AttributesFont);
  panel->show();
  canvas_.Register(panel, ControlClass::kOther, -1);

  auto sheets = std::make_shared<Tree>();
  sheets->link_by_normalised = items.normalise;
  // The list width: the font size x (the longest name + 4 characters).
  int longest = 0;
  for (const auto& name : items.names) longest = std::max<int>(longest, int(name.size()));
  // A longest name of 20 characters in a font averaging 7 pixels gives 24 * 7 = 168 pixels. Short
  // names still get 60.
  const int list_width =
      std::max(60, QFontMetrics(panel->font()).averageCharWidth() * (longest + 4));

  // The nodes: one per path prefix, in the order met.
  auto node_of = [&](const std::vector<std::u16string>& levels, size_t depth) {
    int parent = 0;  // the root
    for (size_t d = 0; d < depth; ++d) {
      auto& children = sheets->nodes[size_t(parent)].children;
      int found = -1;
      for (int child : children) {
        if (sheets->nodes[size_t(child)].caption == levels[d]) found = child;
      }
      if (found < 0) {
        sheets->nodes.push_back({levels[d], parent, {}, {}, {}, nullptr, nullptr});
        found = int(sheets->nodes.size() - 1);
        // The parent is looked up again by index because push_back may have moved the nodes, which
        // leaves the children reference taken above dangling. Nodes refer to each other by index
        // for the same reason.
        sheets->nodes[size_t(parent)].children.push_back(found);
      }
      parent = found;
    }
    return parent;
  };
  // The root has to be node 0 before the first call of node_of, which starts its walk there. It
  // has no caption and no parent, and its items sit directly on the panel.
  sheets->nodes.push_back({u"", -1, {}, {}, {}, nullptr, nullptr});
  std::vector<int> item_node(items.names.size());
  for (size_t i = 0; i < items.names.size(); ++i) {
    const auto levels = Levels(items.paths[i]);
    item_node[i] = node_of(levels, levels.size());
    sheets->nodes[size_t(item_node[i])].items.push_back(int(i));
  }

  // The widgets, depth first: a node's own items are a scroll box, on the left when the
  // node has sheets below it.
  std::function<void(int, QWidget*)> make = [&](int index, QWidget* host) {
    auto& node = sheets->nodes[size_t(index)];
    const bool has_children = !node.children.empty();
    QScrollArea* box = nullptr;
    if (!node.items.empty()) {
      box = new QScrollArea(host);
      auto* inner = new QWidget();
      const int rows = int(node.items.size());
      // The scroll area doesn't resize its widget by itself here, so the inner widget gets its
      // full size now: one row per item plus one spare row.
      inner->resize(has_children ? list_width - 4 : host->width() - 24, (rows + 1) * ch + 10);
      box->setWidget(inner);
      box->setGeometry(has_children ? QRect(0, 0, list_width, host->height())
                                    : QRect(0, 0, host->width(), host->height()));
      box->show();
      node.box = inner;
      for (int r = 0; r < rows; ++r) {
        const int i = node.items[size_t(r)];
        QWidget* check = canvas_.AddCheckBoxControl(
            {2, r}, items.names[size_t(i)],
            {items.kind, items.index[size_t(i)], items.sub[size_t(i)], items.design[size_t(i)]},
            settings.AttributesFont, items.hints[size_t(i)],
            {.checked = items.checked[size_t(i)], .full_row = true, .container = inner});
        // Both directions are recorded: from the node to its boxes for counting and linking, and
        // from a box back to its node for SheetOf.
        node.boxes.push_back(check);
        sheets->node_of_box[check] = index;
      }
    }
    if (!has_children) return;
    auto* tabs = new QTabWidget(host);
    // Without items of its own the node gives its tabs the whole width; otherwise they start 5
    // pixels right of the list.
    const int left = box ? list_width + 5 : 0;
    tabs->setGeometry(left, 10, host->width() - left, host->height() - 10);
    if (settings.TabsFont) controls::ApplyFontRef(tabs, settings.TabsFont);
    tabs->setUsesScrollButtons(false);
    node.tabs = tabs;
    for (int child : node.children) {
      auto* sheet = new QWidget();
      tabs->addTab(sheet, controls::QStringFromUtf16(sheets->nodes[size_t(child)].caption));
      // The sheet needs its size before the recursive call, which places its children by the width
      // and height of their host at once.
      sheet->resize(tabs->width() - 8, tabs->height() - tabs->tabBar()->sizeHint().height() - 8);
      make(child, sheet);
    }
    tabs->show();
  };
  QWidget* content = panel;
  if (items.summary) {
    // The checked items are listed along the foot of the panel.
    content = new QWidget(panel);
    // The summary takes the lowest six rows: a panel of 400 pixels with cells of 20 is split into
    // 280 for the sheets and 120 for the list. On a very low panel the sheets keep at least one
    // row.
    content->setGeometry(0, 0, panel->width(), std::max(ch, panel->height() - 6 * ch));
    content->show();
    AddSummaryPanel(
        panel, QRect(0, content->height(), panel->width(), panel->height() - content->height()),
        items.summary_block, items.summary_row);
  }
  make(0, content);
  // The tree must be stored before the boxes are linked, because SheetOf finds a box only through
  // trees_.
  trees_.push_back(sheets);
  // The links hold from the start.
  for (const auto& node : sheets->nodes) {
    for (QWidget* box : node.boxes) {
      auto* check = qobject_cast<QAbstractButton*>(box);
      if (!check || !check->isChecked()) continue;
      if (PageControl* record = canvas_.RecordOf(check)) canvas_.View().LinkCheckedBox(*record);
    }
  }
}

// The tree and the node of a page's check box on tab sheets.
std::pair<TabSheets::Tree*, int> TabSheets::SheetOf(const QWidget* box) const {
  for (const auto& tree : trees_) {
    auto it = tree->node_of_box.find(box);
    if (it != tree->node_of_box.end()) return {tree.get(), it->second};
  }
  // A box that is on no tab sheet gives a null tree and -1, which the callers test before they use
  // the index.
  return {nullptr, -1};
}

// The general term of a box: in the list beside the tabs that hold its sheet, the box
// whose caption names the sheet.
QWidget* TabSheets::GeneralTermOf(const QWidget* box) const {
  auto [tree, index] = SheetOf(box);
  // Boxes of the root have no general term, as no tab names the sheet they are on.
  if (!tree || index <= 0) return nullptr;
  const auto& node = tree->nodes[size_t(index)];
  const auto& parent = tree->nodes[size_t(node.parent)];
  for (QWidget* candidate : parent.boxes) {
    auto* check = qobject_cast<QAbstractButton*>(candidate);
    if (!check) continue;
    const std::u16string caption = controls::QStringToUtf16(check->text());
    // Only the box's caption is normalised; the sheet's caption is just upper-cased. So a box
    // "Sweet (7.25)" matches the sheet "Sweet". Without normalising, a number in parentheses
    // counts as part of the name.
    const bool same = tree->link_by_normalised
                          ? NormalizeLinkCaption(caption, state_.Settings.InfoMark) ==
                                controls::QStringToUtf16(Upper(node.caption))
                          : TrimmedUpper(caption) == Upper(node.caption);
    if (same) return candidate;
  }
  return nullptr;
}

// The precise terms of a box: every box on the sheet its caption names, and below.
std::vector<QWidget*> TabSheets::PreciseTermsOf(const QWidget* box) const {
  std::vector<QWidget*> found;
  // Named apart: the lambda below cannot capture a structured binding under clang 14.
  const auto sheet = SheetOf(box);
  Tree* const tree = sheet.first;
  const int index = sheet.second;
  if (!tree) return found;
  auto* check = qobject_cast<const QAbstractButton*>(box);
  const std::u16string caption = controls::QStringToUtf16(check ? check->text() : QString());
  // The reverse of GeneralTermOf: the caption is sought among the sheets directly below the box's
  // own sheet. A box "Fruit" beside a tab "Fruit" yields the boxes on that tab and on all tabs
  // nested in it; a box that names no tab yields none.
  const QString wanted =
      tree->link_by_normalised
          ? controls::QStringFromUtf16(NormalizeLinkCaption(caption, state_.Settings.InfoMark))
          : TrimmedUpper(caption);
  std::function<void(int)> collect = [&](int n) {
    const auto& node = tree->nodes[size_t(n)];
    found.insert(found.end(), node.boxes.begin(), node.boxes.end());
    for (int child : node.children) collect(child);
  };
  for (int child : tree->nodes[size_t(index)].children) {
    if (Upper(tree->nodes[size_t(child)].caption) == wanted) collect(child);
  }
  return found;
}

// Counts the box's own sheet, the box itself included, but not the sheets nested below. Boxes of
// the root and boxes outside the tab sheets give 0.
int32_t TabSheets::CountChecked(const PageControl& box) const {
  const auto* record = dynamic_cast<const WidgetControl*>(&box);
  if (!record) return 0;
  auto [tree, index] = SheetOf(record->Widget());
  if (!tree || index <= 0) return 0;
  int32_t count = 0;
  for (QWidget* w : tree->nodes[size_t(index)].boxes) {
    if (auto* check = qobject_cast<QAbstractButton*>(w); check && check->isChecked()) ++count;
  }
  return count;
}

void TabSheets::LinkCheckedBox(const PageControl& box) {
  const auto* record = dynamic_cast<const WidgetControl*>(&box);
  if (!record || !record->Widget()) return;
  for (QWidget* precise : PreciseTermsOf(record->Widget())) precise->setEnabled(false);
  // Each step moves one sheet up, so the walk ends at the root at the latest, or earlier where no
  // box names the sheet.
  for (QWidget* general = GeneralTermOf(record->Widget()); general;
       general = GeneralTermOf(general)) {
    // The counter holds how many checked boxes below keep this term disabled. With "Lemon" and
    // "Orange" checked under "Citrus", it is 2 for "Citrus" and 2 for "Fruit" above it. Each check
    // must be matched by one call of UnlinkUncheckedBox.
    ++link_counters_[general];
    general->setEnabled(false);
  }
}

void TabSheets::UnlinkUncheckedBox(const PageControl& box) {
  const auto* record = dynamic_cast<const WidgetControl*>(&box);
  if (!record || !record->Widget()) return;
  for (QWidget* precise : PreciseTermsOf(record->Widget())) precise->setEnabled(true);
  for (QWidget* general = GeneralTermOf(record->Widget()); general;
       general = GeneralTermOf(general)) {
    int& counter = link_counters_[general];
    // With two checked terms below, the first uncheck leaves 1 and the general term stays
    // disabled; the second brings 0 and enables it. The test keeps an uncheck without an earlier
    // link from making the counter negative.
    if (counter > 0) --counter;
    if (counter == 0) general->setEnabled(true);
  }
}

// Block and question count from 1, the arrays from 0.
void TabSheets::BuildCata(int32_t block_number, int32_t question) {
  const auto& page = form_.Page;
  const auto& block = page.catablock[size_t(block_number - 1)];
  const size_t b = size_t(block_number - 1);
  Items items;
  items.kind = kKindCataBox;
  items.normalise = true;
  const auto& answers = block.Answers[size_t(question - 1)];
  for (int32_t l = 1; l <= block.ItemCount; ++l) {
    const size_t at = size_t(l - 1);
    items.names.push_back(link::TextAt(page.BlockItemNames[b], at));
    items.paths.push_back(link::TextAt(page.BlockItemPaths[b], at));
    items.hints.push_back(at < page.xaid[b].size() ? link::ToStringArray(page.xaid[b][at])
                                                   : std::array<std::u16string, 4>{});
    // Only the answer 1 shows as checked; an item beyond the stored answers starts unchecked.
    items.checked.push_back(at < answers.size() && answers[at] == 1);
    items.index.push_back(block_number);
    // The item number is split over two tag fields, with the question in the upper part of the
    // second. Item 300 of question 2 gives sub 1 and design 2 * 256 + 44 = 556; the item is sub *
    // 256 + design % 256 and the question design / 256.
    items.sub.push_back(l / 256);
    items.design.push_back(question * 256 + l % 256);
  }
  items.summary = block.SideList != 0;
  items.summary_block = block_number;
  items.summary_row = question;
  const int32_t r = SignedByte(block.QuestionRow[size_t(question - 1)]);
  // A question row of 5 gives start row 4 with a header and 2 without.
  Build(items, r - 3 + (block.RowLayout != kNoHeader ? 2 : 0));
  // The refresh has to follow Build, which creates the label it fills.
  if (items.summary) canvas_.View().RefreshRowSummary(block_number, question);
}

void TabSheets::BuildList(int32_t product) {
  const auto& page = form_.Page;
  const auto& list = page.ch_att2[0];
  Items items;
  items.kind = kKindListBox;
  items.height_rows = list.Height;
  // Product 0 is treated as product 1, both for the presets here and for the index in the tag.
  const size_t p = size_t(std::max(product, 1) - 1);
  for (int32_t l = 1; l <= int32_t(list.Items.size()); ++l) {
    const size_t at = size_t(l - 1);
    items.names.push_back(list.Items[at]);
    items.paths.push_back(link::TextAt(list.ItemPaths, at));
    items.hints.push_back({});
    items.checked.push_back(p < page.ListPresets.size() && at < page.ListPresets[p].size() &&
                            page.ListPresets[p][at] == 1);
    items.index.push_back(std::max(product, 1));
    // The item number goes whole into sub, unlike in BuildCata, and design stays 0.
    items.sub.push_back(l);
    items.design.push_back(0);
  }
  const int32_t row = SignedByte(list.Row);
  Build(items, row - 3 + (list.RowLayout != kNoHeader ? 2 : 0));
}

void TabSheets::BuildIntensity() {
  auto& page = form_.Page;
  const auto& e = page.echellem;
  for (int32_t k = 1; k <= e.ProductCount; ++k) {
    const std::optional<int32_t> row = canvas_.Requests().PlaceIntensityProduct(k);
    // A product without a row is not on this page and gets no sheets.
    if (!row) continue;
    Items items;
    items.kind = kKindIntensityBox;
    // Needed because a given intensity is appended to the name below: the box "Sweet (7.25)" must
    // still match the sheet "Sweet".
    items.normalise = true;
    for (int32_t a = 1; a <= e.AttributeCount && size_t(a) <= page.AttributeNames.size(); ++a) {
      const size_t at = size_t(a - 1);
      // An intensity given before (the page is shown again) is shown as when it was given.
      const std::optional<double> given = GivenIntensity(page, k, a);
      std::u16string name = page.AttributeNames[at];
      if (given)
        name += u" (" + platform::Cp1252ToUtf16(core::FloatToStrWidth(1, 2, *given)) + u")";
      items.names.push_back(name);
      items.paths.push_back(link::TextAt(page.AttributePaths, at));
      std::array<std::u16string, 4> hints;
      for (size_t l = 0; l < 4; ++l) {
        if (at < page.AttributeLines[l].size()) hints[l] = page.AttributeLines[l][at];
      }
      items.hints.push_back(hints);
      items.checked.push_back(given.has_value());
      items.index.push_back(1);
      // Split as in BuildCata, with the product in place of the question: attribute 300 of product
      // 2 gives sub 1 and design 556.
      items.sub.push_back(a / 256);
      items.design.push_back(k * 256 + a % 256);
    }
    items.summary = e.SideList != 0;
    // The summary block stays 0, so the panel is stored under (0, product), the key
    // RefreshProductSummary looks for. Block numbers start at 1 and can't collide with it.
    items.summary_row = k;
    Build(items, *row);
    if (items.summary) canvas_.View().RefreshProductSummary(k);
  }
}

void TabSheets::AddSummaryPanel(QWidget* parent, const QRect& rect, int32_t block, int32_t row) {
  auto* scroll = new QScrollArea(parent);
  scroll->setGeometry(rect);
  auto* list = new QLabel();
  list->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  list->setMargin(4);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->show();
  controls::SetTag(scroll, -1);
  // The scroll area owns the label. The map holds it through a QPointer that turns null when the
  // label is deleted, which the refresh methods check.
  summaries_[{block, row}] = list;
}

void TabSheets::RefreshRowSummary(int32_t block, int32_t row) {
  auto it = summaries_.find({block, row});
  // A question without a summary panel is left alone, so the method may be called for any row.
  if (it == summaries_.end() || !it->second) return;
  const auto& page = form_.Page;
  if (block < 1 || size_t(block) > page.catablock.size()) return;
  const auto& answers = page.catablock[size_t(block - 1)].Answers;
  const auto& names = page.BlockItemNames[size_t(block - 1)];
  QStringList lines;
  if (row >= 1 && size_t(row) <= answers.size()) {
    // The lines come from the stored answers, not from the check boxes, so an answer must be
    // stored before the refresh. The loop stops at the shorter of answers and names.
    for (size_t i = 0; i < answers[size_t(row - 1)].size() && i < names.size(); ++i) {
      if (answers[size_t(row - 1)][i] == 1) lines << controls::QStringFromUtf16(names[i]);
    }
  }
  it->second->setText(lines.join(QLatin1Char('\n')));
}

void TabSheets::RefreshProductSummary(int32_t product) {
  auto it = summaries_.find({0, product});
  if (it == summaries_.end() || !it->second) return;
  const auto& page = form_.Page;
  QStringList lines;
  for (int32_t a = 1; a <= page.echellem.AttributeCount && size_t(a) <= page.AttributeNames.size();
       ++a) {
    // Answer1 takes positions from 0. An attribute with the answer 0 is left out of the list.
    if (page.Answer1(product - 1, a - 1) == 0) continue;
    QString line = controls::QStringFromUtf16(page.AttributeNames[size_t(a - 1)]);
    // The values lie product after product, kAttributeCapacity slots each: attribute 3 of product
    // 2 is at kAttributeCapacity + 2. Without a slot the name is listed alone.
    const size_t slot = size_t(product - 1) * link::kAttributeCapacity + size_t(a - 1);
    if (slot < page.IntensityValues.size()) {
      QString value = QString::number(page.IntensityValues[slot], 'f', 2);
      // QString::number writes a point whatever the locale, so the point is replaced by the
      // decimal separator in use: with a comma, 7.5 is shown as "7,50".
      value.replace(QLatin1Char('.'), QChar(core::Separators().decimal));
      line += QStringLiteral(" (") + value + QLatin1Char(')');
    }
    lines << line;
  }
  it->second->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace vorn::mainform
