// What the script holds survives every way through a run: a script (compiled by the real
// compiler) keeps a value of every kind of variable across its three pages, and the
// values it writes into the results row at its end are those of a run straight through,
// whether the run is paused and resumed after every page, stopped at every crash point
// and started again, or goes back from every page (in the same process, or in the one
// that resumed it).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "link/exchange.h"
#include "platform/files.h"
#include "script/compiler.h"
#include "session_fixture.h"
#include "support/generic_builtins.h"
#include "testutil.h"

namespace vorn::session::test {
namespace {

// Each kind of variable, changed before and after each page: plain numbers and strings,
// a DIM array, DYNAMIC arrays of numbers and strings in one and two dimensions, a
// DYNAMIC element passed by reference to a routine and a routine that fills DYNAMIC
// arrays. The end values go into the results row.
constexpr const char* kScript =
    "DYNAMIC D(5), E(2,3)\r\n"
    "DYNAMIC T$(4), U$(2,2)\r\n"
    "DIM A(3)\r\n"
    "PROCEDURE BUMP(@V)\r\n"
    "V = V + 1\r\n"
    "ENDPROC\r\n"
    "PROCEDURE FILL(N)\r\n"
    "E(1, N) = N * 100\r\n"
    "U$(2, 1) = U$(2, 1) + \"u\"\r\n"
    "ENDPROC\r\n"
    "X = 1\r\n"
    "S$ = \"s\"\r\n"
    "FOR K = 1 TO 3\r\n"
    "A(K) = K * 3\r\n"
    "D(K) = K * 10\r\n"
    "T$(K) = \"t\" + S$\r\n"
    "BUMP(D(5))\r\n"
    "FILL(K)\r\n"
    "PAGE(K)\r\n"
    "X = X * 2 + K\r\n"
    "S$ = S$ + \"k\"\r\n"
    "E(2, K) = D(K) + X\r\n"
    "U$(1, 2) = U$(1, 2) + S$\r\n"
    "BUMP(E(2, K))\r\n"
    "NEXT\r\n"
    "SET(\"RX\", X)\r\n"
    "SETSTRING(\"RS\", S$)\r\n"
    "SET(\"RA\", A(1) + 10 * A(2) + 100 * A(3))\r\n"
    "SET(\"RD\", D(1) + D(2) + D(3) + 1000 * D(5))\r\n"
    "SET(\"RE1\", E(1, 1) + E(1, 2) + E(1, 3))\r\n"
    "SET(\"RE2\", E(2, 1) + 1000 * E(2, 2) + 1000000 * E(2, 3))\r\n"
    "SETSTRING(\"RT\", T$(1) + \"/\" + T$(2) + \"/\" + T$(3) + \"/\" + T$(4))\r\n"
    "SETSTRING(\"RU\", U$(1, 2) + \"/\" + U$(2, 1))\r\n";

const char* const kEndColumns[] = {"RX", "RS", "RA", "RD", "RE1", "RE2", "RT", "RU"};

// The row a run straight through ends with.
const std::map<std::string, std::string> kStraightRow = {
    {"RX", "19"},   {"RS", "skkk"},      {"RA", "963"},          {"RD", "3060"},
    {"RE1", "600"}, {"RE2", "50029014"}, {"RT", "ts/tsk/tskk/"}, {"RU", "skskkskkk/uuu"},
};

class VariableKindsTest : public SessionTest {
 protected:
  VariableKindsTest() {
    testkit::WriteBytes(dir_.File("S.ord"),
                        std::vector<uint8_t>(kScript, kScript + std::strlen(kScript)));
    FreshFolder();
  }

  // The folder before a run's first start: an empty results table, no checkpoint.
  void FreshFolder() {
    session_values_ = SessionShared();
    testkit::TableBuilder table = ResultsTable();
    for (const char* column : kEndColumns) table.Column(column, 'C', 40);
    table.Write(dir_.File("S.pfr"));
    std::filesystem::remove(dir_.File("checkpoint.0"));
    pages_.clear();
  }

  // A task of a new process over the session folder: the script compiled for real.
  std::unique_ptr<FakeTerminalTask> NewProcess() {
    auto task = std::make_unique<FakeTerminalTask>(exchange_, session_values_, scheduler_);
    task->Compiler = &compiler_real_;
    tsksea::InitArguments a = Arguments();
    a.SingleRun = 1;
    task->Init(a);
    EXPECT_TRUE(task->Running) << task->LastScriptError << " (line " << task->LastScriptErrorLine
                               << ")";
    return task;
  }

  // The process ends; a new one resumes the run from the folder (its Mailbox empty).
  std::unique_ptr<FakeTerminalTask> Restart() {
    exchange_.Mailbox = {};
    auto task = NewProcess();
    task->RestoreState();
    return task;
  }

