/*
 * Fills the terminal's settings and captions from its ini files. ReadTerminalIni wraps one loaded
 * file in a TerminalIniReader and copies it key by key into a TerminalSettings, using defaults
 * that are fixed, taken from the current value, or taken from a key read earlier, so the reading
 * order matters. ReadUiCaptions takes a second path: it lays the captions of VORNP.INI and then
 * those of RORERIRI.INI over the same table in State. Both load through LoadSettingsFile, which
 * throws on an unreadable file, while the parameterless ReadDebugSwitch lets such a file pass.
 * Font values go through ParseFontSpec, where null stands for no usable font.
 */
#include "core/settings.h"

#include <array>
#include <cerrno>

#include "core/convert.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "platform/winpath.h"

namespace vorn::core {
namespace {

constexpr size_t kShortBuffer = 80;
constexpr size_t kLongBuffer = 255;

// Keeps the trailing slash so that a name can be appended directly: "a/b.ini" gives "a/". Only '/'
// separates, and a bare file name gives an empty folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file named by [UI] WAIT or READY: looked for inside the ini file's folder and the
// terminal's own folders only, since a session's RORERIRI.INI comes from its package.
std::string ExistingSettingsFile(std::string_view name, const std::string& ini_folder) {
  if (name.empty()) return {};
  const auto& s = State();
  platform::PathResolver resolver;
  // An ini file named without a folder makes the current directory the base, since the resolver
  // needs a folder to start from.
  std::string base = ini_folder.empty() ? std::string("./") : ini_folder;
  resolver.Allow(base);
  resolver.Allow(s.RootDir);
  resolver.Allow(s.ProgramDir);
  auto found = resolver.Resolve(name, base);
  // A name outside the allowed folders and a file that is absent end alike, as an empty path.
  if (!found || !platform::FileExists(*found)) return {};
  return *found;
}

// One pass over a settings file, key by key in the documented order.
class TerminalIniReader {
 public:
  TerminalIniReader(const platform::ProfileFile& ini, const std::string& file_name)
      : ini_(ini), file_name_(file_name) {}

  std::string Text(const char* section, const char* key, std::string_view def,
                   size_t buffer = kShortBuffer) const {
    return ini_.GetString(section, key, def, buffer);
  }
  // "= 1": on only for exactly "1".
  uint8_t IsOne(const char* section, const char* key, std::string_view def,
                size_t buffer = kShortBuffer) const {
    // The default passes through the same comparison, so def "1" means on when the key is absent,
    // while a present "yes" still gives 0.
    return Text(section, key, def, buffer) == "1" ? 1 : 0;
  }
  // "<> 0": off only for exactly "0".
  uint8_t NotZero(const char* section, const char* key, std::string_view def) const {
    // Any text but "0" turns the flag on, the empty text included.
    return Text(section, key, def) == "0" ? 0 : 1;
  }
  // Turns a flag into the default text for IsOne or NotZero, so that an absent key keeps the
  // present setting.
  static std::string Current(uint8_t flag) { return flag ? "1" : "0"; }

  // A whole number; a malformed one (the empty text included) gives `def` and is logged.
  int32_t Integer(const char* section, const char* key, int32_t def) const {
    // The default travels as text and is converted back, so an absent key yields `def` without a
    // log entry.
    std::string text = Text(section, key, std::to_string(def));
    return Convert(section, key, text, def);
  }
  // "integer, when non-empty": an empty value leaves `value` as it is.
  void IntegerWhenNonEmpty(const char* section, const char* key, int32_t def,
                           int32_t& value) const {
    std::string text = Text(section, key, std::to_string(def));
    // Only an empty value keeps the old number. With def 0, "MINWIDTH=abc" is logged and stores 0,
    // and an absent key stores 0 as well.
    if (!text.empty()) value = Convert(section, key, text, def);
  }
  // [BUTTONS] and [PROFILEBUTTONS] STYLE.
  int32_t Style(const char* section) const {
    std::string text = Text(section, "STYLE", "0");
    return text == "1" ? 1 : text == "2" ? 2 : 0;
  }
  FontRef Font(const char* key, std::string_view def) const {
    return ParseFontSpec(Text("FONTS", key, def));
  }

