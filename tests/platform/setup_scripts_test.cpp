// scripts/deps on machines without the packages: as a user without sudo it stops with a
// message that says why; with sudo (or as root) it installs what is missing and says what
// it is doing while it does. The system's commands are stand-ins in a folder of the
// test's own, the only one on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace vorn {
namespace {

void Script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.Write("bin/" + name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST(SetupScripts, DepsNeedsRootOrSudoAndInstallsWhatIsMissing) {
  struct Case {
    const char* name;
    const char* uid;
    bool have_sudo;
    bool installed;
    int status;
    const char* apt;   // how apt-get was called ("sudo " or ""), or nullptr: not at all
    const char* said;  // in the output
  } cases[] = {
      {"user without sudo", "1000", false, false, 1, nullptr, "needs root"},
      {"user with sudo", "1000", true, false, 0, "sudo ", "scripts/deps: installing "},
      {"root", "0", false, false, 0, "", "scripts/deps: installing "},
      {"nothing missing", "1000", false, true, 0, nullptr, " packages are installed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string log = dir / "calls.txt";
    Script(dir, "id", std::string("echo ") + c.uid + "\n");
    Script(dir, "dpkg-query",
           c.installed ? "echo 'install ok installed'\n" : "echo 'unknown ok not-installed'\n");
    // apt-get leaves a mark among the script's own lines, to show what was said before.
    Script(dir, "apt-get", "echo \"${SUDO_MARK:-}$*\" >> '" + log + "'\necho apt-get ran\n");
    if (c.have_sudo) Script(dir, "sudo", "SUDO_MARK='sudo ' \"$@\"\n");
    for (const char* tool : {"bash", "grep"}) {
      ASSERT_EQ(::symlink((std::string("/bin/") + tool).c_str(), (dir / "bin/" + tool).c_str()), 0);
    }
    int status = -1;
    const std::vector<std::string> err = test::CommandLines(
        "PATH='" + dir / "bin" + "' /bin/bash '" VORN_SOURCE_DIR "/scripts/deps' 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    std::string said;
    for (const auto& line : err) said += line + "\n";
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    const std::string calls = test::ReadFile(log);
    if (!c.apt) {
      EXPECT_EQ(calls, "");
      continue;
    }
    // The package lists, then every missing package, scripts/lint's tools, the TLS tools,
    // the fonts of the tests, the locales and the install test's tools among them;
    // apt-get's own lines are shown.
    const std::string install = std::string(c.apt) + "install -y -q --no-install-recommends ";
    EXPECT_EQ(calls.rfind(std::string(c.apt) + "update -q\n" + install, 0), 0u) << calls;
    for (const char* package :
         {" qt6-base-dev ", " clang-format clang-tidy-22 ", " openssl ca-certificates ",
          " fonts-liberation2 fonts-dejavu-core ", " locales ",
          " desktop-file-utils groff-base\n"}) {
      EXPECT_NE(calls.find(package), std::string::npos) << package;
    }
    // Each step is announced before it runs.
    EXPECT_LT(said.find("scripts/deps: installing "), said.find("apt-get ran")) << said;
    EXPECT_NE(said.find("(apt-get install)\napt-get ran\nscripts/deps: done\n"), std::string::npos)
        << said;
  }
}

// scripts/setup hands its arguments to the configure step (the README's options).
TEST(SetupScripts, SetupPassesItsArgumentsToTheConfigureStep) {
  test::TempDir dir;
  const std::string log = dir / "calls.txt";
  Script(dir, "dpkg-query", "echo 'install ok installed'\n");
  Script(dir, "cmake", "echo \"$*\" >> '" + log + "'\n");
  for (const char* tool : {"bash", "grep", "dirname"}) {
    ASSERT_EQ(::symlink((std::string("/bin/") + tool).c_str(), (dir / "bin/" + tool).c_str()), 0);
  }
  int status = -1;
  test::CommandLines("env -u VORN_WERROR PATH='" + dir / "bin" +
                         "' VORN_JOBS=3 VORN_PRESET=asan /bin/bash '" VORN_SOURCE_DIR
                         "/scripts/setup' -DVORN_FUZZ_SECONDS=60 -DVORN_BENCH=OFF",
                     &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFile(log),
            "--preset asan -DVORN_FUZZ_SECONDS=60 -DVORN_BENCH=OFF\n--build --preset asan -j 3\n");
}

// scripts/test over a built tree of its own (real CTest, tests that pass, fail or skip):
// it passes only when tests ran and none failed or was skipped; a run in which no test ran
// (no build of the preset, a label that matches nothing) fails and says why.
TEST(SetupScripts, TestFailsUnlessTestsRanAndPassed) {
  struct Case {
    const char* name;
    const char* preset;
    const char* arguments;
    int status;
    const char* said;  // in the output
  } cases[] = {
      {"the tests that pass", "release", "-L passes", 0, "100% tests passed"},
      {"a test that fails", "release", "-L fails", 8, "The following tests FAILED"},
      {"a skipped test", "release", "-L skips", 1, "skipped tests count as failures:\n  skips\n"},
      {"a label that matches nothing", "release", "-L nothing", 8, "No tests were found"},
      {"no build of the preset", "asan", "", 1, "build/asan has no tests: build it first"},
  };
  test::TempDir dir;
  dir.Write("scripts/test", test::ReadFile(VORN_SOURCE_DIR "/scripts/test"));
  ::chmod((dir / "scripts/test").c_str(), 0755);
  dir.Write("build/release/CTestTestfile.cmake",
            "add_test(passes /bin/true)\nset_tests_properties(passes PROPERTIES LABELS passes)\n"
            "add_test(fails /bin/false)\nset_tests_properties(fails PROPERTIES LABELS fails)\n"
            "add_test(skips /bin/sh -c \"exit 77\")\n"
            "set_tests_properties(skips PROPERTIES LABELS skips SKIP_RETURN_CODE 77)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string said;
    for (const auto& line :
         test::CommandLines("VORN_JOBS=1 VORN_PRESET=" + std::string(c.preset) + " '" +
                                dir / "scripts/test" + "' " + c.arguments + " 2>&1",
                            &status)) {
      said += line + "\n";
    }
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// scripts/lint over a small tree of its own with the real tools: a file that differs from
// .clang-format, a finding of .clang-tidy's checks in a header two units include and a
// static handed out above the core that docs/runtime.md does not name make it fail, the
// finding listed once; a test's unit is not the product's, the build's GCC-only options do
// not stop clang-tidy, a unit the build compiles twice is parsed once and its progress is
// no finding, and the core's statics and those the table names pass. Once mended, it passes.
TEST(SetupScripts, LintListsEachFindingOnceAndPassesOnlyWhenClean) {
  test::TempDir dir;
  for (const char* file : {"scripts/lint", "scripts/tidy_cache.py", ".clang-format", ".clang-tidy",
                           "cmake/check_layers.py"}) {
    dir.Write(file, test::ReadFile(std::string(VORN_SOURCE_DIR "/") + file));
  }
  ::chmod((dir / "scripts/lint").c_str(), 0755);
  dir.Write("core/twice.h", "#pragma once\ninline long Twice(int a) {\n  return long(a * 2);\n}\n");
  dir.Write("core/a.cpp", "#include \"core/twice.h\"\n\nlong A() {\n  return Twice(1);\n}\n");
  dir.Write("core/b.cpp", "#include \"core/twice.h\"\n\nlong  B() {return Twice(2);}\n");
  dir.Write("tests/t.cpp", "long T(int a) {\n  return long(a * 3);\n}\n");
  dir.Write("CMakeLists.txt", "set(VORN_LAYERS platform core mid)\n");
  dir.Write("docs/runtime.md",
            "## Process-wide state\n\n| value | where | why |\n|---|---|---|\n"
            "| `Tasks` | `mid/tasks.cpp` | the tasks of the run |\n");
  dir.Write("core/state.cpp", "State& State() {\n  static State state;\n  return state;\n}\n");
  dir.Write("mid/tasks.cpp",
            "std::vector<int>& Tasks() {\n  static std::vector<int> tasks;\n  return tasks;\n}\n");
  dir.Write("mid/hook.cpp", "int& Hook() {\n  static int hook = 0;\n  return hook;\n}\n");
  std::string units;
  for (const char* unit : {"core/a.cpp", "core/b.cpp", "tests/t.cpp", "core/a.cpp"}) {
    units += std::string(units.empty() ? "" : ",") + "{\"directory\": \"" + dir.Path() +
             "\", \"file\": \"" + unit + "\", \"command\": \"/usr/bin/c++ -I" + dir.Path() +
             " -Werror -fno-crossjumping -std=c++20 -o x" + std::to_string(units.size()) +
             ".o -c " + unit + "\"}";
  }
  dir.Write("build/release/compile_commands.json", "[" + units + "]");
  auto lint = [&](int* status) {
    std::string said;
    for (const auto& line :
         test::CommandLines("VORN_JOBS=2 VORN_TIDY_CACHE='" + dir / "tidy-cache" + "' '" +
                                dir / "scripts/lint" + "' 2>&1",
                            status)) {
      said += line + "\n";
    }
    return said;
  };

  int status = -1;
  std::string said = lint(&status);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("./core/b.cpp:3:"), std::string::npos) << said;
  EXPECT_NE(said.find("format: 1 of the 7 C++ files differ"), std::string::npos) << said;
  const std::string finding = "core/twice.h:3:10: warning: ";
  ASSERT_NE(said.find(finding), std::string::npos) << said;
  EXPECT_EQ(said.find(finding), said.rfind(finding)) << said;
  EXPECT_NE(said.find("[bugprone-misplaced-widening-cast]"), std::string::npos) << said;
  EXPECT_EQ(said.find("tests/t.cpp"), std::string::npos) << said;
  EXPECT_NE(said.find("tidy: findings in the 2 translation units: 1\n"), std::string::npos) << said;
  EXPECT_NE(said.find("mid/hook.cpp:1: mid/ hands out its own static through Hook()"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("State()"), std::string::npos) << said;
  EXPECT_EQ(said.find("Tasks()"), std::string::npos) << said;
  EXPECT_NE(said.find("statics: process-wide values that docs/runtime.md does not name: 1 ("),
            std::string::npos)
      << said;

  dir.Write("core/b.cpp", "#include \"core/twice.h\"\n\nlong B() {\n  return Twice(2);\n}\n");
  dir.Write("core/twice.h", "#pragma once\ninline long Twice(int a) {\n  return long(a) * 2;\n}\n");
  dir.Write("mid/hook.cpp", "int Hook(int& calls) {\n  return ++calls;\n}\n");
  said = lint(&status);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  const std::string parsed =
      "scripts/lint: tidy: 2 of the 2 translation units to parse; the "
      "others' findings are kept in " +
      dir / "tidy-cache" + "\n";
  EXPECT_EQ(said,
            "scripts/lint: format: the 7 C++ files follow .clang-format\n" + parsed +
                "scripts/lint: tidy: the 2 translation units are clean\n"
                "scripts/lint: statics: every process-wide value is named in docs/runtime.md\n");
}

}  // namespace
}  // namespace vorn
