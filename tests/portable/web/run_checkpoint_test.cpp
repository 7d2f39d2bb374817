// The checkpoint that tells a run in progress in a session folder: either task's file of
// either layout makes one; its removal takes every checkpoint file of both tasks and
// nothing else.
#include "portable/run_checkpoint.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

TEST(RunCheckpoint, EitherTasksFileOfEitherLayoutIsARunAndGoesWithItsState) {
  const struct {
    const char* file;
    bool run;  // the file alone makes a run in progress
  } cases[] = {
      {"checkpoint.0", true}, {"_checkpoint.0", true}, {"status.0", true}, {"_status.0", true},
      {"status.0.new", true}, {"_status.0.new", true}, {"data.0", false},  {"reponses.0", false},
      {"id_index.0", false},  {"checkpoint.1", false},  // not a task of this client
  };
  const char* const kState[] = {"data.0",  "_data.0",    "data.0.new", "_data.0.new",
                                "index.0", "reponses.0", "id_index.0", "id_reponses.0"};
  const char* const kOthers[] = {"DEMO.pfr", "DEMO.SEA", "checkpoint.1", "paused.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    const std::string folder = dir.Path() + "/T/";
    dir.Write(std::string("T/") + c.file, "x");
    EXPECT_EQ(FindRunCheckpoint(folder), c.run);

    for (const char* name : kState) dir.Write(std::string("T/") + name, "x");
    for (const char* name : kOthers) dir.Write(std::string("T/") + name, "x");
    EXPECT_TRUE(RemoveRunCheckpoint(folder));
    EXPECT_EQ(FindRunCheckpoint(folder), false);
    for (const char* name : kState) EXPECT_FALSE(fs::exists(folder + name)) << name;
    for (const char* name : kOthers) EXPECT_TRUE(fs::exists(folder + name)) << name;
  }
  EXPECT_TRUE(RemoveRunCheckpoint("/nonexistent-folder/")) << "nothing there, nothing left";

  // A marker that cannot be removed (here a folder of that name) keeps the state files.
  test::TempDir dir;
  const std::string folder = dir.Path() + "/T/";
  fs::create_directories(folder + "_checkpoint.0/x");
  dir.Write("T/checkpoint.0", "x");
  dir.Write("T/data.0", "x");
  EXPECT_FALSE(RemoveRunCheckpoint(folder));
  EXPECT_TRUE(fs::exists(folder + "data.0"));
}

}  // namespace
}  // namespace vorn::portable
