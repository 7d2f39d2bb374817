// A page's scale description: zone list, caption markup, counts and numbers drawn on
// every scale type; continuous answers stay within 1 to 101.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/scale.h"
#include "controls/scale_captions.h"
#include "controls/scale_paint.h"
#include "platform/cp1252.h"

namespace {

// Every UTF-16 code unit is 7 wide and every text 10 high, whatever the font, so layout depends on
// the input alone: "abc" measures 21 by 10.
class FixedMeasure : public vorn::controls::TextMeasure {
 public:
  vorn::controls::TextSize Extent(std::u16string_view text,
                                  const vorn::core::FontRef&) const override {
    return {int(text.size()) * 7, 10};
  }
};

constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10, 20, 30, 31, 32, 33, 36, 40};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::controls;
  // Bytes 0 to 7 are read unconditionally below. Exactly eight leave all four text parts empty.
  if (size < 8) return 0;
  // Eight bytes of numbers, then the zone list and three captions separated by 0 bytes.
  std::vector<std::string> parts(4);
  size_t part = 0;
  for (size_t i = 8; i < size; ++i) {
    // The fourth part has no successor, so further 0 bytes stay inside it as data.
    if (data[i] == 0 && part + 1 < parts.size()) {
      ++part;
    } else {
      parts[part].push_back(char(data[i]));
    }
  }
  const int type = kTypes[data[0] % std::size(kTypes)];
  ScaleSetupArgs a;
  a.TypeCode = vorn::core::ScaleTypeCode(type);
  a.Left = 50;
  a.Top = 60;
  // These types are long in height, the others in width; the long side runs from 20 to 275.
  const bool vertical = type == 20 || type >= 30;
  a.Width = int16_t(vertical ? 15 : 20 + data[1]);
  a.Height = int16_t(vertical ? 20 + data[1] : 11);
  // Adding 1 keeps the cell size in 1 to 20, never 0.
  a.CellSize = int16_t(1 + data[2] % 20);
  a.CategoryCount = int16_t(data[3] % 12);
  a.CategorySpacing = int16_t(data[4] % 3);
  a.TickCount = uint8_t(data[5] % 12);
  a.ShortTickCount = uint8_t(data[5] / 16);
  a.NumberPlace = uint8_t(data[6] % 3);
  // The signed cast gives -128 to 127, so negative numbers and a first number above the last both
  // occur.
  a.FirstNumber = int16_t(int8_t(data[6]));
  a.LastNumber = int16_t(int8_t(data[7]));
  a.StartValue = int16_t(data[7] * 40);
  a.ReferenceValue = int16_t(data[2] * 40);
  a.AnchorInsetPercent = data[4] % 50;
  a.ProductNo = a.AttributeNo = int16_t(data[3] & 1);
  uint8_t answer = 0;
  a.AnswerPtr = &answer;
  a.ZoneSpec = parts[0];
  a.UpperCaption = vorn::platform::Cp1252ToUtf16(parts[1]);
  a.LowerCaption = vorn::platform::Cp1252ToUtf16(parts[2]);
  a.AttributeCaption = vorn::platform::Cp1252ToUtf16(parts[3]);

  ScaleModel scale;
  scale.Setup(a);
  FixedMeasure measure;
  PaintScale(scale, true, 0, measure);
  DrawScaleCaptions(scale, 800, measure);
  ParseZoneList(parts[0]);
  ZoneButtonColors(parts[0], a.CategoryCount, 0);

  const bool discrete = type == 5 || type == 10 || type == 40;
  CommitInitialScaleAnswer(scale);
  // An answer of 0 is accepted here as still unanswered; after the press, move, key and release
  // below it no longer is.
  if (!discrete && answer != 0 && (answer < 1 || answer > 101)) std::abort();
  // Offsets let the pointer fall left of or above the scale, at negative coordinates too: presses
  // span -10 to 245, moves -100 to 410.
  scale.LeftButtonDown(int(data[1]) - 10, int(data[2]) - 10, false);
  scale.MouseMove(int(data[3]) * 2 - 100, int(data[4]) * 2 - 100, false);
  scale.KeyPress(data[5] & 1 ? u'+' : u'-');
  scale.LeftButtonUp(int(data[6]) - 10, int(data[7]) - 10, false);
  if (!discrete && (answer < 1 || answer > 101)) std::abort();
  PaintScale(scale, false, 0, measure);
  return 0;
}
