#pragma once
// A whole session run without a window: what the portable client does in file mode
// (unpack the package into its session folder, read param.dat, start the session task,
// run the scheduler, deliver the result package when the run ends), with the scripted
// panelist of the test kit in place of the main form's page cycle. Everything between
// the two is the product's own code: compiler, scheduler, session task, page sender,
// Mailbox, page-message decoder, reply encoder, reply reader, results table,
// checkpoints and journal.
//
// Time is a fake clock that moves on 1 ms at every read (so that the page sender's short
// busy wait ends) and jumps to whenever the scheduler next has work: the 500 ms reply
// poll and the panelist's time on a page cost nothing. The wall clock is fixed as well
// (kRunWallClock), so that the dates the run writes into the results row are the same on every run.
//
// A run can be paused after a number of answered pages, as the client's pause does it:
// the task takes the reply in the Mailbox, stops, and paused.txt is left in the session
// folder. A later start resumes any run whose session folder holds the main task's
// checkpoint (see kResumeRule).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/clock.h"

namespace vorn::autorun {

struct Options {
  std::string package;   // the session package (".spo")
  std::string work_dir;  // the work folder; the session folder is made inside it
  // The folder the terminal's delivery stores the result package in, in place of the one
  // its delivery mode names; empty: the work folder.
  std::string out_dir;
  // Pause the run once the panelist has answered this many pages in this start (0:
  // never).
  int32_t stop_after = 0;
  // When set, every page message and every reply of the run are written there as
  // numbered files (kDumpRule).
  std::string dump_dir;
  // The panelist goes back once from each page after the first (kPanelistRule).
  bool go_back = false;
  std::string terminal_name = "AUTORUN";
  std::string terminal_code = "0000000000000001";
  // Scheduler passes after which a run that does not end is abandoned.
  int64_t max_passes = 10'000'000;
  // Told each time the panelist has answered a page, with the pages answered so far in
  // this start (the benchmark reads its counters there).
  std::function<void(int pages)> on_answer;
  // Seconds of real time after which a run that does not end is stopped (0: none).
  int64_t max_seconds = 0;
  // The terminal's caps: what the package may unpack to, what its scripts may write.
  int64_t max_package_bytes = core::kDefaultMaxPackageBytes;
  int64_t script_file_budget = core::kDefaultScriptFileBudget;
  // The terminal's debug log on, as DEBUG=1 of VORNP.INI's [GENERAL] puts it
  // ($XDG_STATE_HOME/vorn/<program>.log).
  bool debug_log = false;
};

enum class Outcome {
  kFinished,  // the run ended and the result package was written
  kPaused,    // stopped after `stop_after` pages; a later start resumes it
  kFailed,    // see `error`
};

struct Report {
  Outcome outcome = Outcome::kFailed;
  std::string session_folder;
  std::string result_package;  // kFinished: the package delivered
  bool resumed = false;        // the start resumed a run from its checkpoint
  int pages = 0;               // pages the panelist answered in this start
  std::string error;
  std::vector<std::string> messages;  // message boxes the run showed (UTF-8)
};

// The date and time the fake wall clock gives: 15 March 2024, 09:30:00.
constexpr platform::LocalTime kRunWallClock{2024, 3, 15, 9, 30, 0, 0};

// How a start decides between a fresh run and a resumed one.
extern const char* const kResumeRule;
// What --dump writes.
extern const char* const kDumpRule;

// Runs (or resumes) the package until the run ends or pauses. `shared` is the process's
// shared state, reset first, so runs may follow one another in one process.
Report RunSessionPackage(core::SharedState& shared, const Options& options);

}  // namespace vorn::autorun
