// The command lines of the three programs, run as a user runs them: --help and
// --version answer without a display, and arguments a program cannot use end it with
// status 2, said on standard error and in the debug log, as does a start with no display
// to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct Ended {
  int status = -1;
  std::string out, err;
};

// `program` with `args`, with no display at all (or the `display` given) and the debug
// log in `state`.
Ended RunProgram(const std::string& program, const std::string& args, const test::TempDir& state,
                 const std::string& display = "") {
  const std::string err_file = state / "stderr.txt";
  int status = 0;
  std::string out;
  for (const std::string& line : test::CommandLines(
           "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + display + " XDG_STATE_HOME='" +
               state.Path() + "' '" + program + "' " + args + " 2>'" + err_file + "'",
           &status)) {
    out += line + "\n";
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, test::ReadFile(err_file)};
}

std::string Version(const std::string& program) {
  return program + " " + std::to_string(VORN_VERSION_MAJOR) + "." +
         std::to_string(VORN_VERSION_MINOR) + "." + std::to_string(VORN_VERSION_PATCH) + "\n";
}

TEST(Programs, HelpAndVersionAnswerWithoutAWindow) {
  for (const char* path : {"portable/vornp", "config/Halmset_fr", "config/Halmset_en"}) {
    const std::string program = std::string(VORN_BINARY_DIR) + "/" + path;
    const std::string name = fs::path(program).filename();
    test::TempDir state;
    const Ended help = RunProgram(program, "--help", state);
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_TRUE(help.out.starts_with("Usage: " + name + " [")) << help.out;
    EXPECT_EQ(help.err, "");
    const Ended version = RunProgram(program, "--version", state);
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, Version(name));
    EXPECT_EQ(version.err, "");
  }
}

TEST(Programs, ArgumentsTheyCannotUseEndThemWithStatus2) {
  test::TempDir dir;
  // Copies beside a VORNP.INI that switches the debug log on.
  dir.Write("bin/VORNP.INI", "[GENERAL]\r\nDEBUG=1\r\n");
  struct Case {
    const char* path;
    std::string args;
    std::string said;
  } cases[] = {
      {"portable/vornp", "'" + dir.Path() + "/Demo.spo'",
       "\"" + dir.Path() +
           "/Demo.spo\": no such session package or link file, and not a web link (a link to "
           "Dravik.exe or vorn.asp with ID=)"},
      {"config/Halmset_fr", "'" + dir.Path() + "/Demo.spo'",
       "unexpected argument \"" + dir.Path() + "/Demo.spo\""},
      {"config/Halmset_en", "--verbose", "unexpected argument \"--verbose\""},
  };
  for (const Case& c : cases) {
    const std::string name = fs::path(c.path).filename();
    const std::string program = dir / ("bin/" + name);
    fs::copy_file(std::string(VORN_BINARY_DIR) + "/" + c.path, program);
    test::TempDir state;
    const Ended ended = RunProgram(program, c.args, state);
    EXPECT_EQ(ended.status, 2) << name;
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err,
              name + ": " + c.said + "\nTry '" + name + " --help' for more information.\n");
    const std::string log = test::ReadFile(state / ("vorn/" + name + ".log"));
    EXPECT_NE(log.find(" command line: " + c.said + "\n"), std::string::npos) << log;
  }
}

TEST(Programs, NoDisplayToOpenEndsThemWithStatus2AndSaysHowToRunWithoutOne) {
  test::TempDir dir;
  dir.Write("bin/VORNP.INI", "[GENERAL]\r\nDEBUG=1\r\n");
  const std::string package = std::string(VORN_BINARY_DIR) + "/demo/demo.spo";
  const std::string offscreen =
      ". Start it on a desktop, or without a screen with "
      "QT_QPA_PLATFORM=offscreen.\n";
  struct Case {
    const char* path;
    std::string args, display, said;
  } cases[] = {
      {"portable/vornp", "'" + package + "'", "",
       "no display to open its window on: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      // A display named but not there (no X server has this number's socket).
      {"portable/vornp", "", "DISPLAY=:4093",
       "no display to open its window on: the display \":4093\" (DISPLAY) could not be opened"},
      {"config/Halmset_en", "", "",
       "no display to open its window on: neither DISPLAY nor WAYLAND_DISPLAY is set"},
  };
  for (const Case& c : cases) {
    const std::string name = fs::path(c.path).filename();
    const std::string program = dir / ("bin/" + name);
    if (!fs::exists(program)) fs::copy_file(std::string(VORN_BINARY_DIR) + "/" + c.path, program);
    test::TempDir state;
    const Ended ended = RunProgram(program, c.args, state, c.display);
    EXPECT_EQ(ended.status, 2) << name << " " << c.display << ": " << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(ended.err.starts_with(name + ": " + c.said + offscreen)) << ended.err;
    const std::string log = test::ReadFile(state / ("vorn/" + name + ".log"));
    EXPECT_NE(log.find(" display: " + c.said), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vorn
