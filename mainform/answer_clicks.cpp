// The answer handlers: each finds from the clicked control's Tag which element of the
// page state it answers, records the answer there at once, keeps the element's choice
// rules and posts the navigation and section messages the control asks for.
#include <algorithm>

#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "link/mailbox.h"
#include "link/ordering.h"
#include "mainform/form_internal.h"
#include "mainform/page_rules.h"
#include "mainform/termform.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::mainform {

using detail::IsRequired;

namespace {

// Holds ClickBusy for the handler and sets AnswerChanged; nothing is handled while a page
// is being built or another click is.
class ClickGuard {
 public:
  // A refused guard changes nothing. An accepted one sets answer_changed at once, even if the
  // handler later refuses the tick.
  ClickGuard(uint8_t& busy, uint8_t page_built, uint8_t& answer_changed) : busy_(busy) {
    if (busy_ || !page_built) return;
    busy_ = 1;
    active_ = true;
    answer_changed = 1;
  }
  ~ClickGuard() {
    // A guard that was refused must not clear the flag, because it belongs to the outer click that
    // is still running.
    if (active_) busy_ = 0;
  }
  // A copy would clear the busy flag a second time, perhaps in the middle of a later click.
  ClickGuard(const ClickGuard&) = delete;
  ClickGuard& operator=(const ClickGuard&) = delete;
  explicit operator bool() const { return active_; }

 private:
  uint8_t& busy_;
  bool active_ = false;
};

// Sets the box from code and tells the control to update. Handlers also use it to undo the tick of
// a refused click.
void Show(PageControl& control, bool checked) {
  control.Checked = checked;
  control.Changed();
}

// Element numbers start at 1, so 0 and numbers past the end give nullptr. The pointer refers into
// the vector and holds until the vector is resized.
template <typename T>
T* Element(std::vector<T>& elements, int32_t number) {
  return number >= 1 && size_t(number) <= elements.size() ? &elements[size_t(number - 1)] : nullptr;
}

}  // namespace

// Several controls can carry the same tag, and all of them are set alike.
void ttermform::SetBoxes(int32_t tag, bool checked) {
  for (PageControl* box : Controls.FindAll(tag)) Show(*box, checked);
}

