#pragma once
// The script task: a compiled session script with its code, string constants and
// variables, and the small register machine that steps it one instruction at a
// time. Base class of the session task; the scheduler steps tasks through the
// virtual Step and disposes of them through the virtual Dispose.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tables.h"
#include "platform/files.h"
#include "script/compiler_interface.h"
#include "script/handles.h"
#include "script/opcodes.h"
#include "script/run_tables.h"

namespace vorn::script {

class ScriptCompiler;
class AutomationObject;

// A single-byte string as the machine holds it: length byte, then up to 255
// characters (256 bytes). Bytes past the length are kept as they are: the state
// block saves them.
struct CountedString {
  std::array<uint8_t, 256> bytes{};

  uint8_t Length() const { return bytes[0]; }
  std::string_view Text() const {
    return {reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]};
  }
  std::string Str() const { return std::string(Text()); }
  // Cuts the text to 255 characters.
  void Set(std::string_view text);
  // Copies the length byte and the characters (not the bytes past the length).
  void CopyFrom(const CountedString& other);
  bool operator==(const CountedString& other) const = default;
};

// One DYNAMIC array block of a task.
struct tcpo {
  int16_t Offset = 0;  // offset of the array's reference variable in the variable area
  int32_t Size = 0;    // block size in bytes
  std::vector<uint8_t> Block;
};

// Where a task stands in its page loop (its TaskState). The scheduler runs a terminal
// task in kRunning until it must wait, a task in another state one step at a time.
enum class TaskPhase : int16_t {
  kNone = 0,           // not a page sender (a background task, or one not set up yet)
  kRunning = 1,        // runs its script; a PAGE statement here sends its page
  kAwaitingReply = 2,  // the PAGE statement sent its page and runs again until the reply
};

// The moves of a task's TaskState (tskdat2::MoveTaskState); any other is refused.
struct TaskPhaseMove {
  TaskPhase from, to;
};
inline constexpr TaskPhaseMove kTaskPhaseMoves[] = {
    {TaskPhase::kNone, TaskPhase::kRunning},           // set up as a page sender
    {TaskPhase::kRunning, TaskPhase::kAwaitingReply},  // a PAGE statement sent its page
    {TaskPhase::kAwaitingReply, TaskPhase::kRunning},  // the reply came, failed or was refused
    {TaskPhase::kRunning, TaskPhase::kRunning},        // a run ends, or stops, between pages
};
bool TaskPhaseMoveLegal(TaskPhase from, TaskPhase to);
const char* TaskPhaseName(TaskPhase phase);

// WakeDeadline of a task that waits for the mailbox rather than for a time.
constexpr double kAwaitsMailbox = std::numeric_limits<double>::infinity();

constexpr int kReturnStackSize = 50;
constexpr int kValueStackSize = 40;
constexpr int kStringStackSize = 20;
constexpr int kArgSlotCount = 7;
constexpr int kOleSlotCount = 1000;

// Run-time error texts and titles (passed through TranslateText when shown).
extern const char* const kRunTimeErrorTitle;    // "ERREUR BASIC"
extern const char* const kIndexErrorTitle;      // "ERREUR BASIC LIGNE " + line
extern const char* const kStackOverflowText;    // "DEPASSEMENT DE PILE"
extern const char* const kStringStackFullText;  // "EXPRESSION CHAINE TROP COMPLEXE"
extern const char* const kIndexOutOfRangeText;  // "DIMENSION TABLEAU HORS LIMITES"
// Run-time errors where the machine would otherwise read or write outside its memory.
extern const char* const kStackEmptyText;          // POP, POP_STR ... on an empty stack
extern const char* const kReturnWithoutGosubText;  // RETURN on an empty return stack
extern const char* const kCodeOverrunText;         // an instruction read past the code
extern const char* const kJumpOutsideText;         // a jump or return outside the code
extern const char* const kBadAddressText;   // a variable, element, constant or value-array entry
                                            // outside its memory
extern const char* const kBadSlotText;      // an argument slot other than 1 to 7
extern const char* const kOutOfMemoryText;  // DYNAMIC blocks beyond DynamicMemoryLimit
// The load failures that go to LastScriptError.
extern const char* const kFileNotFoundText;  // "Fichier non trouve"
extern const char* const kBadVersionText;    // "Version de code incorrecte"

