/*
 * Loads the portable terminal's settings from two ini files and a settings store into one
 * ConfigFields, and writes an edited ConfigFields back. The key tables serve both directions, so a
 * row's section and key are used for loading and saving alike. LoadSettings gives up when a source
 * cannot be read, while SaveSettings gathers problems in one SaveOutcome that its KeyWriter
 * objects share. Fields should be loaded before they are saved, because they carry the extension
 * as loaded, against which the save notices a change. The terminal code takes its own path through
 * LoadTerminalCode.
 */
#include "config/config.h"

#include "core/convert.h"
#include "core/settings.h"
#include "platform/cp1252.h"
#include "platform/filetypes.h"
#include "platform/folders.h"
#include "platform/secret.h"
#include "platform/settings_store.h"
#include "platform/sysinfo.h"
#include "portable/terminal_code.h"

namespace vorn::config {

// clang-format off
const std::array<FontKey, kFontCount> kFontKeys = {{
    {"GRADUATIONS", kTerminalIni, "BitBtn9", "Graduations sup\xE9rieure", "BitBtn9", "Scales graduations"},
    {"GRADUATIONS2", kTerminalIni, "BitBtn17", "Graduations inf\xE9rieure", nullptr, nullptr},
    {"GRADUATIONS3", kTerminalIni, "BitBtn3", "Grad. lat\xE9rale/centrale", nullptr, nullptr},
    {"PROFILEATTRIBUTES", kTerminalIni, "BitBtn1", "Attributs profils", nullptr, nullptr},
    {"ATTRIBUTES", kTerminalIni, "BitBtn14", "Attibuts QCM", "BitBtn1", "Attributes"},
    {"CODES", kTerminalIni, "BitBtn2", "Codes", "BitBtn2", "Codes"},
    {"GROUPS", kTerminalIni, "BitBtn16", "Groupes d'attrib. profils", "BitBtn3", "Attribute groups"},
    {"SYMBOLS", kTerminalIni, "BitBtn4", "Symboles", "BitBtn4", "Symbols"},
    {"BUTTONS", kTerminalIni, "BitBtn5", "Boutons", "BitBtn5", "Buttons"},
    {"TIMESSAGES", kTerminalIni, "BitBtn6", "Messages TI", "BitBtn6", "TI messages"},
    {"TEXTPROMPT", kTerminalIni, "BitBtn8", "Invite d'entr\xE9" "e texte", "BitBtn8", "Text input prompt"},
    {"TEXTINPUT", kTerminalIni, "BitBtn7", "Boites d'entr\xE9" "e texte", "BitBtn7", "Text input boxes"},
    {"GROUPINGBUTTONS", kSessionIni, "BitBtn18", "Boutons carte senso.", nullptr, nullptr},
}};

// Rows 0 to 17 each occur once; two entries with the same row would land in one grid cell of the
// page. Literals are split after an escape when the next letter is a hex digit: in "pr\xE9" "c"
// the c would otherwise be read as part of the escape.
const std::array<TextKey, kTextCount> kTextKeys = {{
    {"UI", "PLEASEW", "Edit3", 0, "Attendez S.V.P.", "Please wait", "Attendez S.V.P. = ", "Please wait = "},
    {"UI", "GUIDE", "Edit8", 5, "Guide", "&Guide", "Page Guide =", "Guide page ="},
    {"UI", "OPCALL", "Edit7", 4, "Appel op\xE9rateur", "&Operator call", "Appel op\xE9rateur =", "Operator call ="},
    {"UI", "NEXT", "Edit6", 3, "Page suivante", "&Next page", "Page suivante =", "Next page ="},
    {"UI", "PREVIOUS", "Edit5", 2, "Page pr\xE9" "c\xE9" "dente", "&Previous page", "Page pr\xE9" "c\xE9" "dente =", "Previous page ="},
    {"UI", "QUIT", "Edit11", 8, "&Quitter", "&Quit", "Quitter le programme =", "Quit program ="},
    {"UI", "ACTION", "Edit4", 1, "&Action", "&Action", "Action =", "Action ="},
    {"TEXTINPUT", "PROMPT", "Edit9", 7, "Commentez S.V.P.", "Please comment", "Invite d'entr\xE9" "e texte =", "Text input prompt ="},
    {"UI", "PLAYSOUND", "Edit10", 6, "Ecouter", "Play", "Entendre le son =", "Play sound ="},
    {"UI", "YES", "Edit13", 14, "OUI", "Yes", "Oui =", "Yes ="},
    {"UI", "NO", "Edit14", 15, "NON", "No", "Non =", "No ="},
    {"UI", "WARNING", "Edit15", 16, "Attention", "Warning", "Attention =", "Warning ="},
    {"UI", "MUSTANSWER", "Edit16", 17, "Vous devez r\xE9pondre \xE0 toutes les questions", "Please answer all questions", "R\xE9ponse obligatoire =", "You must answer ="},
    {"UI", "RUNSESSION", "Edit17", 9, "Lancer une s\xE9" "ance", "Run session", "Lancer uns s\xE9" "ance =", "Run session ="},
    {"UI", "STOPSESSION", "Edit18", 10, "Arr\xEAter la s\xE9" "ance", "Stop session", "Arr\xEAter une s\xE9" "ance", "Stop session ="},
    {"UI", "STOPSEND", "Edit28", 11, "Arr\xEAter/envoyer r\xE9sultats", "Stop session and send results", "Arr\xEAter/envoyer les r\xE9sultats", "Stop and send results ="},
    {"UI", "PACKSEND", "Edit19", 12, "Envoyer les r\xE9sultats", "Pack/send results", "Send results =", "Send results ="},
    {"UI", "NUMBEROFANSWERS", "Edit30", 13, "Number of answers collected", "Number of answers collected", "Number of answers =", "Number of answers ="},
}};

// Entries follow the order of ColorIndex, since the same index picks the row here, the value in
// ConfigFields::colors and the swatch in the dialog. The button of BUTTONCOLOR has a different
// name in each build.
const std::array<ColorKey, kColorCount> kColorKeys = {{
    // Both builds start from the terminal's own colours: an OK that changes nothing leaves
    // the panelist's screen as it was.
    {"COLORS", "BACKGROUND", "Shape1", "BitBtn10", "BitBtn10", core::kDefaultPageColor, core::kDefaultPageColor, "Couleur fond de page", "Page background color"},
    {"SCALES", "FOCUSCOLOR", "Shape2", "BitBtn13", "BitBtn13", core::kDefaultFocusColor, core::kDefaultFocusColor, "Couleur cadre de focalisation des \xE9" "chelles", "Scales focus rectangle color"},
    {"SCALES", "BUTTONCOLOR", "Shape3", "BitBtn15", "BitBtn14", core::kDefaultButtonColor, core::kDefaultButtonColor, "C. des \xE9" "chelles \xE0 boutons", "Button scales color"},
}};

namespace {

// Bytes above 127 are Windows-1252 escapes, so these texts need converting before Qt or a UTF-8
// message can use them. The three page names stand in the order in which the dialog adds its
// pages.
const BuildTexts kFrenchTexts = {"Utilitaire de configuration Vorn portable", {"Param\xE8tres", "Interface utilisateur", "Polices et couleurs"}, "Certains r\xE9glages n'ont pas pu \xEAtre enregistr\xE9s :", "Annuler"};
const BuildTexts kEnglishTexts = {"Vorn portable configuration utility", {"Parameters", "User interface", "Fonts and colors"}, "Some settings could not be saved:", "Cancel"};
// clang-format on

bool French(Build build) {
  return build == Build::kFrench;
}

// The radio button that is on in the form's design.
int DesignMailRadio(Build build) {
  return French(build) ? kMapi : kSmtp;
}

// Both slashes count, so a folder typed with a final backslash does not gain a second separator.
bool EndsWithSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
}

// An empty folder stays empty, because adding the separator would turn it into "/", the root
// folder. "/data/out" becomes "/data/out/", and a second call changes nothing, so repeated saves
// do not lengthen the text.
void AddSeparator(std::string& folder) {
  if (!folder.empty() && !EndsWithSeparator(folder)) folder += '/';
}

// A read that is not ok gives empty text, so callers cannot tell it from a value stored empty.
// LoadSettings treats the two alike where it has a default to put in.
std::string TextValue(const platform::SettingsStore& key, const char* name) {
  auto v = key.ReadText(name);
  return v.ok() ? v.value : std::string();
}

// A folder value whole, in UTF-8 (ConfigFields::work_folder).
std::string FolderValue(const platform::SettingsStore& key, const char* name) {
  auto v = key.ReadTextUtf8(name);
  return v.ok() ? v.value : std::string();
}

// Passes the store folder of `places` on each time, which keeps tests inside their own folder. The
// result is empty when the key could not be opened, and callers must test it before use.
std::optional<platform::SettingsStore> OpenKey(const char* key, platform::SettingsStore::Mode mode,
                                               const ConfigPlaces& places,
                                               std::string* error = nullptr) {
  return platform::SettingsStore::Open(key, mode, error, places.store_folder);
}

// One store key's values, written in order until one fails.
class KeyWriter {
 public:
  // A key that cannot be opened is reported here once and does not set `stopped`. The write
  // methods then count as successful without writing, so the caller's chain runs on and the rest
  // of the save still happens.
  KeyWriter(const char* key, const ConfigPlaces& places, SaveOutcome& outcome)
      : key_name_(key), outcome_(outcome) {
    std::string error;
    key_ = OpenKey(key, platform::SettingsStore::Mode::kReadWrite, places, &error);
    if (!key_) outcome_.problems.push_back(std::string(key) + ": " + error);
  }
  // Without an open key the left side of the `||` is already true, so nothing is written and Check
  // adds no second problem line for this name.
  bool Text(const char* name, std::string_view value) {
    return Check(name, !key_ || key_->WriteText(name, value, &error_));
  }
  bool TextUtf8(const char* name, std::string_view value) {
    return Check(name, !key_ || key_->WriteTextUtf8(name, value, &error_));
  }
  bool Int(const char* name, int32_t value) {
    return Check(name, !key_ || key_->WriteInt32(name, value, &error_));
  }
  // Reports a value that failed before it could be written, such as a password that could not be
  // sealed, in the same form as a failed write and with the same stop.
  bool Fail(const char* name, const std::string& why) {
    error_ = why;
    return Check(name, false);
  }

