// Decoding page messages: a page of about 100 KB and the largest message the page sender
// writes (24,000,000 bytes), made of wide texts, the slowest form to read, or of embedded
// rich texts (also with the mailbox's stop signal polled before every byte, as the
// terminal reads). Goals: under 5 ms and under 100 ms. Beside them, a copy of the large
// message's bytes into fresh memory (what no decoder can beat), and the ratios.
//
// The large messages are also decoded once each in a fresh process, before anything
// else ran there: the first (cold) run, whose memory is new to the process, as the
// terminal's first large page meets it. Its CPU time is printed beside the repeated
// runs', with the machine's load (the machine may be shared: CPU time, not wall time).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "core/largebuffer.h"
#include "core/state.h"
#include "link/mailbox.h"
#include "link/page_decoder.h"
#include "ratio_reporter.h"
#include "tests/support/page_message_builder.h"

namespace {

using vorn::testkit::Bytes;

// Check-all-that-apply blocks of `items` items each: a 30-character name and four hint
// texts of 10 characters per item, until the message holds about `target` bytes.
std::vector<uint8_t> WideTextPage(size_t target) {
  constexpr int kItems = 640;
  constexpr size_t kItemBytes = 1 + 61 + 4 * 21;
  size_t blocks = std::min<size_t>(250, std::max<size_t>(1, target / (kItems * kItemBytes)));
  size_t items = std::min<size_t>(kItems, target / kItemBytes);
  vorn::testkit::BodySpec body;
  body.cata_blocks = [blocks, items](Bytes& b) {
    b.Byte(int(blocks));
    std::u16string name(30, u'n');
    std::u16string hint(10, u'h');
    for (size_t k = 0; k < blocks; ++k) {
      b.HighFirst(int(items)).Many({3, 0, 0}).Byte(1).Byte(5).Byte(0).Byte(1).Byte(0);
      b.Byte('N').Chars("Q01").Byte(2);
      for (size_t i = 0; i < items; ++i) {
        name[0] = char16_t(u'A' + i % 26);
        b.Byte(0).Wide(name).Wide(hint).Wide(hint).Wide(hint).Wide(hint);
      }
      b.HighFirst(2).HighFirst(1).HighFirst(int(items));
    }
  };
  return vorn::testkit::FullPage(body);
}

// Rich-text blocks sharing the message.
std::vector<uint8_t> RichTextPage(size_t target) {
  constexpr int kBlocks = 1000;
  size_t length = target / kBlocks;
  vorn::testkit::BodySpec body;
  body.rich_texts = [length](Bytes& b) {
    b.HighFirst(kBlocks);
    std::string text;
    while (text.size() < length) text += "{\\rtf1\\ansi\\deff0 some formatted text}\r\n";
    text.resize(length);
    for (int i = 0; i < kBlocks; ++i) {
      b.Byte(1).Many({2, 3, 1}).Many({40, 5, 0}).Wide(u"").Many({0, 0});
      b.Int32(int32_t(text.size())).Chars(text);
    }
  };
  return vorn::testkit::FullPage(body);
}

// A message as the terminal holds it: in a buffer of its own (the exchange buffer),
// which the page decoded from it keeps.
struct HeldMessage {
  std::shared_ptr<vorn::core::LargeBuffer> buffer;
  std::span<const uint8_t> bytes;
};

HeldMessage Hold(const std::vector<uint8_t>& message) {
  auto buffer = std::make_shared<vorn::core::LargeBuffer>(message.size());
  std::memcpy(buffer->Data(), message.data(), message.size());
  return {buffer, std::span<const uint8_t>(buffer->Data(), message.size())};
}

vorn::link::DecodedPageMessage DecodeHeld(const HeldMessage& held,
                                          vorn::link::DecodeOptions options = {}) {
  options.MessageBuffer = held.buffer;
  return vorn::link::DecodePageMessage(held.bytes, options);
}

void Decode(benchmark::State& state, const HeldMessage& message) {
  for (auto _ : state) {
    auto decoded = DecodeHeld(message);
    benchmark::DoNotOptimize(decoded.Consumed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.bytes.size()));
  state.counters["message_bytes"] = double(message.bytes.size());
}

void BM_DecodeWideTexts100K(benchmark::State& state) {
  static const auto message = Hold(WideTextPage(100'000));
  Decode(state, message);
}
void BM_DecodeWideTexts24M(benchmark::State& state) {
  static const auto message = Hold(WideTextPage(24'000'000));
  Decode(state, message);
}
// As the terminal decodes: its mailbox's stop signal polled before every byte.
void BM_DecodeWideTexts24MPolled(benchmark::State& state) {
  static const auto message = Hold(WideTextPage(24'000'000));
  vorn::link::Exchange exchange;
  vorn::link::MailboxStopSignal stop(vorn::core::State(), exchange);
  vorn::link::DecodeOptions options;
  options.Stop = &stop;
  for (auto _ : state) {
    auto decoded = DecodeHeld(message, options);
    benchmark::DoNotOptimize(decoded.Consumed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.bytes.size()));
}
void BM_DecodeRichTexts24M(benchmark::State& state) {
  static const auto message = Hold(RichTextPage(24'000'000));
  Decode(state, message);
}

void BM_CopyMessage24M(benchmark::State& state) {
  static const auto message = WideTextPage(24'000'000);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[message.size()]);
    std::memcpy(copy.get(), message.data(), message.size());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}

BENCHMARK(BM_DecodeWideTexts100K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWideTexts24M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWideTexts24MPolled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRichTexts24M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyMessage24M)->Unit(benchmark::kMillisecond);

double Milliseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct FirstRun {
  double cpu_ms = -1, wall_ms = -1;
};

// One decode of the message `make` builds, in a child process in which nothing ran
// before: its CPU and wall time, or -1 when the child failed.
FirstRun FirstRunOf(std::vector<uint8_t> (*make)(size_t)) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const HeldMessage held = Hold(make(24'000'000));
    const double cpu = Milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall = Milliseconds(CLOCK_MONOTONIC);
    auto decoded = DecodeHeld(held);
    benchmark::DoNotOptimize(decoded.Consumed);
    FirstRun run{Milliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu,
                 Milliseconds(CLOCK_MONOTONIC) - wall};
    const bool written = write(channel[1], &run, sizeof run) == ssize_t(sizeof run);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  FirstRun run;
  if (child > 0) {
    if (read(channel[0], &run, sizeof run) != ssize_t(sizeof run)) run = {};
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(channel[0]);
  return run;
}

void PrintFirstAndRepeated(const vorn::bench::RatioReporter& reporter, const char* label,
                           const FirstRun& first, const std::string& name) {
  std::printf("%s: first run %.1f ms CPU (%.1f ms wall)", label, first.cpu_ms, first.wall_ms);
  auto repeated = reporter.cpu_samples.find(name);
  if (repeated != reporter.cpu_samples.end()) {
    std::printf(", repeated %.1f ms CPU",
                vorn::bench::RatioReporter::Median(repeated->second) * 1e3);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The first runs before anything else has used memory in this process.
  double load[3] = {-1, -1, -1};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  const FirstRun rich = FirstRunOf(RichTextPage);
  const FirstRun wide = FirstRunOf(WideTextPage);

  benchmark::Initialize(&argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("decode 24 MB of wide texts / copy of its bytes", "BM_DecodeWideTexts24M",
                      "BM_CopyMessage24M");
  reporter.PrintRatio("decode 24 MB of rich texts / copy of 24 MB", "BM_DecodeRichTexts24M",
                      "BM_CopyMessage24M");
  std::printf("load average %.2f %.2f %.2f on %u CPUs when the first runs began\n", load[0],
              load[1], load[2], std::thread::hardware_concurrency());
  PrintFirstAndRepeated(reporter, "decode 24 MB of rich texts", rich, "BM_DecodeRichTexts24M");
  PrintFirstAndRepeated(reporter, "decode 24 MB of wide texts", wide, "BM_DecodeWideTexts24M");
  benchmark::Shutdown();
  return 0;
}
