#pragma once
// The rules of the answer buttons and of the numeric edit (tspin): which keys the edit
// takes, and how its text is held between its minimum and maximum when it is left.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::controls {

// WM_BUTTONSTATE: WParam 1 shows a button selected, any other value not selected. A
// message of the buttons, not of the form (whose $0402 is the next-page message).
constexpr uint32_t WM_BUTTONSTATE = 0x0402;

// tspin.AcceptKey: '-', the digits, the decimal separator and control characters
// below #32 except CR are candidates; a candidate is refused when the edit's text
// (Windows-1252) with the key appended reads as a number above 32767, or the key is #0,
// or the key is a second '-'.
bool SpinAcceptKey(std::string_view text, char key);

// ClampSpinText on an edit's text: an empty text stays; a text that is not a number
// becomes "0" (value 0); a value below the minimum or above the maximum becomes the
// text of that limit and the font colour is set back to black.
struct SpinClamp {
  std::string text;
  bool black = false;  // the font colour goes back to black
};
SpinClamp ClampSpinValue(std::string_view text, int32_t minimum, int32_t maximum);

}  // namespace vorn::controls