 private:
  // Hands `ok` back so that callers can chain writes with `&&` or `||` and end at the first
  // failure. The reason must be in error_ before the call, since the problem line is built from
  // it.
  bool Check(const char* name, bool ok) {
    if (!ok) {
      outcome_.problems.push_back(std::string(key_name_) + " " + name + ": " + error_);
      outcome_.stopped = true;
    }
    return ok;
  }

  const char* key_name_;
  // Refers to the caller's outcome, which has to outlive the writer; the writers of one save all
  // add to the same list.
  SaveOutcome& outcome_;
  std::optional<platform::SettingsStore> key_;
  std::string error_;
};

}  // namespace

const BuildTexts& TextsOf(Build build) {
  return French(build) ? kFrenchTexts : kEnglishTexts;
}

// A radio value outside the three kinds shows the radio buttons but no panel. With (true,
// kOutlook) the radios and outlook_panel are on; with (false, kOutlook) everything is off.
MailVisibility MailControlsVisible(bool destination_is_mail, int mail_radio) {
  MailVisibility v;
  v.radios = destination_is_mail;
  v.smtp_panel = destination_is_mail && mail_radio == kSmtp;
  v.outlook_panel = destination_is_mail && mail_radio == kOutlook;
  v.mapi_panel = destination_is_mail && mail_radio == kMapi;
  return v;
}

