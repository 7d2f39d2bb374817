// Check-all-that-apply questions: the blocks (a list of boxes, in a scroll box when it
// runs below the page, or a drop-down list) and the attribute list in its five modes
// (multiple and single choice, drop-down, identification, letter index).
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/winqt.h"
#include "core/log.h"
#include "link/page_state.h"
#include "mainform/page_rules.h"
#include "mainform/qt/cata_section.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/qt/section_requests.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

namespace {

// The RowLayout value of a block or list without a code line above it; the items then move up into
// the rows that line would take.
constexpr uint8_t kNoHeader = 'N';

// Reads past the end as a zero or empty value, so arrays shorter than the counts beside them are
// harmless to read. An index of -1 cast to size_t is past the end too.
template <typename T>
T At(const std::vector<T>& values, size_t at) {
  return at < values.size() ? values[at] : T{};
}

// The answers of a block's question (none for a question past the block's answers).
const std::vector<uint8_t>& QuestionAnswers(const link::CataBlock& block, int32_t question) {
  // Static, so that the returned reference stays valid when the block has no such question. The
  // question number must be at least 1; only the upper end is checked.
  static const std::vector<uint8_t> none;
  return question - 1 < int32_t(block.Answers.size()) ? block.Answers[size_t(question - 1)] : none;
}

}  // namespace

CataSection::CataSection(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// Catches the key before QComboBox handles it. When OnKeyDown returns true the combo box never
// sees the key; otherwise its usual handling goes on.
bool PageComboBox::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress && OnKeyDown) {
    if (OnKeyDown(static_cast<QKeyEvent*>(e)->key())) return true;
  }
  return QComboBox::event(e);
}

QComboBox* CataSection::AddComboBox(int32_t left, int32_t top, int32_t tag, int32_t design_info,
                                    const std::vector<std::u16string>& items) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  auto* list = new PageComboBox(canvas_.Surface());
  list->setFocusPolicy(Qt::StrongFocus);
  if (settings.AttributesFont) controls::ApplyFontRef(list, settings.AttributesFont);
  list->setGeometry(left, top, 35 * page.CellWidth, page.CellHeight);
  for (const auto& item : items) list->addItem(controls::QStringFromUtf16(item));
  // Qt makes the first item current when items are added to an empty combo box; this leaves the
  // list without a choice until the panelist or the caller makes one.
  list->setCurrentIndex(-1);
  list->show();
  canvas_.Register(list, ControlClass::kComboBox, tag, design_info);
  // activated fires on a user's choice only, so setting the index from code does not run the
  // answer handler. The connection ends with the list, but the lambda also uses this section,
  // which must therefore outlive the list.
  QObject::connect(list, &QComboBox::activated, list,
                   [this, list] { canvas_.Clicked(list, &ttermform::AnswerControlClick); });
  return list;
}

void CataSection::BuildBlocks() {
  const auto& page = form_.Page;
  for (size_t b = 0; b < page.catablock.size(); ++b) {
    const auto& block = page.catablock[b];
    // A block with a question count of 0 is still treated as having one question.
    const int32_t screens = std::max<int32_t>(1, block.QuestionCount);
    for (int32_t s = 1; s <= screens; ++s) {
      if (At(block.QuestionPage, size_t(s - 1)) != page.CurrentPageNo) continue;
      BuildBlockQuestion(int32_t(b + 1), s);
    }
  }
}

