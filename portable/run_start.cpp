/*
 * Prepares the start of a run and decides whether a session folder can serve one. It reads the
 * session's ini settings into the shared state, picks the plan that says whether an identification
 * comes first, and writes the script that walks the identification pages. StartRunTasks asks for
 * the plan first and has the script written only for kIdentificationPages. The start checks return
 * text for the user, empty when nothing is wrong, and stop at the first problem, so each check can
 * rely on what the earlier ones established. Names from records are in code page 1252 and are
 * converted to UTF-8 where they are shown.
 */
#include "portable/run_start.h"

#include <cerrno>
#include <cstring>

#include "core/convert.h"
#include "core/log.h"
#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/tables.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "session/tsksea.h"

namespace vorn::portable {

namespace {

constexpr size_t kValueBuffer = 80;  // values are cut to 79 characters

// A page file allows going back from its identification page when one of its string
// labels is a previous-page button (kind 1) whose first entry stands on the message's
// first page (0 or 1).
bool AllowsGoingBack(const std::string& page_file, float layout_factor) {
  auto page = core::NewPageRecord();
  // The loader can fail by returning false or by throwing. Either way the page counts as one
  // without a way back, so a page file that does not load does not stop the script from being
  // written.
  try {
    if (!core::LoadPageFile(page_file, *page, layout_factor)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const core::pagerec& loaded = *page;
  const int count = loaded.Count(core::PageArray::StringLabels);
  for (int n = 1; n <= count; ++n) {
    const core::ConstStringLabelView label = loaded.StringLabels(n);
    if (label.LabelKind() == 1 && label.EntryPage(1) <= 1) return true;
  }
  return false;
}

}  // namespace

bool ReadSessionTerminalIni(core::SharedState& state, const std::string& folder,
                            SessionMenuTexts& texts, std::string* error) {
  auto name = platform::FindInFolder(folder, "RORERIRI.INI");
  // When the lookup finds nothing, the path still carries the standard name, and Load decides what
  // a missing file means.
  const std::string path = folder + (name ? *name : std::string("RORERIRI.INI"));
  std::string unreadable;
  const auto loaded = platform::ProfileFile::Load(path, &unreadable);
  if (!loaded) {
    if (error) *error = "The settings file " + unreadable;
    return false;
  }
  const platform::ProfileFile& ini = *loaded;
  core::TerminalSettings& s = state.Settings;
  // Passing a setting's present value as `def` keeps it when the key is absent, which is how the
  // menu texts hold on to what the caller put in them.
  auto text = [&](const char* section, const char* key, const std::string& def) {
    return ini.GetString(section, key, def, kValueBuffer);
  };
  // Always returns false, so a caller can return its result directly. Settings stored before the
  // failing key stay in `state`; a false result therefore means partly filled settings, not
  // untouched ones.
  auto fail = [&](const std::string& value, const char* kind) {
    if (error) *error = "'" + platform::Cp1252ToUtf8(value) + "' is not a valid " + kind + " value";
    return false;
  };

  texts.quit = text("UI", "QUIT", texts.quit);
  texts.run_session = text("UI", "RUNSESSION", texts.run_session);
  texts.stop_session = text("UI", "STOPSESSION", texts.stop_session);
  texts.stop_send = text("UI", "STOPSEND", texts.stop_send);
  texts.pack_send = text("UI", "PACKSEND", texts.pack_send);
  texts.action = text("UI", "ACTION", texts.action);
  texts.number_of_answers = text("UI", "NUMBEROFANSWERS", texts.number_of_answers);
  // The caption keeps at most 40 characters, although the reader lets 79 through.
  s.PlaySoundCaption = text("UI", "PLAYSOUND", s.PlaySoundCaption).substr(0, 40);
  core::ReadIniInt("COLORS", "BACKGROUND", s.ColorBackground, ini);
  core::ReadIniInt("SCALES", "FOCUSCOLOR", s.FocusColor, ini);
  // Anything but "0" turns right click on, while the media player needs exactly "1": the value
  // "yes" gives 1 here and 0 on the next line.
  s.RightClick = text("UI", "RIGHTCLICK", "1") == "0" ? 0 : 1;
  state.ShowMediaPlayer = text("UI", "SHOWMEDIAPLAYER", "0") == "1" ? 1 : 0;
  s.TextInputPrompt = text("TEXTINPUT", "PROMPT", s.TextInputPrompt).substr(0, 80);
  if (text("RANKING", "VERTICAL", "1") == "1") s.RankingVertical = 1;

  const std::string graduations = text("FONTS", "GRADUATIONS", "");
  s.GraduationsFont = core::ParseFontSpec(graduations);
  // Falls back to the GRADUATIONS text when the key is absent. If that is empty too, the field
  // keeps the font it had instead of taking one parsed from an empty text; GRADUATIONS3 works the
  // same way.
  if (auto v = text("FONTS", "GRADUATIONS2", graduations); !v.empty()) {
    s.Graduations2Font = core::ParseFontSpec(v);
  }
  if (auto v = text("FONTS", "GRADUATIONS3", graduations); !v.empty()) {
    s.Graduations3Font = core::ParseFontSpec(v);
  }
  // Pairs an ini key with the settings member it fills, so a further font of this kind needs only
  // a new row in the table.
  struct FontKey {
    const char* key;
    core::FontRef core::TerminalSettings::*font;
  };
  static const FontKey kFonts[] = {
      {"ATTRIBUTES", &core::TerminalSettings::AttributesFont},
      {"CODES", &core::TerminalSettings::CodesFont},
      {"GROUPS", &core::TerminalSettings::GroupsFont},
      {"SYMBOLS", &core::TerminalSettings::SymbolsFont},
      {"BUTTONS", &core::TerminalSettings::ButtonsFont},
      {"TIMESSAGES", &core::TerminalSettings::TiMessagesFont},
      {"TEXTPROMPT", &core::TerminalSettings::TextPromptFont},
      {"TEXTINPUT", &core::TerminalSettings::TextInputFont},
  };
  for (const FontKey& f : kFonts) s.*(f.font) = core::ParseFontSpec(text("FONTS", f.key, ""));

  // The defaults are texts, so they go through the same strict parser as the values from the file.
  struct IntegerKey {
    const char* section;
    const char* key;
    const char* def;
    int32_t* target;
  };
  // CURSORTIME is in seconds, so it is read into a local and converted after the loop. The default
  // 999999 becomes 999999000, which fits 32 bits; 3000000 would come out as -1294967296.
  int32_t cursor_seconds = 0;
  const IntegerKey integers[] = {
      {"COLORS", "MAXIMUM", "32768", &s.ColorMaximum},
      {"COLORS", "CURSOR", "255", &s.ColorCursor},
      {"SCALES", "CURSORTIME", "999999", &cursor_seconds},
  };
  for (const IntegerKey& k : integers) {
    const std::string v = text(k.section, k.key, k.def);
    auto number = platform::StrToIntStrict(v);
    if (!number) return fail(v, "integer");
    *k.target = *number;
  }
  // Milliseconds, wrapping as the 32-bit original does.
  s.CursorTimeMs = int32_t(uint32_t(cursor_seconds) * 1000u);
  s.ShowMax = text("SCALES", "SHOWMAX", "0") == "1" ? 1 : 0;
  const std::string percent = text("SCALES", "PERCENTMARK", "10");
  auto fraction = core::ParseFloatLocale(percent);
  // An empty text is refused by its own test, beside the parser's error position.
  if (fraction.error_pos != 0 || percent.empty()) return fail(percent, "floating point");
  // Kept as a fraction of one: the default 10 is stored as 0.1.
  s.PercentMark = float(fraction.value / 100);
  s.DoubleSize = text("BUTTONS", "DOUBLESIZE", "0") == "1" ? 1 : 0;
  s.KbTopLeft = text("BUTTONS", "KBTOPLEFT", "0") == "1" ? 1 : 0;
  return true;
}

bool WriteIdentificationScript(const core::searec& record, const std::string& script_path,
                               float layout_factor, std::string* error) {
  int pages = 0;
  // The bound is tested first, so PageFiles is not asked for an entry past kPages. A blank entry
  // ends the list even if later ones are filled.
  while (pages < core::searec::kPages && !platform::Trim(record.PageFiles(pages + 1)).empty())
    ++pages;
  if (pages == 0) return true;
  std::string script;
  for (int i = 1; i <= pages; ++i) {
    // Page i gets line number 10·i, and the jump after it has no number of its own. Three pages of
    // which the first and third allow going back give 10 PAGE(1), a jump to 10, 20 PAGE(2), 30
    // PAGE(3), and a jump to 20.
    script += std::to_string(10 * i) + " PAGE(" + std::to_string(i) + ")\r\n";
    if (AllowsGoingBack(record.PageFiles(i), layout_factor)) {
      // The first page has none before it, so its button shows the same page again.
      script += "IF PREVP=1 THEN GOTO " + std::to_string(i == 1 ? 10 : 10 * (i - 1)) + "\r\n";
    }
  }
  return platform::WriteFileAtomic(script_path, script, error);
}

// A run over a single position can do without identification. In web mode that alone decides;
// otherwise the record must also have position mode 1 and either no identification pages or an
// empty slot 5. So a file run from 7 to 7 in mode 1 with slot 5 filled still shows its pages.
// Pages win over an identification session, which needs both a panel table and a session file.
RunPlan ChooseRunPlan(const core::searec& record, int32_t first_panelist, int32_t last_panelist,
                      bool web) {
  const bool one_position = first_panelist == last_panelist;
  if (web ? one_position
          : one_position && record.PositionMode() == 1 &&
                (!record.HasIdentificationPages() || record.IdentificationPages(5).empty())) {
    return RunPlan::kNoIdentification;
  }
  if (record.HasIdentificationPages()) return RunPlan::kIdentificationPages;
  if (!record.PanelTableName().empty() && !record.IdentificationSessionFile().empty()) {
    return RunPlan::kIdentificationSession;
  }
  return RunPlan::kNoIdentification;
}

namespace {

// The column a run finds its row by (a row whose "NS" is empty is free) and marks it
// taken with: without it every run takes the first row, and the session starts over
// with the same panelist for ever.
constexpr const char* kRowColumn = "NS";

// An empty text counts as blank. 0x1A is the end-of-file mark of old DOS text files, so a script
// holding just that has nothing to run.
bool OnlyBlanks(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1A') return false;
  }
  return true;
}

// The reason the unpacking gave for a refused member stored as `name` (either slash,
// a trailing one for a folder), in any letter case.
const RefusedMember* RefusedAs(const std::vector<RefusedMember>& refused,
                               const std::string& name_1252) {
  const std::string wanted = platform::Cp1252UpperCase(name_1252);
  for (const RefusedMember& member : refused) {
    // Entries are UTF-8 and the wanted name is 1252, so the entry is converted before comparing.
    std::string entry = platform::Utf8ToCp1252(member.entry);
    while (!entry.empty() && (entry.back() == '/' || entry.back() == '\\')) entry.pop_back();
    // Just the last part of the entry's path is compared, so a member refused in any subfolder
    // matches. The returned pointer points into `refused` and is good only while that vector is
    // unchanged.
    if (platform::Cp1252UpperCase(platform::WindowsFileName(entry)) == wanted) return &member;
  }
  return nullptr;
}

}  // namespace

std::string SessionStartError(const std::string& folder, const std::string& session_file_1252,
                              bool fresh, const std::vector<RefusedMember>& refused) {
  using platform::Cp1252ToUtf8;
  // The script and the results table share the session file's base name: TEST.sea leads to
  // TEST.ord and TEST.pfr.
  const std::string stem = core::StripExtension(platform::WindowsFileName(session_file_1252));
  const char* kept_in = fresh ? "the package" : "the session folder";

  const std::string script = stem + ".ord";
  const std::string script_shown = "The session script \"" + Cp1252ToUtf8(script) + "\"";
  std::optional<std::string> script_file;
  // False means the folder could not be searched. A search that finds nothing succeeds and leaves
  // the optional empty, which gets a different message below.
  if (!platform::LookInFolder(folder, script, script_file)) {
    return script_shown + " cannot be looked at in \"" + core::ShownPath(folder) +
           "\": " + std::strerror(errno);
  }
  std::string source;
  // A folder bearing the script's name counts as a missing script. If the unpacking refused the
  // member, its reason is told in place of the plain absence.
  if (!script_file || platform::FolderExists(folder + *script_file)) {
    if (const RefusedMember* member = RefusedAs(refused, script)) {
      return script_shown + " " + member->reason + ": the package cannot run";
    }
    return script_shown + " is not in " + kept_in;
  }
  if (!platform::ReadWholeFile(folder + *script_file, source)) {
    // Named by its path: the folder it is in, in the user's own letters, is part of why.
    return "The session script \"" + core::ShownPath(folder + *script_file) +
           "\" cannot be read: " + std::strerror(errno);
  }
  if (OnlyBlanks(source)) return script_shown + " is empty: the package cannot run";

  // The messages for a fresh package name the .frs template, which is what the package ships; the
  // lookup is for .pfr in both cases.
  const std::string results_shown = fresh
                                        ? "The results template \"" + Cp1252ToUtf8(stem) + ".frs\""
                                        : "The results table \"" + Cp1252ToUtf8(stem) + ".pfr\"";
  std::optional<std::string> results;
  if (!platform::LookInFolder(folder, stem + ".pfr", results)) {
    return results_shown + " cannot be looked at in \"" + core::ShownPath(folder) +
           "\": " + std::strerror(errno);
  }
  if (!results) return results_shown + " is not in " + kept_in;
  // Built from the name as found in the folder, then converted, because the table readers take
  // 1252 paths.
  const std::string results_1252 = platform::Utf8ToCp1252(folder + *results);
  core::tableheader header;
  try {
    core::ReadTableHeaderStrict(results_1252, header);
  } catch (const std::exception& e) {
    return results_shown + " cannot be read: " + MessageUtf8(e);
  }
  // A run keeps one value for each column, with the pages' own variables, in the value
  // array, and a row in one record buffer: a template past either fails mid-run.
  if (header.Columns() >= session::kValueArraySize) {
    return results_shown + " has " + std::to_string(header.Columns()) +
           " columns: a run keeps the values of its columns and of its pages' variables in " +
           std::to_string(session::kValueArraySize) + " places, so it holds fewer columns";
  }
  // A record exactly as long as the buffer still passes.
  if (core::RecordSize(header) > core::kRecordBufferSize) {
    return results_shown + " has records of " + std::to_string(core::RecordSize(header)) +
           " bytes, more than the " + std::to_string(core::kRecordBufferSize) +
           " a results row holds";
  }
  bool has_row_column = false;
  for (int32_t c = 1; c <= header.Columns(); ++c) {
    // The column must have a width, since one of width 0 could not hold the mark.
    if (core::TrimShortStr(header.Name(c)) == kRowColumn && header.Width(c) > 0) {
      has_row_column = true;
    }
  }
  if (!has_row_column) {
    return results_shown + " has no column " + kRowColumn +
           ", by which a run finds its row and marks it taken";
  }
  // A page file the unpacking refused would stop the run at its page: named here.
  if (!refused.empty()) {
    core::searec record;
    bool loaded = false;
    try {
      loaded = core::LoadSessionFile(session_file_1252, record);
    } catch (const std::exception&) {
      loaded = false;  // its reader's error is told where the session is loaded
    }
    // Testing `loaded` first keeps a record that was not read from being walked.
    for (int p = 1; loaded && p <= core::searec::kPages && !record.PageFiles(p).empty(); ++p) {
      const std::string page = platform::WindowsFileName(record.PageFiles(p));
      if (const RefusedMember* member = RefusedAs(refused, page)) {
        return "The page file \"" + Cp1252ToUtf8(page) + "\" " + member->reason +
               ": the package cannot run";
      }
    }
  }
  // Only a fresh table has to be empty: one from an earlier start may rightly hold the rows of its
  // runs.
  if (fresh) {
    const int32_t records = core::CountTableRecords(results_1252);
    if (records > 0) {
      return results_shown + " already holds " + std::to_string(records) +
             (records == 1 ? " record" : " records") +
             ": a package ships it empty, or its records would be delivered as this run's";
    }
  }
  return {};
}

std::string RefusedSessionError(const std::string& session_file_1252,
                                const std::vector<RefusedMember>& refused) {
  const std::string name = session_file_1252.empty() ? std::string(kParamFileName)
                                                     : platform::WindowsFileName(session_file_1252);
  const RefusedMember* member = RefusedAs(refused, name);
  if (!member) return {};
  return std::string(session_file_1252.empty() ? "The run parameters \"" : "The session file \"") +
         platform::Cp1252ToUtf8(name) + "\" " + member->reason + ": the package cannot run";
}

std::string ScriptLoadError(const std::string& script_name_1252, bool running,
                            const std::string& error_1252, int32_t error_line) {
  const std::string shown = "The session script \"" +
                            platform::Cp1252ToUtf8(platform::WindowsFileName(script_name_1252)) +
                            "\"";
  // A compile error is told even when `running` is true; without one, only a task that is not
  // running yields a message.
  if (!error_1252.empty()) {
    return shown + " cannot be compiled: " + platform::Cp1252ToUtf8(error_1252) + " (line " +
           std::to_string(error_line) + ")";
  }
  return running ? std::string() : shown + " cannot be loaded";
}

}  // namespace vorn::portable