std::string GetProgramFolder() {
  return platform::ProgramFolder();
}

ConfigPlaces DefaultPlaces() {
  ConfigPlaces places;
  places.program_folder = GetProgramFolder();
  // Plain joining works only because the program folder ends with '/'. The places not set here
  // stay empty, which selects their defaults.
  places.terminal_program = places.program_folder + "vornp";
  return places;
}

// A bold and italic "Arial" of size 10 and colour 0 gives "Arial,10,0,fsbold,fsitalic".
// BitBtn1Click in the dialog also compares fonts through this text, so a property left out of it
// does not count as a change there.
std::string FontToSpec(const core::FontSpec& font) {
  std::string spec = font.face + "," + std::to_string(font.size) + "," + std::to_string(font.color);
  if (font.style & core::FontSpec::kBold) spec += ",fsbold";
  if (font.style & core::FontSpec::kItalic) spec += ",fsitalic";
  if (font.style & core::FontSpec::kUnderline) spec += ",fsunderline";
  if (font.style & core::FontSpec::kStrikeOut) spec += ",fsstrikeout";
  if (spec.size() > 255) spec.resize(255);
  return spec;
}

// The defaults go in before the fields are read, because a field the spec does not give must keep
// them. The face is tested again afterwards, since a spec such as ",12,0" names an empty one; it
// yields "Courier new" at 12.
core::FontSpec FontFromSpec(std::string_view spec) {
  core::FontSpec font;
  font.face = "Courier new";
  font.size = 8;
  core::ReadFontSpecFields(spec, font);
  if (font.face.empty()) font.face = "Courier new";
  return font;
}

