/*
 * Carries one script task from loading to disposal and manages the memory its code uses. Load
 * compiles a source when needed and reads the compiled bytes; LoadCompiled resets the machine,
 * takes over code, string pool and variable area, checks the format byte and sets Running last.
 * Step then executes single instructions, while DYNAMIC blocks and numeric references give bounded
 * access to the task's data. Run-time errors reported here end in StopOnErrorUtf8, which clears
 * Running. The state block copies stacks, argument slots and accumulators to and from a fixed
 * layout.
 */
#include "script/tskdat2.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/assert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "script/automation.h"
#include "script/builtin_dispatch.h"
#include "script/codfile.h"
#include "script/compiler_interface.h"
#include "script/vm_values.h"

namespace vorn::script {

// Searches the table of permitted moves. Staying in the same phase is legal only if the table
// lists that pair too.
bool TaskPhaseMoveLegal(TaskPhase from, TaskPhase to) {
  for (const TaskPhaseMove& move : kTaskPhaseMoves) {
    if (move.from == from && move.to == to) return true;
  }
  return false;
}

const char* TaskPhaseName(TaskPhase phase) {
  switch (phase) {
    case TaskPhase::kNone:
      return "kNone";
    case TaskPhase::kRunning:
      return "kRunning";
    case TaskPhase::kAwaitingReply:
      return "kAwaitingReply";
  }
  return "?";
}

// A move that the table does not list is refused: the phase stays as it was. The log line is
// written before the assertion, so it is there even if the assertion does not return.
void tskdat2::MoveTaskState(TaskPhase to) {
  const bool legal = TaskPhaseMoveLegal(task_state_, to);
  if (!legal) {
    const std::string what =
        std::string("task state: ") + TaskPhaseName(task_state_) + " to " + TaskPhaseName(to);
    core::WriteDebugLog("refused: " + what);
    VORN_ASSERT_MSG(legal, what);
    return;
  }
  task_state_ = to;
}

// These texts are kept untranslated; the code that reports them passes them through
// core::TranslateText first.
const char* const kRunTimeErrorTitle = "ERREUR BASIC";
const char* const kIndexErrorTitle = "ERREUR BASIC LIGNE ";
const char* const kStackOverflowText = "DEPASSEMENT DE PILE";
const char* const kStringStackFullText = "EXPRESSION CHAINE TROP COMPLEXE";
const char* const kIndexOutOfRangeText = "DIMENSION TABLEAU HORS LIMITES";
const char* const kStackEmptyText = "PILE VIDE";
const char* const kReturnWithoutGosubText = "RETURN SANS GOSUB";
const char* const kCodeOverrunText = "LECTURE AU-DELA DE LA FIN DU CODE";
const char* const kJumpOutsideText = "SAUT HORS DU CODE";
const char* const kBadAddressText = "ADRESSE HORS LIMITES";
const char* const kBadSlotText = "NUMERO D'ARGUMENT INCORRECT";
const char* const kOutOfMemoryText = "MEMOIRE INSUFFISANTE";
const char* const kFileNotFoundText = "Fichier non trouve";
const char* const kBadVersionText = "Version de code incorrecte";

// The first byte holds the length and the text follows, so at most 255 bytes fit: a text of 300
// bytes is cut to its first 255. Bytes behind a shorter text keep their old content.
void CountedString::Set(std::string_view text) {
  size_t n = text.size() < 255 ? text.size() : 255;
  bytes[0] = uint8_t(n);
  if (n > 0) std::memcpy(bytes.data() + 1, text.data(), n);  // an empty view may hold no data
}

void CountedString::CopyFrom(const CountedString& other) {
  // The length byte is copied along with the text: for "ABC" that makes 4 bytes.
  vm::ShortCopy(bytes.data(), other.bytes.data(), size_t(other.bytes[0]) + 1);
}

// tables_ takes its pointer from own_tables_, so own_tables_ must stay declared first: members are
// initialised in the order of declaration.
tskdat2::tskdat2() : own_tables_(std::make_unique<RunTables>()), tables_(own_tables_.get()) {}

// The tables are borrowed and must outlive the task, whose destructor still releases handles
// through them.
tskdat2::tskdat2(RunTables& tables) : tables_(&tables) {}

tskdat2::~tskdat2() {
  // Repeats the first steps of Dispose, so a task destroyed without it still has its table writes
  // synced and its handles released.
  SyncTableWritesAtEnd();
  Tables().Handles.ReleaseOwnedBy(this);
  for (auto& slot : OleSlots) {
    // Dispose does not touch these slots, so references still held are given back here.
    if (slot) slot->Release();
  }
}

// ---- Loading ----

void tskdat2::Load(bool restore_focus, const std::string& file_name) {
  // Cleared first, so that every early return below leaves a task that does not run.
  Running = 0;
  ScriptFileName = file_name.substr(0, 255);
  ValueArray = {};
  TerminalNumber = -1;
  TaskLaunchNumber = -1;
  OleSlotIndex = 0;
  RegisterBuiltins();
  DeclareVariables();
  // Only a compilation in this call fills the extents again; a script loaded from a compiled file
  // has none.
  VariableExtents.clear();
  if (!HasCompiledExtension(file_name)) {
    if (!Compiler) throw std::logic_error("tskdat2::Load: no compiler for " + file_name);
    int16_t size = 0;
    if (!Compiler->CompileScript(restore_focus, file_name, size)) {
      LastScriptError = Compiler->LastScriptError();
      LastScriptErrorLine = Compiler->LastScriptErrorLine();
      return;
    }
    VariableAreaSize = size;
    VariableExtents = Compiler->VariableExtents();
  }
  // A ".COD" name already names the compiled file (in whatever letter case it has).
  std::string compiled = HasCompiledExtension(file_name) ? file_name : CompiledFileName(file_name);
  std::vector<uint8_t> bytes;
  try {
    core::txfilestream file(compiled, core::kOpenRead);
    int64_t size = file.Size();
    // Read takes its count as an int32_t, so a larger file is refused before the size is narrowed.
    if (size > int64_t(INT32_MAX))
      throw VornError(
          Utf8Text{"Compiled script " + core::ShownFileName(compiled) + " is too large"});
    bytes.resize(size_t(size));
    // Trims the buffer to what was really read, in case the file gave fewer bytes than its size
    // promised.
    bytes.resize(size_t(file.Read(bytes.data(), int32_t(size))));
  } catch (const EFOpenError&) {
    // Only a failure to open becomes a script error; other exceptions, such as the one for a file
    // too large, go on to the caller.
    LastScriptError = core::TranslateText(kFileNotFoundText);
    LastScriptErrorLine = 0;
    return;
  }
  (void)LoadCompiled(bytes, compiled);  // a failure is left in LastScriptError, as above
}

// Takes over a compiled image and makes the task ready to run from its first instruction. On a
// wrong version it returns false with LastScriptError set and Running still 0, but the earlier
// code and variables are already replaced.
bool tskdat2::LoadCompiled(std::span<const uint8_t> bytes, const std::string& file_name) {
  Running = 0;
  JumpOperandWidth = kShortJumpWidth;
  ResetMachine();
  CompiledScript script = ParseCompiledScript(bytes, file_name);
  VariableAreaSize = script.VariableAreaSize;
  StringPoolSize = int16_t(script.StringPool.size());
  CodeArray = std::move(script.Code);
  // One zero byte is added behind the code, and LastCodeAddress leaves it out. With 100 bytes of
  // code the array holds 101 and the last address is 99; with no code it is -1.
  CodeArray.push_back(0);
  LastCodeAddress = int32_t(CodeArray.size()) - 2;
  StringPool = std::move(script.StringPool);
  // The zeros matter: DynamicBlock takes a 0 in a variable's slot to mean that no block has been
  // allocated yet.
  VariableArea.assign(size_t(VariableAreaSize > 0 ? VariableAreaSize : 0), 0);
  DynamicBlocks.clear();
  dynamic_bytes_ = 0;
  ScriptDialog = 0;
  // The byte is read only if the code is long enough to hold it. Its low seven bits carry the
  // version; a flag in the same byte selects the jump width.
  uint8_t format = LastCodeAddress >= kFormatByteAddress ? CodeArray[kFormatByteAddress] : 0;
  if (LastCodeAddress < kFormatByteAddress || (format & 0x7F) != kCodeVersion) {
    LastScriptError = core::TranslateText(kBadVersionText);
    LastScriptErrorLine = 0;
    return false;
  }
  JumpOperandWidth = (format & kLongJumpsBit) ? kLongJumpWidth : kShortJumpWidth;
  // The format byte lies within the code array. It becomes a NOP before the dispatch is built, so
  // it is taken for an instruction without effect and not for an opcode.
  CodeArray[kFormatByteAddress] = NOP;
  BuildDispatch();
  Running = 1;
  Held = 0;
  SyncWaiting = 0;
  Waiting = 0;
  return true;
}

// Only the tops are reset; old stack entries stay in place but no longer count. Code and stacks
// are numbered from 1, hence pc starts at 1 and a top of 0 means empty.
void tskdat2::ResetMachine() {
  pc = 1;
  ReturnStackTop = 0;
  ValueStackTop = 0;
  StringStackTop = 0;
  FormatWidth = 1;
  FormatDecimals = 0;
  WakeTime = 0;
  DelayActive = 0;
}

void tskdat2::RegisterBuiltins() {
  if (!Compiler) return;
  // The tables are emptied before the names are added, so loading again does not add them to those
  // of the previous load. A task without a compiler needs no names.
  Compiler->ResetCompilerTables();
  Compiler->AddBuiltins(GenericBuiltins().names);
}

void tskdat2::DeclareVariables() {}

// True when nothing was pending or all of it was synced. `error` may be null and is written only
// on failure.
bool tskdat2::SyncTableWrites(std::string* error) {
  if (TableWrites.Empty()) return true;
  std::string why;
  if (TableWrites.SyncAll(&why)) return true;
  if (error) *error = why;
  return false;
}

void tskdat2::SyncTableWritesAtEnd() {
  // There is no caller left to handle a failure at this point, so it goes to the event log and the
  // ending continues.
  std::string why;
  if (!SyncTableWrites(&why)) {
    core::ReportEventLog("Cannot make the script's table writes durable: " +
                         platform::Utf8ToCp1252(why));
  }
}

void tskdat2::Dispose() {
  // The writes are synced before anything is released. After that each clear is followed by
  // shrink_to_fit, because clear alone keeps the memory reserved.
  SyncTableWritesAtEnd();
  Tables().Handles.ReleaseOwnedBy(this);
  DynamicBlocks.clear();
  DynamicBlocks.shrink_to_fit();
  dynamic_bytes_ = 0;
  CodeArray.clear();
  CodeArray.shrink_to_fit();
  dispatch_.clear();
  dispatch_.shrink_to_fit();
  VariableArea.clear();
  VariableArea.shrink_to_fit();
  StringPool.clear();
  StringPool.shrink_to_fit();
  ScriptFile.reset();
  // Matches the value for empty code, so no address counts as code any longer.
  LastCodeAddress = -1;
}

void tskdat2::ExecBuiltin(uint8_t code) {
  GenericBuiltins().Run(*this, code);
}

bool tskdat2::HasOwnBuiltin(uint8_t) const {
  return false;
}

void tskdat2::WriteColumnText(int32_t, const std::string&) {}

// Runs a slice of one instruction and adds what was really executed to the task's count.
bool tskdat2::Step() {
  const SliceResult slice = RunSlice(1);
  InstructionsRun += uint64_t(slice.executed);
  return slice.ok;
}

// ---- Code array ----

uint8_t tskdat2::GetByte(int32_t address) const {
  // An address outside the array reads as 0. ReadCodeWord and ReadCodeLong rely on this when an
  // operand reaches past the end.
  if (address < 0 || size_t(address) >= CodeArray.size()) return 0;
  return CodeArray[size_t(address)];
}

int16_t tskdat2::ReadCodeWord(int32_t address) const {
  // Low byte first, as a signed word: the bytes 34 12 (hex) give 1234 hex, and FF FF gives -1.
  return int16_t(GetByte(address) | (GetByte(address + 1) << 8));
}

int32_t tskdat2::ReadCodeLong(int32_t address) const {
  // Each byte is made unsigned before the shift, since moving a high top byte by 24 bits would not
  // fit a signed int.
  return int32_t(uint32_t(GetByte(address)) | (uint32_t(GetByte(address + 1)) << 8) |
                 (uint32_t(GetByte(address + 2)) << 16) | (uint32_t(GetByte(address + 3)) << 24));
}

// ---- DYNAMIC blocks and references ----

bool tskdat2::DynamicSlot(int16_t offset, size_t& at) const {
  // The offset counts as unsigned, so -1 is tested as 65535. The slot needs four whole bytes: in
  // an area of 100 bytes, 96 is the last offset accepted.
  at = uint16_t(offset);
  return at + 4 <= VariableArea.size();
}

// Makes a zeroed block and writes its number into the variable's slot. Numbers start at 1, leaving
// 0 for "none yet". A size of zero or less gives a block without bytes, which still gets a number.
int32_t tskdat2::AllocDynamicBlock(int16_t offset, int32_t size) {
  size_t at = 0;
  if (!DynamicSlot(offset, at)) throw ScriptRunTimeError(kBadAddressText);
  size_t bytes = size > 0 ? size_t(size) : 0;
  // The limit applies to all the task's blocks together. Testing the single size first keeps the
  // sum from wrapping around.
  if (bytes > DynamicMemoryLimit || dynamic_bytes_ + bytes > DynamicMemoryLimit) {
    throw ScriptRunTimeError(kOutOfMemoryText);
  }
  tcpo block;
  block.Offset = offset;
  block.Size = size;
  block.Block.assign(bytes, 0);
  DynamicBlocks.push_back(std::move(block));
  dynamic_bytes_ += bytes;
  int32_t number = int32_t(DynamicBlocks.size());
  PutI32(VariableArea.data() + at, number);
  // The snapshot gets the same number, so that it and the variable area agree about the block. Its
  // length is checked separately.
  if (DialogSnapshot && at + 4 <= DialogSnapshot->size()) {
    PutI32(DialogSnapshot->data() + at, number);
  }
  return number;
}

void tskdat2::ReplaceDynamicBlocks(std::vector<tcpo> blocks) {
  DynamicBlocks = std::move(blocks);
  // The total is counted afresh from the new blocks, because AllocDynamicBlock measures the limit
  // against it.
  dynamic_bytes_ = 0;
  for (const tcpo& block : DynamicBlocks) dynamic_bytes_ += block.Block.size();
}

// Finds the block of a variable, or allocates it on first use. The reference points into the
// vector, so it must not be kept across another allocation, which may move the blocks.
tcpo& tskdat2::DynamicBlock(int16_t offset, int32_t block_size, int32_t& number) {
  size_t at = 0;
  if (!DynamicSlot(offset, at)) throw ScriptRunTimeError(kBadAddressText);
  int32_t stored = GetI32(VariableArea.data() + at);
  if (stored == 0) {
    number = AllocDynamicBlock(offset, block_size);
  } else {
    // The number comes from the variable area, which can be written through references. It must
    // therefore lie in range and name a block made for this same offset; 3, for example, must
    // match the offset kept in DynamicBlocks[2].
    if (stored < 0 || size_t(stored) > DynamicBlocks.size() ||
        uint16_t(DynamicBlocks[size_t(stored) - 1].Offset) != uint16_t(offset)) {
      throw ScriptRunTimeError(kBadObjectText);
    }
    number = stored;
  }
  return DynamicBlocks[size_t(number) - 1];
}

// Visits the instructions in order from address 1, without running them. `operands` points into
// the code and is good only for the length of that opcode's operands.
void tskdat2::DecodeInstructions(
    const std::function<void(uint8_t op, const uint8_t* operands)>& visit) const {
  const int32_t last = LastReadableAddress();
  const int width = JumpOperandWidth == kLongJumpWidth ? 4 : 2;
  for (int32_t p = 1; p <= last;) {
    const uint8_t op = CodeArray[size_t(p)];
    const int length = OperandLength(op, width);
    // Stops at an instruction whose operands are cut off. With a last address of 100, four operand
    // bytes fit after an opcode at 96 but not after one at 97.
    if (p + length > last) break;
    visit(op, &CodeArray[size_t(p) + 1]);
    p += 1 + length;
  }
}

namespace {

std::vector<int16_t> SortedUnique(std::vector<int16_t> offsets) {
  // unique removes only neighbouring duplicates, so the sort must come first: 8, 4, 8 becomes 4,
  // 8.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

}  // namespace

std::vector<int16_t> tskdat2::DynamicReferenceOffsets() const {
  std::vector<int16_t> offsets;
  DecodeInstructions([&](uint8_t op, const uint8_t* operands) {
    // In these two instructions the offset follows two other operand bytes; in DYN_ADDR it comes
    // first.
    if (op == LOAD_DYN || op == STORE_DYN) offsets.push_back(GetI16(operands + 2));
    if (op == DYN_ADDR) offsets.push_back(GetI16(operands));
  });
  return SortedUnique(std::move(offsets));
}

std::vector<int16_t> tskdat2::ObjectVariableOffsets() const {
  std::vector<int16_t> offsets;
  DecodeInstructions([&](uint8_t op, const uint8_t* operands) {
    // The first operand byte is the type and the offset starts at the third. Negative offsets are
    // left out.
    if ((op == LOAD_VAR || op == STORE_VAR) && operands[0] == kTypeObject &&
        GetI16(operands + 2) >= 0) {
      offsets.push_back(GetI16(operands + 2));
    }
  });
  return SortedUnique(std::move(offsets));
}

double tskdat2::VariableReference(int32_t offset) {
  // A negative offset gives 0, which ResolveReference refuses because it lies below kRegionUnit.
  return offset < 0 ? 0.0 : kRegionUnit + double(offset);
}

// Splits a number into a region (upper 32 bits) and a byte offset (lower 32 bits). Region 1 is the
// variable area and region 2 the first DYNAMIC block: 4294967306 means byte 10 of the variable
// area, 8589934592 the start of that block. An empty span means that the reference is not valid.
std::span<uint8_t> tskdat2::ResolveReference(double reference) {
  // Written as a negated comparison so that NaN fails too. From 2 to the power 53 on, a double no
  // longer holds every whole number, and a fraction cannot be an address.
  if (!(reference >= kRegionUnit) || reference >= 9007199254740992.0 ||
      reference != std::floor(reference)) {
    return {};
  }
  uint64_t value = uint64_t(reference);
  uint64_t region = value >> 32;
  size_t offset = size_t(value & 0xFFFFFFFFu);
  std::vector<uint8_t>* bytes = nullptr;
  if (region == 1) {
    bytes = &VariableArea;
  } else if (region - 2 < DynamicBlocks.size()) {
    bytes = &DynamicBlocks[size_t(region - 2)].Block;
  } else {
    return {};
  }
  // The span reaches from the offset to the end of its region, so the caller can check how many
  // bytes it may use.
  if (offset >= bytes->size()) return {};
  return {bytes->data() + offset, bytes->size() - offset};
}

void tskdat2::ReportRunTimeError(const std::string& title, const std::string& text) {
  StopOnError(core::TranslateText(title), core::TranslateText(text));
}

void tskdat2::ReportRunTimeErrorUtf8(const std::string& title, const std::string& text) {
  // The translation works on Windows-1252 bytes, where letters outside that set cannot survive. If
  // it changes nothing, the original UTF-8 text is shown instead of the converted one.
  const std::string bytes = platform::Utf8ToCp1252(text);
  const std::string translated = core::TranslateText(bytes);
  StopOnErrorUtf8(platform::Cp1252ToUtf8(core::TranslateText(title)),
                  translated == bytes ? text : platform::Cp1252ToUtf8(translated));
}

void tskdat2::StopOnError(const std::string& title, const std::string& text,
                          const std::string& next) {
  StopOnErrorUtf8(platform::Cp1252ToUtf8(title), platform::Cp1252ToUtf8(text),
                  platform::Cp1252ToUtf8(next));
}

void tskdat2::StopOnErrorUtf8(const std::string& title, const std::string& text,
                              const std::string& next) {
  // An installed handler replaces the message box and is not given `next`. The task is stopped
  // either way.
  if (OnErrorStop) {
    OnErrorStop(*this, title, text);
  } else {
    core::MessageBoxDlgUtf8(next.empty() ? text : text + "\r" + next, title, 0x10);
  }
  Running = 0;
}

// ---- State block ----

void tskdat2::SaveStateBlock(std::span<uint8_t, kStateBlockSize> out) const {
  // The stacks and slots are numbered from 1 but stored from 0: value stack entry 3 lies 16 bytes
  // after kStateValueStack. pc and the stack tops are not part of the block.
  uint8_t* o = out.data();
  for (int i = 1; i <= kReturnStackSize; ++i) {
    PutI32(o + kStateReturnStack + 4 * size_t(i - 1), ReturnStack[size_t(i)]);
  }
  for (int i = 1; i <= kValueStackSize; ++i) {
    PutF64(o + kStateValueStack + 8 * size_t(i - 1), ValueStack[size_t(i)]);
  }
  PutF64(o + kStateWakeTime, WakeTime);
  o[kStateSpareByte] = StateSpareByte;
  for (int i = 1; i <= kStringStackSize; ++i) {
    std::memcpy(o + kStateStringStack + 256 * size_t(i - 1), StringStack[size_t(i)].bytes.data(),
                256);
  }
  for (int i = 1; i <= kArgSlotCount; ++i) {
    PutF64(o + kStateArgNumbers + 8 * size_t(i - 1), ArgNumbers[size_t(i)]);
    std::memcpy(o + kStateArgStrings + 256 * size_t(i - 1), ArgStrings[size_t(i)].bytes.data(),
                256);
    o[kStateArgTypes + size_t(i - 1)] = ArgTypes[size_t(i)];
    o[kStateArgSizes + size_t(i - 1)] = ArgSizes[size_t(i)];
  }
  PutF64(o + kStateNumAccumulator, NumAccumulator);
  PutF64(o + kStateNumOperand, NumOperand);
  PutF64(o + kStateIndexBound, IndexBound);
  std::memcpy(o + kStateStrAccumulator, StrAccumulator.bytes.data(), 256);
  std::memcpy(o + kStateStrOperand, StrOperand.bytes.data(), 255);
}

void tskdat2::RestoreStateBlock(std::span<const uint8_t, kStateBlockSize> in) {
  // Reads the same offsets that SaveStateBlock writes, so a change to the layout must be made in
  // both. pc and the stack tops keep the values they have.
  const uint8_t* i0 = in.data();
  for (int i = 1; i <= kReturnStackSize; ++i) {
    ReturnStack[size_t(i)] = GetI32(i0 + kStateReturnStack + 4 * size_t(i - 1));
  }
  for (int i = 1; i <= kValueStackSize; ++i) {
    ValueStack[size_t(i)] = GetF64(i0 + kStateValueStack + 8 * size_t(i - 1));
  }
  WakeTime = GetF64(i0 + kStateWakeTime);
  StateSpareByte = i0[kStateSpareByte];
  for (int i = 1; i <= kStringStackSize; ++i) {
    std::memcpy(StringStack[size_t(i)].bytes.data(), i0 + kStateStringStack + 256 * size_t(i - 1),
                256);
  }
  for (int i = 1; i <= kArgSlotCount; ++i) {
    ArgNumbers[size_t(i)] = GetF64(i0 + kStateArgNumbers + 8 * size_t(i - 1));
    std::memcpy(ArgStrings[size_t(i)].bytes.data(), i0 + kStateArgStrings + 256 * size_t(i - 1),
                256);
    ArgTypes[size_t(i)] = i0[kStateArgTypes + size_t(i - 1)];
    ArgSizes[size_t(i)] = i0[kStateArgSizes + size_t(i - 1)];
  }
  NumAccumulator = GetF64(i0 + kStateNumAccumulator);
  NumOperand = GetF64(i0 + kStateNumOperand);
  IndexBound = GetF64(i0 + kStateIndexBound);
  std::memcpy(StrAccumulator.bytes.data(), i0 + kStateStrAccumulator, 256);
  std::memcpy(StrOperand.bytes.data(), i0 + kStateStrOperand, 255);
}

}  // namespace vorn::script