 private:
  int32_t Convert(const char* section, const char* key, const std::string& text,
                  int32_t def) const {
    if (auto v = platform::StrToIntStrict(text)) return *v;
    // The value is Windows-1252 and the log takes UTF-8, hence the conversion before it is quoted.
    WriteDebugLogUtf8("ReadTerminalIni: " + file_name_ + " [" + section + "] " + key + ": \"" +
                      platform::Cp1252ToUtf8(text) + "\" is not a whole number, default " +
                      std::to_string(def) + " used");
    return def;
  }

  // Both members are references: the ini data and the file name must outlive the reader.
  const platform::ProfileFile& ini_;
  const std::string& file_name_;
};

// Ties one slot of UiCaptions to its key in each of the two sections. The keys can differ: slot 11
// is PREVIOUS in [UI] but PREVPAGE in [TERMINALS].
struct CaptionKey {
  int index;
  const char* ui;
  const char* terminals;
};

// Captions 3 to 28 in table order with their [UI] and [TERMINALS] keys.
constexpr std::array<CaptionKey, 26> kCaptionKeys = {{
    {3, "YES", "YES"},
    {4, "NO", "NO"},
    {5, "CERTAINLYYES", "CERTAINLYYES"},
    {6, "CERTAINLYNO", "CERTAINLYNO"},
    {7, "MAYBEYES", "MAYBEYES"},
    {8, "MAYBENO", "MAYBENO"},
    {9, "ARESAME", "ARESAME"},
    {10, "AREDIFFERENT", "AREDIFFERENT"},
    {11, "PREVIOUS", "PREVPAGE"},
    {12, "NEXT", "NEXTPAGE"},
    {13, "GUIDE", "GUIDE"},
    {14, "OPCALL", "CALL"},
    {15, "WARNING", "WARNING"},
    {16, "MUSTANSWER", "MUSTANSWER"},
    {17, "AXE", "AXE"},
    {18, "GROUP", "GROUP"},
    {19, "GROUPS", "GROUPS"},
    {20, "NEWMARK", "NEWMARK"},
    {21, "DELMARK", "DELMARK"},
    {22, "CHANGECAPTION?", "CHANGECAPTION?"},
    {23, "RESET", "RESET"},
    {24, "CHANGECAPTION", "CHANGECAPTION"},
    {25, "AXISNAME", "AXISNAME"},
    {26, "MINI", "MINI"},
    {27, "MAXI", "MAXI"},
    {28, "NAMECOMMENT", "NAMECOMMENT"},
}};

// `key` is a pointer to member that selects which key column of kCaptionKeys to use, so one loop
// serves both files.
void ReadCaptions(const platform::MemIniFile& ini, const char* section,
                  const char* CaptionKey::*key) {
  auto& captions = State().UiCaptions;
  for (const auto& k : kCaptionKeys) {
    // An absent key leaves its caption as it was.
    if (!ini.HasKey(section, k.*key)) continue;
    // Quotes go first, because DecodeWideShortText recognises its "!W" prefix only at the very
    // start of the text.
    std::u16string wide =
        StripQuotesW(platform::Cp1252ToUtf16(ini.ReadString(section, k.*key, "")));
    std::string bytes = platform::Utf16ToCp1252(wide);
    if (bytes.size() > 255) bytes.resize(255);
    captions[size_t(k.index)] = DecodeWideShortText(bytes);
  }
}

}  // namespace

platform::IniData LoadSettingsFile(const std::string& path) {
  std::string error;
  auto data = platform::IniData::Load(path, &error);
  if (!data) {
    // errno is copied before the message is built, since the string work could change it.
    const int err = errno;
    throw EFileFault(Utf8Text{"The settings file " + error}, err);
  }
  return std::move(*data);
}

// `s` is input as well as output: several keys default to the value it already holds, so a second
// reading builds on the first.
void ReadTerminalIni(const platform::ProfileFile& ini, const std::string& file_name,
                     uint8_t set_menu_captions, TerminalSettings& s) {
  TerminalIniReader r(ini, file_name);

  s.DebugSettingFlag = r.IsOne("GENERAL", "DEBUG", "0", kLongBuffer);

  // Any value other than 1 leaves the menu captions untouched.
  if (set_menu_captions == 1) {
    s.MenuGuide = r.Text("UI", "GUIDE", "&Guide");
    s.MenuOpCall = r.Text("UI", "OPCALL", "&Appel op\xE9rateur");
    s.MenuNext = r.Text("UI", "NEXT", "Page &suivante");
    // The literal is split because a \x escape takes every hex digit that follows; the "c" and "d"
    // after \xE9 would otherwise become part of it.
    s.MenuPrevious = r.Text("UI", "PREVIOUS",
                            "Page &pr\xE9"
                            "c\xE9"
                            "dente");
    s.MenuQuit = r.Text("UI", "QUIT", "&Quitter");
    s.MenuAction = r.Text("UI", "ACTION", "&Action");
  }
  s.RightClick = r.NotZero("UI", "RIGHTCLICK", r.Current(s.RightClick));
  s.PlaySoundCaption = r.Text("UI", "PLAYSOUND", "Lecture").substr(0, 40);

  s.TextInputPrompt = r.Text("TEXTINPUT", "PROMPT", s.TextInputPrompt).substr(0, 80);
  s.TextInputVSize = r.Integer("TEXTINPUT", "VSIZE", 0);

  s.RankingVertical = r.IsOne("RANKING", "VERTICAL", "1");

  // [FONTS]: globals that share a font share one object.
  s.GraduationsFont = r.Font("GRADUATIONS", "Courier new,8,255,");
  s.Graduations2Font = s.GraduationsFont;
  s.Graduations3Font = s.GraduationsFont;
  // An empty value keeps the font shared with GRADUATIONS; a non-empty one replaces it, even by
  // null when it does not parse.
  if (auto v = r.Text("FONTS", "GRADUATIONS2", ""); !v.empty())
    s.Graduations2Font = ParseFontSpec(v);
  if (auto v = r.Text("FONTS", "GRADUATIONS3", ""); !v.empty())
    s.Graduations3Font = ParseFontSpec(v);
  s.FontPixelsPerInch = s.GraduationsFont ? s.GraduationsFont->pixels_per_inch : 96;
  s.AttributesFont = r.Font("ATTRIBUTES", "Courier new,8,0,");
  s.ProfileAttributesFont = s.AttributesFont;
  if (auto v = r.Text("FONTS", "PROFILEATTRIBUTES", ""); !v.empty()) {
    s.ProfileAttributesFont = ParseFontSpec(v);
  }
  s.TabsFont = r.Font("TABS", "Courier new,8,0,");
  s.CodesFont = r.Font("CODES", "");
  // The raw text is kept because it is also the default for YESNOSURE, which thus follows YESNO
  // when its own key is absent.
  std::string yes_no = r.Text("FONTS", "YESNO", "");
  s.YesNoFont = ParseFontSpec(yes_no);
  s.YesNoSureFont = r.Font("YESNOSURE", yes_no);
  s.GroupsFont = r.Font("GROUPS", "");
  s.SymbolsFont = r.Font("SYMBOLS", "");
  // Has to come after SymbolsFont is read, since that font stands in for either missing one.
  if (!s.YesNoFont) s.YesNoFont = s.SymbolsFont;
  if (!s.YesNoSureFont) s.YesNoSureFont = s.SymbolsFont;
  s.FeedbackCodesFont = r.Font("FEEDBACKCODES", "");
  if (auto v = r.Text("FONTS", "WIDTHCORRECTION", ""); !v.empty()) {
    auto f = ParseFloatLocale(v);
    // A number that does not parse leaves WidthCorrection as it was.
    if (f.error_pos == 0) s.WidthCorrection = float(f.value);
  }
  s.ButtonsFont = r.Font("BUTTONS", "");
  s.GroupingButtonsFont = r.Font("GROUPINGBUTTONS", "");
  s.TiMessagesFont = r.Font("TIMESSAGES", "");
  s.TextPromptFont = r.Font("TEXTPROMPT", "");
  s.TextInputFont = r.Font("TEXTINPUT", "");
  s.PromptsFont = r.Font("PROMPTS", "");
  s.WebMustAnswerFont = r.Font("WEBMUSTANSWER", "");

  s.ColorMaximum = r.Integer("COLORS", "MAXIMUM", 32768);
  s.ColorCursor = r.Integer("COLORS", "CURSOR", 255);
  s.ColorBackground = r.Integer("COLORS", "BACKGROUND", kDefaultPageColor);

  // Seconds in the file, milliseconds here; wraps as the 32-bit original does.
  s.CursorTimeMs = int32_t(uint32_t(r.Integer("SCALES", "CURSORTIME", 999999)) * 1000u);
  s.FocusColor = r.Integer("SCALES", "FOCUSCOLOR", kDefaultFocusColor);
  s.ShowMax = r.IsOne("SCALES", "SHOWMAX", "0");
  s.OldAttribPosition = r.IsOne("SCALES", "OLDATTRIBPOSITION", "0");
  s.NewGradPosition = r.IsOne("SCALES", "NEWGRADPOSITION", "0");
  s.VerticalOffset = r.Integer("SCALES", "VERTICALOFFSET", 10);
  s.ButtonColor = r.Integer("SCALES", "BUTTONCOLOR", kDefaultButtonColor);
  s.FeedbackColor = r.Integer("SCALES", "FEEDBACKCOLOR", 255);
  s.CanRedoTi = r.IsOne("SCALES", "CANREDOTI", r.Current(s.CanRedoTi));
  s.NewButtonScales = r.IsOne("SCALES", "NEWBUTTONSCALES", r.Current(s.NewButtonScales));

  s.DoubleSize = r.IsOne("BUTTONS", "DOUBLESIZE", "0");
  s.KbTopLeft = r.IsOne("BUTTONS", "KBTOPLEFT", "0");
  s.ButtonStyle = r.Style("BUTTONS");

  s.ProfileButtonStyle = r.Style("PROFILEBUTTONS");
  // Style 2 forces touching on, and the TOUCHING key is then not consulted.
  s.ProfileTouching = s.ProfileButtonStyle == 2 ? 1 : r.IsOne("PROFILEBUTTONS", "TOUCHING", "0");
  // Unlike Integer, a malformed colour here keeps the present one and is not logged.
  if (auto v = platform::StrToIntStrict(r.Text("PROFILEBUTTONS", "TABCOLOR", "16711680"))) {
    s.ProfileTabColor = *v;
  }

  s.CodeButtonsBigSize = r.IsOne("CODEBUTTONS", "BIGSIZE", "1");

  r.IntegerWhenNonEmpty("SCREEN", "MINWIDTH", 0, s.MinWidth);
  r.IntegerWhenNonEmpty("SCREEN", "MINHEIGHT", 0, s.MinHeight);
  r.IntegerWhenNonEmpty("SCREEN", "FIXEDWIDTH", 0, s.FixedWidth);
  r.IntegerWhenNonEmpty("SCREEN", "FIXEDHEIGHT", 0, s.FixedHeight);
  s.RefreshRtf = r.IsOne("SCREEN", "REFRESHRTF", "1");

  s.ControlsFocus = r.IsOne("CONTROLS", "FOCUS", "1");

  std::string folder = FolderOf(file_name);
  s.IdleWaitRtfFile = ExistingSettingsFile(r.Text("UI", "WAIT", "", kLongBuffer), folder);
  s.IdleReadyRtfFile = ExistingSettingsFile(r.Text("UI", "READY", "", kLongBuffer), folder);
  s.InfoMark = r.Text("UI", "INFOMARK", " (i)", kLongBuffer);
  // A non-empty mark always starts with a space: "(i)" becomes " (i)". An empty mark stays empty.
  if (!s.InfoMark.empty() && s.InfoMark[0] != ' ') s.InfoMark = " " + s.InfoMark;

  s.ProductLabelWidth = r.Integer("GROUPING", "PRODUCTLABELWIDTH", 4);
  for (size_t i = 0; i < s.GroupColors.size(); ++i) {
    // Keys count from 1 and the array from 0, so GROUPCOLOR1 fills element 0. An absent key keeps
    // that colour.
    std::string key = "GROUPCOLOR" + std::to_string(i + 1);
    s.GroupColors[i] = r.Integer("GROUPING", key.c_str(), s.GroupColors[i]);
  }
}

void ReadTerminalIni(const std::string& file_name, uint8_t set_menu_captions) {
  auto& s = State();
  std::string path = file_name.empty() ? s.RootDir + "VORNP.INI" : file_name;
  // The file is loaded before any setting is touched, so a failed load throws with the settings
  // unchanged.
  ReadTerminalIni(platform::ProfileFile(LoadSettingsFile(path)), path, set_menu_captions,
                  s.Settings);
}

// Returns how many fields were met, which ParseFontSpec uses to tell a usable spec. "Courier
// new,8,255," gets one more comma and counts four fields, the last one empty.
int ReadFontSpecFields(std::string_view spec, FontSpec& font) {
  std::string text(spec.substr(0, 255));
  if (text.size() < 255) text += ',';  // a comma that does not fit is dropped
  std::string_view rest = text;
  int n = 0;
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view field;
    // Reached with text left only when the closing comma did not fit; the remainder is then the
    // last field.
    if (comma == std::string_view::npos) {
      if (rest.empty()) break;
      field = rest;
      rest = {};
    } else {
      field = rest.substr(0, comma);
      rest.remove_prefix(comma + 1);
    }
    ++n;
    if (n == 1) {
      font.face = std::string(field);
    } else if (n == 2) {
      font.size = ParseIntPrefix(TrimShortStr(field)).value;
      // A size of zero or less ends the parse, leaving colour and style at their initial values.
      if (font.size <= 0) break;
    } else if (n == 3) {
      font.color = ParseIntPrefix(TrimShortStr(field)).value;
    } else {
      // From the fourth field on, style words may come in any order and add up; unknown words are
      // ignored.
      std::string word = UpperShortStr(TrimShortStr(field));
      if (word == "FSBOLD" || word == "BOLD") font.style |= FontSpec::kBold;
      if (word == "FSITALIC" || word == "ITALIC") font.style |= FontSpec::kItalic;
      if (word == "FSUNDERLINE" || word == "UNDERLINE") font.style |= FontSpec::kUnderline;
      if (word == "FSSTRIKEOUT" || word == "STRIKEOUT") font.style |= FontSpec::kStrikeOut;
    }
  }
  return n;
}