// One question of a block, on its page: its code above it, then its items as the
// block's layout shows them.
void CataSection::BuildBlockQuestion(int32_t k, int32_t s) {
  const auto& page = form_.Page;
  const auto& block = page.catablock[size_t(k - 1)];
  core::WriteDebugLog("ca" + std::to_string(k));
  const int32_t r = SignedByte(At(block.QuestionRow, size_t(s - 1)));
  if (block.RowLayout != kNoHeader) {
    canvas_.AddTextItem({page.PageMiddleColumn - 1, r - 2},
                        CodeText(At(block.QuestionCodes, size_t(s - 1))), {0, 0, 1},
                        state_.Settings.CodesFont);
  }
  // The hierarchy is tested before the layout, so a hierarchical block is shown as a tree or as
  // tab sheets whatever its Layout says.
  if (block.Hierarchy && block.AsCheckTree) {
    BuildCheckTree(k, s);
    return;
  }
  if (block.Hierarchy) {
    canvas_.Requests().BuildBlockSheets(k, s);
    return;
  }
  if (block.Layout == core::CataLayout::kTable) {
    BuildTable(k, s);
    return;
  }
  core::WriteDebugLog("case");
  if (block.Layout == core::CataLayout::kDropDownList) {
    core::WriteDebugLog("type 1");
    AddBlockList(k, s);
    return;
  }
  if (block.Layout != core::CataLayout::kCheckBoxes) {
    // A layout no list has shows nothing; the log names it.
    if (block.Layout != core::CataLayout::kBlank) {
      core::WriteDebugLog("type " + std::to_string(core::CodeByte(block.Layout)));
    }
    return;
  }
  core::WriteDebugLog("type 0");
  AddBlockBoxes(k, s);
}

// Layout 1: the items as a drop-down list, the answered one chosen.
void CataSection::AddBlockList(int32_t k, int32_t s) {
  const auto& page = form_.Page;
  const size_t b = size_t(k - 1);
  const auto& block = page.catablock[b];
  const int32_t r = SignedByte(At(block.QuestionRow, size_t(s - 1)));
  const auto& answers = QuestionAnswers(block, s);
  const auto& names =
      b < page.BlockItemNames.size() ? page.BlockItemNames[b] : std::vector<link::PageText>();
  // Centres the widest item: with 80 page columns and a width of 40 the list starts at 20 cells
  // plus 8 pixels.
  const int left = (page.PageColumns - block.MaxItemWidth) / 2 * page.CellWidth + 8;
  const int32_t row = r - 3 + (block.RowLayout != kNoHeader ? 3 : 0);
  // Limited by both the names present and the item count, since the two can differ.
  const auto shown = std::min<size_t>(names.size(), size_t(block.ItemCount));
  std::vector<std::u16string> items(names.begin(), names.begin() + std::ptrdiff_t(shown));
  QComboBox* list =
      AddComboBox(left, (row + 1) * page.CellHeight + 22, ControlTag(kKindCataBox, k, 0), s, items);
  // The loop does not stop at the first answered item, so with several marked the last one is
  // shown as chosen.
  for (int32_t l = 1; l <= block.ItemCount; ++l) {
    if (At(answers, size_t(l - 1)) == 1) list->setCurrentIndex(l - 1);
  }
  // setCurrentIndex does not emit activated, so the control's record has to be given the chosen
  // index by hand.
  if (PageControl* record = canvas_.RecordOf(list)) record->ItemIndex = list->currentIndex();
  // The cast holds because AddComboBox creates a PageComboBox. Escape is passed on as 27, while
  // other keys keep their Qt codes; without a record the key stays unhandled and goes on to the
  // combo box.
  static_cast<PageComboBox*>(list)->OnKeyDown = [this, list](int key) {
    bool handled = false;
    controls::RunControlEvent("CheckListKeyDown", [&] {
      if (PageControl* record = canvas_.RecordOf(list)) {
        handled = form_.CheckListKeyDown(*record, key == Qt::Key_Escape ? 27 : key);
      }
    });
    return handled;
  };
  list->setFocus();
}

