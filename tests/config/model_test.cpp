// The configuration model: what the dialog shows on a first start, and every setting
// it saves read back the way the terminal reads it (ReadTerminalIni, ReadUiCaptions,
// the settings store) and by the next start of the configuration program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/appdirs.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/files.h"
#include "platform/filetypes.h"
#include "platform/ini.h"
#include "platform/secret.h"
#include "platform/settings_store.h"
#include "testutil.h"

namespace vorn::config {
namespace {

using core::FontSpec;
using platform::SettingsStore;

// Builds a font in one expression, so that a check can compare all four parts at once. The style
// is a set of FontSpec flags joined with |, and 0 means a plain font.
FontSpec Font(const char* face, int32_t size, int32_t color, uint8_t style = 0) {
  FontSpec f;
  f.face = face;
  f.size = size;
  f.color = color;
  f.style = style;
  return f;
}

// Turns a key of the [UI] section into its place in kTextKeys, which is also its place in
// ConfigFields::texts. An unknown key marks the test as failed but still returns 0, a valid index,
// so that the caller does not read out of range.
size_t TextIndex(const char* key) {
  for (size_t i = 0; i < kTextCount; ++i) {
    if (std::string(kTextKeys[i].key) == key) return i;
  }
  ADD_FAILURE() << key;
  return 0;
}

// Gives each test its own folders for the ini files, the settings store, the file type data and
// the password key, all below one temporary folder. The terminal state and the application folders
// are process-wide, so they are reset both before and after a test; otherwise one test's folders
// would leak into the next.
class ConfigModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    core::ResetAppDirsForTesting();
    // Just the ini folder is made here. The store, data and key folders are left to the code that
    // writes into them.
    std::filesystem::create_directories(dir_ / "prog");
    // The slash at the end matters: Ini() joins the folder and the file name as plain strings.
    places_.program_folder = dir_ / "prog/";
    places_.store_folder = dir_ / "registry";
    places_.data_folder = dir_ / "share/";
    places_.secret_key = dir_ / "key/secret.key";
    places_.terminal_program = dir_ / "prog/vornp";
    // Counts the refreshes of the file type database, which is how the tests see whether a save
    // wrote an association.
    platform::SetMimeRefreshForTesting([this](const std::string&) { ++refreshes_; });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it has to go before the fixture does.
    platform::SetMimeRefreshForTesting({});
    core::ResetAppDirsForTesting();
    core::ResetStateForTesting();
  }

  // Opens the key anew on each call, so a test reads what is in the store and not what an older
  // handle remembers. The function returns a value, where a fatal gtest assertion cannot be used,
  // so a failed open aborts.
  SettingsStore Key(const char* key = kPortableKey) {
    auto s =
        SettingsStore::Open(key, SettingsStore::Mode::kReadWrite, nullptr, places_.store_folder);
    if (!s) std::abort();
    return std::move(*s);
  }
  // Drops the status of the read. A test that has to tell a missing value from a stored one calls
  // ReadText itself and looks at the status.
  std::string StoredText(const char* name, const char* key = kPortableKey) {
    return Key(key).ReadText(name).value;
  }
  int32_t StoredInt(const char* name) { return Key().ReadInt32(name).value; }
  std::string Ini(const char* name) { return places_.program_folder + name; }

  // Must stay the first member: the environment overrides below are built from its path, and
  // members are initialised in the order of their declaration. It is also destroyed last, after
  // the overrides are undone.
  test::TempDir dir_;
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_ / "xdg-config"};
  // The default work and destination folders are derived from this one, so the expected paths do
  // not depend on the account that runs the tests.
  test::ScopedEnv documents_{"XDG_DOCUMENTS_DIR", dir_ / "Documents"};
  ConfigPlaces places_;
  int refreshes_ = 0;
};

// Nothing has been stored yet, so every value comes from the defaults of the build. The two builds
// differ in their texts and in the mail radio button, and share the colours, fonts and folders.
TEST_F(ConfigModelTest, FirstStartShowsTheBuildDefaults) {
  for (Build build : {Build::kFrench, Build::kEnglish}) {
    const bool french = build == Build::kFrench;
    ConfigFields f = LoadSettings(build, places_).value();
    for (size_t i = 0; i < kTextCount; ++i) {
      EXPECT_EQ(f.texts[i], french ? kTextKeys[i].french_default : kTextKeys[i].english_default);
    }
    EXPECT_EQ(f.colors[kBackground], core::kDefaultPageColor);
    EXPECT_EQ(f.colors[kFocusColor], core::kDefaultFocusColor);
    EXPECT_EQ(f.colors[kButtonColor], core::kDefaultButtonColor);
    // No font named: the buttons show the terminal's own.
    for (const auto& font : f.fonts) EXPECT_FALSE(font);
    // The font fields are empty, so ShownFont has to supply what the terminal would use by itself:
    // colour 255 for the graduations and 0 for the profile attributes.
    EXPECT_EQ(ShownFont(f.fonts, kGraduations), Font("Courier new", 8, 255));
    EXPECT_EQ(ShownFont(f.fonts, kGraduations3), Font("Courier new", 8, 255));
    EXPECT_EQ(ShownFont(f.fonts, kProfileAttributes), Font("Courier new", 8, 0));
    EXPECT_EQ(ShownFont(f.fonts, kButtons), Font("Courier new", 8, 0));  // no font: the picker's
    EXPECT_TRUE(f.right_click);
    EXPECT_FALSE(f.show_media_player);
    // The terminal's own folders, shown without making them.
    EXPECT_EQ(f.work_folder, dir_ / "Documents/Vorn Portable/data");
    EXPECT_EQ(f.destination, dir_ / "Documents/Vorn Portable/outdata");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Documents"));
    // With no stored key at all the extension stays empty. This is not the same as a key that
    // exists with an empty value, which shows "spo" (see StoredValuesTheDialogShows).
    EXPECT_EQ(f.session_ext, "");
    EXPECT_EQ(f.smtp_port, 25);
    EXPECT_FALSE(f.destination_is_mail);
    EXPECT_FALSE(f.ask_confirmation);
    EXPECT_EQ(f.mail_radio, french ? kMapi : kSmtp);
    MailVisibility v = MailControlsVisible(f.destination_is_mail, f.mail_radio);
    // While the destination is a folder, no mail control shows, whichever radio button is
    // preselected.
    EXPECT_FALSE(v.radios || v.smtp_panel || v.outlook_panel || v.mapi_panel);
  }
}

