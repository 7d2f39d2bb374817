#pragma once
// The content of a page message: the element arrays of the page being sent, each
// preceded by its count, with the per-product placeholders replaced by the products
// this panelist sees in this run, texts looked up in the session's page table, in the
// run's record of design tables and in the product-information table, and the answers
// of a stored reply filled in when the page is replayed.
//
//   WritePageItems(host, p);   // text items, information items, product codes, scales,
//                              // scale cells, the empty pair section, the scale block,
//                              // tests, the round robin and rankings
//   ... the page sender's rich texts, check-all-that-apply blocks, lists and labels ...
//   WritePageLabels(host, p);  // variable and string labels, yes/no items, media, the
//                              // answer-order byte, the chronometer, delays, timed scales
//
// The writers need only what they use of the session task, through PageContentHost,
// which the session task implements. Some decisions are written back into CurrentPage
// (scale step defaults, entry counts, the scale block's chosen attributes and layout);
// the reply reader reloads the page and applies the product rule itself.
//
// Table and file names read from page tables and product-information tables come from
// the session package: they go through the table layer and the data-folder resolver,
// so a name that leaves the session's folders reads as a missing table or file.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/page_codes.h"
#include "core/pagefile.h"
#include "core/tables.h"
#include "session/page_tables_host.h"
#include "session/pagemessage.h"

namespace vorn::session {

class PageContentHost : public PageTablesHost {
 public:
  using PageTablesHost::PageTablesHost;
  // The message being built (appends and replay).
  virtual PageMessageWriter& Message() = 0;
};

// An element whose settings the terminal would read another way than they are meant (a
// scale type outside those a scale block can carry, a sampling interval the two bytes
// of its wire form cannot give back): the page is not sent. The text names the element;
// the page sender adds the page file.
class UnsendablePage : public VornError {
 public:
  using VornError::VornError;
};

// A wide text stored in the page (1252, or hexadecimal after "!W"; `hex_only`: always
// hexadecimal) decoded; a text that does not decode refuses the page, naming `field`.
std::u16string PageWideText(std::string_view stored, bool hex_only, const std::string& field);

// Sections 1 to 7 of the page content (text items to pair items) and then the scale
// block, tests, round robin and rankings. Called right after the caller has appended
// the TextItems count byte.
void WritePageItems(PageContentHost& host, int16_t page);

// Variable labels to timed scales. Called after the page sender's LabelItems section.
void WritePageLabels(PageContentHost& host, int16_t page);

// Fits the profile grid of a scale block whose attribute-selection flag is set to the
// page grid: the spacing (+4) and the cell table (+529). Does nothing otherwise.
void FitScaleBlockLayout(core::ScaleBlockView block);

// ---- Helpers shared with the page sender ----

// "P" + page + family + element, the numbers in decimal ("P3_INF_2").
std::string PageTableName(int32_t page, std::string_view family, int32_t element);
// A page-table text as a counted string (code page 1252, at most 255 characters).
std::string PageTableShortText(PageContentHost& host, std::string_view field_name);
// A field of the current record as a counted string; empty when the column is absent.
std::string CurrentFieldStr(PageContentHost& host, std::string_view column);
std::u16string CurrentFieldWide(PageContentHost& host, std::string_view column);
// The page-table family of a test's code table by its kind (0 to 9; form 30 picks "_CA_"
// for kind 0); "" for the kinds that name none (kind 255 uses "P" + page + "_ANA_1").
const char* TestCodeFamily(core::SessionTestKind kind, uint8_t form);
// The kind a test reaches the terminal with: its form, or a reference first (the blank,
// 32) for kinds 3 and 6.
// The terminal answers kinds 30 and 31 with an answer byte and one more, any other kind
// with the chosen samples; the reply reader goes by the same kind.
core::TestKindCode TestKindSent(core::SessionTestKind kind, uint8_t form);

}  // namespace vorn::session
