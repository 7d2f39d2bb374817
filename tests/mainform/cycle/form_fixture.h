#pragma once
// The main form's model without widgets: a page message handed over through the
// Mailbox, the 100 ms timer driven by hand on a fake clock, posted messages dispatched by
// the test, beeps and the must-answer dialog recorded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "mainform/headless_view.h"
#include "mainform/termform.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "support/mailbox_fixtures.h"
#include "support/page_message_builder.h"
#include "testutil.h"

namespace vorn::mainform::testing {

using testkit::Bytes;
using testkit::Section;

class RecordingMustAnswer : public link::MustAnswerDialog {
 public:
  void ShowModal(const std::u16string& /*caption*/, const std::u16string& text) override {
    shown.push_back(text);
    if (during) during();
  }
  std::vector<std::u16string> shown;
  std::function<void()> during;  // runs while the dialog is "open"
};

// A scale as the page would make it: its answer byte lives in the page state.
class TestScale : public ScaleControl {
 public:
  TestScale(int32_t tag, int32_t design_info, uint8_t* answer, int16_t product, int16_t attribute)
      : ScaleControl(ControlClass::kScale, tag, design_info),
        answer_(answer),
        product_(product),
        attribute_(attribute) {}
  int16_t Value() const override { return value; }
  void SetValue(int16_t v) override { value = v; }
  uint8_t* AnswerPtr() const override { return answer_; }
  int16_t ProductNo() const override { return product_; }
  int16_t AttributeNo() const override { return attribute_; }
  bool Dragging() const override { return dragging; }
  void SetDragging(bool d) override { dragging = d; }
  void SetUntouched(bool u) override { untouched = u; }
  bool CursorShown() const override { return cursor_shown; }
  double LastChangeTime() const override { return last_change; }
  void Repaint() override { ++repaints; }
  void CommitInitialAnswer() override { ++commits; }

  // The panelist moves the scale: its answer byte, then OnChange.
  void Move(uint8_t answer) {
    *answer_ = answer;
    value = answer;
  }

  int16_t value = 0;
  bool dragging = false, untouched = false, cursor_shown = false;
  double last_change = 0;
  int repaints = 0, commits = 0;

 private:
  uint8_t* answer_;
  int16_t product_, attribute_;
};

// The headless view, with a build that can be made to fail.
class TestView : public HeadlessPageView {
 public:
  bool BuildPage() override {
    if (fail_builds) throw std::runtime_error("boom");
    return HeadlessPageView::BuildPage() && !stop_builds;
  }
  // The intensity dialog: the panelist's answer byte, or a cancel (nothing).
  uint8_t AskAttributeIntensity(int32_t product, int32_t attribute) override {
    ++intensity_asked;
    if (!intensity_answer) return HeadlessPageView::AskAttributeIntensity(product, attribute);
    return form_->Page.Answer1(product - 1, attribute - 1) = *intensity_answer;
  }
  AttributeScaleSettings ApplyAttributeScale(int32_t /*attribute*/) override { return scale; }
  void RefreshClocks() override { clocks_refreshed.push_back(core::MsClock()); }
  void Attach(ttermform& form) {
    form_ = &form;
    HeadlessPageView::Attach(form);
  }
  bool fail_builds = false;
  bool stop_builds = false;  // the build stops at a failing element
  std::optional<uint8_t> intensity_answer;
  int intensity_asked = 0;
  AttributeScaleSettings scale;
  std::vector<double> clocks_refreshed;  // MsClock of each refresh of the clocks

 private:
  ttermform* form_ = nullptr;
};

class FormTest : public ::testing::Test {
 protected:
  FormTest() {
    core::ResetStateForTesting();
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    exchange_.Buffer.Allocate(1 << 20);
    platform::SetTickSource(&ticks_);
    core::ResetMsClockForTesting();
    platform::SetUserInterface(&ui_);
    form_.MustAnswer = &dialog_;
    view_.Attach(form_);
  }
  ~FormTest() override {
    form_.ClearPage();
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
  }

  // An empty page state showing page 1, built and shown, for tests that set its elements
  // by hand.
  link::PageState& FreshPage() {
    form_.Page = link::PageState();
    form_.Page.CurrentPageNo = 1;
    form_.PageBuilt = 1;
    // A second fresh page of a table of cases finds the first one shown.
    if (form_.PageCycleState() != PageCycle::kPageShown) form_.MovePageCycle(PageCycle::kPageShown);
    return form_.Page;
  }
  link::PageState& P() { return form_.Page; }