// Layout 0: a box per item, in one or two columns, in a scroll box when the items run
// below the page.
void CataSection::AddBlockBoxes(int32_t k, int32_t s) {
  const auto& page = form_.Page;
  const size_t b = size_t(k - 1);
  const auto& block = page.catablock[b];
  const auto& settings = state_.Settings;
  QWidget* surface = canvas_.Surface();
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int32_t r = SignedByte(At(block.QuestionRow, size_t(s - 1)));
  const bool header = block.RowLayout != kNoHeader;
  const auto& answers = QuestionAnswers(block, s);
  const auto& names =
      b < page.BlockItemNames.size() ? page.BlockItemNames[b] : std::vector<link::PageText>();
  const int32_t n = block.ItemCount;
  const int32_t sp = block.RowSpacing;
  const bool two = block.TableColumns == 2;
  // Two columns need half the lines, rounded up: 7 items take 4 lines.
  const int32_t lines = two ? (n + 1) / 2 : n;
  QWidget* box = nullptr;
  // Estimates the last line used, spacing included. With r = 4 and 20 lines, no spacing gives 24
  // and the boxes go straight on the page; a spacing of 1 gives 4 + 20 + 19 = 43 and needs the
  // scroll box. HTML mode does without one whatever the length.
  if (r + lines + (lines - 1) * sp > 26 && !form_.HtmlMode) {
    auto* scroll = new QScrollArea(surface);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->verticalScrollBar()->setSingleStep(ch);
    const int top = header ? (r + 2) * ch : (r - 1) * ch;
    scroll->setGeometry(0, top, surface->width() - 1, surface->height() - top - 10);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    // From here on, a non-null box also tells the loop below to count rows from the top of the box
    // instead of the page.
    box = new QWidget();
    const int rows = lines * (sp + 1) + 2;
    box->resize(surface->width() - 30, rows * ch + 30);
    scroll->setWidget(box);
    scroll->show();
    canvas_.Register(scroll, ControlClass::kOther, kDecorationTag);
    core::WriteDebugLog("fin sc");
  }
  for (int32_t l = 1; l <= n; ++l) {
    core::WriteDebugLog("j=" + std::to_string(l));
    int32_t column, row;
    const int32_t f = (l - 1) / 2;
    // Items fill across, not down: 1 and 2 share the first line, 3 and 4 the second. Outside the
    // scroll box, with r = 5 and a spacing of 1, item 3 has f = 1 and lands on row 5 + 1 + 1 - 2 =
    // 5.
    if (two) {
      column = l % 2 == 1 ? 5 : page.PageMiddleColumn + (box ? 3 : 5);
      row = box ? f * (sp + 1) : r + f + sp * f - 2;
    } else {
      column = (page.PageColumns - block.MaxItemWidth) / 2 + 3;
      row = box ? (l - 1) * (sp + 1) : r + l + sp * (l - 1) - 3;
    }
    core::WriteDebugLog("positionne");
    // Only boxes placed directly on the page make room for the code line here; the scroll box has
    // already been set below it as a whole.
    if (!box && header) row += 3;
    const size_t at = size_t(l - 1);
    std::array<std::u16string, 4> hints;
    if (b < page.xaid.size() && at < page.xaid[b].size()) {
      hints = link::ToStringArray(page.xaid[b][at]);
    }
    // Splits the item number over two tag values and keeps the question with its low part. Item
    // 300 of question 2 gives sub = 1 and design = 2 * 256 + 44 = 556; the item is again sub * 256
    // + design % 256. Code that reads these controls back depends on this packing.
    const int32_t sub = l / 256, design = s * 256 + l % 256;
    // A rich text item is made of two controls: a check box with an empty caption, which holds the
    // answer, and a label two columns to its right with the text.
    if (At(block.ItemIsRtf, at)) {
      core::WriteDebugLog("creation rtf");
      canvas_.AddCheckBoxControl(
          {column, row}, u"", {kKindCataBox, k, sub, design}, settings.AttributesFont, hints,
          {.checked = At(answers, size_t(l - 1)) == 1, .full_row = true, .container = box});
      const link::StringList text = b < page.CataLists.size() && at < page.CataLists[b].size()
                                        ? page.CataLists[b][at]
                                        : link::StringList();
      // In two columns the label gets half the surface less 8 cells, so that a left item does not
      // run into the right column; in one column it runs to near the right edge.
      const int width = two ? surface->width() / 2 - 8 * cw : surface->width() - (column + 3) * cw;
      AddRtfLabel(column + 2, row, At(block.ItemHeight, at), text,
                  hints[0] + u"\r" + hints[1] + u"\r" + hints[2] + u"\r" + hints[3], box, width,
                  2 * (sp + 1) * ch);
    } else {
      core::WriteDebugLog("creation normale");
      canvas_.AddCheckBoxControl(
          {column, row}, At(names, at), {kKindCataBox, k, sub, design}, settings.AttributesFont,
          hints, {.checked = At(answers, size_t(l - 1)) == 1, .full_row = true, .container = box});
    }
  }
}

