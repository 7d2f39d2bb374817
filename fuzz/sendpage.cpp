// Fuzz target over the page sender: the input is a page file, a design table and an
// attribute table (each but the last preceded by its little-endian int32 length). The
// page table names the design table for every product family and the attribute table
// for the scale block and the check-all-that-apply blocks; SendPage loads, trims and
// sends the page, and TrimReplyItems runs over the reply reader's copy.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/pagefile.h"
#include "core/state.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "session/message/fake_task.h"
#include "session/pagutil.h"
#include "session/sendpage.h"
#include "support/table_builder.h"

namespace {

using namespace vorn;

// The next length-prefixed part of the input (the rest when no length fits).
std::vector<uint8_t> Part(const uint8_t*& data, size_t& size, bool last) {
  size_t n = size;
  if (!last && size >= 4) {
    n = std::min<size_t>(GetU32(data), size - 4);
    data += 4;
    size -= 4;
  } else if (!last) {
    n = size;
  }
  std::vector<uint8_t> part(data, data + n);
  data += n;
  size -= n;
  return part;
}

struct Setup {
  Setup() { platform::SetTickSource(&ticks); }
  session::testing::RunningTicks ticks;
};

void Run(const uint8_t* data, size_t size) {
  static Setup once;
  session::testing::FakeTask task;
  testkit::WriteBytes(task.File("p.pag"), Part(data, size, false));
  testkit::WriteBytes(task.File("design.fco"), Part(data, size, false));
  testkit::WriteBytes(task.File("attr.fma"), Part(data, size, true));
  // A run under way (its identity columns written), whose row stays in memory: the
  // position choice and the results writes are the unit tests' business.
  task.ContinueRun();
  task.write_results = false;
  task.session.SetProductsPerJudge(3);
  task.NameTables(u"design.fco", u"attr.fma");
  try {
    (void)session::SendPage(task, task.File("p.pag"), 1);  // only a crash is a finding
  } catch (const std::exception&) {
  }
  core::pagerec reply_page;
  try {
    if (core::LoadPageFile(task.File("p.pag"), reply_page, 0.1f)) {
      session::TrimReplyItems(reply_page, task.PageSendValue);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