// Sizes and field offsets of the state block: the stacks and registers saved byte
// for byte into a task's checkpoint data file, in the order of the task's fields.
// The stack depths are not part of it.
constexpr size_t kStateReturnStack = 0;        // 50 int32
constexpr size_t kStateValueStack = 200;       // 40 doubles
constexpr size_t kStateWakeTime = 520;         // double
constexpr size_t kStateSpareByte = 528;        // one byte, 0 in this system
constexpr size_t kStateStringStack = 529;      // 20 counted strings of 256 bytes
constexpr size_t kStateArgNumbers = 5649;      // 7 doubles
constexpr size_t kStateArgStrings = 5705;      // 7 counted strings of 256 bytes
constexpr size_t kStateArgTypes = 7497;        // 7 bytes
constexpr size_t kStateArgSizes = 7504;        // 7 bytes
constexpr size_t kStateNumAccumulator = 7511;  // double
constexpr size_t kStateNumOperand = 7519;      // double
constexpr size_t kStateIndexBound = 7527;      // double
constexpr size_t kStateStrAccumulator = 7535;  // 256 bytes
constexpr size_t kStateStrOperand = 7791;      // the first 255 bytes of S2
constexpr size_t kStateBlockSize = 8046;
static_assert(kStateValueStack == kStateReturnStack + 4 * 50);
static_assert(kStateWakeTime == kStateValueStack + 8 * 40);
static_assert(kStateSpareByte == kStateWakeTime + 8);
static_assert(kStateStringStack == kStateSpareByte + 1);
static_assert(kStateArgNumbers == kStateStringStack + 256 * 20);
static_assert(kStateArgStrings == kStateArgNumbers + 8 * 7);
static_assert(kStateArgTypes == kStateArgStrings + 256 * 7);
static_assert(kStateArgSizes == kStateArgTypes + 7);
static_assert(kStateNumAccumulator == kStateArgSizes + 7);
static_assert(kStateNumOperand == kStateNumAccumulator + 8);
static_assert(kStateIndexBound == kStateNumOperand + 8);
static_assert(kStateStrAccumulator == kStateIndexBound + 8);
static_assert(kStateStrOperand == kStateStrAccumulator + 256);
static_assert(kStateBlockSize == kStateStrOperand + 255);

// Script values that stand for a place in a task's memory (VAR_ADDR, DYN_ADDR) are
// region × 2^32 + byte offset: region 1 is the variable area, region 1 + i the
// task's DYNAMIC block i. 0 is no place (NIL).
constexpr double kRegionUnit = 4294967296.0;

class tskdat2 {
 public:
  // A task that runs alone (a tool, a test): the run's tables are its own.
  tskdat2();
  // A task of a scheduler's run: it shares that run's tables (Scheduler::Tables).
  explicit tskdat2(RunTables& tables);
  virtual ~tskdat2();
  tskdat2(const tskdat2&) = delete;
  tskdat2& operator=(const tskdat2&) = delete;

  // ---- Virtual operations, in slot order ----

  // Resets the machine, registers the built-ins and the task's own variables,
  // compiles the script unless the name ends in ".COD", reads the compiled file and
  // starts the task. Load failures leave the task not running with the reason in
  // LastScriptError; a compiled file shorter than its header raises VornError.
  virtual void Load(bool restore_focus, const std::string& file_name);
  // Resets the compiler's tables and registers the task-level built-ins after the
  // base set (GenericBuiltins().names). Does nothing without a compiler.
  virtual void RegisterBuiltins();
  // The task's own predeclared variables: none here.
  virtual void DeclareVariables();
  // Frees what the task owns (code, variables, blocks, its objects in the handle
  // table); the owner then destroys the object.
  virtual void Dispose();
  // Executes one instruction (RunSlice(1)); false after a run-time error.
  virtual bool Step();
  // Runs the built-in with that dispatch code (GenericBuiltins()); a code without a
  // handler does nothing.
  virtual void ExecBuiltin(uint8_t code);
  // True when ExecBuiltin runs that code with a handler of the task's own rather than
  // the generic one: the instruction loop then never calls the generic plain handler
  // in place.
  virtual bool HasOwnBuiltin(uint8_t code) const;
  // The MsClock time up to which stepping the task changes nothing (a running DELAY,
  // the reply poll of a task waiting in state 2); below 0 when it can go on now;
  // kAwaitsMailbox when only a change of the mailbox's flags can let it go on (the
  // session task waiting for its reply). The scheduler leaves the task alone until then
  // and has its driver wake it.
  virtual double WakeDeadline() const {
    return DelayActive || task_state_ == TaskPhase::kAwaitingReply ? WakeTime : -1.0;
  }

