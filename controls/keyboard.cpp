/*
 * Computes where the on-screen keys lie, what a pressed key does to the text, and where the
 * keyboard opens. The Press functions hold no state: they take the current text and return an
 * outcome with the new text, which the caller has to apply. The special keys are recognised by
 * comparing captions, so the layouts and the Press functions must use the same constants.
 */
#include "controls/keyboard.h"

#include <algorithm>

namespace vorn::controls {

std::vector<KeySpec> LetterKeyboardKeys(int top) {
  std::vector<KeySpec> keys;
  for (int i = 0; i < 26; ++i) {
    int row = i / 8, column = i % 8;
    // Keys are one pixel wider than their step, so neighbours share a border column. Z (i = 25) is
    // in row 3, column 1, at left 48; the space key fills that row from 92.
    keys.push_back({std::string(1, char('A' + i)), 4 + 44 * column, top + 36 * row, 45, 36});
  }
  keys.push_back({" ", 92, top + 108, 265, 37});
  keys.push_back({kBackSpaceKey, 356, top, 84, 36});
  keys.push_back({kEnterKey, 356, top + 36, 84, 109});
  for (int d = 1; d <= 9; ++d) {
    // For 5, d - 1 = 4 gives column 1 and row 1: left 484, one row down. 1 to 3 are the top row.
    keys.push_back({std::string(1, char('0' + d)), 440 + 44 * ((d - 1) % 3),
                    top + 36 * ((d - 1) / 3), 45, 36});
  }
  keys.push_back({"0", 440, top + 108, 45, 36});
  keys.push_back({"+", 484, top + 108, 45, 36});
  keys.push_back({"-", 528, top + 108, 45, 36});
  return keys;
}

std::vector<KeySpec> NumericKeypadKeys(char decimal_separator) {
  std::vector<KeySpec> keys;
  for (int d = 1; d <= 9; ++d) {
    keys.push_back({std::string(1, char('0' + d)), 48 * ((d - 1) % 3), 40 * ((d - 1) / 3), 48, 40});
  }
  keys.push_back({"0", 0, 120, 48, 40});
  keys.push_back({"-", 48, 120, 48, 40});
  keys.push_back({std::string(1, decimal_separator), 96, 120, 48, 40});
  keys.push_back({kBackSpaceKey, 144, 0, 97, 40});
  keys.push_back({kEnterKey, 144, 40, 97, 120});
  return keys;
}

namespace {

std::string WithoutLast(std::string text) {
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace

KeyResult PressKeyboardKey(const std::string& key, const std::string& text,
                           const std::string& caption, int max_length, const AcceptKeyFn& accept) {
  // The editing keys come before the length test, so a full text can still be shortened or
  // confirmed.
  if (key == kBackSpaceKey) return {KeyOutcome::kText, WithoutLast(text)};
  if (key == kEnterKey) return {KeyOutcome::kClose, caption};
  if (key.empty() || int(text.size()) >= max_length) return {KeyOutcome::kBeep, text};
  // The target sees the text without the new key. The empty key was refused above, so key[0] is a
  // real character.
  if (accept && !accept(text, key[0])) return {KeyOutcome::kBeep, text};
  return {KeyOutcome::kText, text + key};
}

KeyResult PressInputQueryKey(const std::string& key, const std::string& text, int max_length) {
  // The cut comes first and so applies to every outcome, even a beep. With a maximum of 300, a
  // text of 255 grows to 256 and is cut back to 255 at the next key.
  std::string s = text.substr(0, 255);
  if (key == kBackSpaceKey) return {KeyOutcome::kText, WithoutLast(s)};
  if (key == kEnterKey) return {KeyOutcome::kClose, s};
  if (int(s.size()) < max_length) return {KeyOutcome::kText, s + key};
  return {KeyOutcome::kBeep, s};
}

KeyResult PressCodeKeyboardKey(const std::string& key, const std::string& text, int max_length) {
  return PressInputQueryKey(key, text, max_length);
}

namespace {

int Overlap(const ScreenRect& a, const ScreenRect& b) {
  const int w = std::min(a.Right(), b.Right()) - std::max(a.left, b.left);
  const int h = std::min(a.Bottom(), b.Bottom()) - std::max(a.top, b.top);
  // Both sides must be positive: for rectangles apart in both directions, two negative numbers
  // would multiply to a positive area. Rectangles that only touch give 0.
  return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.Right() <= outer.Right() &&
         inner.Bottom() <= outer.Bottom();
}

// `value` kept in [low, high]; `low` when the range is empty.
int KeptIn(int value, int low, int high) {
  // The outer max lets `low` win, so a keyboard larger than the screen keeps its left or top edge
  // visible. std::clamp is undefined for such a range.
  return std::max(low, std::min(value, high));
}

}  // namespace

ScreenRect PlaceKeyboard(const ScreenRect& screen, const ScreenRect& field, int width, int height,
                         bool top_left) {
  constexpr int kGap = 4;  // between the field and the keyboard
  const int left_most = screen.Right() - width, top_most = screen.Bottom() - height;
  const int across = KeptIn(field.left, screen.left, left_most);
  const int down = KeptIn(field.top, screen.top, top_most);
  // In order of preference. On a 1024 x 768 screen, a 573 x 170 keyboard centres at 225, 299 and
  // covers a 200 x 30 field at 100, 300; the next candidate, at 100, 334, fits below it and is
  // taken.
  const ScreenRect candidates[] = {
      top_left ? ScreenRect{screen.left, screen.top, width, height}
               : ScreenRect{screen.left + (screen.width - width) / 2,
                            screen.top + (screen.height - height) / 2, width, height},
      {across, field.Bottom() + kGap, width, height},
      {across, field.top - kGap - height, width, height},
      {field.Right() + kGap, down, width, height},
      {field.left - kGap - width, down, width, height},
  };
  for (const ScreenRect& c : candidates) {
    if (Inside(c, screen) && Overlap(c, field) == 0) return c;
  }
  // Nothing fits beside the field: on the screen, over as little of the field as can be.
  ScreenRect best{};
  // -1 means no candidate measured yet. The strict comparison below leaves ties to the earlier,
  // preferred place.
  int least = -1;
  for (ScreenRect c : candidates) {
    // Pushing a candidate back onto the screen can slide it over the field, so the overlap is
    // measured after the move.
    c.left = KeptIn(c.left, screen.left, left_most);
    c.top = KeptIn(c.top, screen.top, top_most);
    const int covered = Overlap(c, field);
    if (least < 0 || covered < least) {
      least = covered;
      best = c;
    }
  }
  return best;
}

}  // namespace vorn::controls