// A width or height of 0 means the rest of the parent from the label's own position. Without a
// container the label goes on the page surface and is transparent there; inside a container it is
// opaque.
QWidget* CataSection::AddRtfLabel(int32_t column, int32_t row, int32_t extra_top,
                                  const link::StringList& text, const std::u16string& hint,
                                  QWidget* container, int32_t width, int32_t height) {
  const auto& page = form_.Page;
  QWidget* parent = container ? container : canvas_.Surface();
  auto* label = new controls::ToleRtfLabel(parent, controls::ToleRtfLabel::Sizing::kWrappedInBox);
  label->SetShrinkToFit(true);
  const int left = (column - 1) * page.CellWidth + 11;
  const int top = row * page.CellHeight + 22 + extra_top;
  label->setGeometry(left, top, width != 0 ? width : parent->width() - left,
                     height != 0 ? height : parent->height() - top);
  label->SetCaption(link::StringListText(text));
  label->SetTransparent(!container);
  for (int side = 0; side < 4; ++side) label->Padding().Set(side, 10);
  // Callers join four hint lines with carriage returns, so three bare returns mean that all four
  // are empty and no tool tip is wanted.
  if (hint != u"\r\r\r") label->setToolTip(controls::QStringFromUtf16(hint));
  label->show();
  canvas_.Register(label, ControlClass::kOther, kDecorationTag);
  return label;
}

