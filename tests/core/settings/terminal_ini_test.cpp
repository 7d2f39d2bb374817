// ReadTerminalIni and ParseFontSpec against ini files written as raw Windows-1252 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "testutil.h"

namespace vorn::core {
namespace {

std::string WithCrLf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

class TerminalIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTesting();
    State().RootDir = dir_.Path() + "/";
    State().ProgramDir = dir_.Path() + "/";
  }
  void TearDown() override { ResetStateForTesting(); }

  TerminalSettings& S() { return State().Settings; }
  // Writes VORNP.INI in the root folder and reads it as the main form does.
  void ReadVornp(std::string_view bytes) {
    dir_.Write("VORNP.INI", bytes);
    ReadTerminalIni("", 0);
  }

  test::TempDir dir_;
};

TEST(ParseFontSpec, Table) {
  struct Case {
    std::string spec;
    bool font;
    std::string face;
    int32_t size, color;
    uint8_t style;
  };
  using F = FontSpec;
  const std::vector<Case> cases = {
      {"Arial,12", true, "Arial", 12, 0, 0},
      {"Arial", false, "", 0, 0, 0},
      {"", false, "", 0, 0, 0},
      {"Arial,0,255", false, "", 0, 0, 0},
      {"Arial,-4,255", false, "", 0, 0, 0},
      {"Arial,,255", false, "", 0, 0, 0},
      {"Arial,10,255, bold ,fsItalic", true, "Arial", 10, 255, F::kBold | F::kItalic},
      {"Arial,12,255,fsBold,FSITALIC,bold", true, "Arial", 12, 255, F::kBold | F::kItalic},
      {"Tahoma,14,-16777201,fsunderline,STRIKEOUT,fsheavy", true, "Tahoma", 14, -16777201,
       F::kUnderline | F::kStrikeOut},
      {" Courier new , 8 , 255 ,", true, " Courier new ", 8, 255, 0},  // the name is not trimmed
      {"Arial,12pt,25x", true, "Arial", 12, 25, 0},                    // leading numbers only
      {",9", true, "", 9, 0, 0},
      {"Verdana,9,abc", true, "Verdana", 9, 0, 0},
      {"Caf\xE9,9,0,gras", true, "Caf\xE9", 9, 0, 0},
  };
  for (const auto& c : cases) {
    FontRef f = ParseFontSpec(c.spec);
    ASSERT_EQ(f != nullptr, c.font) << c.spec;
    if (!f) continue;
    EXPECT_EQ(f->face, c.face) << c.spec;
    EXPECT_EQ(f->size, c.size) << c.spec;
    EXPECT_EQ(f->color, c.color) << c.spec;
    EXPECT_EQ(f->style, c.style) << c.spec;
  }
}

TEST(ParseFontSpec, FullLengthSpecKeepsItsLastField) {
  // 255 characters: the appended comma does not fit, the last field runs to the end.
  std::string spec = "Arial,9,0,";
  spec += std::string(255 - spec.size() - 5, ' ') + ",bold";
  ASSERT_EQ(spec.size(), 255u);
  FontRef f = ParseFontSpec(spec);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->style, FontSpec::kBold);
}

TEST_F(TerminalIniTest, MissingFileGivesTheKeyDefaults) {
  ReadTerminalIni("", 0);
  const auto& s = S();
  // Where a key's default differs from the compiled value, the default wins.
  EXPECT_EQ(s.ColorCursor, 255);
  EXPECT_EQ(s.ColorBackground, 12632256);
  EXPECT_EQ(s.ButtonStyle, 0);
  EXPECT_EQ(s.RankingVertical, 1);
  EXPECT_EQ(s.RefreshRtf, 1);
  EXPECT_EQ(s.CursorTimeMs, 999999000);
  EXPECT_EQ(s.PlaySoundCaption, "Lecture");
  EXPECT_EQ(s.InfoMark, " (i)");
  EXPECT_EQ(s.RightClick, 1);
  EXPECT_EQ(s.CanRedoTi, 1);
  EXPECT_EQ(s.GroupColors, kDefaultGroupColors);
  ASSERT_TRUE(s.GraduationsFont);
  EXPECT_EQ(*s.GraduationsFont, (FontSpec{"Courier new", 8, 255, 0, 96}));
  EXPECT_EQ(s.Graduations2Font, s.GraduationsFont);  // one shared object
  EXPECT_EQ(s.Graduations3Font, s.GraduationsFont);
  EXPECT_EQ(s.ProfileAttributesFont, s.AttributesFont);
  EXPECT_EQ(s.AttributesFont->color, 0);
  EXPECT_EQ(s.FontPixelsPerInch, 96);
  EXPECT_FALSE(s.CodesFont);
  EXPECT_FALSE(s.YesNoFont);
  EXPECT_TRUE(s.MenuGuide.empty());  // menu texts are read only on request
}

