#pragma once
// The panelist's scale (testsc): its data, its set-up, the answer rule and every mouse
// and key input. The scale writes ONE answer byte through AnswerPtr: 1 to 101 along a
// continuous scale, the category number on a discrete one, 0 for no answer.
//
// ScaleModel holds no toolkit: what the input asks of the window (repaint, mouse
// capture, focus, the pointer moved, the two events) goes through the virtual hooks,
// which the Qt widget `testsc` implements and tests record.
#include <cstdint>
#include <string>

#include "core/page_codes.h"
#include "core/state.h"
#include "core/terminal_settings.h"

namespace vorn::controls {

// The earlier answers that feedback marks show, read from the page state by the page
// that holds the scale (the main form adapts its page state to this).
class ScaleFeedbackSource {
 public:
  virtual ~ScaleFeedbackSource() = default;
  // The answer byte of a repetition (1-based row) for an item (1..250); 0 = none.
  virtual uint8_t FeedbackAnswer(int repetition, int item) const = 0;
  // The three-character product code (Windows-1252) of a repetition.
  virtual std::string FeedbackCode(int repetition) const = 0;
};

// What a scale needs of the page it stands on while it paints and lays out its captions;
// the page that makes the scale hands it in the set-up arguments.
struct ScalePageContext {
  int16_t CellWidth = 14;  // PageGrid cell width: the caption distance without NEWGRADPOSITION
  const ScaleFeedbackSource* Feedback = nullptr;  // none: no feedback marks; outlives the scale
};

// The arguments of testsc.Setup, in its order.
struct ScaleSetupArgs {
  int32_t Tag = 0;
  int16_t Left = 0, Top = 0, Width = 0, Height = 0;
  int16_t CategoryCount = 0;
  core::ScaleTypeCode TypeCode{};
  int16_t CellSize = 0;
  int16_t CategorySpacing = 0;
  uint8_t* AnswerPtr = nullptr;
  int16_t ProductNo = 0, AttributeNo = 0;
  int16_t ReferenceValue = 0, StartValue = 0;
  uint8_t ShortTickCount = 0, TickCount = 0, NumberPlace = 0;
  int16_t FirstNumber = 0, LastNumber = 0;
  std::u16string UpperCaption, LowerCaption, AttributeCaption;
  std::string ZoneSpec;
  int32_t AnchorInsetPercent = 0;
  uint8_t FeedbackMode = 0, FeedbackLabelPlace = 0, FeedbackRound = 0, FeedbackItem = 0;
  // What the scale is drawn with: the terminal's settings (which outlive the scale; none:
  // the defaults) and the background of its page.
  const core::TerminalSettings* Settings = nullptr;
  int32_t BackColor = core::kButtonFaceColour;
  // The side a category box needs under a finger (the caption's text height, twice with
  // [BUTTONS] DOUBLESIZE); 0: the box keeps the smaller of its two sides.
  int16_t TouchSide = 0;
  // The page the scale stands on.
  ScalePageContext Page;
};

// Value of testsc.Value once a timed recording has ended.
constexpr int16_t kScaleRecordingEnded = 200;

class ScaleModel {
 public:
  ScaleModel();
  ScaleModel(const ScaleModel&) = delete;
  ScaleModel& operator=(const ScaleModel&) = delete;
  virtual ~ScaleModel() = default;

  // Fields, in the order of the original (all zero before Setup).
  int16_t Position = 0;  // pixels along the scale (types 2/32 from the inner edge); category
  int16_t Value = 0;     // last value given to SetValue; 200 = the timed recording has ended
  core::ScaleTypeCode ScaleType{};
  int16_t CategoryCount = 0;
  int16_t CellSize = 0;
  int16_t BoxSize = 0;
  int16_t BoxDepth = 0;
  int16_t CaptionOffset = 0;
  int16_t CategorySpacing = 0;
  int16_t ProductNo = 0;
  int16_t AttributeNo = 0;
  int16_t ReferencePos = 0;
  int16_t ReferenceValue = 0;
  int16_t StartPos = 0;
  int16_t StartValue = 0;
  int16_t MaximumPos = 0;
  int16_t FeedbackMode = 0;
  int16_t FeedbackLabelPlace = 0;
  int16_t FeedbackRound = 0;
  int16_t FeedbackItem = 0;
  bool Dragging = false;
  bool Untouched = false;
  bool NoCapture = false;
  uint8_t* AnswerPtr = nullptr;  // into the page state, which never moves while the page lives
  uint8_t TickCount = 0;
  uint8_t ShortTickCount = 0;
  uint8_t NumberPlace = 0;
  int16_t FirstNumber = 0;
  int16_t LastNumber = 0;
  int32_t CursorColor = 0;
  std::u16string UpperCaption, LowerCaption, AttributeCaption;
  std::string ZoneSpec;
  double LastChangeTime = 0;
  double CursorShowTime = 0;
  bool HorizontalTimed = false;
  bool Timed = false;
  bool CursorShown = false;
  bool ToggleAllowed = false;
  float AnchorInset = 0;

