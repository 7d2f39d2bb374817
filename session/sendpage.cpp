/*
 * Takes one page of a session script from its number and file name to a finished message for the
 * terminal. SendPage first makes sure the run owns a results row, then loads the page, looks up
 * the panelist, stores the row and builds the message section by section. What the steps share
 * lives in the task: its fields, the results record buffer, CurrentPage and the copy in SparePage.
 * The order matters: the choice list is prepared before the page is copied, and the copy is made
 * before the trim, because the writers compare the trimmed page with the untrimmed one. The
 * message is handed over after the last section has been written, so a page that raises on the way
 * sends nothing.
 */
#include "session/sendpage.h"

#include <memory>
#include <optional>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "session/checkpoint.h"
#include "session/pagecontent_internal.h"
#include "session/pagutil.h"
#include "session/productrule.h"

namespace vorn::session {

namespace {

// Pads one digit with a zero: 7 gives "07", 12 stays "12".
std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// The journal at page p's stored reply; nothing when there is none or in no-reply mode.
std::unique_ptr<ReplaySource> OpenReplay(PageSenderHost& task, int32_t page) {
  if (!task.JournalCreated() || task.NoReplyMode() != 0) return nullptr;
  return task.OpenJournalReplay(page);
}

// Blocks and repetitions count from 1; callers test this before they touch the session's run
// counts, which exist for the planned range.
bool InPlan(int32_t block, int32_t repetition) {
  return block >= 1 && block <= core::searec::kBlocks && repetition >= 1 &&
         repetition <= core::searec::kRepetitions;
}

// Block 1 uses the plain column name and later blocks a numbered one: block 3 turns "DATE_B" into
// "DATE_B3".
std::string BlockColumn(const char* first_block, const char* later_blocks, int32_t block) {
  return block <= 1 ? std::string(first_block) : later_blocks + std::to_string(block);
}

// Puts the number in the results record and in the script variable of the same name, so the two
// stay equal.
void WriteNumber(PageSenderHost& task, const char* column, int32_t value) {
  task.PutResultText(column, core::IntToStrWidth(1, value));
  task.SetVariable(column, double(value));
}

// Fills the record buffer; the table itself changes when SendPage calls WriteResults. OrderIndex
// counts from 0 while the NO column counts from 1, so index 11 is stored as 12.
void WriteIdentityColumns(PageSenderHost& task) {
  const int32_t block = task.Fields().Block;
  WriteNumber(task, "NS", task.Fields().SessionNumber);
  WriteNumber(task, "NR", task.Fields().Repetition);
  WriteNumber(task, "NO", task.Fields().OrderIndex + 1);
  // The date's length follows the width of the table's sixth column: 8 characters where that width
  // is 8, otherwise 10. The header must therefore have been read before this point.
  const int16_t digits = task.ResultsHeader().Width(6) == 8 ? 8 : 10;
  task.PutResultText(BlockColumn("DATE", "DATE_B", block), core::TodayText(digits));
  task.PutResultText(BlockColumn("HEURE", "HR_B", block), IdentityTimeText());
  task.PutResultText("TERMINAL", task.Shared().PortableConfig.TerminalCode);
  task.PutResultText("TERMNAME", task.Shared().PortableConfig.TerminalName);
  task.Fields().Judge = task.Fields().Position;
  task.Fields().PlannedOrderIndex = task.Fields().OrderIndex;
  task.KeepRunStartInPageStatement();
}

// Reads the run's row when the results table has it, else only the table's header.
bool ReadRunRow(PageSenderHost& task) {
  // Rows count from 0: with 10 records, row 9 is read and row 10 does not exist yet.
  const int32_t row = task.ResultRow();
  if (row < core::CountTableRecordsRetry(task.ResultsFileName())) {
    task.ReadResultRecord(row);
    return true;
  }
  // The header is needed even without a row, since WriteIdentityColumns asks it for a column
  // width.
  task.ReadResultsHeader();
  return false;
}

// No position is left: the session ends without a message.
void EndSession(PageSenderHost& task) {
  // With this flag set SendMessageNow sends nothing, and OrderIndex goes back to -1, the mark of a
  // run that has no row.
  task.SessionFinished() = 1;
  task.Fields().OrderIndex = -1;
  task.Fields().JudgeCode = "";
  task.StopTask(task.HasIdentificationTask());
  task.SaveState();
  if (!task.HasIdentificationTask()) return;
  // Undo the reservation the identification made for this run.
  core::searec& session = task.SessionRecord();
  const int32_t block = task.Fields().Block, repetition = task.Fields().Repetition;
  if (task.Fields().Position != 0 && repetition <= 99) {
    core::DeletePresrec(session.JudgesDone, task.Fields().Position, block, session.PanelTableName(),
                        repetition);
  }
  if (InPlan(block, repetition)) {
    session.SetRunCounts(block, repetition, int16_t(session.RunCounts(block, repetition) - 1));
  }
  if (task.TerminalNumber() > 0) {
    core::SaveSessionFile(task.Fields().SessionFileName, session, false);
  }
}

// Chooses the run's position on its first page; false when none is free (the session
// has then ended).
bool ChoosePosition(PageSenderHost& task) {
  core::searec& session = task.SessionRecord();
  const int32_t block = task.Fields().Block, repetition = task.Fields().Repetition;
  const int32_t per_repetition = task.Fields().JudgesPerRepetition;
  // Without an identification task nobody has counted this run yet, so it is counted and saved
  // here; otherwise the identification has already done it.
  if (!task.HasIdentificationTask()) {
    if (InPlan(block, repetition)) {
      session.SetRunCounts(block, repetition, int16_t(session.RunCounts(block, repetition) + 1));
    }
    core::SaveSessionFile(task.Fields().SessionFileName, session, false);
  }
  // In mode 1 a known position fixes the row without a search: repetition 2 with 12 judges per
  // repetition and position 5 gives (2 - 1) * 12 + 5 - 1 = 16.
  if (session.PositionMode() == 1 && task.Fields().Position > 0) {
    task.Fields().OrderIndex = (repetition - 1) * per_repetition + task.Fields().Position - 1;
  } else {
    const int32_t last = task.Shared().LastPanelistPosition;
    const int32_t total = core::CountTableRecordsRetry(task.ResultsFileName());
    // Counts the rows ahead of this repetition, in 64 bits so that the products cannot overflow.
    // Session 2, repetition 2, with 3 repetitions of 10 judges gives 30 + 10 = 40, so candidate 1
    // is row 41 counted from 1.
    const int64_t first_row =
        int64_t(task.Fields().SessionNumber - 1) * task.Fields().RepetitionCount * per_repetition +
        int64_t(repetition - 1) * per_repetition;
    // One below the first position, because the loop raises the candidate before testing it.
    int32_t candidate = task.Shared().FirstPanelistPosition - 1;
    bool free = false;
    content::TableRow scan;
    do {
      ++candidate;
      const int64_t row = first_row + candidate;
      // A row past the end of the table has never been stored and counts as free; a stored row is
      // free when its NS column is empty.
      free = row > total;
      if (!free) {
        scan.Read(task.ResultsFileName(), int32_t(row - 1));
        free = scan.Str("NS").substr(0, 15).empty();
      }
    } while (!free && candidate <= per_repetition && candidate <= last);
    // A free row is not enough: with a last position of 5 and all five taken, the loop still tests
    // candidate 6, which may be free but must be refused.
    if (!free || candidate > per_repetition || candidate > last) {
      EndSession(task);
      return false;
    }
    // Unlike the table row, the order index leaves out the rows of earlier sessions and counts
    // from 0.
    int32_t order_index = (repetition - 1) * per_repetition + candidate - 1;
    if (task.Fields().UseTestTable) order_index = task.TestTerminalRow(order_index);
    task.Fields().OrderIndex = order_index;
    // A run that came with a position keeps it. Otherwise it takes the candidate, and NewPosition
    // later makes SendPage store NJ and CJ empty.
    if (task.Fields().Position == 0) {
      task.Fields().Position = candidate;
      task.Fields().SendState.NewPosition = true;
    }
  }
  // The row is the run's before anything is written into it: a run resumed from an
  // earlier checkpoint would take the row claimed for the next free one, and leave the
  // claimed one to nobody.
  task.SaveState();
  task.Fields().BlockStart = BlockStartOf(session, block);
  // Reading comes before writing, since it loads the record buffer and would wipe the identity
  // columns. The copy is taken in between and keeps the row as it was stored.
  if (ReadRunRow(task)) task.CopyResultRecord();
  WriteIdentityColumns(task);
  return true;
}

// The panelist's judge code and number from the panel table.
void LookUpJudge(PageSenderHost& task) {
  // Positions count from 1 and table records from 0. An empty panel name or a position outside the
  // table leaves the judge code empty, and CJ is then written empty too.
  const std::string panel = task.SessionRecord().PanelTableName();
  const int32_t position = task.Fields().Position;
  const bool listed =
      !panel.empty() && position >= 1 && core::CountTableRecordsRetry(panel) >= position;
  auto field = [&](int32_t column) {
    std::vector<uint8_t> array(core::kRecordBufferSize, 0);
    core::ReadTableFieldByNumber(panel, column, array, 1, position - 1, false);
    return core::CountedText(array);
  };
  std::string code = listed ? field(2) : std::string();
  core::WriteDebugLog(("aat : " + code).substr(0, 36));
  task.Fields().JudgeCode = code;
  core::WriteDebugLog("Cjuge : " + code);
  task.PutResultText("CJ", code);
  if (listed) {
    std::string number = field(1);
    core::WriteDebugLog(("NJ : " + number).substr(0, 35));
    task.PutResultText("NJ", number);
    // The row keeps the panel's text as it stands, while the script variable takes its integer
    // value.
    task.SetVariable("NJ", core::ParseIntPrefix16(number).value);
  }
  WriteNumber(task, "NS", task.Fields().SessionNumber);
}

}  // namespace

// The clock is read once, so the three parts belong to the same moment.
std::string IdentityTimeText() {
  platform::LocalTime t = platform::CurrentWallClock().Now();
  const std::string sep(1, core::Separators().time);
  return TwoDigits(t.hour) + sep + TwoDigits(t.minute) + sep + TwoDigits(t.second);
}

// Two paths return true with nothing sent: no position was free for the run, or an identification
// page found nobody left to list. In both the task has already been stopped and its state saved.
bool SendPage(PageSenderHost& task, const std::string& page_file_name, uint8_t page) {
  core::searec& session = task.SessionRecord();
  PageSendState& state = task.Fields().SendState;
  task.Fields().LargestBlockSize = LargestBlockSizeOf(session);
  task.Fields().CurrentPageNumber = page;
  task.Fields().NextPage = 0;
  task.Fields().PreviousPage = 0;
  task.ClearResultRecord();
  // Mode 2 is turned into 0 in the session record itself, so the position search treats the two
  // alike.
  if (session.PositionMode() == 2) session.SetPositionMode(0);

  const bool identification = task.IsIdentificationTask();
  if (!identification) {
    // An order index of -1 means that the run has no row yet, which makes this its first page.
    if (task.Fields().OrderIndex == -1) {
      if (!ChoosePosition(task)) return true;
    } else {
      const int32_t block = task.Fields().Block;
      task.Fields().BlockStart = BlockStartOf(session, block);
      const bool row = ReadRunRow(task);
      std::string time = task.ResultField(BlockColumn("HEURE", "HR_B", block)).substr(0, 15);
      // An empty time column means this block has not been identified yet. Block 2 looks at HR_B2,
      // so its first page gets its own date and time although block 1 has been filled in.
      if (time.empty()) {
        if (row) ReadRunRow(task);
        WriteIdentityColumns(task);
      }
    }
  }

  // The untrimmed copy of the page, which only the message's writers read, is taken once
  // its choice list is made (below): a second copy of the whole page here would cost as
  // much as its load.
  bool loaded = false;
  // SendPage leaves LastPageSent at -1, so the load is skipped only when the field has since been
  // set to this very page and replies are expected.
  if (task.Fields().LastPageSent != page || task.NoReplyMode() != 0) {
    core::pagerec& current = task.CurrentPage();
    if (page_file_name.empty()) {
      // The session names no file for this page: the page number is all there is to tell.
      task.SaveState();
      throw VornError(Utf8Text{"Page " + std::to_string(page) +
                               " has no page file in the session " +
                               core::ShownFileName(task.Fields().SessionFileName)});
    }
    if (std::string why;
        !core::LoadPageFile(page_file_name, current, task.Shared().LayoutFactor, &why)) {
      // The state is saved before raising, so the checkpoint keeps the position the run has
      // already taken.
      task.SaveState();
      throw VornError(
          Utf8Text{platform::Cp1252ToUtf8(core::TranslateText("Impossible de lire le fichier ")) +
                   "\"" + core::ShownFileName(page_file_name) +
                   "\" : " + platform::Cp1252ToUtf8(core::ShownText(why, core::ShownAs::kCp1252))});
    }
    loaded = true;
    task.OpenPageTable();
  }

  // An identification page with a choice list runs in no-reply mode, which keeps OpenReplay from
  // replaying it. The count comes before any message is built, because an empty list ends this
  // task and the linked one.
  if (identification && task.CurrentPage().Count(core::PageArray::CataAttributes) > 0) {
    task.NoReplyMode() = 1;
    if (CountFreePanelPositions(task) == 0) {
      if (loaded) task.CopyPageToSpare();
      task.SessionFinished() = 1;
      task.StopTask(true);
      task.Fields().OrderIndex = -1;
      task.Fields().JudgeCode = "";
      task.SaveState();
      return true;
    }
  }

  core::WriteDebugLog("Envoi Page");
  core::WriteDebugLog(identification ? "tact non nil" : "tact=nil");
  core::WriteDebugLog("Identif : " + session.IdentificationSessionFile());
  core::WriteDebugLog("panel : " + session.PanelTableName());
  core::WriteDebugLog(
      "Taille : " +
      std::to_string(identification ? core::CountTableRecords(session.PanelTableName()) : 0));
  core::WriteDebugLog("Position : " + std::to_string(task.Fields().Position));

  // A main task looks the judge up when identification is involved; either kind of task does so
  // when it has a position and a panel table.
  const bool look_up = (!identification && (!session.IdentificationSessionFile().empty() ||
                                            task.HasIdentificationTask())) ||
                       (task.Fields().Position >= 1 && !session.PanelTableName().empty());
  if (look_up) {
    LookUpJudge(task);
  } else {
    task.Fields().JudgeCode = "";
    if (!identification) WriteNumber(task, "NS", task.Fields().SessionNumber);
  }
  // A task that chose its own position stores NJ and CJ empty after every page: the row
  // is stored once, so, not with the panel's values first and again without them.
  if (state.NewPosition) {
    task.PutResultText("NJ", "");
    task.PutResultText("CJ", "");
  }
  if (look_up || !identification) task.WriteResults();

  std::unique_ptr<ReplaySource> replay = OpenReplay(task, page);
  task.Fields().ReplayAnswers = replay != nullptr;
  PageMessageWriter& out = task.Message();
  out.SetReplay(replay.get());
  // The writer holds a plain pointer to a source owned by this call, so it is cleared on every way
  // out, exceptions included.
  struct ReplayOff {
    PageMessageWriter& out;
    ~ReplayOff() { out.SetReplay(nullptr); }
  } replay_off{out};

  out.Start();
  core::WaitMs(5);
  PageHeaderFields header;
  header.SequenceNumber = task.NewSequenceNumber();
  header.LaunchNumber = task.LaunchNumber();
  header.SessionFileName = task.Fields().SessionFileName;
  header.OptionalAnswers = task.Fields().OptionalAnswers;
  header.StartText = task.Fields().StartText;
  header.OrcScript = task.Fields().OrcScript;
  // Pages outside the session's arrays keep the header's default option and time limit.
  if (page >= 1 && page <= core::searec::kPages) {
    header.PageOption = session.PageOptions(page) == 'O';
    header.PageTimeLimit = session.PageTimeLimits(page);
  }
  task.Fields().SentSequenceNumber = header.SequenceNumber;
  WritePageHeader(out, header);
  // When this returns false, the message consists of the header and what WriteModeByte wrote, with
  // no body.
  if (WriteModeByte(out, task.Fields().LastPageSent, page, task.NoReplyMode() != 0)) {
    WriteBodyStart(task);
    // PrepareChoiceList changes column sizes in CurrentPage, and SparePage must receive them. The
    // trim then shortens CurrentPage alone, leaving the full product counts in SparePage for the
    // writers.
    PrepareChoiceList(task, page);
    task.CopyPageToSpare();
    TrimPageForSession(task.CurrentPage(), task.SparePage(), session, int16_t(task.Fields().Block),
                       task.Fields().PageSendValue);
    out.AppendByte(uint8_t(task.CurrentPage().Count(core::PageArray::TextItems)));
    // The calls follow the message order. They also draw on one stored reply, so swapping two of
    // them would hand a section the answers of another.
    try {
      WritePageItems(task, page);
      WriteRtfObjects(task);
      WriteCataBlocks(task, page);
      WriteCataAttributes(task, page);
      WriteProductEntryList(task);
      WriteLabelItems(task, page);
      WritePageLabels(task, page);
      WriteCodeLists(task);
    } catch (const UnsendablePage& e) {
      throw UnsendablePage(Utf8Text{"The page file \"" + core::ShownFileName(page_file_name) +
                                    "\" cannot be sent: " + e.Utf8()});
    }
  } else if (loaded) {
    // Even without a body, SparePage must match the page that has just been loaded.
    task.CopyPageToSpare();
  }

  // Cleared ahead of SaveState, so a run resumed from this checkpoint does not take the page for
  // one already sent.
  task.Fields().LastPageSent = -1;
  task.SendMessageNow();
  replay.reset();
  task.SaveState();
  task.ClearResultRecord();
  return true;
}

}  // namespace vorn::session
