// The fast loop against the reference executor: programs in the shapes the compiler
// emits (FOR loops, array indexes, expressions, calls), run to their end or to a
// run-time error in slices of many sizes, must leave the same machine behind as
// single steps of the reference.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script/builtin_dispatch.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/fused_runs.h"
#include "support/generic_builtins.h"
#include "vm_fixture.h"

namespace vorn::script {
namespace {

// FOR v = 1 TO limit (v a double at `at`), and its NEXT.
std::string For(int at, int limit) {
  return "LOAD_CONST 1\nSTORE_VAR 0 8 " + std::to_string(at) + "\nLOAD_CONST " +
         std::to_string(limit) + "\nPUSH\n";
}
std::string Next(int at, const std::string& label) {
  std::string v = "0 8 " + std::to_string(at);
  return "POP\nPUSH\nMOVE_AB\nLOAD_VAR " + v + "\nINC\nSTORE_VAR " + v + "\nSUB\nJUMP_IF_NOT_POS " +
         label + "\nPOP\n";
}
// The subscripts (doubles at i and j) pushed, then the index code of a d1 × d2 array.
std::string Index2(int i, int j, int d1, int d2) {
  return "LOAD_VAR 0 8 " + std::to_string(i) + "\nPUSH\nLOAD_VAR 0 8 " + std::to_string(j) +
         "\nPUSH\nPOP\nCHECK_INDEX " + std::to_string(d2) + " 7\nDEC\nMOVE_AB\nLOAD_CONST " +
         std::to_string(d1) + "\nMUL\nMOVE_AB\nPOP\nCHECK_INDEX " + std::to_string(d1) +
         " 7\nADD\nDEC\nMOVE_AB\n";
}

struct Program {
  std::string name;
  std::string code;
  bool long_jumps = true;
};

// Array A(4, 3) at 0 (96 bytes), I at 96, J at 104, S at 112, X at 120.
std::vector<Program> Programs() {
  std::vector<Program> p;
  p.push_back({"arithmetic",
               "LOAD_CONST 0\nSTORE_VAR 0 8 120\n" + For(96, 30) +
                   "l:\nLOAD_VAR 0 8 120\nPUSH\nLOAD_VAR 0 8 96\nPUSH\nLOAD_CONST 2\nMOVE_AB\nPOP\n"
                   "MUL\nMOVE_AB\nPOP\nADD\nPUSH\nLOAD_CONST 7\nMOVE_AB\nPOP\nDIV\nPUSH\n"
                   "LOAD_VAR 0 8 96\nMOVE_AB\nPOP\nCMP_GT\nSTORE_VAR 0 8 120\n" +
                   Next(96, "l")});
  p.push_back({"short_jumps",
               For(96, 12) +
                   "l:\nLOAD_VAR 0 8 96\nPUSH\nLOAD_VAR 0 8 120\nMOVE_AB\nPOP\nSUB\n"
                   "STORE_VAR 0 8 120\n" +
                   Next(96, "l"),
               false});
  for (int d2 : {3, 2}) {  // with d2 = 2 the third column fails its index check
    p.push_back({"array_" + std::to_string(d2),
                 For(96, 4) + "fi:\n" + For(104, 3) + "fj:\nLOAD_VAR 0 8 96\nPUSH\n" +
                     "LOAD_VAR 0 8 104\nMOVE_AB\nPOP\nMUL\nPUSH\n" + Index2(96, 104, 4, d2) +
                     "POP\nSTORE_ELEM 0 8 0\n" + Next(104, "fj") + Next(96, "fi") +
                     "LOAD_CONST 0\nSTORE_VAR 0 8 112\n" + For(96, 4) + "si:\n" + For(104, 3) +
                     "sj:\nLOAD_VAR 0 8 112\nPUSH\n" + Index2(96, 104, 4, d2) +
                     "LOAD_ELEM 0 8 0\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 112\n" + Next(104, "sj") +
                     Next(96, "si") +
                     // A 1-D index as well: S = S + A(I) for I = 1 to 5 over a bound of 4.
                     For(96, 5) +
                     "oi:\nLOAD_VAR 0 8 112\nPUSH\nLOAD_VAR 0 8 96\nPUSH\nPOP\n"
                     "CHECK_INDEX 4 9\nDEC\nMOVE_AB\nLOAD_ELEM 0 8 0\nMOVE_AB\nPOP\n"
                     "ADD\nSTORE_VAR 0 8 112\n" +
                     Next(96, "oi")});
  }
  // The value stack filled up inside expressions until it overflows.
  std::string deep = "LOAD_CONST 1\n";
  for (int i = 0; i < 41; ++i) deep += "PUSH\nLOAD_VAR 0 8 120\nMOVE_AB\nPOP\nADD\nPUSH\n";
  p.push_back({"stack_overflow", deep});
  // GOSUB and a routine with a by-reference parameter (X at 120, P at 0).
  p.push_back({"calls",
               "sub:\nJUMP body\nbody:\nLOAD_VAR 0 8 0\nINC\nSTORE_VAR 0 8 0\nRETURN\n"
               "main:\n" +
                   For(96, 9) +
                   "l:\nLOAD_CONST 120\nPUSH\nLOAD_IND 0 8\nSTORE_VAR 0 8 0\n"
                   "PUSH_RETURN\nJUMP sub\nPOP\nLOAD_VAR 0 8 0\nSTORE_VAR 0 8 120\n" +
                   Next(96, "l")});
  // The place of a DYNAMIC element as a by-reference argument takes it (block at 0).
  p.push_back({"dynamic_address", "LOAD_CONST 3\nMOVE_AB\nSTORE_DYN 0 8 0 40\n" + For(96, 4) +
                                      "l:\nLOAD_VAR 0 8 96\nDYN_ADDR 0 40\nSTORE_VAR 0 8 120\n" +
                                      Next(96, "l")});
  // Code whose own places and targets fail: S = S + A(I) over an array at 40 whose
  // twelfth element lies past the area; a DYNAMIC array's reference variable rewritten
  // with the other array's number after each access; jumps that leave the code.
  p.push_back({"array_past_area",
               "LOAD_CONST 0\nSTORE_VAR 0 8 112\n" + For(96, 12) +
                   "l:\nLOAD_VAR 0 8 112\nPUSH\nLOAD_VAR 0 8 96\nPUSH\nPOP\nCHECK_INDEX 12 5\n"
                   "DEC\nMOVE_AB\nLOAD_ELEM 0 8 40\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 112\n" +
                   Next(96, "l")});
  p.push_back({"dynamic_reference_rewritten",
               "LOAD_CONST 0\nMOVE_AB\nLOAD_CONST 5\nSTORE_DYN 0 8 0 40\nLOAD_CONST 0\nMOVE_AB\n"
               "LOAD_CONST 7\nSTORE_DYN 0 8 8 40\nLOAD_CONST 0\nSTORE_VAR 0 8 112\n" +
                   For(96, 4) +
                   "l:\nLOAD_VAR 0 8 112\nPUSH\nLOAD_VAR 0 8 96\nPUSH\nPOP\nCHECK_INDEX 5 3\n"
                   "DEC\nMOVE_AB\nLOAD_CONST 8\nMUL\nMOVE_AB\nLOAD_DYN 0 8 0 40\nMOVE_AB\nPOP\n"
                   "ADD\nSTORE_VAR 0 8 112\nLOAD_VAR 4 4 8\nSTORE_VAR 4 4 0\n" +
                   Next(96, "l")});
  p.push_back({"next_jumps_outside",
               For(96, 3) +
                   "LOAD_VAR 0 8 96\nSTORE_VAR 0 8 120\nPOP\nPUSH\nMOVE_AB\n"
                   "LOAD_VAR 0 8 96\nINC\nSTORE_VAR 0 8 96\nSUB\nJUMP_IF_NOT_POS -900\nPOP\n"});
  p.push_back({"compare_jumps_outside",
               For(96, 3) +
                   "l:\nLOAD_VAR 0 8 96\nPUSH\nLOAD_CONST 2\nMOVE_AB\nPOP\nCMP_LT\n"
                   "JUMP_IF_ZERO 100000\n" +
                   Next(96, "l")});
  return p;
}

struct Machine {
  int32_t pc;
  double a, b, bound;
  int16_t vtop, rtop, stop;
  uint8_t running;
  std::vector<uint8_t> area;
  std::array<double, kValueStackSize + 1> values;
  std::array<int32_t, kReturnStackSize + 1> returns;
  std::vector<std::string> messages;
  int executed;
  bool operator==(const Machine&) const = default;
};

class LoopAgreementTest : public VmTest {
 protected:
  ~LoopAgreementTest() override { tskdat2::UseFastLoopForTesting(true); }

