#pragma once
// A scale model that records what its input asks of the window, under a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/scale.h"
#include "controls/scale_paint.h"
#include "core/state.h"
#include "platform/clock.h"

namespace vorn::controls::testing {

// Every character 7 pixels wide, every text 10 high.
class FixedMeasure : public TextMeasure {
 public:
  TextSize Extent(std::u16string_view text, const core::FontRef&) const override {
    return {int(text.size()) * 7, 10};
  }
};

class RecordingScale : public ScaleModel {
 public:
  std::vector<std::string> calls;
  int changes = 0, right_clicks = 0;
  int pointer_x = -1, pointer_y = -1;

  void Clear() {
    calls.clear();
    changes = right_clicks = 0;
  }
  bool Called(const std::string& what) const {
    for (const auto& c : calls) {
      if (c == what) return true;
    }
    return false;
  }

 protected:
  void Invalidate() override { calls.push_back("invalidate"); }
  void CaptureMouse() override { calls.push_back("capture"); }
  void ReleaseMouse() override { calls.push_back("release"); }
  void TakeFocus() override { calls.push_back("focus"); }
  void MovePointer(int x, int y) override {
    pointer_x = x;
    pointer_y = y;
    calls.push_back("pointer");
  }
  void Changed() override {
    ++changes;
    calls.push_back("change");
  }
  void RightClicked() override {
    ++right_clicks;
    calls.push_back("rightclick");
  }
};

// Setup arguments for a scale whose control ends up `w` x `h` pixels.
inline ScaleSetupArgs ScaleArgs(int type, int w, int h, int cell = 10, int categories = 0) {
  ScaleSetupArgs a;
  a.Tag = 0x10100;
  a.Left = 20;
  a.Top = 40;
  a.Width = int16_t(w - 1);
  a.Height = int16_t(h - 1);
  a.TypeCode = core::ScaleTypeCode(type);
  a.CellSize = int16_t(cell);
  a.CategoryCount = int16_t(categories);
  a.Settings = &core::State().Settings;
  return a;
}

class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    platform::SetTickSource(&ticks_);
    core::ResetMsClockForTesting();
    ticks_.Set(1000);
    core::State().Settings.ColorCursor = 255;
  }
  void TearDown() override { platform::SetTickSource(nullptr); }
  // A scale set up with `args` writing into answer_.
  RecordingScale& Make(ScaleSetupArgs args) {
    answer_ = 0;
    args.AnswerPtr = &answer_;
    scale_.Setup(args);
    scale_.Clear();
    return scale_;
  }

  platform::FakeTickSource ticks_;
  RecordingScale scale_;
  uint8_t answer_ = 0;
};

}  // namespace vorn::controls::testing