  // One tick of the 100 ms timer, then 100 ms pass.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      form_.TimerTimer();
      ticks_.Advance(100);
    }
  }
  void Advance(uint32_t ms) { ticks_.Advance(ms); }
  void Dispatch() { DispatchPostedMessages(form_, queue_); }

  // The message arrives in the Mailbox and the next tick takes it.
  void Receive(const std::vector<uint8_t>& message) {
    testkit::HandOverPageMessage(message, exchange_);
    Tick();
  }
  void Receive(const testkit::BodySpec& body, const testkit::HeaderSpec& header = {}) {
    Receive(testkit::FullPage(body, header));
  }

  // Ticks until the reply is signalled (at most `limit` ticks).
  bool TickUntilReply(int limit = 10) {
    for (int i = 0; i < limit && !exchange_.Mailbox.ReplyReady(); ++i) Tick();
    return exchange_.Mailbox.ReplyReady();
  }

  // The reply's bytes after its 18-byte header (sequence, version, launch, time on page),
  // without its sum.
  std::vector<uint8_t> ReplyAnswers() const {
    const uint8_t* data = exchange_.Data();
    if (exchange_.Length < 22) return {};
    return std::vector<uint8_t>(data + 18, data + exchange_.Length - 4);
  }

  // A control as the page builder would make it, added to the page.
  PageControl& Add(ControlClass control_class, int32_t tag, int32_t design_info = 0) {
    made_.push_back(std::make_unique<PageControl>(control_class, tag, design_info));
    form_.Controls.Add(made_.back().get());
    return *made_.back();
  }
  TestScale& AddScale(int32_t tag, int32_t design_info, uint8_t* answer, int16_t product,
                      int16_t attribute) {
    auto scale = std::make_unique<TestScale>(tag, design_info, answer, product, attribute);
    TestScale& ref = *scale;
    made_.push_back(std::move(scale));
    form_.Controls.Add(&ref);
    return ref;
  }
  // A box the panelist ticks (or unticks) and whose click the form handles.
  void Click(PageControl& box, bool checked) {
    box.Checked = checked;
    form_.AnswerControlClick(box);
  }

  // The debug log goes to a folder of the test's own for as long as the form lives: the
  // form still logs while it is taken down.
  test::TempDir state_home_dir_;
  test::ScopedEnv state_home_{"XDG_STATE_HOME", state_home_dir_.Path()};
  platform::FakeTickSource ticks_{100000};
  platform::RecordingUserInterface ui_;
  RecordingMustAnswer dialog_;
  MessageQueue queue_;
  TestView view_;
  link::Exchange exchange_;
  ttermform form_{core::State(), exchange_, view_, queue_};
  std::vector<std::unique_ptr<PageControl>> made_;
};

// ---- Body sections in the message's wire order -------------------------------------

struct YesNoSpec {
  int row = 10, required = 'O', page = 0, answer = 2;
};
inline Section YesNoItems(std::vector<YesNoSpec> items) {
  return [items](Bytes& b) {
    b.Byte(int(items.size()));
    for (const auto& y : items) b.Byte(y.row).Byte(y.required).Byte(y.page).Byte(y.answer);
  };
}

struct ButtonSpec {
  int kind = 2, page = 0, answer = 0;
  int target = 0, relative = 0, force = 0;  // kind 8
  int column = 70;
};
inline Section Buttons(std::vector<ButtonSpec> buttons) {
  return [buttons](Bytes& b) {
    b.Byte(int(buttons.size()));
    for (const auto& e : buttons) {
      b.Byte(1).Byte(e.column).Byte(22).Byte(e.page);
      b.Byte(e.kind);
      if (e.kind == 8) b.Byte(e.target).Byte(e.relative).Byte(e.force);
      b.Wide(u"go").Byte(e.answer);
    }
  };
}

struct DelaySpec {
  int page = 0, seconds = 5;
  int advance = 0, hide_clock = 0, beep = 0, hide_next = 0, repeat = 0;
};
inline Section Delays(std::vector<DelaySpec> delays) {
  return [delays](Bytes& b) {
    b.Byte(int(delays.size()));
    for (const auto& d : delays) {
      b.Byte(1).Byte(2).Byte(3).Byte(d.page).Hi128(d.seconds);
      b.Byte(d.advance).Byte(d.hide_clock).Byte(d.beep).Byte(d.hide_next).Byte(d.repeat);
    }
  };
}

struct ScaleSpec {
  int page = 0, required = 'O', answer = 0;
};
inline Section Scales(std::vector<ScaleSpec> scales) {
  return [scales](Bytes& b) {
    b.Byte(int(scales.size()));
    for (const auto& s : scales) {
      b.Byte(5).Byte(8).Byte(30).Byte(0).Byte(1).Byte(0).Byte(s.required).Byte(s.page);
      b.Byte(0).Byte(0).Byte(0).Byte(0);  // ticks, no numbers, anchor inset
      b.Byte(s.answer);
    }
  };
}

// A text item at page `page`: its page byte is what makes a page of the message.
inline Section TextItemsOnPages(std::vector<int> pages) {
  return [pages](Bytes& b) {
    b.Byte(int(pages.size()));
    for (int page : pages) {
      b.Byte(10).Byte(0).Int32(0).Short("Arial");  // large-set font spec
      b.Byte(3).Byte(4).Short("text").Byte(page);
    }
  };
}

}  // namespace vorn::mainform::testing