  Machine Snapshot(const tskdat2& task, int executed) const {
    Machine m{task.pc,
              task.NumAccumulator,
              task.NumOperand,
              task.IndexBound,
              task.ValueStackTop,
              task.ReturnStackTop,
              task.StringStackTop,
              task.Running,
              task.VariableArea,
              task.ValueStack,
              task.ReturnStack,
              {},
              executed};
    for (const auto& shown : ui_.messages) m.messages.push_back(shown.title + ": " + shown.text);
    return m;
  }

  // Runs the program in slices of `budget` (0: single steps of the reference) and
  // returns the machine after each slice.
  std::vector<Machine> Run(const Program& program, int budget) {
    ui_.messages.clear();
    tskdat2::UseFastLoopForTesting(budget != 0);
    tskdat2 task;
    LoadProgram(task, program.code, 128, program.long_jumps);
    std::vector<Machine> after{Snapshot(task, 0)};
    int executed = 0;
    for (int guard = 0; task.Running && guard < 100000; ++guard) {
      tskdat2::SliceResult r = task.RunSlice(budget == 0 ? 1 : budget);
      executed += r.executed;
      after.push_back(Snapshot(task, executed));
      if (!r.ok) break;
    }
    return after;
  }
};

TEST_F(LoopAgreementTest, FastLoopLeavesTheMachineOfSingleReferenceSteps) {
  for (const Program& program : Programs()) {
    // The reference's machine after each of its steps.
    const std::vector<Machine> reference = Run(program, 0);
    EXPECT_EQ(reference.back().running, 0) << program.name;
    for (int budget : {1, 2, 3, 5, 7, 10, 1000}) {
      for (const Machine& m : Run(program, budget)) {
        ASSERT_LT(size_t(m.executed), reference.size()) << program.name;
        EXPECT_TRUE(m == reference[size_t(m.executed)])
            << program.name << " in slices of " << budget << ", after " << m.executed;
      }
    }
  }
}

TEST_F(LoopAgreementTest, ProgramsComputeWhatTheyStandFor) {
  std::vector<Program> programs = Programs();
  Machine array = Run(programs[2], 1000).back();
  EXPECT_EQ(GetF64(array.area.data() + 112), 60 + 10);  // Σ i·j, then A(1) .. A(4)
  EXPECT_EQ(array.messages,
            std::vector<std::string>{"ERREUR BASIC LIGNE 9: " + std::string(kIndexOutOfRangeText)});
  Machine bad_column = Run(programs[3], 1000).back();
  EXPECT_EQ(bad_column.messages,
            std::vector<std::string>{"ERREUR BASIC LIGNE 7: " + std::string(kIndexOutOfRangeText)});
  Machine deep = Run(programs[4], 1000).back();
  EXPECT_EQ(deep.messages,
            std::vector<std::string>{"ERREUR BASIC: " + std::string(kStackOverflowText)});
  Machine calls = Run(programs[5], 1000).back();
  EXPECT_EQ(GetF64(calls.area.data() + 120), 9);
}

// The variable area shrunk between two slices (an image of another size restored):
// the loop takes the new size for the element runs it had checked against the old one.
TEST_F(LoopAgreementTest, AnAreaThatShrinksBetweenSlicesIsCheckedAgain) {
  // S (at 8) = S + A(I) (I at 0) over A(8) at 64: inside 128 bytes, not inside 96.
  const Program program{"shrunk", "LOAD_CONST 0\nSTORE_VAR 0 8 8\n" + For(0, 8) +
                                      "l:\nLOAD_VAR 0 8 8\nPUSH\nLOAD_VAR 0 8 0\nPUSH\nPOP\n"
                                      "CHECK_INDEX 8 5\nDEC\nMOVE_AB\nLOAD_ELEM 0 8 64\n"
                                      "MOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 8\n" +
                                      Next(0, "l")};
  std::vector<Machine> ends;
  for (int budget : {0, 1000}) {
    ui_.messages.clear();
    tskdat2::UseFastLoopForTesting(budget != 0);
    tskdat2 task;
    LoadProgram(task, program.code, 128);
    int executed = 0;
    while (task.Running && executed < 12) executed += task.RunSlice(1).executed;
    task.VariableArea.resize(96);
    bool ok = true;
    for (int guard = 0; ok && task.Running && guard < 10000; ++guard) {
      const tskdat2::SliceResult r = task.RunSlice(budget == 0 ? 1 : budget);
      executed += r.executed;
      ok = r.ok;
    }
    ends.push_back(Snapshot(task, executed));
  }
  EXPECT_TRUE(ends[0] == ends[1]);
  ASSERT_EQ(ends[0].messages.size(), 1u);
}

// Whole scripts through the compiler, in the families the loop runs in one go: strings
// and the plain built-ins, DYNAMIC and static arrays with their subscripts, calls with
// by-reference arguments, comparisons that branch, the numeric types; each ends at its
// END or at a run-time error.
struct Script {
  const char* name;
  const char* ends;    // the run-time error that ends it ("" : its END or last line)
  const char* source;  // lines separated by "\n"
};

const Script kScripts[] = {
    {"strings", "ERREUR BASIC LIGNE 15: DIMENSION TABLEAU HORS LIMITES",
     "STRING[6] SHORT$\nDIM W$(3)\nL = 0\nFOR I = 1 TO 30\nS$ = CHR(65 + I - INT(I / 26) * 26)\n"
     "T$ = UPPER(S$ + \"abc\")\nU$ = MID(T$ + T$, 2, 5)\nL = L + LEN(U$) + ASC(U$)\n"
     "SHORT$ = U$ + T$\nW$(1 + I - INT(I / 3) * 3) = SHORT$ + STR(I)\n"
     "IF U$ < T$ THEN L = L + 1\nIF S$ >= T$ THEN L = L + 2\n"
     "IF W$(1) <> \"\" THEN L = L + VAL(\"2\") + INSTR(\"C\", T$)\n"
     "NEXT\nA$ = W$(4)\n"},
    {"dynamic_arrays", "ERREUR BASIC LIGNE 19: DIMENSION TABLEAU HORS LIMITES",
     "DYNAMIC D(50)\nDYNAMIC E(4, 5)\nDYNAMIC N$(3)\nFOR I = 1 TO 50\nD(I) = I * 2\nNEXT\n"
     "S = 0\nFOR I = 2 TO 49\nS = S + D(I - 1) + D(I + 1) - D(I)\nD(I + 1) = S\nNEXT\n"
     "FOR I = 1 TO 4\nFOR J = 1 TO 5\nE(I, J) = I * J + D(I)\nNEXT\nNEXT\nN$(2) = \"x\"\n"
     "K = 51\nS = D(K)\n"},
    {"calls", "ERREUR BASIC: DEPASSEMENT DE PILE",
     "FUNCTION F(@X, V)\nX = X + V\nRVAL = X * 2\nENDFUNC\nFUNCTION G(V)\nRVAL = V * 3\nENDFUNC\n"
     "PROCEDURE P(@N, @T$, @E)\n"
     "N = N + 1\nT$ = T$ + \"!\"\nE = E * 2\nENDPROC\nPROCEDURE R(K)\nIF K > 0 THEN R(K - 1)\n"
     "ENDPROC\nDIM A(5)\nDYNAMIC B(5)\nY = 0\nZ = 0\nQ$ = \"\"\nA(2) = 1\nB(3) = 1\n"
     "FOR I = 1 TO 20\nY = Y + F(Z, I) - G(I)\nP(Z, Q$, A(2))\nP(Y, Q$, B(3))\nGOSUB 100\nNEXT\n"
     "R(60)\nEND\n100 Y = Y - 1\nRETURN\n"},
    {"sorting", "ERREUR BASIC LIGNE 25: DIMENSION TABLEAU HORS LIMITES",
     "DIM A(40)\nDIM M(6, 7)\nSEED = 7\nFOR I = 1 TO 40\nSEED = SEED * 1103 + 12345\n"
     "SEED = SEED - INT(SEED / 65536) * 65536\nA(I) = SEED\nNEXT\nFOR I = 1 TO 39\n"
     "FOR J = 1 TO 40 - I\nIF A(J) > A(J + 1) THEN\nT = A(J)\nA(J) = A(J + 1)\nA(J + 1) = T\n"
     "ENDIF\nNEXT\nNEXT\nFOR I = 1 TO 6\nFOR J = 1 TO 7\nM(I, J) = A(I + J)\n"
     "IF M(I, J) >= A(20) THEN C = C + 1\nNEXT\nNEXT\nJ = 0\nX = A(J + 0.4)\n"},
    // Elements read into or stored from a sum: the left operand or the stored value
    // loaded just before the subscript, 1-D and 2-D, static and DYNAMIC.
    {"loaded_elements", "ERREUR BASIC LIGNE 25: DIMENSION TABLEAU HORS LIMITES",
     "DIM A(6)\nDIM M(3, 4)\nDYNAMIC D(6)\nS = 0.5\nFOR I = 1 TO 5\nA(I) = S\nD(I) = S\n"
     "A(I + 1) = S\nD(I + 1) = S\nS = S + A(I)\nS = S + D(I)\nS = S + A(I + 1)\n"
     "S = S + D(I + 1)\nS = S - 1\nNEXT\nFOR I = 1 TO 3\nFOR J = 1 TO 4\nM(I, J) = S\n"
     "S = S + M(I, J) / 2\nNEXT\nNEXT\nK = 6\nS = S + D(K) + A(K)\nK = 7\nS = S + A(K)\n"},
    // Element reads and what their statements do next: a sum stored, a comparison that
    // branches, a copy into a variable; 1-D and 2-D, static and DYNAMIC.
    {"element_followers", "ERREUR BASIC LIGNE 38: DIMENSION TABLEAU HORS LIMITES",
     "DIM A(8)\nDIM M(3, 3)\nDYNAMIC D(8)\nFOR I = 1 TO 8\nA(I) = 9 - I\nD(I) = I / 2\nNEXT\n"
     "FOR I = 1 TO 3\nFOR J = 1 TO 3\nM(I, J) = I - J\nNEXT\nNEXT\nS = 1\nC = 0\n"
     "FOR I = 1 TO 7\nS = S + A(I)\nS = S - D(I + 1)\nS = S * A(I + 1)\nS = S / D(I)\n"
     "T = A(I)\nU = D(I + 1)\nV = A(I + 1)\nW = D(I)\nIF A(I) > A(I + 1) THEN C = C + 1\n"
     "IF S < D(I) THEN C = C + 10\nIF T >= A(I) THEN C = C + 100\n"
     "IF D(I) = D(I + 1) THEN C = C + 1000\nIF S > A(I + 1) THEN C = C - 1\n"
     "IF S <= D(I + 1) THEN C = C - 10\nNEXT\nFOR I = 1 TO 3\nFOR J = 1 TO 3\n"
     "S = S + M(I, J)\nIF S <> M(I, J) THEN C = C + 1\nNEXT\nNEXT\nK = 9\nS = S + A(K)\n"},
    // Subscripts that are no number or beyond every bound fail their check on both sides.
    {"nan_subscript", "ERREUR BASIC LIGNE 5: DIMENSION TABLEAU HORS LIMITES",
     "DIM A(5)\nH = EXP(1000)\nN = H - H\nA(2) = 1\nX = A(N)\n"},
    {"infinite_subscript", "ERREUR BASIC LIGNE 4: DIMENSION TABLEAU HORS LIMITES",
     "DIM A(5)\nH = -EXP(1000)\nA(1) = H\nA(H) = 1\n"},
    {"numbers", "",
     "INT N\nBYTE B\nLONG L\nSINGLE G\nFOR I = 1 TO 12\nN = I * 2.5\n"
     "B = N + 250\nL = L * 3 + B\nG = SIN(I) + COS(I) + TAN(I) + EXP(1 / I) + LOG(I) + ATN(I)\n"
     "X = ABS(-I) + INT(G)\nY = Y * 0.5 + I * 2 - I / 4\nIF NOT (X = 3) AND (I < 9 OR I = 11) THEN "
     "Y = Y + X / 0\n"
     "IF I > 3 XOR I > 7 THEN W = W + 1\nNEXT\n"},
};

// The machine as the state block, the variables, the DYNAMIC blocks and the counters
// hold it.
std::vector<uint8_t> MachineImage(tskdat2& task) {
  std::array<uint8_t, kStateBlockSize> block{};
  task.SaveStateBlock(block);
  std::vector<uint8_t> image(block.begin(), block.end());
  image.insert(image.end(), task.VariableArea.begin(), task.VariableArea.end());
  for (const tcpo& b : task.DynamicBlocks) {
    image.insert(image.end(), b.Block.begin(), b.Block.end());
  }
  for (int32_t v : {task.pc, int32_t(task.ValueStackTop), int32_t(task.ReturnStackTop),
                    int32_t(task.StringStackTop), int32_t(task.Running)}) {
    for (int k = 0; k < 4; ++k) image.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  }
  return image;
}

class CompiledAgreementTest : public VmTest {
 protected:
  ~CompiledAgreementTest() override { tskdat2::UseFastLoopForTesting(true); }

