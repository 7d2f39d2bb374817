/*
 * Turns presses, drags and keys on a rating scale into an answer byte. Setup has to run first,
 * since it derives the geometry that the other methods read. Input sets Position, which is a pixel
 * offset on continuous scales and a category number on discrete ones; WriteAnswer then converts it
 * and stores it through AnswerPtr. Continuous answers run from 1 to 101, and 0 stands for no
 * answer. SetValue works the other way, from a value to a position, and leaves the answer byte
 * alone. Once Value is kScaleRecordingEnded, presses, releases and drags no longer change the
 * answer.
 */
#include "controls/scale.h"

#include <algorithm>

#include "core/convert.h"
#include "core/page_codes.h"

namespace vorn::controls {

namespace {

using Type = core::ScaleTypeCode;

int Round(double v) {
  return int(core::RoundToInt64(v));
}

// "at most hi and at least lo", in that order (lo wins when hi < lo).
int AtMostThenAtLeast(int v, int hi, int lo) {
  return std::max(std::min(v, hi), lo);
}
// "at least lo and at most hi", in that order (hi wins when hi < lo).
int AtLeastThenAtMost(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

// The margin rule of types 2 and 32 for a coordinate along a scale of length `len`.
int MarginPosition(int v, int len, int m) {
  // The margin is taken off both ends, so results run from 0 to len - 2 * m. With len 200 and m
  // 10, 5 gives 0, 100 gives 90 and 195 gives 180.
  if (v < m) return 0;
  if (v > len - m) return len - 2 * m;
  return v - m;
}

// NOLINTNEXTLINE(bugprone-throwing-static-initialization): only out of memory, before main
const core::TerminalSettings kDefaultSettings;

}  // namespace

// Gives settings_ a target before Setup has run; Setup falls back to the same defaults when it is
// passed none.
ScaleModel::ScaleModel() : settings_(&kDefaultSettings) {}

// Category boxes are squares a finger finds: their side the smaller of the box's two
// extents, grown to the finger's side where the scale has the room (across a row: its
// height less the 2 pixels under the boxes; along: the step between boxes, and in a
// column the box's own place, whose middle the captions stand by). A row grows to the
// right by what its boxes grew, so that its last box stays whole; a column's width
// becomes at least the side.
void ScaleModel::SquareCategoryBoxes(int touch_side) {
  const bool row = ScaleType == Type::kBoxRow;
  const int along = row ? BoxSize : BoxDepth;
  const int across = row ? BoxDepth : Width;
  // For example, a row with BoxSize 20, BoxDepth 30, a finger side of 40, a step of 36 and Height
  // 50 goes from 20 up to 40, then down to 36, and 48 leaves it there.
  int side = std::max(std::min(along, across), touch_side);
  side = std::min(side, CategoryCount > 1 ? Pitch() : side);
  side = row ? std::min(side, Height - 2) : std::min(side, int(BoxDepth));
  // A very low scale can bring the side to zero or below; a box keeps at least one pixel.
  side = std::max(side, 1);
  BoxSide = int16_t(side);
  if (row) {
    // Must come before BoxSize is overwritten, as it needs the old size. Boxes that shrink do not
    // narrow the row.
    Width += std::max(0, side - BoxSize);
    BoxSize = BoxDepth = BoxSide;
  } else {
    // BoxSize and BoxDepth stay as they were in a column, so presses are still matched against the
    // whole place and not just the drawn square.
    Width = std::max(Width, side);
  }
}

// Plays a press and a release in the middle of the box, so a choice made by number follows the
// same rules as one made with the pointer, including the start position of a first press. Numbers
// outside 1 to CategoryCount are ignored.
void ScaleModel::ChooseCategory(int k) {
  if (!HasCategoryBoxes() || k < 1 || k > CategoryCount) return;
  const BoxRect box = CategoryBox(k);
  const int x = (box.x1 + box.x2) / 2, y = (box.y1 + box.y2) / 2;
  LeftButtonDown(x, y, false);
  LeftButtonUp(x, y, false);
}

ScaleModel::BoxRect ScaleModel::CategoryBox(int k) const {
  // The buttons of a type-5 row share its width as a press finds them.
  if (ScaleType == Type::kButtons) {
    // At least 1, to keep the division valid. Multiplying before dividing leaves no gaps: a width
    // of 100 with 3 buttons gives 0-33, 33-66 and 66-100.
    const int count = std::max<int>(CategoryCount, 1);
    return {(k - 1) * Width / count, 0, k * Width / count, Height};
  }
  const int start = (k - 1) * Pitch();
  if (ScaleType == Type::kBoxRow)
    return {start, Height - 2 - BoxDepth, start + BoxSize, Height - 2};
  // Centres the square in its place: with BoxDepth 30 and BoxSide 20 it starts 5 pixels down.
  const int top = start + (BoxDepth - BoxSide) / 2;
  return {0, top, BoxSide, top + BoxSide};
}

void ScaleModel::Setup(const ScaleSetupArgs& a) {
  // Stays true until the first press or CommitInitialScaleAnswer, the two places that may apply
  // the start position.
  Untouched = true;
  ToggleAllowed = true;
  AnchorInset = float(a.AnchorInsetPercent * 0.01);

  Left = a.Left + 3;
  Top = a.Top - 1;
  Width = a.Width + 1;
  Height = a.Height + 1;

  ScaleType = a.TypeCode;
  CategoryCount = a.CategoryCount;
  CellSize = a.CellSize;
  BoxSize = a.CellSize;
  BoxDepth = core::InVerticalBand(a.TypeCode) ? a.CellSize : int16_t(a.Height - 4);

  CursorShowTime = 99'999'000;

  StartValue = a.StartValue;
  ReferenceValue = a.ReferenceValue;
  if ((a.TypeCode == Type::kButtons || a.TypeCode == Type::kBoxRow) && a.CategorySpacing > 0) {
    // With CellSize 20 the boxes become 30 wide, and the scale gains the same 10 pixels.
    BoxSize = int16_t(Round(1.5 * a.CellSize));
    Width += Round(0.5 * a.CellSize);
  } else if (a.TypeCode == Type::kBoxColumn) {
    Width += Round(0.3 * a.CellSize);
  }

  CategorySpacing = a.CategorySpacing;
  // Needs the type, count, box sizes and extents set above, and may widen the scale, so it has to
  // come before the positions below are computed from Width.
  if (core::HasBoxes(a.TypeCode)) SquareCategoryBoxes(a.TouchSide);
  Dragging = false;
  Position = 0;
  Value = 0;
  // Kept as a pointer, so the byte must outlive the input that writes to it. Setup does not change
  // the byte, and an answer already there stays.
  AnswerPtr = a.AnswerPtr;
  AttributeNo = a.AttributeNo;
  ProductNo = a.ProductNo;

  const int W = Width, H = Height, m = CellSize;
  // `given` decides whether there is a position at all, with -1 for none; `k` is the step from 0
  // to 9999 along the scale. With W 201, k 5000 gives pixel 100. Vertical types count from the
  // bottom: with H 201, k 0 gives 201 and k 9999 gives 1.
  auto place = [&](int given, int k) -> int16_t {
    if (given <= 0) return -1;
    switch (ScaleType) {
      case Type::kFramedBar:
      case Type::kEndBars:
      case Type::kAnchorBars:
      case Type::kBareLine:
        return int16_t(Round(k * double(W - 1) / 9999));
      case Type::kInsetEnds:
        return int16_t(Round(k * double(W - 2 * m - 1) / 9999));
      case Type::kButtons:
      case Type::kBoxRow:
      case Type::kBoxColumn:
        // Discrete types keep the category number itself, not a pixel.
        return int16_t(given);
      case Type::kVerticalFramedBar:
      case Type::kVerticalEndBars:
      case Type::kVerticalAnchorBars:
      case Type::kVerticalBareLine:
        return int16_t(Round(H - k * double(H - 1) / 9999));
      case Type::kVerticalInsetEnds:
        // This result includes the upper margin, whereas the horizontal kInsetEnds result leaves
        // its margin out. Code that uses StartPos has to add or subtract CellSize accordingly.
        return int16_t(Round(H - m - k * double(H - 2 * m - 1) / 9999));
      default:  // type 20 has neither; other codes are not scales
        return -1;
    }
  };
  ReferencePos = place(a.ReferenceValue, a.ReferenceValue - 1);
  StartPos = place(a.StartValue, a.StartValue);

  ShortTickCount = a.ShortTickCount;
  TickCount = a.TickCount;
  NumberPlace = a.NumberPlace;
  FirstNumber = a.FirstNumber;
  LastNumber = a.LastNumber;
  UpperCaption = a.UpperCaption;
  LowerCaption = a.LowerCaption;
  AttributeCaption = a.AttributeCaption;
  ZoneSpec = a.ZoneSpec;
  // Only the pointer is kept, so the caller's settings must live as long as the model uses them.
  settings_ = a.Settings ? a.Settings : &kDefaultSettings;
  BackColor = a.BackColor;
  Page = a.Page;
  CursorColor = settings_->ColorCursor;
  FeedbackMode = a.FeedbackMode;
  FeedbackLabelPlace = a.FeedbackLabelPlace;
  FeedbackRound = a.FeedbackRound;
  FeedbackItem = a.FeedbackItem;

  MaximumPos = Reversed() ? 9999 : -1;
}

// kScaleRecordingEnded is a state and not a place on the scale: Position keeps its last value, and
// a timed scale also gives up the mouse and reports the change.
void ScaleModel::SetValue(int16_t value) {
  if (value == kScaleRecordingEnded) {
    Value = kScaleRecordingEnded;
    if (Timed) {
      // With NoCapture a press never captured the mouse, so there is nothing to release.
      if (!NoCapture) ReleaseMouse();
      Dragging = false;
      Changed();
    }
  } else {
    Position = int16_t(ValueToPosition(value));
    Value = value;
  }
  LastChangeTime = core::MsClock();
  Invalidate();
}

int ScaleModel::ValueToPosition(int value) const {
  if (IsDiscrete()) return value;
  // Values start at 1, so x runs from 0 to 100. On a bar with W 201, value 51 gives pixel 100; on
  // a vertical one with H 200, value 1 gives 200 and value 101 gives 0.
  const double x = value - 1;
  const int W = Width, H = Height, m = CellSize;
  switch (ScaleType) {
    case Type::kFramedBar:
    case Type::kEndBars:
    case Type::kAnchorBars:
    case Type::kBareLine:
      return Round(x * (W - 1) / 100);
    case Type::kInsetEnds:
      return Round(x * (W - 2 * m) / 100);
    case Type::kFromTop:
      return Round(x * H / 100);
    case Type::kVerticalFramedBar:
    case Type::kVerticalEndBars:
    case Type::kVerticalAnchorBars:
    case Type::kVerticalBareLine:
      return Round(H - x * H / 100);
    case Type::kVerticalInsetEnds:
      return Round((H - 2 * m) - x * (H - 2 * m) / 100);
    default:
      return 0;
  }
}

uint8_t ScaleModel::AnswerForPosition() const {
  const double p = Position;
  const int W = Width, H = Height, m = CellSize;
  int answer;
  switch (ScaleType) {
    case Type::kFramedBar:
    case Type::kEndBars:
    case Type::kAnchorBars:
    case Type::kBareLine:
      // Divides by W - 2 because that is the furthest position a pointer can reach. With W 202,
      // position 100 gives 51 and position 200 gives 101.
      answer = Round(100 * p / (W - 2)) + 1;
      break;
    case Type::kInsetEnds:
      answer = Round(100 * p / (W - 2 * m)) + 1;
      break;
    case Type::kFromTop:
      answer = Round(100 * p / (H - 2)) + 1;
      break;
    case Type::kVerticalFramedBar:
    case Type::kVerticalEndBars:
    case Type::kVerticalAnchorBars:
    case Type::kVerticalBareLine:
      // Pixels grow downwards while these scales count from the bottom, so a small position gives
      // a high answer.
      answer = 101 - Round(100 * p / (H - 2));
      break;
    case Type::kVerticalInsetEnds:
      answer = 101 - Round(100 * p / (H - 2 * m));
      break;
    case Type::kButtons:
    case Type::kBoxRow:
    case Type::kBoxColumn:
      // The category number is the answer; the clamp keeps it within a byte, and 0 remains no
      // answer.
      return uint8_t(std::clamp<int>(Position, 0, 255));
    default:
      return 0;
  }
  // A start position at the very end of a short scale can reach one step past either
  // end; a continuous answer stays on the scale (and never reads as "no answer").
  return uint8_t(std::clamp(answer, 1, 101));
}

void ScaleModel::WriteAnswer() {
  if (AnswerPtr) *AnswerPtr = AnswerForPosition();
}

bool ScaleModel::CursorRuleWithoutTime() const {
  if (Answer() == 0) return false;
  // Where the ended recording hides the cursor: all but the anchor-bar line and the
  // continuous looks counted from the bottom.
  if (Value == kScaleRecordingEnded && ScaleType != Type::kAnchorBars &&
      !core::IsVerticalContinuous(ScaleType))
    return false;
  return true;
}

bool ScaleModel::CursorVisible(double now) const {
  // `now` has to come from the same clock as LastChangeTime, which is core::MsClock.
  return CursorRuleWithoutTime() && now < LastChangeTime + CursorShowTime;
}

int ScaleModel::PositionFromPoint(int x, int y, PointKind kind) const {
  const int W = Width, H = Height, m = CellSize;
  switch (ScaleType) {
    case Type::kFramedBar:
    case Type::kEndBars:
    case Type::kAnchorBars:
    case Type::kBareLine:
      return AtMostThenAtLeast(x, W - 2, 1);
    case Type::kInsetEnds:
      return MarginPosition(x, W, m);
    case Type::kFromTop:
    case Type::kVerticalFramedBar:
    case Type::kVerticalEndBars:
    case Type::kVerticalAnchorBars:
    case Type::kVerticalBareLine:
      return AtMostThenAtLeast(y, H - 2, 1);
    case Type::kVerticalInsetEnds:
      return MarginPosition(y, H, m);
    case Type::kButtons:
      // The press has already decided. Without this, releasing a single button would replace its 0
      // or 2 with the 1 that the formula below gives.
      if (kind == PointKind::kRelease) return Position;
      if (kind == PointKind::kPress && CategoryCount == 1) {
        // A lone button works as a switch: 2 is on, and a second press gives 0 if ToggleAllowed is
        // set.
        return (ToggleAllowed && Answer() == 2) ? 0 : 2;
      }
      // With 3 buttons on a width of 300, x 150 gives 450 / 300 + 1 = 2.
      return W > 0 ? CategoryCount * x / W + 1 : Position;
    case Type::kBoxRow:
    case Type::kBoxColumn: {
      // The unsigned cast turns a coordinate left of or above the scale into a large number (-5
      // becomes 65531), so it falls in no box.
      const int along = ScaleType == Type::kBoxRow ? uint16_t(x) : uint16_t(y);
      int p = Position;
      for (int c = 1; c <= CategoryCount; ++c) {
        const int start = (c - 1) * Pitch();
        // Both edges count. A point between boxes matches none and leaves Position unchanged.
        if (start <= along && along <= start + BoxSize) p = c;
      }
      return p;
    }
    default:
      return Position;
  }
}

void ScaleModel::LeftButtonDown(int x, int y, bool right_held) {
  if (right_held) {
    RightClicked();
    return;
  }
  if (Untouched && ProductNo != 0 && AttributeNo != 0 && StartPos >= 0) {
    // The first press of a time-intensity recording starts at the start position.
    const int m = CellSize;
    switch (ScaleType) {
      case Type::kFramedBar:
      case Type::kEndBars:
      case Type::kAnchorBars:
      case Type::kBareLine:
        x = StartPos;
        break;
      case Type::kInsetEnds:
        // PositionFromPoint takes the margin off again, so it is added here; the vertical inset
        // type below already has it in StartPos.
        x = StartPos + m;
        break;
      case Type::kVerticalFramedBar:
      case Type::kVerticalEndBars:
      case Type::kVerticalInsetEnds:
      case Type::kVerticalAnchorBars:
      case Type::kVerticalBareLine:
        y = StartPos;
        break;
      case Type::kButtons:
        if (CategoryCount > 0) {
          const int w = Width / CategoryCount;
          // Aims at the middle of the start button: with Width 300, 3 buttons and StartPos 2, x
          // becomes 150.
          x = w * (StartPos - 1) + w / 2;
        }
        break;
      case Type::kBoxRow:
      case Type::kBoxColumn:
        x = Pitch() * (StartPos - 1) + m / 2;
        break;
      default:
        break;
    }
    // Brings the pointer to the substituted point, so that a drag continues from the start
    // position.
    MovePointer(x, y);
  }
  Untouched = false;
  if (Value != kScaleRecordingEnded) {
    Position = int16_t(PositionFromPoint(x, y, PointKind::kPress));
    LastChangeTime = core::MsClock();
    Invalidate();
    if (NoCapture) {
      Dragging = false;
    } else {
      CaptureMouse();
      Dragging = true;
    }
    WriteAnswer();
    // Follows WriteAnswer, so the new answer is already stored when the change is reported.
    Changed();
  }
  TakeFocus();
}

void ScaleModel::ReleaseOrDoubleClick(int x, int y, bool right_held, PointKind kind) {
  if (right_held) return;
  if (Value != kScaleRecordingEnded) {
    Position = int16_t(PositionFromPoint(x, y, kind));
    Invalidate();
    // A timed scale keeps dragging and holds the mouse after the release, so moves go on being
    // recorded with the button up.
    if (!Timed) Dragging = false;
    WriteAnswer();
    Changed();
  }
  if (!Timed) ReleaseMouse();
}

void ScaleModel::LeftButtonUp(int x, int y, bool right_held) {
  ReleaseOrDoubleClick(x, y, right_held, PointKind::kRelease);
}

void ScaleModel::LeftButtonDblClk(int x, int y, bool right_held) {
  ReleaseOrDoubleClick(x, y, right_held, PointKind::kDoubleClick);
}

void ScaleModel::MouseMove(int x, int y, bool right_held) {
  // Discrete scales change on presses and keys only, not while the pointer moves.
  if (right_held || IsDiscrete() || Value == kScaleRecordingEnded || !Dragging) return;
  const int W = Width, H = Height, m = CellSize;
  const bool along_y = IsVertical();
  if (Timed) {
    const int len = core::IsVerticalContinuous(ScaleType) ? H : W;
    int& along = along_y ? y : x;
    // The inner max keeps the upper bound from falling below 0, since std::clamp requires ordered
    // bounds.
    along = std::clamp(along, 0, std::max(0, len - 2));
  }
  // A negative y wraps to a large unsigned number, so one comparison covers both sides.
  if (ScaleType == Type::kFromTop && uint16_t(y) > H) return;  // the pointer left above or below
  int p;
  switch (ScaleType) {
    case Type::kInsetEnds:
      p = MarginPosition(x, W, m);
      break;
    case Type::kVerticalInsetEnds:
      p = MarginPosition(y, H, m);
      break;
    default:
      p = along_y ? AtMostThenAtLeast(y, H - 2, 1) : AtMostThenAtLeast(x, W - 2, 1);
      break;
  }
  Position = int16_t(p);
  LastChangeTime = core::MsClock();
  Invalidate();
  WriteAnswer();
  Changed();
}

void ScaleModel::RightButtonDown() {
  RightClicked();
  if (HorizontalTimed && Dragging) {
    ReleaseMouse();
    Dragging = false;
  }
}

// Clears the stored answer but leaves Position as it is.
void ScaleModel::RightButtonDblClk() {
  if (AnswerPtr) *AnswerPtr = 0;
  Invalidate();
}

// Returns true if the key was used. Escape (27) clears the answer; Enter (13), space, plus and
// minus place the cursor when there is no answer yet. After that only plus and minus move it.
bool ScaleModel::KeyPress(char16_t key) {
  if (key == 27) {
    Position = 0;
    if (AnswerPtr) *AnswerPtr = 0;
    Invalidate();
    return true;
  }
  if (key != 13 && key != ' ' && key != '+' && key != '-') return false;
  const int W = Width, H = Height, m = CellSize;
  int p = Position;
  if (Answer() == 0) {
    // The first key places the cursor without a step.
    if (StartPos >= 1) {
      // StartPos includes the margin for this type and Position does not.
      p = ScaleType == Type::kVerticalInsetEnds ? StartPos - m : StartPos;
    } else {
      switch (ScaleType) {
        case Type::kFramedBar:
        case Type::kEndBars:
        case Type::kAnchorBars:
        case Type::kBareLine:
          p = W / 2;
          break;
        case Type::kInsetEnds:
          p = (W - 2 * m) / 2;
          break;
        case Type::kButtons:
        case Type::kBoxRow:
        case Type::kBoxColumn:
          // The middle category: 5 categories give 3.
          p = Round((CategoryCount + 1) / 2.0);
          break;
        case Type::kFromTop:
        case Type::kVerticalFramedBar:
        case Type::kVerticalEndBars:
        case Type::kVerticalAnchorBars:
        case Type::kVerticalBareLine:
          p = (H - 2) / 2;
          break;
        case Type::kVerticalInsetEnds:
          p = (H - 2 * m) / 2;
          break;
        default:
          break;
      }
    }
  } else {
    int d = key == '+' ? 1 : key == '-' ? -1 : 0;
    // Swaps the two keys on a reversed scale before the type decides the direction.
    if (Reversed()) d = -d;
    switch (ScaleType) {
      case Type::kFramedBar:
      case Type::kEndBars:
      case Type::kAnchorBars:
      case Type::kBareLine:
        // A step is one hundredth of the width. With W 300, position 297 and plus, 297 + 3 is cut
        // back to 298.
        p = AtLeastThenAtMost(p + Round(d * W / 100.0), 1, W - 2);
        break;
      case Type::kInsetEnds:
        p = AtLeastThenAtMost(p + Round(d * W / 100.0), 1, W - 2 * m);
        break;
      case Type::kButtons:
      case Type::kBoxRow:
        p = AtLeastThenAtMost(p + d, 1, CategoryCount);
        break;
      case Type::kFromTop:
      case Type::kVerticalFramedBar:
      case Type::kVerticalEndBars:
      case Type::kVerticalAnchorBars:
      case Type::kVerticalBareLine:
        // Subtracts because pixels grow downwards: with H 300, a d of 1 moves position 100 up to
        // 97.
        p = AtLeastThenAtMost(p - Round(d * H / 100.0), 1, H - 2);
        break;
      case Type::kVerticalInsetEnds:
        p = AtLeastThenAtMost(p - Round(d * H / 100.0), 1, H - 2 * m);
        break;
      case Type::kBoxColumn:
        // Category 1 is the top box, so moving up lowers the number.
        p = AtLeastThenAtMost(p - d, 1, CategoryCount);
        break;
      default:
        break;
    }
  }
  Position = int16_t(p);
  WriteAnswer();
  Changed();
  Invalidate();
  return true;
}

// Records the start position as the answer of a time-intensity scale that has not been pressed
// yet. It works once per Setup: clearing Untouched also stops a later first press from jumping to
// the start. Scales without a product or attribute number are left alone.
void CommitInitialScaleAnswer(ScaleModel& s) {
  if (!s.Untouched || s.ProductNo == 0 || s.AttributeNo == 0) return;
  // -1 marks a missing start position and must not reach Position.
  if (s.StartPos == -1) s.StartPos = 0;
  if (s.ScaleType == Type::kVerticalInsetEnds) {
    // Takes off the margin that StartPos carries for this type, as KeyPress does.
    s.Position = int16_t(s.StartPos - s.CellSize);
  } else if (core::IsHorizontalContinuous(s.ScaleType) || core::IsVerticalContinuous(s.ScaleType) ||
             core::IsDiscrete(s.ScaleType)) {
    s.Position = s.StartPos;
  }  // type 20 keeps its position
  s.Untouched = false;
  s.WriteAnswer();
  s.Invalidate();
}

}  // namespace vorn::controls