// Calls ShownFont, which calls back here for a key without a font. The recursion ends because the
// two keys that others follow, GRADUATIONS and ATTRIBUTES, return fixed fonts; a new case that
// follows another key must not close a circle.
std::optional<core::FontSpec> TerminalDefaultFont(const ConfigFonts& fonts, FontIndex i) {
  switch (i) {
    case kGraduations:
      return FontFromSpec("Courier new,8,255,");
    case kAttributes:
      return FontFromSpec("Courier new,8,0,");
    case kGraduations2:
    case kGraduations3:
      // Uses the font now held for GRADUATIONS: if that is Arial 10, an unset GRADUATIONS2 is
      // Arial 10 too, and if it is unset as well, both end at "Courier new,8,255,".
      return ShownFont(fonts, kGraduations);
    case kProfileAttributes:
      return ShownFont(fonts, kAttributes);
    default:
      return std::nullopt;
  }
}

core::FontSpec ShownFont(const ConfigFonts& fonts, FontIndex i) {
  if (const auto& font = fonts[i]) return *font;
  return TerminalDefaultFont(fonts, i).value_or(FontFromSpec(""));
}

// The caller must put the default into `colour` first, because an empty or missing value leaves it
// untouched. A value such as "255abc" gives 255.
void ReadIniColor(const platform::ProfileFile& ini, const char* section, const char* key,
                  int32_t& colour) {
  std::string value = ini.GetString(section, key, "", kColorBuffer);
  if (!value.empty()) colour = core::ParseIntPrefix(value).value;
}

// A mail address must not pass through AddSeparator, which would turn "a@b" into "a@b/".
// destination_is_mail therefore has to be right before this call.
void AddFolderSeparators(Build build, ConfigFields& fields) {
  if (!fields.destination_is_mail) AddSeparator(fields.destination);
  if (French(build)) AddSeparator(fields.work_folder);
}