void CataSection::BuildChoiceList() {
  auto& page = form_.Page;
  if (page.ch_att2.empty()) return;
  auto& list = page.ch_att2[0];
  const auto& settings = state_.Settings;
  int32_t position = 0, item = 0;
  const int16_t d = LocateCataItem(list, page.CurrentPageNo, position, item);
  // The current page shows no part of this list. Otherwise d serves below as the product number,
  // and it is raised to at least 1 wherever it indexes an array.
  if (d == -1) return;
  const int32_t row = SignedByte(list.Row);
  const bool header = list.RowLayout != kNoHeader;
  auto text_of = [&](int32_t l) { return At(list.Items, size_t(l - 1)); };
  // Lays out entries for both the multiple and the single choice mode; the callers supply what
  // differs, namely whether an entry is checked and the two values of its tag. The side is taken
  // from the place on this page, not from the entry number, so each page starts at the left.
  auto two_columns = [&](int32_t first, int32_t count, auto checked, auto index, auto sub) {
    for (int32_t l = first; l < first + count; ++l) {
      const int32_t i = l - first;
      const int32_t column = i % 2 == 0 ? 5 : page.PageMiddleColumn + 5;
      canvas_.AddCheckBoxControl({column, row - 3 + i / 2 + (header ? 2 : 0)}, text_of(l),
                                 {kKindListBox, index(l), sub(l)}, settings.AttributesFont, {},
                                 {.checked = checked(l), .full_row = true});
    }
  };
  // A position of 0 is read as the first group. If no start is stored the entries begin at 1, and
  // if no size is stored none are shown.
  const size_t slot = size_t(std::max(position, 1) - 1);
  const int32_t first = slot < list.GroupStart.size() ? list.GroupStart[slot] : 1;
  const int32_t count = slot < list.GroupSize.size() ? list.GroupSize[slot] : 0;
  switch (list.ListMode) {
    case core::ChoiceListMode::kMultipleChoice: {
      if (header) {
        canvas_.AddTextItem({page.PageMiddleColumn - 1, row - 3},
                            CodeText(At(list.ProductCodes, size_t(std::max<int16_t>(d, 1) - 1))),
                            {0, 0, 1}, settings.CodesFont);
      }
      if (list.Hierarchy) {
        canvas_.Requests().BuildListSheets(d);
        return;
      }
      // In this mode the tag holds the product and the entry, as each product has its own set of
      // checked entries in ListPresets.
      const int32_t product = std::max<int16_t>(d, 1);
      two_columns(
          first, count,
          [&](int32_t l) {
            const size_t p = size_t(product - 1);
            return p < page.ListPresets.size() && At(page.ListPresets[p], size_t(l - 1)) == 1;
          },
          [&](int32_t) { return product; }, [](int32_t l) { return l; });
      return;
    }
    // One entry is chosen for the whole list, so the tag needs no product and both its values
    // carry the entry: entry 300 becomes 1 and 44.
    case core::ChoiceListMode::kSingleChoice:
      two_columns(
          first, count, [&](int32_t l) { return l == page.ListChosenEntry; },
          [](int32_t l) { return l / 256; }, [](int32_t l) { return l % 256; });
      return;
    case core::ChoiceListMode::kSortedChoice: {
      QComboBox* combo =
          AddComboBox(4 * page.CellWidth + 8, (row - 3) * page.CellHeight + 22,
                      ControlTag(kKindListCombo, 0, 0), 0, link::ToStrings(list.Items));
      static_cast<PageComboBox*>(combo)->OnKeyDown = [this, combo](int key) {
        // Other keys stay with the combo box. Enter is always consumed, even with nothing chosen,
        // when the index of -1 becomes entry 0 and the page stays.
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        controls::RunControlEvent("IdentificationKeyDown", [&] {
          form_.Page.ListChosenEntry = combo->currentIndex() + 1;
          // Posted instead of called, because changing the page frees this combo box while its own
          // key handler is still running.
          if (form_.Page.ListChosenEntry > 0) canvas_.Poster().PostMessage(WM_NEXTPAGE, 0, 0);
        });
        return true;
      };
      combo->setFocus();
      return;
    }
    case core::ChoiceListMode::kIdentification: {
      TextInputArgs args;
      args.column = 5;
      args.row = row - 3;
      args.max_length = 35;
      args.lines = 1;
      args.no_keyboard = false;
      args.kind = kKindIdentification;
      QWidget* edit = canvas_.Requests().AddTextInput(args);
      if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        QObject::connect(line, &QLineEdit::returnPressed, line, [this, line] {
          controls::RunControlEvent("IdentificationKeyDown", [&] {
            const std::u16string typed = controls::QStringToUtf16(line->text().left(255));
            // Enter leaves the page only when the text names an entry; otherwise the page stays
            // and the edit keeps its text. The page change is posted so that it runs after this
            // handler of the edit has returned.
            if (TypedListEntry(form_.Page.ch_att2[0].Items, typed) != 0) {
              canvas_.Poster().PostMessage(WM_NEXTPAGE, 0, 0);
            }
          });
        });
      }
      if (QWidget* found = canvas_.FindControlByTag(ControlTag(kKindIdentification, 0, 0)))
        found->setFocus();
      return;
    }
    case core::ChoiceListMode::kLetterChoice: {
      // One button per letter: w = 1 is "A" in column 5 and w = 26 is "Z" in column 55, which
      // leaves columns 59 and 63 on the same row for the two page buttons.
      for (int32_t w = 1; w <= 26; ++w) {
        canvas_.AddSpeedButton({2 * w + 3, row - 3}, std::u16string(1, char16_t(w + 64)),
                               {kKindLetterButton, w, 0}, w == page.ListLetter,
                               settings.AttributesFont);
      }
      // A newly built page starts at the first entries of the letter, whatever window was shown
      // before.
      form_.ListWindowOffset = 0;
      const std::vector<int32_t> entries = form_.ListLetterEntries(page.ListLetter);
      const int32_t capacity = form_.ListWindowCapacity();
      // Kept in the page state as well as in the window: more entries than fit turn paging on, and
      // the loop below then takes just the first windowful.
      page.ListMorePages = int32_t(entries.size()) > capacity ? 1 : 0;
      ListLetterWindow window;
      window.letter = page.ListLetter;
      window.paged = page.ListMorePages != 0;
      for (int32_t k = 0; k < capacity && size_t(k) < entries.size(); ++k) {
        window.entries.push_back(entries[size_t(k)]);
      }
      PlaceListWindow(window);
      return;
    }
    default:
      return;
  }
}