// The first OK of either program, nothing changed, leaves the colours and fonts the
// terminal shows without a VORNP.INI: the page, the scales' focus frame, the push
// buttons, and every text's font.
// What the dialog would show is never the defaults in place of settings that cannot be
// read: each open and each read of the load fails once in turn, and the load gives
// nothing, naming the ini file or the store key's file with the system's reason.
TEST_F(ConfigModelTest, AFileThatCannotBeReadIsToldNeverShownAsDefaults) {
  test::TempDir& dir = dir_;
  // All three sources must exist: a file that is not there counts as defaults and not as a
  // failure, so it could not be told.
  dir.Write("prog/VORNP.INI", "[UI]\r\nYES=Oui !\r\n");
  dir.Write("prog/RORERIRI.INI", "[FONTS]\r\nGROUPINGBUTTONS=Arial,9,0\r\n");
  ASSERT_TRUE(Key().WriteText("TERMINALNAME", "Booth 3"));
  const std::vector<std::string> files = {Ini("VORNP.INI"), Ini("RORERIRI.INI"), Key().FilePath()};
  ASSERT_TRUE(LoadSettings(Build::kFrench, places_).has_value());
  for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    // The counter keeps running, so the calls of one load are the difference around it. That
    // number bounds the loop below, which fails call 1, then call 2, up to the last one.
    const uint64_t before = platform::FileCallCount(kind);
    ASSERT_TRUE(LoadSettings(Build::kFrench, places_).has_value());
    const uint64_t calls = platform::FileCallCount(kind) - before;
    std::vector<std::string> told;
    for (uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(platform::FileCallName(kind)) + " " + std::to_string(n));
      std::string error;
      platform::FailFileCallForTesting(kind, n, EIO);
      const auto loaded = LoadSettings(Build::kFrench, places_, &error);
      // Disarms the failure before anything else touches a file, so that it cannot hit a later
      // call outside the load.
      platform::FailFileCallForTesting(kind, 0, 0);
      EXPECT_FALSE(loaded.has_value());
      // The message has to name the file that failed. One file can be opened or read more than
      // once in a load and so be told several times, which is why the list is sorted and made
      // unique before the comparison.
      for (const std::string& file : files) {
        if (error.find(file) != std::string::npos) told.push_back(file);
      }
      EXPECT_NE(error.find(": Input/output error"), std::string::npos) << error;
    }
    std::sort(told.begin(), told.end());
    told.erase(std::unique(told.begin(), told.end()), told.end());
    std::vector<std::string> all = files;
    std::sort(all.begin(), all.end());
    // Equality, not mere presence: for opens and for reads alike, each of the three files was told
    // at least once.
    EXPECT_EQ(told, all);
  }
}

TEST_F(ConfigModelTest, AnUnchangedOkKeepsTheTerminalsOwnColoursAndFonts) {
  // The reference: what the terminal holds after reading a VORNP.INI that does not exist. Such a
  // file loads as an empty profile, so value() is there.
  core::TerminalSettings unset;
  core::ReadTerminalIni(platform::ProfileFile::Load(Ini("VORNP.INI")).value(), Ini("VORNP.INI"), 0,
                        unset);
  // Font references may be null, which means no font was named. Two are the same when both are
  // null or one object, or when both exist and the fonts they point to are equal.
  auto same = [](const core::FontRef& a, const core::FontRef& b) {
    return a == b || (a && b && *a == *b);
  };
  for (Build build : {Build::kFrench, Build::kEnglish}) {
    // The second build must start without a file too, or it would load what the first one has just
    // saved.
    std::filesystem::remove(Ini("VORNP.INI"));
    ConfigFields loaded = LoadSettings(build, places_).value();
    ASSERT_TRUE(SaveSettings(build, loaded, places_).ok());
    core::TerminalSettings saved;
    core::ReadTerminalIni(platform::ProfileFile::Load(Ini("VORNP.INI")).value(), Ini("VORNP.INI"),
                          0, saved);
    EXPECT_EQ(saved.ColorBackground, unset.ColorBackground);
    EXPECT_EQ(saved.FocusColor, unset.FocusColor);
    EXPECT_EQ(saved.ButtonColor, unset.ButtonColor);
    // Reading back the same fonts is not enough: no font key may be written at all, because a
    // written key would pin a font that is meant to follow another.
    EXPECT_TRUE(platform::IniData::Load(Ini("VORNP.INI")).value().Keys("FONTS").empty());
    // Pointers to members let one loop compare the same font in both settings. GroupingButtonsFont
    // is left out because the terminal does not take it from VORNP.INI.
    for (auto font :
         {&core::TerminalSettings::GraduationsFont, &core::TerminalSettings::Graduations2Font,
          &core::TerminalSettings::Graduations3Font, &core::TerminalSettings::AttributesFont,
          &core::TerminalSettings::ProfileAttributesFont, &core::TerminalSettings::CodesFont,
          &core::TerminalSettings::GroupsFont, &core::TerminalSettings::SymbolsFont,
          &core::TerminalSettings::ButtonsFont, &core::TerminalSettings::TiMessagesFont,
          &core::TerminalSettings::TextPromptFont, &core::TerminalSettings::TextInputFont}) {
      EXPECT_TRUE(same(saved.*font, unset.*font));
    }
  }
}