  // Where the task stands in its page loop. It moves along kTaskPhaseMoves only: any
  // other move asserts in a checked build; a release build refuses it with a line in the
  // debug log.
  TaskPhase TaskState() const { return task_state_; }
  void MoveTaskState(TaskPhase to);

  // ---- Execution in slices ----

  struct SliceResult {
    int32_t executed = 0;  // instructions executed
    bool ok = true;        // false when the last one raised a run-time error
  };
  // Executes up to `budget` instructions, exactly as that many calls of
  // tskdat2::Step would, and stops early after an instruction that fails, that
  // leaves `pc` past the last code address (Running is then cleared), or after a
  // built-in that moved `pc` (a call that runs again) or changed Running, Held,
  // Waiting, SyncWaiting or TaskState. A derived task's Step runs the base machine
  // through this instead of calling tskdat2::Step once per instruction.
  SliceResult RunSlice(int32_t budget);
  // Tests only: with false, every instruction goes through the reference executor
  // instead of the fast loop's own handlers.
  static void UseFastLoopForTesting(bool on);
  // Tests only: what the fast loop takes at `address` of the code as it stands, an
  // opcode or the dispatch code of a run (fused_runs.h); -1 outside the code.
  int DispatchCodeForTesting(int32_t address);

  // Loading from bytes: steps 5 to 10 of Load (machine reset, header, code, pool,
  // variable area, format byte). Returns true when the task now runs.
  [[nodiscard]] bool LoadCompiled(std::span<const uint8_t> bytes, const std::string& file_name);
  // The machine reset of Load (also used by the session task between runs): pc 1,
  // empty stacks, FORMAT 1 and 0, no wake time. The jump width of the loaded code stays.
  void ResetMachine();

  // ---- Code array ----
  uint8_t GetByte(int32_t address) const;  // 0 outside the code array
  int16_t ReadCodeWord(int32_t address) const;
  int32_t ReadCodeLong(int32_t address) const;

  // ---- DYNAMIC blocks ----
  // First use of a DYNAMIC array: a zero-filled block of `size` bytes whose number
  // (1-based index in DynamicBlocks) goes into the reference variable at `offset`
  // (taken as unsigned) and into the dialog's snapshot when one is held. Returns the
  // number. Raises ScriptRunTimeError when the reference variable lies outside the
  // variable area or the task's blocks would pass DynamicMemoryLimit.
  int32_t AllocDynamicBlock(int16_t offset, int32_t size);
  // The task's DYNAMIC blocks replaced whole (a session task going back to a page puts
  // back the blocks it had then).
  void ReplaceDynamicBlocks(std::vector<tcpo> blocks);
  // The offsets of the reference variables of the DYNAMIC arrays the code uses, found
  // by decoding the code from address 1 in order. Blocks do not outlive the process:
  // a checkpoint restored into a new one clears these variables.
  std::vector<int16_t> DynamicReferenceOffsets() const;
  // The offsets of the object variables (handles) the code loads or stores by name;
  // handles do not outlive the process either.
  std::vector<int16_t> ObjectVariableOffsets() const;

  // ---- For built-ins ----
  // A built-in that must run again on the next step (DELAY, PAGE) calls this.
  void RepeatBuiltinCall() { pc -= 2; }
  // The bytes a VAR_ADDR / DYN_ADDR value names, from that byte to the end of its
  // region (empty for 0, a stale block or anything else); built-ins clamp to it.
  std::span<uint8_t> ResolveReference(double reference);
  // The value VAR_ADDR gives for a variable-area offset.
  static double VariableReference(int32_t offset);
  // Shows a run-time error (title and text through TranslateText, error icon) and
  // stops the task (StopOnError).
  void ReportRunTimeError(const std::string& title, const std::string& text);
  // The same, `text` in UTF-8 (an exception's, which may name files in letters outside
  // 1252): translated when the dictionary has it.
  void ReportRunTimeErrorUtf8(const std::string& title, const std::string& text);
  // A run stopped before its end by an error (a run-time error; in a session task also a
  // page it cannot get past): the message `text` under `title` (1252), then the task
  // stops. Without OnErrorStop the box shows `next` after the text, what the one who
  // starts the session again can do; with it, the holder of the run shows the message
  // its way and ends the run as its mode has it.
  void StopOnError(const std::string& title, const std::string& text, const std::string& next = {});
  // The same, the three texts in UTF-8.
  void StopOnErrorUtf8(const std::string& title, const std::string& text,
                       const std::string& next = {});
  // Told the title and the text in UTF-8.
  std::function<void(tskdat2& task, const std::string& title, const std::string& text)> OnErrorStop;