  void Load(tskdat2& task, const Script& script) {
    Bcomp compiler;
    task.Compiler = &compiler;
    task.RegisterBuiltins();
    CompiledScript compiled;
    std::string source = script.source;
    for (size_t at = 0; (at = source.find('\n', at)) != std::string::npos; at += 2) {
      source.insert(at, "\r");
    }
    ASSERT_TRUE(compiler.CompileText(source, compiled))
        << script.name << ": " << compiler.LastScriptError() << " at "
        << compiler.LastScriptErrorLine();
    task.Compiler = nullptr;
    ASSERT_TRUE(task.LoadCompiled(EncodeCompiledScript(compiled), "test.cod"));
  }

  testkit::GenericBuiltinsInstalled builtins_;
};

TEST_F(CompiledAgreementTest, CompiledScriptsLeaveTheMachineOfSingleReferenceSteps) {
  for (const Script& script : kScripts) {
    // The reference alone: how the run ends.
    tskdat2 alone;
    Load(alone, script);
    tskdat2::UseFastLoopForTesting(false);
    ui_.messages.clear();
    int steps = 0;
    while (alone.Running && steps < 200000) {
      ++steps;
      if (!alone.RunSlice(1).ok) break;
    }
    ASSERT_EQ(alone.Running, 0) << script.name;
    std::string ending;
    for (const auto& shown : ui_.messages) ending += shown.title + ": " + shown.text;
    EXPECT_EQ(ending, script.ends) << script.name;
    const auto reference_messages = ui_.messages.size();

    for (int budget : {1, 2, 3, 5, 7, 10, 1000}) {
      SCOPED_TRACE(std::string(script.name) + " in slices of " + std::to_string(budget));
      tskdat2 fast, reference;
      Load(fast, script);
      Load(reference, script);
      ui_.messages.clear();
      int executed = 0;
      while (fast.Running && executed <= steps) {
        tskdat2::UseFastLoopForTesting(true);
        const tskdat2::SliceResult r = fast.RunSlice(budget);
        tskdat2::UseFastLoopForTesting(false);
        bool reference_ok = true;
        for (int k = 0; k < r.executed; ++k) reference_ok = reference.RunSlice(1).ok;
        executed += r.executed;
        ASSERT_EQ(r.ok, reference_ok) << "after " << executed;
        ASSERT_EQ(MachineImage(fast), MachineImage(reference)) << "after " << executed;
        if (!r.ok) break;
      }
      EXPECT_EQ(executed, steps);
      EXPECT_EQ(ui_.messages.size(), 2 * reference_messages);
    }
  }
}

// A task that runs MID itself: the loop must not call the generic MID in place.
class OwnMidTask : public tskdat2 {
 public:
  void ExecBuiltin(uint8_t code) override {
    if (code == kMid) {
      StrAccumulator.Set("own");
    } else {
      tskdat2::ExecBuiltin(code);
    }
  }
  bool HasOwnBuiltin(uint8_t code) const override { return code == kMid; }
  static constexpr uint8_t kMid = 201;
};

TEST_F(CompiledAgreementTest, ABuiltinTheTaskRunsItselfIsNotCalledInPlace) {
  const Script script = {"own", "", "A$ = MID(\"abc\", 1, 2)\nB$ = UPPER(A$)\n"};
  tskdat2 plain;
  OwnMidTask own;
  Load(plain, script);
  Load(own, script);
  EXPECT_TRUE(plain.RunSlice(1000).ok);
  EXPECT_TRUE(own.RunSlice(1000).ok);
  EXPECT_EQ(plain.StrAccumulator.Str(), "AB");
  EXPECT_EQ(own.StrAccumulator.Str(), "OWN");  // its own MID, then the generic UPPER
}

// ---- Every run of the fast loop, formed from its own pattern ----

// The variable area of the runs' programs: doubles V0..V7 (valid subscripts, each its own
// value), two string variables, a static 12 × 12 array of doubles (its 1-D form the first
// twelve), a DYNAMIC array's reference variable.
constexpr int kDoubleCount = 8;
constexpr int kStringAt = 64;  // two of 32 bytes
constexpr int kStringSize = 32;
constexpr int kArrayAt = 128;
constexpr int kBound = 12;
constexpr int kDynamicAt = kArrayAt + 8 * kBound * kBound;
constexpr int kRunArea = kDynamicAt + 8;

// A built-in that the tests install as plain: a number function of its first number and
// string arguments, a string function of its first string argument.
constexpr uint8_t kNumberBuiltin = DispatchCode(BuiltinKind::kNumericFunction, 90);
constexpr uint8_t kStringBuiltin = DispatchCode(BuiltinKind::kStringFunction, 50);

// The opcode that a step takes: its own, the family's member, or `choice` of its group.
uint8_t StepOpcode(const vm::RunPattern& run, const vm::Step& step, int member, int choice) {
  const int index = step.op == run.family_op ? member : choice;
  switch (step.op) {
    case vm::kBinaryOp:
      return uint8_t(index < 4 ? ADD + index : CMP_NE + index - 4);
    case vm::kComparisonOp:
      return uint8_t(CMP_NE + index);
    case vm::kArithmeticOp:
    case vm::kAddOrSub:
      return uint8_t(ADD + index);
    default:
      return step.op;
  }
}

// How many opcodes a step may take when no family decides it.
int Choices(const vm::RunPattern& run, const vm::Step& step) {
  if (step.op == run.family_op) return 1;
  switch (step.op) {
    case vm::kBinaryOp:
      return vm::kBinaryOpCount;
    case vm::kComparisonOp:
      return vm::kComparisonOpCount;
    case vm::kArithmeticOp:
      return 4;
    case vm::kAddOrSub:
      return 2;
    default:
      return 1;
  }
}

// The program of one run: the entry jump to its steps, each with operands its checks
// accept, then the label "out" (the target of its jumps and returns) and END. Each
// double variable the run names is another one, so that operands taken in the wrong
// order give another result.
std::string RunProgram(const vm::RunPattern& run, int member, const std::vector<int>& choices) {
  std::vector<uint8_t> ops;
  for (int i = 0; i < run.step_count; ++i) {
    ops.push_back(StepOpcode(run, run.steps[i], member, choices[size_t(i)]));
  }
  std::string program = "main:\n";
  int next_double = 0;
  int next_string = 0;
  std::string previous;
  auto followed_by = [&](size_t i, std::initializer_list<uint8_t> next) {
    size_t k = i + 1;
    for (uint8_t op : next) {
      if (k >= ops.size() || ops[k++] != op) return false;
    }
    return true;
  };
  auto subscript_follows = [&](size_t i) {
    for (size_t k = i + 1; k < ops.size(); ++k) {
      if (ops[k] == CHECK_INDEX) return true;
      if (ops[k] == LOAD_ELEM || ops[k] == STORE_ELEM || ops[k] == MUL) return false;
    }
    return false;
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    const vm::OperandCheck check = run.steps[i].check;
    std::string line = std::string(OpcodeName(ops[i]));
    switch (ops[i]) {
      case LOAD_VAR:
      case STORE_VAR:
        if (check == vm::kSameString) {
          line += previous.substr(previous.find(' '));
        } else if (check == vm::kStringType) {
          line += " 1 " + std::to_string(kStringSize) + " " +
                  std::to_string(kStringAt + kStringSize * (next_string++ % 2));
        } else {
          line += " 0 8 " + std::to_string(8 * (next_double++ % kDoubleCount));
        }
        break;
      case LOAD_ELEM:
      case STORE_ELEM:
        line += " 0 8 " + std::to_string(kArrayAt);
        break;
      case LOAD_DYN:
      case STORE_DYN:
        line += " 0 8 " + std::to_string(kDynamicAt) + " " + std::to_string(8 * kBound);
        break;
      case LOAD_CONST:
        if (check == vm::kElementSize) {
          line += " 8";
        } else if (check == vm::kFirstDimension || followed_by(i, {MUL})) {
          line += " " + std::to_string(kBound);
        } else if (followed_by(i, {PUSH, LOAD_IND})) {
          line += " 16";  // V2's place
        } else if (subscript_follows(i)) {
          line += " 1";
        } else {
          line += " 2.5";
        }
        break;
      case CHECK_INDEX:
        line += " " + std::to_string(kBound) + " 7";
        break;
      case JUMP:
      case JUMP_IF_ZERO:
      case JUMP_IF_NOT_POS:
        line += " out";
        break;
      case POP_ARG:
      case POP_STR_ARG:
        line += " 1";
        break;
      case CALL_BUILTIN:
        line += " " + std::to_string(i > 0 && ops[i - 1] == POP_STR_ARG ? kStringBuiltin
                                                                        : kNumberBuiltin);
        break;
      case LOAD_STR_CONST:
        line += " \"xyz\"";
        break;
      case LOAD_IND:
        line += " 0 8";
        break;
      default:
        break;
    }
    program += line + "\n";
    previous = line;
  }
  return program + "out:\nEND\n";
}

class FusedRunTest : public VmTest {
 protected:
  FusedRunTest() : installed_(GenericBuiltins()) {
    GenericBuiltins().SetPlain(kNumberBuiltin, [](tskdat2& t) noexcept {
      t.NumAccumulator = t.ArgNumbers[1] * 3 + t.ArgStrings[1].Length();
    });
    GenericBuiltins().SetPlain(kStringBuiltin, [](tskdat2& t) noexcept {
      t.StrAccumulator.Set(t.ArgStrings[1].Str() + "!");
    });
  }
  ~FusedRunTest() override {
    GenericBuiltins() = installed_;
    tskdat2::UseFastLoopForTesting(true);
  }

