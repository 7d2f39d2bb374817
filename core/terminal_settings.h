#pragma once
// The terminal's display and behaviour settings with their compiled-in values.
// Filled from VORNP.INI and a session's RORERIRI.INI by ReadTerminalIni.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vorn::core {

// A font as the ini files give it; nothing here depends on a GUI toolkit.
struct FontSpec {
  enum Style : uint8_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };
  std::string face;   // Windows-1252, exactly as written
  int32_t size = 0;   // points
  int32_t color = 0;  // Windows colour number (red in the low byte; negative: system colour)
  uint8_t style = 0;  // Style bits
  int32_t pixels_per_inch = 96;
  bool operator==(const FontSpec&) const = default;
};
using FontRef = std::shared_ptr<const FontSpec>;  // empty: the control's own font

// The Windows system colour "button face" (clBtnFace).
constexpr int32_t kColorBtnFace = -16777201;

// The colours the terminal reads when VORNP.INI names none: the page background
// (silver), the scales' focus frame and the push-button scales (grey). The
// configuration programs start from the same ones, so that saving them unchanged
// changes nothing on the panelist's screen.
constexpr int32_t kDefaultPageColor = 12632256;
constexpr int32_t kDefaultFocusColor = 8421504;
constexpr int32_t kDefaultButtonColor = 8421504;

constexpr std::array<int32_t, 52> kDefaultGroupColors = {
    12500670, 16574,    48895,    8454016,  8388863,  12452030, 4227327,  12484863, 16711870,
    8405247,  16777088, 8421566,  12500735, 16711935, 16744703, 8437503,  4243199,  16744638,
    4259774,  12517248, 16760510, 12484798, 4210878,  8454078,  16728254, 8437438,  4243134,
    65470,    65535,    8405182,  12468479, 8421631,  33023,    16639,    16728319, 16777215,
    32958,    12517310, 16777150, 12468414, 12517375, 16760575, 255,      4210943,  12452095,
    4259839,  4259712,  48830,    4227262,  16760448, 8454143,  4194559};

struct TerminalSettings {
  // [GENERAL]
  uint8_t DebugSettingFlag = 0;
  // [UI] menu texts, read only when a read is asked to set the menu captions
  std::string MenuGuide, MenuOpCall, MenuNext, MenuPrevious, MenuQuit, MenuAction;
  uint8_t RightClick = 1;
  std::string PlaySoundCaption;  // at most 40
  // [TEXTINPUT]
  std::string TextInputPrompt;  // at most 80
  int32_t TextInputVSize = 0;
  // [RANKING]
  uint8_t RankingVertical = 0;
  // [FONTS]
  FontRef GraduationsFont, Graduations2Font, Graduations3Font;
  FontRef AttributesFont, ProfileAttributesFont, TabsFont, CodesFont;
  FontRef YesNoFont, YesNoSureFont, GroupsFont, SymbolsFont, FeedbackCodesFont;
  float WidthCorrection = 1.0f;
  FontRef ButtonsFont, GroupingButtonsFont, TiMessagesFont, TextPromptFont, TextInputFont;
  FontRef PromptsFont, WebMustAnswerFont;
  int32_t FontPixelsPerInch = 96;
  // [COLORS]
  int32_t ColorMaximum = 32768;
  int32_t ColorCursor = 0;
  int32_t ColorBackground = kColorBtnFace;
  // [SCALES]
  int32_t CursorTimeMs = 999999;
  int32_t FocusColor = kDefaultFocusColor;
  uint8_t ShowMax = 0;
  float PercentMark = 0.1f;  // PERCENTMARK / 100, from a session's settings
  uint8_t OldAttribPosition = 0;
  uint8_t NewGradPosition = 0;
  int32_t VerticalOffset = 10;
  int32_t ButtonColor = kDefaultButtonColor;
  int32_t FeedbackColor = 255;
  uint8_t CanRedoTi = 1;
  uint8_t NewButtonScales = 1;
  // [BUTTONS]
  uint8_t DoubleSize = 0;
  uint8_t KbTopLeft = 0;
  int32_t ButtonStyle = 2;
  // [PROFILEBUTTONS]
  int32_t ProfileButtonStyle = 0;
  uint8_t ProfileTouching = 0;
  int32_t ProfileTabColor = 16711680;
  // [CODEBUTTONS]
  uint8_t CodeButtonsBigSize = 1;
  // [SCREEN]
  int32_t MinWidth = 0, MinHeight = 0, FixedWidth = 0, FixedHeight = 0;
  uint8_t RefreshRtf = 0;
  // [CONTROLS]
  uint8_t ControlsFocus = 1;
  // [UI], read after [CONTROLS]. The idle-screen files hold the Linux path of the file
  // the value names (found in the ini file's folder, RootDir or ProgramDir), or nothing.
  std::string IdleWaitRtfFile, IdleReadyRtfFile;
  std::string InfoMark = " (i)";
  // [GROUPING]
  int32_t ProductLabelWidth = 4;
  std::array<int32_t, 52> GroupColors = kDefaultGroupColors;  // GROUPCOLOR1..52 at [0..51]
};

}  // namespace vorn::core