// A font key is written where the font differs from the terminal's own, and taken out
// when the font goes back to it: a key that follows another one (the lower graduations
// follow the upper ones) keeps following it.
TEST_F(ConfigModelTest, FontKeysAreWrittenOnlyWhereTheFontIsNotTheTerminalsOwn) {
  ConfigFields f = LoadSettings(Build::kFrench, places_).value();
  f.fonts[kButtons] = Font("Arial", 13, 0, FontSpec::kBold);
  f.fonts[kGraduations] = Font("Arial", 9, 128);
  f.fonts[kGraduations2] = Font("Arial", 9, 128);  // the same as the one it follows
  ASSERT_TRUE(SaveSettings(Build::kFrench, f, places_).ok());
  auto ini = platform::IniData::Load(Ini("VORNP.INI")).value();
  // GRADUATIONS2 is missing although a font was chosen for it: Arial 9 in colour 128 is what it
  // gets anyway by following GRADUATIONS.
  EXPECT_EQ(ini.Keys("FONTS"), (std::vector<std::string>{"GRADUATIONS", "BUTTONS"}));
  EXPECT_EQ(ini.Find("FONTS", "BUTTONS")->value, "Arial,13,0,fsbold");

  // Just the upper graduations change here, yet two keys do. GRADUATIONS equals the terminal's
  // font again and loses its key, while GRADUATIONS2 still wants Arial 9 and no longer gets it by
  // following, so it now needs a key of its own.
  f.fonts[kGraduations] = Font("Courier new", 8, 255);  // back to the terminal's
  ASSERT_TRUE(SaveSettings(Build::kFrench, f, places_).ok());
  ini = platform::IniData::Load(Ini("VORNP.INI")).value();
  // The keys come in file order. BUTTONS kept its line from the first save, and the new key was
  // added after the section's last entry.
  EXPECT_EQ(ini.Keys("FONTS"), (std::vector<std::string>{"BUTTONS", "GRADUATIONS2"}));
  core::TerminalSettings s;
  core::ReadTerminalIni(platform::ProfileFile::Load(Ini("VORNP.INI")).value(), Ini("VORNP.INI"), 0,
                        s);
  EXPECT_EQ(*s.GraduationsFont, Font("Courier new", 8, 255));
  EXPECT_EQ(*s.Graduations2Font, Font("Arial", 9, 128));
  EXPECT_EQ(*s.Graduations3Font, Font("Courier new", 8, 255));
  // The next start shows what is in force.
  ConfigFields again = LoadSettings(Build::kFrench, places_).value();
  EXPECT_EQ(ShownFont(again.fonts, kGraduations2), Font("Arial", 9, 128));
  EXPECT_EQ(ShownFont(again.fonts, kGraduations3), Font("Courier new", 8, 255));
  EXPECT_EQ(ShownFont(again.fonts, kButtons), Font("Arial", 13, 0, FontSpec::kBold));
  EXPECT_FALSE(std::filesystem::exists(Ini("RORERIRI.INI")));  // no grouping buttons font
}

