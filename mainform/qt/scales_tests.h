#pragma once
// The scales and discrimination tests of a page: scale items and scale cells, the
// scales of timed items, number scales with their keyboard button, the boxes of the
// tests and the round robin's pairs.
//
//   ScalesAndTests scales(canvas, state);
//   scales.Build();       // scale items, cells and tests of the current page
//   scales.Add(args);     // one scale (the profile section's, a dialog's)
#include <QPointer>
#include <cstdint>
#include <string>

#include "core/state.h"

class QWidget;

namespace vorn::link {
struct TestItem;
}

namespace vorn::controls {
class testsc;
class tspin;
}  // namespace vorn::controls

namespace vorn::mainform {

class ScaleWidgetControl;
class PageCanvas;
class ttermform;

// Where a scale goes (grid column and row, length in cells), its Tag's kind, index and
// sub, its type and look, and the answer bytes it shows and writes.
struct ScaleArgs {
  int32_t column = 0, row = 0, length = 0, value = 0;
  int32_t kind = 0, index = 0, sub = 0, design_info = 0;
  int32_t scale_type = 0, category_count = 0, category_spacing = 0, anchor_inset = 0;
  uint8_t* answer = nullptr;
  uint8_t* high = nullptr;
  int32_t product = 0, attribute = 0, reference = 0, start = 0;
  int32_t short_ticks = 0, ticks = 0, number_place = 0, first_number = 0, last_number = 0;
  std::u16string upper, lower, attribute_caption;
  int32_t feedback_mode = 0, feedback_place = 0;
  std::string zones;
  int32_t feedback_round = 0, feedback_item = 0;
  QWidget* container = nullptr;
};

class ScalesAndTests {
 public:
  ScalesAndTests(PageCanvas& canvas, core::SharedState& state);

  void Build();
  // The scales of the page's timed items, with their message and clock.
  void BuildTimed();
  void BuildRoundRobin();
  // A scale on the page (or in args.container); a number scale (type 4) gives nullptr.
  controls::testsc* Add(const ScaleArgs& args);

 private:
  controls::tspin* AddNumberScale(const ScaleArgs& args, QWidget* container);
  void AddNumberKeyboardButton(const ScaleArgs& args, QWidget* container, controls::tspin* spin);
  void ConnectScaleEvents(const ScaleArgs& args, controls::testsc* scale,
                          ScaleWidgetControl& record);
  void NumericScaleChange(controls::tspin* edit);
  void AddScaleItems();
  void AddScaleCells();
  void AddSampleChoice(const link::TestItem& test, int32_t number);
  void AddCertaintyBoxes(const link::TestItem& test, int32_t number);
  void AddPairBoxes(const link::TestItem& test, int32_t number);
  static uint8_t TestAnswer(const link::TestItem& test);
  static std::u16string TestCode(const link::TestItem& test, int32_t j);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  QPointer<controls::tspin> current_number_edit_;
};

}  // namespace vorn::mainform
