// Building the page message of a profile page: 20 products rated on 30 attributes, the
// attributes and product codes read from their tables. Goal: under 5 ms.
//   BM_ProfileContent: the page content alone, from the loaded page.
//   BM_SendPage: the whole page sender (page file, page table, tables, trimming, message).
//   BM_IdentificationList/N: the list of an identification page among N panelists, one of
//   whom has run (the free positions counted, the names read); `opens` the files opened
//   for one page, which must not grow with N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/pagefile.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "session/pagecontent.h"
#include "session/sendpage.h"
#include "support/table_builder.h"
#include "tests/session/message/fake_task.h"

namespace {

using namespace vorn;

constexpr int kProducts = 20;
constexpr int kAttributes = 30;

struct Fixture {
  Fixture() {
    platform::SetTickSource(&ticks);
    testkit::TableBuilder design;
    std::vector<std::string> codes;
    for (int k = 1; k <= kProducts; ++k) {
      design.Column("C" + std::to_string(k), 'C', 3);
      codes.push_back(std::to_string(100 + k));
    }
    design.Row(codes).Write(task.File("design.fco"));
    testkit::TableBuilder attributes;
    attributes.Column("TEXTE", 'U', 30)
        .Column("ECHELLE", 'C', 20)
        .Column("GRADUATION", 'U', 40)
        .Column("AIDE", 'U', 60)
        .Column("CONTROLE", 'C', 5);
    for (int a = 1; a <= kAttributes; ++a) {
      attributes.Row({"Attribute " + std::to_string(a), "", "none;weak;medium;strong",
                      "How strong is this attribute in the product?", "5"});
    }
    attributes.Write(task.File("attr.fma"));
    task.ContinueRun();
    task.page_table["P1_MA_1"] = u"attr.fma";
    task.page_table["P1_MP_1"] = u"design.fco";
    task.write_results = false;

    core::pagerec& p = task.current;
    p.SetCount(core::PageArray::ScaleBlock, 1);
    core::ScaleBlockView b = p.ScaleBlock();
    b.SetAttributeCount(kAttributes);
    b.SetLayoutStyle(' ');
    b.SetRowTable(1, kProducts);
    b.SetColumnTable(1, kAttributes);
    b.SetProductCount(kProducts);
    b.SetUpperLimit(10);
    b.SetCategoryCount(10);
    b.SetScaleType(1);
    b.SetCell(1, 3);
    b.SetSecondCell(1, 1);
    p.SetCount(core::PageArray::TextItems, 2);
    p.TextItems(1).SetText("Rate each product on every attribute");
    p.TextItems(2).SetText("Take a sip of water between two products");
    core::SavePageFile(task.File("profile.pag"), p);
    page = p;
    task.spare = p;
  }
  session::testing::RunningTicks ticks;
  session::testing::FakeTask task;
  core::pagerec page;
};

Fixture& Once() {
  static Fixture f;
  return f;
}

void BM_ProfileContent(benchmark::State& state) {
  Fixture& f = Once();
  size_t bytes = 0;
  for (auto _ : state) {
    f.task.current = f.page;
    f.task.out.Start();
    session::WritePageItems(f.task, 1);
    bytes = size_t(f.task.out.Length());
  }
  state.counters["message_bytes"] = double(bytes);
}
BENCHMARK(BM_ProfileContent)->Unit(benchmark::kMillisecond);

void BM_SendPage(benchmark::State& state) {
  Fixture& f = Once();
  for (auto _ : state) {
    benchmark::DoNotOptimize(session::SendPage(f.task, f.task.File("profile.pag"), 1));
  }
  state.counters["message_bytes"] = double(f.task.sent.size());
}
BENCHMARK(BM_SendPage)->Unit(benchmark::kMillisecond);

void BM_IdentificationList(benchmark::State& state) {
  const int panelists = int(state.range(0));
  Once();  // the message buffer and the clock
  session::testing::FakeTask task;
  testkit::TableBuilder panel;
  panel.Column("NJ", 'C', 5).Column("NAME", 'C', 30).Column("UNICODENAME", 'U', 30);
  for (int i = 1; i <= panelists; ++i) {
    panel.Row({std::to_string(i), "Panelist " + std::to_string(i), ""});
  }
  panel.Write(task.File("panel.fjd"));
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  core::AddPresrec(task.main_session.JudgesDone, 2, 1, "panel.fjd", 1);
  core::pagerec& p = task.current;
  p.SetCount(core::PageArray::CataAttributes, 1);
  p.CataAttributes().SetColumnSize(1, 20);
  uint64_t opens = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    const uint64_t before = platform::CountedFileOperations().opens;
    benchmark::DoNotOptimize(session::CountFreePanelPositions(task));
    session::PrepareChoiceList(task, 1);
    opens += platform::CountedFileOperations().opens - before;
    ++pages;
  }
  state.counters["opens"] = pages > 0 ? double(opens) / double(pages) : 0.0;
  state.counters["listed"] = double(task.SendState.PanelChoices.Positions.size());
}
BENCHMARK(BM_IdentificationList)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
