// Table files (READ, WRITE, SIZE) and the facts of session and questionnaire files.
// Records are numbered from 1 in the script and from 0 in the table layer. Tables that
// are not in the own format go through the table layer's database-engine seam.
#include <array>
#include <memory>

#include "core/log.h"
#include "core/questfile.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "script/builtins_internal.h"
#include "script/script_files.h"
#include "script/ubitmap.h"

namespace vorn::script {
namespace {

using namespace builtins;

// The table-layer record of the script's record number in argument `slot`.
int32_t RecordIndex(const tskdat2& t, int slot) {
  const int64_t record = int64_t(RoundedArg(t, slot)) - 1;
  return record < INT32_MIN ? INT32_MIN : int32_t(record);
}

// The name the table layer gets. Own-format tables go through the task's resolver;
// the engine's tables keep a name the engine resolves itself inside the folders it may
// use (ALIAS:TABLE inside the alias's folder, names it completes with an extension,
// other names inside the data folders) unless the name is a file from the task's
// current folder.
std::optional<std::string> TableName(const tskdat2& t, std::string_view builtin) {
  const std::string_view name = t.ArgStrings[1].Text();
  if (core::IsOwnFormatTable(name)) {
    return ResolveScriptFileName(t, name, NameWant::kExisting, builtin);
  }
  if (auto file = TryResolveScriptFileName(t, name, NameWant::kExisting)) return file;
  return std::string(name);
}

// The field text of READ(file, column, record); empty when nothing is read.
std::string ReadField(tskdat2& t, std::string_view builtin = "READ") {
  auto file = TableName(t, builtin);
  if (!file) return {};
  std::array<uint8_t, 256> element{};
  core::ReadTableColumn(*file, t.ArgStrings[2].Text(), element, RecordIndex(t, 3), 1, false);
  return core::CountedText(element);
}

void ReadNumber(tskdat2& t) {
  SetResult(t, core::ParseFloatLocale(ReadField(t)).value);
}

void ReadText(tskdat2& t) {
  SetResult(t, ReadField(t));
}

// EXTRACTBMP(file, column, record): the picture whose byte offset the field holds,
// from the side file ".Z" + the column's trailing number, saved as "~~~.BMP" in the
// work folder.
void ExtractBmp(tskdat2& t) {
  const int32_t offset = core::ParseIntPrefix(ReadField(t, "EXTRACTBMP")).value;
  const std::string_view column = t.ArgStrings[2].Text();
  size_t start = column.empty() ? 0 : column.size() - 1;  // the last character counts always
  while (start > 0 && column[start - 1] >= '0' && column[start - 1] <= '9') --start;
  const int16_t n = core::ParseIntPrefix16(column.substr(start)).value;
  const std::string_view table = t.ArgStrings[1].Text();
  const std::string side =
      std::string(table.substr(0, table.size() - WindowsFileExt(table).size())) + ".Z" +
      core::IntToStrWidth(1, n);
  auto path = ResolveScriptPath(t, side, NameWant::kExisting, "EXTRACTBMP");
  if (!path) return;
  int16_t width = 0, height = 0;
  std::unique_ptr<DeviceBitmap> bitmap = LoadDibFromFile(*path, width, height, offset);
  // EXTRACTBMP gives the script no result: a picture not written is missing where the
  // script shows it next.
  (void)SaveBitmapFile(core::GetWorkDir() + "~~~.BMP", bitmap.get());
}

void WriteField(tskdat2& t, std::string_view value) {
  auto file = TableName(t, "WRITE");
  if (!file) return;
  // A value that did not reach the table stops the script as a failed results write
  // stops a page: going on would count it as written.
  std::string why;
  core::WriteTableField(*file, t.ArgStrings[2].Text(), value, RecordIndex(t, 3), &t.TableWrites,
                        &why);
  if (!why.empty()) throw VornError(Utf8Text{why});
}

// The value as FORMAT sets it, always with a decimal point.
void WriteNumber(tskdat2& t) {
  std::string text = core::FloatToStrWidth(t.FormatWidth, t.FormatDecimals, t.ArgNumbers[4]);
  const char separator = core::Separators().decimal;
  if (separator != '.') {
    if (size_t at = text.find(separator); at != std::string::npos) text[at] = '.';
  }
  WriteField(t, text);
}

void WriteText(tskdat2& t) {
  WriteField(t, t.ArgStrings[4].Text());
}

// The whole count: a table of 40,000 records has 40,000, not its 16-bit remainder.
void Size(tskdat2& t) {
  auto file = TableName(t, "SIZE");
  SetResult(t, file ? double(core::CountTableRecords(*file)) : 0.0);
}

// ---- Facts of session and questionnaire files ----

// A file read into a fresh record: a session file when the name's extension holds
// ".SEA", else a questionnaire.
struct TaskFile {
  bool session = false;
  bool read = false;
  std::unique_ptr<core::searec> sea;
  std::unique_ptr<core::questrec> quest;
};

TaskFile ReadTaskFile(const tskdat2& t, std::string_view builtin) {
  TaskFile f;
  const std::string name = StringArg(t, 1);
  f.session = core::PosInName(".SEA", name) > 0;
  auto file = ResolveScriptFileName(t, name, NameWant::kExisting, builtin);
  if (f.session) {
    f.sea = std::make_unique<core::searec>();
    f.read = file && core::LoadSessionFile(*file, *f.sea);
  } else {
    f.quest = std::make_unique<core::questrec>();
    bool ok = false;
    if (file) {
      core::LoadQuestionnaireFile(*file, *f.quest, ok);
    } else {
      f.quest->Clear();
      f.quest->SetDefaults();
    }
    f.read = ok;
  }
  return f;
}

bool InRange(int32_t v, int32_t last) {
  return v >= 1 && v <= last;
}

void SessionBlockNb(tskdat2& t) {
  TaskFile f = ReadTaskFile(t, "SESSIONBLOCKNB");
  int n = 0;
  if (f.session) {
    if (f.read) n = f.sea->BlockCount();
  } else {
    n = f.quest->BlockCount();
  }
  SetResult(t, double(n));
}

void SessionBlockSz(tskdat2& t) {
  TaskFile f = ReadTaskFile(t, "SESSIONBLOCKSZ");
  const int32_t block = RoundedArg(t, 2);
  double size = 0;
  if (InRange(block, core::searec::kBlocks)) {
    if (f.session) {
      if (f.read) size = f.sea->BlockSizes(block);
    } else {
      size = f.quest->BlockSizes(block);
    }
  }
  SetResult(t, size);
}

// A count of the file: 0 for a session file that cannot be read; a questionnaire that
// cannot be read keeps the values a questionnaire starts from.
void CountFact(tskdat2& t, std::string_view builtin, int16_t (core::searec::*session)() const,
               int16_t (core::questrec::*questionnaire)() const) {
  TaskFile f = ReadTaskFile(t, builtin);
  if (f.session) {
    SetResult(t, f.read ? double(((*f.sea).*session)()) : 0.0);
  } else {
    SetResult(t, double(((*f.quest).*questionnaire)()));
  }
}

void SessionRepNb(tskdat2& t) {
  CountFact(t, "SESSIONREPNB", &core::searec::RepetitionCount, &core::questrec::RepetitionCount);
}

void SessionJudgeNb(tskdat2& t) {
  CountFact(t, "SESSIONJUDGENB", &core::searec::JudgeCount, &core::questrec::JudgeCount);
}

void SessionBlockSt(tskdat2& t) {
  if (core::PosInName(".SEA", StringArg(t, 1)) == 0) return;  // questionnaires: nothing
  TaskFile f = ReadTaskFile(t, "SESSIONBLOCKST");
  const int32_t block = RoundedArg(t, 2);
  const int32_t repetition = RoundedArg(t, 3);
  double runs = 0;
  if (f.read && InRange(block, core::searec::kBlocks) &&
      InRange(repetition, core::searec::kRepetitions)) {
    runs = f.sea->RunCounts(block, repetition);
  }
  SetResult(t, runs);
}

void SessionJudgeSt(tskdat2& t) {
  if (core::PosInName(".SEA", StringArg(t, 1)) == 0) return;
  TaskFile f = ReadTaskFile(t, "SESSIONJUDGEST");
  bool done = f.read && core::HasPresrec(f.sea->JudgesDone, RoundedArg(t, 2), RoundedArg(t, 3),
                                         f.sea->PanelTableName(), RoundedArg(t, 4));
  SetResult(t, Truth(done));
}

void SessionProdNm(tskdat2& t) {
  TaskFile f = ReadTaskFile(t, "SESSIONPRODNM");
  const int32_t product = RoundedArg(t, 2);
  std::string name;
  if (f.read && InRange(product, core::searec::kProducts)) {
    name = f.session ? f.sea->ProductNames(product) : f.quest->ProductNames(product);
  }
  SetResult(t, name);
}

void SessionPage(tskdat2& t) {
  if (core::PosInName(".SEA", StringArg(t, 1)) == 0) return;  // questionnaires: S unchanged
  TaskFile f = ReadTaskFile(t, "SESSIONPAGE");
  const int32_t page = RoundedArg(t, 2);
  SetResult(t,
            f.read && InRange(page, core::searec::kPages) ? f.sea->PageFiles(page) : std::string());
}

}  // namespace

void InstallTableBuiltins(BuiltinTable<tskdat2>& table) {
  table.Set(Procedure(4), WriteNumber);
  table.Set(Procedure(7), WriteText);  // "!!!!!!": WRITE with a string value
  table.Set(NumericFunction(1), ReadNumber);
  table.Set(NumericFunction(2), Size);
  table.Set(StringFunction(4), ReadText);
  table.Set(Procedure(77), ExtractBmp);

  table.Set(NumericFunction(13), SessionBlockNb);
  table.Set(NumericFunction(14), SessionBlockSz);
  table.Set(NumericFunction(25), SessionRepNb);
  table.Set(NumericFunction(28), SessionJudgeNb);
  table.Set(NumericFunction(47), SessionBlockSt);
  table.Set(NumericFunction(48), SessionJudgeSt);
  table.Set(StringFunction(18), SessionProdNm);
  table.Set(StringFunction(19), SessionPage);
}

}  // namespace vorn::script