// The same settings written with CR LF and with LF read alike.
TEST_F(TerminalIniTest, ValuesAndConversions) {
  const std::string ini =
      "[GENERAL]\n"
      "DEBUG=1\n"
      "[UI]\n"
      "RIGHTCLICK=no\n"
      "PLAYSOUND=\"" +
      std::string(50, 'p') +
      "\"\n"
      "INFOMARK=(i)\n"
      "[TEXTINPUT]\n"
      "PROMPT=\"Votre avis, s'il vous pla\xEEt\"\n"
      "VSIZE= 24 \n"
      "[RANKING]\n"
      "VERTICAL=0\n"
      "[FONTS]\n"
      "GRADUATIONS2=Arial,9,255\n"
      "GRADUATIONS3=\n"
      "PROFILEATTRIBUTES=Arial,8,-16777201,fsbold\n"
      "WIDTHCORRECTION=1.25\n"
      "[COLORS]\n"
      "BACKGROUND=-16777201\n"
      "MAXIMUM=$FF\n"
      "[SCALES]\n"
      "CURSORTIME=30\n"
      "SHOWMAX=1\n"
      "CANREDOTI=0\n"
      "[BUTTONS]\n"
      "STYLE=3\n"
      "[PROFILEBUTTONS]\n"
      "STYLE=2\n"
      "TOUCHING=0\n"
      "TABCOLOR=blue\n"
      "[SCREEN]\n"
      "MINWIDTH=800\n"
      "[grouping]\n"
      "groupcolor5=255\n"
      "GROUPCOLOR52=-1\n";
  for (const std::string& bytes : {ini, WithCrLf(ini)}) {
    ResetStateForTesting();
    State().RootDir = dir_.Path() + "/";
    ReadVornp(bytes);
    const auto& s = S();
    EXPECT_EQ(s.DebugSettingFlag, 1);
    EXPECT_EQ(s.RightClick, 1);  // only "0" switches it off
    EXPECT_EQ(s.PlaySoundCaption, std::string(40, 'p'));
    EXPECT_EQ(s.InfoMark, " (i)");
    EXPECT_EQ(s.TextInputPrompt, "Votre avis, s'il vous pla\xEEt");
    EXPECT_EQ(s.TextInputVSize, 24);
    EXPECT_EQ(s.RankingVertical, 0);
    ASSERT_TRUE(s.Graduations2Font);
    EXPECT_NE(s.Graduations2Font, s.GraduationsFont);
    EXPECT_EQ(s.Graduations2Font->face, "Arial");
    EXPECT_EQ(s.Graduations3Font, s.GraduationsFont);  // empty value: the shared font stays
    ASSERT_TRUE(s.ProfileAttributesFont);
    EXPECT_EQ(s.ProfileAttributesFont->color, -16777201);
    EXPECT_EQ(s.ProfileAttributesFont->style, FontSpec::kBold);
    EXPECT_FLOAT_EQ(s.WidthCorrection, 1.25f);
    EXPECT_EQ(s.ColorBackground, -16777201);
    EXPECT_EQ(s.ColorMaximum, 255);
    EXPECT_EQ(s.CursorTimeMs, 30000);
    EXPECT_EQ(s.ShowMax, 1);
    EXPECT_EQ(s.CanRedoTi, 0);
    EXPECT_EQ(s.ButtonStyle, 0);
    EXPECT_EQ(s.ProfileButtonStyle, 2);
    EXPECT_EQ(s.ProfileTouching, 1);         // style 2 touches whatever TOUCHING says
    EXPECT_EQ(s.ProfileTabColor, 16711680);  // a bad value is ignored
    EXPECT_EQ(s.MinWidth, 800);
    EXPECT_EQ(s.GroupColors[4], 255);
    EXPECT_EQ(s.GroupColors[51], -1);
    EXPECT_EQ(s.GroupColors[0], kDefaultGroupColors[0]);
  }
}