// Either everything needed was readable and all fields are returned, or nothing is. Both files and
// the store are opened before any field is filled; only the password can still fail the load
// later.
std::optional<ConfigFields> LoadSettings(Build build, const ConfigPlaces& places,
                                         std::string* error) {
  const bool french = French(build);
  ConfigFields f;
  std::string why;
  auto unreadable = [&](const std::string& text) -> std::optional<ConfigFields> {
    if (error) *error = text;
    return std::nullopt;
  };
  const auto terminal_file =
      platform::ProfileFile::Load(places.program_folder + kTerminalIni, &why);
  if (!terminal_file) return unreadable("The settings file " + why);
  const auto session_file = platform::ProfileFile::Load(places.program_folder + kSessionIni, &why);
  if (!session_file) return unreadable("The settings file " + why);
  std::optional<platform::SettingsStore> key;
  // Success with `key` left empty means the store has no portable key, which is no error: the
  // defaults set further down then stand.
  if (!platform::SettingsStore::ReadIfPresent(kPortableKey, key, &why, places.store_folder)) {
    return unreadable("The settings store: " + why);
  }
  const platform::ProfileFile& terminal_ini = *terminal_file;
  const platform::ProfileFile& session_ini = *session_file;

  // 1. Fonts: a key the files name none for keeps the terminal's own font (ShownFont).
  for (size_t i = 0; i < kFontCount; ++i) {
    const FontKey& k = kFontKeys[i];
    if (!HasFont(build, FontIndex(i))) continue;
    // Compares pointers, not characters. It holds because the table was filled from the constant
    // kSessionIni itself; an entry spelling the file name out as a literal of its own might not
    // match.
    const auto& ini = k.file == kSessionIni ? session_ini : terminal_ini;
    std::string spec = ini.GetString("FONTS", k.key, "", kTextBuffer);
    if (!spec.empty()) f.fonts[i] = FontFromSpec(spec);
  }

  // 2. Texts.
  for (size_t i = 0; i < kTextCount; ++i) {
    const TextKey& k = kTextKeys[i];
    f.texts[i] = terminal_ini.GetString(k.section, k.key,
                                        french ? k.french_default : k.english_default, kTextBuffer);
  }

  // 3. and 4. Colours and switches.
  for (size_t i = 0; i < kColorCount; ++i) {
    const ColorKey& k = kColorKeys[i];
    // The default goes in first because ReadIniColor changes the colour only when the file names
    // one.
    f.colors[i] = french ? k.french_default : k.english_default;
    ReadIniColor(terminal_ini, k.section, k.key, f.colors[i]);
  }
  // Only the exact text "1" switches this on. The defaults differ: a missing RIGHTCLICK counts as
  // on, a missing SHOWMEDIAPLAYER as off.
  f.right_click = terminal_ini.GetString("UI", "RIGHTCLICK", "1", kTextBuffer) == "1";
  f.show_media_player = terminal_ini.GetString("UI", "SHOWMEDIAPLAYER", "0", kTextBuffer) == "1";

  // 5. The folders the terminal uses when its settings name none, also shown when the
  // store has no portable key: saving them then keeps the terminal where it was.
  const std::string default_work = portable::DefaultWorkFolder();
  const std::string default_destination = portable::DefaultDestinationFolder();
  f.work_folder = default_work;
  f.destination = default_destination;

  // 6. to 8. The portable key.
  f.mail_radio = DesignMailRadio(build);
  int32_t mail_type = 0;
  if (key) {
    f.terminal_name = TextValue(*key, "TERMINALNAME");
    f.work_folder = FolderValue(*key, "PORTABLEWORKDIR");
    if (f.work_folder.empty()) f.work_folder = default_work;
    f.destination = FolderValue(*key, "PORTABLEDESTDIR");
    if (f.destination.empty()) f.destination = default_destination;
    if (auto ask = key->ReadInt32("ASKFORDESTINATION"); ask.ok()) {
      // The stored sense is the reverse of the check box: 0 means ask, any other number means do
      // not ask. SaveSettings writes it with the same reversal, so the two must change together.
      f.ask_confirmation = ask.value == 0;
    }
    f.smtp_server = TextValue(*key, "SMTPSERVER");
    if (auto v = key->ReadInt32("MAILTYPE"); v.ok()) mail_type = v.value;
    if (auto v = key->ReadInt32("SMTPPORT"); v.ok()) f.smtp_port = v.value;
    f.smtp_id = TextValue(*key, "SMTPID");
    f.smtp_email = TextValue(*key, "SMTPEMAIL");
    f.mapi_user = TextValue(*key, "MAPIUSER");
    f.mapi_email = TextValue(*key, "MAPIEMAIL");
    f.outlook_profile = TextValue(*key, "OutlookProfile");
    // A password that cannot be opened (its key file lost) shows as none: the one typed
    // is sealed with a new key. A key file there that cannot be read is told instead:
    // the password would show as none, and OK would store that over it.
    bool key_unusable = false;
    std::optional<std::string> password = platform::UnprotectSecret(
        TextValue(*key, "Outlookpass"), &why, places.secret_key, &key_unusable);
    if (key_unusable) return unreadable("The mail password: " + why);
    if (password) f.smtp_password = std::move(*password);
    // The store holds a single password, shown in both boxes. SaveSettings keeps only the one
    // belonging to the selected mail kind.
    f.outlook_password = f.smtp_password;
    f.session_ext = TextValue(*key, "SessionExt").substr(0, kSessionExtMax);
    if (f.session_ext.empty()) f.session_ext = "spo";
  }
  // Taken after the cut to 15 characters and the "spo" default, so an extension box left alone
  // compares equal in SaveSettings and causes no registration.
  f.loaded_session_ext = f.session_ext;

  // 9. Mail kind.
  f.destination_is_mail = mail_type != 0;
  // MAILTYPE 0 means a folder, 1 to 3 name the mail kind. Any other number, such as 7, still
  // counts as mail but leaves the build's design button selected.
  if (mail_type >= kSmtp && mail_type <= kMapi) f.mail_radio = mail_type;
  return f;
}

