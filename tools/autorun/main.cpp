// autorun: runs a session package headless, from its first page to its result package,
// with a scripted panelist. A test tool: not installed, not part of the product.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "autorun/headless_run.h"
#include "platform/files.h"
#include "session/checkpoint.h"
#include "support/scripted_panelist.h"

namespace {

// Reads the command line into an Options, arms the test hooks it asks for, runs the session once
// through RunSessionPackage and turns the Report into output and an exit status. The hooks act on
// the whole process and keep their state in statics, so each is armed before the run starts and
// stays in force until the process ends. After the run the file call counts are written first,
// then the call to be failed is checked to have been reached, and only then does the outcome
// decide the status. A finished run prints its package's path to stdout; its messages and errors
// go to stderr.
constexpr const char* kUsage =
    "Usage: autorun PACKAGE --work FOLDER [--out FOLDER] [--stop-after N] [--go-back]\n"
    "               [--dump FOLDER] [--terminal-name NAME] [--terminal-code CODE]\n"
    "               [--max-seconds N] [--max-package-mb N] [--script-file-mb N]\n"
    "               [--debug-log]\n"
    "\n"
    "Runs the session package PACKAGE (\".spo\") without a window, as the portable\n"
    "client runs it in file mode: the package is unpacked into the session folder\n"
    "FOLDER/<package name>/, the session script is compiled and run by the session\n"
    "task, each page goes through the Mailbox to the terminal's page decoder, a\n"
    "scripted panelist answers it, the reply encoder hands the answers back, and when\n"
    "the run ends the terminal's own file-mode delivery stores the result package\n"
    "<package>_<block>_<repetition>_<terminal>.rpo into --out (default: the work\n"
    "folder), in place of the folder param.dat's delivery mode names, and its path is\n"
    "printed. As in the terminal, it never writes over an earlier package: a taken\n"
    "name gets the next free number (\"<name> (2).rpo\"); in delivery mode 3 the\n"
    "terminal's \"Replace ?\" is answered no and the run fails; a mode that mails its\n"
    "results (1) delivers nothing here and the run fails.\n"
    "\n"
    "  --stop-after N        pause once N pages are answered in this start, as the\n"
    "                        client's pause does (the task takes the reply, stops,\n"
    "                        paused.txt is written); a later start resumes the run\n"
    "  --go-back             the panelist goes back once from each page after the first\n"
    "                        (\"Previous page\" the first time the page is shown), then\n"
    "                        goes on, identification pages included; a page shown\n"
    "                        again keeps what it shows and is answered only where it\n"
    "                        shows nothing (a name not chosen, a password, which starts\n"
    "                        empty). The run ends with the row of a run straight through\n"
    "  --dump FOLDER         write every page message and every reply of the run into\n"
    "                        FOLDER as numbered files, and the pages shown in order\n"
    "                        (see below)\n"
    "  --terminal-name NAME  the terminal's name (default AUTORUN)\n"
    "  --terminal-code CODE  the terminal's code (default 0000000000000001)\n"
    "  --max-seconds N       stop a run that has not ended after N seconds of real\n"
    "                        time (a script that loops for ever), as a failure\n"
    "  --max-package-mb N    the terminal's cap on what the package unpacks to\n"
    "                        (setting MAXPACKAGEMB, default 1024)\n"
    "  --script-file-mb N    the terminal's budget for what the session's scripts\n"
    "                        write to files (setting SCRIPTFILEMB, default 256)\n"
    "  --debug-log           the terminal's debug log on, as DEBUG=1 of VORNP.INI puts\n"
    "                        it ($XDG_STATE_HOME/vorn/autorun.log)\n"
    "  --die-after-cpu NS    crash tests: the process kills itself with SIGKILL once\n"
    "                        it has used NS nanoseconds of CPU time\n"
    "  --die-at-fault N      crash tests: the process kills itself with SIGKILL at the\n"
    "                        N-th crash-test point it passes (inside every checkpoint,\n"
    "                        journal and results write, and before the rename of every\n"
    "                        file replaced atomically)\n"
    "  --fail-file-call KIND:N[:TIMES]  failing-disk tests: the N-th file call of\n"
    "                        KIND (open, read, write, sync, rename, truncate or\n"
    "                        look: a stat whose answer matters) the process makes\n"
    "                        fails with EIO, and the TIMES - 1 calls of\n"
    "                        that kind after it too (default 1: once); a process that\n"
    "                        never makes the N-th exits with status 4\n"
    "  --count-file-calls FILE  failing-disk tests: once the run has ended, how many\n"
    "                        file calls of each kind it made is written to FILE, a\n"
    "                        line \"KIND N\" a kind\n"
    "  --sync-log FILE       power-cut tests: every sync the run makes is appended to\n"
    "                        FILE as a line \"DEVICE INODE FOLDER SIZE WHOLE PATH\"\n"
    "                        (FOLDER 1 for a folder's names, WHOLE 1 for the whole\n"
    "                        file system, PATH the name the descriptor has then)\n"
    "\n"
    "Time runs on a fake clock (the 500 ms reply poll costs nothing); the wall clock\n"
    "stands at 15/03/2024 09:30:00. Block and repetition are the first the package\n"
    "allows. Every message box ends the run as a failure. A session of several\n"
    "panelists runs until every panelist has had his run; one that identifies its\n"
    "panelists first (identification pages, or an identification session with its\n"
    "panel table) has each of them identify himself before his run.\n"
    "\n"
    "Exit status: 0 the run ended and the result package was written; 3 the run was\n"
    "paused (--stop-after); 1 the run failed; 2 bad arguments; 4 the call of\n"
    "--fail-file-call was never made.\n";

// Arms a SIGKILL for when the process has used `ns` nanoseconds of CPU time.
bool DieAfterCpuTime(int64_t ns) {
  // The kernel sends SIGKILL itself when the timer runs out. That signal cannot be caught or
  // blocked, so the process stops wherever it is, with no destructor run and no stream flushed.
  // The clock counts the CPU time of all the process's threads, so time spent waiting does not
  // bring the end nearer.
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) return false;
  struct itimerspec when {};
  // timer_settime refuses a tv_nsec of a whole second or more, hence the split: 2'500'000'000 ns
  // becomes 2 s and 500'000'000 ns.
  when.it_value.tv_sec = time_t(ns / 1'000'000'000);
  when.it_value.tv_nsec = long(ns % 1'000'000'000);
  // An it_value of zero would disarm the timer instead of firing it at once, so 0 ns is raised to
  // 1 ns. The interval stays zero: the timer fires a single time.
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  return ::timer_settime(timer, 0, &when, nullptr) == 0;
}

// Arms a SIGKILL at the n-th crash-test point passed.
bool DieAtFault(int64_t n) {
#ifdef VORN_FAULT_INJECTION
  // Static, because the hooks run long after this function has returned, and because a lambda may
  // use statics without capturing them.
  static int64_t passed = 0;
  static int64_t target = 0;
  target = n;
  // Counts first and compares for equality: with a target of 3 the first two points pass and the
  // third kills. The one counter serves both hooks below, so N counts checkpoint, journal, results
  // and rename points together, in the order the run meets them.
  auto point = [](const char*) {
    if (++passed == target) ::kill(::getpid(), SIGKILL);
  };
  vorn::session::SetFaultHookForTesting(point);
  // This hook is handed a path, which the count has no use for; the wrapper drops it. The copy of
  // `point` it holds still moves the same static counter.
  vorn::platform::SetBeforeRenameHookForTesting([point](const std::string&) { point(""); });
  return true;
#else
  (void)n;
  return false;
#endif
}

#ifdef VORN_FAULT_INJECTION
// A whole number above 0, all of `text`.
bool CountAbove0(std::string_view text, uint64_t& n) {
  // from_chars skips no blanks, takes no sign for an unsigned number and stops at the first
  // character that is not a digit. Comparing `end` with the end of the text therefore refuses
  // "3x", while empty text and a number too large for 64 bits come back as an error in `ec`.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= 1;
}
#endif

// Arms the failures of --fail-file-call ("KIND:N" or "KIND:N:TIMES"); false when the text
// names none, or the build has no fault injection.
bool FailFileCall(std::string_view text, vorn::platform::FileCall& kind, uint64_t& n) {
#ifdef VORN_FAULT_INJECTION
  // "write:3:2" splits into the name "write", the number "3" and the times "2"; "write:3" has no
  // second colon and keeps the times at "1". The pieces are views into the caller's text, nothing
  // is copied.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, colon);
  std::string_view number = text.substr(colon + 1), times_text = "1";
  if (const size_t second = number.find(':'); second != std::string_view::npos) {
    // Taken before `number` is shortened on the next line, which cuts off the part this one reads.
    times_text = number.substr(second + 1);
    number = number.substr(0, second);
  }
  bool known = false;
  // The `!known` in the condition ends the loop before `kind` can be overwritten, so it keeps the
  // kind that matched. Without a match it is left at the last kind tried, which does no harm as
  // the function then returns false.
  for (int k = 0; k < vorn::platform::kFileCallKinds && !known; ++k) {
    kind = vorn::platform::FileCall(k);
    known = name == vorn::platform::FileCallName(kind);
  }
  uint64_t times = 0;
  // Name, number and times must all be good before anything is armed; `n` may already have been
  // written when false is returned.
  if (!known || !CountAbove0(number, n) || !CountAbove0(times_text, times)) return false;
  vorn::platform::FailFileCallForTesting(kind, n, EIO, times);
  return true;
#else
  (void)text, (void)kind, (void)n;
  return false;
#endif
}

// Writes how many calls of each kind the process made (see --count-file-calls), through
// the C library's stream: no failure that --fail-file-call left armed can stop it.
bool WriteCallCounts(const std::string& path) {
  std::string lines;
  for (int k = 0; k < vorn::platform::kFileCallKinds; ++k) {
    const auto kind = vorn::platform::FileCall(k);
    lines += std::string(vorn::platform::FileCallName(kind)) + " " +
             std::to_string(vorn::platform::FileCallCount(kind)) + "\n";
  }
  // "w" empties an earlier file, so the counts are those of this process alone; "e" opens it
  // close-on-exec.
  std::FILE* file = std::fopen(path.c_str(), "we");
  if (!file) return false;
  const bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too: the lines may still be in the stream's buffer, and a full disk then shows
  // only when closing flushes them.
  return std::fclose(file) == 0 && written;
}

// Appends a line to `path` for every sync made (see --sync-log).
bool LogSyncs(const std::string& path) {
#ifdef VORN_FAULT_INJECTION
  // Static so that the observer, a lambda without captures, can reach the descriptor. It is left
  // open for the rest of the process, as syncs may come at any time.
  static int log = -1;
  // Appending lets several starts of one run, a killed one and the one that resumes it, share a
  // single log in order.
  log = vorn::platform::OpenFile(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return false;
  vorn::platform::SetSyncObserverForTesting([](int fd, bool whole) {
    struct stat st {};
    // A sync whose descriptor cannot be looked up leaves no line.
    if (::fstat(fd, &st) != 0) return;
    // The name tells a file from an earlier one, since removed, whose inode it was given.
    char name[PATH_MAX] = {};
    // The kernel's link for an open descriptor gives its present path, after any rename, and adds
    // " (deleted)" once the file has been unlinked.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not end the name with a zero. The buffer starts zeroed and its last byte is
    // held back, so even a path that fills it stays a proper string.
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    char line[PATH_MAX + 128];
    // The five numbers, their spaces and the newline take at most 68 characters, so the 128 beyond
    // PATH_MAX hold them next to the longest name. snprintf returns the length it wanted, which
    // lets the test below tell a cut line from a whole one.
    const int n = std::snprintf(
        line, sizeof line, "%llu %llu %d %lld %d %s\n", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino), S_ISDIR(st.st_mode) ? 1 : 0,
        static_cast<long long>(st.st_size), whole ? 1 : 0, length > 0 ? name : "?");
    // Written whole before the process can die at its next point.
    if (n > 0 && size_t(n) < sizeof line) (void)!::write(log, line, size_t(n));
  });
  return true;
#else
  (void)path;
  return false;
#endif
}

// Returns the status for bad arguments, so that a caller can leave main with `return Usage(...)`.
// `why` is only read during the call, which is why text built on the spot may be passed; null
// prints the usage alone.
int Usage(const char* why) {
  if (why) std::fprintf(stderr, "autorun: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

// Arguments are read from left to right, and an option given twice keeps its last value. The crash
// and disk test options are only noted in the loop and armed after it, so a mistake further along
// the line ends in Usage with nothing armed.
int main(int argc, char** argv) {
  vorn::autorun::Options options;
  // -1 stands for "not given", since 0 is a valid CPU time.
  int64_t die_after_ns = -1;
  int64_t die_at_fault = -1;
  std::string sync_log;
  std::string fail_call;
  std::string call_counts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // read it again as an option. It is taken as it stands, even with a leading dash. At the end
    // of the line it returns false and leaves `out` as it was.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    // Answered as soon as it is met: what follows on the line is not looked at, and no package is
    // needed. The resume, dump and panelist rules are printed from the code that owns them, so
    // that the help has no second copy to keep in step.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(vorn::autorun::kResumeRule, stdout);
      std::fputs("\n", stdout);
      std::fputs(vorn::autorun::kDumpRule, stdout);
      std::fputs("\n", stdout);
      std::fputs(vorn::testkit::kPanelistRule, stdout);
      return 0;
    } else if (arg == "--work") {
      if (!value(options.work_dir)) return Usage("--work needs a folder");
    } else if (arg == "--out") {
      if (!value(options.out_dir)) return Usage("--out needs a folder");
    } else if (arg == "--go-back") {
      options.go_back = true;
    } else if (arg == "--debug-log") {
      options.debug_log = true;
    } else if (arg == "--dump") {
      if (!value(options.dump_dir)) return Usage("--dump needs a folder");
    } else if (arg == "--terminal-name") {
      if (!value(options.terminal_name)) return Usage("--terminal-name needs a name");
    } else if (arg == "--terminal-code") {
      if (!value(options.terminal_code)) return Usage("--terminal-code needs a code");
    } else if (arg == "--max-seconds" || arg == "--max-package-mb" || arg == "--script-file-mb") {
      int64_t n = 0;
      if (!value(text)) return Usage((std::string(arg) + " needs a number").c_str());
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      // The upper bound keeps the shifts below in range: 1048576 << 20 is 2^40 bytes, far inside
      // an int64_t. For --max-seconds the same bound comes to about 12 days.
      if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > (1 << 20)) {
        return Usage((std::string(arg) + " needs a number from 1 to 1048576").c_str());
      }
      if (arg == "--max-seconds") {
        options.max_seconds = n;
      } else if (arg == "--max-package-mb") {
        // Megabytes of 2^20 bytes: 1024 becomes 1'073'741'824.
        options.max_package_bytes = n << 20;
      } else {
        options.script_file_budget = n << 20;
      }
    } else if (arg == "--stop-after") {
      if (!value(text)) return Usage("--stop-after needs a number");
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.stop_after);
      // 0 is refused because Options uses it for "never pause". The number is read straight into
      // an int32_t, so 3000000000 is out of range and refused as well.
      if (ec != std::errc() || end != text.data() + text.size() || options.stop_after < 1) {
        return Usage("--stop-after needs a number above 0");
      }
    } else if (arg == "--die-after-cpu") {
      if (!value(text)) return Usage("--die-after-cpu needs a number");
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), die_after_ns);
      if (ec != std::errc() || end != text.data() + text.size() || die_after_ns < 0) {
        return Usage("--die-after-cpu needs a number of nanoseconds");
      }
    } else if (arg == "--fail-file-call") {
      if (!value(fail_call)) return Usage("--fail-file-call needs KIND:N");
    } else if (arg == "--count-file-calls") {
      if (!value(call_counts)) return Usage("--count-file-calls needs a file");
    } else if (arg == "--sync-log") {
      if (!value(sync_log)) return Usage("--sync-log needs a file");
    } else if (arg == "--die-at-fault") {
      if (!value(text)) return Usage("--die-at-fault needs a number");
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), die_at_fault);
      if (ec != std::errc() || end != text.data() + text.size() || die_at_fault < 1) {
        return Usage("--die-at-fault needs a number above 0");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      // Tested after all the known options, so anything else with a leading dash is taken for a
      // mistyped option. A package whose name starts with one can be given as "./-name.spo".
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else if (options.package.empty()) {
      options.package = arg;
    } else {
      return Usage("one package at a time");
    }
  }
  if (options.package.empty()) return Usage("no package given");
  if (options.work_dir.empty()) return Usage("no work folder given (--work)");
  // Status 1 and not 2: the arguments are in order, but a build without VORN_FAULT_INJECTION
  // cannot do what they ask.
  if (die_at_fault >= 1 && !DieAtFault(die_at_fault)) {
    std::fputs("autorun: this build has no crash-test points (VORN_FAULT_INJECTION)\n", stderr);
    return 1;
  }
  // The kind is only a starting value that FailFileCall replaces. `failing_call` is what tells
  // whether a failure was armed: it stays 0 without the option, and the check after the run relies
  // on that.
  vorn::platform::FileCall failing_kind = vorn::platform::FileCall::kWrite;
  uint64_t failing_call = 0;
  if (!fail_call.empty() && !FailFileCall(fail_call, failing_kind, failing_call)) {
    return Usage(
        "--fail-file-call needs KIND:N[:TIMES] (open, read, write, sync, rename, truncate or "
        "look; N and TIMES above 0) "
        "and a build with crash-test points");
  }
  if (!sync_log.empty() && !LogSyncs(sync_log)) {
    std::fputs(
        "autorun: the sync log cannot be written (or this build has no crash-test "
        "points)\n",
        stderr);
    return 1;
  }
  // Armed last, right before the run: the timer counts from this call, so the CPU time spent on
  // the arguments is not part of it.
  if (die_after_ns >= 0 && !DieAfterCpuTime(die_after_ns)) {
    std::fputs("autorun: no CPU-time timer for --die-after-cpu\n", stderr);
    return 1;
  }

  const vorn::autorun::Report report =
      vorn::autorun::RunSessionPackage(vorn::core::State(), options);
  for (const std::string& m : report.messages) std::fprintf(stderr, "message: %s\n", m.c_str());
  // Written before any status is decided, so that paused and failed runs leave their counts too.
  // If the file cannot be written the exit status is 1, even for a run that finished.
  if (!call_counts.empty() && !WriteCallCounts(call_counts)) {
    std::fprintf(stderr, "autorun: the file call counts cannot be written to %s: %s\n",
                 call_counts.c_str(), std::strerror(errno));
    return 1;
  }
  // Comes before the outcome, so status 4 wins over a finished, paused or failed run. With
  // write:50 and a run of 30 writes, 30 is below 50 and the failure never took place, so the
  // outcome says nothing about it. A test that raises N step by step can stop here.
  if (failing_call > 0 && vorn::platform::FileCallCount(failing_kind) < failing_call) {
    std::fprintf(stderr, "autorun: the run made %llu %s calls, not %llu\n",
                 static_cast<unsigned long long>(vorn::platform::FileCallCount(failing_kind)),
                 vorn::platform::FileCallName(failing_kind),
                 static_cast<unsigned long long>(failing_call));
    return 4;
  }
  switch (report.outcome) {
    case vorn::autorun::Outcome::kFinished:
      // The path stands alone on stdout, so a script can take the output as the package's name.
      std::printf("%s\n", report.result_package.c_str());
      return 0;
    case vorn::autorun::Outcome::kPaused:
      std::fprintf(stderr, "autorun: paused after %d pages in %s\n", report.pages,
                   report.session_folder.c_str());
      return 3;
    // Leaves the switch for the error line and status 1 below it.
    case vorn::autorun::Outcome::kFailed:
      break;
  }
  std::fprintf(stderr, "autorun: %s\n", report.error.c_str());
  return 1;
}