  // ---- Table writes ----
  // The tables the script's WRITE statements wrote since the last sync: they are made
  // durable together, by one sync each, before the task's next checkpoint (the session
  // task saves one before it waits for a page) and when the task ends. A crash between
  // can lose only writes that the run resumed from the checkpoint makes again.
  platform::DeferredSyncs TableWrites;
  // Syncs them; false, with `error` (UTF-8) naming each table that could not be synced
  // and why.
  [[nodiscard]] bool SyncTableWrites(std::string* error = nullptr);
  // As the task ends: nothing counts the writes any more, a failure goes to the event log.
  void SyncTableWritesAtEnd();

  // ---- State block ----
  void SaveStateBlock(std::span<uint8_t, kStateBlockSize> out) const;
  // Restores every field of the block; S2's last byte and the stack depths stay.
  void RestoreStateBlock(std::span<const uint8_t, kStateBlockSize> in);

  // ---- Fields, in declaration order ----
  std::string ScriptFileName;  // the name given to Load (PROGNAME)
  int16_t TerminalNumber = 0;
  int32_t TaskLaunchNumber = 0;
  uint8_t Running = 0;
  uint8_t Held = 0;
  uint8_t Waiting = 0;
  int32_t pc = 0;
  int16_t ReturnStackTop = 0;
  int16_t ValueStackTop = 0;
  int16_t StringStackTop = 0;
  int16_t StringPoolSize = 0;
  int32_t LastCodeAddress = -1;
  int8_t FormatWidth = 0;
  int8_t FormatDecimals = 0;
  std::unique_ptr<ScriptObject> ScriptFile;  // the text file of FOPEN ... FCLOSE
  int16_t JumpOperandWidth = kShortJumpWidth;
  uint8_t SyncWaiting = 0;
  core::tablerecord ResultRecord;      // the results record of the session task's run
  core::tablerecord ResultRecordCopy;  // the page sender's copy of it
  int16_t VariableAreaSize = 0;
  std::span<double> ValueArray;  // owned by the session task; empty = none
  std::array<int32_t, kReturnStackSize + 1> ReturnStack{};  // 1-based
  std::array<double, kValueStackSize + 1> ValueStack{};     // 1-based
  double WakeTime = 0;
  uint8_t StateSpareByte = 0;  // the byte the state block keeps after WakeTime
  std::array<CountedString, kStringStackSize + 1> StringStack{};  // 1-based
  std::array<double, kArgSlotCount + 1> ArgNumbers{};             // 1-based
  std::array<CountedString, kArgSlotCount + 1> ArgStrings{};      // 1-based
  std::array<uint8_t, kArgSlotCount + 1> ArgTypes{};              // 1-based
  std::array<uint8_t, kArgSlotCount + 1> ArgSizes{};              // 1-based
  double NumAccumulator = 0;                                      // A
  double NumOperand = 0;                                          // B
  double IndexBound = 0;
  CountedString StrAccumulator;  // S
  CountedString StrOperand;      // S2
  // Code size + 1 bytes; the last stays 0. Read-only once loaded: the loop keeps a
  // decoded form of it.
  std::vector<uint8_t> CodeArray;
  std::vector<uint8_t> StringPool;
  std::vector<tcpo> DynamicBlocks;
  std::vector<uint8_t> VariableArea;
  // The variables of VariableArea as the compilation laid them out (empty for a script
  // loaded compiled): the stream built-ins read and write within one of them.
  std::vector<ScriptCompiler::VariableExtent> VariableExtents;
  int32_t ScriptDialog = 0;  // handle of the CREATEDIALOG dialog, 0 = none
  int32_t ChangedColumn = 0;
  int32_t ChangedRow = 0;
  // The automation objects of the last object operations, 1-based; each keeps its
  // object referenced until the slot is reused.
  std::array<std::shared_ptr<AutomationObject>, kOleSlotCount + 1> OleSlots{};
  int32_t OleSlotIndex = 0;

  // What the task shares with the other tasks of its run: the SETFLAG values, the
  // numbers of the objects its script holds.
  RunTables& Tables() const { return *tables_; }

  // Instructions executed by Step so far: the scheduler gives a task a bounded share of
  // them per pass.
  uint64_t InstructionsRun = 0;

