#pragma once
// Pieces the recording sections of a reply share: answer names, column and variable
// writes, design tables and the two-product resolution. Internal to reply processing.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session/reply.h"

namespace vorn::session::recording {

// "P" + page, the start of every answer name.
std::string PagePrefix(int32_t page);
// "P" + page + family + element ("P3_CL_2" for family "_CL_").
std::string ElementName(int32_t page, std::string_view family, int32_t element);
// The decimal text of an integer.
inline std::string I(int64_t n) {
  return std::to_string(n);
}
// FloatToStrWidth(4, 2, x).
std::string F(double x);

// Appends `parts` to a side file of the results table (created when missing) and syncs
// it; the position they start at. With `sync_folder` (a file this process has not yet
// seen named on the disk: it may be new) its folder is synced too, so that its name
// survives a power cut before anything counts it. A side file holds answers that the
// results row only points to: a file that cannot be opened, created, written or synced
// raises VornError, so that the reply is reported and its page sent again rather than
// the answer lost. It is created only where it is not there, never emptied.
int64_t AppendToSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts,
                         bool sync_folder = true);

// Stores an answer's `parts` in a side file (ReplyHost::AppendSideFile), unless the copy
// its column already points to (`earlier`) holds them: a page shown again and left as it
// was sends its answers again, and they keep that copy, so that going back leaves the
// row and the side file as a run straight through. The position of the copy.
int64_t StoreInSideFile(ReplyHost& host, const std::string& name,
                        std::initializer_list<std::span<const uint8_t>> parts,
                        std::optional<int64_t> earlier);

// The state of one recording section over the reply: the cursor, the page and the
// host's record flag of the last design table read.
class Recorder {
 public:
  Recorder(ReplyCursor& reply, int32_t page) : reply_(reply), host_(reply.Host()), page_(page) {}

  ReplyCursor& Reply() { return reply_; }
  ReplyHost& Host() { return host_; }
  int32_t Page() const { return page_; }
  std::string Prefix() const { return PagePrefix(page_); }

  // A column write (the column's number, 0 when absent) and a variable write by name.
  int32_t Column(const std::string& name, std::string_view text);
  int32_t WideColumn(const std::string& name, std::u16string_view text);
  void Variable(const std::string& name, double value);
  // Column := text, then the value slot of that column := value when it was written.
  void ColumnAndSlot(const std::string& name, std::string_view text, double value);
  // Column := text and the variable of the same name := value.
  void ColumnAndVariable(const std::string& name, std::string_view text, double value);
  // The column's set text gets n added (AddToAnswerSet) and is written back.
  void AddToSet(const std::string& name, int32_t n);

  // The page-table text "P" + page + family + element as a table name (code page 1252,
  // blanks trimmed).
  std::string PageTableName(std::string_view family, int32_t element);
  // Reads the run's record of the design table that the page-table text names; the
  // result is the record flag.
  bool ReadDesignTable(std::string_view family, int32_t element);
  bool RecordFlag() { return host_.LastReadOk(); }
  // A field of the design-table record as a counted string ("" when absent).
  std::string DesignText(const std::string& column);
  // The product count of an element as the page trimming left it for the page sender:
  // the product rule's count of the stored one, as a count byte (0 stays 0). The sender
  // sends an element whose count was cut to 0 as one without products.
  int32_t SentProductCount(uint8_t stored);
  // The product number of design column "R" + k (0 for an empty or non-numeric text).
  int32_t DesignProduct(int32_t k);
  // The integer value of a design column, when it is one.
  bool DesignInt(const std::string& column, int32_t& value);

  // The two-product resolution over the whole design record: whether it holds, with
  // h (the highest "R" column) and a (how many of R1..Rh hold product 1).
  struct TwoProducts {
    bool holds = false;
    int32_t h = 0;
    int32_t a = 0;
  };
  // Tried only when the run's block has no size and the element's product count is
  // one of those the section handles; otherwise holds is false.
  TwoProducts ResolveTwoProducts(int32_t product_count, bool count_one_too);
  // Entry k of an element with two products as the resolution settles it.
  static int32_t TwoProductEntry(const TwoProducts& r, int32_t k);
  // The value of an element with one product as the resolution replaces it.
  static int32_t OneProductValue(const TwoProducts& r, int32_t v);

 private:
  ReplyCursor& reply_;
  ReplyHost& host_;
  int32_t page_;
};

}  // namespace vorn::session::recording