// Takes the guard for the whole click and sends it on by the kind in the tag. The helpers called
// from here take no guard of their own: a second one would find ClickBusy set and refuse. What
// `index` and `sub` count depends on the kind.
void ttermform::AnswerControlClick(PageControl& sender) {
  ClickGuard guard(ClickBusy, PageBuilt, AnswerChanged);
  if (!guard) return;
  const DecodedTag tag = DecodeControlTag(sender.Tag);
  const int32_t i = tag.index, s = tag.sub;
  switch (tag.kind) {
    case kKindChooseSamples:
      TestSampleClick(sender, i, s);
      return;
    case kKindRankEdit:
      RankEditClick(sender, i, s);
      return;
    case kKindCataBox:
      CataBoxClick(sender, true);
      return;
    case kKindProfileButton: {
      if (Page.ScaleBlockCount == 0) return;
      auto& e = Page.echellem;
      const int32_t group = sender.DesignInfo & 0xFF;
      // The mode of the cell decides what the button stands for: in a 'P' cell `s` is an
      // attribute, otherwise it is a product.
      const size_t c = detail::CellIndex(e, i, group);
      if (c < e.CellMode.size() && e.CellMode[c] == 'P') {
        e.CurrentAttribute = uint8_t(s);
        // The group goes in the low 16 bits and the index above them: index 2 and group 3 give
        // 131075. The attribute is stored before the message is posted, so its handler can read
        // it.
        poster_.PostMessage(WM_PROFILECELL, 0, group + i * 0x10000);
      } else {
        e.CurrentProduct = uint8_t(s);
        view_.ProfileProductChosen(i, group, s);
      }
      return;
    }
    case kKindListBox:
      ListBoxClick(sender, i, s);
      return;
    case kKindSymbolButton:
      SymbolButtonClick(sender, i);
      return;
    case kKindYesNo:
      if (auto* item = Element(Page.yesnoitem, i)) {
        CurrentElement = int16_t(i);
        // The answers are 0 and 1, so 2 stands for no answer. The partner box has the sub number 1
        // - s.
        ExclusiveBoxClick(sender, item->Answer, item->Required, 2, uint8_t(s),
                          {ControlTag(kKindYesNo, i, 1 - s)});
      }
      return;
    case kKindProfileSwitch:
      poster_.PostMessage(WM_PROFILECELL, 1, s + i * 0x10000);
      return;
    case kKindTextInput:
      // The entry number is spread over two tag fields: index 1 and sub 4 mean entry 260.
      if (auto* entry = Element(Page.en_tx, i * 256 + s)) {
        if (entry->TextKind == core::TextInputKind::kSingleByte) {
          // Cut after the conversion, so the limit is 255 bytes of Windows-1252 text. A wide entry
          // is stored uncut.
          entry->Text = platform::Utf16ToCp1252(sender.Text).substr(0, 255);
        } else if (entry->TextKind == core::TextInputKind::kWide) {
          entry->WideText = sender.Text;
        }
      }
      return;
    case kKindPairSecond:
    case kKindPairFirst:
      if (auto* test = Element(Page.testitem, i)) {
        CurrentElement = int16_t(i);
        int32_t other = tag.kind == kKindPairFirst ? kKindPairSecond : kKindPairFirst;
        // The first box stores 1 and the second 0, with 99 for no answer. The partner differs from
        // the clicked box in the kind alone.
        ExclusiveBoxClick(sender, test->Answer, test->Required, 99,
                          tag.kind == kKindPairFirst ? 1 : 0, {ControlTag(other, i, s)});
      }
      return;
    case kKindRoundRobinFirst:
    case kKindRoundRobinSecond:
      // The first round robin block is the one used, and `s` is the number of the pair in it.
      if (!Page.roundrobin.empty() && s >= 1 && size_t(s) <= Page.roundrobin[0].PairAnswer.size()) {
        auto& rr = Page.roundrobin[0];
        int32_t other =
            tag.kind == kKindRoundRobinFirst ? kKindRoundRobinSecond : kKindRoundRobinFirst;
        ExclusiveBoxClick(sender, rr.PairAnswer[size_t(s - 1)], rr.Required, 2,
                          tag.kind == kKindRoundRobinFirst ? 1 : 0, {ControlTag(other, i, s)});
      }
      return;
    case kKindLetterButton:
    case kKindListPrevious:
    case kKindListNext:
      ListPagingClick(sender, tag.kind, i);
      return;
    case kKindListCombo:
      // ItemIndex is -1 with nothing selected, which makes the entry 0: none chosen.
      Page.ListChosenEntry = sender.ItemIndex + 1;
      return;
    case kKindTiStart:
      TiStartClick(sender, i, s);
      return;
    case kKindTiStop:
      TiStopClick(i, s);
      return;
    case kKindRIndexCertainlyYes:
    case kKindRIndexMaybeYes:
    case kKindRIndexMaybeNo:
    case kKindRIndexCertainlyNo:
      if (auto* test = Element(Page.testitem, i)) {
        CurrentElement = int16_t(i);
        std::vector<int32_t> others;
        // The loop and the subtraction below need the four kinds to be consecutive, from certainly
        // yes to certainly no; the stored answers are then 0 to 3.
        for (int32_t k = kKindRIndexCertainlyYes; k <= kKindRIndexCertainlyNo; ++k) {
          if (k != tag.kind) others.push_back(ControlTag(k, i, s));
        }
        ExclusiveBoxClick(sender, test->Answer, test->Required, 99,
                          uint8_t(tag.kind - kKindRIndexCertainlyYes), others);
      }
      return;
    case kKindRtfPopup:
      view_.ShowRichTextPopup(i * 256 + s);
      return;
    default:
      return;
  }
}

// One box of a group of exclusive boxes: unticking the chosen box of an element that is
// not required leaves it without answer; otherwise the box becomes the answer.
void ttermform::ExclusiveBoxClick(PageControl& sender, uint8_t& answer, uint8_t required,
                                  uint8_t none_value, uint8_t value,
                                  const std::vector<int32_t>& others) {
  // Checked already holds the state after the click. For a required element an untick falls
  // through to the code below, which ticks the box again.
  if (!IsRequired(required) && !sender.Checked) {
    answer = none_value;
    return;
  }
  answer = value;
  Show(sender, true);
  for (int32_t tag : others) SetBoxes(tag, false);
}

