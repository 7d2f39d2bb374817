#pragma once
// What the page sender and the reply reader both ask of the running task: its fields,
// the page in hand, the run's row in the design tables, the product rule and the page
// table. The session task's TaskHost (tsksea_host.h) implements it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/pagefile.h"
#include "core/state.h"
#include "core/tables.h"
#include "session/task_fields.h"

namespace vorn::session {

class PageTablesHost : public TaskFieldsHost {
 public:
  using TaskFieldsHost::TaskFieldsHost;
  virtual ~PageTablesHost() = default;

  // The terminal's shared state as the task was given it: the message buffers, the
  // panelist positions, the layout factor, the captions and the portable settings.
  virtual core::SharedState& Shared() = 0;

  // The page being sent, prepared and trimmed, and its untrimmed copy.
  virtual core::pagerec& CurrentPage() = 0;
  virtual const core::pagerec& SparePage() = 0;

  // The product rule: the entries sent for an element whose product count is n, and
  // ProductColumnOffset := 0 when n is within the limit, else BlockStart (returned).
  virtual int32_t LimitProductCount(int32_t n) = 0;
  virtual int32_t SelectProductColumnOffset(int32_t n) = 0;

  // A field of the session's page table (its one record).
  virtual std::u16string GetPageTableText(std::string_view field_name) = 0;
  // Reads the run's record (OrderIndex) of a table into the current record; the
  // result is also the record flag (LastReadOk).
  virtual bool ReadCurrentRecord(const std::string& table_name) = 0;
  virtual bool LastReadOk() = 0;
  // The current record and its header (what ReadCurrentRecord read last).
  virtual const core::tableheader& CurrentTableHeader() = 0;
  virtual const core::tablerecord& CurrentTableRecord() = 0;

  // The attribute's "ECHELLE" settings (slash-separated fields): the scale type as
  // the first result, then upper (b), lower (c), categories (d) and spread (flag);
  // outputs the text does not reach keep their values.
  virtual void ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b,
                                int32_t& c, int32_t& d, uint8_t& flag) = 0;
};

}  // namespace vorn::session