FontRef ParseFontSpec(std::string_view spec) {
  auto font = std::make_shared<FontSpec>();
  // "Arial" has one field and "Arial,0" has no positive size, so both give null, as does an empty
  // spec. "Arial,8" is enough.
  if (ReadFontSpecFields(spec, *font) < 2 || font->size <= 0) return nullptr;
  return font;
}

namespace {

void ReadDebugSwitch(const platform::MemIniFile& vornp) {
  auto& s = State();
  // The present switch is the default, so an absent key changes nothing.
  s.DebugEnabled = vornp.ReadBool("GENERAL", "DEBUG", s.DebugEnabled != 0) ? 1 : 0;
}

}  // namespace

void ReadDebugSwitch() {
  // Before the start-up (a program that refuses its command line) the folder is the
  // program's own, as the start-up sets it.
  const std::string& folder = State().ProgramDir;
  // A file that cannot be read leaves the switch as it is (see the header).
  if (auto vornp = platform::MemIniFile::Load(
          (folder.empty() ? platform::ProgramFolder() : folder) + "VORNP.INI")) {
    ReadDebugSwitch(*vornp);
  }
}

void ReadUiCaptions() {
  auto& s = State();
  const platform::MemIniFile vornp(LoadSettingsFile(s.ProgramDir + "VORNP.INI"));
  ReadDebugSwitch(vornp);
  ReadCaptions(vornp, "UI", &CaptionKey::ui);
  // Read second so that the session's captions win; keys absent there keep what VORNP.INI set. If
  // this load throws, the debug switch and the first set of captions are already in place.
  const platform::MemIniFile session(LoadSettingsFile(s.TerminalIniDir + "RORERIRI.INI"));
  ReadCaptions(session, "TERMINALS", &CaptionKey::terminals);
}

std::u16string DecodeWideShortText(std::string_view text) {
  // The limit counts the "!W" prefix too, which leaves at most 253 characters of hexadecimal text.
  text = text.substr(0, 255);
  if (text.size() >= 2 && text[0] == '!' && text[1] == 'W') return HexToWideText(text.substr(2));
  return platform::Cp1252ToUtf16(text);
}

// Each end is tested on its own, so an unpaired quote is removed too. A lone quote is empty after
// the first step, which is why emptiness is tested again.
std::u16string StripQuotesW(std::u16string_view text) {
  if (!text.empty() && text.front() == u'"') text.remove_prefix(1);
  if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
  return std::u16string(text);
}

}  // namespace vorn::core