  // Set by the owner before Load: the process's compiler (not owned).
  ScriptCompiler* Compiler = nullptr;
  // Text and line of the last load or compile failure (nothing shows it).
  std::string LastScriptError;
  int16_t LastScriptErrorLine = 0;
  // While a script dialog is shown: its snapshot of the variable area (not owned).
  std::vector<uint8_t>* DialogSnapshot = nullptr;
  // The most the task's DYNAMIC blocks may take together, in bytes.
  size_t DynamicMemoryLimit = size_t(256) << 20;

  // Kept by the generic built-ins. DELAY runs (WakeTime is its end): a flag of its own,
  // since the reply poll keeps its time in WakeTime too.
  uint8_t DelayActive = 0;
  // The folder the task's relative file names start from (UTF-8; empty: the first data
  // folder). Each task has its own.
  std::string CurrentFolder;
  // Above 0 while a dialog callback steps the task (RunCallback, nested callbacks
  // counted): every Step then executes one instruction, as the callback watches for
  // the routine's own RETURN before each one.
  int32_t CallbackDepth = 0;

 protected:
  // A store into the column variable k (offset -k) while a value array exists also
  // writes the value as text into that results column (the session task does it).
  virtual void WriteColumnText(int32_t column, const std::string& text);

 private:
  enum class Outcome : uint8_t { kNext, kYield, kFailed };
  // Executes the instruction at pc by every rule (the fast loop hands anything
  // unusual over to it); a run-time error is shown here.
  Outcome ExecuteInstruction();
  // Its groups of instructions (tskdat2_step.cpp), each on the registers of the step.
  struct StepRegisters;
  void StepVariables(uint8_t op, StepRegisters& r);
  void StepStacks(uint8_t op, StepRegisters& r);
  void StepNumbers(uint8_t op);
  void StepStrings(uint8_t op, StepRegisters& r);
  void StepArrays(uint8_t op, StepRegisters& r);
  void StepBuiltinCall(StepRegisters& r);
  void StepJumps(uint8_t op, StepRegisters& r);
  // Shows the run-time error the step ended with.
  void ReportStepError(const StepRegisters& r);
  bool StacksValid() const {
    return ValueStackTop >= 0 && ValueStackTop <= kValueStackSize && ReturnStackTop >= 0 &&
           ReturnStackTop <= kReturnStackSize && StringStackTop >= 0 &&
           StringStackTop <= kStringStackSize;
  }
  // The last code address the loop may execute: LastCodeAddress, kept inside the
  // code array.
  int32_t LastReadableAddress() const {
    int32_t last = CodeArray.empty() ? -2 : int32_t(CodeArray.size()) - 2;
    return LastCodeAddress < last ? LastCodeAddress : last;
  }

  // The block of the DYNAMIC array whose reference variable is at `offset`,
  // allocated on first use; its 1-based number in `number`.
  tcpo& DynamicBlock(int16_t offset, int32_t block_size, int32_t& number);
  bool DynamicSlot(int16_t offset, size_t& at) const;
  // The block of the DYNAMIC array whose reference variable is at `offset` in `area`,
  // when the variable holds that block's number; nullptr otherwise (no block yet).
  tcpo* DynamicBlockAt(const uint8_t* area, int64_t area_size, int16_t offset);
  // Decodes the code from address 1 in order, one call per whole instruction.
  void DecodeInstructions(
      const std::function<void(uint8_t op, const uint8_t* operands)>& visit) const;
  // The handler of each code address: the opcode, or a run of instructions the
  // compiler emits together that the loop executes in one go.
  void BuildDispatch();
  // The runs are chosen, and their operands checked, for this code, this variable area
  // and this jump width: a change of any of them builds the table again.
  bool DispatchCurrent() const {
    return dispatch_.size() == CodeArray.size() + 1 && dispatch_last_ == LastReadableAddress() &&
           dispatch_area_ == VariableArea.size() && dispatch_jump_width_ == JumpOperandWidth;
  }

  TaskPhase task_state_ = TaskPhase::kNone;
  std::unique_ptr<RunTables> own_tables_;  // a task alone only
  RunTables* tables_;
  size_t dynamic_bytes_ = 0;
  std::vector<uint8_t> dispatch_;
  int32_t dispatch_last_ = 0;
  size_t dispatch_area_ = 0;
  int16_t dispatch_jump_width_ = 0;
};

}  // namespace vorn::script