// One save is read back four ways: by the terminal's ini reader, by its caption reader, by the
// same reader on RORERIRI.INI, and by the next start of the dialog. Each has its own limits on
// texts, so the values are chosen to go beyond them.
TEST_F(ConfigModelTest, SavedIniSettingsReadBackThroughTheTerminal) {
  ConfigFields f = LoadSettings(Build::kFrench, places_).value();
  f.terminal_code = "0000A1B2C3D4E5F6";
  f.fonts[kGraduations] = Font("Arial", 12, 255, FontSpec::kBold | FontSpec::kItalic);
  f.fonts[kGraduations3] = Font("Tahoma", 9, 0, FontSpec::kUnderline);
  f.fonts[kAttributes] = Font("Verdana", 10, core::kColorBtnFace);
  f.fonts[kProfileAttributes] = Font("Verdana", 11, 0);
  f.fonts[kGroups] = Font("Times New Roman", 14, 8421504, FontSpec::kStrikeOut);
  f.fonts[kGroupingButtons] = Font("Arial", 20, 16711680);
  f.texts[TextIndex("YES")] = "Oui !";
  f.texts[TextIndex("GUIDE")] = "&Guide \xE9";
  // These 59 characters lie between two limits: the terminal cuts this caption to 40, while the
  // dialog, which keeps 79, shows it whole.
  f.texts[TextIndex("PLAYSOUND")] =
      "\xC9"
      "couter le son du produit et encore un peu plus loin que 40";
  f.texts[TextIndex("PROMPT")] = "Votre commentaire";
  // With 100 characters this text is longer than the 79 the dialog reads, so the file must hold it
  // in full for the caption check further down to pass.
  const std::string long_text(100, 'm');
  f.texts[TextIndex("MUSTANSWER")] = long_text;
  // In the order page, focus frame, push buttons. The last one is negative, a system colour, and
  // must keep its sign on the way through the file.
  f.colors = {255, 65280, -16777196};
  f.right_click = false;
  f.show_media_player = true;
  SaveOutcome outcome = SaveSettings(Build::kFrench, f, places_);
  ASSERT_TRUE(outcome.ok()) << outcome.problems.front();

  core::TerminalSettings s;
  core::ReadTerminalIni(platform::ProfileFile::Load(Ini("VORNP.INI")).value(), Ini("VORNP.INI"), 1,
                        s);
  EXPECT_EQ(*s.GraduationsFont, f.fonts[kGraduations]);
  EXPECT_EQ(*s.Graduations3Font, f.fonts[kGraduations3]);
  // No font was chosen for the second graduations, so the terminal must give them the font of the
  // first, while the third have their own.
  EXPECT_EQ(*s.Graduations2Font, f.fonts[kGraduations]);  // not chosen: it follows
  EXPECT_EQ(*s.AttributesFont, f.fonts[kAttributes]);     // a system colour comes back
  EXPECT_EQ(*s.ProfileAttributesFont, f.fonts[kProfileAttributes]);
  EXPECT_EQ(*s.GroupsFont, f.fonts[kGroups]);
  EXPECT_EQ(s.CodesFont, nullptr);            // not chosen: the terminal's own
  EXPECT_EQ(s.GroupingButtonsFont, nullptr);  // the terminal never reads it from here
  EXPECT_EQ(s.ColorBackground, 255);
  EXPECT_EQ(s.FocusColor, 65280);
  EXPECT_EQ(s.ButtonColor, -16777196);
  EXPECT_EQ(s.RightClick, 0);
  EXPECT_EQ(s.MenuGuide, "&Guide \xE9");
  EXPECT_EQ(s.MenuQuit, "&Quitter");
  EXPECT_EQ(s.PlaySoundCaption, f.texts[TextIndex("PLAYSOUND")].substr(0, 40));
  EXPECT_EQ(s.TextInputPrompt, "Votre commentaire");

  // A session's RORERIRI.INI holding the same key is where GROUPINGBUTTONS counts.
  core::TerminalSettings session;
  core::ReadTerminalIni(platform::ProfileFile::Load(Ini("RORERIRI.INI")).value(),
                        Ini("RORERIRI.INI"), 0, session);
  EXPECT_EQ(*session.GroupingButtonsFont, f.fonts[kGroupingButtons]);

  // ReadUiCaptions takes its folders from the terminal state and not from places_. The session
  // folder named here does not exist, so the captions can only come from the program folder.
  core::State().ProgramDir = places_.program_folder;
  core::State().TerminalIniDir = dir_ / "nosession/";
  core::ReadUiCaptions();
  // The file holds 1252 bytes and the captions are UTF-16, so the byte E9 has to arrive as U+00E9.
  // The indexes are those of the terminal's caption table, which need not match TextIndex.
  EXPECT_EQ(core::State().UiCaptions[3], u"Oui !");
  EXPECT_EQ(core::State().UiCaptions[13], u"&Guide \u00E9");
  EXPECT_EQ(core::State().UiCaptions[16], std::u16string(long_text.begin(), long_text.end()));

  // The next start shows what was saved; a long text comes back cut to 79 characters.
  ConfigFields again = LoadSettings(Build::kFrench, places_).value();
  // Fonts that were not chosen have to come back empty, not filled with the font they show;
  // otherwise the next OK would write keys for them.
  EXPECT_EQ(again.fonts, f.fonts);
  EXPECT_EQ(again.colors, f.colors);
  EXPECT_FALSE(again.right_click);
  EXPECT_TRUE(again.show_media_player);
  for (size_t i = 0; i < kTextCount; ++i) {
    EXPECT_EQ(again.texts[i], f.texts[i].substr(0, 79)) << kTextKeys[i].key;
  }
}

TEST_F(ConfigModelTest, EnglishBuildWritesItsNineFonts) {
  ConfigFields f = LoadSettings(Build::kEnglish, places_).value();
  // Each font gets a size of its own, 10 plus its index, so a font written under the wrong key
  // shows up as a wrong size. CODES with size 15 is the font at index 5.
  for (size_t i = 0; i < kFontCount; ++i) f.fonts[i] = Font("Arial", 10 + int32_t(i), 0);
  ASSERT_TRUE(SaveSettings(Build::kEnglish, f, places_).ok());
  auto ini = platform::IniData::Load(Ini("VORNP.INI")).value();
  // Every font field is set, but this build leaves out the second and third graduations, the
  // profile attributes and the grouping buttons.
  EXPECT_EQ(ini.Keys("FONTS"),
            (std::vector<std::string>{"GRADUATIONS", "ATTRIBUTES", "CODES", "GROUPS", "SYMBOLS",
                                      "BUTTONS", "TIMESSAGES", "TEXTPROMPT", "TEXTINPUT"}));
  EXPECT_EQ(ini.Find("FONTS", "CODES")->value, "Arial,15,0");
  // Colours are written as signed decimal numbers, and unlike fonts they are written even when
  // they are the defaults.
  EXPECT_EQ(ini.Find("COLORS", "BACKGROUND")->value, "12632256");
  EXPECT_EQ(ini.Find("SCALES", "BUTTONCOLOR")->value, "8421504");
  // A grouping buttons font was set above, so this shows that the English build ignores it, not
  // that there was nothing to write.
  EXPECT_FALSE(std::filesystem::exists(Ini("RORERIRI.INI")));
}

TEST_F(ConfigModelTest, SavingKeepsTheIniFilesOtherLines) {
  // The section and the key are in lower case, and GENERAL and WAIT are lines the dialog has no
  // field for. A save must find the first two and leave the others alone.
  const std::string before =
      "; installed by hand\r\n[GENERAL]\r\nDEBUG=1\r\n[ui]\r\nyes=Ja\r\nWAIT=wait.rtf\r\n";
  std::string path = places_.program_folder + "Vornp.ini";  // the spelling the program used
  { std::ofstream(path, std::ios::binary) << before; }
  ConfigFields f = LoadSettings(Build::kEnglish, places_).value();
  EXPECT_EQ(f.texts[TextIndex("YES")], "Ja");
  ASSERT_TRUE(SaveSettings(Build::kEnglish, f, places_).ok());
  std::string after = test::ReadFile(path);
  // rfind with position 0 can match only at the very start, so this checks that the old text is
  // still the beginning of the file. New keys of [ui] go after WAIT, and yes is rewritten with the
  // key's spelling and the value it had.
  EXPECT_EQ(
      after.rfind(
          "; installed by hand\r\n[GENERAL]\r\nDEBUG=1\r\n[ui]\r\nyes=Ja\r\nWAIT=wait.rtf\r\n", 0),
      0u)
      << after;
  // A second file under the upper-case name would leave two sets of settings in one folder.
  EXPECT_FALSE(std::filesystem::exists(Ini("VORNP.INI")));
}

