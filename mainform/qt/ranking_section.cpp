// The ranking section: sample items and rank numbers, or rank edits, rebuilt from the
// rank bytes after every change.
#include "mainform/qt/ranking_section.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/itemdrag.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/qt/section_requests.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

namespace {

// The code becomes exactly three characters: "7" gives "7" and two spaces, "12345" gives "123". A
// sample index past the end of Codes gives three spaces, so an item still gets a caption of normal
// width.
std::u16string CodeOf(const link::RankItem& r, size_t sample) {
  std::string code = sample < r.Codes.size() ? r.Codes[sample].substr(0, 3) : std::string();
  code.resize(3, ' ');
  return platform::Cp1252ToUtf16(code);
}

}  // namespace

RankingSection::RankingSection(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// The tag made from ranking, sample and rank is what FreeItems later decodes to find the item
// again. A sample equal to kRankNumberItem makes a rank number instead of a sample item: grey, in
// a doubled font when CodesFont is set, and without popup or key handling.
QWidget* RankingSection::AddItem(int32_t column, int32_t row, const std::u16string& caption,
                                 int32_t ranking, int32_t sample, int32_t rank) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* item = new controls::tclasslabel(canvas_.Surface());
  item->SetCaption(caption);
  const bool number = sample == kRankNumberItem;
  if (settings.CodesFont) {
    controls::ApplyFontRef(item, settings.CodesFont);
    if (number) {
      QFont doubled = item->font();
      // A QFont holds its size either in pixels or in points, and pixelSize() is -1 when points
      // are in use, so the doubling has to go through whichever unit is set.
      if (doubled.pixelSize() > 0) {
        doubled.setPixelSize(2 * doubled.pixelSize());
      } else {
        doubled.setPointSizeF(2 * doubled.pointSizeF());
      }
      item->setFont(doubled);
    }
  } else {
    item->setFont(canvas_.CellFont(ch, cw - 1));
    QPalette palette = item->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
    item->setPalette(palette);
  }
  item->setGeometry((column - 1) * cw + 8, row * ch + 22, 6 * cw, 2 * ch);
  if (number) item->Color = 0xD0D0D0;
  item->Drag = controls::DragMode::kAutomatic;
  // Both handlers look the records up when the drag happens, because the item is registered only
  // at the end of this method. A widget without a record is neither accepted as a target nor
  // dropped.
  controls::SetDragHandlers(item, {[this](QWidget* target, QWidget* source, QPoint) {
                                     const PageControl* from = canvas_.RecordOf(source);
                                     const PageControl* to = canvas_.RecordOf(target);
                                     return from && to && form_.RankItemDragOver(*from, *to);
                                   },
                                   [this](QWidget* target, QWidget* source, QPoint) {
                                     controls::RunControlEvent("RankItemDragDrop", [&] {
                                       const PageControl* from = canvas_.RecordOf(source);
                                       const PageControl* to = canvas_.RecordOf(target);
                                       if (from && to) form_.RankItemDragDrop(*from, *to);
                                     });
                                   }});
  // Rank numbers take part in dragging only; the popup and the keys belong to sample items.
  if (!number) {
    item->Onrclick = [this](controls::tclasslabel* sender) { canvas_.ShowRankPopup(sender); };
    item->onkeypress = [this](controls::tclasslabel* sender, char16_t& key) {
      const char16_t pressed = key;
      controls::RunControlEvent("classkeypress", [&] {
        if (const PageControl* record = canvas_.RecordOf(sender))
          form_.RankItemKeyPress(*record, pressed);
      });
    };
  }
  item->show();
  canvas_.Register(item, ControlClass::kRankingItem, RankingItemTag(ranking, sample, rank));
  return item;
}

// ReorderRanking: the items of the rankings on the page go before their rank bytes
// change. The rank edits of a ranking in edit mode go too, as the rebuild makes them
// again (a rank change of another ranking on the page would otherwise double them).
void RankingSection::FreeItems() {
  const auto& page = form_.Page;
  // The predicate returns true for a control that must go. Ranking items and the edit-mode
  // controls carry their ranking number in different tag fields, so each branch extracts it before
  // the common page test.
  canvas_.FreeByTag([&](int32_t tag, int32_t) {
    int32_t ranking = 0;
    if (IsRankingItemTag(tag)) {
      ranking = DecodeRankingTag(tag).kind;
    } else {
      const DecodedTag d = DecodeControlTag(tag);
      if (d.kind != kKindRankEdit && d.kind != kKindKeyboardButton) return false;
      // The index counts from 1 and must be checked before it is used to read the ranking.
      if (d.index < 1 || size_t(d.index) > page.rankitem.size()) return false;
      if (page.rankitem[size_t(d.index - 1)].Option1 != 1) return false;
      ranking = d.index;
    }
    // The range test comes first, as the page lookup indexes with ranking - 1. Items of rankings
    // on other pages stay.
    return ranking >= 1 && size_t(ranking) <= page.rankitem.size() &&
           OnPage(page.rankitem[size_t(ranking - 1)].ElementPageNo, page.CurrentPageNo);
  });
}

