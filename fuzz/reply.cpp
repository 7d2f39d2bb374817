// Reply processing over damaged replies: a page with every kind of answered element
// (design tables for each, a profile with a packed-value attribute, time-intensity and
// napping variants, text inputs of the three kinds) answered by whatever the input holds
// after a valid header. The first input byte chooses the page's variant.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/state.h"
#include "link/exchange.h"
#include "platform/ui.h"
#include "session/reply.h"
#include "session/reply/fake_reply_host.h"
#include "support/tempdir.h"

namespace {

using namespace vorn;
using core::PageArray;

// Each of the low seven bits of `variant` switches one setting, so they combine freely: variant 10
// (bits 2 and 8) gives scale type 51 and a sampling interval of 0, with the other settings at
// their zero-bit values. The top bit changes nothing.
void BuildPage(session::testing::FakeReplyHost& host, uint8_t variant) {
  core::pagerec& p = host.page;
  p.Clear();
  // Here and below, an array gets its count before its elements are set; numbered elements start
  // at 1.
  p.SetCount(PageArray::ScaleItems, 2);
  p.ScaleItems(1).SetUpperLimit(10);
  p.ScaleItems(2).SetDiscrete(1);
  p.SetCount(PageArray::ScaleCells, 1);
  p.ScaleCells(1).SetCategoryCount(variant & 1);
  p.SetCount(PageArray::ScaleBlock, 1);
  auto b = p.ScaleBlock();
  b.SetProductCount(2);
  b.SetAttributeCount(2);
  b.SetScaleType((variant & 2) ? 51 : 10);
  b.SetVertical(1);
  b.SetBlockKind((variant & 4) ? 10 : 0);
  b.SetGroupCount(1);
  b.SetAttributeRange(1);
  b.SetAttributeTexts(1);
  b.SetGroupTexts(1);
  b.SetProductTexts(1);
  p.TimeIntensityBlock().SetSamplingInterval((variant & 8) ? 0 : 500);
  p.TimeIntensityBlock().SetDefaultDuration(1);
  p.SetCount(PageArray::TestItems, 3);
  // The three test items differ in both form and answer mode, so one reply meets each pairing.
  p.TestItems(1).SetTestForm(30), p.TestItems(1).SetAnswerMode(3);
  p.TestItems(2).SetTestForm(1), p.TestItems(2).SetSampleCount(3), p.TestItems(2).SetAnswerMode(1);
  p.TestItems(3).SetTestForm(2), p.TestItems(3).SetSampleCount(3), p.TestItems(3).SetAnswerMode(2);
  p.SetCount(PageArray::RoundRobinItem, 1);
  p.RoundRobinItem().SetSampleCount(3);
  p.SetCount(PageArray::RankItems, 1);
  p.RankItems(1).SetProductCount(2);
  p.SetCount(PageArray::CataBlocks, 2);
  p.CataBlocks(1).SetAnswerSlots(2), p.CataBlocks(1).SetAttributeCount(600);
  p.CataBlocks(1).SetProductCount(2), p.CataBlocks(1).SetDesignTable(1);
  // With bit 16 set, this block has two rows but no columns.
  p.CataBlocks(2).SetMode(2), p.CataBlocks(2).SetColumnCount(variant & 16 ? 0 : 3);
  p.CataBlocks(2).SetRowCount(2), p.CataBlocks(2).SetDefaultFlag(1);
  p.SetCount(PageArray::CataAttributes, 1);
  p.CataAttributes().SetAttributeCount(4);
  p.CataAttributes().SetTwoByteAnswers(variant & 32 ? 1 : 0);
  p.CataAttributes().SetProductCount(2);
  p.SetCount(PageArray::CodeItems, 3);
  // The first item keeps the answer kind that Clear left, and the other two set kinds 1 and 2; the
  // string labels below follow the same pattern.
  p.CodeItems(1).SetSizeFactor(1), p.CodeItems(1).SetAnswerLength(4);
  p.CodeItems(2).SetSizeFactor(1), p.CodeItems(2).SetAnswerLength(4),
      p.CodeItems(2).SetAnswerKind(1);
  p.CodeItems(3).SetAnswerKind(2), p.CodeItems(3).SetEntryCount(2);
  p.SetCount(PageArray::StringLabels, 3);
  p.StringLabels(2).SetLabelKind(1);
  p.StringLabels(3).SetLabelKind(2);
  p.SetCount(PageArray::YesNoItems, 1);
  p.SetCount(PageArray::MediaItems, 2);
  p.SetCount(PageArray::TimedItems, 1);
  p.TimedItems(1).SetDuration(1), p.TimedItems(1).SetSamplingInterval(250);
  // The one variant bit that goes to the host instead of the page.
  host.identification = (variant & 64) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // These objects last for the whole process: the user interface is registered by pointer, and the
  // exchange buffer is allocated only once. The recorded messages are cleared for each input, or
  // they would pile up over a long run.
  static testkit::TempDir dir;
  static platform::RecordingUserInterface ui;
  static link::Exchange exchange;
  static bool started = false;
  ui.messages.clear();
  if (!started) {
    platform::SetUserInterface(&ui);
    exchange.Buffer.Allocate(1 << 20);
    started = true;
  }
  // The limit of 512 KiB is half the size of the exchange buffer.
  if (size > (1 << 19)) return 0;
  // A new host for each input keeps its page and tables from carrying over to the next; the
  // exchange is shared.
  session::testing::FakeReplyHost host(exchange);
  host.SessionFileName = dir.File("fuzz.sea");
  host.SetResultColumns({"P1_EC_1", "P1_P4_A1", "P1_TE_1", "P1_AT_1", "P1_A2_1"});
  // All these fields name the one table "design", added just below.
  for (const char* field : {"P1_MP_1", "P1_TMP_1", "P1_CA_1", "P1_CE_2", "P1_CE_3", "P1_CM_1",
                            "P1_CL_1", "P1_ATR_1", "P1_AP_1", "P1_A2P_1", "P1_TP_3"}) {
    host.SetPageTableText(field, "design");
  }
  // The two lists have the same length and pair up by position: R2 goes with "2", C1 with "700".
  host.AddDesignTable("design", {"R1", "R2", "R3", "R4", "E1", "C1"},
                      {"1", "2", "1", "2", "1", "700"});
  // An empty input still runs, as variant 0 with nothing added to the reply.
  BuildPage(host, size > 0 ? data[0] : 0);
  session::testing::ReplyBytes reply;
  // The input goes after the bytes the reply already holds, so damage starts behind the header.
  // The first byte is left out, as it has chosen the variant.
  if (size > 1) reply.bytes.insert(reply.bytes.end(), data + 1, data + size);
  session::testing::DeliverReply(reply.bytes, exchange);
  try {
    session::ProcessReply(host, "page.pag", 1, 0);
  } catch (const VornError&) {
  }
  return 0;
}
