/*
 * Keeps the page's controls as pointers in insertion order and searches them from the front, so
 * among equal tags the one added first wins.
 */
#include "mainform/page_controls.h"

#include <algorithm>

namespace vorn::mainform {

void PageControls::Add(PageControl* control) {
  if (control) controls_.push_back(control);
}

void PageControls::Remove(PageControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  controls_.erase(it);
  // Called after the erase, so the handler sees a list without the control, and a second Remove of
  // it does nothing.
  if (OnRemove) OnRemove(control);
}

void PageControls::Clear() {
  std::vector<PageControl*> removed;
  // The list is emptied before the handler runs; a handler that calls Remove or Add cannot disturb
  // this loop.
  removed.swap(controls_);
  if (OnRemove) {
    for (PageControl* control : removed) OnRemove(control);
  }
}

PageControl* PageControls::Find(int32_t tag, int32_t design_info) const {
  for (PageControl* control : controls_) {
    if (control->Tag == tag && (design_info == 0 || control->DesignInfo == design_info)) {
      return control;
    }
  }
  return nullptr;
}

ScaleControl* PageControls::FindScale(int32_t tag, int32_t design_info) const {
  for (PageControl* control : controls_) {
    if (control->Tag != tag || (design_info != 0 && control->DesignInfo != design_info)) continue;
    // A plain control with the same Tag does not end the search.
    if (auto* scale = dynamic_cast<ScaleControl*>(control)) return scale;
  }
  return nullptr;
}

std::vector<PageControl*> PageControls::FindAll(int32_t tag, int32_t design_info) const {
  std::vector<PageControl*> found;
  for (PageControl* control : controls_) {
    if (control->Tag == tag && (design_info == 0 || control->DesignInfo == design_info)) {
      found.push_back(control);
    }
  }
  return found;
}

}  // namespace vorn::mainform
