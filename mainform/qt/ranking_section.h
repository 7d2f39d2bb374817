#pragma once
// The rankings of a page: their sample items and rank numbers (or rank edits), made
// from the rank bytes of the page state, and made again after every change.
//
//   RankingSection rankings(canvas, state);
//   rankings.Build();       // the rankings on the current page
//   rankings.FreeItems();   // before their rank bytes change
#include <string>

#include "core/state.h"

class QWidget;

namespace vorn::mainform {

class PageCanvas;
class ttermform;

class RankingSection {
 public:
  RankingSection(PageCanvas& canvas, core::SharedState& state);

  void Build();
  // ReorderRanking: the items of the rankings on the page go (their records at once).
  void FreeItems();

 private:
  QWidget* AddItem(int32_t column, int32_t row, const std::u16string& caption, int32_t ranking,
                   int32_t sample, int32_t rank);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
};

}  // namespace vorn::mainform
