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

// A text the numeric edit may hold (Windows-1252): a number as it is being typed, that
// is, an optional '-' first, then digits with at most one decimal separator, whose
// whole part is at most 32767. A sign or separator anywhere else would make a text that
// is no number, which must never be recorded as one.
bool SpinAcceptsText(std::string_view text);

// tspin.AcceptKey: '-', the digits, the decimal separator and control characters
// below #32 except CR are candidates; a candidate is refused when the edit's text
// (Windows-1252) with the key appended reads as a number above 32767, or the key is #0;
// '-', a digit or the separator also when the text with it appended is not one the edit
// may hold (SpinAcceptsText).
bool SpinAcceptKey(std::string_view text, char key);

// ClampSpinText on an edit's text: an empty text stays; a text that is not a number (a
// sign or a separator alone) becomes empty, no answer, and the panelist is told; a value
// below the minimum or above the maximum becomes the text of that limit and the font
// colour is set back to black.
struct SpinClamp {
  std::string text;
  bool black = false;         // the font colour goes back to black
  bool not_a_number = false;  // the text was no number: emptied, and the panelist is told
};
SpinClamp ClampSpinValue(std::string_view text, int32_t minimum, int32_t maximum);

}  // namespace vorn::controls
