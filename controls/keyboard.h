#pragma once
// The on-screen keyboards for touch screens: the layouts of their keys and what a key
// does to the text being typed. Texts are Windows-1252 bytes (the keyboards type into
// 8-bit captions and texts).
//
// Three keyboards share the letter layout (A to Z, the space, the digits, "+", "-",
// "<- BackSp" and "<-| Enter"): the one that unfolds in the input dialog (Tinputq), the
// text keyboard Tkeyb and the operator-code keyboard Tkeyb1 (below its own edit). The
// numeric keypad Tkeybn has the digits, "-", the decimal separator and the two
// editing keys.
#include <functional>
#include <string>
#include <vector>

namespace vorn::controls {

inline constexpr const char* kBackSpaceKey = "<- BackSp";
inline constexpr const char* kEnterKey = "<-| Enter";

struct KeySpec {
  std::string caption;
  int left = 0, top = 0, width = 0, height = 0;
};

// The letter keyboard as the input dialog's keyboard panel holds it (573 × 145): the
// 41 keys, letters 45 × 36 from left 4 in steps of 44. `top` moves every key down.
std::vector<KeySpec> LetterKeyboardKeys(int top = 0);
// The numeric keypad (245 × 162): "1" to "9" in three rows of 48 × 40, "0", "-" and the
// decimal separator below them, "<- BackSp" 97 × 40 and "<-| Enter" 97 × 120 beside.
std::vector<KeySpec> NumericKeypadKeys(char decimal_separator);

enum class KeyOutcome {
  kText,   // the text changed (or stayed) and is shown
  kBeep,   // refused: the keyboard beeps, nothing changes
  kClose,  // Enter: the keyboard closes with OK
};

struct KeyResult {
  KeyOutcome outcome = KeyOutcome::kText;
  std::string text;  // the text the target and the caption take (kText, kClose)
};

// Whether a target accepts a key (a numeric answer edit refuses keys that would not
// give a number); empty: every key.
using AcceptKeyFn = std::function<bool(const std::string& text, char key)>;

// Tkeybn.Button1Click and Tkeyb.Button1Click: `text` is the target's text, `caption`
// the keyboard's caption. Enter copies the caption into the target; other keys are
// refused at the target's maximum length (0 takes no key) or when the target refuses
// the key's first character.
KeyResult PressKeyboardKey(const std::string& key, const std::string& text,
                           const std::string& caption, int max_length,
                           const AcceptKeyFn& accept = {});
// Tinputq.Button1Click: the edit's text is cut to 255 characters; keys append while
// the text is shorter than the maximum length.
KeyResult PressInputQueryKey(const std::string& key, const std::string& text, int max_length);
// Tkeyb1.Button1Click: the same on the keyboard's own edit.
KeyResult PressCodeKeyboardKey(const std::string& key, const std::string& text, int max_length);

// A rectangle on the screen, in pixels.
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width; }   // one past the last column
  int Bottom() const { return top + height; }  // one past the last row
  bool operator==(const ScreenRect&) const = default;
};

// Where a keyboard `width` x `height` pixels (its window frame included) opens on
// `screen` so that it never covers `field`, the edit it types into: at the top left of
// the screen when `top_left` ([BUTTONS] KBTOPLEFT), else centred on the screen, as long
// as that leaves the field uncovered; otherwise below the field, above it, right of it or
// left of it (lined up with the field and kept on the screen), the first that fits. When
// none does, the one that covers the least of the field.
ScreenRect PlaceKeyboard(const ScreenRect& screen, const ScreenRect& field, int width, int height,
                         bool top_left);

}  // namespace vorn::controls
