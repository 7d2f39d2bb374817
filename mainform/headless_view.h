#pragma once
// A PageView without widgets, for headless runs and tests: the page cycle, navigation,
// checks and replies run as they do on screen, with the answers written straight into
// the form's page state.
//
// Its BuildPage makes records only for the controls the model itself reads or a
// scripted panelist clicks: the minimum-display clocks of the page's delay items
// (ttim2, kind 28, started when the page is built) and its command buttons and symbol
// check boxes (kind 12; a next-page button stays hidden while a minimum time that hides
// it runs). A page is taken as painted as soon as it is built. Dialogs answer as a
// panelist who cancels them; the operator code is the one set in `operator_code`.
//
//   MessageQueue queue;
//   HeadlessPageView view;
//   ttermform form(shared, view, queue);   // shared: the process's core::SharedState
//   view.Attach(form);
//   every 100 ms of the clock: form.TimerTimer(); DispatchPostedMessages(form, queue);
//   while form.PageCycleState() is kPageShown a panelist may answer into form.Page (or
//   click the records of form.Controls through form.AnswerControlClick) and call
//   form.NextPage(); the final reply is in the Mailbox once its ReplyReady() is true.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainform/page_controls.h"
#include "mainform/page_view.h"

namespace vorn::mainform {

class HeadlessPageView : public PageView {
 public:
  // The form whose page this view shows; set before the form's first tick.
  void Attach(ttermform& form) { form_ = &form; }

  bool BuildPage() override;
  void ClearPage() override;
  void ShowIdleScreen(bool show) override { idle_screen_shown = show; }
  void UpdateForm() override {}
  void SetPageMenus(bool enabled, bool previous) override {
    menus_enabled = enabled;
    previous_menu_enabled = previous;
  }
  void SetPreviousMenu(bool enabled) override { previous_menu_enabled = enabled; }
  void RefreshClocks() override {}
  void SetStatusLine(const std::u16string& text) override { status_line = text; }
  void PauseAndRefresh(int32_t /*ms*/) override {}
  void FreeRankingItems(int32_t /*ranking*/) override {}
  void BuildRankingSection() override {}
  void FreeProfileCell(int32_t /*group*/, int32_t /*block*/) override {}
  void BuildProfileCell(int32_t /*group*/, int32_t /*block*/) override {}
  void ProfileProductChosen(int32_t /*block*/, int32_t /*group*/, int32_t /*product*/) override {}
  void ShowListLetterWindow(const ListLetterWindow& window) override { list_window = window; }
  void ReleaseListPageButtons() override {}
  void RefreshRowSummary(int32_t /*block*/, int32_t /*row*/) override {}
  void RefreshProductSummary(int32_t /*product*/) override {}
  int32_t CountCheckedOnSheet(const PageControl& /*box*/) override { return 0; }
  void LinkCheckedBox(PageControl& /*box*/) override {}
  void UnlinkUncheckedBox(PageControl& /*box*/) override {}
  void ShowGuide() override { ++guides_shown; }
  void ShowRichTextPopup(int32_t block) override { popups_shown.push_back(block); }
  std::optional<std::u16string> AskOperatorCode(const std::u16string& prompt) override {
    operator_prompts.push_back(prompt);
    return operator_code;
  }
  AttributeScaleSettings ApplyAttributeScale(int32_t /*attribute*/) override { return {}; }
  uint8_t AskAttributeIntensity(int32_t product, int32_t attribute) override;

  // What the form asked of the screen.
  int32_t pages_built = 0, pages_cleared = 0;
  bool menus_enabled = false, previous_menu_enabled = false, idle_screen_shown = false;
  std::u16string status_line;
  ListLetterWindow list_window;
  int32_t guides_shown = 0;
  std::vector<int32_t> popups_shown;
  std::vector<std::u16string> operator_prompts;
  std::optional<std::u16string> operator_code;

 private:
  PageControl& Make(ControlClass control_class, int32_t tag, int32_t design_info = 0);

  ttermform* form_ = nullptr;
  std::vector<std::unique_ptr<PageControl>> controls_;
};

}  // namespace vorn::mainform
