// Decoding page messages: a page of about 100 KB and the largest message the page sender
// writes (24,000,000 bytes), made of wide texts, the slowest form to read, or of embedded
// rich texts (also with the mailbox's stop signal polled before every byte, as the
// terminal reads). Goals: under 5 ms and under 100 ms. Beside them, a copy of the large
// message's bytes into fresh memory (what no decoder can beat), and the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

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

void Decode(benchmark::State& state, const std::vector<uint8_t>& message) {
  vorn::link::DecodeOptions options;
  for (auto _ : state) {
    auto decoded = vorn::link::DecodePageMessage(message, options);
    benchmark::DoNotOptimize(decoded.Consumed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
  state.counters["message_bytes"] = double(message.size());
}

void BM_DecodeWideTexts100K(benchmark::State& state) {
  static const auto message = WideTextPage(100'000);
  Decode(state, message);
}
void BM_DecodeWideTexts24M(benchmark::State& state) {
  static const auto message = WideTextPage(24'000'000);
  Decode(state, message);
}
// As the terminal decodes: its mailbox's stop signal polled before every byte.
void BM_DecodeWideTexts24MPolled(benchmark::State& state) {
  static const auto message = WideTextPage(24'000'000);
  vorn::link::MailboxStopSignal stop(vorn::core::State());
  vorn::link::DecodeOptions options;
  options.Stop = &stop;
  for (auto _ : state) {
    auto decoded = vorn::link::DecodePageMessage(message, options);
    benchmark::DoNotOptimize(decoded.Consumed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
void BM_DecodeRichTexts24M(benchmark::State& state) {
  static const auto message = RichTextPage(24'000'000);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("decode 24 MB of wide texts / copy of its bytes", "BM_DecodeWideTexts24M",
                      "BM_CopyMessage24M");
  reporter.PrintRatio("decode 24 MB of rich texts / copy of 24 MB", "BM_DecodeRichTexts24M",
                      "BM_CopyMessage24M");
  benchmark::Shutdown();
  return 0;
}
