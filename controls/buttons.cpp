/*
 * Judges the text of a number edit at two moments: SpinAcceptKey tests a key by appending it to a
 * copy of the text, and ClampSpinValue pulls a finished text between the limits.
 */
#include "controls/buttons.h"

#include <string>

#include "core/convert.h"

namespace vorn::controls {

bool SpinAcceptsText(std::string_view text) {
  const char separator = core::Separators().decimal;
  bool separated = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-' && i == 0) continue;
    if (c == separator && !separated) {
      separated = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
  }
  return core::ParseIntPrefix(text).value <= 32767;
}

bool SpinAcceptKey(std::string_view text, char key) {
  // Unsigned, since a letter above 127 can be a negative char and would pass as a control
  // character.
  const bool control = uint8_t(key) < 32 && key != '\r';
  const bool candidate =
      key == '-' || (key >= '0' && key <= '9') || key == core::Separators().decimal || control;
  if (!candidate || key == 0) return false;
  std::string tried(text);
  tried.push_back(key);
  // A control character such as backspace would fail SpinAcceptsText as a non-digit, so only the
  // 32767 limit is tested for it.
  if (!control) return SpinAcceptsText(tried);
  return core::ParseIntPrefix(tried).value <= 32767;
}

SpinClamp ClampSpinValue(std::string_view text, int32_t minimum, int32_t maximum) {
  SpinClamp out{std::string(text), false};
  if (text.empty()) return out;
  auto parsed = core::ParseFloatLocale(text);
  double value = parsed.value;
  if (parsed.error_pos != 0) {
    // Not a number: no answer, never 0.
    out.text.clear();
    out.not_a_number = true;
    return out;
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
