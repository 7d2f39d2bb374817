// The fast loop against the reference executor: programs in the shapes the compiler
// emits (FOR loops, array indexes, expressions, calls), run to their end or to a
// run-time error in slices of many sizes, must leave the same machine behind as
// single steps of the reference.
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vorn::script
