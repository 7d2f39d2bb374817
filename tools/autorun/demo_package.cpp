#include "autorun/demo_package.h"

#include <string_view>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "portable/archive.h"
#include "support/table_builder.h"

namespace vorn::autorun {
namespace {

using core::PageArray;

// Where the package was made: the names its session file and page table store.
constexpr const char* kMadeIn = "C:\\Vorn\\Sessions\\Demo\\";

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A text line of a page: column 3, the given row, 16 points, black Arial.
void AddLine(core::pagerec& page, int row, std::string_view text) {
  const int n = page.Count(PageArray::TextItems) + 1;
  page.SetCount(PageArray::TextItems, n);
  core::TextItemView t = page.TextItems(n);
  t.SetGridColumn(3);
  t.SetGridRow(uint8_t(row));
  t.SetTextSize(16);
  t.SetFontName("Arial");
  t.SetText(text);
}

core::pagerec NewPage() {
  core::pagerec page;
  page.SetSignature();
  return page;
}

core::pagerec InstructionsPage() {
  core::pagerec page = NewPage();
  AddLine(page, 3, "Welcome to this tasting session.");
  AddLine(page, 5, "You will rate a sample, rank three samples");
  AddLine(page, 6, "and answer two short questions.");
  AddLine(page, 8, "Go to the next page when you are ready.");
  return page;
}

// One scale of 60 cells on row 12: continuous from 0 to 10, or 7 push buttons 1 to 7.
core::pagerec ScalePage(bool discrete) {
  core::pagerec page = NewPage();
  AddLine(page, 4, discrete ? "How much do you like the sample?" : "How sweet is the sample?");
  page.SetCount(PageArray::ScaleItems, 1);
  core::ScaleItemView s = page.ScaleItems(1);
  s.SetGridColumn(10);
  s.SetGridRow(12);
  s.SetU8(2, 60);  // length in cells
  if (discrete) {
    s.SetDiscrete(1);
    s.SetScaleKind(5);
    s.SetCategoryCount(7);
    s.SetLowerLimit(1);
    s.SetUpperLimit(7);
  } else {
    s.SetScaleKind(1);
    s.SetLowerLimit(0);
    s.SetUpperLimit(10);
  }
  return page;
}

core::pagerec RankingPage() {
  core::pagerec page = NewPage();
  AddLine(page, 4, "Rank the three samples from the sweetest (1) to the least sweet (3).");
  page.SetCount(PageArray::RankItems, 1);
  core::RankItemView r = page.RankItems(1);
  r.SetU8(0, 10);  // row
  r.SetProductCount(3);
  return page;
}

core::pagerec YesNoPage() {
  core::pagerec page = NewPage();
  AddLine(page, 4, "Would you buy this product?");
  page.SetCount(PageArray::YesNoItems, 1);
  page.YesNoItems(1).SetU8(0, 10);  // row
  return page;
}

core::pagerec TextPage() {
  core::pagerec page = NewPage();
  AddLine(page, 4, "Describe the sample in one word:");
  page.SetCount(PageArray::CodeItems, 1);
  core::CodeItemView c = page.CodeItems(1);
  // One line of ten characters: characters per line, then lines.
  c.SetSizeFactor(10);
  c.SetAnswerLength(1);
  c.SetEntryColumn(1, 10);
  c.SetEntryRow(1, 12);
  return page;
}

std::vector<uint8_t> PageBytes(core::pagerec page) {
  ByteWriter out;
  core::WritePageFile(out, page);
  return out.Bytes();
}

std::string PageName(int p) {
  return "P" + std::to_string(p) + ".PAG";
}

std::vector<uint8_t> SessionBytes() {
  core::searec s;
  core::SetNewSessionValues(s);
  for (int p = 1; p <= kDemoPageCount; ++p) s.SetPageFiles(p, kMadeIn + PageName(p));
  s.SetJudgeCount(2);
  s.SetRepetitionCount(1);
  // The continuous scale's page records its time on page ("P2_TR").
  s.SetPageOptions(2, 'O');
  ByteWriter out;
  core::WriteSessionFile(out, s);
  return out.Bytes();
}

std::vector<uint8_t> ResultsTableBytes() {
  return testkit::TableBuilder()
      .Column("NS", 'C', 5)
      .Column("NR", 'C', 5)
      .Column("NO", 'C', 5)
      .Column("TERMINAL", 'C', 16)
      .Column("TERMNAME", 'C', 20)
      .Column("DATE", 'C', 10)  // the sixth column: a four-digit year
      .Column("HEURE", 'C', 8)
      .Column("CJ", 'C', 10)
      .Column("NJ", 'C', 10)
      .Column("P2_TR", 'C', 5)
      .Column("P2_EC_1", 'C', 10)
      .Column("P3_EC_1", 'C', 10)
      .Column("P4_CL1_1", 'C', 6)
      .Column("P4_CL2_1", 'C', 6)
      .Column("P4_CL3_1", 'C', 6)
      .Column("P5_ON_1", 'C', 6)
      .Column("P6_TE_1", 'C', 20)
      .Bytes();
}

}  // namespace

bool WriteDemoPackage(const std::string& package_path, std::string* error) {
  std::vector<portable::ArchiveMember> members;
  auto add = [&](const std::string& name, std::vector<uint8_t> data) {
    portable::ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    // A fixed date: the package is the same whatever day it is built.
    m.mtime = 1704103200;  // 2024-01-01 10:00 UTC
    members.push_back(std::move(m));
  };
  add(kDemoSessionFile, SessionBytes());
  add("DEMO.ord", Bytes("10 PAGE(1)\r\n20 PAGE(2)\r\n30 PAGE(3)\r\n40 PAGE(4)\r\n50 PAGE(5)\r\n"
                        "60 PAGE(6)\r\n"));
  add(PageName(1), PageBytes(InstructionsPage()));
  add(PageName(2), PageBytes(ScalePage(false)));
  add(PageName(3), PageBytes(ScalePage(true)));
  add(PageName(4), PageBytes(RankingPage()));
  add(PageName(5), PageBytes(YesNoPage()));
  add(PageName(6), PageBytes(TextPage()));
  add("DEMO.frs", ResultsTableBytes());
  // The page table names the ranking's design table; one row of products and codes per
  // panelist position.
  add("DEMO.fpa", testkit::TableBuilder()
                      .Column("P4_CL_1", 'C', 250)
                      .Row({std::string(kMadeIn) + "DEMO.FCO"})
                      .Bytes());
  add("DEMO.FCO", testkit::TableBuilder()
                      .Column("R1", 'C', 3)
                      .Column("R2", 'C', 3)
                      .Column("R3", 'C', 3)
                      .Column("C1", 'C', 3)
                      .Column("C2", 'C', 3)
                      .Column("C3", 'C', 3)
                      .Row({"3", "1", "2", "582", "147", "903"})
                      .Row({"2", "3", "1", "903", "582", "147"})
                      .Bytes());
  // One panelist, position 1; repetition 1, block 1; the session file; no destination;
  // delivery beside the package.
  add("param.dat", Bytes("1\r\n1\r\n1\r\n1\r\n1\r\n1\r\nDEMO.SEA\r\n\r\n\r\n0\r\n"));

  std::vector<uint8_t> bytes;
  if (!portable::BuildZipArchive(members, bytes, error)) return false;
  return platform::WriteFileAtomic(package_path, bytes.data(), bytes.size(), error, 0644);
}

}  // namespace vorn::autorun