// Each case saves the same fields with another build, destination and mail choice, then checks the
// stored values and the next load. The store is not cleared in between, so a save must also
// overwrite what the case before left there.
TEST_F(ConfigModelTest, StoreValuesAsTheTerminalReadsThem) {
  struct Case {
    Build build;
    bool is_mail;
    int radio;
    bool ask;
    // The French build adds a slash to a folder that lacks one, so "/data/work" becomes
    // "/data/work/", and does not double one that is there. The English build stores what was
    // typed. An empty entry and a mail address stay as they are.
    const char* work_typed;
    const char* work_stored;
    const char* dest_typed;
    const char* dest_stored;
    // 0 stands for a folder whatever the radio button says; with mail it is 1 for SMTP, 2 for
    // Outlook and 3 for MAPI.
    int32_t mail_type;
    // One password is stored for all kinds of mail. It comes from the SMTP box when that radio
    // button is chosen and from the Outlook box otherwise, even if the destination is a folder.
    const char* password;  // the box the password is taken from
  };
  const Case cases[] = {
      {Build::kFrench, false, kSmtp, true, "/data/work", "/data/work/", "/data/out", "/data/out/",
       0, "smtp-pass"},
      {Build::kEnglish, false, kMapi, false, "/data/work", "/data/work", "/data/out/", "/data/out/",
       0, "outlook-pass"},
      {Build::kEnglish, true, kSmtp, false, "", "", "me@example.org", "me@example.org", 1,
       "smtp-pass"},
      {Build::kFrench, true, kOutlook, true, "/w/", "/w/", "you@example.org", "you@example.org", 2,
       "outlook-pass"},
      {Build::kFrench, true, kMapi, true, "", "", "", "", 3, "outlook-pass"},
  };
  for (const auto& c : cases) {
    ConfigFields f = LoadSettings(c.build, places_).value();
    f.terminal_code = "0000AABBCCDDEEFF";
    f.terminal_name = "Poste \xE9t\xE9";
    f.work_folder = c.work_typed;
    f.destination = c.dest_typed;
    f.destination_is_mail = c.is_mail;
    f.mail_radio = c.radio;
    f.ask_confirmation = c.ask;
    f.smtp_server = "smtp.example.org";
    f.smtp_port = 587;
    f.smtp_id = "me";
    f.smtp_email = "me@example.org";
    f.smtp_password = "smtp-pass";
    f.outlook_profile = "Outlook";
    f.outlook_password = "outlook-pass";
    f.mapi_user = "Moi";
    f.mapi_email = "moi@example.org";
    f.session_ext = "spo";
    // Equal to session_ext, so the save sees no change of extension and writes no association. The
    // count of refreshes after the loop depends on it.
    f.loaded_session_ext = "spo";
    SaveOutcome outcome = SaveSettings(c.build, f, places_);
    ASSERT_TRUE(outcome.ok()) << outcome.problems.front();
    EXPECT_EQ(f.destination, c.dest_stored);  // the dialog shows what was stored
    EXPECT_EQ(StoredText("TERMINALNAME"), "Poste \xE9t\xE9");
    EXPECT_EQ(StoredText("TERMINALCODE"), "0000AABBCCDDEEFF");
    EXPECT_EQ(StoredText("PORTABLEWORKDIR"), c.work_stored);
    EXPECT_EQ(StoredText("PORTABLEDESTDIR"), c.dest_stored);
    EXPECT_EQ(StoredInt("ASKFORDESTINATION"), c.ask ? 0 : 1);  // stored inverted
    EXPECT_EQ(StoredInt("MAILTYPE"), c.mail_type);
    EXPECT_EQ(StoredInt("SMTPPORT"), 587);
    EXPECT_EQ(StoredText("SMTPSERVER"), "smtp.example.org");
    EXPECT_EQ(StoredText("OutlookProfile"), "Outlook");
    EXPECT_EQ(StoredText("MAPIUSER"), "Moi");
    EXPECT_EQ(StoredText("SessionExt"), "spo");
    std::string stored_password = StoredText("Outlookpass");
    EXPECT_TRUE(platform::IsProtectedSecret(stored_password));  // never in the clear
    // Opening the stored text again with the test's own key shows both that the right box was
    // sealed and that the key file in places_ was used.
    EXPECT_EQ(platform::UnprotectSecret(stored_password, nullptr, places_.secret_key),
              std::string(c.password));
    // This value lies under a key of its own, apart from the terminal's settings, and each save
    // sets it.
    EXPECT_EQ(StoredText(kLocaleValueName, kLocalesKey), "BPL");

    ConfigFields again = LoadSettings(c.build, places_).value();
    EXPECT_EQ(again.destination_is_mail, c.is_mail);
    // The radio button is stored only as part of MAILTYPE. With a folder as destination MAILTYPE
    // is 0 and the choice is lost, so there is nothing to compare.
    if (c.is_mail) {
      EXPECT_EQ(again.mail_radio, c.radio);
    }
    EXPECT_EQ(again.ask_confirmation, c.ask);
    // Both boxes are filled from the one stored password, so the box that was not used comes back
    // with the other one's text.
    EXPECT_EQ(again.smtp_password, c.password);
    EXPECT_EQ(again.outlook_password, c.password);
    EXPECT_EQ(again.terminal_name, f.terminal_name);
    EXPECT_EQ(again.smtp_port, 587);
  }
  EXPECT_EQ(refreshes_, 0);  // the extension never changed
}

