#include "session/sendpage.h"

#include <memory>
#include <optional>

#include "core/convert.h"
#include "core/log.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "session/checkpoint.h"
#include "session/pagecontent_internal.h"
#include "session/pagutil.h"
#include "session/productrule.h"

namespace vorn::session {

namespace {

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// The journal at page p's stored reply; nothing when there is none or in no-reply mode.
std::unique_ptr<ReplaySource> OpenReplay(PageSenderHost& task, int32_t page) {
  if (!task.JournalCreated() || task.NoReplyMode() != 0) return nullptr;
  return task.OpenJournalReplay(page);
}

bool InPlan(int32_t block, int32_t repetition) {
  return block >= 1 && block <= core::searec::kBlocks && repetition >= 1 &&
         repetition <= core::searec::kRepetitions;
}

std::string BlockColumn(const char* first_block, const char* later_blocks, int32_t block) {
  return block <= 1 ? std::string(first_block) : later_blocks + std::to_string(block);
}

void WriteNumber(PageSenderHost& task, const char* column, int32_t value) {
  task.PutResultText(column, core::IntToStrWidth(1, value));
  task.SetVariable(column, double(value));
}

void WriteIdentityColumns(PageSenderHost& task) {
  const int32_t block = task.Block();
  WriteNumber(task, "NS", task.SessionNumber());
  WriteNumber(task, "NR", task.Repetition());
  WriteNumber(task, "NO", task.OrderIndex() + 1);
  const int16_t digits = task.ResultsHeader().Width(6) == 8 ? 8 : 10;
  task.PutResultText(BlockColumn("DATE", "DATE_B", block), core::TodayText(digits));
  task.PutResultText(BlockColumn("HEURE", "HR_B", block), IdentityTimeText());
  task.PutResultText("TERMINAL", task.Shared().PortableConfig.TerminalCode);
  task.PutResultText("TERMNAME", task.Shared().PortableConfig.TerminalName);
  task.Judge() = task.Position();
  task.PlannedOrderIndex() = task.OrderIndex();
}

// Reads the run's row when the results table has it, else only the table's header.
bool ReadRunRow(PageSenderHost& task) {
  const int32_t row = task.ResultRow();
  if (row < core::CountTableRecordsRetry(task.ResultsFileName())) {
    task.ReadResultRecord(row);
    return true;
  }
  task.ReadResultsHeader();
  return false;
}

// No position is left: the session ends without a message.
void EndSession(PageSenderHost& task) {
  task.SessionFinished() = 1;
  task.SetOrderIndex(-1);
  task.SetJudgeCode("");
  task.StopTask(task.HasIdentificationTask());
  task.SaveState();
  if (!task.HasIdentificationTask()) return;
  // Undo the reservation the identification made for this run.
  core::searec& session = task.SessionRecord();
  const int32_t block = task.Block(), repetition = task.Repetition();
  if (task.Position() != 0 && repetition <= 99) {
    core::DeletePresrec(session.JudgesDone, task.Position(), block, session.PanelTableName(),
                        repetition);
  }
  if (InPlan(block, repetition)) {
    session.SetRunCounts(block, repetition, int16_t(session.RunCounts(block, repetition) - 1));
  }
  if (task.TerminalNumber() > 0) {
    core::SaveSessionFile(task.SessionFileName(), session, false);
  }
}

// Chooses the run's position on its first page; false when none is free (the session
// has then ended).
bool ChoosePosition(PageSenderHost& task) {
  core::searec& session = task.SessionRecord();
  const int32_t block = task.Block(), repetition = task.Repetition();
  const int32_t per_repetition = task.JudgesPerRepetition();
  if (!task.HasIdentificationTask()) {
    if (InPlan(block, repetition)) {
      session.SetRunCounts(block, repetition, int16_t(session.RunCounts(block, repetition) + 1));
    }
    core::SaveSessionFile(task.SessionFileName(), session, false);
  }
  if (session.PositionMode() == 1 && task.Position() > 0) {
    task.SetOrderIndex((repetition - 1) * per_repetition + task.Position() - 1);
  } else {
    const int32_t last = task.Shared().LastPanelistPosition;
    const int32_t total = core::CountTableRecordsRetry(task.ResultsFileName());
    const int64_t first_row =
        int64_t(task.SessionNumber() - 1) * task.RepetitionCount() * per_repetition +
        int64_t(repetition - 1) * per_repetition;
    int32_t candidate = task.Shared().FirstPanelistPosition - 1;
    bool free = false;
    content::TableRow scan;
    do {
      ++candidate;
      const int64_t row = first_row + candidate;
      free = row > total;
      if (!free) {
        scan.Read(task.ResultsFileName(), int32_t(row - 1));
        free = scan.Str("NS").substr(0, 15).empty();
      }
    } while (!free && candidate <= per_repetition && candidate <= last);
    if (!free || candidate > per_repetition || candidate > last) {
      EndSession(task);
      return false;
    }
    int32_t order_index = (repetition - 1) * per_repetition + candidate - 1;
    if (task.UseTestTable()) order_index = task.TestTerminalRow(order_index);
    task.SetOrderIndex(order_index);
    if (task.Position() == 0) {
      task.Position() = candidate;
      task.SendState().NewPosition = true;
    }
  }
  task.BlockStart() = BlockStartOf(session, block);
  if (ReadRunRow(task)) task.CopyResultRecord();
  WriteIdentityColumns(task);
  return true;
}

// The panelist's judge code and number from the panel table.
void LookUpJudge(PageSenderHost& task) {
  const std::string panel = task.SessionRecord().PanelTableName();
  const int32_t position = task.Position();
  const bool listed =
      !panel.empty() && position >= 1 && core::CountTableRecordsRetry(panel) >= position;
  auto field = [&](int32_t column) {
    std::vector<uint8_t> array(core::kRecordBufferSize, 0);
    core::ReadTableFieldByNumber(panel, column, array, 1, position - 1, false);
    return core::CountedText(array);
  };
  std::string code = listed ? field(2) : std::string();
  core::WriteDebugLog(("aat : " + code).substr(0, 36));
  task.SetJudgeCode(code);
  core::WriteDebugLog("Cjuge : " + code);
  task.PutResultText("CJ", code);
  if (listed) {
    std::string number = field(1);
    core::WriteDebugLog(("NJ : " + number).substr(0, 35));
    task.PutResultText("NJ", number);
    task.SetVariable("NJ", core::ParseIntPrefix16(number).value);
  }
  WriteNumber(task, "NS", task.SessionNumber());
  task.WriteResults();
}

}  // namespace

std::string IdentityTimeText() {
  platform::LocalTime t = platform::CurrentWallClock().Now();
  const std::string sep(1, core::Separators().time);
  return TwoDigits(t.hour) + sep + TwoDigits(t.minute) + sep + TwoDigits(t.second);
}

bool SendPage(PageSenderHost& task, const std::string& page_file_name, uint8_t page) {
  core::searec& session = task.SessionRecord();
  PageSendState& state = task.SendState();
  task.LargestBlockSize() = LargestBlockSizeOf(session);
  task.CurrentPageNumber() = page;
  task.NextPage() = 0;
  task.PreviousPage() = 0;
  task.ClearResultRecord();
  if (session.PositionMode() == 2) session.SetPositionMode(0);

  const bool identification = task.IsIdentificationTask();
  if (!identification) {
    if (task.OrderIndex() == -1) {
      if (!ChoosePosition(task)) return true;
    } else {
      const int32_t block = task.Block();
      task.BlockStart() = BlockStartOf(session, block);
      const bool row = ReadRunRow(task);
      std::string time = task.ResultField(BlockColumn("HEURE", "HR_B", block)).substr(0, 15);
      if (time.empty()) {
        if (row) ReadRunRow(task);
        WriteIdentityColumns(task);
      }
    }
  }

  if (task.LastPageSent() != page || task.NoReplyMode() != 0) {
    core::pagerec& current = task.CurrentPage();
    if (!core::LoadPageFile(page_file_name, current, task.Shared().LayoutFactor)) {
      task.SaveState();
      throw VornError(core::TranslateText("Impossible de lire le fichier ") + "\"" +
                      core::ShownText(page_file_name, core::ShownAs::kCp1252) + "\"");
    }
    task.CopyPageToSpare();
    task.OpenPageTable();
  }

  if (identification && task.CurrentPage().Count(core::PageArray::CataAttributes) > 0) {
    task.NoReplyMode() = 1;
    if (CountFreePanelPositions(task) == 0) {
      task.SessionFinished() = 1;
      task.StopTask(true);
      task.SetOrderIndex(-1);
      task.SetJudgeCode("");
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
  core::WriteDebugLog("Position : " + std::to_string(task.Position()));

  const bool look_up = (!identification && (!session.IdentificationSessionFile().empty() ||
                                            task.HasIdentificationTask())) ||
                       (task.Position() >= 1 && !session.PanelTableName().empty());
  if (look_up) {
    LookUpJudge(task);
  } else {
    task.SetJudgeCode("");
    if (!identification) {
      WriteNumber(task, "NS", task.SessionNumber());
      task.WriteResults();
    }
  }

  std::unique_ptr<ReplaySource> replay = OpenReplay(task, page);
  task.ReplayAnswers() = replay != nullptr;
  PageMessageWriter& out = task.Message();
  out.SetReplay(replay.get());
  struct ReplayOff {
    PageMessageWriter& out;
    ~ReplayOff() { out.SetReplay(nullptr); }
  } replay_off{out};

  if (state.NewPosition) {
    task.PutResultText("NJ", "");
    task.PutResultText("CJ", "");
    task.WriteResults();
  }

  out.Start();
  core::WaitMs(5);
  PageHeaderFields header;
  header.SequenceNumber = NewPageSequenceNumber();
  header.LaunchNumber = task.LaunchNumber();
  header.SessionFileName = task.SessionFileName();
  header.OptionalAnswers = task.OptionalAnswers();
  header.StartText = task.StartText();
  header.OrcScript = task.OrcScript();
  if (page >= 1 && page <= core::searec::kPages) {
    header.PageOption = session.PageOptions(page) == 'O';
    header.PageTimeLimit = session.PageTimeLimits(page);
  }
  task.SentSequenceNumber() = header.SequenceNumber;
  WritePageHeader(out, header);
  if (WriteModeByte(out, task.LastPageSent(), page, task.NoReplyMode() != 0)) {
    WriteBodyStart(task);
    PrepareChoiceList(task, page);
    task.CopyPageToSpare();
    TrimPageForSession(task.CurrentPage(), session, int16_t(task.Block()), task.StoredExtent());
    out.AppendByte(uint8_t(task.CurrentPage().Count(core::PageArray::TextItems)));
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
      throw UnsendablePage("The page file \"" +
                           core::ShownText(page_file_name, core::ShownAs::kCp1252) +
                           "\" cannot be sent: " + e.what());
    }
  }

  task.LastPageSent() = -1;
  task.SendMessageNow();
  replay.reset();
  task.SaveState();
  task.ClearResultRecord();
  return true;
}

}  // namespace vorn::session
