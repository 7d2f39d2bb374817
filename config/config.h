#pragma once
// The configuration programs' model: every setting the dialog shows, where it is read
// from and how it is written for the terminal. Both builds (French and English) share
// it; where they differ, the tables below say so. Texts are Windows-1252 bytes, but for
// the two folders, which are UTF-8: this computer's folders may be named in letters that
// 1252 lacks.
//
// Places: VORNP.INI (and, in the French build, RORERIRI.INI) in the program's own
// folder; the settings store keys "\Software\Talvenoriks\Vorn\Portable" (the terminal's
// portable settings), "\Software\Talvenoriks\Vorn" (this program's terminal code) and
// "\Software\Borland\Locales" (the terminal's resource locale); the session file type
// in the user's data folder.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/terminal_settings.h"
#include "platform/ini.h"

namespace vorn::config {

enum class Build { kFrench, kEnglish };

constexpr const char* kTerminalIni = "VORNP.INI";
constexpr const char* kSessionIni = "RORERIRI.INI";
constexpr const char* kPortableKey = "\\Software\\Talvenoriks\\Vorn\\Portable";
constexpr const char* kProgramKey = "\\Software\\Talvenoriks\\Vorn";
constexpr const char* kLocalesKey = "\\Software\\Borland\\Locales";
constexpr const char* kLocaleValueName = "d:\\vornport\\VORNP.EXE";
constexpr const char* kLocaleValue = "BPL";
constexpr const char* kSessionFileType = "VornPortFile";
constexpr const char* kNoTerminalCode = "Unable to get a valid terminal code";
constexpr size_t kSessionExtMax = 15;
// Texts and font specs come back through an 80-byte buffer, colours through 255 bytes.
constexpr size_t kTextBuffer = 80;
constexpr size_t kColorBuffer = 255;

// [FONTS] keys in the order they are saved. A null button: not in that build.
enum FontIndex {
  kGraduations,
  kGraduations2,
  kGraduations3,
  kProfileAttributes,
  kAttributes,
  kCodes,
  kGroups,
  kSymbols,
  kButtons,
  kTiMessages,
  kTextPrompt,
  kTextInput,
  kGroupingButtons,
  kFontCount
};
struct FontKey {
  const char* key;
  const char* file;  // kTerminalIni or kSessionIni
  const char* french_button;
  const char* french_caption;
  const char* english_button;
  const char* english_caption;
};
extern const std::array<FontKey, kFontCount> kFontKeys;

// Texts of the "User interface" page, in the order they are saved; `row` is the place
// of the edit box on the page.
constexpr size_t kTextCount = 18;
struct TextKey {
  const char* section;
  const char* key;
  const char* edit;
  int row;
  const char* french_default;
  const char* english_default;
  const char* french_label;
  const char* english_label;
};
extern const std::array<TextKey, kTextCount> kTextKeys;

// The colour swatches in the order they are saved.
enum ColorIndex { kBackground, kFocusColor, kButtonColor, kColorCount };
struct ColorKey {
  const char* section;
  const char* key;
  const char* swatch;
  const char* french_button;
  const char* english_button;
  int32_t french_default;
  int32_t english_default;
  const char* french_caption;
  const char* english_caption;
};
extern const std::array<ColorKey, kColorCount> kColorKeys;

inline bool HasFont(Build build, FontIndex i) {
  return (build == Build::kFrench ? kFontKeys[i].french_button : kFontKeys[i].english_button) !=
         nullptr;
}

// The mail kinds of the three radio buttons (and of MAILTYPE).
enum MailRadio { kSmtp = 1, kOutlook = 2, kMapi = 3 };

// What the dialog shows, control by control.
// The font buttons: the font chosen or read for each key, or nothing where the ini files
// name none (the terminal's own font for that key, ShownFont).
using ConfigFonts = std::array<std::optional<core::FontSpec>, kFontCount>;

// The font the terminal uses for key `i` when its ini files name none: "Courier
// new,8,255" for GRADUATIONS, "Courier new,8,0" for ATTRIBUTES, the GRADUATIONS font
// (as the buttons hold it) for GRADUATIONS2 and 3, the ATTRIBUTES font for
// PROFILEATTRIBUTES; nothing (the control's own font) for the others.
std::optional<core::FontSpec> TerminalDefaultFont(const ConfigFonts& fonts, FontIndex i);
// What font button `i` shows, and what its font picker starts from: its font, else the
// terminal's default, else (a key the terminal has no font for) FontFromSpec of an empty
// text, "Courier new" 8.
core::FontSpec ShownFont(const ConfigFonts& fonts, FontIndex i);

struct ConfigFields {
  ConfigFonts fonts;                          // the font buttons
  std::array<std::string, kTextCount> texts;  // the edit boxes of kTextKeys
  std::array<int32_t, kColorCount> colors{};  // the swatches
  bool right_click = true;                    // CheckBox1
  bool show_media_player = false;             // CheckBox2
  std::string terminal_code;                  // Label14
  std::string terminal_name;                  // Edit2
  std::string work_folder;                    // Edit1 (UTF-8)
  std::string destination;                    // Edit12: folder or mail address (UTF-8)
  bool ask_confirmation = false;              // CheckBox3
  bool destination_is_mail = false;           // CheckBox4
  int mail_radio = kSmtp;                     // the radio button that is on
  std::string smtp_server;                    // Edit20
  int32_t smtp_port = 25;                     // SpinEdit1
  std::string smtp_id;                        // Edit21
  std::string smtp_email;                     // Edit23
  std::string smtp_password;                  // Edit31
  std::string outlook_profile;                // Edit24
  std::string outlook_password;               // Edit25
  std::string mapi_user;                      // Edit26
  std::string mapi_email;                     // Edit27
  std::string session_ext;                    // Edit29
  std::string loaded_session_ext;             // the extension as loaded, to notice a change
};

// Which mail controls are visible: the radio buttons with their label, and each panel.
struct MailVisibility {
  bool radios = false;
  bool smtp_panel = false;     // Panel3
  bool outlook_panel = false;  // Panel4
  bool mapi_panel = false;     // Panel1
};
MailVisibility MailControlsVisible(bool destination_is_mail, int mail_radio);

// Where the settings live. Tests point every place at their own folders.
struct ConfigPlaces {
  std::string program_folder;    // the ini files' folder (UTF-8, trailing '/')
  std::string store_folder;      // settings store folder; empty: its default
  std::string data_folder;       // XDG data folder of the file-type association; empty: default
  std::string secret_key;        // key file of the mail password; empty: its default
  std::string terminal_program;  // the terminal that opens session files
};
// The program's own folder, the user's default store, data folder and key, and the
// terminal "vornp" beside this program.
ConfigPlaces DefaultPlaces();

// The folder of the running program with a trailing '/'.
std::string GetProgramFolder();

// Face, size, colour (signed decimal), then ",fsbold", ",fsitalic", ",fsunderline",
// ",fsstrikeout" for the styles set; cut to 255 characters.
std::string FontToSpec(const core::FontSpec& font);
// Never empty: "Courier new", 8 points, black, no style, overridden by the fields the
// spec gives (an empty face keeps "Courier new"; a size not above 0 is kept and ends
// the reading).
core::FontSpec FontFromSpec(std::string_view spec);
// The colour becomes the leading integer of a non-empty value; otherwise it is kept.
void ReadIniColor(const platform::ProfileFile& ini, const char* section, const char* key,
                  int32_t& colour);

// The folder texts as the build stores them: a destination folder (not a mail
// address) gains a final '/', and the French build does the same for the work folder.
void AddFolderSeparators(Build build, ConfigFields& fields);

// Everything the dialog shows, from the ini files and the settings store, with the
// build's defaults. A folder the store does not name shows as the terminal's own
// default (portable::DefaultWorkFolder, DefaultDestinationFolder). The terminal code is
// not read here (LoadTerminalCode). A missing ini file or store key gives the defaults;
// one that is there but cannot be read gives nothing, with `error` (UTF-8) naming it with
// the system's reason: the dialog would show defaults, which its save would then write
// over the settings the file holds.
[[nodiscard]] std::optional<ConfigFields> LoadSettings(Build build, const ConfigPlaces& places,
                                                       std::string* error = nullptr);

struct SaveOutcome {
  // A value could not be written into an opened store key: the save stopped there.
  bool stopped = false;
  // What was not saved, one line each (English, naming the file or key).
  std::vector<std::string> problems;
  bool ok() const { return problems.empty(); }
};

// The OK button: every setting written. The folder texts are completed in `fields`
// (AddFolderSeparators), as the dialog shows them. The session file type is registered
// when the extension differs from the one loaded (`loaded_session_ext` then follows).
// An ini file or a store key that cannot be written is reported and the rest is still
// saved; a value that cannot be written into an opened key stops the save.
SaveOutcome SaveSettings(Build build, ConfigFields& fields, const ConfigPlaces& places);

// The session files ".<extension>" made a file of type "VornPortFile", opened by the
// terminal. False, with `error`, when the extension cannot name files or a file cannot
// be written.
bool RegisterSessionFileType(std::string_view extension, const ConfigPlaces& places,
                             std::string* error = nullptr);

// This program's terminal code from "\Software\Talvenoriks\Vorn", made with `make`
// when none is stored, and written back (at every start; silently skipped when the key
// cannot be written). Empty when no code could be had: the program must then stop;
// `error` then names the store's file and the system's reason when the key could not be
// read (a code kept there is never replaced by a new one).
std::string LoadTerminalCode(const ConfigPlaces& places,
                             const std::function<std::string()>& make = {},
                             std::string* error = nullptr);

// Dialog texts of the build.
struct BuildTexts {
  const char* caption;
  std::array<const char*, 3> pages;
  const char* not_saved;  // heading of the list of settings that were not saved
  const char* cancel;     // the Cancel buttons of the dialog and of its pickers
};
const BuildTexts& TextsOf(Build build);

}  // namespace vorn::config
