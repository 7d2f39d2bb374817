// The task machine: loading compiled files, run-time errors and limits, built-in
// calls, slices, objects handed to scripts, DYNAMIC blocks and the state block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "script/builtin_dispatch.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/compiler_interface.h"
#include "support/task_state.h"
#include "support/tempdir.h"
#include "tiny_scripts.h"
#include "vm_fixture.h"

namespace vorn::script {
namespace {

using testkit::kAssignOne;
using testkit::kEmptyScript;

// ---- Loading ----

TEST_F(VmTest, GoldenFilesLoadAndRun) {
  // Both files are written to disk and run without the test setting a Compiler, and the second is
  // named "one.COD", so the extension must be recognised in either letter case.
  testkit::TempDir dir;
  ASSERT_TRUE(
      platform::WriteFileAtomic(dir.File("empty.cod"), kEmptyScript.data(), kEmptyScript.size()));
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("one.COD"), kAssignOne.data(), kAssignOne.size()));

  tskdat2 empty;
  empty.Load(false, dir.File("empty.cod"));
  EXPECT_EQ(empty.Running, 1);
  EXPECT_EQ(empty.pc, 1);
  // Address 1 holds the format byte and address 2 the entry jump, whose opcode and four operand
  // bytes reach address 6. Code of an ordinary test program therefore begins at 7, the pc that
  // later tests expect.
  EXPECT_EQ(empty.LastCodeAddress, 6);
  EXPECT_EQ(empty.JumpOperandWidth, 4);
  EXPECT_EQ(empty.GetByte(1), 0);  // the format byte became a NOP
  EXPECT_EQ(empty.TerminalNumber, -1);
  EXPECT_EQ(empty.TaskLaunchNumber, -1);
  EXPECT_EQ(empty.FormatWidth, 1);
  EXPECT_TRUE(empty.Step());  // NOP at 1
  EXPECT_TRUE(empty.Step());  // the entry jump to 7, past the end
  // The jump lands just past the last code byte, which ends the task normally: Step still returned
  // true.
  EXPECT_EQ(empty.Running, 0);
  EXPECT_EQ(empty.pc, 7);

  tskdat2 one;
  one.Load(false, dir.File("one.COD"));
  ASSERT_EQ(one.Running, 1);
  EXPECT_EQ(one.VariableAreaSize, 8);
  EXPECT_EQ(StepToEnd(one), 0);
  EXPECT_EQ(GetF64(one.VariableArea.data()), 1.0);
  EXPECT_EQ(OnlyMessage(), "");
}

TEST_F(VmTest, FormatByteSelectsJumpWidthOrRefusesTheCode) {
  struct Case {
    uint8_t format;
    bool runs;
    int16_t width;
  };
  // The width of a refused row is a filler that is not compared. The file is loaded but not
  // stepped, because its entry jump keeps a four-byte operand and would be decoded wrongly under
  // the two-byte format 0x02.
  for (Case c : {Case{0x82, true, 4}, Case{0x02, true, 2}, Case{0x03, false, 0},
                 Case{0x81, false, 0}, Case{0x00, false, 0}}) {
    std::vector<uint8_t> file = kEmptyScript;
    file[kCodCode + 1] = c.format;
    tskdat2 task;
    EXPECT_EQ(task.LoadCompiled(file, "x.cod"), c.runs) << int(c.format);
    EXPECT_EQ(task.Running, c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(task.JumpOperandWidth, c.width);
    } else {
      EXPECT_EQ(task.LastScriptError, kBadVersionText);
    }
  }
  // Code shorter than two bytes.
  tskdat2 task;
  // Refusal comes back as false with a text in LastScriptError, unlike the truncated file further
  // down, which makes Load throw.
  EXPECT_FALSE(task.LoadCompiled(std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}, "x.cod"));
  EXPECT_EQ(task.LastScriptError, kBadVersionText);
}

// Records what Load asks of the compiler; "compiles" by writing a fixed file.
class FakeCompiler : public ScriptCompiler {
 public:
  // One log for all the overrides, so that a test can compare the order of calls across the
  // different kinds as well as their arguments.
  std::vector<std::string> calls;
  bool succeed = true;
  std::vector<uint8_t> output = kAssignOne;

