// Start to first page: the CPU time (user + system, every thread) that `vornp` uses from
// its start until the first page of the demonstration package has been painted, each
// start a first one (a new home and work folder: the package is unpacked and its script
// compiled). Side by side, the floor that Qt itself sets on this machine: a bare Qt
// Widgets program (this one, started again) showing a maximised window with a label,
// measured the same way. The terminal reports its figure through VORN_STARTUP_PROBE
// and ends at once; so does the bare window. Run interleaved, eleven turns each (one
// start's figure varies by a third on a loaded machine); the ratio is that of the
// medians. The load average is in the header above.
// Without a display (DISPLAY and WAYLAND_DISPLAY unset) both draw offscreen, which
// loads less than a real display: start an X server for the figure that counts
// (Xvfb -noreset: an X server that resets when its last client leaves refuses the next
// start now and then).
// Goal: under 0.4 s of CPU.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/startup_probe.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kBareWindowChild = "--bare-window";
constexpr const char* kProbe = vorn::platform::kStartupProbe;

std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// A home of its own for one start: the settings, the work folder and the logs are new.
class FreshHome {
 public:
  FreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~FreshHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `argv` with the environment changed for a fresh home and the probe file, and
// returns the CPU seconds it reported (negative on failure).
double RunProbed(const std::vector<std::string>& argv, const FreshHome& home) {
  const std::string probe = home.Path() + "/probe.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == kProbe) continue;
    if (name == "QT_QPA_PLATFORM" || name.rfind("VORN_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home.Path());
  const std::string runtime = home.Path() + "/run";
  ::mkdir(runtime.c_str(), 0700);
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back(std::string(kProbe) + "=" + probe);
  if (!HasDisplay()) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(home.Path().c_str()) == 0) ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream in(probe);
  double user = -1, system = -1;
  if (!(in >> user >> system)) return -1;
  return user + system;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv, bool root_here) {
  for (auto _ : state) {
    FreshHome home;
    std::vector<std::string> args = argv;
    // The root folder of the home: no VORNP.INI, the built-in settings.
    if (root_here) args.push_back("/R=" + home.Path() + "/");
    const double cpu = RunProbed(args, home);
    if (cpu < 0) {
      state.SkipWithError(("no first page: " + argv[0]).c_str());
      return;
    }
    state.SetIterationTime(cpu);
  }
  state.SetLabel(HasDisplay() ? "display" : "offscreen");
}

void BM_VornpFirstPage(benchmark::State& state) {
  Measure(state, {VORN_VORNP_PATH, VORN_DEMO_PACKAGE_PATH}, true);
}
BENCHMARK(BM_VornpFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(11);

void BM_BareQtWindow(benchmark::State& state) {
  Measure(state, {SelfPath(), kBareWindowChild}, false);
}
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(11);

// The child: a maximised window with a label, which reports its CPU time once painted,
// as the terminal does for its first page.
class PaintProbe : public QObject {
 public:
  explicit PaintProbe(std::string file) : file_(std::move(file)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !fired_) {
      fired_ = true;
      QTimer::singleShot(0, [file = file_] { vorn::platform::EndStartupProbe(file); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::string file_;
  bool fired_ = false;
};

int BareWindow(char* argv0) {
  const std::string probe = vorn::platform::StartupProbeFile();
  if (probe.empty()) return 2;
  int argc = 1;
  char* argv[] = {argv0, nullptr};
  QApplication app(argc, argv);
  QMainWindow window;
  auto* label = new QLabel(QStringLiteral("Please wait"), &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  PaintProbe paints(probe);
  label->installEventFilter(&paints);
  // As the terminal does: without a window manager (Xvfb) nothing would maximise it, and
  // a window of 200 x 100 pixels paints a fraction of what a maximised form paints.
  if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kBareWindowChild) == 0) return BareWindow(argv[0]);
  vorn::bench::InitializeInterleaved(argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("vornp start to first page / bare Qt window, CPU time", "BM_VornpFirstPage",
                      "BM_BareQtWindow");
  const auto first = reporter.samples.find("BM_VornpFirstPage");
  if (first != reporter.samples.end()) {
    std::printf("vornp start to first page: %.3f s of CPU (median; goal under 0.4 s)\n",
                vorn::bench::RatioReporter::Median(first->second));
  }
  benchmark::Shutdown();
  return 0;
}
