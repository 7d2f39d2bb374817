#pragma once
// Starting a run: the session's own settings file, the identification script written
// for a session with identification pages, and the plan of tasks (with or without an
// identification first).
#include <cstdint>
#include <string>

#include "core/sessionfile.h"
#include "core/state.h"
#include "portable/package_members.h"

namespace vorn::portable {

// The settings a session's RORERIRI.INI adds for the portable client's form (its menu
// texts come back in `texts`); a session without the file takes their defaults. False,
// with `error` (UTF-8, to show), when the file is there but cannot be read (naming it,
// with the system's reason), or when [COLORS] MAXIMUM or CURSOR, [SCALES] CURSORTIME or
// PERCENTMARK is not a number: the start is then abandoned.
struct SessionMenuTexts {
  std::string quit, run_session, stop_session, stop_send, pack_send, action, number_of_answers;
};
// The settings go into `state` (its Settings and ShowMediaPlayer).
[[nodiscard]] bool ReadSessionTerminalIni(core::SharedState& state, const std::string& folder,
                                          SessionMenuTexts& texts, std::string* error = nullptr);

// Writes the identification script for the pages of `record` (its PageFiles up to the
// first empty one, at most 250): "10·i PAGE(i)" and, after the line of a page that
// allows going back, "IF PREVP=1 THEN GOTO " + the previous page's line (10 for the
// first). Page files are read with `layout_factor`. Nothing is written for a record
// without pages; false, with `error` naming the file and the system's reason, when it
// cannot be written.
[[nodiscard]] bool WriteIdentificationScript(const core::searec& record,
                                             const std::string& script_path, float layout_factor,
                                             std::string* error = nullptr);

// Which tasks a run starts.
enum class RunPlan { kNoIdentification, kIdentificationPages, kIdentificationSession };
RunPlan ChooseRunPlan(const core::searec& record, int32_t first_panelist, int32_t last_panelist,
                      bool web);

// Why the session `session_file_1252` (a session file of `folder`) cannot serve a run,
// naming the member and what is wrong with it; empty when it can. The session script
// (session name + ".ord") must be there and hold more than blanks and line ends; the
// results table (session name + ".pfr", shipped as the template ".frs") must be there
// and have the column by which a run finds and marks its row ("NS"). `fresh`: the
// package was unpacked by this start, so the results table is still the template as
// shipped, which must hold no record (its records would be delivered as this run's).
// `refused`: the members the unpacking of this start refused, whose reason is told for
// the script.
std::string SessionStartError(const std::string& folder, const std::string& session_file_1252,
                              bool fresh, const std::vector<RefusedMember>& refused = {});
// Why the session file `session_file_1252` (param.dat's line 7; empty: param.dat names
// none) cannot be loaded, when the unpacking refused it or param.dat: the member and the
// reason (UTF-8). Empty when neither was refused.
std::string RefusedSessionError(const std::string& session_file_1252,
                                const std::vector<RefusedMember>& refused);

// The message for a session script that a task could not load or compile (the compiler's
// error and its line); empty when the task loaded it.
std::string ScriptLoadError(const std::string& script_name_1252, bool running,
                            const std::string& error_1252, int32_t error_line);

}  // namespace vorn::portable