// The identification edit: black while it names one of the list's entries, red otherwise.
void CataSection::IdentificationChange(QLineEdit* edit) {
  // Ignores changes that arrive while the page is being built or while another handler holds
  // ClickBusy. The flag is raised for the time of the recolouring and must be back at 0 on
  // leaving, or later changes would be ignored.
  if (form_.ClickBusy || !form_.PageBuilt || form_.Page.ch_att2.empty()) return;
  form_.ClickBusy = 1;
  const bool known =
      TypedListEntry(form_.Page.ch_att2[0].Items, controls::QStringToUtf16(edit->text())) != 0;
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, known ? QColor(0, 0, 0) : QColor(255, 0, 0));
  edit->setPalette(palette);
  form_.ClickBusy = 0;
}

void CataSection::PlaceListWindow(const ListLetterWindow& window) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  // Reads the first list without a check, so callers must make sure that ch_att2 is not empty, as
  // BuildChoiceList does.
  const int32_t row = SignedByte(page.ch_att2[0].Row);
  for (size_t m = 0; m < window.entries.size(); ++m) {
    const int32_t l = window.entries[m];
    const int32_t column = m % 2 == 0 ? 5 : page.PageMiddleColumn + 5;
    // Two boxes share a row: places 0 and 1 go on row - 1, places 2 and 3 on row, below the letter
    // buttons on row - 3. The tag carries the entry's number in the list, not its place in the
    // window, so an answer means the same entry on whichever window it was given.
    canvas_.AddCheckBoxControl({column, row - 1 + int32_t(m) / 2},
                               At(page.ch_att2[0].Items, size_t(l - 1)),
                               {kKindListBox, l / 256, l % 256}, settings.AttributesFont, {},
                               {.checked = l == page.ListChosenEntry, .full_row = true});
  }
  if (window.paged) {
    canvas_.AddSpeedButton({59, row - 3}, u"<<", {kKindListPrevious, 0, 0}, false,
                           settings.AttributesFont);
    canvas_.AddSpeedButton({63, row - 3}, u">>", {kKindListNext, 0, 0}, false,
                           settings.AttributesFont);
  }
}

void CataSection::ShowListLetterWindow(const ListLetterWindow& window) {
  // The old boxes and page buttons go before new ones are placed, because the new ones reuse the
  // same tags and a search by tag could otherwise find an old control.
  canvas_.FreeByTag([](int32_t tag, int32_t) {
    const int32_t kind = DecodeControlTag(tag).kind;
    return kind == kKindListBox || kind == kKindListPrevious || kind == kKindListNext;
  });
  for (QWidget* w : canvas_.Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const DecodedTag d = DecodeControlTag(controls::Tag(w));
    if (d.kind != kKindLetterButton) continue;
    // The letter buttons are kept and only their pressed state changes; the record is given the
    // same state so that the model and the screen agree.
    if (auto* button = qobject_cast<controls::tpb*>(w)) {
      button->SetDown(d.index == window.letter);
      if (PageControl* record = canvas_.RecordOf(w)) record->Checked = button->Down();
    }
  }
  PlaceListWindow(window);
  // The boxes are new controls, so the tab order set for the old ones no longer covers the page.
  canvas_.SetPageTabOrder();
}

void CataSection::ReleaseListPageButtons() {
  for (int32_t kind : {kKindListPrevious, kKindListNext}) {
    // A list that fits in one window has no such buttons; the search then yields null, the cast
    // passes it through and the loop goes on.
    if (auto* button =
            qobject_cast<controls::tpb*>(canvas_.FindControlByTag(ControlTag(kind, 0, 0)))) {
      button->SetDown(false);
    }
  }
}

}  // namespace vorn::mainform