  void ResetCompilerTables() override { calls.push_back("reset"); }
  void AddBuiltinProcedure(int16_t code, std::string_view name, std::string_view) override {
    calls.push_back("proc " + std::to_string(code) + " " + std::string(name));
  }
  void AddNumericFunction(int16_t code, std::string_view name, std::string_view) override {
    calls.push_back("num " + std::to_string(code) + " " + std::string(name));
  }
  void AddStringFunction(int16_t code, std::string_view name, std::string_view) override {
    calls.push_back("str " + std::to_string(code) + " " + std::string(name));
  }
  void DeclareScriptVariable(std::string_view name, uint8_t, int16_t, int16_t, int16_t, uint8_t,
                             int16_t offset) override {
    calls.push_back("var " + std::string(name) + " " + std::to_string(offset));
  }
  bool CompileScript(bool, const std::string& source, int16_t& size) override {
    calls.push_back("compile");
    if (!succeed) return false;
    // The 8 matches the variable area of kAssignOne, as the loading test above reads it from the
    // same bytes.
    size = 8;
    // Load finds its code in this file after a successful compilation, so the name has to come
    // from CompiledFileName. When succeed is false nothing is written and size is left untouched.
    return platform::WriteFileAtomic(CompiledFileName(source), output.data(), output.size());
  }
  std::string LastScriptError() const override { return "Erreur de syntaxe"; }
  int16_t LastScriptErrorLine() const override { return 3; }
};

// Declares one variable through the hook that Load calls after the built-ins are registered and
// before it compiles. Compiler must be set by then, since the hook uses it directly.
class DeclaringTask : public tskdat2 {
 protected:
  void DeclareVariables() override { Compiler->DeclareScriptVariable("CJ", 0, 0, 0, 0, 0, -1); }
};

TEST_F(VmTest, LoadRegistersBuiltinsDeclaresVariablesThenCompiles) {
  testkit::TempDir dir;
  FakeCompiler compiler;
  // One entry of each kind, so that each of the three Add methods is called once. The list belongs
  // to the shared built-in set and is emptied after the load, or later tests would register these
  // names too.
  GenericBuiltins().names = {{BuiltinKind::kProcedure, 11, "PAGE", "N"},
                             {BuiltinKind::kNumericFunction, 7, "NEXTP", ""},
                             {BuiltinKind::kStringFunction, 9, "FSESSION", ""}};
  DeclaringTask task;
  task.Compiler = &compiler;
  task.Load(false, dir.File("sess.ord"));
  GenericBuiltins().names.clear();
  // The whole list is compared, which fixes the order: tables reset first, names and variables
  // declared next, compilation last, when the source can already refer to them.
  EXPECT_EQ(compiler.calls, (std::vector<std::string>{"reset", "proc 11 PAGE", "num 7 NEXTP",
                                                      "str 9 FSESSION", "var CJ -1", "compile"}));
  EXPECT_EQ(task.Running, 1);
  EXPECT_EQ(task.ScriptFileName, dir.File("sess.ord"));

  // A failed compilation leaves the task without code and the compiler's message.
  compiler.succeed = false;
  tskdat2 failed;
  failed.Compiler = &compiler;
  failed.Load(false, dir.File("bad.ord"));
  EXPECT_EQ(failed.Running, 0);
  EXPECT_EQ(failed.LastScriptError, "Erreur de syntaxe");
  EXPECT_EQ(failed.LastScriptErrorLine, 3);

  // A ".COD" name is not compiled; a missing file is "Fichier non trouve".
  compiler.calls.clear();
  tskdat2 missing;
  missing.Compiler = &compiler;
  missing.Load(false, dir.File("none.Cod"));
  EXPECT_EQ(missing.Running, 0);
  EXPECT_EQ(missing.LastScriptError, kFileNotFoundText);
  // Counting "compile" entries leaves open whether the built-ins were registered for a compiled
  // file; the test rules out the compilation alone.
  EXPECT_EQ(std::count(compiler.calls.begin(), compiler.calls.end(), "compile"), 0);
}

TEST_F(VmTest, LoadCompilesASourceWithTheScriptCompilerAndRunsIt) {
  testkit::TempDir dir;
  const std::string source =
      "DIM T(3)\r\nS = 0\r\nFOR I = 1 TO 3\r\nT(I) = I * I\r\nS = S + T(I)\r\nNEXT\r\n"
      "A$ = \"ab\" + \"cd\"\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("s.ord"), source));
  Bcomp compiler;
  tskdat2 task;
  task.Compiler = &compiler;
  task.Load(false, dir.File("s.ord"));
  ASSERT_EQ(task.Running, 1) << task.LastScriptError;
  // S adds the squares 1 + 4 + 9 = 14.
  EXPECT_EQ(StepToEnd(task, 100000), 0);
  // T takes bytes 0 to 23, then S, I and A$ in order of appearance.
  EXPECT_EQ(GetF64(task.VariableArea.data() + 24), 14);
  EXPECT_EQ(GetF64(task.VariableArea.data() + 32), 4);
  // A string variable starts with its length byte, here at offset 40, so the four characters stand
  // at 41 to 44.
  EXPECT_EQ(std::string(task.VariableArea.begin() + 41, task.VariableArea.begin() + 45), "abcd");
}

