// Programs started with an argument list: what they get is exactly what was handed
// over, their exit status comes back, and a program that outlives the wait is left to
// run.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "testutil.h"

namespace vorn::platform {
namespace {

TEST(RunProgram, HandsTheArgumentsOverAsTheyAreAndReportsTheOutcome) {
  test::TempDir dir;
  const std::string recorder = test::WriteRecordingProgram(dir, "recorder", 4);
  // Texts a shell would expand, split or run.
  const std::vector<std::string> arguments = {
      "two words", "$(touch " + dir / "ran" + ")", "a;b|c", "\"quoted\" 'and' *", "", "--option"};
  ProgramRun run = RunProgram(recorder, arguments, -1);
  EXPECT_TRUE(run.started && run.finished);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(test::RecordedArguments(recorder), arguments);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));

  // Found on PATH.
  test::ScopedEnv path("PATH", dir.Path());
  run = RunProgram("recorder", {"x"}, 5000);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(test::RecordedArguments(recorder), std::vector<std::string>{"x"});

  run = RunProgram("no-such-program", {}, -1);
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.error.find("no-such-program"), std::string::npos) << run.error;
}

TEST(RunProgram, AProgramStillRunningAfterTheWaitIsLeftRunning) {
  test::TempDir dir;
  const std::string slow = dir.Write("slow", "#!/bin/sh\nexec sleep 30\n");
  ::chmod(slow.c_str(), 0755);
  ProgramRun run = RunProgram(slow, {}, 0);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.finished);
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(::kill(run.pid, 0), 0) << "still running";
  ::kill(run.pid, SIGKILL);
  // The next call reaps it.
  run = RunProgram("true", {}, -1);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace vorn::platform