// Nothing is freed here, so FreeItems has to run before a rebuild or the items would stand twice.
// Each ranking gets one of three layouts: edits, stacks above the rank numbers, or a single row of
// places.
void RankingSection::Build() {
  const auto& page = form_.Page;
  const bool vertical = state_.Settings.RankingVertical == 1;
  const int32_t middle = page.PageMiddleColumn;
  for (size_t k = 0; k < page.rankitem.size(); ++k) {
    const auto& r = page.rankitem[k];
    if (!OnPage(r.ElementPageNo, page.CurrentPageNo)) continue;
    const int32_t ranking = int32_t(k + 1);
    // Count may exceed the rank bytes present; the smaller number keeps rank_of within Ranks.
    const int32_t n = std::min<int32_t>(r.Count, int32_t(r.Ranks.size()));
    const int32_t row = r.Row;
    auto rank_of = [&](int32_t j) { return int32_t(r.Ranks[size_t(j)]); };
    auto number = [&](int32_t column, int32_t number_row, int32_t value) {
      AddItem(column, number_row, platform::Cp1252ToUtf16(std::to_string(value)), ranking,
              kRankNumberItem, value);
    };
    if (r.Option1 == 1) {
      // The edits stand 8 columns apart around the middle: with middle 40 and n = 3 they start at
      // columns 30, 38 and 46.
      const int32_t first = middle + 2 - 4 * n;
      for (int32_t rank = 1; rank <= n; ++rank) {
        const int32_t column = first + 8 * (rank - 1);
        std::u16string text;
        // When two samples hold the same rank, the later one's code is shown; a rank nobody holds
        // leaves the edit empty.
        for (int32_t j = 0; j < n; ++j) {
          if (rank_of(j) == rank) text = CodeOf(r, size_t(j));
        }
        TextInputArgs args;
        args.column = column;
        args.row = row - 4;
        args.max_length = 3;
        args.lines = 1;
        args.no_keyboard = r.Option2 == 0;
        args.initial = text;
        args.kind = kKindRankEdit;
        args.index = ranking;
        args.sub = rank;
        args.width = 6;
        canvas_.Requests().AddTextInput(args);
        number(column, row - 3, rank);
      }
    } else if (vertical) {
      // The extra column is for the unranked items. With 80 page columns, n = 9 still fits at 8
      // columns each, while n = 10 drops to 4.
      const bool wide = n + 1 <= page.PageColumns / 8;
      const int32_t step = wide ? 8 : 4;
      const int32_t first = wide ? middle - 4 * n - 2 : middle - 2 * n;
      std::vector<int32_t> stacked(size_t(n) + 2, 0);
      // The unranked samples are counted first so that their pile ends at a fixed row: three of
      // them stand at row - 9, row - 7 and row - 5.
      int32_t unranked = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (rank_of(j) < 1 || rank_of(j) > n) ++unranked;
      }
      int32_t pool_row = row - 3 - 2 * unranked;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t rank = rank_of(j);
        if (rank >= 1 && rank <= n) {
          // Tied samples pile upwards: the first on a rank stands at row - 5, the next at row - 7.
          const int32_t at = row - 5 - 2 * stacked[size_t(rank)]++;
          AddItem(first + step * (rank - 1), at, CodeOf(r, size_t(j)), ranking, j + 1, rank);
        } else {
          AddItem(first + step * n, pool_row, CodeOf(r, size_t(j)), ranking, j + 1, 0);
          pool_row += 2;
        }
      }
      for (int32_t rank = 1; rank <= n; ++rank) number(first + step * (rank - 1), row - 3, rank);
    } else {
      const bool wide = n <= page.PageColumns / 8;
      const int32_t step = wide ? 8 : 4;
      const int32_t first = wide ? middle + 2 - 4 * n : middle + 2 - 2 * n;
      // The first sample with a rank takes its place; a duplicate or an invalid rank goes to the
      // row above with rank 0. Ranks 2, 2, 0 put sample 1 on place 2 and samples 2 and 3 above.
      std::vector<bool> shown(size_t(n) + 1, false);
      int32_t pool = 0;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t rank = rank_of(j);
        if (rank >= 1 && rank <= n && !shown[size_t(rank)]) {
          shown[size_t(rank)] = true;
          AddItem(first + step * (rank - 1), row - 3, CodeOf(r, size_t(j)), ranking, j + 1, rank);
        } else {
          AddItem(first + step * pool++, row - 5, CodeOf(r, size_t(j)), ranking, j + 1, 0);
        }
      }
      // A number is drawn only on a free place, since the sample item would occupy the same cell.
      for (int32_t rank = 1; rank <= n; ++rank) {
        if (!shown[size_t(rank)]) number(first + step * (rank - 1), row - 3, rank);
      }
    }
  }
}

}  // namespace vorn::mainform