  // The panelist answers a page once: a page shown again carries its answer, sent back
  // as it stands.
  void Answer() {
    FakeTerminal::Shown shown;
    if (!terminal_.TakePage(shown)) return;
    pages_.push_back(shown.page);
    terminal_.Reply(shown.sequence,
                    shown.replayed ? shown.replay : std::to_string(11 * shown.page));
  }

  // The end values of the row the run wrote them into (a start stopped before its first
  // checkpoint leaves its row to a later position).
  std::map<std::string, std::string> EndRow() {
    std::map<std::string, std::string> row;
    for (int32_t r = 0; r < 2 && row.empty(); ++r) {
      if (ResultField(r, "RX").empty()) continue;
      for (const char* column : kEndColumns) row[column] = ResultField(r, column);
    }
    return row;
  }

  const testkit::GenericBuiltinsInstalled builtins_;  // the compiler's names of the built-ins
  script::Bcomp compiler_real_;
  std::vector<int> pages_;
};

TEST_F(VariableKindsTest, AStraightRunEndsWithTheScriptsValues) {
  auto task = NewProcess();
  for (int i = 0; i < 100 && task->Running; ++i) {
    Pass(*task);
    Answer();
  }
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(pages_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(EndRow(), kStraightRow);
}

// A new process after every reply (the client's pause: the reply taken, the run stopped
// before its next page; then its resume).
TEST_F(VariableKindsTest, PausedAndResumedAfterEveryPage) {
  struct Pause {};
  auto task = NewProcess();
  auto pause = [](int32_t, int, const std::string&) { throw Pause{}; };
  task->accepted = pause;
  for (int i = 0; i < 100 && task->Running; ++i) {
    try {
      Pass(*task);
      Answer();
    } catch (const Pause&) {
      task = Restart();
      task->accepted = pause;
    }
  }
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(pages_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(EndRow(), kStraightRow);
}

// The process stops at the n-th crash point it passes (inside every checkpoint, journal
// and results write), for every n, and a new one resumes from what the folder holds.
TEST_F(VariableKindsTest, StoppedAtEveryCrashPointAndStartedAgain) {
  struct Stop {};
  bool passed_every_point = false;
  for (int n = 1; !passed_every_point && !HasFailure(); ++n) {
    ASSERT_LT(n, 500);
    SCOPED_TRACE("stopped at crash point " + std::to_string(n));
    FreshFolder();
    int passed = 0;
    auto point = [&](const char*) {
      if (++passed == n) throw Stop{};
    };
    SetFaultHookForTesting(point);
    platform::SetBeforeRenameHookForTesting([&](const std::string&) { point(""); });
    auto task = NewProcess();
    bool stopped = false;
    for (int i = 0; i < 200 && task->Running; ++i) {
      try {
        Pass(*task);
        Answer();
      } catch (const Stop&) {
        stopped = true;
        SetFaultHookForTesting(nullptr);
        platform::SetBeforeRenameHookForTesting(nullptr);
        task = Restart();
      }
    }
    SetFaultHookForTesting(nullptr);
    platform::SetBeforeRenameHookForTesting(nullptr);
    passed_every_point = !stopped;
    EXPECT_FALSE(task->Running);
    EXPECT_EQ(EndRow(), kStraightRow);
  }
}

// "Previous page" from every page at its first showing: the page before it comes again,
// then the page left; and the same with the run paused and resumed after every reply
// that goes on, so that the way back runs through memory an earlier process kept.
TEST_F(VariableKindsTest, GoingBackFromEveryPage) {
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "a new process after every reply" : "one process");
    FreshFolder();
    std::set<int> went_back;
    struct Pause {};
    std::unique_ptr<FakeTerminalTask> task = NewProcess();
    // Back from each page at its first showing; otherwise, with `resume`, the run is
    // paused after the reply and resumed.
    auto accepted = [&](int32_t, int page, const std::string&) {
      if (went_back.insert(page).second) {
        task->RepeatPage = 1;
      } else if (resume) {
        throw Pause{};
      }
    };
    task->accepted = accepted;
    for (int i = 0; i < 200 && task->Running; ++i) {
      try {
        Pass(*task);
        Answer();
      } catch (const Pause&) {
        task = Restart();
        task->accepted = accepted;
      }
    }
    EXPECT_FALSE(task->Running);
    EXPECT_EQ(pages_, (std::vector<int>{1, 1, 2, 1, 2, 3, 2, 3}));
    EXPECT_EQ(EndRow(), kStraightRow);
  }
}

}  // namespace
}  // namespace vorn::session::test
