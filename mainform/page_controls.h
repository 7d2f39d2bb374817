#pragma once
// The controls of the page as the main form's model sees them. The page builder makes
// the widgets; each widget carries a PageControl record (or is one), which it adds to
// the form's PageControls when it is made and removes when it is freed. The model finds
// controls by their Tag (FindControlByTag), reads and changes their state through the
// record and calls Changed() so that the widget shows it again.
//
// The widget keeps its record up to date with what the panelist did before it calls a
// handler: a check box's Checked is its state after the click (as the original's OnClick
// saw it), an edit's Text its text after the change, a drop-down list's ItemIndex its
// selection. A handler that refuses a click puts Checked back and calls Changed().
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::mainform {

enum class ControlClass {
  kLabel,
  kCheckBox,
  kRadioButton,
  kPictureButton,  // tpb4 (Checked = down)
  kSpeedButton,    // tpb (Checked = down)
  kEdit,           // one-line or multi-line text edit, spin edit
  kComboBox,
  kClock,         // ttim: a chronometer caption
  kMinimumClock,  // ttim2: the minimum display time
  kCounter,       // tcount: the bar of a running time
  kScale,         // testsc (a ScaleControl)
  kRankingItem,
  kOther,
};

class PageControl {
 public:
  PageControl() = default;
  PageControl(ControlClass control_class, int32_t tag, int32_t design_info = 0)
      : Class(control_class), Tag(tag), DesignInfo(design_info) {}
  PageControl(const PageControl&) = delete;
  PageControl& operator=(const PageControl&) = delete;
  virtual ~PageControl() = default;

  ControlClass Class = ControlClass::kOther;
  int32_t Tag = 0;
  int32_t DesignInfo = 0;

  bool Checked = false;  // box ticked, button down
  bool Visible = true;
  bool Enabled = true;
  std::u16string Text;   // caption or edit text
  bool TextRed = false;  // the font shows red (a refused or unknown text) instead of black
  int32_t ItemIndex = -1;

  // Clocks (ttim, ttim2, tcount), on the MsClock time base.
  bool CountUp = false;
  double StartTime = 0;  // 0 = not started
  int32_t LimitSeconds = 0;
  bool Expired = false;       // ttim2: set by the page checks when its time has run
  double LastSignalTime = 0;  // ttim2: the page checks' last repeated signal

  bool IsClock() const {
    return Class == ControlClass::kClock || Class == ControlClass::kMinimumClock ||
           Class == ControlClass::kCounter;
  }

  // The widget shows the record again.
  virtual void Changed() {}
};

// What the main form needs of a scale (testsc): the Qt scale implements it over its
// model; tests give a plain one. The scale writes its one answer byte through
// AnswerPtr(); ProductNo and AttributeNo are the 1-based product and attribute position
// of that byte in the profile answer matrices.
class ScaleControl : public PageControl {
 public:
  using PageControl::PageControl;
  // testsc.Value: 200 once a timed recording has ended.
  virtual int16_t Value() const = 0;
  // testsc.SetValue: 200 ends a timed recording; any other value places the cursor.
  virtual void SetValue(int16_t value) = 0;
  virtual uint8_t* AnswerPtr() const = 0;
  virtual int16_t ProductNo() const = 0;
  virtual int16_t AttributeNo() const = 0;
  virtual bool Dragging() const = 0;
  virtual void SetDragging(bool dragging) = 0;
  virtual void SetUntouched(bool untouched) = 0;
  // The time-intensity cursor is shown; the MsClock time of the last change.
  virtual bool CursorShown() const = 0;
  virtual double LastChangeTime() const = 0;
  virtual void Repaint() = 0;
  // CommitInitialScaleAnswer: an untouched time-intensity scale takes its start position
  // and answer without OnChange.
  virtual void CommitInitialAnswer() = 0;

  uint8_t Answer() const { return AnswerPtr() ? *AnswerPtr() : 0; }
  void SetAnswer(uint8_t value) const {
    if (AnswerPtr()) *AnswerPtr() = value;
  }
};

// The page's controls in the order they were made; the form's own components are not in
// it. The list does not own the controls.
class PageControls {
 public:
  void Add(PageControl* control);
  // Also called from a control's destructor; unknown controls are ignored.
  void Remove(PageControl* control);
  void Clear();

  // FindControlByTag: the first control with the Tag and, when design_info is not 0,
  // that DesignInfo; nullptr when none.
  PageControl* Find(int32_t tag, int32_t design_info = 0) const;
  ScaleControl* FindScale(int32_t tag, int32_t design_info = 0) const;
  // Every control with the Tag (and DesignInfo when not 0).
  std::vector<PageControl*> FindAll(int32_t tag, int32_t design_info = 0) const;

  const std::vector<PageControl*>& All() const { return controls_; }
  size_t Size() const { return controls_.size(); }

  // Told of every removal, so that holders of control pointers drop them.
  std::function<void(PageControl*)> OnRemove;

 private:
  std::vector<PageControl*> controls_;
};

}  // namespace vorn::mainform