// Switches one sample on or off. The stored answer decides which, not the tick of the control, and
// CheckedCount must change together with CodeAnswers because the limit is tested against it.
void ttermform::TestSampleClick(PageControl& sender, int32_t test, int32_t sample) {
  auto* t = Element(Page.testitem, test);
  if (!t || sample < 1 || size_t(sample) > t->CodeAnswers.size()) return;
  CurrentElement = int16_t(test);
  uint8_t& selected = t->CodeAnswers[size_t(sample - 1)];
  if (selected == 1) {
    selected = 0;
    --t->CheckedCount;
    Show(sender, false);
    return;
  }
  const int32_t limit = core::SamplesToChoose(t->TestKind);
  if (t->CheckedCount < limit) {
    selected = 1;
    ++t->CheckedCount;
    Show(sender, true);
  } else {
    // The sample would exceed the limit, so the tick is taken back. With a limit of 2, a third
    // sample is refused until one of the two is unticked.
    Show(sender, false);
  }
}

// Works out the ranks again from the texts of the edit boxes after one of them changed. The sample
// that held this rank loses it first, so that a code replaced in the box does not keep its old
// rank.
void ttermform::RankEditClick(PageControl& sender, int32_t ranking, int32_t rank) {
  auto* r = Element(Page.rankitem, ranking);
  if (!r) return;
  // Count and the stored ranks can differ in length; the smaller one bounds the loops.
  const size_t samples = std::min(size_t(r->Count), r->Ranks.size());
  for (size_t j = 0; j < samples; ++j) {
    if (r->Ranks[j] == rank) r->Ranks[j] = 0;
  }
  for (int32_t number = 1; number <= r->Count; ++number) {
    PageControl* edit = Controls.Find(ControlTag(kKindRankEdit, ranking, number));
    // An empty text has to be skipped, because it would match the beginning of every code.
    if (!edit || edit->Text.empty()) continue;
    const std::string text = platform::Utf16ToCp1252(edit->Text);
    for (size_t j = 0; j < samples && j < r->Codes.size(); ++j) {
      if (r->Codes[j].compare(0, text.size(), text) == 0 && r->Codes[j].size() >= text.size()) {
        r->Ranks[j] = uint8_t(number);
      }
    }
  }
  // For the clicked box the whole code must match, blanks at the ends aside. A text that names no
  // sample is shown in red.
  const std::string typed = core::TrimShortStr(platform::Utf16ToCp1252(sender.Text));
  bool named = false;
  for (size_t j = 0; j < samples && j < r->Codes.size(); ++j) {
    if (core::TrimShortStr(r->Codes[j]) == typed) {
      r->Ranks[j] = uint8_t(rank);
      named = true;
    }
  }
  sender.TextRed = !named;
  sender.Changed();
}

// Handles two kinds of list: one entry chosen for the whole list, kept in ListChosenEntry, or
// boxes ticked for each product, kept in ListPresets. In the second kind `index` is the product
// and `sub` the entry.
void ttermform::ListBoxClick(PageControl& sender, int32_t index, int32_t sub) {
  if (Page.ch_att2.empty()) return;
  const auto& list = Page.ch_att2[0];
  if (core::ChoosesOne(list.ListMode)) {
    const int32_t entry = index * 256 + sub;
    const int32_t previous = Page.ListChosenEntry;
    // A second click on the chosen entry takes the choice back.
    if (entry == previous) {
      Page.ListChosenEntry = 0;
      Show(sender, false);
      return;
    }
    // The entry number is split into its tag fields again: 258 gives index 1 and sub 2. The old
    // box is unticked before the new entry is stored.
    if (previous > 0) SetBoxes(ControlTag(kKindListBox, previous / 256, previous % 256), false);
    Page.ListChosenEntry = entry;
    Show(sender, true);
    return;
  }
  CurrentElement = int16_t(index);
  if (index < 1 || size_t(index) > Page.ListPresets.size()) return;
  auto& entries = Page.ListPresets[size_t(index - 1)];
  if (sub < 1 || size_t(sub) > entries.size()) return;
  const bool linked = ListHasLinkedBoxes(list);
  uint8_t& checked = entries[size_t(sub - 1)];
  if (checked == 1) {
    checked = 0;
    Show(sender, false);
    if (linked) view_.UnlinkUncheckedBox(sender);
    return;
  }
  // The product's count must be below its limit, while the sheet's count may equal its limit: with
  // 3 for each sheet, a count of 3 passes and 4 is refused. A sheet limit of 0 means that the
  // sheet is not counted.
  bool allowed = ListProductCount(Page, index) < ListMaxPerProduct(list);
  if (allowed && linked && ListMaxPerSheet(list) > 0) {
    allowed = view_.CountCheckedOnSheet(sender) <= ListMaxPerSheet(list);
  }
  if (!allowed) {
    Show(sender, false);
    return;
  }
  checked = 1;
  Show(sender, true);
  // The view is told last, when the answer and the box already agree.
  if (linked) view_.LinkCheckedBox(sender);
}

