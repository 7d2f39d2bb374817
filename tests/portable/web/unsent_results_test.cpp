// The record of web results the server has not confirmed (unsent.txt): what is written
// reads back as it was, anything else is refused with a reason, and confirmed results
// are removed record first (the run's checkpoint before it), the run's files after it
// unless the run is paused.
#include "portable/unsent_results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "testutil.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::mt19937& rng, size_t max_size) {
  std::string out(rng() % (max_size + 1), '\0');
  for (char& c : out) c = char(rng() % 256);
  return out;
}

TEST(UnsentResults, RandomRecordsReadBackAsWritten) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    UnsentUpload u;
    u.wsdl_location = RandomBytes(rng, 40);
    u.ID = int32_t(rng());
    u.JID = int32_t(rng());
    u.Order = int32_t(rng());
    u.ConnectionId = int32_t(rng());
    u.rponame = RandomBytes(rng, 40);
    u.status = RandomBytes(rng, 20);
    for (size_t n = rng() % 5; n > 0; --n) {
      std::string name = RandomBytes(rng, 12) + "x";
      for (char& c : name) {
        if (c == '/') c = '_';
      }
      u.files.push_back(name);
    }
    std::string error;
    auto back = ParseUnsentUpload(FormatUnsentUpload(u), &error);
    ASSERT_TRUE(back) << "seed " << seed << ": " << error;
    EXPECT_EQ(*back, u) << "seed " << seed;
  }
}

TEST(UnsentResults, AnythingButAWholeRecordIsRefused) {
  const std::string whole =
      "Vorn unsent results 1\nwsdl=http://h/Quillomar.exe/wsdl/ISpoEx\nID=7\nJID=8\nOrder=3\n"
      "ConnectionId=9\nrponame=s\\T_J3_9.rpo\nstatus=Finished\nfile=T.pfr\n";
  ASSERT_TRUE(ParseUnsentUpload(whole));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {replaced("Vorn unsent results 1", "Vorn unsent results 2"), "not a record"},
      {whole.substr(0, whole.size() - 1), "not ended"},
      {replaced("ID=7\n", ""), "ID is missing"},
      {replaced("JID=8", "JID=8\nJID=9"), "twice"},
      {replaced("Order=3", "Order=3x"), "not a number"},
      {replaced("Order=3", "Order="), "not a number"},
      {replaced("Order=3", "Order=99999999999"), "not a number"},
      {replaced("status=Finished", "status=50%"), "bad escape"},
      {replaced("status=Finished", "status=%G0"), "bad escape"},
      {replaced("status=Finished", "colour=red"), "unknown value"},
      {replaced("status=Finished", "status Finished"), "no ="},
      {replaced("file=T.pfr", "file=../T.pfr"), "not a file name"},
      {replaced("file=T.pfr", "file=.."), "not a file name"},
      {replaced("file=T.pfr", "file="), "not a file name"},
      {replaced("rponame=", "rponame_utf8=x\nrponame="), "given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseUnsentUpload(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A record of an earlier version names the result package in 1252.
  auto earlier = ParseUnsentUpload(replaced("rponame=s\\T",
                                            "rponame=S\xE9"
                                            "ance"));
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->rponame,
            "S\xC3\xA9"
            "ance_J3_9.rpo");
}

TEST(UnsentResults, ConfirmedResultsLoseTheRecordThenTheRunsFilesUnlessPaused) {
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "ended");
    test::TempDir dir;
    const std::string folder = dir.Path() + "/T/";
    fs::create_directories(folder);
    // checkpoint.0 is not among the files the record names (a resumed run's): it goes
    // all the same unless the run is paused.
    for (const char* name : {"T.SEA", "T.pfr", "T.rpo", "data.0", "checkpoint.0", "other.txt"}) {
      dir.Write(std::string("T/") + name, "x");
    }
    if (paused) dir.Write("T/paused.txt", "");
    UnsentUpload u;
    u.files = {"T.SEA", "T.pfr", "T.rpo", "data.0", "gone.0"};
    ASSERT_TRUE(WriteUnsentUpload(folder, u));
    EXPECT_EQ(FindUnsentResults(folder), true);
    ASSERT_EQ(*ReadUnsentUpload(folder), u);

    RemoveConfirmedResults(folder, u);
    EXPECT_EQ(FindUnsentResults(folder), false);
    for (const char* name : {"T.SEA", "T.pfr", "T.rpo", "data.0", "checkpoint.0"}) {
      EXPECT_EQ(fs::exists(folder + name), paused) << name;
    }
    EXPECT_TRUE(fs::exists(folder + "other.txt"));  // not a file of the run
  }
}

}  // namespace
}  // namespace vorn::portable
