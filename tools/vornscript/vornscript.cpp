/*
 * Carries out the check and run commands within the calling process. VornscriptMain picks the
 * command from the arguments; both commands first go through Compile, which fills a Compilation
 * and prints its messages. Run then encodes the compiled script, loads it into a task and drives
 * it in slices until it stops. A ToolUserInterface stands in for the screen meanwhile, and a
 * SettingsScope puts the process-wide interface and data folders back on every return. The
 * Compilation outlives the run because its compiler turns the stopping address into a file and
 * line.
 */
#include "vornscript/vornscript.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/datafolders.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "script/builtin_table.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/tskdat2.h"

namespace vorn::vornscript {

// The fixed answers promised here are the ones ShowMessage gives, and the exit statuses are those
// of Check and Run, so a change there needs one here.
const char* const kUsage =
    "Usage: vornscript check FILE.ord\n"
    "       vornscript run [--time] FILE.ord\n"
    "\n"
    "check  Compiles the session script FILE as the terminal does (the files of its\n"
    "       USES lines are looked for beside it) and prints every compile message as\n"
    "       FILE:LINE: message, FILE being the script or the USES file that holds the\n"
    "       line. Lines count every line of their file from 1.\n"
    "\n"
    "run    Compiles FILE and runs it on the script machine without a screen, with the\n"
    "       generic built-ins. There is no session: the session's own built-ins (PAGE,\n"
    "       SYNC, MES, SET ...) do nothing. The script's files are confined to FILE's\n"
    "       folder: a name that leaves it fails as a missing file does.\n"
    "       A run-time error is printed as FILE:LINE: title: text and ends the run.\n"
    "  --time  prints the time the run took (compilation and loading left out) as\n"
    "       \"run time: W ms, CPU C ms\" on standard output: W the time that passed, C\n"
    "       the processor time the run used (which a loaded machine does not inflate).\n"
    "\n"
    "Nobody is at the screen, so the script's questions get a fixed answer:\n"
    "  message boxes (MESSAGEBOX and the like) are printed on standard error and\n"
    "    answered with Yes where they have a Yes button, Cancel for Retry/Cancel and\n"
    "    Cancel/Ignore boxes, and OK otherwise;\n"
    "  INPUT is answered as cancelled (\"!CANCELED\");\n"
    "  script dialogs (RUNDIALOG, EXECDIALOG) are refused: each closes at once, as\n"
    "    with its Cancel button (result 2);\n"
    "  EXECUTE opens nothing, and SENDMAIL finds no mail service (result -1).\n"
    "\n"
    "Compile messages, run-time errors and message boxes go to standard error.\n"
    "Exit status: 0 the script compiles (check) or ran to its end (run); 1 it does\n"
    "not compile or stopped on a run-time error; 2 bad arguments or a file that\n"
    "cannot be read.\n";

namespace {

namespace fs = std::filesystem;

// Message boxes on standard error with the fixed answers of kUsage. A run-time error's
// box is kept instead, to be printed with the line it stopped at.
class ToolUserInterface : public platform::UserInterface {
 public:
  explicit ToolUserInterface(std::ostream& err) : err_(err) {}

  int ShowMessage(platform::MessageKind kind, platform::MessageButtons buttons,
                  const std::string& text, const std::string& title) override {
    // Both the kind and the title must match; any other error box is printed and answered like the
    // rest. The title is compared as a prefix, so text after the translated heading is kept with
    // it.
    if (kind == platform::MessageKind::kError &&
        title.starts_with(core::TranslateText(script::kRunTimeErrorTitle))) {
      run_time_error = title + ": " + text;
      return platform::kResultOk;
    }
    // OK stands for every button set the switch does not name.
    int answer = platform::kResultOk;
    const char* name = "OK";
    switch (buttons) {
      case platform::MessageButtons::kYesNo:
      case platform::MessageButtons::kYesNoCancel:
      case platform::MessageButtons::kYesNoAll:
        answer = platform::kResultYes;
        name = "Yes";
        break;
      case platform::MessageButtons::kRetryCancel:
      case platform::MessageButtons::kCancelIgnore:
        answer = platform::kResultCancel;
        name = "Cancel";
        break;
      default:
        break;
    }
    err_ << "message box \"" << platform::Cp1252ToUtf8(title)
         << "\": " << platform::Cp1252ToUtf8(text) << " [" << name << "]\n";
    return answer;
  }
  void Beep(unsigned) override {}

  // Set by ShowMessage while a slice runs and read by Run once the slice has failed, since only
  // then is the address looked up. A later error box would replace the text.
  std::string run_time_error;  // Windows-1252, empty: none shown

 private:
  std::ostream& err_;
};

// The process-wide settings a command changes, put back when it ends.
class SettingsScope {
 public:
  // Reads the current interface and folders before installing the new interface. The ui passed in
  // must outlive this object, so callers declare it first: destruction in reverse order then
  // restores the old interface while ui still exists.
  explicit SettingsScope(platform::UserInterface& ui)
      : ui_(&platform::CurrentUserInterface()), folders_(core::DataFolders().AllowedFolders()) {
    platform::SetUserInterface(&ui);
  }
  ~SettingsScope() {
    platform::SetUserInterface(ui_);
    core::SetDataFolders(folders_);
  }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