// The values are put into the store by hand, in forms the dialog would not write itself, and the
// French build then loads them. Each case has one function that stores and one that checks.
TEST_F(ConfigModelTest, StoredValuesTheDialogShows) {
  struct Case {
    const char* what;
    std::function<void(SettingsStore&)> store;
    std::function<void(const ConfigFields&)> check;
  };
  const Case cases[] = {
      {"a password stored in the clear",
       [](SettingsStore& k) { EXPECT_TRUE(k.WriteText("Outlookpass", "plain")); },
       [](const ConfigFields& f) {
         EXPECT_EQ(f.smtp_password, "plain");
         EXPECT_EQ(f.outlook_password, "plain");
       }},
      {"MAILTYPE 2: Outlook and its panel only",
       [](SettingsStore& k) { EXPECT_TRUE(k.WriteInt32("MAILTYPE", 2)); },
       [](const ConfigFields& f) {
         EXPECT_TRUE(f.destination_is_mail);
         EXPECT_EQ(f.mail_radio, kOutlook);
         MailVisibility v = MailControlsVisible(f.destination_is_mail, f.mail_radio);
         EXPECT_TRUE(v.radios && v.outlook_panel && !v.smtp_panel && !v.mapi_panel);
       }},
      {"another mail kind keeps the designed radio button",
       [](SettingsStore& k) { EXPECT_TRUE(k.WriteInt32("MAILTYPE", 7)); },
       [](const ConfigFields& f) {
         // A kind above 3 still means mail, since it is not 0, but it names no radio button. The
         // button the French build starts with stays.
         EXPECT_TRUE(f.destination_is_mail);
         EXPECT_EQ(f.mail_radio, kMapi);
       }},
      {"values of another type read as missing",
       [](SettingsStore& k) {
         // Three numbers stored as text and one text stored as a number. None may be converted:
         // reading "99" would give port 99 instead of 25, and "0" would turn the confirmation on.
         EXPECT_TRUE(k.WriteText("MAILTYPE", "1"));
         EXPECT_TRUE(k.WriteText("SMTPPORT", "99"));
         EXPECT_TRUE(k.WriteText("ASKFORDESTINATION", "0"));
         EXPECT_TRUE(k.WriteInt32("TERMINALNAME", 3));
       },
       [](const ConfigFields& f) {
         EXPECT_FALSE(f.destination_is_mail);
         EXPECT_EQ(f.smtp_port, 25);
         EXPECT_FALSE(f.ask_confirmation);
         EXPECT_EQ(f.terminal_name, "");
       }},
      {"an existing key with empty values: the base folders and spo",
       [](SettingsStore& k) {
         EXPECT_TRUE(k.WriteText("PORTABLEWORKDIR", ""));
         EXPECT_TRUE(k.WriteText("SessionExt", ""));
         // Stored inverted: 0 means that the dialog does ask, so the check below expects true.
         EXPECT_TRUE(k.WriteInt32("ASKFORDESTINATION", 0));
       },
       [this](const ConfigFields& f) {
         EXPECT_EQ(f.work_folder, dir_ / "Documents/Vorn Portable/data");
         // PORTABLEDESTDIR was not stored at all, while the work folder was stored empty. Both end
         // at their base folder.
         EXPECT_EQ(f.destination, dir_ / "Documents/Vorn Portable/outdata");
         EXPECT_EQ(f.session_ext, "spo");
         // The loaded extension has to be "spo" too; if it stayed empty, an OK without a change
         // would count as a new extension and associate it.
         EXPECT_EQ(f.loaded_session_ext, "spo");
         EXPECT_TRUE(f.ask_confirmation);
       }},
      {"a long extension comes back cut",
       [](SettingsStore& k) { EXPECT_TRUE(k.WriteText("SessionExt", "abcdefghijklmnopqrst")); },
       [](const ConfigFields& f) { EXPECT_EQ(f.session_ext, "abcdefghijklmno"); }},
  };
  for (const auto& c : cases) {
    // Each case needs a store that holds only its own values.
    std::filesystem::remove_all(places_.store_folder);
    {
      // The inner block closes this handle before LoadSettings opens the same key.
      SettingsStore key = Key();
      c.store(key);
    }
    SCOPED_TRACE(c.what);
    c.check(LoadSettings(Build::kFrench, places_).value());
  }
}

// A save associates the extension when session_ext differs from loaded_session_ext, the value the
// dialog started with. The refresh counter shows how often that happened over three saves.
TEST_F(ConfigModelTest, ANewExtensionIsAssociatedOnce) {
  ConfigFields f = LoadSettings(Build::kEnglish, places_).value();
  f.session_ext = "abc";
  ASSERT_TRUE(SaveSettings(Build::kEnglish, f, places_).ok());
  EXPECT_EQ(refreshes_, 1);
  EXPECT_TRUE(
      std::filesystem::exists(places_.data_folder + "mime/packages/vorn-vornportfile-abc.xml"));
  EXPECT_EQ(StoredText("SessionExt"), "abc");

  ConfigFields again = LoadSettings(Build::kEnglish, places_).value();
  // The loaded value now equals the saved one, which is what keeps the next OK from associating
  // again.
  EXPECT_EQ(again.loaded_session_ext, "abc");
  ASSERT_TRUE(SaveSettings(Build::kEnglish, again, places_).ok());
  EXPECT_EQ(refreshes_, 1);  // OK without a change writes no association

  again.session_ext = "abcdefghijklmnopqrst";
  ASSERT_TRUE(SaveSettings(Build::kFrench, again, places_).ok());
  // The 20 letters are stored cut to 15, the same length at which a load cuts them.
  EXPECT_EQ(StoredText("SessionExt"), "abcdefghijklmno");
  EXPECT_EQ(refreshes_, 2);
}

