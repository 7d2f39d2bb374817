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
#include "mainform/qt/section_requests.h"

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