 private:
  platform::UserInterface* ui_;
  std::vector<std::string> folders_;
};

// The script compiled as a task would compile it, with the task-level built-ins.
struct Compilation {
  std::string path;    // as given
  std::string folder;  // its folder, absolute
  // Kept after compilation because it holds the messages and, for Run, the mapping from addresses
  // to source places.
  script::Bcomp compiler;
  script::CompiledScript compiled;
  bool ok = false;
};

// "FILE:LINE" of a place: the script itself or a USES file beside it.
std::string Where(const Compilation& c, const script::Bcomp::SourcePlace& place) {
  std::string file = c.path;
  if (!place.file.empty()) {
    const fs::path given(c.path);
    // With the script given as "work/a.ord", a place in "b.ord" becomes "work/b.ord"; with plain
    // "a.ord" it stays "b.ord".
    file = (given.has_parent_path() ? given.parent_path() / place.file : fs::path(place.file))
               .string();
  }
  return file + ":" + std::to_string(place.line);
}

// Compiles the script; prints its messages. False when the file cannot be read.
bool Compile(Compilation& c, std::ostream& err) {
  std::string source;
  if (!platform::ReadWholeFile(c.path, source)) {
    err << "vornscript: cannot read " << c.path << "\n";
    return false;
  }
  std::error_code ec;
  // Made absolute before the parent is taken, since a bare "a.ord" has an empty parent path.
  c.folder = fs::absolute(fs::path(c.path), ec).parent_path().string();
  script::InstallGenericBuiltins();
  // The task-level built-ins after the base set, as a task's load registers them.
  c.compiler.AddBuiltins(script::GenericBuiltins().names);
  c.ok = c.compiler.CompileText(source, c.compiled, c.folder);
  // Messages are printed whether or not compilation succeeded; c.ok alone tells the outcome, and
  // the true returned below means only that the file was read.
  for (const script::Bcomp::CompileMessage& m : c.compiler.Messages()) {
    err << Where(c, m.place) << ": " << platform::Cp1252ToUtf8(m.text) << "\n";
  }
  return true;
}

int Check(const std::string& path, std::ostream& err) {
  ToolUserInterface ui(err);
  SettingsScope settings(ui);
  Compilation c;
  c.path = path;
  if (!Compile(c, err)) return 2;
  return c.ok ? 0 : 1;
}

// The processor time of the process so far, user and system, in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // For example, 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int Run(const std::string& path, bool time, std::ostream& out, std::ostream& err) {
  ToolUserInterface ui(err);
  SettingsScope settings(ui);
  Compilation c;
  c.path = path;
  if (!Compile(c, err)) return 2;
  if (!c.ok) return 1;

  // Set before the task loads and runs; the destructor of settings undoes it.
  core::SetDataFolders({c.folder});
  script::tskdat2 task;
  task.CurrentFolder = c.folder;
  const std::string name = platform::Utf8ToCp1252(fs::path(path).filename().string());
  if (!task.LoadCompiled(script::EncodeCompiledScript(c.compiled), name)) {
    err << "vornscript: " << platform::Cp1252ToUtf8(task.LastScriptError) << "\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  // Both clocks start after loading. Time slept in a DELAY counts in the elapsed time but hardly
  // in the processor time.
  const double cpu_start = ProcessCpuMs();
  bool failed = false;
  while (task.Running && !task.Held) {
    const script::tskdat2::SliceResult slice = task.RunSlice(1 << 20);
    if (!slice.ok) {
      failed = true;
      break;
    }
    // A DELAY: nothing to do until its end.
    const double deadline = task.WakeDeadline();
    const double now = core::MsClock();
    // A negative deadline means no wait. The extra millisecond carries the clock past the
    // deadline, as a time equal to it still counts as waiting: deadline 500 and now 480 sleep 21
    // ms, to about 501.
    if (task.Running && deadline >= 0 && now <= deadline) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(deadline - now + 1));
    }
  }
  // Taken before the error is printed and the task disposed of, so neither is counted.
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const double cpu = ProcessCpuMs() - cpu_start;
  if (failed) {
    // The failing instruction ends just before pc.
    err << Where(c, c.compiler.PlaceOfAddress(task.pc - 1)) << ": "
        << platform::Cp1252ToUtf8(ui.run_time_error) << "\n";
  }
  task.Dispose();
  if (time) {
    char text[64];
    std::snprintf(text, sizeof text, "run time: %.3f ms, CPU %.3f ms\n", took.count(), cpu);
    out << text;
  }
  return failed ? 1 : 0;
}

}  // namespace

int VornscriptMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  if (args.size() == 2 && args[0] == "check") return Check(args[1], err);
  if (!args.empty() && args[0] == "run") {
    // The option is accepted only between the command and the file: "run a.ord --time" falls
    // through to the usage text and status 2.
    const bool time = args.size() == 3 && args[1] == "--time";
    if (args.size() == 2 || time) return Run(args.back(), time, out, err);
  }
  err << kUsage;
  return 2;
}

}  // namespace vorn::vornscript