// Five kinds of trouble would be too many to mix, so each part breaks one thing and checks what is
// reported and what is saved all the same. Only a password that cannot be sealed stops the save.
TEST_F(ConfigModelTest, WhatCannotBeSavedIsReported) {
  // An extension that names no file: the association is reported, the rest is saved.
  ConfigFields f = LoadSettings(Build::kFrench, places_).value();
  // The extension becomes part of a file name, as in vorn-vornportfile-abc.xml, so a slash in it
  // would point into a folder.
  f.session_ext = "a/b";
  SaveOutcome outcome = SaveSettings(Build::kFrench, f, places_);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_NE(outcome.problems[0].find("session file type .a/b"), std::string::npos);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(StoredText("SessionExt"), "a/b");

  // No ini folder: reported, the store still written.
  std::filesystem::remove_all(places_.store_folder);
  ConfigPlaces no_folder = places_;
  // Loading from a folder that does not exist succeeds, because a missing ini file counts as
  // defaults. The trouble shows only when the save tries to write there.
  no_folder.program_folder = dir_ / "missing/";
  f = LoadSettings(Build::kFrench, no_folder).value();
  f.terminal_name = "T1";
  outcome = SaveSettings(Build::kFrench, f, no_folder);
  // VORNP.INI (RORERIRI.INI has nothing to hold: no grouping buttons font was chosen).
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(outcome.problems[0].rfind("VORNP.INI: ", 0), 0u) << outcome.problems[0];
  EXPECT_EQ(StoredText("TERMINALNAME"), "T1");

  // No store: reported for each key, the ini files still written.
  ConfigPlaces no_store = places_;
  // A plain file stands where the folder should be, so no key can be made below it, whatever
  // rights the test runs with.
  no_store.store_folder = dir_.Write("not-a-folder", "x");
  f = LoadSettings(Build::kFrench, no_store).value();
  f.texts[TextIndex("YES")] = "Oui !";
  outcome = SaveSettings(Build::kFrench, f, no_store);
  EXPECT_EQ(outcome.problems.size(), 3u);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(platform::ProfileFile::Load(Ini("VORNP.INI")).value().GetString("UI", "YES", ""),
            "Oui !");

  // A password that cannot be protected is not stored at all, and the save stops there.
  std::filesystem::remove_all(places_.store_folder);
  ConfigPlaces bad_key = places_;
  bad_key.secret_key = dir_.Path();  // a folder
  f = LoadSettings(Build::kFrench, bad_key).value();
  // Both boxes get the password, so the outcome does not depend on which one the radio button
  // selects.
  f.smtp_password = f.outlook_password = "s3cret";
  f.mapi_user = "Moi";
  outcome = SaveSettings(Build::kFrench, f, bad_key);
  EXPECT_TRUE(outcome.stopped);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_NE(outcome.problems[0].find("Outlookpass"), std::string::npos);
  // The status is read here because the value alone would not tell a missing entry from an empty
  // one: nothing at all may be stored, above all not the password in the clear.
  EXPECT_EQ(Key().ReadText("Outlookpass").status, platform::SettingsStatus::kMissing);
  EXPECT_EQ(Key().ReadText("MAPIUSER").status, platform::SettingsStatus::kMissing);
  // Together with the line above this fixes the order of the save: MAILTYPE goes before the
  // password and is kept, MAPIUSER comes after it and is not reached.
  EXPECT_TRUE(Key().ReadInt32("MAILTYPE").ok());
}

// A password's key file that the system fails to open, look at or read is told, with
// the file and the reason: the password would show as none, and OK would seal that and
// store it over the one kept. A key file that is not there (lost) still shows none.
TEST_F(ConfigModelTest, AKeyFileThatCannotBeReadIsToldNeverTakenForNoPassword) {
  ConfigFields f = LoadSettings(Build::kEnglish, places_).value();
  f.destination_is_mail = true;
  f.mail_radio = kSmtp;
  f.smtp_password = "s3cret";
  ASSERT_TRUE(SaveSettings(Build::kEnglish, f, places_).ok());
  // Kept to show at the end of each round that failed loads left the sealed password untouched.
  const std::string stored = StoredText("Outlookpass");
  ASSERT_TRUE(platform::IsProtectedSecret(stored));

  for (platform::FileCall kind :
       {platform::FileCall::kOpen, platform::FileCall::kLook, platform::FileCall::kRead}) {
    SCOPED_TRACE(platform::FileCallName(kind));
    // Every call of this kind the load makes fails in turn; the key file's among them.
    const uint64_t before = platform::FileCallCount(kind);
    // Also the control: without a failure the password opens, so an empty one further down could
    // only come from the failure.
    ASSERT_EQ(LoadSettings(Build::kEnglish, places_).value().smtp_password, "s3cret");
    const uint64_t calls = platform::FileCallCount(kind) - before;
    bool key_told = false;
    for (uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(n);
      std::string error;
      platform::FailFileCallForTesting(kind, n, EIO);
      const std::optional<ConfigFields> loaded = LoadSettings(Build::kEnglish, places_, &error);
      platform::FailFileCallForTesting(kind, 0, 0);
      // Not every failed call has to spoil the load. One that succeeds is accepted, but only with
      // the right password; an empty one here would be sealed and stored by the next OK.
      if (loaded) {
        EXPECT_EQ(loaded->smtp_password, "s3cret") << "a failure taken for no password";
        continue;
      }
      EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
      if (error.find(places_.secret_key) != std::string::npos) key_told = true;
    }
    // Without this the loop could pass with messages about other files only, and the key file's
    // own calls would go unchecked.
    EXPECT_TRUE(key_told) << "the key file's failure is told, naming it";
    EXPECT_EQ(StoredText("Outlookpass"), stored);
  }

  // A key file that is gone is not a failed read: the load succeeds and shows no password.
  std::filesystem::remove(places_.secret_key);
  EXPECT_EQ(LoadSettings(Build::kEnglish, places_).value().smtp_password, "")
      << "a lost key: the password cannot be opened again";
}

