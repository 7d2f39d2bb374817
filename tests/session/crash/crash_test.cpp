// Crash harness: a child process runs a session task over a fixture session (a script
// compiled by the real compiler, two panel positions of three pages each) with a fake
// terminal, and is killed with SIGKILL, at the fault-injection points inside SaveState,
// the checkpoint write, the journal write and the results write, or at random moments
// of its CPU time. Then a new process restores the checkpoint and goes on, until a
// child ends the session.
//
// After every death the folder is checked against the checkpoint's invariants
// (session/checkpoint.h), each check naming the one it holds to: the checkpoint file
// holds a whole record (I1) whose journal index points at whole blocks (I2), no results
// record is torn (I4), and every answer the task had accepted (logged by the child after
// ProcessReply returned) is in the results table, or is in the journal of the run the
// checkpoint resumes, where the page sender replays it (I5). The table the script writes
// between pages (synced before each checkpoint, not at each write) holds whole records
// whose fields are right or still empty, and once the session ends every field of every
// run is there (I5).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/datafolders.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "session/session_fixture.h"
#include "testutil.h"

namespace vorn::session::test {
namespace {

constexpr int kPositions = 2;
constexpr int kPages = 3;
constexpr int kChainLimit = 400;  // restarts before a chain counts as stuck
// The passes of a point (the calls of a kind) that a test goes through: every one, or in
// the sanitizer build, whose children run several times slower, every third from the
// first, which still meets every point and kind (each pass of them is met in the other
// builds).
#ifdef VORN_SANITIZE
constexpr int kPassStride = 3;
#else
constexpr int kPassStride = 1;
#endif

// The lines "name count" a probing child wrote.
std::map<std::string, uint64_t> ReadCounts(const std::string& path) {
  std::map<std::string, uint64_t> counts;
  std::istringstream text(vorn::test::ReadFile(path));
  std::string name;
  uint64_t n = 0;
  while (text >> name >> n) counts[name] = n;
  return counts;
}

// Each point, with the invariants a death there puts to the test.
struct FaultPointCase {
  const char* point;
  const char* proves;
};
const FaultPointCase kFaultPoints[] = {
    // The table writes synced, the record not written: the last record stands.
    {"checkpoint.begin", "I2 I5"},
    // A torn slot: its checksum fails, the other slot's record stands.
    {"checkpoint.slot_half_written", "I1"},
    // A whole record not yet synced: taken, with the blocks it carries.
    {"checkpoint.slot_written", "I1 I2"},
    // A file made anew, synced under its temporary name: the old file stands.
    {"atomic.before_rename", "I1"},
    // The new file under its name: its one record stands.
    {"checkpoint.file_made", "I1"},
    // A reply block past the last record: replayed from the journal, not counted twice.
    {"journal.block_appended", "I2 I5"},
    // Around the results row's write in place: whole, once, redone by the resumed run.
    {"results.before_write", "I4 I5"},
    {"results.after_write", "I4 I5"},
    // Around an answer's append to the side file: cut back to its checkpoint, appended
    // again; a row points only at bytes that are there.
    {"sidefile.written", "I2 I3"},
    {"sidefile.appended", "I2 I3"},
    {"sidefile.named", "I2 I3"},
};

std::string AnswerOf(int page, int32_t row) {
  return "A" + std::to_string(row) + "-" + std::to_string(page);
}

// ---- The folder ----

// After each page the script writes the run's order number (NO) into column P<page> of
// record NO of a table of its own: fields whose value tells the record they belong to.
void MakeSessionFolder(const std::string& dir) {
  testkit::TableBuilder results;
  results.Column("NS", 'C', 5).Column("NO", 'C', 5);
  for (int p = 1; p <= kPages; ++p) results.Column("P" + std::to_string(p) + "_A", 'C', 20);
  // Each answer's offset in the side file S.TXB, where it is kept too.
  for (int p = 1; p <= kPages; ++p) results.Column("P" + std::to_string(p) + "_O", 'C', 10);
  results.Write(dir + "S.pfr");
  testkit::TableBuilder written;
  for (int p = 1; p <= kPages; ++p) written.Column("P" + std::to_string(p), 'C', 5);
  written.Write(dir + "W.FDB");
  testkit::TableBuilder page_table;
  page_table.Column("P1T1", 'C', 20).Row({"design.fdb"});
  page_table.Write(dir + "S.fpa");
  std::string script;
  for (int p = 1; p <= kPages; ++p) {
    script += std::to_string(10 * p) + " PAGE(" + std::to_string(p) + ")\n";
    script += "WRITE(\"W.FDB\", \"P" + std::to_string(p) + "\", NO, NO)\n";
  }
  testkit::WriteBytes(dir + "S.ord", std::vector<uint8_t>(script.begin(), script.end()));
  for (int p = 1; p <= kPages; ++p) {
    core::pagerec page;
    core::SavePageFile(dir + "P" + std::to_string(p) + ".pag", page);
  }
}

std::shared_ptr<core::searec> SessionRecord(const std::string& dir) {
  auto record = std::make_shared<core::searec>();
  record->SetJudgeCount(kPositions);
  record->SetRepetitionCount(1);
  for (int p = 1; p <= kPages; ++p) {
    record->SetPageFiles(p, dir + "P" + std::to_string(p) + ".pag");
  }
  return record;
}

// ---- The child ----

void AppendLine(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  // Not through the product's way to the disk: a test's own fault there is not this.
  (void)!::write(fd, text.data(), text.size());
  (void)::fsync(fd);
  ::close(fd);
}

void Die() {
  ::kill(::getpid(), SIGKILL);
}

// Called as a child ends its session (set by the child's arming).
std::function<void()>& AtSessionEnd() {
  static std::function<void()> call;
  return call;
}

// Runs (or resumes) the session to its end. `arm` installs the way this child dies.
// Returns the exit code: 0 when the session ended.
int RunChild(const std::string& dir, const std::function<void()>& arm) {
  core::ResetStateForTesting();
  script::StartScriptRunTime();
  // The script's names resolve in the session folder, as the terminal sets it.
  core::SetDataFolders({dir});
  static platform::FakeTickSource ticks(1000);
  static platform::RecordingUserInterface ui;
  platform::SetTickSource(&ticks);
  platform::SetUserInterface(&ui);
  core::SetTableSleeper([](int32_t) {});
  link::Exchange exchange;
  exchange.Buffer.Allocate(core::kBufferSize);
  core::State().FirstPanelistPosition = 1;
  core::State().LastPanelistPosition = 99;
  platform::SetBeforeRenameHookForTesting(
      [](const std::string&) { FaultPoint("atomic.before_rename"); });

  script::Bcomp compiler;
  script::Scheduler scheduler;
  SessionShared session_values;
  FakeTerminalTask task(exchange, session_values, scheduler);
  task.Compiler = &compiler;
  tsksea::InitArguments a;
  a.SessionFileName = dir + "S.SEA";
  a.SessionRecord = SessionRecord(dir);
  a.JudgesPerRepetition = kPositions;
  a.Block = 1;
  a.Repetition = 1;
  a.SessionNumber = 1;
  a.RepetitionCount = 1;
  task.Init(a);
  task.answers_in_side_file = true;
  if (!task.Running) {
    AppendLine(dir + "child.err", "load: " + task.LastScriptError);
    return 2;
  }
  task.accepted = [&](int32_t row, int page, const std::string& answer) {
    AppendLine(dir + "accepted.log",
               std::to_string(row) + " " + std::to_string(page) + " " + answer);
  };
  struct timespec start {};
  try {
    arm();
    task.RestoreState();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    FakeTerminal terminal(exchange);
    for (int pass = 0; pass < 1000 && (task.Running || task.Held); ++pass) {
      if (task.TaskState() == script::TaskPhase::kRunning) {
        while (task.Running && !task.Held && task.TaskState() == script::TaskPhase::kRunning &&
               task.Step()) {
        }
      } else {
        task.Step();
      }
      ticks.Advance(600);
      FakeTerminal::Shown shown;
      if (terminal.TakePage(shown)) {
        // A replayed page shows the stored answer: it must be the one given before.
        if (shown.replayed && shown.replay != AnswerOf(shown.page, shown.row)) {
          AppendLine(dir + "child.err",
                     "replayed " + shown.replay + " on page " + std::to_string(shown.page));
          return 4;
        }
        terminal.Reply(shown.sequence, AnswerOf(shown.page, shown.row));
      }
    }
  } catch (const std::exception& e) {
    AppendLine(dir + "child.err", std::string("exception: ") + e.what());
    return 5;
  }
  if (task.Running || task.Held) {
    AppendLine(dir + "child.err", "the session did not end");
    return 3;
  }
  {
    // The CPU time of the session's own work, for the range of the random deaths.
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    AppendLine(dir + "cpu.txt", std::to_string((now.tv_sec - start.tv_sec) * 1'000'000'000LL +
                                               (now.tv_nsec - start.tv_nsec)));
  }
  if (AtSessionEnd()) AtSessionEnd()();
  for (const auto& shown : ui.messages) AppendLine(dir + "child.err", "message: " + shown.text);
  return ui.messages.empty() ? 0 : 6;
}

struct ChildEnd {
  bool killed = false;
  int exit_code = 0;
  double cpu_seconds = 0;
};

pid_t SpawnAsync(const std::string& dir, const std::function<void()>& arm) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(RunChild(dir, arm));
  return pid;
}

ChildEnd Wait(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ChildEnd end;
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return end;
}

ChildEnd Spawn(const std::string& dir, const std::function<void()>& arm) {
  return Wait(SpawnAsync(dir, arm));
}

// Counts the passes of every fault point in a whole session (written to hits.txt).
std::function<void()> CountHits(const std::string& dir) {
  return [dir] {
    static std::map<std::string, int> hits;
    static std::string file;
    hits.clear();
    file = dir + "hits.txt";
    SetFaultHookForTesting([](const char* p) {
      ++hits[p];
      std::string text;
      for (const auto& [point, n] : hits) text += point + " " + std::to_string(n) + "\n";
      testkit::WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    });
  };
}

// Dies at the n-th time any of the fault points named `point` is passed.
std::function<void()> AtPoint(const std::string& point, int n) {
  return [point, n] {
    static int hits;
    hits = 0;
    static std::string target;
    static int limit;
    target = point;
    limit = n;
    SetFaultHookForTesting([](const char* p) {
      if (target == p && ++hits == limit) Die();
    });
  };
}

// The kinds of call a durable write is made of.
constexpr platform::FileCall kDurableCalls[] = {
    platform::FileCall::kWrite, platform::FileCall::kSync, platform::FileCall::kRename,
    platform::FileCall::kTruncate};

// Counts the calls of each kind from the arming to the session's end (calls.txt: a name
// and a count a line).
std::function<void()> CountCalls(const std::string& dir) {
  return [dir] {
    static std::string file;
    static uint64_t at_arm[platform::kFileCallKinds];
    file = dir + "calls.txt";
    for (platform::FileCall kind : kDurableCalls) {
      at_arm[size_t(kind)] = platform::FileCallCount(kind);
    }
    AtSessionEnd() = [] {
      std::string text;
      for (platform::FileCall kind : kDurableCalls) {
        text += std::string(platform::FileCallName(kind)) + " " +
                std::to_string(platform::FileCallCount(kind) - at_arm[size_t(kind)]) + "\n";
      }
      testkit::WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    };
  };
}

// The n-th call of `kind` fails with `error`, as on a failing disk, and so do the two
// after it: a write retried meets the same disk.
std::function<void()> FailAt(platform::FileCall kind, uint64_t n, int error) {
  return [kind, n, error] { platform::FailFileCallForTesting(kind, n, error, 3); };
}

// Dies after `ns` nanoseconds of the child's CPU time.
std::function<void()> AtCpuTime(int64_t ns) {
  return [ns] {
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer;
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) return;
    struct itimerspec when {};
    when.it_value.tv_sec = time_t(ns / 1'000'000'000);
    when.it_value.tv_nsec = long(ns % 1'000'000'000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    ::timer_settime(timer, 0, &when, nullptr);
  };
}

// ---- The checks ----

class CrashTest : public ::testing::Test {
 protected:
  CrashTest() {
    core::ResetStateForTesting();
    script::StartScriptRunTime();
  }
  ~CrashTest() override {
    script::ResetScriptRunTimeForTesting();
    core::ResetStateForTesting();
  }

  // A fresh session folder, with the size of a data file of its script.
  std::string NewFolder() {
    folders_.push_back(std::make_unique<testkit::TempDir>());
    std::string dir = folders_.back()->Path();
    MakeSessionFolder(dir);
    return dir;
  }

  // Everything that must hold after any death; `where` names the death.
  void CheckFolder(const std::string& dir, const std::string& where) {
    SCOPED_TRACE(where);
    // What a restore reads: the newest whole record of the checkpoint file, and the
    // journal as it leaves it.
    const bool has_checkpoint = std::filesystem::exists(dir + "checkpoint.0");
    StatusRecord status;
    std::map<int, std::string> stored;  // page -> answer of its block
    if (has_checkpoint) {
      CheckpointFile file(dir + "checkpoint.0");
      std::optional<CheckpointRecord> record;
      ASSERT_NO_THROW(record = file.Load()) << "I1";
      ASSERT_TRUE(record.has_value()) << "I1";
      ASSERT_NO_THROW(status = DecodeStatusFile(record->status, "checkpoint.0"));
      side_files_ = record->side_files;
      // The data bytes (the page history after them grows with the run).
      const size_t data_size = CheckpointDataSize(record->data);
      if (data_size_ == 0) data_size_ = data_size;
      EXPECT_EQ(data_size, data_size_);
      for (int p = 1; p <= kJournalIndexEntries; ++p) {
        const int32_t offset = file.IndexEntry(p);
        if (offset < 0) continue;
        uint8_t head[5];
        ASSERT_EQ(file.ReadJournal(offset, head, 5), 5) << "I2: page " << p;
        std::string answer(head[4], '\0');
        ASSERT_EQ(file.ReadJournal(offset + 5, reinterpret_cast<uint8_t*>(answer.data()),
                                   int32_t(answer.size())),
                  int32_t(answer.size()))
            << "I2: page " << p;
        stored[p] = answer;
      }
    }

    // The results table: whole records only.
    const int64_t header = 256 + 21 * (2 + 2 * kPages);
    const int64_t record = 2 * 6 + kPages * 21 + kPages * 11;
    const int64_t size = int64_t(std::filesystem::file_size(dir + "S.pfr"));
    ASSERT_EQ((size - header) % record, 0) << "I4: a torn results record";

    // The script's table: whole records, each field empty or its record's order number.
    const int64_t written_header = 256 + 21 * kPages;
    const int64_t written_size = int64_t(std::filesystem::file_size(dir + "W.FDB"));
    ASSERT_EQ((written_size - written_header) % (kPages * 6), 0) << "I5: a torn record of W.FDB";
    for (int32_t r = 0; r < core::CountTableRecords(dir + "W.FDB"); ++r) {
      for (int p = 1; p <= kPages; ++p) {
        const std::string field = TableField(dir + "W.FDB", r, "P" + std::to_string(p));
        EXPECT_TRUE(field.empty() || field == std::to_string(r + 1))
            << "I5: W.FDB record " << r << " page " << p << ": " << field;
      }
    }

    // A row points only at side-file bytes that are there, and the checkpoint counts only
    // those (I2). The row of the run in progress may point past what a resume cut: its
    // pages are answered again (I3, I5).
    const std::string side = vorn::test::ReadFile(dir + "S.TXB");
    for (int32_t r = 0; r < core::CountTableRecords(dir + "S.pfr"); ++r) {
      if (has_checkpoint && status.OrderIndex == r) continue;
      for (int p = 1; p <= kPages; ++p) {
        const std::string answer = ResultField(dir, r, "P" + std::to_string(p) + "_A");
        if (answer.empty()) continue;
        EXPECT_EQ(SideFileAnswer(dir, side, r, p, answer.size()), answer)
            << "I2: row " << r << " page " << p << " points past its side-file answer";
      }
    }
    if (has_checkpoint && side_files_ && !side_files_->empty()) {
      for (const CheckpointRecord::SideFile& f : *side_files_) {
        if (f.name == "S.TXB") {
          EXPECT_LE(f.length, side.size()) << "I2: S.TXB counted unwritten";
        }
      }
    }

    // Every accepted answer is in its row, or replayed by the run the checkpoint resumes.
    std::ifstream log(dir + "accepted.log");
    int32_t row = 0;
    int page = 0;
    std::string answer;
    while (log >> row >> page >> answer) {
      const std::string column = "P" + std::to_string(page) + "_A";
      if (ResultField(dir, row, column) == answer) continue;
      const bool replayed = has_checkpoint && status.OrderIndex == row && stored.count(page) &&
                            stored[page] == answer;
      EXPECT_TRUE(replayed) << "I5: answer " << answer << " of row " << row << " page " << page
                            << " lost";
    }
  }

  static std::string TableField(const std::string& table, int32_t row, const std::string& column) {
    core::tableheader header;
    core::tablerecord record;
    bool last = false;
    if (row >= core::CountTableRecords(table)) return "";
    if (!core::ReadTableRecord(table, header, record, row, last)) return "";
    std::string text;
    core::GetRecordFieldStr(header, record, column, text);
    return text;
  }
  static std::string ResultField(const std::string& dir, int32_t row, const std::string& column) {
    return TableField(dir + "S.pfr", row, column);
  }
  // The `size` bytes of S.TXB (its bytes `side`) that row `row`'s page `page` points at.
  static std::string SideFileAnswer(const std::string& dir, const std::string& side, int32_t row,
                                    int page, size_t size) {
    const std::string offset = ResultField(dir, row, "P" + std::to_string(page) + "_O");
    const size_t at = offset.empty() ? side.size() : size_t(std::stoull(offset));
    return at < side.size() ? side.substr(at, size) : std::string("<nothing at ") + offset + ">";
  }

  // After the chain ended the session: both positions ran every page.
  void CheckFinished(const std::string& dir) {
    CheckpointFile file(dir + "checkpoint.0");
    StatusRecord status = DecodeStatusFile(file.Load().value().status, "checkpoint.0");
    EXPECT_FALSE(status.Running);
    EXPECT_EQ(status.FinishedFlag, 1);
    std::ifstream log(dir + "accepted.log");
    std::set<std::pair<int32_t, int>> answered;
    int32_t row = 0;
    int page = 0;
    std::string answer;
    while (log >> row >> page >> answer) answered.insert({row, page});
    // Each position taken and answered had all its pages answered.
    std::set<int32_t> rows;
    for (const auto& [r, p] : answered) rows.insert(r);
    for (int32_t r : rows) {
      for (int p = 1; p <= kPages; ++p) {
        EXPECT_EQ(ResultField(dir, r, "P" + std::to_string(p) + "_A"), AnswerOf(p, r))
            << "I4 I5: row " << r << " page " << p;
        EXPECT_EQ(TableField(dir + "W.FDB", r, "P" + std::to_string(p)), std::to_string(r + 1))
            << "I5: row " << r << " page " << p << " of W.FDB";
        EXPECT_EQ(
            SideFileAnswer(dir, vorn::test::ReadFile(dir + "S.TXB"), r, p, AnswerOf(p, r).size()),
            AnswerOf(p, r))
            << "I5: row " << r << " page " << p << " of S.TXB";
      }
    }
  }

  std::string ChildErrors(const std::string& dir) {
    return vorn::test::ReadFile(dir + "child.err");
  }

  // A chain of children over one folder: child i (from 1) dies as `arm(i)` says, until
  // one ends the session.
  struct Chain {
    std::string name;
    std::string dir;
    std::function<std::function<void()>(int)> arm;
    int children = 0;
    int killed = 0;
    bool done = false;
  };

  // Runs the chains side by side (at most `parallel` children at a time), checking the
  // folder after every death and at every chain's end.
  void RunChains(std::vector<Chain>& chains, size_t parallel = 8) {
    for (;;) {
      std::vector<Chain*> round;
      for (Chain& c : chains) {
        if (!c.done) round.push_back(&c);
      }
      if (round.empty()) return;
      for (size_t first = 0; first < round.size(); first += parallel) {
        std::vector<std::pair<Chain*, pid_t>> running;
        for (size_t i = first; i < round.size() && i < first + parallel; ++i) {
          Chain& c = *round[i];
          ++c.children;
          running.push_back({&c, SpawnAsync(c.dir, c.arm(c.children))});
        }
        for (auto& [c, pid] : running) {
          ChildEnd end = Wait(pid);
          if (!end.killed) {
            c->done = true;
            EXPECT_EQ(end.exit_code, 0)
                << c->name << ", child " << c->children << ": " << ChildErrors(c->dir);
            CheckFolder(c->dir, c->name + ", end");
            CheckFinished(c->dir);
          } else {
            ++c->killed;
            CheckFolder(c->dir, c->name + ", death " + std::to_string(c->children));
            if (c->children >= kChainLimit) {
              ADD_FAILURE() << c->name << ": the session never ended";
              c->done = true;
            }
          }
        }
        if (HasFailure()) return;
      }
    }
  }

  std::vector<std::unique_ptr<testkit::TempDir>> folders_;
  uintmax_t data_size_ = 0;
  std::optional<std::vector<CheckpointRecord::SideFile>> side_files_;
};

TEST_F(CrashTest, AnUninterruptedChildRunsTheSession) {
  std::string dir = NewFolder();
  ChildEnd end = Spawn(dir, [] {});
  ASSERT_FALSE(end.killed);
  ASSERT_EQ(end.exit_code, 0) << ChildErrors(dir);
  CheckFolder(dir, "clean run");
  CheckFinished(dir);
  for (int32_t row = 0; row < kPositions; ++row) {
    for (int p = 1; p <= kPages; ++p) {
      EXPECT_EQ(ResultField(dir, row, "P" + std::to_string(p) + "_A"), AnswerOf(p, row));
    }
  }
}

// Every pass of every fault point in a whole session (kPassStride), one chain each: the
// first child dies there, the next one resumes and ends the session. Each chain is named
// by its point and the invariants that point proves (kFaultPoints).
TEST_F(CrashTest, KilledAtEveryInjectionPoint) {
  std::string probe = NewFolder();
  ASSERT_EQ(Spawn(probe, CountHits(probe)).exit_code, 0) << ChildErrors(probe);
  std::map<std::string, uint64_t> hits = ReadCounts(probe + "hits.txt");
  std::vector<Chain> chains;
  for (const FaultPointCase& f : kFaultPoints) {
    const char* point = f.point;
    const int passes = int(hits[point]);
    EXPECT_GT(passes, 0) << point << " is never passed";
    for (int k = 1; k <= passes; k += kPassStride) {
      Chain c;
      c.name = std::string(point) + " #" + std::to_string(k) + " (" + f.proves + ")";
      c.dir = NewFolder();
      c.arm = [point, k](int child) -> std::function<void()> {
        if (child == 1) return AtPoint(point, k);
        return [] {};
      };
      chains.push_back(std::move(c));
    }
  }
  RunChains(chains);
  for (const Chain& c : chains) EXPECT_EQ(c.killed, 1) << c.name;
}

// A failing disk. Each call of every kind a durable write is made of (the write, the
// sync, the rename, the truncation: of the results row, the script's table, the side
// file and its folder, the checkpoint and its journal, the checkpoint made anew) fails in
// turn in a whole session (kPassStride), with the error such a disk gives: for a while
// (the call and the two after it: a retry meets the same disk), and once. A failure that
// reaches the run is told (a message names the system's reason), nothing is counted past
// it (the invariants hold); the run goes on past a failure that passes (its page asked
// again), and once the disk is well again the session ends with every answer in its
// place: the results table and the side file its rows point into are those of the run
// nothing failed in, byte for byte. Then the writes that take back a failed reply's
// appends (the cut of the side file and its sync, failing once: the cut is made before
// the next append) and the resume's own (the cut of a side file back to its checkpoint,
// and its sync).
TEST_F(CrashTest, EveryDurableWriteThatFailsIsToldAndTheRunGoesOn) {
  std::string probe = NewFolder();
  ASSERT_EQ(Spawn(probe, CountCalls(probe)).exit_code, 0) << ChildErrors(probe);
  std::map<std::string, uint64_t> calls = ReadCounts(probe + "calls.txt");
  struct Case {
    std::string name;
    std::string dir;
    std::function<void()> die;  // the death before the failing child, if any
    std::function<void()> fail;
    int error;
    bool once = false;  // the disk fails once: the failure may pass unseen by the run
  };
  std::vector<Case> cases;
  for (platform::FileCall kind : kDurableCalls) {
    const std::string name = platform::FileCallName(kind);
    // A run nothing failed in empties no file (a side file is made, never emptied): the
    // truncations are the cuts that take back a failed reply's appends, failed below.
    if (kind == platform::FileCall::kTruncate) {
      EXPECT_EQ(calls[name], 0u) << name;
    } else {
      EXPECT_GT(calls[name], 0u) << name;
    }
    for (uint64_t n = 1; n <= calls[name]; n += kPassStride) {
      const int error = n % 2 ? EIO : ENOSPC;
      cases.push_back(
          {name + " #" + std::to_string(n), NewFolder(), {}, FailAt(kind, n, error), error});
      cases.push_back({name + " #" + std::to_string(n) + " once",
                       NewFolder(),
                       {},
                       [kind, n, error] { platform::FailFileCallForTesting(kind, n, error, 1); },
                       error,
                       true});
    }
  }
  // A reply whose side-file append fails (its sync), and the cut that takes it back
  // fails too (its truncation or the sync after it): the next append cuts first.
  for (platform::FileCall kind : {platform::FileCall::kTruncate, platform::FileCall::kSync}) {
    const std::string name = platform::FileCallName(kind);
    cases.push_back({"a failed reply's cut: " + name,
                     NewFolder(),
                     {},
                     [kind] {
                       static int appends;
                       static platform::FileCall cut;
                       appends = 0;
                       cut = kind;
                       SetFaultHookForTesting([](const char* point) {
                         if (std::string_view(point) != "sidefile.written" || ++appends != 2) {
                           return;
                         }
                         // The append's sync, then the cut's truncation or its sync (the
                         // next sync).
                         const bool sync = cut == platform::FileCall::kSync;
                         platform::FailFileCallForTesting(platform::FileCall::kSync, 1, EIO,
                                                          sync ? 2 : 1);
                         if (!sync) platform::FailFileCallForTesting(cut, 1, EIO, 1);
                       });
                     },
                     EIO,
                     true});
  }
  // A death after a side-file append that no checkpoint counts: the resume cuts it.
  for (platform::FileCall kind : {platform::FileCall::kTruncate, platform::FileCall::kSync}) {
    const std::string name = platform::FileCallName(kind);
    cases.push_back({"resume's " + name, NewFolder(), AtPoint("sidefile.appended", 2),
                     FailAt(kind, 1, EIO), EIO});
  }
  const std::string straight_results = vorn::test::ReadFile(probe + "S.pfr");
  const std::string straight_side = vorn::test::ReadFile(probe + "S.TXB");

  constexpr size_t kSideBySide = 8;
  for (size_t first = 0; first < cases.size() && !HasFailure(); first += kSideBySide) {
    const size_t end = std::min(cases.size(), first + kSideBySide);
    std::vector<pid_t> running;
    for (size_t i = first; i < end; ++i) {
      if (cases[i].die) running.push_back(SpawnAsync(cases[i].dir, cases[i].die));
    }
    for (pid_t pid : running) EXPECT_TRUE(Wait(pid).killed);
    running.clear();
    for (size_t i = first; i < end; ++i) running.push_back(SpawnAsync(cases[i].dir, cases[i].fail));
    for (size_t i = first; i < end; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const ChildEnd failed = Wait(running[i - first]);
      // Told: never a clean end, and the system's reason is in what was shown. A disk
      // that fails once may fail a call that its caller makes again.
      EXPECT_FALSE(failed.killed) << c.name;
      if (!c.once || failed.exit_code != 0) {
        EXPECT_NE(failed.exit_code, 0) << c.name << ": the failure was not told";
        EXPECT_NE(ChildErrors(c.dir).find(std::strerror(c.error)), std::string::npos)
            << c.name << ": " << ChildErrors(c.dir);
      }
      CheckFolder(c.dir, c.name + ", failed");
    }
    running.clear();
    for (size_t i = first; i < end; ++i) {
      ::rename((cases[i].dir + "child.err").c_str(), (cases[i].dir + "failed.err").c_str());
      running.push_back(SpawnAsync(cases[i].dir, [] {}));
    }
    for (size_t i = first; i < end; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const ChildEnd resumed = Wait(running[i - first]);
      EXPECT_EQ(resumed.exit_code, 0) << c.name << ", resumed: " << ChildErrors(c.dir);
      CheckFolder(c.dir, c.name + ", resumed");
      CheckFinished(c.dir);
      EXPECT_EQ(vorn::test::ReadFile(c.dir + "S.pfr"), straight_results)
          << c.name << ": the results table differs from the run nothing failed in (which "
          << vorn::test::ReadFile(c.dir + "failed.err") << ")";
      EXPECT_EQ(vorn::test::ReadFile(c.dir + "S.TXB"), straight_side)
          << c.name << ": S.TXB differs from the run nothing failed in";
    }
  }
  RecordProperty("cases", int(cases.size()));
}

// A resumed run whose look at a file fails (the disk cannot tell whether the file is there,
// nor its length): each look the resumed session makes fails once, in turn, and the
// session dies at the checkpoint written after it. Whatever failed is told or unseen,
// never taken for a missing or empty file: the start after that ends with the results
// table and the side file of the run nothing failed in. A side file counted empty in the
// checkpoint would be cut back to nothing by that resume, the answers it holds lost.
TEST_F(CrashTest, AResumedRunsFailedLookNeverCutsItsSideFile) {
#ifndef VORN_FAULT_INJECTION
  GTEST_FAIL() << "the failing looks need a build with VORN_FAULT_INJECTION";
#else
  const std::string straight = NewFolder();
  ASSERT_EQ(Spawn(straight, [] {}).exit_code, 0) << ChildErrors(straight);
  const std::string straight_results = vorn::test::ReadFile(straight + "S.pfr");
  const std::string straight_side = vorn::test::ReadFile(straight + "S.TXB");
  // A death once the side file has answers in it and a checkpoint counts them.
  constexpr int kDeath = 6;
  // How many looks the resumed session makes.
  const std::string probe = NewFolder();
  ASSERT_TRUE(Spawn(probe, AtPoint("checkpoint.slot_written", kDeath)).killed);
  ASSERT_FALSE(vorn::test::ReadFile(probe + "S.TXB").empty());
  ASSERT_EQ(Spawn(probe,
                  [probe] {
                    static std::string file;
                    static uint64_t before;
                    file = probe + "looks.txt";
                    before = platform::FileCallCount(platform::FileCall::kLook);
                    AtSessionEnd() = [] {
                      const std::string text = std::to_string(
                          platform::FileCallCount(platform::FileCall::kLook) - before);
                      testkit::WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
                    };
                  })
                .exit_code,
            0)
      << ChildErrors(probe);
  const uint64_t looks = std::stoull(vorn::test::ReadFile(probe + "looks.txt"));
  ASSERT_GT(looks, 0u);

  for (uint64_t n = 1; n <= looks && !HasFailure(); ++n) {
    SCOPED_TRACE("look #" + std::to_string(n));
    const std::string dir = NewFolder();
    ASSERT_TRUE(Spawn(dir, AtPoint("checkpoint.slot_written", kDeath)).killed);
    const ChildEnd failed = Spawn(dir, [n] {
      static uint64_t failing;
      failing = platform::FileCallCount(platform::FileCall::kLook) + n;
      platform::FailFileCallForTesting(platform::FileCall::kLook, n, EIO, 1);
      SetFaultHookForTesting([](const char* point) {
        if (std::string_view(point) == "checkpoint.slot_written" &&
            platform::FileCallCount(platform::FileCall::kLook) >= failing) {
          Die();
        }
      });
    });
    if (!failed.killed && failed.exit_code != 0) {
      EXPECT_NE(ChildErrors(dir).find(std::strerror(EIO)), std::string::npos) << ChildErrors(dir);
    }
    ::rename((dir + "child.err").c_str(), (dir + "failed.err").c_str());
    const ChildEnd resumed = Spawn(dir, [] {});
    ASSERT_EQ(resumed.exit_code, 0) << ChildErrors(dir);
    CheckFinished(dir);
    EXPECT_EQ(vorn::test::ReadFile(dir + "S.TXB"), straight_side)
        << "the side file differs from the run nothing failed in";
    EXPECT_EQ(vorn::test::ReadFile(dir + "S.pfr"), straight_results);
    folders_.pop_back();
  }
  RecordProperty("looks", int(looks));
#endif
}

// The checkpoint a death left, written again in the four-file layout of earlier builds
// by the independent writer of that layout (as a run an earlier build paused would have
// left it).
void ConvertToFourFiles(const std::string& dir) {
  CheckpointFile file(dir + "checkpoint.0");
  const CheckpointRecord record = file.Load().value();
  const StatusRecord st = DecodeStatusFile(record.status, "checkpoint.0");
  auto hex = [](const uint8_t* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(two, sizeof two, "%02x", bytes[i]);
      out += two;
    }
    return out;
  };
  auto text = [](const std::string& value) {
    std::string out = "\"";
    char escaped[8];
    for (unsigned char c : value) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') ? std::string(escaped)
                                                              : std::string(1, char(c));
    }
    return out + "\"";
  };
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  std::string spec = "{\"terminal\": 0, \"status\": {";
  spec += "\"Running\": " + flag(st.Running) + ", \"Held\": " + flag(st.Held) +
          ", \"JournalCreated\": " + flag(st.JournalCreated) + ", \"pc\": " + std::to_string(st.pc);
  for (size_t a = 0; a < st.ArgNumbers.size(); ++a) {
    char real[40];
    std::snprintf(real, sizeof real, "%.17g", st.ArgNumbers[a]);
    spec += ", \"Arg" + std::to_string(a + 1) + "\": " + real;
  }
  const std::pair<const char*, int32_t> numbers[] = {
      {"Position", st.Position},
      {"JudgesPerRepetition", st.JudgesPerRepetition},
      {"PreviousPage", st.PreviousPage},
      {"NextPage", st.NextPage},
      {"PageSendValue", st.PageSendValue},
      {"Judge", st.Judge},
      {"PlannedOrderIndex", st.PlannedOrderIndex},
      {"IdentPosition", st.IdentPosition},
      {"IdentChoice", st.IdentChoice},
      {"FinishedFlag", st.FinishedFlag},
      {"OrderIndex", st.OrderIndex},
      {"IdentOrder", st.IdentOrder}};
  for (const auto& [name, value] : numbers) {
    spec += std::string(", \"") + name + "\": " + std::to_string(value);
  }
  spec += ", \"StatusText\": " + text(st.StatusText) + ", \"SingleRun\": " + flag(st.SingleRun) +
          ", \"ReplayAnswers\": " + flag(st.ReplayAnswers) + "}";
  // An earlier build wrote no page history after the data bytes.
  spec += ", \"data\": \"" + hex(record.data.data(), CheckpointDataSize(record.data)) + "\"";
  std::vector<uint8_t> journal(size_t(file.JournalSize()));
  file.ReadJournal(0, journal.data(), int32_t(journal.size()));
  spec += ", \"journal_image\": {\"index\": [";
  for (int p = 1; p <= kJournalIndexEntries; ++p) {
    spec += (p > 1 ? ", " : "") + std::to_string(file.IndexEntry(p));
  }
  spec += "], \"hex\": \"" + hex(journal.data(), journal.size()) + "\"}}";
  testkit::WriteBytes(dir + "spec.json", std::vector<uint8_t>(spec.begin(), spec.end()));
  std::filesystem::remove(dir + "checkpoint.0");
  const std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/tools/make_old_checkpoint.py " + dir + "spec.json " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A run stopped at a point of its first position or of its second, resumed from the
// four-file layout: it ends the session with every answer in its place (I4, I5: its
// journal taken over is replayed), and the files of the earlier layout are gone.
TEST_F(CrashTest, ARunLeftByAnEarlierBuildResumes) {
  for (const auto& [point, n] :
       std::vector<std::pair<const char*, int>>{{"results.after_write", 3},
                                                {"checkpoint.slot_written", 6},
                                                {"journal.block_appended", 5}}) {
    SCOPED_TRACE(std::string(point) + " #" + std::to_string(n));
    std::string dir = NewFolder();
    ASSERT_TRUE(Spawn(dir, AtPoint(point, n)).killed);
    CheckFolder(dir, "death");
    ConvertToFourFiles(dir);
    ASSERT_TRUE(std::filesystem::exists(dir + "status.0"));
    ChildEnd end = Spawn(dir, [] {});
    ASSERT_EQ(end.exit_code, 0) << ChildErrors(dir);
    CheckFolder(dir, "end");
    CheckFinished(dir);
    for (const char* old : {"status.0", "data.0", "reponses.0", "index.0"}) {
      EXPECT_FALSE(std::filesystem::exists(dir + old)) << old;
    }
  }
}

// 200 deaths at random moments of the children's CPU time, in chains that each go on
// until a child ends the session: I1, I2, I4 and I5 between any two instructions, not
// only at the points. The sanitizer build, whose children run many times slower, draws
// 64: every fault point has had its death above already.
#ifdef VORN_SANITIZE
constexpr int kRandomDeaths = 64;
#else
constexpr int kRandomDeaths = 200;
#endif

TEST_F(CrashTest, KilledAtRandomMoments) {
  std::string probe = NewFolder();
  ChildEnd clean = Spawn(probe, [] {});
  ASSERT_EQ(clean.exit_code, 0) << ChildErrors(probe);
  const int64_t range_ns =
      std::max<int64_t>(std::atoll(vorn::test::ReadFile(probe + "cpu.txt").c_str()), 100'000);
  auto rng = std::make_shared<std::mt19937_64>(20261214);
  int killed = 0;
  int chain_count = 0;
  while (killed < kRandomDeaths && !HasFailure()) {
    std::vector<Chain> chains;
    for (int i = 0; i < 16; ++i) {
      Chain c;
      c.name = "random chain " + std::to_string(++chain_count) + " (I1 I2 I4 I5)";
      c.dir = NewFolder();
      c.arm = [rng, range_ns](int) { return AtCpuTime(int64_t((*rng)() % uint64_t(range_ns))); };
      chains.push_back(std::move(c));
    }
    RunChains(chains);
    for (const Chain& c : chains) killed += c.killed;
    folders_.clear();
  }
  EXPECT_GE(killed, kRandomDeaths);
  RecordProperty("kills", killed);
  RecordProperty("chains", chain_count);
}

}  // namespace
}  // namespace vorn::session::test