TEST_F(TerminalIniTest, TextsAreCutToTheBuffer) {
  std::string long_text(300, 'x');
  ReadVornp("[TEXTINPUT]\nPROMPT=" + long_text + "\n[UI]\nINFOMARK=" + long_text + "\n");
  EXPECT_EQ(S().TextInputPrompt.size(), 79u);  // 80-character buffer
  EXPECT_EQ(S().InfoMark.size(), 255u);        // 254 read, then the blank put in front
  ReadVornp("[UI]\nINFOMARK=\n");
  EXPECT_EQ(S().InfoMark, "");
}

TEST_F(TerminalIniTest, FontSharingRules) {
  struct Case {
    const char* fonts;  // body of [FONTS]
    bool graduations, yes_no_is_symbols, yes_no_sure_is_symbols;
  };
  const Case cases[] = {
      {"SYMBOLS=Tahoma,14,0\n", true, true, true},
      {"GRADUATIONS=Arial\nSYMBOLS=Tahoma,14,0\nYESNO=Arial,9,0\n", false, false, false},
      {"SYMBOLS=Tahoma,14,0\nYESNO=Arial,9,0\nYESNOSURE=\n", true, false, true},
  };
  for (const auto& c : cases) {
    ReadVornp(std::string("[FONTS]\n") + c.fonts);
    const auto& s = S();
    // The three graduation fonts are one object, or all empty ("Arial" alone is no font).
    EXPECT_EQ(s.GraduationsFont != nullptr, c.graduations) << c.fonts;
    EXPECT_EQ(s.Graduations2Font, s.GraduationsFont) << c.fonts;
    EXPECT_EQ(s.Graduations3Font, s.GraduationsFont) << c.fonts;
    EXPECT_EQ(s.FontPixelsPerInch, 96);
    EXPECT_EQ(s.YesNoFont == s.SymbolsFont, c.yes_no_is_symbols) << c.fonts;
    EXPECT_EQ(s.YesNoSureFont == s.SymbolsFont, c.yes_no_sure_is_symbols) << c.fonts;
  }
  // YESNOSURE absent takes the YESNO text: the same spec, a font of its own.
  ReadVornp("[FONTS]\nYESNO=Arial,9,0\n");
  ASSERT_TRUE(S().YesNoSureFont);
  EXPECT_NE(S().YesNoSureFont, S().YesNoFont);
  EXPECT_EQ(*S().YesNoSureFont, *S().YesNoFont);
  // Each read makes new font objects.
  FontRef before = S().GraduationsFont;
  ReadVornp("[FONTS]\n");
  EXPECT_NE(S().GraduationsFont, before);
  EXPECT_EQ(*S().GraduationsFont, *before);
}

// A session's RORERIRI.INI read after VORNP.INI: keys with a fixed default go back to
// it, "current" and "when non-empty" keys keep the first read's value.
TEST_F(TerminalIniTest, SecondReadAbsentVersusEmpty) {
  ReadVornp(
      "[UI]\nRIGHTCLICK=0\n[TEXTINPUT]\nPROMPT=Commentez\n[SCALES]\nCURSORTIME=5\n"
      "NEWBUTTONSCALES=0\n[SCREEN]\nMINWIDTH=800\nMINHEIGHT=600\nFIXEDWIDTH=1024\n"
      "[BUTTONS]\nSTYLE=2\n[GROUPING]\nGROUPCOLOR1=7\n[FONTS]\nWIDTHCORRECTION=2\n");
  std::string session =
      dir_.Write("session/RORERIRI.INI", "[SCREEN]\r\nMINWIDTH=\r\nFIXEDWIDTH=abc\r\n");
  ReadTerminalIni(session, 1);
  const auto& s = S();
  EXPECT_EQ(s.RightClick, 0);  // current
  EXPECT_EQ(s.TextInputPrompt, "Commentez");
  EXPECT_EQ(s.NewButtonScales, 0);
  EXPECT_EQ(s.GroupColors[0], 7);
  EXPECT_FLOAT_EQ(s.WidthCorrection, 2.0f);
  EXPECT_EQ(s.MinWidth, 800);  // present and empty: kept
  EXPECT_EQ(s.MinHeight, 0);   // absent: its default
  EXPECT_EQ(s.FixedWidth, 0);  // malformed: its default
  EXPECT_EQ(s.CursorTimeMs, 999999000);
  EXPECT_EQ(s.ButtonStyle, 0);
  // Menu texts were asked for: the French defaults, in 1252.
  EXPECT_EQ(s.MenuGuide, "&Guide");
  EXPECT_EQ(s.MenuOpCall, "&Appel op\xE9rateur");
  EXPECT_EQ(s.MenuPrevious,
            "Page &pr\xE9"
            "c\xE9"
            "dente");
  EXPECT_EQ(s.MenuNext, "Page &suivante");
  EXPECT_EQ(s.MenuQuit, "&Quitter");
  EXPECT_EQ(s.MenuAction, "&Action");
}

