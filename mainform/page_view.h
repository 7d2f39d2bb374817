#pragma once
// How the main form's model reaches the screen. The model (ttermform, termform.h) holds
// the page cycle, the navigation, the checks and the answer handlers; what needs widgets
// it asks of a PageView, which the Qt main form implements (HeadlessPageView in
// headless_view.h does without widgets). Window messages that the form posts to itself
// go through a MessagePoster, so that a page change asked by a handler runs after that
// handler has returned.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "mainform/page_rules.h"

namespace vorn::mainform {

class PageControl;
class ttermform;

// The form's own window messages.
constexpr uint32_t WM_RANKCHANGED = 0x0401;  // WParam: ranking number
constexpr uint32_t WM_NEXTPAGE = 0x0402;
constexpr uint32_t WM_PREVPAGE = 0x0403;
constexpr uint32_t WM_GOTOPAGE = 0x0404;     // WParam: target page, LParam: force flag
constexpr uint32_t WM_PROFILECELL = 0x0405;  // WParam 1: flip the cell's mode; LParam:
                                             // attribute group + product block x $10000
constexpr uint32_t WM_SHOWPAGEAGAIN = 0x0406;

class MessagePoster {
 public:
  virtual ~MessagePoster() = default;
  // Queues the message; the form's WndProc runs it later, once the poster has returned.
  virtual void PostMessage(uint32_t message, int32_t wparam, int32_t lparam) = 0;
};

struct PostedMessage {
  uint32_t message = 0;
  int32_t wparam = 0, lparam = 0;
};

// A plain queue of posted messages; its owner dispatches them (DispatchPostedMessages).
class MessageQueue : public MessagePoster {
 public:
  void PostMessage(uint32_t message, int32_t wparam, int32_t lparam) override {
    queue_.push_back({message, wparam, lparam});
  }
  bool TakeNext(PostedMessage& out) {
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
  }
  size_t Pending() const { return queue_.size(); }
  const std::deque<PostedMessage>& Queued() const { return queue_; }
  void Clear() { queue_.clear(); }

 private:
  std::deque<PostedMessage> queue_;
};

// The letter window of a letter-indexed attribute list: the entries (1-based list
// positions) whose boxes are shown, two per grid row from the list's row down, and
// whether "<<" and ">>" are shown.
struct ListLetterWindow {
  int32_t letter = 0;  // 1 = "A"
  std::vector<int32_t> entries;
  bool paged = false;
};

class PageView {
 public:
  virtual ~PageView() = default;

  // ---- Page building (the model has done the page-state steps around them) ----
  // Builds page form.Page.CurrentPageNo: makes its controls and adds them to
  // form.Controls and fills form.TiScaleList for the time-intensity cells it builds;
  // calls form.PaintDone() after each paint of the page (not before its first one). The
  // model has already released the page's command buttons in the page state and set
  // PageHasPreviousButton. False when an element failed: the build stopped there and
  // the controls made so far stay.
  virtual bool BuildPage() = 0;
  // Frees every page control (each leaves form.Controls) and shows the idle screen.
  virtual void ClearPage() = 0;
  virtual void ShowIdleScreen(bool show) = 0;
  // The form is repainted at once.
  virtual void UpdateForm() = 0;
  // The menu items mnGuide, Suivante, Forcenextpage1, Forcenextpage2 and Appel enabled or
  // disabled with Preced (enabled only with `previous`).
  virtual void SetPageMenus(bool enabled, bool previous) = 0;
  virtual void SetPreviousMenu(bool enabled) = 0;
  // Every ttim and ttim2 refreshes its caption, every tcount repaints.
  virtual void RefreshClocks() = 0;
  // The status line (Label2): presence messages; empty hides the text.
  virtual void SetStatusLine(const std::u16string& text) = 0;
  // The popup's short pause after a page change, then a refresh.
  virtual void PauseAndRefresh(int32_t ms) = 0;

  // ---- Sections rebuilt from the page state ----
  // ReorderRanking: frees the items of the rankings on the page by the Tags they were
  // made with (before the ranks change).
  virtual void FreeRankingItems(int32_t ranking) = 0;
  // BuildRankingSection, pending messages processed, SetPageTabOrder.
  virtual void BuildRankingSection() = 0;
  // FreeProfileBlockControls for the cell (before its mode may flip), then the rebuild:
  // refresh, BuildProfileSection for the cell, refresh, SetPageTabOrder.
  virtual void FreeProfileCell(int32_t group, int32_t block) = 0;
  virtual void BuildProfileCell(int32_t group, int32_t block) = 0;
  // Mode 'A': product `product` of block `block` became current: the cell's scales point
  // at its answer bytes and show them, its button is shown pressed.
  virtual void ProfileProductChosen(int32_t block, int32_t group, int32_t product) = 0;
  // The letter-indexed list shows another window: the boxes and page buttons of the old
  // one are freed, the letter buttons show `letter` down.
  virtual void ShowListLetterWindow(const ListLetterWindow& window) = 0;
  // The two page buttons of a paged list are released.
  virtual void ReleaseListPageButtons() = 0;
  // Summary panels of checked items (no panel: nothing).
  virtual void RefreshRowSummary(int32_t block, int32_t row) = 0;
  virtual void RefreshProductSummary(int32_t product) = 0;

  // ---- Linked boxes of hierarchies shown as tab sheets ----
  // How many boxes of the control's scroll box are checked (0 off a tab sheet).
  virtual int32_t CountCheckedOnSheet(const PageControl& box) = 0;
  // DisableChildItems and LinkParentOnCheck(Block); EnableChildItems and
  // UnlinkParentOnUncheck(Block).
  virtual void LinkCheckedBox(PageControl& box) = 0;
  virtual void UnlinkUncheckedBox(PageControl& box) = 0;

  // ---- Dialogs (modal) ----
  virtual void ShowGuide() = 0;
  virtual void ShowRichTextPopup(int32_t block) = 0;
  // The operator-code keyboard with the prompt as caption; nothing when cancelled.
  virtual std::optional<std::u16string> AskOperatorCode(const std::u16string& prompt) = 0;
  // ApplyAttributeScale: the scale settings of an attribute (1-based).
  virtual AttributeScaleSettings ApplyAttributeScale(int32_t attribute) = 0;
  // AskAttributeIntensity: the scale dialog for (product, attribute), 1-based; it writes
  // both answer bytes and returns the answer byte (a cancel restores them).
  virtual uint8_t AskAttributeIntensity(int32_t product, int32_t attribute) = 0;
};

// The supervisor exchange's part in the page cycle; its transports are never switched on
// in this system, so the default does nothing and reports success.
class SupervisorHooks {
 public:
  virtual ~SupervisorHooks() = default;
  // false: the presence file could not be written.
  virtual bool WritePresenceReport() { return true; }
  virtual void WriteProgressFile() {}
  // The exchange folder's "DefaultConfig<n>.def", read once when a folder or database
  // transport is on and no root folder was given.
  virtual void LoadDefaultConfig(ttermform& /*form*/) {}
};

}  // namespace vorn::mainform
