// Rich texts into the labels' Qt documents: many runs in one paragraph against the same
// runs spread over many paragraphs, so that a fill that grows faster than its runs shows.
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>

#include "controls/qt/rtf_text.h"
#include "controls/rtf_document.h"
#include "ratio_reporter.h"

namespace {

using namespace vorn::controls;

constexpr int kRuns = 20000;

// Deals the kRuns runs out in turn, so the total stays the same for any count: with 200
// paragraphs, run 201 lands in paragraph 1 and each paragraph gets 100. `paragraphs` must be at
// least 1, since it is the divisor.
RtfDocument Runs(int paragraphs) {
  RtfDocument doc;
  doc.rich = true;
  doc.paragraphs.resize(size_t(paragraphs));
  for (int i = 0; i < kRuns; ++i) {
    RtfRun run;
    run.format.bold = i % 2 == 1;
    // Neighbouring runs differ in colour in both shapes: 200 is no multiple of 3. Bold alternates
    // only in the single paragraph, as 200 is even.
    run.format.color = i % 3;
    run.text = u"word ";
    doc.paragraphs[size_t(i % paragraphs)].runs.push_back(run);
  }
  doc.colors = {RtfColor{}, RtfColor{false, 200, 0, 0}, RtfColor{false, 0, 0, 200}};
  return doc;
}

void Fill(benchmark::State& state, int paragraphs) {
  const RtfDocument doc = Runs(paragraphs);
  RtfDefaults defaults;
  defaults.font = QFont("DejaVu Sans");
  for (auto _ : state) {
    // A new document per iteration, so each fill starts empty; its construction and destruction
    // are timed too.
    QTextDocument target;
    FillTextDocument(doc, defaults, target);
    benchmark::DoNotOptimize(target.characterCount());
  }
}

void BM_FillOneParagraph(benchmark::State& state) {
  Fill(state, 1);
}
void BM_FillTwoHundredParagraphs(benchmark::State& state) {
  Fill(state, 200);
}
BENCHMARK(BM_FillOneParagraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTwoHundredParagraphs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this when the application object is constructed, so it must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing if a filter left out either benchmark.
  reporter.PrintRatio("20,000 runs in one paragraph / in 200 paragraphs", "BM_FillOneParagraph",
                      "BM_FillTwoHundredParagraphs");
  benchmark::Shutdown();
  return 0;
}