// A malformed whole number no longer ends the read: its key takes the default, one
// debug-log line names the file, section and key, and the later keys are read.
TEST_F(TerminalIniTest, MalformedIntegerTakesTheDefaultAndIsLogged) {
  test::ScopedEnv state_home("XDG_STATE_HOME", dir_ / "state");
  State().DebugEnabled = 1;
  struct Case {
    const char* section;
    const char* key;
    const char* bad;
    int32_t TerminalSettings::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {"TEXTINPUT", "VSIZE", "", &TerminalSettings::TextInputVSize, 0},
      {"COLORS", "MAXIMUM", "12x", &TerminalSettings::ColorMaximum, 32768},
      {"COLORS", "CURSOR", "rouge", &TerminalSettings::ColorCursor, 255},
      {"SCALES", "CURSORTIME", "1.5", &TerminalSettings::CursorTimeMs, 999999000},
      {"SCALES", "VERTICALOFFSET", "99999999999", &TerminalSettings::VerticalOffset, 10},
      {"SCREEN", "MINHEIGHT", "6OO", &TerminalSettings::MinHeight, 0},
      {"GROUPING", "PRODUCTLABELWIDTH", "4 cells", &TerminalSettings::ProductLabelWidth, 4},
  };
  for (const auto& c : cases) {
    ResetStateForTesting();
    State().RootDir = dir_.Path() + "/";
    State().DebugEnabled = 1;
    std::remove(DebugLogPath().c_str());
    State().Settings.GroupColors[51] = 1;
    std::string grouping = std::string(c.section) == "GROUPING" ? "" : "[GROUPING]\n";
    ReadVornp(std::string("[") + c.section + "]\n" + c.key + "=" + c.bad + "\n" + grouping +
              "GROUPCOLOR52=77\n");
    EXPECT_EQ(S().*c.field, c.expected) << c.key;
    EXPECT_EQ(S().GroupColors[51], 77) << c.key;  // the read went on to the last key
    std::string log = test::ReadFile(DebugLogPath());
    std::string named = std::string("[") + c.section + "] " + c.key + ":";
    EXPECT_EQ(CountLines(log, named), 1) << log;
    EXPECT_EQ(CountLines(log, dir_.Path() + "/VORNP.INI"), 1) << log;
    EXPECT_EQ(CountLines(log, "\n"), 1) << log;
  }
  // A bad group colour keeps the colour it had (its default is the current value).
  ReadVornp("[GROUPING]\nGROUPCOLOR2=vert\nGROUPCOLOR3=9\n");
  EXPECT_EQ(S().GroupColors[1], kDefaultGroupColors[1]);
  EXPECT_EQ(S().GroupColors[2], 9);
}

TEST_F(TerminalIniTest, FileNameIgnoresLetterCase) {
  dir_.Write("Vornp.ini", "[COLORS]\nMAXIMUM=7\n");
  ReadTerminalIni("", 0);
  EXPECT_EQ(S().ColorMaximum, 7);
}

TEST_F(TerminalIniTest, IdleScreenFilesMustExistInsideTheFolders) {
  dir_.Write("session/Attente.rtf", "{\\rtf1}");
  dir_.Write("Pret.rtf", "{\\rtf1}");
  std::string session_ini = dir_ / "session/RORERIRI.INI";
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"attente.RTF", dir_ / "session/Attente.rtf"},  // beside the ini file, any case
      {"c:\\vorn\\pret.rtf", dir_ / "Pret.rtf"},      // a Windows name relocated
      {"absent.rtf", ""},                             // no such file: emptied
      {"..\\..\\..\\..\\..\\etc\\passwd", ""},        // outside the folders: refused
      {"/etc/passwd", ""},
  };
  for (const auto& c : cases) {
    dir_.Write("session/RORERIRI.INI",
               std::string("[UI]\nWAIT=") + c.value + "\nREADY=" + c.value + "\n");
    ReadTerminalIni(session_ini, 0);
    EXPECT_EQ(S().IdleWaitRtfFile, c.expected) << c.value;
    EXPECT_EQ(S().IdleReadyRtfFile, c.expected) << c.value;
  }
}

}  // namespace
}  // namespace vorn::core
