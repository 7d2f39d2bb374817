// The keyboards' keys, the groups dialog's check, the version facts and the message
// dialog with details, without a screen.
#include <gtest/gtest.h>

#include <set>

#include "controls/dialogs.h"
#include "controls/keyboard.h"
#include "core/state.h"
#include "support/tempdir.h"

namespace vorn::controls {
namespace {

TEST(Keyboards, Layouts) {
  auto keys = LetterKeyboardKeys();
  ASSERT_EQ(keys.size(), 41u);
  std::set<std::string> captions;
  for (const auto& k : keys) captions.insert(k.caption);
  EXPECT_EQ(captions.size(), 41u);
  // Returns a copy, so a key found in a temporary list outlives that list. A missing caption gives
  // a default KeySpec, which then fails the comparison with the expected position.
  auto find = [&](const std::vector<KeySpec>& list, const std::string& c) {
    for (const auto& k : list) {
      if (k.caption == c) return k;
    }
    return KeySpec{};
  };
  // Letters stand eight to a row, 44 pixels apart and 36 down. Z, the 26th, has index 25: row 3,
  // column 1, so left is 4 + 44 = 48 and top is 3 * 36 = 108. Keys are 45 wide, one more than the
  // step, so neighbours overlap by one pixel column.
  struct Case {
    const char* caption;
    int left, top, width, height;
  } cases[] = {
      {"A", 4, 0, 45, 36},           {"H", 312, 0, 45, 36},   {"I", 4, 36, 45, 36},
      {"Z", 48, 108, 45, 36},        {" ", 92, 108, 265, 37}, {kBackSpaceKey, 356, 0, 84, 36},
      {kEnterKey, 356, 36, 84, 109}, {"1", 440, 0, 45, 36},   {"6", 528, 36, 45, 36},
      {"0", 440, 108, 45, 36},       {"+", 484, 108, 45, 36}, {"-", 528, 108, 45, 36},
  };
  for (const auto& c : cases) {
    KeySpec k = find(keys, c.caption);
    EXPECT_EQ((std::vector<int>{k.left, k.top, k.width, k.height}),
              (std::vector<int>{c.left, c.top, c.width, c.height}))
        << c.caption;
  }
  // The argument moves the keys down: A is at top 0 without it.
  EXPECT_EQ(find(LetterKeyboardKeys(40), "A").top, 40);
  // The separator passed in becomes the caption of a key.
  auto pad = NumericKeypadKeys(',');
  ASSERT_EQ(pad.size(), 14u);
  EXPECT_EQ(find(pad, ",").width, 48);
  EXPECT_EQ(find(pad, kEnterKey).height, 120);
  for (const auto& k : pad) {
    EXPECT_LE(k.left + k.width, 245);
    EXPECT_LE(k.top + k.height, 162);
  }
}

TEST(Keyboards, KeysOnATarget) {
  // A numeric edit that takes digits and one leading minus.
  AcceptKeyFn numeric = [](const std::string& text, char key) {
    if (key == '-') return text.empty();
    return key >= '0' && key <= '9';
  };
  // The text and the caption are separate inputs because they can differ: typing extends the text,
  // while Enter closes with the caption. A refused key beeps and hands the text back unchanged,
  // and Backspace on an empty text is no error.
  struct Case {
    const char* key;
    const char* text;
    const char* caption;
    int max_length;
    bool numeric;
    KeyOutcome outcome;
    const char* result;
  } cases[] = {
      {"7", "12345", "12345", 6, false, KeyOutcome::kText, "123457"},
      {"7", "123456", "123456", 6, false, KeyOutcome::kBeep, "123456"},  // the seventh key
      {"A", "", "", 0, false, KeyOutcome::kBeep, ""},                    // no maximum: no key
      {"-", "-1", "-1", 6, true, KeyOutcome::kBeep, "-1"},               // refused by the edit
      {"-", "", "", 6, true, KeyOutcome::kText, "-"},
      {"A", "1", "1", 6, true, KeyOutcome::kBeep, "1"},
      {kBackSpaceKey, "ab", "ab", 6, false, KeyOutcome::kText, "a"},
      {kBackSpaceKey, "", "", 6, false, KeyOutcome::kText, ""},
      {kEnterKey, "typed", "shown", 6, false, KeyOutcome::kClose, "shown"},  // the caption
      {" ", "A", "A", 6, false, KeyOutcome::kText, "A "},
  };
  for (const auto& c : cases) {
    // An empty AcceptKeyFn means that no edit filters the keys; only the maximum length can then
    // refuse one.
    KeyResult r = PressKeyboardKey(c.key, c.text, c.caption, c.max_length,
                                   c.numeric ? numeric : AcceptKeyFn{});
    EXPECT_EQ(r.outcome, c.outcome) << c.key << " on " << c.text;
    EXPECT_EQ(r.text, c.result) << c.key << " on " << c.text;
  }
}

TEST(Keyboards, InputQueryAndCodeKeys) {
  std::string eighty(80, 'x');
  EXPECT_EQ(PressInputQueryKey("A", eighty, 80).outcome, KeyOutcome::kBeep);
  EXPECT_EQ(PressInputQueryKey("A", "x", 80).text, "xA");
  EXPECT_EQ(PressInputQueryKey(kBackSpaceKey, "", 80).text, "");
  EXPECT_EQ(PressInputQueryKey(kEnterKey, "abc", 80).outcome, KeyOutcome::kClose);
  // The edit's text is taken at 255 characters at most.
  EXPECT_EQ(PressInputQueryKey(kBackSpaceKey, std::string(300, 'y'), 400).text.size(), 254u);
  // Nine characters leave room for a tenth; the next call starts with ten and is refused.
  EXPECT_EQ(PressCodeKeyboardKey("9", "123456789", 10).text, "1234567899");
  EXPECT_EQ(PressCodeKeyboardKey("9", "1234567899", 10).outcome, KeyOutcome::kBeep);
}

// A keyboard never covers the edit it types into: where the screen's centre (or its top
// left corner) would, it opens below, above, right or left of the edit, kept on the
// screen; a field as large as the screen leaves it the least covering place.
TEST(Keyboards, PlacedBesideTheFieldTheyTypeInto) {
  const ScreenRect screen{0, 0, 1024, 768};
  const int w = 571, h = 164;
  // Centred means left (1024 - 571) / 2 = 226 and top (768 - 164) / 2 = 302. Beside the field a
  // gap of 4 is kept: the first memo ends at 330 + 80 = 410, so the keyboard opens at 414. Below
  // the tall memo it would end at 704 + 164 = 868, past 768, so it goes above, at 400 - 4 - 164 =
  // 232. At the right edge, left is pulled back from 700 to 1024 - 571 = 453.
  struct Case {
    const char* name;
    ScreenRect field;
    bool top_left;
    ScreenRect expected;
  } cases[] = {
      {"a memo in the middle: below it", {200, 330, 500, 80}, false, {200, 414, w, h}},
      {"an edit at the bottom: centred", {100, 700, 400, 30}, false, {226, 302, w, h}},
      {"top left asked, the edit there: below it", {0, 0, 300, 20}, true, {0, 24, w, h}},
      {"top left asked, the edit elsewhere: top left", {100, 700, 400, 30}, true, {0, 0, w, h}},
      {"an edit at the right: below it, on the screen",
       {700, 350, 300, 20},
       false,
       {1024 - w, 374, w, h}},
      {"a tall memo low on the screen: above it", {200, 400, 500, 300}, false, {200, 232, w, h}},
      {"a column down the left: right of it", {0, 0, 300, 768}, false, {304, 0, w, h}},
      {"a field as large as the screen: centred", {0, 0, 1024, 768}, false, {226, 302, w, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenRect at = PlaceKeyboard(screen, c.field, w, h, c.top_left);
    EXPECT_EQ(at, c.expected) << at.left << "," << at.top;
  }
}

TEST(SmallDialogs, GroupNames) {
  std::vector<std::u16string> names = {u"a", std::u16string(80, u'\u00E9'),
                                       std::u16string(81, u'b'), std::u16string(90, u'c')};
  // Zero means that no name is too long, so lines count from 1. The limit counts characters, not
  // UTF-8 bytes: the 80 accented letters would take 160 bytes.
  EXPECT_EQ(FirstTooLongGroupName({names[0], names[1]}), 0);  // 80 is accepted
  // Both the third and the fourth name are too long; the first of them is reported.
  EXPECT_EQ(FirstTooLongGroupName(names), 3);
  EXPECT_EQ(GroupNameTooLongMessage(3),
            "Input too long (>80) in line 3\rLigne trop longue(>80) en ligne 3");
}

TEST(SmallDialogs, VersionFacts) {
  core::PortableSettings config;
  config.MailType = 2;
  config.TerminalName = "T1";
  testkit::TempDir dir;
  std::string file = dir.File("vornp");
  FILE* f = fopen(file.c_str(), "wb");
  fputs("12345", f);
  // Closing writes out the buffered bytes; before that the file's size could still read as 0.
  fclose(f);
  VersionFacts v = CollectVersionFacts(file, config);
  EXPECT_EQ(v.program_file, file);
  EXPECT_EQ(v.size, "5 bytes");
  EXPECT_FALSE(v.date.empty());
  EXPECT_EQ(v.mode, "OUTLOOK");
  EXPECT_EQ(v.terminal_name, "T1");
  EXPECT_EQ(v.destination, "c:\\VornWeb\\");
  EXPECT_EQ(v.version, "2.51A");
  // A file that does not exist is no failure: its size and date are just empty.
  VersionFacts missing = CollectVersionFacts(dir.File("none"), config);
  EXPECT_EQ(missing.size, "");
  EXPECT_EQ(missing.date, "");
  // A mail type without a name, such as 4, gives an empty text.
  std::pair<int, const char*> modes[] = {{0, "File"}, {1, "SMTP"}, {3, "MAPI"}, {4, ""}};
  for (auto [m, name] : modes) EXPECT_EQ(DeliveryModeName(m), name);
}

TEST(MessageDetails, ButtonsAndTitles) {
  // The flags are a bit set and carry no order, so the dialog's own order decides: OK comes first
  // although it is named last here.
  auto buttons = MessageDialogButtons(mbAbort | mbRetry | mbOK);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].caption, "OK");
  EXPECT_EQ(buttons[1].caption, "&Abort");
  EXPECT_EQ(buttons[1].modal_result, 3);
  EXPECT_EQ(buttons[2].modal_result, 4);
  EXPECT_EQ(MessageDialogTitle(MsgDlgType::mtError, "vornp"), "Error");
  // A custom dialog has no title of its own and takes the program's name.
  EXPECT_EQ(MessageDialogTitle(MsgDlgType::mtCustom, "vornp"), "vornp");
  EXPECT_EQ(MoreInfoCaption(), "Plus d'info >>");
  EXPECT_EQ(LessInfoCaption(), "Plus d'info <<");
}

TEST(MessageDetails, DetailsButtonStandsOneStepRightAndTheRowIsCentred) {
  MessageDialogLayout l = LayoutMessageDialog(300, 40, 2);  // Abort, Retry
  ASSERT_EQ(l.buttons.size(), 2u);
  // The step is a button's width of 75 plus a gap of 6.
  int step = l.buttons[1].left - l.buttons[0].left;
  EXPECT_EQ(step, 81);
  // The second argument is the width of the caption's text. The button adds 20 to it, so 70 gives
  // 90, but it never gets narrower than the last button.
  AddDetailsButton(l, 70);
  EXPECT_EQ(l.details_button.left - l.buttons[1].left, step);
  EXPECT_EQ(l.details_button.width, 90);
  EXPECT_EQ(l.details_button.top, l.buttons[1].top);
  int left_space = l.buttons[0].left;
  int right_space = l.client_width - l.details_button.Right();
  // Whole-pixel centring may leave one odd pixel on either side.
  EXPECT_LE(std::abs(left_space - right_space), 1);
  EXPECT_FALSE(l.message_anchored_right);
  // The memo starts exactly at the client height, so it is out of sight until the form grows by
  // its 100 pixels and a gap.
  EXPECT_EQ(l.memo, (DialogRect{l.margin, l.client_height, l.client_width - 2 * l.margin, 100}));
  EXPECT_EQ(DetailsClientHeight(l, true), l.client_height + 100 + l.gap);
  EXPECT_EQ(DetailsClientHeight(l, false), l.client_height);

  // A short message with three buttons: the row would pass the margin, the form grows.
  MessageDialogLayout narrow = LayoutMessageDialog(20, 13, 3);
  int width = narrow.client_width;
  // A text of 200 makes a button of 220, too wide for this small form. The form then grows just
  // enough to leave the margin on both sides of the row.
  AddDetailsButton(narrow, 200);
  EXPECT_GT(narrow.client_width, width);
  EXPECT_EQ(narrow.buttons[0].left, narrow.margin);
  EXPECT_EQ(narrow.client_width - narrow.details_button.Right(), narrow.margin);
  EXPECT_TRUE(narrow.message_anchored_right);

  // One button: 6 pixels right of it. No button: centred near the bottom.
  MessageDialogLayout one = LayoutMessageDialog(300, 40, 1);
  AddDetailsButton(one, 10);
  EXPECT_EQ(one.details_button.left, one.buttons[0].Right() + 6);
  EXPECT_EQ(one.details_button.width, 75);  // at least the last button's width
  MessageDialogLayout none = LayoutMessageDialog(300, 40, 0);
  // With no button to stand beside, the 60 wide text gives a button of 80, centred by itself; 23
  // is its height.
  AddDetailsButton(none, 60);
  EXPECT_EQ(none.details_button.top, none.client_height - 23 - none.gap);
  EXPECT_EQ(none.details_button.left, (none.client_width - 80) / 2);
}

TEST(MessageDetails, ClipboardText) {
  std::string dashes(27, '-');
  // The captions lose their ampersands, and each is followed by three spaces, the last one
  // included.
  EXPECT_EQ(MessageDialogClipboardText("Error", "No link.", {"&Abort", "&Retry", "Plus d'info >>"},
                                       {"detail 1", "detail 2"}),
            dashes + "\r\nError\r\n" + dashes + "\r\nNo link.\r\n" + dashes +
                "\r\nAbort   Retry   Plus d'info >>   \r\n" + dashes +
                "\r\ndetail 1\r\ndetail 2\r\n" + dashes);
  // Without details the text ends with a line break after the dashes; with details it ends with
  // the dashes themselves.
  EXPECT_EQ(
      MessageDialogClipboardText("C", "M", {"OK"}, {}),
      dashes + "\r\nC\r\n" + dashes + "\r\nM\r\n" + dashes + "\r\nOK   \r\n" + dashes + "\r\n");
}

}  // namespace
}  // namespace vorn::controls
