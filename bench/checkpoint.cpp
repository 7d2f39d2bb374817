// One checkpoint of a typical session script as a reply leaves it: the reply's block
// appended to the answers journal, then SaveState (one record with the block, written
// into a slot of the checkpoint file and synced), side by side with a plain write of the
// same bytes into one file followed by fsync (the floor the goal is set against) or by
// fdatasync, and their ratios (medians of nine turns each, run interleaved).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "ratio_reporter.h"
#include "session/checkpoint.h"
#include "session/tsksea.h"

namespace {

using namespace vorn;
using namespace vorn::session;

// A typical script: 2,000 bytes of variables, 1,000 bytes of string constants; a reply
// of 300 bytes.
constexpr size_t kVariableArea = 2000;
constexpr size_t kStringPool = 1000;
constexpr int32_t kReplyBytes = 300;

std::string Folder() {
  static std::string folder = [] {
    std::string base = platform::TempFolder();
    (void)platform::MakeFolders(base);
    std::string templ = base + "vornbench.XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    return templ + "/";
  }();
  return folder;
}

void PrepareTask(tsksea& task) {
  task.SessionFileName = Folder() + "S.SEA";
  task.Values.assign(size_t(kValueArraySize), core::kMissingValue);
  task.ValueArray = task.Values;
  task.VariableArea.assign(kVariableArea, 0x11);
  task.StringPool.assign(kStringPool, 0x22);
  task.pc = 120;
  task.StatusText = "NOPASS";
}

void BM_CheckpointWithJournal(benchmark::State& state) {
  script::Scheduler scheduler;
  SessionShared session_values;
  link::Exchange exchange;
  tsksea task(core::State(), exchange, session_values, scheduler);
  PrepareTask(task);
  task.CreateAnswersJournal();
  task.SaveState();  // the file is made once
  std::vector<uint8_t> reply(size_t(kReplyBytes), 0x33);
  int32_t page = 0;
  for (auto _ : state) {
    task.Checkpoint().File(task.FilePlace()).AppendBlock(page % 250 + 1, reply);
    task.Values[0] = double(page++);
    task.SaveState();
  }
}
BENCHMARK(BM_CheckpointWithJournal)->UseRealTime()->Repetitions(9);

// The bytes of one checkpoint record: status lines, data bytes, the journal's index and
// the reply's block.
size_t RecordBytes() {
  return size_t(kDataFileFixedBytes) + kVariableArea + kStringPool +
         EncodeStatusFile(StatusRecord()).size() + size_t(kReplyBytes) + 4 * kJournalIndexEntries;
}

void PlainWrite(benchmark::State& state, bool (*sync)(int)) {
  const size_t bytes = RecordBytes();
  std::vector<uint8_t> data(bytes, 0x44);
  std::string path = Folder() + "floor.bin";
  int fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  for (auto _ : state) {
    data[0] = uint8_t(data[0] + 1);
    if (!platform::WriteAllAt(fd, data.data(), data.size(), 0) || !sync(fd)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_PlainWriteFsync(benchmark::State& state) {
  PlainWrite(state, platform::FsyncFile);
}
BENCHMARK(BM_PlainWriteFsync)->UseRealTime()->Repetitions(9);

void BM_PlainWriteFdatasync(benchmark::State& state) {
  PlainWrite(state, platform::SyncFileData);
}
BENCHMARK(BM_PlainWriteFdatasync)->UseRealTime()->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
  // A disk's sync time wanders with what else the machine writes: the three run in turns,
  // nine times each, and the ratios are those of the medians.
  vorn::bench::InitializeInterleaved(argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("checkpoint with journal / plain write + fsync", "BM_CheckpointWithJournal",
                      "BM_PlainWriteFsync");
  reporter.PrintRatio("checkpoint with journal / plain write + fdatasync",
                      "BM_CheckpointWithJournal", "BM_PlainWriteFdatasync");
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  benchmark::Shutdown();
  return 0;
}
