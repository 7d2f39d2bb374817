// The session task's side of its checkpoint: the status record and the data bytes it
// saves and restores (the file, the journal and the side files are TaskCheckpoint's),
// its memory images, and the PAGE statements kept to go back to.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "core/log.h"
#include "core/state.h"
#include "platform/bytes.h"
#include "session/checkpoint.h"
#include "session/tsksea.h"

namespace vorn::session {

// ---- SaveState / RestoreState ----

void tsksea::SaveState() {
  // A checkpoint past the script's table writes is one the run never makes them again
  // from: they reach the disk first, or the page stops as it does on a failed results
  // write.
  if (std::string why; !SyncTableWrites(&why)) {
    throw VornError(Utf8Text{"Cannot make the script's table writes durable: " + why});
  }
  StatusRecord s;
  s.Running = Running != 0;
  s.Held = Held != 0;
  s.JournalCreated = JournalCreated != 0;
  s.pc = CheckpointPc();
  for (int i = 0; i < 5; ++i) s.ArgNumbers[size_t(i)] = ArgNumbers[size_t(i) + 1];
  s.Position = Position;
  s.JudgesPerRepetition = JudgesPerRepetition;
  s.PreviousPage = PreviousPage;
  s.NextPage = NextPage;
  s.PageSendValue = PageSendValue;
  s.Judge = Judge;
  s.PlannedOrderIndex = PlannedOrderIndex;
  s.IdentPosition = IdentPosition;
  s.IdentChoice = IdentChoice;
  // What a panelist typed to identify himself never reaches a file: a restored
  // identification task starts its identification again from the beginning.
  s.StatusText = IsIdentificationTask() ? std::string("NOPASS") : StatusText;
  s.FinishedFlag = FinishedFlag;
  s.OrderIndex = OrderIndex;
  s.SingleRun = SingleRun != 0;
  s.ReplayAnswers = ReplayAnswers != 0;
  s.IdentOrder = IdentOrder;
  s.NewPosition = SendState.NewPosition;

  // The data bytes, what else the machine holds (stack depths, FORMAT, the DYNAMIC
  // blocks), then the run's PAGE statements (a file of an earlier build has neither
  // section), made in place in room kept from one save to the next (two saves a page).
  const size_t memory = MemoryBytesSize();
  std::vector<uint8_t>& data = checkpoint_.DataRoom();
  data.resize(memory + StringPool.size());
  WriteMemoryBytes(data.data());
  if (!StringPool.empty()) std::memcpy(data.data() + memory, StringPool.data(), StringPool.size());
  size_t section = data.size();
  AppendMachineTail(data);
  EndCheckpointSection(data, section, kMachineSection);
  // The older statements move along as a page adds one before them.
  size_t moving_from = SIZE_MAX;
  if (PageStatements.Size() > 0) {
    section = data.size();
    moving_from = PageStatements.EncodeTo(data, {data.data(), memory});
    EndCheckpointSection(data, section, kHistorySection);
  }
  FaultPoint("checkpoint.begin");
  const bool later = DeferSyncs && Running;
  checkpoint_.Save(FilePlace(), EncodeStatusFile(s),
                   later ? CheckpointFile::Sync::kLater : CheckpointFile::Sync::kNow, moving_from);
}

void tsksea::RestoreState() {
  const TaskFilePlace place = FilePlace();
  std::optional<LoadedCheckpoint> loaded = checkpoint_.Load(place);
  if (!loaded) return;
  const std::string& status_name = loaded->status_name;
  const std::string& data_name = loaded->data_name;
  const std::string& text = loaded->status;
  const std::vector<uint8_t>& data = loaded->data;
  const bool two_files = loaded->two_files;

  // Everything is checked before anything changes: a checkpoint that does not fit this
  // script is refused whole.
  const StatusRecord s = DecodeStatusFile(text, status_name);
  const size_t memory = MemoryBytesSize();
  const size_t expected = memory + StringPool.size();
  // The data bytes, then (not in a file of an earlier build) the rest of the machine and
  // the page history.
  std::span<const uint8_t> rest(data);
  std::span<const uint8_t> history, machine;
  bool has_machine = false;
  if (!two_files && rest.size() != expected) {
    if (std::optional<size_t> at = CheckpointSectionStart(rest, kHistorySection)) {
      history = rest.subspan(*at, rest.size() - 12 - *at);
      rest = rest.first(*at);
    }
    if (std::optional<size_t> at = CheckpointSectionStart(rest, kMachineSection)) {
      machine = rest.subspan(*at, rest.size() - 12 - *at);
      rest = rest.first(*at);
      has_machine = true;
    }
  }
  if (rest.size() != expected) {
    throw VornError("Cannot resume the session: " + data_name + " holds " +
                    std::to_string(rest.size()) + " bytes where the loaded script needs " +
                    std::to_string(expected));
  }
  const uint8_t* pool = data.data() + memory;
  if (!StringPool.empty() && std::memcmp(pool, StringPool.data(), StringPool.size()) != 0) {
    throw VornError("Cannot resume the session: " + data_name +
                    " was saved by another version of the script");
  }
  MachineTail tail;
  if (has_machine && !ReadMachineTail(machine, tail)) {
    throw VornError("Cannot resume the session: the DYNAMIC arrays in " + data_name +
                    " do not fit the loaded script");
  }
  // A resume cuts the side files back to the lengths of the checkpoint it restores: what
  // a crash appended after it is appended again when its page is answered again. The
  // build that began keeping the rest of the machine began journaling the time-intensity
  // samples too; the builds before it journaled the reply bytes alone.
  checkpoint_.BeginRestore(
      place, *loaded,
      has_machine ? JournalBlockFormat::kRecordings : JournalBlockFormat::kReplyBytes);

  Running = s.Running ? 1 : 0;
  Held = s.Held ? 1 : 0;
  JournalCreated = s.JournalCreated ? 1 : 0;
  pc = s.pc;
  for (int i = 0; i < 5; ++i) ArgNumbers[size_t(i) + 1] = s.ArgNumbers[size_t(i)];
  Position = s.Position;
  JudgesPerRepetition = s.JudgesPerRepetition;
  PreviousPage = s.PreviousPage;
  NextPage = s.NextPage;
  PageSendValue = s.PageSendValue;
  Judge = s.Judge;
  PlannedOrderIndex = s.PlannedOrderIndex;
  IdentPosition = s.IdentPosition;
  IdentChoice = s.IdentChoice;
  StatusText = s.StatusText.substr(0, kStatusTextLength);
  FinishedFlag = s.FinishedFlag;
  OrderIndex = s.OrderIndex;
  SingleRun = s.SingleRun ? 1 : 0;
  ReplayAnswers = s.ReplayAnswers ? 1 : 0;
  IdentOrder = s.IdentOrder;
  SendState.NewPosition = s.NewPosition;
  LastPageSent = 0;

  Values.resize(size_t(kValueArraySize));
  ValueArray = Values;
  for (int32_t i = 0; i < kValueArraySize; ++i)
    Values[size_t(i)] = GetF64(data.data() + 8 * size_t(i));
  RestoreStateBlock(std::span<const uint8_t, script::kStateBlockSize>(
      data.data() + kValueArrayBytes, script::kStateBlockSize));
  if (!VariableArea.empty()) {
    std::memcpy(VariableArea.data(), data.data() + kDataFileFixedBytes, VariableArea.size());
  }
  // Object handles belonged to the process that saved: their numbers name nothing here.
  // The stack depths, FORMAT and the DYNAMIC blocks (numbered as they were) come back
  // with the checkpoint; one of an earlier build kept none of them, and the blocks'
  // numbers go too.
  ForgetProcessBound(VariableArea.data(), VariableArea.size(), !has_machine);
  if (has_machine) {
    PutMachineTail(std::move(tail));
  } else {
    ReplaceDynamicBlocks({});
  }
  ForgetMissingDynamicBlocks();
  // The run's PAGE statements, to go back through, against the memory saved beside them
  // (an earlier build saved them against that memory as a restore leaves it); a history
  // that does not hold together only costs the way back past this start.
  std::vector<uint8_t> base(data.begin(), data.begin() + std::ptrdiff_t(memory));
  if (!has_machine) {
    ForgetProcessBound(base.data() + kDataFileFixedBytes, VariableArea.size(), true);
  }
  if (!PageStatements.Decode(history, base, LeastImageSize()) && !history.empty()) {
    core::WriteDebugLog("reprise : pages precedentes illisibles dans " + data_name);
  }
  // A checkpoint of a page sent resumes on its statement, which is kept already; one of a
  // reply goes on past it (to the next statement, or to the same one again in a loop).
  restored_statement_ = PageStatements.NewestPc() == pc;

  // The first reply may answer a page message of the earlier process.
  if (Protocol) Protocol->NoSequenceCheck = 1;
  // The run in progress sent its pages before the restore.
  PagesSentThisRun = 1;
  ResultRecord.Clear();
  results_.SetRowLoaded(OrderIndex < 0 || LoadResultRow());
  // An earlier build's journal is taken over whole; an unreadable one leaves the run's
  // journal empty (its pages are then shown without their earlier answers).
  checkpoint_.EndRestore(place, *loaded);
}

// ---- Memory images ----

namespace {

// An image holds the data bytes of a checkpoint without the string pool (value array,
// state block, variable area), then the machine's tail: the three stack depths (int16
// each), FORMAT's width and decimals, StartScreen, and the DYNAMIC blocks: their count
// (uint32), then each block's offset (int16), size (int32), byte count (uint32) and
// bytes, in the order of their numbers.
constexpr size_t kTailFixedBytes = 9;

}  // namespace

size_t tsksea::MemoryBytesSize() const {
  return size_t(kDataFileFixedBytes) + VariableArea.size();
}

void tsksea::WriteMemoryBytes(uint8_t* out) const {
  // Two plain loops, which the compiler turns into block stores (three images a page).
  const size_t held = std::min(Values.size(), size_t(kValueArraySize));
  for (size_t i = 0; i < held; ++i) PutF64(out + 8 * i, Values[i]);
  for (size_t i = held; i < size_t(kValueArraySize); ++i) PutF64(out + 8 * i, core::kMissingValue);
  SaveStateBlock(
      std::span<uint8_t, script::kStateBlockSize>(out + kValueArrayBytes, script::kStateBlockSize));
  if (!VariableArea.empty()) {
    std::memcpy(out + kDataFileFixedBytes, VariableArea.data(), VariableArea.size());
  }
}

void tsksea::AppendMachineTail(std::vector<uint8_t>& out) const {
  size_t at = out.size();
  size_t total = kTailFixedBytes + 4;
  for (const script::tcpo& block : DynamicBlocks) total += 10 + block.Block.size();
  out.resize(at + total);
  uint8_t* tail = out.data() + at;
  PutI16(tail, ReturnStackTop);
  PutI16(tail + 2, ValueStackTop);
  PutI16(tail + 4, StringStackTop);
  tail[6] = uint8_t(FormatWidth);
  tail[7] = uint8_t(FormatDecimals);
  tail[8] = StartScreen;
  PutU32(tail + kTailFixedBytes, uint32_t(DynamicBlocks.size()));
  at += kTailFixedBytes + 4;
  for (const script::tcpo& block : DynamicBlocks) {
    PutI16(out.data() + at, block.Offset);
    PutI32(out.data() + at + 2, block.Size);
    PutU32(out.data() + at + 6, uint32_t(block.Block.size()));
    if (!block.Block.empty()) {
      std::memcpy(out.data() + at + 10, block.Block.data(), block.Block.size());
    }
    at += 10 + block.Block.size();
  }
}

bool tsksea::ReadMachineTail(std::span<const uint8_t> bytes, MachineTail& tail) const {
  if (bytes.size() < kTailFixedBytes + 4) return false;
  tail.return_top = GetI16(bytes.data());
  tail.value_top = GetI16(bytes.data() + 2);
  tail.string_top = GetI16(bytes.data() + 4);
  tail.format_width = int8_t(bytes[6]);
  tail.format_decimals = int8_t(bytes[7]);
  tail.start_screen = bytes[8];
  if (tail.return_top < 0 || tail.return_top > script::kReturnStackSize || tail.value_top < 0 ||
      tail.value_top > script::kValueStackSize || tail.string_top < 0 ||
      tail.string_top > script::kStringStackSize) {
    return false;
  }
  size_t at = kTailFixedBytes;
  const uint32_t count = GetU32(bytes.data() + at);
  at += 4;
  // Each block names its reference variable, which the variable area must hold.
  if (count > (bytes.size() - at) / 10) return false;
  tail.blocks.assign(count, {});
  size_t total = 0;
  for (script::tcpo& block : tail.blocks) {
    if (bytes.size() - at < 10) return false;
    block.Offset = GetI16(bytes.data() + at);
    block.Size = GetI32(bytes.data() + at + 2);
    const uint32_t n = GetU32(bytes.data() + at + 6);
    at += 10;
    if (bytes.size() - at < n || size_t(uint16_t(block.Offset)) + 4 > VariableArea.size() ||
        n != uint32_t(std::max<int32_t>(block.Size, 0))) {
      return false;
    }
    total += n;
    if (total > DynamicMemoryLimit) return false;
    block.Block.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
    at += n;
  }
  return at == bytes.size();
}

void tsksea::PutMachineTail(MachineTail tail) {
  ReturnStackTop = tail.return_top;
  ValueStackTop = tail.value_top;
  StringStackTop = tail.string_top;
  FormatWidth = tail.format_width;
  FormatDecimals = tail.format_decimals;
  StartScreen = tail.start_screen;
  ReplaceDynamicBlocks(std::move(tail.blocks));
}

void tsksea::ForgetMissingDynamicBlocks() {
  if (!dynamic_offsets_) dynamic_offsets_ = DynamicReferenceOffsets();
  for (int16_t offset : *dynamic_offsets_) {
    const size_t at = uint16_t(offset);
    if (at + 4 > VariableArea.size()) continue;
    const int32_t number = GetI32(VariableArea.data() + at);
    const bool names_its_block = number > 0 && size_t(number) <= DynamicBlocks.size() &&
                                 DynamicBlocks[size_t(number) - 1].Offset == offset;
    if (number != 0 && !names_its_block) std::memset(VariableArea.data() + at, 0, 4);
  }
}

void tsksea::ForgetProcessBound(uint8_t* variables, size_t size, bool dynamic) const {
  if (!object_offsets_) object_offsets_ = ObjectVariableOffsets();
  if (dynamic && !dynamic_offsets_) dynamic_offsets_ = DynamicReferenceOffsets();
  auto forget = [&](const std::vector<int16_t>& offsets) {
    for (int16_t offset : offsets) {
      const size_t at = uint16_t(offset);
      if (at + 4 <= size) std::memset(variables + at, 0, 4);
    }
  };
  forget(*object_offsets_);
  if (dynamic) forget(*dynamic_offsets_);
}

std::vector<uint8_t> tsksea::MemoryImage() const {
  // The bytes WriteMemoryBytes writes, appended rather than written over a zeroed image
  // (one a page). The values are the little-endian doubles the host holds.
  static_assert(std::endian::native == std::endian::little);
  static_assert(kDataFileFixedBytes == kValueArrayBytes + int32_t(script::kStateBlockSize));
  std::vector<uint8_t> image;
  image.reserve(MemoryBytesSize() + kTailFixedBytes + 4);
  const size_t held = std::min(Values.size(), size_t(kValueArraySize));
  const auto* values = reinterpret_cast<const uint8_t*>(Values.data());
  image.insert(image.end(), values, values + 8 * held);
  uint8_t missing[8];
  PutF64(missing, core::kMissingValue);
  for (size_t i = held; i < size_t(kValueArraySize); ++i) {
    image.insert(image.end(), std::begin(missing), std::end(missing));
  }
  std::array<uint8_t, script::kStateBlockSize> state{};
  SaveStateBlock(state);
  image.insert(image.end(), state.begin(), state.end());
  image.insert(image.end(), VariableArea.begin(), VariableArea.end());
  AppendMachineTail(image);
  return image;
}

void tsksea::PutMemoryImage(std::span<const uint8_t> image) {
  const size_t data = MemoryBytesSize();
  MachineTail tail;
  if (image.size() < data || !ReadMachineTail(image.subspan(data), tail)) {
    throw VornError("A page's memory image does not fit the loaded script");
  }
  for (int32_t i = 0; i < kValueArraySize && size_t(i) < Values.size(); ++i) {
    Values[size_t(i)] = GetF64(image.data() + 8 * size_t(i));
  }
  RestoreStateBlock(std::span<const uint8_t, script::kStateBlockSize>(
      image.data() + kValueArrayBytes, script::kStateBlockSize));
  if (!VariableArea.empty()) {
    std::memcpy(VariableArea.data(), image.data() + kDataFileFixedBytes, VariableArea.size());
  }
  PutMachineTail(std::move(tail));
}

size_t tsksea::LeastImageSize() const {
  return MemoryBytesSize() + kTailFixedBytes + 4;
}

void tsksea::RememberPageStatement(int32_t statement_pc) {
  // A run resumed on a page statement runs that statement again: it is kept already,
  // with the memory it began with in the earlier process.
  const bool resumed = restored_statement_ && PageStatements.NewestPc() == statement_pc;
  restored_statement_ = false;
  if (!resumed) PageStatements.Push({statement_pc, MemoryImage()});
}

void tsksea::KeepRunStartInPageStatement() {
  std::optional<PageHistory::Statement> statement = PageStatements.Newest();
  if (!statement || statement->image.size() < size_t(kValueArrayBytes)) return;
  for (int32_t i = 0; i < kValueArraySize; ++i) {
    PutF64(statement->image.data() + 8 * size_t(i),
           size_t(i) < Values.size() ? Values[size_t(i)] : core::kMissingValue);
  }
  PageStatements.ReplaceNewestImage(std::move(statement->image));
}

std::optional<int32_t> tsksea::ReturnToPageStatement(bool previous) {
  restored_statement_ = false;
  std::optional<PageHistory::Statement> statement =
      previous ? PageStatements.Back() : PageStatements.Newest();
  if (!statement) return std::nullopt;
  PutMemoryImage(statement->image);
  // Memory of the process that saved the checkpoint: its object handles name nothing.
  if (PageStatements.NewestFromEarlierProcess()) {
    ForgetProcessBound(VariableArea.data(), VariableArea.size(), false);
  }
  return statement->pc;
}

// ---- Answers journal ----

void tsksea::CreateAnswersJournal() {
  if (JournalCreated) return;
  checkpoint_.ResetJournal(FilePlace());
  JournalCreated = 1;
}

bool tsksea::OpenAnswersJournal(const std::string& page_file, uint8_t page) {
  PreviousPage = 0;
  NextPage = 0;
  if (!LoadPageFile(page_file, session_.CurrentPage())) return false;
  session_.SparePage() = session_.CurrentPage();
  OpenPageTable();
  return checkpoint_.OpenBlock(FilePlace(), page);
}

std::unique_ptr<JournalReader> tsksea::JournalReplay(int32_t page) {
  if (!JournalCreated) return nullptr;
  return checkpoint_.Replay(FilePlace(), page);
}

std::unique_ptr<JournalReader> tsksea::OpenReplay(uint8_t page) {
  ReplayAnswers = 0;
  std::unique_ptr<JournalReader> reader = JournalReplay(page);
  if (!reader || session_.NoReplyMode) return nullptr;
  ReplayAnswers = 1;
  return reader;
}

}  // namespace vorn::session