  // The program loaded, with every register, stack and variable holding a value of its
  // own: A 4, B 7, two numbers and two strings stacked, a return to "out".
  void Load(tskdat2& task, const std::string& program, bool long_jumps) {
    testkit::ScriptAssembler as(long_jumps);
    as.Assemble(program);
    ASSERT_TRUE(task.LoadCompiled(as.File(kRunArea), "test.cod")) << task.LastScriptError;
    start_ = as.Label("main");
    uint8_t* area = task.VariableArea.data();
    for (int v = 0; v < kDoubleCount; ++v) PutF64(area + 8 * v, 2 + v);
    for (int k = 0; k < kBound * kBound; ++k) PutF64(area + kArrayAt + 8 * k, 100 + 1.5 * k);
    for (int s = 0; s < 2; ++s) {
      const std::string text = s == 0 ? "abc" : "Def";
      area[kStringAt + kStringSize * s] = uint8_t(text.size());
      std::copy(text.begin(), text.end(), area + kStringAt + kStringSize * s + 1);
    }
    const int32_t block = task.AllocDynamicBlock(kDynamicAt, 8 * kBound);
    ASSERT_EQ(block, 1);
    for (int k = 0; k < kBound; ++k) PutF64(task.DynamicBlocks[0].Block.data() + 8 * k, 50.25 - k);
    task.NumAccumulator = 4;
    task.NumOperand = 7;
    task.ValueStack[1] = 5;
    task.ValueStack[2] = 3;
    task.ValueStackTop = 2;
    task.ReturnStack[1] = as.Label("out");
    task.ReturnStackTop = 1;
    task.StrAccumulator.Set("s");
    task.StringStack[1].Set("one");
    task.StringStack[2].Set("two");
    task.StringStackTop = 2;
  }

