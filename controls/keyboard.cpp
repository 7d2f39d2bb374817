#include "controls/keyboard.h"

namespace vorn::controls {

std::vector<KeySpec> LetterKeyboardKeys(int top) {
  std::vector<KeySpec> keys;
  for (int i = 0; i < 26; ++i) {
    int row = i / 8, column = i % 8;
    keys.push_back({std::string(1, char('A' + i)), 4 + 44 * column, top + 36 * row, 45, 36});
  }
  keys.push_back({" ", 92, top + 108, 265, 37});
  keys.push_back({kBackSpaceKey, 356, top, 84, 36});
  keys.push_back({kEnterKey, 356, top + 36, 84, 109});
  for (int d = 1; d <= 9; ++d) {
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
  if (key == kBackSpaceKey) return {KeyOutcome::kText, WithoutLast(text)};
  if (key == kEnterKey) return {KeyOutcome::kClose, caption};
  if (key.empty() || int(text.size()) >= max_length) return {KeyOutcome::kBeep, text};
  if (accept && !accept(text, key[0])) return {KeyOutcome::kBeep, text};
  return {KeyOutcome::kText, text + key};
}

KeyResult PressInputQueryKey(const std::string& key, const std::string& text, int max_length) {
  std::string s = text.substr(0, 255);
  if (key == kBackSpaceKey) return {KeyOutcome::kText, WithoutLast(s)};
  if (key == kEnterKey) return {KeyOutcome::kClose, s};
  if (int(s.size()) < max_length) return {KeyOutcome::kText, s + key};
  return {KeyOutcome::kBeep, s};
}

KeyResult PressCodeKeyboardKey(const std::string& key, const std::string& text, int max_length) {
  return PressInputQueryKey(key, text, max_length);
}

}  // namespace vorn::controls
