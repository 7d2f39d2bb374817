#pragma once
// The page sender: the work behind each PAGE (and SYNC) statement of a session script.
//
//   bool sent = SendPage(task, page_file_name, p);
//
// makes sure the run has a panelist position (choosing a free one on the first page of
// a run, or ending the session when none is left), writes the run's identity columns
// into its results row, loads and trims the page, decides whether the page's earlier
// answers are shown again, builds the page message and hands it to the channel. The
// result is true whenever it returns (also when the session ended for want of a free
// position); every failure raises, and nothing is sent then.
//
// The session task's TaskHost (tsksea_host.h) implements PageSenderHost: the task's
// fields (TaskFields) and its results row, checkpoint, channel and, for the
// identification task, the main task's session. The sections of
// the body that the sender writes itself are offered one by one for tests and for the
// terminal-side tools.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/terminal_capacity.h"
#include "session/pagecontent.h"
#include "session/pagemessage.h"

namespace vorn::session {

// The most names an identification page lists.
constexpr int32_t kPanelChoiceLimit = 4000;
// The most records of the product entry list (the terminal's text inputs).
constexpr int32_t kProductEntryLimit = core::kTerminalTextInputs;

class PageSenderHost : public PageContentHost {
 public:
  using PageContentHost::PageContentHost;

  // ---- Page and message state (the rest is in Fields()) ----
  virtual int32_t LaunchNumber() = 0;
  // The sequence number of the next page message.
  virtual int32_t NewSequenceNumber() = 0;
  // Module globals of the session task: NoReplyMode (set by the PAGE built-in and by
  // an identification page) and SessionFinished.
  virtual uint8_t& NoReplyMode() = 0;
  virtual uint8_t& SessionFinished() = 0;

  // ---- Session ----
  virtual core::searec& SessionRecord() = 0;
  virtual int16_t TerminalNumber() = 0;
  // Whether the task has an identification task (a main task of a session with
  // identification pages).
  virtual bool HasIdentificationTask() = 0;
  // Whether this is an identification task (it has a main task); then the main
  // task's session record, block and repetition.
  virtual bool IsIdentificationTask() = 0;
  virtual core::searec& MainSessionRecord() = 0;
  virtual int32_t MainBlock() = 0;
  virtual int32_t MainRepetition() = 0;

  // ---- Results row (the run's record buffer and the results table) ----
  virtual std::string ResultsFileName() = 0;
  virtual int32_t ResultRow() = 0;
  virtual const core::tableheader& ResultsHeader() = 0;
  virtual void ClearResultRecord() = 0;
  // Reads a row of the results table into the record buffer (and the header).
  virtual bool ReadResultRecord(int32_t row) = 0;
  virtual void ReadResultsHeader() = 0;
  virtual void CopyResultRecord() = 0;  // into ResultRecordCopy
  // The run's identity was written (a new run's position taken): the PAGE statement being
  // sent keeps it in its memory.
  virtual void KeepRunStartInPageStatement() {}
  virtual std::string ResultField(std::string_view column) = 0;
  // PutRecordFieldStr into the record buffer; the column's number, 0 when the results
  // table has no such column.
  virtual int32_t PutResultText(std::string_view column, std::string_view text) = 0;
  virtual void WriteResults() = 0;
  virtual int32_t TestTerminalRow(int32_t default_row) = 0;
  virtual void SetVariable(std::string_view name, double value) = 0;

  // ---- Pages, page table, journal, checkpoint, channel, task life ----
  // SparePage := CurrentPage (a whole copy).
  virtual void CopyPageToSpare() = 0;
  // Reads record 1 of the session's page table (an identification task only when it
  // has one); sets the record flag.
  virtual bool OpenPageTable() = 0;
  virtual bool JournalCreated() = 0;
  // The run's stored reply to page p, to be read from its start; nothing when the page
  // has none.
  virtual std::unique_ptr<ReplaySource> OpenJournalReplay(int32_t page) = 0;
  virtual void SaveState() = 0;
  // Hands the message to the channel (nothing while SessionFinished is set) and sets
  // MessageLength to 0.
  virtual void SendMessageNow() = 0;
  // Ends the task's run for good: the finish flag := 1, program counter 0, Running and
  // Held cleared, and those of the linked task (identification or main) when asked.
  virtual void StopTask(bool linked_task_too) = 0;
};

// ---- The sender ----

[[nodiscard]] bool SendPage(PageSenderHost& task, const std::string& page_file_name, uint8_t page);

// ---- Sections the sender writes itself, in message order ----

// The 24 page texts, the stored reply's header (skipped), the start screen, the
// captions, layout factor, int32 table, page-size set and the order number.
void WriteBodyStart(PageSenderHost& task);
// Prepares the choice list of the page's CataAttributes element (attribute texts, or
// the free panel positions on an identification page); changes its sizes in CurrentPage.
void PrepareChoiceList(PageSenderHost& task, int16_t page);
void WriteRtfObjects(PageSenderHost& task);
void WriteCataBlocks(PageSenderHost& task, int16_t page);
void WriteCataAttributes(PageSenderHost& task, int16_t page);
void WriteProductEntryList(PageSenderHost& task);
void WriteLabelItems(PageSenderHost& task, int16_t page);
void WriteCodeLists(PageSenderHost& task);

// The number of panel positions still free for the main task's block and repetition,
// as an identification page would list them.
int32_t CountFreePanelPositions(PageSenderHost& task);

// The session's layout factor the message carries (bytes CD CC CC 3D).
constexpr float kMessageLayoutFactor = 0.1f;

// The run's time of day for the identity columns: hours, minutes and seconds in two
// digits each with the settings' time separator.
std::string IdentityTimeText();

}  // namespace vorn::session
