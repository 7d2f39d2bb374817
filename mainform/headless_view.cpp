/*
 * Turns the attached form's page state into control records that the form can reach but this view
 * owns. BuildPage only adds records, so ClearPage has to run between two pages, and Attach before
 * either, since both work through the form.
 */
#include "mainform/headless_view.h"

#include "core/state.h"
#include "mainform/control_tag.h"
#include "mainform/termform.h"

namespace vorn::mainform {

// The form gets a raw pointer; with a unique_ptr for each record, its address stays valid when the
// vector grows.
PageControl& HeadlessPageView::Make(ControlClass control_class, int32_t tag, int32_t design_info) {
  controls_.push_back(std::make_unique<PageControl>(control_class, tag, design_info));
  form_->Controls.Add(controls_.back().get());
  return *controls_.back();
}

bool HeadlessPageView::BuildPage() {
  ++pages_built;
  auto& page = form_->Page;
  auto on_page = [&](uint8_t page_no) { return page_no == 0 || page_no == page.CurrentPageNo; };
  // Settled only once the delay items have been walked, so that loop must run before the buttons
  // are made.
  bool hides_next = false;
  for (size_t k = 0; k < page.delayitem.size(); ++k) {
    const auto& delay = page.delayitem[k];
    for (uint8_t page_no : delay.PlacePage) {
      if (!on_page(page_no)) continue;
      PageControl& clock =
          Make(ControlClass::kMinimumClock, ControlTag(kKindMinimumTime, 0, int32_t(k + 1)));
      clock.StartTime = core::MsClock();
      clock.LimitSeconds = delay.Delay;
      clock.Visible = delay.Option2 != 1;
      if (delay.Option4 == 1) hides_next = true;
    }
  }
  for (size_t n = 0; n < page.etis.size(); ++n) {
    const auto& button = page.etis[n];
    for (uint8_t page_no : button.PlacePage) {
      if (!on_page(page_no)) continue;
      PageControl& control = Make(
          !core::IsPushButton(button.Kind) ? ControlClass::kCheckBox : ControlClass::kPictureButton,
          ControlTag(kKindSymbolButton, int32_t(n + 1), 0));
      control.Text = button.Caption;
      control.Checked = button.Answer == 1;
      control.Visible = !(button.Kind == core::SymbolButtonKind::kNextPage && hides_next);
    }
  }
  // Without a screen the page counts as painted once it is built.
  form_->PaintDone();
  return true;
}

void HeadlessPageView::ClearPage() {
  ++pages_cleared;
  // The form drops its pointers before the records behind them are destroyed.
  form_->Controls.Clear();
  controls_.clear();
}

// Product and attribute count from 1, Answer1 from 0: product 1, attribute 2 reads Answer1(0, 1).
uint8_t HeadlessPageView::AskAttributeIntensity(int32_t product, int32_t attribute) {
  return form_->Page.Answer1(product - 1, attribute - 1);
}

}  // namespace vorn::mainform
