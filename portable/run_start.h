#pragma once
// Starting a run: the session's own settings file, the identification script written
// for a session with identification pages, and the plan of tasks (with or without an
// identification first).
#include <cstdint>
#include <string>

#include "core/sessionfile.h"

namespace vorn::portable {

// The settings a session's RORERIRI.INI adds for the portable client's form (its menu
// texts come back in `texts`). False, with `error` (the conversion error to show), when
// [COLORS] MAXIMUM or CURSOR, [SCALES] CURSORTIME or PERCENTMARK is not a number: the
// start is then abandoned.
struct SessionMenuTexts {
  std::string quit, run_session, stop_session, stop_send, pack_send, action, number_of_answers;
};
[[nodiscard]] bool ReadSessionTerminalIni(const std::string& folder, SessionMenuTexts& texts,
                                          std::string* error = nullptr);

// Writes the identification script for the pages of `record` (its PageFiles up to the
// first empty one, at most 250): "10·i PAGE(i)" and, after the line of a page that
// allows going back, "IF PREVP=1 THEN GOTO " + the previous page's line (10 for the
// first). Nothing is written for a record without pages; false when the file cannot
// be written.
[[nodiscard]] bool WriteIdentificationScript(const core::searec& record,
                                             const std::string& script_path);

// Which tasks a run starts.
enum class RunPlan { kNoIdentification, kIdentificationPages, kIdentificationSession };
RunPlan ChooseRunPlan(const core::searec& record, int32_t first_panelist, int32_t last_panelist,
                      bool web);

}  // namespace vorn::portable