TEST_F(VmTest, TruncatedCompiledFileRaises) {
  testkit::TempDir dir;
  // Three bytes short of what the file's own contents call for. The error must leave Load as an
  // exception, with the task not running.
  std::vector<uint8_t> cut(kAssignOne.begin(), kAssignOne.end() - 3);
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("cut.cod"), cut.data(), cut.size()));
  tskdat2 task;
  EXPECT_THROW(task.Load(false, dir.File("cut.cod")), VornError);
  EXPECT_EQ(task.Running, 0);
}

// ---- Limits and run-time errors ----

std::string Repeat(const std::string& line, int n) {
  // A line holding several instructions is repeated as a block, and each copy ends in a newline,
  // so the result can be assembled as it stands.
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

// Each stack is filled exactly to its limit, which must pass, and then one entry further, which
// must stop the task with one message. "JUMP 4" steps over its own four operand bytes to the next
// line, so each repetition of that case leaves one more return address.
TEST_F(VmTest, StackLimits) {
  struct Case {
    std::string line;
    int ok_count;
    const char* text;
  };
  for (const Case& c :
       {Case{"PUSH", 40, kStackOverflowText}, Case{"PUSH_STR", 20, kStringStackFullText},
        Case{"PUSH_RETURN\nJUMP 4", 50, kStackOverflowText}}) {
    for (int n : {c.ok_count, c.ok_count + 1}) {
      // The fixture's messages outlive the task of one round, and OnlyMessage would otherwise see
      // those of the round before.
      ui_.messages.clear();
      tskdat2 task;
      LoadProgram(task, Repeat(c.line, n));
      int failed = StepToEnd(task);
      EXPECT_EQ(failed, n > c.ok_count ? 1 : 0) << c.line << " × " << n;
      EXPECT_EQ(OnlyMessage(), n > c.ok_count ? c.text : "") << c.line << " × " << n;
      if (n > c.ok_count) {
        EXPECT_EQ(ui_.messages[0].title, kRunTimeErrorTitle);
        EXPECT_EQ(ui_.messages[0].kind, platform::MessageKind::kError);
        EXPECT_EQ(task.Running, 0);
      }
    }
  }
}

// The lower bound is tested on the rounded index: 0.5 rounds to 0 and fails, 0.6 rounds to 1 and
// passes. The upper bound is tested on the index as it is: 10.0001 would round to 10, yet it
// fails.
TEST_F(VmTest, IndexCheckUsesRoundedLowerBoundAndExactUpperBound) {
  struct Case {
    double index;
    bool fails;
  };
  for (Case c : {Case{0.4, true}, Case{0.5, true}, Case{0.6, false}, Case{1, false},
                 Case{10, false}, Case{10.0001, true}, Case{-3, true}}) {
    ui_.messages.clear();
    tskdat2 task;
    LoadProgram(task, "CHECK_INDEX 10 37\nLOAD_CONST 99");
    // Set after loading, because the NOP and the entry jump that run first leave the accumulator
    // alone.
    task.NumAccumulator = c.index;
    EXPECT_EQ(StepToEnd(task), c.fails ? 1 : 0) << c.index;
    if (c.fails) {
      EXPECT_EQ(OnlyMessage(), kIndexOutOfRangeText);
      EXPECT_EQ(ui_.messages[0].title, "ERREUR BASIC LIGNE 37");
      EXPECT_EQ(task.NumAccumulator, c.index);  // the failing step had no other effect
    } else {
      EXPECT_EQ(task.NumAccumulator, 99);
    }
  }
}

TEST_F(VmTest, FaultsOfTheCodeAreRunTimeErrors) {
  struct Case {
    std::string program;
    const char* text;
  };
  // The variable area has 64 bytes, so eight bytes at 60 end at 68 and a four-byte reference at 62
  // ends at 66. The ".byte" rows cut an instruction off inside its operands: opcode 5 takes an
  // eight-byte constant and gets two bytes. Argument slots run from 1 to 7. "POP_ARG 8" meets an
  // empty stack as well but reports the slot, so the slot is checked first.
  const Case cases[] = {
      {"POP", kStackEmptyText},
      {"POP_STR", kStackEmptyText},
      {"POP_ARG 1", kStackEmptyText},
      {"POP_STR_ARG 1", kStackEmptyText},
      {"LOAD_CONST 1\nPUSH\nSET_ARG_DESC 1", kStackEmptyText},
      {"RETURN", kReturnWithoutGosubText},
      {".byte 5 0 0", kCodeOverrunText},
      {".byte 1 0 8", kCodeOverrunText},
      {"JUMP -100", kJumpOutsideText},
      {"JUMP 100", kJumpOutsideText},
      {"LOAD_VAR 0 8 60", kBadAddressText},
      {"STORE_VAR 1 10 60", kBadAddressText},
      {"LOAD_CONST 100\nMOVE_AB\nLOAD_ELEM 0 8 0", kBadAddressText},
      {"LOAD_CONST -1\nSTORE_IND 0 8", kBadAddressText},
      {"LOAD_STR_CONST 0", kBadAddressText},
      {"POP_ARG 8", kBadSlotText},
      {"STR_TO_ARG 0", kBadSlotText},
      {"LOAD_DYN 0 8 62 8", kBadAddressText},
      {"LOAD_CONST 100\nMOVE_AB\nLOAD_DYN 0 8 0 8", kBadAddressText},
  };
  for (const Case& c : cases) {
    ui_.messages.clear();
    tskdat2 task;
    LoadProgram(task, c.program);
    EXPECT_EQ(StepToEnd(task), 1) << c.program;
    EXPECT_EQ(OnlyMessage(), c.text) << c.program;
    EXPECT_EQ(task.Running, 0);
  }
}

TEST_F(VmTest, ReturnToAnAddressOutsideTheCodeFails) {
  tskdat2 task;
  LoadProgram(task, "RETURN");
  // The stacks are indexed from 1: entry 1 with a top of 1 is a single return address, far past
  // the end of this short program.
  task.ReturnStack[1] = 5000;
  task.ReturnStackTop = 1;
  EXPECT_EQ(StepToEnd(task), 1);
  EXPECT_EQ(OnlyMessage(), kJumpOutsideText);
  // The address is still stacked, because the target is checked before the entry is taken off.
  EXPECT_EQ(task.ReturnStackTop, 1);
}

TEST_F(VmTest, StepAtAnAddressOutsideTheCodeFails) {
  tskdat2 task;
  LoadProgram(task, "NOP");
  task.pc = -5;
  EXPECT_FALSE(task.Step());
  EXPECT_EQ(OnlyMessage(), kCodeOverrunText);
  // The byte after the last code byte reads as a NOP, as the code array's last element.
  ui_.messages.clear();
  task.pc = task.LastCodeAddress + 1;
  EXPECT_TRUE(task.Step());
  EXPECT_EQ(OnlyMessage(), "");
}

TEST_F(VmTest, NonFiniteValuesStayInTheAccumulatorAndStoreAsZero) {
  tskdat2 task;
  // The result of LN of 0 is overwritten at once; it must simply not stop the task. Then 1e308
  // squared overflows to infinity, which is stored as a double and as a four-byte integer. MOVE_AB
  // and SUB turn it into infinity minus infinity, a NaN, which goes to a one-byte integer.
  LoadProgram(task,
              "LOAD_CONST 0\nLN\nLOAD_CONST 1e308\nMOVE_AB\nMUL\nSTORE_VAR 0 8 0\nSTORE_VAR 4 4 8\n"
              "MOVE_AB\nSUB\nSTORE_VAR 3 1 12\nXOR");
  // A value other than 0, so that the stored zero can be told from a byte that was not written.
  task.VariableArea[12] = 7;
  EXPECT_EQ(StepToEnd(task), 0);
  // A double variable keeps the infinity; it is the integer types that receive 0.
  EXPECT_TRUE(std::isinf(GetF64(task.VariableArea.data())));
  EXPECT_EQ(GetI32(task.VariableArea.data() + 8), 0);
  EXPECT_EQ(task.VariableArea[12], 0);  // inf - inf is NaN, stored as 0
  EXPECT_EQ(task.NumAccumulator, 0);    // XOR of NaN and inf: 0 xor 0
}

// ---- Built-in calls ----

TEST_F(VmTest, BuiltinThatThrowsStopsTheTaskWithItsMessage) {
  // One handler throws the general error and the other the script error. Step must catch both,
  // report the text and stop the task instead of letting the exception reach the caller.
  GenericBuiltins().Set(150, [](tskdat2&) { throw VornError("Fichier introuvable : x.txt"); });
  GenericBuiltins().Set(151, [](tskdat2&) { throw ScriptRunTimeError(kBadObjectText); });
  for (int code : {150, 151}) {
    ui_.messages.clear();
    tskdat2 task;
    LoadProgram(task, "CALL_BUILTIN " + std::to_string(code) + "\nLOAD_CONST 5");
    // The NOP at 1 and the entry jump at 2 bring pc to the call at 7. The call takes two bytes,
    // opcode and built-in code, hence the 9 after the failure.
    EXPECT_TRUE(task.Step());
    EXPECT_TRUE(task.Step());
    ASSERT_EQ(task.pc, 7);
    EXPECT_FALSE(task.Step());
    EXPECT_EQ(task.Running, 0);
    EXPECT_EQ(task.pc, 9);  // never left on the dispatch byte
    EXPECT_EQ(OnlyMessage(), code == 150 ? "Fichier introuvable : x.txt" : kBadObjectText);
    EXPECT_EQ(ui_.messages[0].title, kRunTimeErrorTitle);
  }
  // The handlers live in a set shared by all tests, so each test that installs some clears them at
  // its end.
  GenericBuiltins().Clear();
}

TEST_F(VmTest, BuiltinThatRunsAgainRepeatsItsCallAndEndsTheSlice) {
  // Static, so that the handler can count without capturing anything; it is set to 0 again below
  // because its value outlasts one run of the test.
  static int calls = 0;
  calls = 0;
  GenericBuiltins().Set(3, [](tskdat2& t) {
    // The first two calls ask to be repeated and the third completes, so two slices end on the
    // call and the next one gets past it.
    if (++calls < 3) t.RepeatBuiltinCall();
  });
  tskdat2 task;
  LoadProgram(task, "CALL_BUILTIN 3\nLOAD_CONST 1");
  // Each slice stops after the repeating call instead of spinning.
  for (int expected_calls = 1; expected_calls <= 2; ++expected_calls) {
    tskdat2::SliceResult r = task.RunSlice(1000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(task.pc, 7);  // back on the CALL_BUILTIN
  }
  tskdat2::SliceResult r = task.RunSlice(1000);
  EXPECT_EQ(calls, 3);
  // The call that completes and the LOAD_CONST after it, which is also the end of the program.
  EXPECT_EQ(r.executed, 2);
  EXPECT_EQ(task.NumAccumulator, 1);
  EXPECT_EQ(task.Running, 0);
  GenericBuiltins().Clear();
}

TEST_F(VmTest, SliceStopsWhenABuiltinChangesTheSchedulingFields) {
  GenericBuiltins().Set(11,
                        [](tskdat2& t) { testkit::PutTaskState(t, TaskPhase::kAwaitingReply); });
  tskdat2 task;
  LoadProgram(task, "LOAD_CONST 1\nCALL_BUILTIN 11\nLOAD_CONST 2");
  tskdat2::SliceResult r = task.RunSlice(100);
  // The slice had a budget of 100 and stops right after the call. The accumulator still holds 1,
  // so LOAD_CONST 2 has not run, and Running stays 1 so that a later slice can go on from there.
  EXPECT_EQ(r.executed, 4);  // NOP, entry jump, LOAD_CONST, CALL_BUILTIN
  EXPECT_EQ(task.NumAccumulator, 1);
  EXPECT_EQ(task.Running, 1);
  GenericBuiltins().Clear();
}

// A slice ends in the same state as the same number of single steps.
TEST_F(VmTest, SliceEqualsSingleSteps) {
  const std::string program = R"(
    LOAD_CONST 1
    STORE_VAR 0 8 0
    LOAD_CONST 50
    PUSH
  loop:
    LOAD_VAR 0 8 8
    PUSH
    LOAD_VAR 0 8 0
    MOVE_AB
    POP
    ADD
    STORE_VAR 0 8 8
    POP
    PUSH
    MOVE_AB
    LOAD_VAR 0 8 0
    INC
    STORE_VAR 0 8 0
    SUB
    JUMP_IF_NOT_POS loop
    POP
  )";
  tskdat2 stepped, sliced;
  LoadProgram(stepped, program);
  LoadProgram(sliced, program);
  int steps = 0;
  while (stepped.Running && steps < 10000) {
    ASSERT_TRUE(stepped.Step());
    ++steps;
  }
  int total = 0;
  while (sliced.Running) {
    // The loop body has 15 instructions, which 7 does not divide, so the slices break off at every
    // place in it. The run takes 2 + 4 + 50 · 15 + 1 = 757 steps, so the last slice executes a
    // single one, and the total must add r.executed rather than the budget.
    tskdat2::SliceResult r = sliced.RunSlice(7);
    ASSERT_TRUE(r.ok);
    total += r.executed;
  }
  EXPECT_EQ(total, steps);
  // 50 · 51 / 2 = 1275.
  EXPECT_EQ(GetF64(sliced.VariableArea.data() + 8), 1275);
  EXPECT_EQ(sliced.VariableArea, stepped.VariableArea);
  EXPECT_EQ(sliced.pc, stepped.pc);
  EXPECT_EQ(sliced.NumAccumulator, stepped.NumAccumulator);
  EXPECT_EQ(sliced.ValueStackTop, 0);
}

// ---- Objects handed to scripts ----

struct FakeStream : ScriptObject {
  // Counts the living objects in the caller's integer, which shows exactly when the table destroys
  // one. The integer must outlive each object, so the test declares it before the task.
  explicit FakeStream(int* alive) : alive_(alive) { ++*alive_; }
  ~FakeStream() override { --*alive_; }
  int* alive_;
};

TEST_F(VmTest, HandlesAreCheckedForKindAndLifeAndFreedWithTheirTask) {
  int alive = 0;
  auto task = std::make_unique<tskdat2>();
  HandleTable& table = task->Tables().Handles;
  // The table takes over the object, and the second argument names the task it is freed with.
  int32_t h1 = table.Add(HandleKind::kStream, task.get(), std::make_unique<FakeStream>(&alive));
  int32_t h2 = table.Add(HandleKind::kStream, task.get(), std::make_unique<FakeStream>(&alive));
  EXPECT_GT(h1, 0);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(alive, 2);
  EXPECT_NE(table.Find(h1, HandleKind::kStream), nullptr);
  // Wrong kind, not whole, never given out: refused.
  EXPECT_EQ(table.Find(h1, HandleKind::kDialog), nullptr);
  // Scripts hand over handles as doubles, so a fraction is refused rather than cut off, and 1e12
  // must be refused without being forced into 32 bits. Find answers with null where Get throws.
  EXPECT_EQ(table.Find(h1 + 0.5, HandleKind::kStream), nullptr);
  EXPECT_EQ(table.Find(0, HandleKind::kStream), nullptr);
  EXPECT_EQ(table.Find(-double(h1), HandleKind::kStream), nullptr);
  EXPECT_EQ(table.Find(1e12, HandleKind::kStream), nullptr);
  EXPECT_THROW(table.Get<FakeStream>(h1, HandleKind::kBitmap), ScriptRunTimeError);
  // Released: stale, and the number is never given out again.
  EXPECT_TRUE(table.Release(h1, HandleKind::kStream));
  // Release destroys the object at once; it does not wait for the task to end.
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(table.Release(h1, HandleKind::kStream));
  EXPECT_THROW(table.Get<FakeStream>(h1, HandleKind::kStream), ScriptRunTimeError);
  // With no owning task, this object has to be released by hand. It is gone before Dispose, so the
  // count that falls to 0 there is due to h2 alone.
  int32_t h3 = table.Add(HandleKind::kStream, nullptr, std::make_unique<FakeStream>(&alive));
  EXPECT_GT(h3, h2);
  EXPECT_TRUE(table.Release(h3, HandleKind::kStream));
  // The task's objects go with it.
  task->Dispose();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(table.Find(h2, HandleKind::kStream), nullptr);
}

TEST_F(VmTest, BuiltinGivenAWrongHandleReportsARunTimeError) {
  // A stream built-in of the test: STREAMSIZE-like, reads its stream from slot 1.
  GenericBuiltins().Set(155, [](tskdat2& t) {
    // Get throws for 123456, a handle that was not given out, so the assignment after it is not
    // reached and the accumulator keeps the script's number.
    t.Tables().Handles.Get<ScriptObject>(t.ArgNumbers[1], HandleKind::kStream);
    t.NumAccumulator = 1;
  });
  tskdat2 task;
  LoadProgram(task, "LOAD_CONST 123456\nPUSH\nPOP_ARG 1\nCALL_BUILTIN 155");
  EXPECT_EQ(StepToEnd(task), 1);
  EXPECT_EQ(OnlyMessage(), kBadObjectText);
  EXPECT_EQ(task.NumAccumulator, 123456);
  GenericBuiltins().Clear();
}

// ---- DYNAMIC blocks and references ----

TEST_F(VmTest, DynamicReferenceThatNamesNoBlockOfTheTaskFails) {
  // 5 and -1 name no block at all. For 2 the loop stores a 1 instead: that block exists but
  // belongs to the array at offset 0, so a reference must match its own place as well as a block
  // number. Zero is left out because it means that no block is allocated yet.
  for (int32_t stale : {5, -1, 2}) {
    ui_.messages.clear();
    tskdat2 task;
    // Block 1 belongs to the array at offset 0; offset 4 holds a number of its own.
    LoadProgram(task, "LOAD_DYN 0 8 0 16\nLOAD_DYN 0 8 4 16");
    PutI32(task.VariableArea.data() + 4, stale == 2 ? 1 : stale);
    EXPECT_EQ(StepToEnd(task), 1) << stale;
    EXPECT_EQ(OnlyMessage(), kBadObjectText);
  }
}

TEST_F(VmTest, DynamicBlockAllocatedUnderADialogIsKeptInItsSnapshot) {
  tskdat2 task;
  // The reference at offset 8 is still 0, so this store allocates block 1 and writes its number
  // there.
  LoadProgram(task, "STORE_DYN 0 8 8 24");
  std::vector<uint8_t> snapshot(task.VariableArea.size(), 0);
  task.DialogSnapshot = &snapshot;
  EXPECT_EQ(StepToEnd(task), 0);
  // The number must reach the snapshot too. Otherwise restoring it would set the reference back to
  // 0 and the next access would allocate a second, empty block.
  EXPECT_EQ(GetI32(snapshot.data() + 8), 1);
  // The dialog closes by Cancel: the snapshot comes back and the block is still found.
  task.VariableArea = snapshot;
  EXPECT_EQ(task.DynamicBlocks.size(), 1u);
}

TEST_F(VmTest, DynamicBlocksBeyondTheLimitFail) {
  tskdat2 task;
  LoadProgram(task, "LOAD_DYN 0 8 0 1000\nLOAD_DYN 0 8 4 1000");
  // The first 1000 bytes fit, while the second block would bring the total to 2000. The two
  // offsets differ because a second access at the same one would reuse its block. The refused
  // block is not added to the list.
  task.DynamicMemoryLimit = 1500;
  EXPECT_EQ(StepToEnd(task), 1);
  EXPECT_EQ(OnlyMessage(), kOutOfMemoryText);
  EXPECT_EQ(task.DynamicBlocks.size(), 1u);
}

TEST_F(VmTest, DynamicReferenceOffsetsAreFoundByDecodingTheCode) {
  tskdat2 task;
  // The constant's bytes and the jump's operand hold opcode values of their own.
  LoadProgram(task,
              ".byte 5 69 70 78 69 16 0 0 0\nLOAD_DYN 0 8 16 80\nJUMP 69\nSTORE_DYN 1 9 8 90\n"
              "DYN_ADDR 24 8\nLOAD_DYN 0 8 16 80\n.byte 69");
  // Sorted and without duplicates: the code names 16, 8, 24 and 16 again. The lone 69 at the end
  // has no operands left and adds nothing. The program is decoded here, not run.
  EXPECT_EQ(task.DynamicReferenceOffsets(), (std::vector<int16_t>{8, 16, 24}));
}

TEST_F(VmTest, ReferencesResolveInsideTheirRegionOnly) {
  tskdat2 task;
  // DYN_ADDR turns the accumulator's byte offset 3 into a reference into a 16-byte block, so 13
  // bytes remain from there to its end.
  LoadProgram(task, "LOAD_CONST 3\nDYN_ADDR 0 16");
  EXPECT_EQ(StepToEnd(task), 0);
  EXPECT_EQ(task.ResolveReference(task.NumAccumulator).size(), 13u);
  EXPECT_EQ(task.ResolveReference(tskdat2::VariableReference(63)).size(), 1u);
  // References just past a region are refused like wild ones: 64 is one past the variable area and
  // kRegionUnit * 2 + 16 one past the only block, while kRegionUnit * 3 would need a second block.
  // Fractions, negative values, numbers below the first region and huge ones give an empty span as
  // well.
  for (double bad : {0.0, 5.0, tskdat2::VariableReference(64), kRegionUnit * 3,
                     kRegionUnit * 2 + 16, kRegionUnit + 0.5, -kRegionUnit, 1e300}) {
    EXPECT_TRUE(task.ResolveReference(bad).empty()) << bad;
  }
}

// ---- State block ----

void FillState(tskdat2& t, uint8_t seed) {
  // Each field gets values that depend on the seed and on its own index, so a field that is
  // missed, shifted or swapped shows up. Entries count from 1. Bytes wrap modulo 256, and strings
  // are filled over all 256 bytes, whatever length their first byte gives.
  for (int i = 1; i <= kReturnStackSize; ++i) t.ReturnStack[size_t(i)] = seed * 1000 + i;
  // Sevenths have no exact binary form, so a value that passed through a narrower type would come
  // back changed.
  for (int i = 1; i <= kValueStackSize; ++i) t.ValueStack[size_t(i)] = seed + i / 7.0;
  t.WakeTime = 1234.5 + seed;
  for (int i = 1; i <= kStringStackSize; ++i) {
    for (int k = 0; k < 256; ++k) t.StringStack[size_t(i)].bytes[size_t(k)] = uint8_t(seed + i + k);
  }
  for (int i = 1; i <= kArgSlotCount; ++i) {
    t.ArgNumbers[size_t(i)] = -i * 1.5 - seed;
    for (int k = 0; k < 256; ++k) t.ArgStrings[size_t(i)].bytes[size_t(k)] = uint8_t(seed * i + k);
    t.ArgTypes[size_t(i)] = uint8_t(seed + i);
    t.ArgSizes[size_t(i)] = uint8_t(seed + 2 * i);
  }
  t.NumAccumulator = 3.25 + seed;
  t.NumOperand = -7 - seed;
  t.IndexBound = 99 + seed;
  for (int k = 0; k < 256; ++k) {
    t.StrAccumulator.bytes[size_t(k)] = uint8_t(seed + 3 * k);
    t.StrOperand.bytes[size_t(k)] = uint8_t(seed + 5 * k);
  }
}

TEST(StateBlock, RoundTripsByteForByteInTheDocumentedLayout) {
  tskdat2 source;
  FillState(source, 11);
  std::array<uint8_t, kStateBlockSize> saved{};
  source.SaveStateBlock(saved);

  // Fields at their documented places.
  EXPECT_EQ(GetI32(saved.data() + kStateReturnStack), 11001);
  // The fiftieth return address: entry i of a stack lies at index i - 1 in the block.
  EXPECT_EQ(GetI32(saved.data() + kStateReturnStack + 49 * 4), 11050);
  EXPECT_EQ(GetF64(saved.data() + kStateValueStack), 11 + 1 / 7.0);
  EXPECT_EQ(GetF64(saved.data() + kStateWakeTime), 1245.5);
  EXPECT_EQ(saved[kStateSpareByte], 0);
  // Last byte of string 20: 11 + 20 + 255 = 286, which wraps to 30.
  EXPECT_EQ(saved[kStateStringStack + 256 * 19 + 255], uint8_t(11 + 20 + 255));
  EXPECT_EQ(GetF64(saved.data() + kStateArgNumbers + 6 * 8), -7 * 1.5 - 11);
  EXPECT_EQ(saved[kStateArgStrings + 256], uint8_t(22));
  EXPECT_EQ(saved[kStateArgTypes], 12);
  EXPECT_EQ(saved[kStateArgSizes + 6], 25);
  EXPECT_EQ(GetF64(saved.data() + kStateNumAccumulator), 14.25);
  EXPECT_EQ(GetF64(saved.data() + kStateNumOperand), -18);
  EXPECT_EQ(GetF64(saved.data() + kStateIndexBound), 110);
  EXPECT_EQ(saved[kStateStrAccumulator + 255], uint8_t(11 + 3 * 255));
  // StrOperand closes the block with its bytes 0 to 254: 11 + 5 · 254 = 1281, which wraps to 1.
  // Its byte 255 is left out, so a restore does not touch it.
  EXPECT_EQ(saved[kStateBlockSize - 1], uint8_t(11 + 5 * 254));  // S2 up to its 255th byte

  tskdat2 target;
  // Another seed, so that whatever the restore leaves alone still differs from the source when the
  // block is saved again.
  FillState(target, 77);
  // The depths are not part of the block: whoever restores one has to bring them back separately.
  target.ValueStackTop = 3;
  target.RestoreStateBlock(saved);
  std::array<uint8_t, kStateBlockSize> again{};
  target.SaveStateBlock(again);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(target.StrOperand.bytes[255], uint8_t(77 + 5 * 255));  // not in the block
  EXPECT_EQ(target.ValueStackTop, 3);                              // nor are the depths
  EXPECT_EQ(target.ArgStrings, source.ArgStrings);
  EXPECT_EQ(target.StringStack, source.StringStack);
}

}  // namespace
}  // namespace vorn::script
