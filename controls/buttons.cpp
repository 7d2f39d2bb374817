#include "controls/buttons.h"

#include <string>

#include "core/convert.h"

namespace vorn::controls {

bool SpinAcceptKey(std::string_view text, char key) {
  const bool candidate = key == '-' || (key >= '0' && key <= '9') ||
                         key == core::Separators().decimal || (uint8_t(key) < 32 && key != '\r');
  if (!candidate || key == 0) return false;
  // A second minus sign never makes a number: the text would be cleared to "0" on leaving.
  if (key == '-' && text.find('-') != std::string_view::npos) return false;
  std::string tried(text);
  tried.push_back(key);
  return core::ParseIntPrefix(tried).value <= 32767;
}

SpinClamp ClampSpinValue(std::string_view text, int32_t minimum, int32_t maximum) {
  SpinClamp out{std::string(text), false};
  if (text.empty()) return out;
  auto parsed = core::ParseFloatLocale(text);
  double value = parsed.value;
  if (parsed.error_pos != 0) {
    out.text = "0";
    value = 0;
  }
  if (value < minimum) {
    out.text = core::IntToStrWidth(1, minimum);
    out.black = true;
  } else if (value > maximum) {
    out.text = core::IntToStrWidth(1, maximum);
    out.black = true;
  }
  return out;
}

}  // namespace vorn::controls
