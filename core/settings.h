#pragma once
// Readers of the terminal's settings files: VORNP.INI and a session's RORERIRI.INI.
// Texts are Windows-1252 bytes; file names are Linux paths (the ini file's own name is
// found without regard to letter case, as on Windows).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/terminal_settings.h"
#include "platform/ini.h"

namespace vorn::core {

// A settings file (VORNP.INI, a session's RORERIRI.INI) for its readers: a missing file
// reads as empty, every key then at its default, as the Windows readers take it. A file
// that is there but cannot be opened or read raises EFileFault, naming the file with the
// system's reason: its settings are never replaced by the defaults without a word.
platform::IniData LoadSettingsFile(const std::string& path);

// Fills State().Settings from one file with the private-profile reader. An empty
// name means RootDir + "VORNP.INI". With set_menu_captions = 1 the six [UI] menu
// texts are also read into Settings.Menu* (the caller then puts them on its menu);
// otherwise those fields are left alone. A missing file gives every key its default; an
// unreadable one raises EFileFault (LoadSettingsFile) and changes nothing.
// A malformed whole number gives its key the default and one debug-log line naming
// the file, the section and the key; the read goes on.
void ReadTerminalIni(const std::string& file_name, uint8_t set_menu_captions);

// The same read from an already loaded file; `file_name` names it in the debug log, and
// the [UI] WAIT and READY files are looked for in its folder, RootDir and ProgramDir.
void ReadTerminalIni(const platform::ProfileFile& ini, const std::string& file_name,
                     uint8_t set_menu_captions, TerminalSettings& settings);

// "name,size,colour[,style words...]" to a new font, or nothing when the text has fewer
// than two fields or a size that is not above 0.
FontRef ParseFontSpec(std::string_view spec);

// The field reader both programs share: over `font` as it stands, field 1 sets the face,
// field 2 the size (the reading stops after a size that is not above 0), field 3 the
// colour, every further field a style word (FSBOLD or BOLD, ... in any case). Returns the
// number of fields read.
int ReadFontSpecFields(std::string_view spec, FontSpec& font);

// DebugEnabled from ProgramDir + "VORNP.INI" [GENERAL] DEBUG (kept when absent, and when
// the file cannot be read: the switch only decides whether a program that is ending
// before its start, which reads the file again and tells why it cannot, logs why).
void ReadDebugSwitch();

// DebugEnabled and captions 3 to 28 from ProgramDir + "VORNP.INI" [UI], then from
// TerminalIniDir + "RORERIRI.INI" [TERMINALS]. A "!W" value with a group that is not
// hexadecimal raises VornError; the captions read before it keep their new values. A file
// that cannot be read raises EFileFault (LoadSettingsFile).
void ReadUiCaptions();

// "!W" + groups of four hexadecimal digits (one UTF-16 unit each; a short rest is
// ignored; a bad group raises VornError); any other text from code page 1252.
std::u16string DecodeWideShortText(std::string_view text);
// One leading and one trailing double quote removed when present.
std::u16string StripQuotesW(std::u16string_view text);

}  // namespace vorn::core
