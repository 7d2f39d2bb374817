#include "session/sessionbuiltins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/pagefile.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "session/reply.h"

namespace vorn::session {

const char* const kTerminalText = "Le terminal ";
const char* const kMayNotContinueText = " ne va peut-\xEAtre pas pouvoir continuer";
const char* const kRestartTerminalText =
    "Vous pouvez essayer de red\xE9marrer le terminal par la fen\xEAtre de supervision";
const char* const kPageRefusedText = "The terminal cannot show page";
const char* const kReplyRefusedText = "The answers were refused twice on page";
// The start that keeps the previous answers runs the session folder as it is (the package
// is not unpacked again): the mending is done there.
const char* const kNoColumnsText = "No answer can be recorded for page";
const char* const kRunStoppedText =
    "The session stops. The answers given before are kept: mend the page file, or what the "
    "reason names, in the session folder, then start the session again and keep the "
    "previous answers to go on from this page.";

namespace {

using script::BuiltinKind;
using script::DispatchCode;
using script::TaskPhase;

constexpr uint8_t Procedure(int code) {
  return DispatchCode(BuiltinKind::kProcedure, int16_t(code));
}
constexpr uint8_t Numeric(int code) {
  return DispatchCode(BuiltinKind::kNumericFunction, int16_t(code));
}
constexpr uint8_t String(int code) {
  return DispatchCode(BuiltinKind::kStringFunction, int16_t(code));
}

// Argument slot k rounded (halves to even) into the int32 range.
int32_t IntArg(SessionBuiltinHost& task, int k) {
  int64_t v = core::RoundToInt64(task.Machine().ArgNumbers[size_t(k)]);
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
std::string TextArg(SessionBuiltinHost& task, int k) {
  return task.Machine().ArgStrings[size_t(k)].Str();
}
void Result(SessionBuiltinHost& task, double value) {
  task.Machine().NumAccumulator = value;
}
void Result(SessionBuiltinHost& task, std::string_view text) {
  task.Machine().StrAccumulator.Set(text);
}

// The page file of page p of the session ("" outside 1..250).
std::string PageFileOf(SessionBuiltinHost& task, int32_t p) {
  if (p < 1 || p > core::searec::kPages) return {};
  return task.SessionRecord().PageFiles(p);
}

// ---- PAGE and SYNC ----

// `error` in UTF-8.
void ReportFailedReply(SessionBuiltinHost& task, const std::string& error) {
  using core::TranslateText;
  const std::string terminal = std::to_string(task.Machine().TerminalNumber);
  core::MessageBoxDlgUtf8(error + "\r" +
                              platform::Cp1252ToUtf8(TranslateText(kTerminalText) + terminal +
                                                     TranslateText(kMayNotContinueText) + "\r" +
                                                     TranslateText(kRestartTerminalText)),
                          "", 0);
  core::ReportEventLog(platform::Utf8ToCp1252(error).substr(0, 255));
}

// A page the panelist cannot get past (its message refused by the terminal, or the
// answers to it refused twice): the run stops with the page and the reason. The answers
// taken before stay in the results table and the checkpoint, which restarts the run on
// this page once the package is mended.
// `reason` in UTF-8.
void StopOnRefusedPage(SessionBuiltinHost& task, int32_t page, const std::string& file,
                       const std::string& what, const std::string& reason) {
  const std::string text =
      what + " " + std::to_string(page) + " (" + core::ShownFileName(file) + "): " + reason;
  core::ReportEventLog(platform::Utf8ToCp1252(text).substr(0, 255));
  script::tskdat2& m = task.Machine();
  m.MoveTaskState(TaskPhase::kRunning);
  task.Fields().RefusedReplyPage = 0;
  m.StopOnErrorUtf8("", text, platform::Cp1252ToUtf8(kRunStoppedText));
}

constexpr uint8_t kPageCode = Procedure(11);
constexpr uint8_t kSyncCode = Procedure(24);

// Sends the page of the statement whose call the machine is on (its argument in slot 1)
// and waits for the reply: the statement runs again at every step until the reply has
// been processed.
void SendPageOfStatement(SessionBuiltinHost& task, bool sync) {
  script::tskdat2& m = task.Machine();
  // The script's table writes since the last checkpoint reach the disk before a page is
  // shown past them. When they cannot, the run stops before this page, as on a failed
  // results write; resumed, it goes on from that checkpoint and makes them again.
  if (std::string why; !m.SyncTableWrites(&why)) {
    const std::string text = "Cannot make the script's table writes durable: " + why;
    core::ReportEventLog(platform::Utf8ToCp1252(text).substr(0, 255));
    m.StopOnErrorUtf8("", text, platform::Cp1252ToUtf8(kRunStoppedText));
    return;
  }
  const uint8_t page = uint8_t(IntArg(task, 1));
  const std::string file = PageFileOf(task, IntArg(task, 1));
  task.Fields().SavedPc = m.pc - 1;
  task.Fields().PageTime = core::MsClock();
  m.pc = m.pc - 1;
  bool sent = task.SendPage(file, page);
  if (sent && task.SessionFinished() == 0) {
    m.MoveTaskState(TaskPhase::kAwaitingReply);
    m.pc = m.pc - 1;
  }
  if (!sent) m.Running = 0;
  task.NoReplyMode() = 0;
  task.SessionFinished() = 0;
  m.WakeTime = core::MsClock() + 50;
  if (sync && m.TerminalNumber >= 1) m.SyncWaiting = 1;
}

// Puts back the memory a kept statement began with (the newest one, or going back the
// one before it) and sets the machine on that statement's call; false when the task
// keeps none.
// A SYNC statement waits at the barrier when it runs again, a PAGE statement does not.
bool ReturnToStatement(SessionBuiltinHost& task, bool previous, bool& sync) {
  std::optional<int32_t> call = task.ReturnToPageStatement(previous);
  if (!call) return false;
  // As during the call: on its dispatch byte.
  script::tskdat2& m = task.Machine();
  m.pc = *call + 1;
  sync = m.GetByte(m.pc) == kSyncCode;
  return true;
}

void PageStatement(SessionBuiltinHost& task, bool sync) {
  script::tskdat2& m = task.Machine();
  if (m.TaskState() == TaskPhase::kRunning) {
    // The last reply asked to go back (and PREVP was not called since): the PAGE
    // statement before the one it answered runs again, with the memory it began with,
    // so that it shows its own page and the code after it leads back to the page the
    // panelist left. Before the first page of the run there is none: that page again.
    const bool back = task.Fields().RepeatPage != 0 && task.Fields().RepeatBlocked == 0;
    if (!back || !ReturnToStatement(task, true, sync)) task.RememberPageStatement(m.pc - 1);
    task.Fields().RepeatPage = 0;
    task.Fields().RepeatBlocked = 0;
    SendPageOfStatement(task, sync);
    return;
  }
  if (m.TaskState() != TaskPhase::kAwaitingReply) return;
  const uint8_t page = uint8_t(IntArg(task, 1));
  const std::string file = PageFileOf(task, IntArg(task, 1));
  if (task.Fields().ReplyReceived == 0) {
    if (task.Protocol().PageRefused()) {
      StopOnRefusedPage(task, page, file, kPageRefusedText,
                        platform::Cp1252ToUtf8(task.Protocol().TakePageRefusal()));
      return;
    }
    m.RepeatBuiltinCall();
    return;
  }
  m.MoveTaskState(TaskPhase::kRunning);
  task.Fields().PageTime = core::MsClock() - task.Fields().PageTime;
  task.Fields().ReplyReceived = 0;
  try {
    task.ProcessReply(file, page, 0);
    task.Fields().RefusedReplyPage = 0;
  } catch (const std::exception& e) {
    task.Protocol().AcknowledgeReply(task.Fields().AcknowledgeFlag);
    if (task.Fields().AcknowledgeFlag == 0) task.Protocol().AcknowledgeReply(1);
    task.Protocol().DropReply();
    task.Fields().RepeatPage = 0;
    if (dynamic_cast<const PageWithoutColumns*>(&e) != nullptr) {
      StopOnRefusedPage(task, page, file, kNoColumnsText, MessageUtf8(e));
      return;
    }
    // A reply to another message says nothing of this page.
    const bool this_page = dynamic_cast<const ReplyToAnotherMessage*>(&e) == nullptr;
    if (this_page && task.Fields().RefusedReplyPage == page) {
      StopOnRefusedPage(task, page, file, kReplyRefusedText, MessageUtf8(e));
      return;
    }
    ReportFailedReply(task, MessageUtf8(e));
    if (this_page) task.Fields().RefusedReplyPage = page;
    // The failed reply is dropped (reported once, not at every poll) and, as the terminal
    // will not answer the same page twice, the statement sends the page again, from the
    // memory it began with (what the failed reply recorded goes).
    m.MoveTaskState(TaskPhase::kRunning);
    ReturnToStatement(task, false, sync);
    SendPageOfStatement(task, sync);
  }
}

// ---- Results ----

// Value-array entry k (1-based) of a task, when it has one.
bool ValueEntry(SessionBuiltinHost& task, int32_t k, double& value) {
  std::span<double> values = task.Machine().ValueArray;
  if (k < 1 || size_t(k) > values.size()) return false;
  value = values[size_t(k - 1)];
  return true;
}

double GetColumn(SessionBuiltinHost& task, const std::string& column) {
  std::string text = task.ResultField(column);
  if (!text.empty()) return core::ParseFloatLocale(text).value;
  double result = core::kMissingValue;
  const int32_t columns = task.ResultsHeader().Columns();
  std::vector<std::string> names = task.SessionVariableNames();
  const std::string wanted = platform::Cp1252UpperCase(column);
  for (size_t i = 0; i < names.size(); ++i) {
    if (platform::Cp1252UpperCase(core::TrimShortStr(names[i])) != wanted) continue;
    ValueEntry(task, columns + int32_t(i) + 1, result);
  }
  return result;
}

// The values of column c over the session's terminal tasks, missing values left out.
std::vector<double> TerminalValues(SessionBuiltinHost& task, int32_t c) {
  std::vector<double> values;
  for (SessionBuiltinHost* other : task.SessionTerminalTasks()) {
    double v;
    if (ValueEntry(*other, c, v) && core::RoundToInt64(v) != -32000) values.push_back(v);
  }
  return values;
}

int32_t ResultColumnNumber(SessionBuiltinHost& task, const std::string& name) {
  return core::FindTableColumn(task.ResultsHeader(), name).column;
}

void Mean(SessionBuiltinHost& task) {
  const int32_t c = ResultColumnNumber(task, TextArg(task, 1));
  double result = core::kMissingValue;
  if (c > 0) {
    if (task.Machine().TerminalNumber == 0) {
      ValueEntry(task, c, result);
    } else {
      std::vector<double> values = TerminalValues(task, c);
      if (!values.empty()) {
        double sum = 0;
        for (double v : values) sum += v;
        result = sum / double(values.size());
      }
    }
  }
  Result(task, result);
}

void StandardDeviation(SessionBuiltinHost& task) {
  const int32_t c = ResultColumnNumber(task, TextArg(task, 1));
  double result = c > 0 ? 0.0 : core::kMissingValue;
  if (c > 0) {
    std::vector<double> values = TerminalValues(task, c);
    const double n = double(values.size());
    double s = 0, q = 0;
    for (double v : values) {
      s += v;
      q += v * v;
    }
    double variance = n > 1 ? (q - s * s / n) / n : 0;
    if (n > 1 && variance > 0) result = std::sqrt(variance);
  }
  Result(task, result);
}

void SetColumn(SessionBuiltinHost& task, std::string_view text) {
  task.PutResultText(TextArg(task, 1).substr(0, 15), text);
  task.WriteResults();
}

// FCODES(n): the n-th field of the page table's first record that names an ".FCO" table.
std::string DesignCodesFile(SessionBuiltinHost& task, int32_t n) {
  const std::string table = core::StripExtension(task.Fields().SessionFileName) + ".fpa";
  int32_t found = 0;
  for (int32_t k = 1; k <= 249; ++k) {
    std::array<uint8_t, 256> field{};
    core::ReadTableFieldByNumber(table, k, field, 1, 0, false);
    std::string value = core::CountedText(field);
    if (platform::Cp1252UpperCase(value).find(".FCO") == std::string::npos) continue;
    if (++found == n) return value;
  }
  return {};
}

std::string WithoutExtension(const std::string& name) {
  return core::StripExtension(name);
}

// ---- The table ----

script::BuiltinTable<SessionBuiltinHost> MakeTable() {
  script::BuiltinTable<SessionBuiltinHost> t;
  using H = SessionBuiltinHost;
  // Procedures.
  t.Set(kPageCode, [](H& task) { PageStatement(task, false); });
  t.Set(kSyncCode, [](H& task) { PageStatement(task, true); });
  t.Set(Procedure(12), [](H& task) {
    DeletePageMessages(PageFileOf(task, IntArg(task, 1)), task.Shared().LayoutFactor);
  });
  t.Set(Procedure(13), [](H& task) {
    AddPageMessage(PageFileOf(task, IntArg(task, 1)), task.Shared().LayoutFactor, IntArg(task, 2),
                   IntArg(task, 3), IntArg(task, 4), TextArg(task, 5));
  });
  t.Set(Procedure(14), [](H& task) { task.NoReplyMode() = 1; });
  t.Set(Procedure(15), [](H& task) { core::MessageBoxDlg(TextArg(task, 1), TextArg(task, 2), 0); });
  t.Set(Procedure(23), [](H& task) {
    const script::tskdat2& m = task.Machine();
    SetColumn(task, core::FloatToStrWidth(m.FormatWidth, m.FormatDecimals, m.ArgNumbers[2]));
  });
  t.Set(Procedure(78), [](H& task) { SetColumn(task, TextArg(task, 2)); });
  t.Set(Procedure(25), [](H& task) {
    int32_t n = IntArg(task, 1);
    std::span<double> flags = task.RunFlags();
    if (n >= 1 && n <= 1000 && size_t(n) < flags.size())
      flags[size_t(n)] = task.Machine().ArgNumbers[2];
  });
  t.Set(Procedure(81), [](H& task) { task.Fields().StartScreen = uint8_t(IntArg(task, 1)); });
  // The DDE names have no effect.
  t.Set(Procedure(17), [](H&) {});
  t.Set(Procedure(19), [](H&) {});
  t.Set(Procedure(26), [](H&) {});
  t.Set(Procedure(18), [](H& task) {
    for (int32_t c = 1; c <= task.ResultsHeader().Columns(); ++c) {
      task.ResultField(task.ResultsHeader().Name(c));
    }
  });
  // Numeric functions.
  t.Set(Numeric(7), [](H& task) { Result(task, task.Fields().NextPage); });
  t.Set(Numeric(8), [](H& task) {
    Result(task, task.Fields().PreviousPage);
    task.Fields().RepeatBlocked = 1;
  });
  t.Set(Numeric(9), [](H& task) { Result(task, task.Fields().Judge); });
  t.Set(Numeric(10), [](H& task) { Result(task, task.Machine().TerminalNumber); });
  t.Set(Numeric(11), [](H& task) {
    Result(task, double(task.IsIdentificationTask() ? task.Fields().IdentOrder
                                                    : task.Fields().PlannedOrderIndex) +
                     1);
  });
  t.Set(Numeric(15), [](H& task) { Result(task, task.SessionRecord().BlockCount()); });
  t.Set(Numeric(16), [](H& task) {
    int32_t b = IntArg(task, 1);
    Result(task, b >= 1 && b <= core::searec::kBlocks ? task.SessionRecord().BlockSizes(b) : 0);
  });
  t.Set(Numeric(17), [](H& task) { Result(task, task.Fields().Block); });
  t.Set(Numeric(18), [](H& task) { Result(task, double(task.ResultRow()) + 1); });
  t.Set(Numeric(19), [](H& task) { Result(task, task.Fields().RepetitionCount); });
  t.Set(Numeric(20), [](H& task) { Result(task, task.SessionRecord().JudgeCount()); });
  t.Set(Numeric(23), [](H& task) { Result(task, GetColumn(task, TextArg(task, 1))); });
  t.Set(Numeric(26), Mean);
  t.Set(Numeric(27), StandardDeviation);
  t.Set(Numeric(30), [](H&) {});
  t.Set(Numeric(31), [](H& task) { Result(task, task.Fields().Repetition); });
  t.Set(Numeric(32), [](H& task) {
    int32_t b = IntArg(task, 1), r = IntArg(task, 2);
    bool inside = b >= 1 && b <= core::searec::kBlocks && r >= 1 && r <= core::searec::kRepetitions;
    Result(task, inside ? task.SessionRecord().RunCounts(b, r) : 0);
  });
  t.Set(Numeric(33), [](H& task) {
    const core::searec& s = task.SessionRecord();
    Result(task, core::HasPresrec(s.JudgesDone, IntArg(task, 1), IntArg(task, 2),
                                  s.PanelTableName(), IntArg(task, 3))
                     ? 1.0
                     : 0.0);
  });
  t.Set(Numeric(76), [](H& task) { Result(task, 0.0); });
  // String functions.
  t.Set(String(9), [](H& task) { Result(task, WithoutExtension(task.Fields().SessionFileName)); });
  t.Set(String(10), [](H& task) { Result(task, task.ResultsFileName()); });
  t.Set(String(11),
        [](H& task) { Result(task, WithoutExtension(task.Fields().SessionFileName) + ".fpa"); });
  t.Set(String(12), [](H& task) { Result(task, PageFileOf(task, IntArg(task, 1))); });
  t.Set(String(14), [](H& task) { Result(task, DesignCodesFile(task, IntArg(task, 1))); });
  t.Set(String(15), [](H& task) {
    int32_t n = IntArg(task, 1);
    Result(task, n >= 1 && n <= core::searec::kProducts ? task.SessionRecord().ProductNames(n)
                                                        : std::string());
  });
  t.Set(String(28), [](H& task) { Result(task, task.ResultField(TextArg(task, 1))); });
  t.Set(String(29), [](H& task) { Result(task, core::GetWorkDir()); });
  t.Set(String(32), [](H& task) { Result(task, task.SessionRecord().DesignFile()); });
  t.Set(String(33), [](H& task) {
    if (IntArg(task, 2) == 18) task.Machine().ArgNumbers[2] = 6;
  });
  return t;
}

// The page file's attributes are set to "archive" while it is rewritten (a read-only
// page can be edited) and put back afterwards.
class PageFileEdit {
 public:
  PageFileEdit(const std::string& name, float layout_factor)
      : name_(name), layout_factor_(layout_factor) {
    if (auto path = core::ResolveDataFileName(name, false)) {
      path_ = *path;
      attributes_ = platform::GetFileAttributes(path_);
      // A page that stays read-only fails its rewrite with its own message.
      (void)platform::SetFileAttributes(path_, platform::kAttrArchive);
    }
  }
  ~PageFileEdit() {
    if (!path_.empty() && attributes_ != platform::kInvalidFileAttributes) {
      (void)platform::SetFileAttributes(path_, attributes_);  // nothing more a destructor can do
    }
  }
  PageFileEdit(const PageFileEdit&) = delete;
  PageFileEdit& operator=(const PageFileEdit&) = delete;

  bool Load(core::pagerec& page) {
    loaded_ = core::LoadPageFile(name_, page, layout_factor_);
    // A page that does not load leaves the file "archive" only.
    if (!loaded_) attributes_ = platform::kInvalidFileAttributes;
    return loaded_;
  }
  void Save(core::pagerec& page) { core::SavePageFile(name_, page); }

 private:
  std::string name_;
  float layout_factor_;
  std::string path_;
  uint32_t attributes_ = platform::kInvalidFileAttributes;
  bool loaded_ = false;
};

}  // namespace

const script::BuiltinTable<SessionBuiltinHost>& SessionBuiltinHandlers() {
  static const script::BuiltinTable<SessionBuiltinHost> table = MakeTable();
  return table;
}

bool ExecSessionBuiltin(SessionBuiltinHost& task, uint8_t code) {
  return SessionBuiltinHandlers().Run(task, code);
}

void DeletePageMessages(const std::string& page_file_name, float layout_factor) {
  PageFileEdit edit(page_file_name, layout_factor);
  auto page = core::NewPageRecord();
  if (!edit.Load(*page)) return;
  const int count = page->Count(core::PageArray::TextItems);
  int kept = 0;
  for (int n = 1; n <= count; ++n) {
    std::span<uint8_t> element = page->ElementBytes(core::PageArray::TextItems, n);
    if (page->TextItems(n).ElementPageNo() != 0) continue;
    ++kept;
    if (kept != n) {
      std::span<uint8_t> target = page->ElementBytes(core::PageArray::TextItems, kept);
      std::copy(element.begin(), element.end(), target.begin());
    }
  }
  page->SetCount(core::PageArray::TextItems, kept);
  edit.Save(*page);
}

void AddPageMessage(const std::string& page_file_name, float layout_factor, int32_t x, int32_t y,
                    int32_t screen, std::string_view text) {
  PageFileEdit edit(page_file_name, layout_factor);
  auto page = core::NewPageRecord();
  if (!edit.Load(*page)) return;
  const int64_t column = int64_t(x) + 1, row = int64_t(y) + 2;
  const int count = page->Count(core::PageArray::TextItems);
  if (count < 250 && column >= 2 && column + int64_t(text.size()) - 1 < 82 && row >= 3 &&
      row <= 26 && screen >= 1 && screen <= 99) {
    std::span<uint8_t> bytes = page->ElementBytes(core::PageArray::TextItems, count + 1);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    core::TextItemView item = page->TextItems(count + 1);
    item.SetGridColumn(uint8_t(column));
    item.SetGridRow(uint8_t(row));
    item.SetTextSize(10);
    item.SetColour(0);
    item.SetFontName("Courier new");
    item.SetText(text.substr(0, 80));
    item.SetElementPageNo(uint8_t(screen));
    page->SetCount(core::PageArray::TextItems, count + 1);
  }
  edit.Save(*page);
}

}  // namespace vorn::session