// A check box toggles its answer. The page buttons post their message and record 1 as a sign that
// they were used; the guide and operator buttons leave Answer alone.
void ttermform::SymbolButtonClick(PageControl& sender, int32_t number) {
  auto* button = Element(Page.etis, number);
  if (!button) return;
  CurrentElement = int16_t(number);
  switch (button->Kind) {
    case core::SymbolButtonKind::kCheckBox:
      button->Answer = button->Answer ? 0 : 1;
      Show(sender, button->Answer != 0);
      return;
    case core::SymbolButtonKind::kPreviousPage:
      poster_.PostMessage(WM_PREVPAGE, 0, 0);
      button->Answer = 1;
      return;
    case core::SymbolButtonKind::kNextPage:
      poster_.PostMessage(WM_NEXTPAGE, 0, 0);
      button->Answer = 1;
      return;
    case core::SymbolButtonKind::kGuidePage:
      view_.ShowGuide();
      return;
    case core::SymbolButtonKind::kOperatorCall:
      link::RequestOperatorCall(shared_, exchange_);
      return;
    case core::SymbolButtonKind::kGoToPage: {
      int32_t target = button->Option1;
      // With Option2 set, Option1 is a step around 128: on page 5, 130 leads to page 7, and 120
      // would give -3 and is held at page 1. Without Option2 it is the page number itself.
      if (button->Option2) target = std::clamp(button->Option1 + Page.CurrentPageNo - 128, 1, 255);
      poster_.PostMessage(WM_GOTOPAGE, target, button->Option3);
      button->Answer = 1;
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------
// The letter-indexed attribute list

int32_t ttermform::ListWindowCapacity() const {
  if (Page.ch_att2.empty()) return 0;
  // Row is read as a signed byte: row 3 leaves 40 entries, row 23 leaves none, and a stored 254
  // counts as -2 and gives 50.
  return std::max(0, 46 - 2 * int32_t(int8_t(Page.ch_att2[0].Row)));
}

std::vector<int32_t> ttermform::ListLetterEntries(int32_t letter) const {
  std::vector<int32_t> entries;
  if (Page.ch_att2.empty()) return entries;
  // Letter 1 is "A" (65) and letter 26 is "Z" (90).
  const char16_t initial = char16_t(64 + letter);
  const auto& items = Page.ch_att2[0].Items;
  for (size_t e = 0; e < items.size(); ++e) {
    // The test for empty comes first, since an empty text has no first character to compare.
    // Lower-case initials count as upper-case ones.
    if (!items[e].empty() && platform::Cp1252UpperCase(items[e].str().substr(0, 1))[0] == initial) {
      // Entries are numbered from 1, as in ListChosenEntry.
      entries.push_back(int32_t(e + 1));
    }
  }
  return entries;
}

void ttermform::ShowListWindow() {
  const std::vector<int32_t> all = ListLetterEntries(Page.ListLetter);
  const int32_t capacity = ListWindowCapacity();
  ListLetterWindow window;
  window.letter = Page.ListLetter;
  window.paged = Page.ListMorePages != 0;
  // With 45 entries, a capacity of 40 and an offset of 40, the window holds the last five. An
  // offset at or past the end gives an empty window.
  for (int32_t k = ListWindowOffset; k < ListWindowOffset + capacity && size_t(k) < all.size();
       ++k) {
    window.entries.push_back(all[size_t(k)]);
  }
  view_.ShowListLetterWindow(window);
}

// A letter button starts a new list at its top; the previous and next buttons move the window by
// one capacity and keep the chosen entry.
void ttermform::ListPagingClick(PageControl& sender, int32_t kind, int32_t index) {
  const int32_t capacity = ListWindowCapacity();
  if (kind == kKindLetterButton) {
    // A click on the current letter keeps its button down and leaves the window and the choice as
    // they are.
    if (index == Page.ListLetter) {
      Show(sender, true);
      return;
    }
    CurrentElement = 1;
    Page.ListChosenEntry = 0;
    ListWindowOffset = 0;
    Page.ListLetter = index;
    // Paging is needed when the letter has more entries than fit; ShowListWindow reads this value,
    // so it is set first.
    Page.ListMorePages = int32_t(ListLetterEntries(index).size()) > capacity ? 1 : 0;
    ShowListWindow();
    return;
  }
  // Done before the early returns, so the buttons are released even when there is no page to turn
  // to.
  view_.ReleaseListPageButtons();
  if (kind == kKindListPrevious) {
    if (ListWindowOffset == 0) return;
    ListWindowOffset = std::max(0, ListWindowOffset - capacity);
  } else {
    const int32_t count = int32_t(ListLetterEntries(Page.ListLetter).size());
    // Stops when the last entry is already in the window: with 45 entries and a capacity of 40,
    // offset 0 moves to 40 and offset 40 stays. A capacity of 0 could not move at all.
    if (ListWindowOffset + capacity >= count || capacity == 0) return;
    ListWindowOffset += capacity;
  }
  ShowListWindow();
}

// ---------------------------------------------------------------------------------
// Check-all-that-apply boxes

void ttermform::CataMatrixBoxClick(PageControl& sender) {
  // This entry point does not come through AnswerControlClick, so it takes the guard itself.
  ClickGuard guard(ClickBusy, PageBuilt, AnswerChanged);
  if (guard) CataBoxClick(sender, false);
}

// Finds the cell of the clicked control, then applies one of three rules: one answer in the row, a
// table with its own limit, or boxes limited by row and by sheet. The caller must hold the click
// guard. `from_answer_click` is false for clicks that come from the matrix, and the table rules
// apply to those.
void ttermform::CataBoxClick(PageControl& sender, bool from_answer_click) {
  const DecodedTag tag = DecodeControlTag(sender.Tag);
  auto* block = Element(Page.catablock, tag.index);
  if (!block) return;
  CurrentElement = int16_t(tag.index);
  int32_t row = 0, column = 0;
  const bool drop_down = sender.Class == ControlClass::kComboBox;
  if (drop_down) {
    // The drop-down list of a block carries its question in DesignInfo; its selection is
    // the answer.
    row = sender.DesignInfo & 0xFF;
    column = sender.ItemIndex + 1;
  } else {
    row = (sender.DesignInfo >> 8) & 0xFF;
    // The column can exceed one byte, so its high part comes from the tag: sub 1 with a low byte
    // of 5 is column 261.
    column = tag.sub * 256 + (sender.DesignInfo & 0xFF);
  }
  if (row < 1 || size_t(row) > block->Answers.size()) return;
  auto& cells = block->Answers[size_t(row - 1)];
  // A drop-down list without a selection has column 0 and leaves here, with its stored answers
  // unchanged.
  if (column < 1 || size_t(column) > cells.size()) return;
  uint8_t& cell = cells[size_t(column - 1)];

  const bool single = drop_down || block->Layout == core::CataLayout::kDropDownList ||
                      (!from_answer_click && block->Layout == core::CataLayout::kTable &&
                       sender.Class == ControlClass::kRadioButton);
  if (single) {
    // The whole row is cleared before the new cell is set, so one answer at most remains.
    std::fill(cells.begin(), cells.end(), uint8_t(0));
    cell = 1;
    if (!drop_down) Show(sender, true);
    return;
  }
  if (!from_answer_click && block->Layout == core::CataLayout::kTable) {
    if (cell == 1) {
      cell = 0;
      Show(sender, false);
    } else if (CataGridLimitReached(*block, column, row)) {
      Show(sender, false);
    } else {
      cell = 1;
      Show(sender, true);
    }
    return;
  }
  // The remaining boxes can be linked to others in the view; the view is told after each accepted
  // change, and the side list is refreshed last.
  const bool linked = BlockHasLinkedBoxes(*block);
  if (cell == 1) {
    cell = 0;
    Show(sender, false);
    if (linked) view_.UnlinkUncheckedBox(sender);
    if (block->SideList) view_.RefreshRowSummary(tag.index, row);
    return;
  }
  // The cell is still 0 here, so the row count does not include the clicked box.
  bool refused = CataRowCount(*block, row) >= BlockMaxPerRow(*block);
  if (!refused && linked && BlockMaxPerSheet(*block) > 0) {
    refused = view_.CountCheckedOnSheet(sender) > BlockMaxPerSheet(*block);
  }
  if (refused) {
    Show(sender, false);
    return;
  }
  cell = 1;
  Show(sender, true);
  if (linked) view_.LinkCheckedBox(sender);
  if (block->SideList) view_.RefreshRowSummary(tag.index, row);
}

// Escape (27) takes back the selection of a drop-down list and clears the stored row with it.
// Other keys return false and change nothing.
bool ttermform::CheckListKeyDown(PageControl& sender, int32_t key) {
  if (key != 27) return false;
  sender.ItemIndex = -1;
  sender.Changed();
  auto* block = Element(Page.catablock, DecodeControlTag(sender.Tag).index);
  const int32_t row = sender.DesignInfo & 0xFF;
  if (block && row >= 1 && size_t(row) <= block->Answers.size()) {
    auto& cells = block->Answers[size_t(row - 1)];
    std::fill(cells.begin(), cells.end(), uint8_t(0));
  }
  return true;
}

// Ticking an attribute asks for its intensity, and the box stays ticked when an answer was given.
// A click on an answered box asks again instead of unticking it; the box is cleared when that
// leaves no answer.
void ttermform::CheckTreeBoxClick(PageControl& sender) {
  ClickGuard guard(ClickBusy, PageBuilt, AnswerChanged);
  if (!guard || Page.ScaleBlockCount == 0 ||
      Page.echellem.SectionKind != core::ScaleSectionKind::kAttributeIntensity) {
    return;
  }
  auto& e = Page.echellem;
  const DecodedTag tag = DecodeControlTag(sender.Tag);
  const int32_t product = (sender.DesignInfo >> 8) & 0xFF;
  const int32_t attribute = tag.sub * 256 + (sender.DesignInfo & 0xFF);
  // The numbers index the answers and the flat table of values, so they must lie within both
  // capacities.
  if (product < 1 || product > link::kProductCapacity || attribute < 1 ||
      attribute > link::kAttributeCapacity) {
    return;
  }
  CurrentElement = int16_t(tag.index);
  const AttributeScaleSettings scale = view_.ApplyAttributeScale(attribute);
  const bool numeric = scale.ScaleType == core::ScaleTypeCode::kNumeric;
  // Evaluated anew after each question. On a numeric scale a first answer of 0 still counts when
  // the second is not 0.
  auto answered = [&] {
    return Page.Answer1(product - 1, attribute - 1) != 0 ||
           (numeric && Page.Answer2(product - 1, attribute - 1) != 0);
  };
  // The resize must come before the reference to the count is taken, since it can move the
  // elements. New counts start at 0.
  if (e.ProductCheckedCount.size() < size_t(product)) e.ProductCheckedCount.resize(size_t(product));
  uint8_t& count = e.ProductCheckedCount[size_t(product - 1)];
  const std::u16string plain = size_t(attribute) <= Page.AttributeNames.size()
                                   ? Page.AttributeNames[size_t(attribute - 1)]
                                   : std::u16string();
  auto show_value = [&] {
    const double value = IntensityValue(scale, Page.Answer1(product - 1, attribute - 1),
                                        Page.Answer2(product - 1, attribute - 1));
    // The table holds one row of kAttributeCapacity values for each product.
    Page.IntensityValues[size_t(product - 1) * link::kAttributeCapacity + size_t(attribute - 1)] =
        float(value);
    // Built from the plain name each time, so an old value in brackets is replaced and not added
    // to.
    sender.Text =
        plain + u" (" + platform::Cp1252ToUtf16(core::FloatToStrWidth(1, 2, value)) + u")";
    Show(sender, true);
  };

  if (answered()) {
    view_.AskAttributeIntensity(product, attribute);
    // On a stop signal the handler leaves at once, without touching the count, the box or the
    // summaries.
    if (link::PollStopSignal(shared_, exchange_)) return;
    if (!answered()) {
      if (count > 0) --count;
      sender.Text = plain;
      Show(sender, false);
      view_.UnlinkUncheckedBox(sender);
    } else {
      show_value();
    }
    view_.RefreshProductSummary(product);
    return;
  }
  // The limits are tested before the question, so the user is not asked for an intensity that
  // could not be kept.
  bool refused = count >= IntensityMaxPerProduct(e);
  if (!refused && IntensityMaxPerSheet(e) > 0) {
    refused = view_.CountCheckedOnSheet(sender) > IntensityMaxPerSheet(e);
  }
  if (refused) {
    Show(sender, false);
    return;
  }
  view_.AskAttributeIntensity(product, attribute);
  if (link::PollStopSignal(shared_, exchange_)) return;
  if (answered()) {
    ++count;
    show_value();
    view_.LinkCheckedBox(sender);
    view_.RefreshProductSummary(product);
  } else {
    // The count was not raised yet, so putting back the name and the tick is enough.
    sender.Text = plain;
    Show(sender, false);
  }
}

// ---------------------------------------------------------------------------------
// Rankings and the popups

void ttermform::RankChange(int32_t ranking, int32_t sample, int32_t rank) {
  auto* r = Element(Page.rankitem, ranking);
  if (!r || sample < 1 || sample > int32_t(RankRowBuffer.size())) return;
  // Clears what a longer ranking may have left behind, as the copy below fills the places of this
  // ranking alone.
  RankRowBuffer.fill(0);
  std::copy_n(r->Ranks.begin(), std::min(r->Ranks.size(), RankRowBuffer.size()),
              RankRowBuffer.begin());
  // The change is made in the buffer and not in the ranking itself; the posted message tells its
  // handler which ranking to look at.
  RankRowBuffer[size_t(sample - 1)] = uint8_t(rank);
  poster_.PostMessage(WM_RANKCHANGED, ranking, 0);
}

bool ttermform::RankItemDragOver(const PageControl& source, const PageControl& target) const {
  // Source and target must agree in the tag bits above the low 16, which keeps a drag within one
  // ranking.
  return (source.Tag >> 16) == (target.Tag >> 16) && &source != &target &&
         ((target.Tag >> 8) & 0xFF) != 0 && ((source.Tag >> 8) & 0xFF) != kRankNumberItem;
}

void ttermform::RankItemDragDrop(const PageControl& source, const PageControl& target) {
  // The drag test is repeated, so a drop that RankItemDragOver refuses changes nothing. The
  // target's low byte is the new rank.
  if (!RankItemDragOver(source, target) || !IsRankingItemTag(source.Tag)) return;
  const DecodedTag item = DecodeRankingTag(source.Tag);
  RankChange(item.kind, item.index, target.Tag & 0xFF);
}

void ttermform::RankItemKeyPress(const PageControl& item, char16_t key) {
  if (!IsRankingItemTag(item.Tag)) return;
  // Escape acts as the key "0" and so asks for rank 0.
  if (key == 27) key = u'0';
  if (key < u'0') return;
  const DecodedTag tag = DecodeRankingTag(item.Tag);
  auto* r = Element(Page.rankitem, tag.kind);
  const int32_t rank = key - u'0';
  // With a Count of 5, the key "3" gives rank 3 and "7" is ignored.
  if (!r || rank > r->Count) return;
  RankChange(tag.kind, tag.index, rank);
}

void ttermform::Reset1Click(ScaleControl& scale) {
  // A scale that is being dragged is left alone. Otherwise its value and its answer are both set
  // to 0.
  if (scale.Dragging()) return;
  scale.SetValue(0);
  scale.SetAnswer(0);
  scale.Repaint();
}

// Gives the item the rank passed in, by the same buffer and message as a drop or a key.
void ttermform::Reset2Click(const PageControl& ranking_item, int32_t rank) {
  if (!IsRankingItemTag(ranking_item.Tag)) return;
  const DecodedTag tag = DecodeRankingTag(ranking_item.Tag);
  RankChange(tag.kind, tag.index, rank);
}

}  // namespace vorn::mainform