  // The side of the square category boxes of types 10 and 40 (SquareCategoryBoxes).
  int16_t BoxSide = 0;

  // The control's rectangle as Setup places it (W and H of the rules are Width, Height).
  int Left = 0, Top = 0, Width = 0, Height = 0;
  // The scale's own font (SetCaptionFont); empty: the widget's default font.
  core::FontRef OwnFont;
  // The background of the scale's page.
  int32_t BackColor = core::kButtonFaceColour;
  // The page the scale stands on, as Setup was given it.
  ScalePageContext Page;
  // The terminal's settings the scale is drawn with (the defaults before Setup).
  const core::TerminalSettings& Settings() const { return *settings_; }

  // testsc.Setup: effects 1 to 9 of the set-up, in order. Reads [COLORS] CURSOR from the
  // settings handed in the arguments.
  void Setup(const ScaleSetupArgs& args);
  // testsc.SetValue: 200 ends a timed recording; any other value places the cursor
  // (the answer byte is not written).
  virtual void SetValue(int16_t value);
  // The position of an answer value: the inverse of the answer rule.
  int ValueToPosition(int value) const;
  // The answer byte for the current position (the answer rule).
  uint8_t AnswerForPosition() const;
  // The answer byte (0 when the scale has no answer place).
  uint8_t Answer() const { return AnswerPtr ? *AnswerPtr : 0; }

  bool Reversed() const { return NumberPlace != 0 && LastNumber < FirstNumber; }
  bool IsDiscrete() const { return core::IsDiscrete(ScaleType); }
  // Types 20 and 30 to 40: the scale runs down the page.
  bool IsVertical() const { return core::IsVerticalLook(ScaleType); }
  // One grid cell times (CategorySpacing + 1): the step between category boxes.
  int Pitch() const { return CellSize * (CategorySpacing + 1); }
  // A scale of category boxes or buttons (types 5, 10 and 40).
  bool HasCategoryBoxes() const { return core::IsDiscrete(ScaleType); }
  // Where category box k (from 1) of a type-10 or type-40 scale is drawn, in the
  // control's coordinates: a square, bottom-aligned 2 pixels above the bottom edge in a
  // row, centred on its place along a column; for type 5, the part of the row a press
  // takes for button k.
  struct BoxRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  BoxRect CategoryBox(int k) const;
  // The cursor of the scale may be drawn now (answer given, time left, recording running
  // where the type asks it). `now` is an MsClock value.
  bool CursorVisible(double now) const;
  // As CursorVisible without the time limit (the maximum mark and type-5 presses).
  bool CursorRuleWithoutTime() const;

  // Input, in client coordinates. `right_held` is the right button's state.
  void LeftButtonDown(int x, int y, bool right_held);
  void LeftButtonUp(int x, int y, bool right_held);
  void LeftButtonDblClk(int x, int y, bool right_held);
  void MouseMove(int x, int y, bool right_held);
  void RightButtonDown();
  void RightButtonDblClk();
  // Characters: Enter (13), Esc (27), Space, '+' and '-' act; false for any other key,
  // which the scale leaves alone.
  bool KeyPress(char16_t key);
  // A press and release in the middle of category box k (types 5, 10 and 40): what a
  // tap on the category's word does.
  void ChooseCategory(int k);

  friend void CommitInitialScaleAnswer(ScaleModel& scale);

 protected:
  // What the input asks of the window.
  virtual void Invalidate() {}
  virtual void CaptureMouse() {}
  virtual void ReleaseMouse() {}
  virtual void TakeFocus() {}
  // Moves the mouse pointer to a client point (the start position of a first press).
  virtual void MovePointer(int /*x*/, int /*y*/) {}
  // testsc.OnChange and testsc.OnRightClick.
  virtual void Changed() {}
  virtual void RightClicked() {}

 private:
  const core::TerminalSettings* settings_;
  enum class PointKind { kPress, kRelease, kDoubleClick };
  int PositionFromPoint(int x, int y, PointKind kind) const;
  void SquareCategoryBoxes(int touch_side);
  void WriteAnswer();
  void ReleaseOrDoubleClick(int x, int y, bool right_held, PointKind kind);
};

// Used by the time-intensity recorder on the other scales of a group when one starts:
// an untouched time-intensity scale takes its start position and its answer, without
// OnChange.
void CommitInitialScaleAnswer(ScaleModel& scale);

}  // namespace vorn::controls