  int32_t start_ = 0;
  GenericBuiltinSet installed_;
};

// Each run of the list, each member of a family and each opcode its groups may take,
// with long and short jumps: the dispatch forms the run where its steps stand, and the
// fast loop, in slices of every size, leaves the machine that the reference's single
// steps leave, which run the program to its end without an error.
TEST_F(FusedRunTest, EveryRunIsFormedFromItsStepsAndAgreesWithTheReference) {
  for (const vm::RunPattern& run : vm::kRunPatterns) {
    std::vector<int> counts;
    int variants = 1;
    for (int i = 0; i < run.step_count; ++i) {
      counts.push_back(Choices(run, run.steps[i]));
      variants *= counts.back();
    }
    for (int member = 0; member < run.members; ++member) {
      for (int variant = 0; variant < variants; ++variant) {
        std::vector<int> choices;
        for (int rest = variant, i = 0; i < run.step_count; ++i) {
          choices.push_back(rest % counts[size_t(i)]);
          rest /= counts[size_t(i)];
        }
        const std::string program = RunProgram(run, member, choices);
        for (const bool long_jumps : {true, false}) {
          SCOPED_TRACE("dispatch code " + std::to_string(run.code + member) +
                       (long_jumps ? ", long jumps:\n" : ", short jumps:\n") + program);
          tskdat2 alone;
          Load(alone, program, long_jumps);
          ASSERT_EQ(alone.DispatchCodeForTesting(start_), run.code + member);
          tskdat2::UseFastLoopForTesting(false);
          ui_.messages.clear();
          int steps = 0;
          while (alone.Running && steps < 100) {
            ++steps;
            ASSERT_TRUE(alone.RunSlice(1).ok) << OnlyMessage();
          }
          ASSERT_EQ(alone.Running, 0);
          for (int budget : {1, 2, 3, 5, 8, 13, 1000}) {
            SCOPED_TRACE("in slices of " + std::to_string(budget));
            tskdat2 fast, reference;
            Load(fast, program, long_jumps);
            Load(reference, program, long_jumps);
            int executed = 0;
            while (fast.Running && executed <= steps) {
              tskdat2::UseFastLoopForTesting(true);
              const tskdat2::SliceResult r = fast.RunSlice(budget);
              tskdat2::UseFastLoopForTesting(false);
              for (int k = 0; k < r.executed; ++k) ASSERT_TRUE(reference.RunSlice(1).ok);
              executed += r.executed;
              ASSERT_TRUE(r.ok) << "after " << executed;
              ASSERT_EQ(MachineImage(fast), MachineImage(reference)) << "after " << executed;
            }
            EXPECT_EQ(executed, steps);
            EXPECT_TRUE(ui_.messages.empty()) << OnlyMessage();
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::script