bool RegisterSessionFileType(std::string_view extension, const ConfigPlaces& places,
                             std::string* error) {
  return platform::RegisterFileType(extension, kSessionFileType, places.terminal_program, error,
                                    places.data_folder);
}

// Works in the order ini files, folders and names, locale, file type, mail values. That order
// decides what a failure leaves behind: an ini file that fails only adds a problem line, while a
// refused TERMINALNAME returns at once, with the locale and the mail values unwritten but the ini
// files already dealt with.
SaveOutcome SaveSettings(Build build, ConfigFields& f, const ConfigPlaces& places) {
  SaveOutcome outcome;

  // 1. to 3. The ini files, each replaced once with all its keys.
  std::vector<platform::ProfileWrite> terminal_writes, session_writes;
  // A font key is written only where the font differs from the terminal's own: a key
  // left unwritten keeps the terminal's default, which may follow another key's font.
  for (size_t i = 0; i < kFontCount; ++i) {
    if (!HasFont(build, FontIndex(i))) continue;
    auto& writes = kFontKeys[i].file == kSessionIni ? session_writes : terminal_writes;
    const std::optional<core::FontSpec>& font = f.fonts[i];
    // If GRADUATIONS and GRADUATIONS2 both hold Arial 10, the second equals its default and is not
    // named, so it goes on following the first. A key whose default is nothing, such as CODES,
    // differs from it as soon as it holds a font.
    if (font && font != TerminalDefaultFont(f.fonts, FontIndex(i))) {
      writes.push_back({"FONTS", kFontKeys[i].key, FontToSpec(*font)});
    } else {
      writes.push_back({"FONTS", kFontKeys[i].key, "", true});
    }
  }
  for (size_t i = 0; i < kTextCount; ++i) {
    terminal_writes.push_back({kTextKeys[i].section, kTextKeys[i].key, f.texts[i]});
  }
  for (size_t i = 0; i < kColorCount; ++i) {
    terminal_writes.push_back(
        {kColorKeys[i].section, kColorKeys[i].key, std::to_string(f.colors[i])});
  }
  terminal_writes.push_back({"UI", "RIGHTCLICK", f.right_click ? "1" : "0"});
  terminal_writes.push_back({"UI", "SHOWMEDIAPLAYER", f.show_media_player ? "1" : "0"});
  std::string error;
  if (!platform::WriteProfileStrings(places.program_folder + kTerminalIni, terminal_writes,
                                     &error)) {
    outcome.problems.push_back(std::string(kTerminalIni) + ": " + error);
  }
  // The English build has no button for the one key kept in this file, so its list is empty and
  // the file is not touched.
  if (!session_writes.empty() &&
      !platform::WriteProfileStrings(places.program_folder + kSessionIni, session_writes, &error)) {
    outcome.problems.push_back(std::string(kSessionIni) + ": " + error);
  }

  // 4. and 5. Folders, name and code.
  AddFolderSeparators(build, f);
  {
    KeyWriter key(kPortableKey, places, outcome);
    // The `||` chain stops at the first value that fails, so the values after it keep what the
    // store held before.
    if (!key.Text("TERMINALNAME", f.terminal_name) || !key.Text("TERMINALCODE", f.terminal_code) ||
        !key.TextUtf8("PORTABLEWORKDIR", f.work_folder) ||
        !key.TextUtf8("PORTABLEDESTDIR", f.destination) ||
        !key.Int("ASKFORDESTINATION", f.ask_confirmation ? 0 : 1)) {
      return outcome;
    }
  }

  // 6. The terminal's resource locale.
  {
    KeyWriter key(kLocalesKey, places, outcome);
    if (!key.Text(kLocaleValueName, kLocaleValue)) return outcome;
  }

  // 7. and 8. Mail settings; a new extension is associated first.
  std::string password = f.mail_radio == kSmtp ? f.smtp_password : f.outlook_password;
  std::string extension = f.session_ext.substr(0, kSessionExtMax);
  // With a folder as destination the selected radio button is not stored: the next load finds 0
  // and shows the design button again.
  int32_t mail_type = f.destination_is_mail ? f.mail_radio : 0;
  // Compared after the cut, as the loaded one was. If registering fails, loaded_session_ext stays
  // as it was and the next save tries again; the extension itself is still stored below.
  if (extension != f.loaded_session_ext) {
    if (RegisterSessionFileType(extension, places, &error)) {
      f.loaded_session_ext = extension;
    } else {
      outcome.problems.push_back("session file type ." + extension + ": " + error);
    }
  }

  // 9. The mail values; the password only in its protected form.
  KeyWriter key(kPortableKey, places, outcome);
  if (!key.Int("MAILTYPE", mail_type) || !key.Text("SMTPSERVER", f.smtp_server) ||
      !key.Int("SMTPPORT", f.smtp_port) || !key.Text("SMTPID", f.smtp_id) ||
      !key.Text("SMTPEMAIL", f.smtp_email) || !key.Text("OutlookProfile", f.outlook_profile)) {
    return outcome;
  }
  auto sealed = platform::ProtectSecret(password, &error, places.secret_key);
  // A password that cannot be sealed stops the save here instead of being written in the clear,
  // and the MAPI values and the extension after it are not written.
  if (!(sealed ? key.Text("Outlookpass", *sealed) : key.Fail("Outlookpass", error))) {
    return outcome;
  }
  if (key.Text("MAPIUSER", f.mapi_user) && key.Text("MAPIEMAIL", f.mapi_email)) {
    key.Text("SessionExt", extension);
  }
  return outcome;
}

// Ends in one of three ways: a code, an empty result with `error` filled because the store could
// not be read, or an empty result because `make` produced nothing. FormCreate tells the last two
// apart by `error`.
std::string LoadTerminalCode(const ConfigPlaces& places, const std::function<std::string()>& make,
                             std::string* error) {
  // A code kept that cannot be read is never replaced by a new one: it names the terminal
  // in every result it has delivered.
  std::optional<platform::SettingsStore> kept;
  if (!platform::SettingsStore::ReadIfPresent(kProgramKey, kept, error, places.store_folder)) {
    return {};
  }
  std::string code = kept ? TextValue(*kept, "TERMINALCODE") : std::string();
  if (code.empty()) code = make ? make() : portable::MakeTerminalCode();
  // An empty code leaves before the write, so it is not stored in place of a real one.
  if (code.empty()) return code;
  if (auto key = OpenKey(kProgramKey, platform::SettingsStore::Mode::kReadWrite, places)) {
    // A store that cannot keep it gives a new code next time, as when none was kept.
    (void)key->WriteText("TERMINALCODE", code);
  }
  return code;
}

}  // namespace vorn::config