// The dialog and the terminal read the same text with separate parsers. FontFromSpec always gives
// a font, filling gaps with Courier new, size 8 and colour 0, while ParseFontSpec may give none,
// which leaves the terminal its own font.
TEST(FontSpecs, BothProgramsReadWhatTheConfigurationWrites) {
  struct Case {
    const char* spec;
    FontSpec config;         // FontFromSpec
    bool terminal_has_font;  // ParseFontSpec gives a font
  };
  // Style words count in any case and with or without "fs"; unknown ones such as "heavy" are
  // skipped. Blanks around a number do not matter, and a number ends at its first other character,
  // so "7x" is 7. An empty face, as in ",10", becomes Courier new.
  const Case cases[] = {
      {"Arial,12,255,fsBold,FSITALIC,bold",
       Font("Arial", 12, 255, FontSpec::kBold | FontSpec::kItalic), true},
      {"Arial,0,255,fsbold", Font("Arial", 0, 0), false},  // size 0 ends the reading
      {"", Font("Courier new", 8, 0), false},
      {",10", Font("Courier new", 10, 0), true},
      {"Tahoma, 9 , -16777201 , underline,strikeout,heavy",
       Font("Tahoma", 9, -16777201, FontSpec::kUnderline | FontSpec::kStrikeOut), true},
      {"Verdana,7x,12abc", Font("Verdana", 7, 12), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FontFromSpec(c.spec), c.config) << c.spec;
    auto terminal = core::ParseFontSpec(c.spec);
    // Only whether the terminal gets a font is compared here. An empty text and a size of 0 give
    // it none, although the dialog still has one to show.
    EXPECT_EQ(terminal != nullptr, c.terminal_has_font) << c.spec;
  }
  FontSpec system =
      Font("Arial", 12, core::kColorBtnFace,
           FontSpec::kBold | FontSpec::kItalic | FontSpec::kUnderline | FontSpec::kStrikeOut);
  std::string spec = FontToSpec(system);
  // The styles come in a fixed order, and the system colour is written as a negative number. Both
  // parsers must turn this text back into the same font.
  EXPECT_EQ(spec, "Arial,12,-16777201,fsbold,fsitalic,fsunderline,fsstrikeout");
  EXPECT_EQ(FontFromSpec(spec), system);
  EXPECT_EQ(*core::ParseFontSpec(spec), system);
  // A face of 300 characters is too long: the text is cut to 255 characters as a whole.
  EXPECT_EQ(FontToSpec(Font(std::string(300, 'F').c_str(), 8, 0)).size(), 255u);
}

TEST(IniColors, LeadingIntegerOrUnchanged) {
  auto ini = platform::ProfileFile::Parse("[C]\nA=12abc\nB=abc\nC=\nD=-16777201\nE=  255  \n");
  // Text that does not start with a number, as in B, counts as 0, but an empty value and a missing
  // key leave the colour alone. For D the sign belongs to the number.
  const std::pair<const char*, int32_t> cases[] = {{"A", 12},        {"B", 0},   {"C", 77},
                                                   {"D", -16777201}, {"E", 255}, {"MISSING", 77}};
  for (const auto& [key, expected] : cases) {
    // Set anew for each key, to a value the text does not contain, so that 77 afterwards can only
    // mean unchanged.
    int32_t colour = 77;
    ReadIniColor(ini, "C", key, colour);
    EXPECT_EQ(colour, expected) << key;
  }
}

// Two codes are kept apart: the terminal's under kPortableKey and this program's under
// kProgramKey. LoadTerminalCode works with the second, and a save with OK copies it over the
// first.
TEST_F(ConfigModelTest, TerminalCodeMadeOnceAndGivenToTheTerminal) {
  // The terminal already made its own code; this program has none yet.
  EXPECT_TRUE(Key().WriteText("TERMINALCODE", "0000111111111111"));
  // Counts the calls of the maker. It must stay at 1 to the end, through the repeated loads and
  // the failed reads.
  int made = 0;
  auto make = [&made] {
    ++made;
    return std::string("0000222222222222");
  };
  // The code the terminal stored is not taken over: the program's own key is empty, so a new one
  // is made. The second call finds it kept and makes none.
  EXPECT_EQ(LoadTerminalCode(places_, make), "0000222222222222");
  EXPECT_EQ(LoadTerminalCode(places_, make), "0000222222222222");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(StoredText("TERMINALCODE", kProgramKey), "0000222222222222");

  ConfigFields f = LoadSettings(Build::kEnglish, places_).value();
  f.terminal_code = LoadTerminalCode(places_, make);
  ASSERT_TRUE(SaveSettings(Build::kEnglish, f, places_).ok());
  EXPECT_EQ(StoredText("TERMINALCODE"), "0000222222222222");  // OK overwrites the terminal's

  ConfigPlaces fresh = places_;
  fresh.store_folder = dir_ / "fresh";
  // A maker that fails gives an empty code, and this must not be kept: the next line uses the same
  // store and still gets a full one.
  EXPECT_EQ(LoadTerminalCode(fresh, [] { return std::string(); }), "");
  EXPECT_EQ(LoadTerminalCode(fresh).size(), 16u);  // the shared maker

  // A kept code that cannot be read is told, never replaced by a new one.
  for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    SCOPED_TRACE(platform::FileCallName(kind));
    std::string error;
    // Fails the first open or read from here on, which is the one that looks for the kept code.
    platform::FailFileCallForTesting(kind, 1, EIO);
    // An empty answer with an error, not a code from make: a new code would give this terminal
    // another identity than the one already stored.
    EXPECT_EQ(LoadTerminalCode(places_, make, &error), "");
    platform::FailFileCallForTesting(kind, 0, 0);
    EXPECT_NE(error.find(": Input/output error"), std::string::npos) << error;
    EXPECT_EQ(StoredText("TERMINALCODE", kProgramKey), "0000222222222222");
  }
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace vorn::config
