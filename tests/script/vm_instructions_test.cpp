// Every instruction: registers, stacks, slots and memory before, the instruction with
// its operands, and what must hold after.
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/bytes.h"
#include "script/builtin_dispatch.h"
#include "vm_fixture.h"

namespace vorn::script {
namespace {

// One row of the instruction table. `setup` runs after the program is loaded and before its first
// step, so it can write registers, stacks and variable bytes directly; `check` runs once the task
// has stopped. `long_jumps` chooses the code format the assembler writes, which changes jump
// widths and the entry address.
struct InstructionCase {
  std::string name;
  std::string program;
  std::function<void(tskdat2&)> setup;
  std::function<void(tskdat2&)> check;
  bool long_jumps = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of dumping the bytes of the struct.
void PrintTo(const InstructionCase& c, std::ostream* os) {
  *os << c.name;
}

// Writes a text as the machine keeps it: a length byte, then the characters. "hi" at 8 gives 2,
// 'h', 'i' in bytes 8 to 10. Nothing is bounds-checked, so the text must fit the variable area and
// be at most 255 long.
void PutText(tskdat2& t, size_t at, const std::string& s) {
  t.VariableArea[at] = uint8_t(s.size());
  std::memcpy(t.VariableArea.data() + at + 1, s.data(), s.size());
}

// The setup helpers return lambdas that capture by value, because they are called long after the
// helper's own arguments are gone.
auto A(double v) {
  return [v](tskdat2& t) { t.NumAccumulator = v; };
}
auto AB(double a, double b) {
  return [a, b](tskdat2& t) {
    t.NumAccumulator = a;
    t.NumOperand = b;
  };
}
auto SS2(std::string s, std::string s2) {
  return [s, s2](tskdat2& t) {
    t.StrAccumulator.Set(s);
    t.StrOperand.Set(s2);
  };
}
// Compares exactly, without tolerance. An expected value that is not exact must therefore be
// computed the same way the machine does it, and NaN can't be expected here since it never equals
// itself.
auto ExpectA(double v) {
  return [v](tskdat2& t) { EXPECT_EQ(t.NumAccumulator, v); };
}
auto ExpectS(std::string s) {
  return [s](tskdat2& t) { EXPECT_EQ(t.StrAccumulator.Str(), s); };
}
auto Nothing() {
  return [](tskdat2&) {};
}
// A store of `a` with type `type` into offset 0 reads back as `bytes`.
InstructionCase StoreCase(std::string name, uint8_t type, double a, std::vector<uint8_t> bytes) {
  // The operands are type, width and offset; the width follows from the type, so a row gives only
  // the type, the number and the bytes.
  int width = TypeWidth(type);
  return {name, "STORE_VAR " + std::to_string(type) + " " + std::to_string(width) + " 0", A(a),
          [bytes](tskdat2& t) {
            // Only as many bytes as the row lists are compared, lowest byte first.
            std::vector<uint8_t> got(t.VariableArea.begin(),
                                     t.VariableArea.begin() + long(bytes.size()));
            EXPECT_EQ(got, bytes);
          }};
}

// Untouched by the print and unnamed instructions: every register, stack and slot.
void Seed(tskdat2& t) {
  // Arbitrary but distinct values, so that an instruction that touches one of these places shows
  // up. The stacks count from 1: the top is the number of entries, and entry 1 is the first one.
  // Keep the values in step with ExpectSeeded.
  t.NumAccumulator = 1.25;
  t.NumOperand = -3;
  t.StrAccumulator.Set("s");
  t.StrOperand.Set("s2");
  t.ArgNumbers[1] = 9;
  t.ArgStrings[1].Set("arg");
  t.ValueStack[1] = 4;
  t.ValueStackTop = 1;
}
void ExpectSeeded(tskdat2& t) {
  EXPECT_EQ(t.NumAccumulator, 1.25);
  EXPECT_EQ(t.NumOperand, -3);
  EXPECT_EQ(t.StrAccumulator.Str(), "s");
  EXPECT_EQ(t.StrOperand.Str(), "s2");
  EXPECT_EQ(t.ArgNumbers[1], 9);
  EXPECT_EQ(t.ArgStrings[1].Str(), "arg");
  EXPECT_EQ(t.ValueStackTop, 1);
  EXPECT_EQ(t.ReturnStackTop, 0);
  EXPECT_EQ(t.StringStackTop, 0);
}

// Jumps: the path taken leaves 1 (jumped) or 2 (went on) in A.
std::string JumpProgram(const std::string& jump) {
  // Both paths overwrite A, so the result tells only which way the jump went, whatever the setup
  // left there. The `taken` path needs no END: the task also stops when it runs off the end of the
  // code.
  return jump + " taken\nLOAD_CONST 2\nEND\ntaken:\nLOAD_CONST 1\n";
}

// Loads and stores of every type, and of array elements.
void AddVariableCases(std::vector<InstructionCase>& c) {
  c.push_back({"NOP", "NOP", Seed, ExpectSeeded});
  // Loads of every type.
  c.push_back({"LOAD_VAR_double", "LOAD_VAR 0 8 8",
               [](tskdat2& t) { PutF64(t.VariableArea.data() + 8, 2.5); }, ExpectA(2.5)});
  c.push_back({"LOAD_VAR_string", "LOAD_VAR 1 5 8", [](tskdat2& t) { PutText(t, 8, "hi"); },
               [](tskdat2& t) {
                 EXPECT_EQ(t.StrAccumulator.Str(), "hi");
                 // The width 5 covers the length byte and four characters. The whole slot is
                 // compared, including the two bytes after "hi".
                 EXPECT_EQ(std::memcmp(t.StrAccumulator.bytes.data(), t.VariableArea.data() + 8, 5),
                           0);
               }});
  c.push_back({"LOAD_VAR_int16", "LOAD_VAR 2 2 4",
               [](tskdat2& t) { PutI16(t.VariableArea.data() + 4, -2); }, ExpectA(-2)});
  c.push_back({"LOAD_VAR_byte", "LOAD_VAR 3 1 4", [](tskdat2& t) { t.VariableArea[4] = 200; },
               ExpectA(200)});
  c.push_back({"LOAD_VAR_int32", "LOAD_VAR 4 4 4",
               [](tskdat2& t) { PutI32(t.VariableArea.data() + 4, -70000); }, ExpectA(-70000)});
  c.push_back({"LOAD_VAR_single", "LOAD_VAR 5 4 4",
               [](tskdat2& t) { PutF32(t.VariableArea.data() + 4, 1.5f); }, ExpectA(1.5)});
  c.push_back({"LOAD_VAR_object", "LOAD_VAR 6 4 4",
               [](tskdat2& t) { PutI32(t.VariableArea.data() + 4, 12345); }, ExpectA(12345)});
  // Stores: rounding halves to even and two's-complement cuts.
  c.push_back(StoreCase("STORE_VAR_double", 0, -0.5, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}));
  // 2.5 goes to 2 and 3.5 to 4, both to the even neighbour; -2.5 goes to -2, which is 0xFFFE and
  // so FE FF in memory.
  c.push_back(StoreCase("STORE_VAR_int16_2_5", 2, 2.5, {2, 0}));
  c.push_back(StoreCase("STORE_VAR_int16_3_5", 2, 3.5, {4, 0}));
  c.push_back(StoreCase("STORE_VAR_int16_3_7", 2, 3.7, {4, 0}));
  c.push_back(StoreCase("STORE_VAR_int16_minus_2_5", 2, -2.5, {0xFE, 0xFF}));
  // 40000 is 0x9C40. It doesn't fit a signed 16-bit number, but its low 16 bits are stored
  // unchanged rather than clamped to 32767.
  c.push_back(StoreCase("STORE_VAR_int16_cut", 2, 40000, {0x40, 0x9C}));
  // NaN and numbers far outside the integer range store 0 and don't fail the step.
  c.push_back(StoreCase("STORE_VAR_int16_nan", 2, NAN, {0, 0}));
  c.push_back(StoreCase("STORE_VAR_int16_huge", 2, 1e300, {0, 0}));
  c.push_back(StoreCase("STORE_VAR_byte_cut", 3, 257, {1}));
  c.push_back(StoreCase("STORE_VAR_byte_negative", 3, -1, {0xFF}));
  c.push_back(StoreCase("STORE_VAR_int32_cut", 4, 2147483648.0, {0, 0, 0, 0x80}));
  c.push_back(StoreCase("STORE_VAR_single", 5, 0.1, {0xCD, 0xCC, 0xCC, 0x3D}));
  // Singles don't wrap or become 0: a number too large for the type is stored as positive
  // infinity, 0x7F800000.
  c.push_back(StoreCase("STORE_VAR_single_overflow", 5, 1e300, {0, 0, 0x80, 0x7F}));
  c.push_back(StoreCase("STORE_VAR_object", 6, 7.5, {8, 0, 0, 0}));
  // Width 4 leaves room for the length byte and three characters, so "hello" is stored as 3, 'h',
  // 'e', 'l' in bytes 2 to 5. Byte 6 belongs to the next variable and must stay 0.
  c.push_back({"STORE_VAR_string_clamps_length", "STORE_VAR 1 4 2",
               [](tskdat2& t) { t.StrAccumulator.Set("hello"); },
               [](tskdat2& t) {
                 EXPECT_EQ(t.VariableArea[2], 3);
                 EXPECT_EQ(std::string(t.VariableArea.begin() + 3, t.VariableArea.begin() + 6),
                           "hel");
                 EXPECT_EQ(t.VariableArea[6], 0);
               }});
  c.push_back({"STORE_VAR_string_fits", "STORE_VAR 1 6 2",
               [](tskdat2& t) { t.StrAccumulator.Set("hey"); },
               [](tskdat2& t) {
                 EXPECT_EQ(t.VariableArea[2], 3);
                 EXPECT_EQ(t.VariableArea[5], 'y');
               }});
  // Elements: offset + round(B) × size.
  c.push_back({"LOAD_ELEM", "LOAD_ELEM 0 8 8",
               [](tskdat2& t) {
                 // B is 2.4 and rounds to element 2, so the address is 8 + 2 × 8 = 24.
                 PutF64(t.VariableArea.data() + 24, 7);
                 t.NumOperand = 2.4;
               },
               ExpectA(7)});
  c.push_back({"STORE_ELEM", "STORE_ELEM 2 2 0", AB(-5, 3),
               [](tskdat2& t) { EXPECT_EQ(GetI16(t.VariableArea.data() + 6), -5); }});
  // Element 1 of width 4 starts at byte 4: the length is there, 'a' in byte 5 and 'b' in byte 6.
  c.push_back({"STORE_ELEM_string", "STORE_ELEM 1 4 0",
               [](tskdat2& t) {
                 t.StrAccumulator.Set("ab");
                 t.NumOperand = 1;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.VariableArea[4], 2);
                 EXPECT_EQ(t.VariableArea[6], 'b');
               }});
}

// Constants, the stack, arguments, arithmetic, logic and comparisons.
void AddStackAndNumberCases(std::vector<InstructionCase>& c) {
  c.push_back({"LOAD_CONST", "LOAD_CONST -1.5e10", Nothing(), ExpectA(-1.5e10)});
  c.push_back({"PUSH", "PUSH", A(3), [](tskdat2& t) {
                 EXPECT_EQ(t.ValueStackTop, 1);
                 EXPECT_EQ(t.ValueStack[1], 3);
               }});
  c.push_back({"POP", "POP",
               [](tskdat2& t) {
                 t.ValueStack[1] = 8;
                 t.ValueStack[2] = 9;
                 t.ValueStackTop = 2;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.NumAccumulator, 9);
                 EXPECT_EQ(t.ValueStackTop, 1);
               }});
  // The saved address is that of the instruction after the following jump, not of the jump itself.
  // The code starts at 7, PUSH_RETURN takes one byte, the jump's code one and its long target
  // four, which gives 13. A call is therefore always this pair, in this order.
  c.push_back({"PUSH_RETURN_long", "PUSH_RETURN\nJUMP 4", Nothing(), [](tskdat2& t) {
                 EXPECT_EQ(t.ReturnStackTop, 1);
                 EXPECT_EQ(t.ReturnStack[1], 13);  // 7 + 1 + 1 + 4
               }});
  c.push_back({"PUSH_RETURN_short", "PUSH_RETURN\nJUMP 2", Nothing(),
               [](tskdat2& t) {
                 EXPECT_EQ(t.ReturnStackTop, 1);
                 EXPECT_EQ(t.ReturnStack[1], 9);  // 5 + 1 + 1 + 2
               },
               false});
  c.push_back({"POP_ARG", "POP_ARG 3",
               [](tskdat2& t) {
                 t.ValueStack[1] = 42;
                 t.ValueStackTop = 1;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.ArgNumbers[3], 42);
                 EXPECT_EQ(t.ValueStackTop, 0);
               }});
  c.push_back({"MOVE_AB", "MOVE_AB", AB(4, 1), [](tskdat2& t) { EXPECT_EQ(t.NumOperand, 4); }});
  c.push_back({"INC", "INC", A(4), ExpectA(5)});
  c.push_back({"DEC", "DEC", A(4), ExpectA(3)});
  c.push_back({"NEG", "NEG", A(4), ExpectA(-4)});
  c.push_back({"ADD", "ADD", AB(4, 1.5), ExpectA(5.5)});
  c.push_back({"SUB", "SUB", AB(2, 3), ExpectA(-1)});
  c.push_back({"MUL", "MUL", AB(2, 3), ExpectA(6)});
  c.push_back({"DIV", "DIV", AB(8, 2), ExpectA(4)});
  // Dividing by zero leaves A as it was and is no run-time error; LN does the same for zero and
  // negative numbers below.
  c.push_back({"DIV_by_zero", "DIV", AB(8, 0), ExpectA(8)});
  // The expectation repeats the calculation instead of saying 2, because the comparison is exact
  // and the round trip through exp and log may be off in the last bit.
  c.push_back({"LN", "LN", A(std::exp(2.0)), ExpectA(std::log(std::exp(2.0)))});
  c.push_back({"LN_of_negative", "LN", A(-1), ExpectA(-1)});
  c.push_back({"LN_of_zero", "LN", A(0), ExpectA(0)});
  c.push_back({"SIN", "SIN", A(0.5), ExpectA(std::sin(0.5))});
  c.push_back({"COS", "COS", A(0.5), ExpectA(std::cos(0.5))});
  c.push_back({"TAN", "TAN", A(0.5), ExpectA(std::sin(0.5) / std::cos(0.5))});
  c.push_back({"EXP", "EXP", A(1), ExpectA(std::exp(1.0))});
  c.push_back({"ABS", "ABS", A(-2), ExpectA(2)});
  c.push_back({"ATN", "ATN", A(1), ExpectA(std::atan(1.0))});
  // Logic works on rounded values: 0.6 rounds to 1 and counts as true, while 2 counts as false,
  // and so does NaN. That is why OR of 2 and 0 gives 0 below.
  c.push_back({"NOT_0_6", "NOT", A(0.6), ExpectA(0)});
  c.push_back({"NOT_2", "NOT", A(2), ExpectA(1)});
  c.push_back({"NOT_nan", "NOT", A(NAN), ExpectA(1)});
  c.push_back({"OR", "OR", AB(0, 1), ExpectA(1)});
  c.push_back({"OR_false", "OR", AB(2, 0), ExpectA(0)});
  c.push_back({"AND_2_1", "AND", AB(2, 1), ExpectA(0)});
  c.push_back({"AND", "AND", AB(1.4, 0.6), ExpectA(1)});
  // Unlike OR, this works on the bits of the whole number: 110 xor 011 is 101, so 6 and 3 give 5.
  c.push_back({"XOR", "XOR", AB(6, 3), ExpectA(5)});
  // Numbers are compared with a tolerance of 1e-8: a difference of 5e-9 counts as equal, 2e-8 as
  // different.
  c.push_back({"CMP_NE_5e-9", "CMP_NE", AB(1 + 5e-9, 1), ExpectA(0)});
  c.push_back({"CMP_EQ_5e-9", "CMP_EQ", AB(1 + 5e-9, 1), ExpectA(1)});
  c.push_back({"CMP_NE_2e-8", "CMP_NE", AB(1 + 2e-8, 1), ExpectA(1)});
  c.push_back({"CMP_EQ_2e-8", "CMP_EQ", AB(1 + 2e-8, 1), ExpectA(0)});
  // At a difference of exactly 1e-8 both CMP_NE and CMP_EQ give 0, so neither may be replaced by
  // the negation of the other. B is 0 here to keep the subtraction free of rounding.
  c.push_back({"CMP_NE_exactly_1e-8", "CMP_NE", AB(1e-8, 0), ExpectA(0)});
  c.push_back({"CMP_EQ_exactly_1e-8", "CMP_EQ", AB(1e-8, 0), ExpectA(0)});
  c.push_back({"CMP_GE", "CMP_GE", AB(2, 2), ExpectA(1)});
  c.push_back({"CMP_LE", "CMP_LE", AB(3, 2), ExpectA(0)});
  c.push_back({"CMP_GT", "CMP_GT", AB(3, 2), ExpectA(1)});
  c.push_back({"CMP_LT", "CMP_LT", AB(2, 2), ExpectA(0)});
}

// Jumps, returns, the end, and the print instructions that only skip their bytes.
void AddFlowCases(std::vector<InstructionCase>& c) {
  c.push_back({"JUMP_IF_NOT_POS_long_minus_1", JumpProgram("JUMP_IF_NOT_POS"), A(-1), ExpectA(1)});
  c.push_back({"JUMP_IF_NOT_POS_long_0", JumpProgram("JUMP_IF_NOT_POS"), A(0), ExpectA(1)});
  c.push_back({"JUMP_IF_NOT_POS_long_1", JumpProgram("JUMP_IF_NOT_POS"), A(1), ExpectA(2)});
  // The two formats differ for negative numbers: with long jumps -1 jumps, with short jumps it
  // goes on, while 0 jumps in both. Merging the two forms would change how short-jump scripts
  // branch.
  c.push_back(
      {"JUMP_IF_NOT_POS_short_minus_1", JumpProgram("JUMP_IF_NOT_POS"), A(-1), ExpectA(2), false});
  c.push_back({"JUMP_IF_NOT_POS_short_0", JumpProgram("JUMP_IF_NOT_POS"), A(0), ExpectA(1), false});
  c.push_back({"JUMP_IF_ZERO_0", JumpProgram("JUMP_IF_ZERO"), A(0), ExpectA(1)});
  // The test is made on the unrounded value: 0.5 would round to 0, yet it doesn't jump.
  c.push_back({"JUMP_IF_ZERO_half", JumpProgram("JUMP_IF_ZERO"), A(0.5), ExpectA(2)});
  c.push_back({"JUMP_IF_ZERO_short", JumpProgram("JUMP_IF_ZERO"), A(0), ExpectA(1), false});
  c.push_back({"JUMP", JumpProgram("JUMP"), Nothing(), ExpectA(1)});
  c.push_back({"JUMP_short", JumpProgram("JUMP"), Nothing(), ExpectA(1), false});
  // B holding 4 proves that the subroutine ran, and A holding 5 proves that RETURN came back to
  // the instruction after the jump. The END keeps the main path from running into the subroutine a
  // second time.
  c.push_back({"RETURN",
               "PUSH_RETURN\nJUMP sub\nLOAD_CONST 5\nEND\nsub:\nLOAD_CONST 4\nMOVE_AB\nRETURN",
               Nothing(), [](tskdat2& t) {
                 EXPECT_EQ(t.NumAccumulator, 5);
                 EXPECT_EQ(t.NumOperand, 4);
                 EXPECT_EQ(t.ReturnStackTop, 0);
               }});
  // END moves pc just past the last code byte, which stops the task, so the LOAD_CONST after it
  // must not run.
  c.push_back({"END", "END\nLOAD_CONST 9", A(1), [](tskdat2& t) {
                 EXPECT_EQ(t.NumAccumulator, 1);
                 EXPECT_EQ(t.pc, t.LastCodeAddress + 1);
               }});
  for (const char* print :
       {"PRINT_NUM 0", "PRINT_STR", "FPRINT_NUM 1", "FPRINT_STR", "PRINT_EOL", "FPRINT_EOL"}) {
    // The test is named after the instruction alone, without its operand.
    std::string name = print;
    name = name.substr(0, name.find(' '));
    c.push_back({name, std::string(print) + "\nLOAD_VAR 0 8 0", Seed, [](tskdat2& t) {
                   // The type byte was consumed: the next instruction ran as itself.
                   EXPECT_EQ(t.NumAccumulator, 0);
                   // The LOAD_VAR read 0 from the zeroed variables and so replaced the seeded A.
                   // Putting 1.25 back lets ExpectSeeded check everything else.
                   t.NumAccumulator = 1.25;
                   ExpectSeeded(t);
                 }});
  }
}

// Text constants, the text stack and arguments, and comparisons of texts.
void AddStringCases(std::vector<InstructionCase>& c) {
  // The second constant is found only if the first one is skipped by its exact length; it then
  // replaces the first.
  c.push_back({"LOAD_STR_CONST", "LOAD_STR_CONST \"x\"\nLOAD_STR_CONST \"abc\"", Nothing(),
               ExpectS("abc")});
  c.push_back({"STR_TO_ARG", "STR_TO_ARG 7", SS2("q", ""),
               [](tskdat2& t) { EXPECT_EQ(t.ArgStrings[7].Str(), "q"); }});
  c.push_back({"PUSH_STR", "PUSH_STR", SS2("pushed", ""), [](tskdat2& t) {
                 EXPECT_EQ(t.StringStackTop, 1);
                 EXPECT_EQ(t.StringStack[1].Str(), "pushed");
               }});
  c.push_back({"POP_STR", "POP_STR",
               [](tskdat2& t) {
                 t.StringStack[1].Set("top");
                 t.StringStackTop = 1;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.StrAccumulator.Str(), "top");
                 EXPECT_EQ(t.StringStackTop, 0);
               }});
  c.push_back({"MOVE_SS2", "MOVE_SS2", SS2("from", "to"),
               [](tskdat2& t) { EXPECT_EQ(t.StrOperand.Str(), "from"); }});
  c.push_back({"CONCAT", "CONCAT", SS2("ab", "cd"), ExpectS("abcd")});
  // A text holds at most 255 characters, the most its length byte can count: all 200 of the left
  // text stay and 55 of the right one follow.
  c.push_back({"CONCAT_cut_to_255", "CONCAT", SS2(std::string(200, 'x'), std::string(100, 'y')),
               ExpectS(std::string(200, 'x') + std::string(55, 'y'))});
  c.push_back({"POP_STR_ARG", "POP_STR_ARG 2",
               [](tskdat2& t) {
                 t.StringStack[1].Set("arg");
                 t.StringStackTop = 1;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.ArgStrings[2].Str(), "arg");
                 EXPECT_EQ(t.StringStackTop, 0);
               }});
  c.push_back({"STR_NE_length", "STR_NE", SS2("ab", "abc"), ExpectA(1)});
  c.push_back({"STR_NE_same", "STR_NE", SS2("ab", "ab"), ExpectA(0)});
  c.push_back({"STR_EQ", "STR_EQ", SS2("ab", "ab"), ExpectA(1)});
  c.push_back({"STR_EQ_case", "STR_EQ", SS2("ab", "aB"), ExpectA(0)});
  c.push_back({"STR_LT_prefix", "STR_LT", SS2("AB", "ABC"), ExpectA(1)});
  c.push_back({"STR_LT_b_a", "STR_LT", SS2("b", "a"), ExpectA(0)});
  // Texts are ordered by character code, without folding case: 'a' is 97 and 'A' is 65, so "a" is
  // the greater.
  c.push_back({"STR_LT_case", "STR_LT", SS2("a", "A"), ExpectA(0)});
  c.push_back({"STR_GT", "STR_GT", SS2("a", "A"), ExpectA(1)});
  c.push_back({"STR_GE", "STR_GE", SS2("AB", "AB"), ExpectA(1)});
  c.push_back({"STR_LE", "STR_LE", SS2("ABC", "AB"), ExpectA(0)});
  // Characters compare as unsigned bytes: 0xE9 is 233 and stands above 'z' at 122. As signed chars
  // it would be negative and sort first.
  c.push_back({"STR_GT_high_bytes", "STR_GT", SS2("\xE9", "z"), ExpectA(1)});
}

// Indices, dynamic blocks, references and addresses; unnamed codes do nothing.
void AddAddressCases(std::vector<InstructionCase>& c) {
  // INT cuts toward zero; rounding down would give -3.
  c.push_back({"INT", "INT", A(-2.7), ExpectA(-2)});
  // The bound itself is still a valid index, and the check leaves A alone, so the index can be
  // used right afterwards.
  c.push_back({"CHECK_INDEX_passes", "CHECK_INDEX 10 1", A(10), [](tskdat2& t) {
                 EXPECT_EQ(t.IndexBound, 10);
                 EXPECT_EQ(t.NumAccumulator, 10);
               }});
  // The operands are type, width, slot offset and block size. The first use creates the block,
  // zeroed, and writes its number into the slot. Numbers count from 1, so 0 in a slot means that
  // there is no block yet.
  c.push_back({"LOAD_DYN_first_use", "LOAD_DYN 0 8 0 80", AB(3, 16), [](tskdat2& t) {
                 EXPECT_EQ(t.NumAccumulator, 0);
                 ASSERT_EQ(t.DynamicBlocks.size(), 1u);
                 EXPECT_EQ(t.DynamicBlocks[0].Size, 80);
                 EXPECT_EQ(t.DynamicBlocks[0].Offset, 0);
                 EXPECT_EQ(GetI32(t.VariableArea.data()), 1);
               }});
  // B is a byte offset into the block here, not an element number as in LOAD_ELEM: 6 addresses
  // byte 6. -3.5 is stored as -4, LOAD_CONST clears A so that the load has to bring it back, and
  // the last load, of type 6, leaves A alone. All three accesses share one block.
  c.push_back({"STORE_DYN_then_LOAD_DYN",
               "STORE_DYN 2 2 4 20\nLOAD_CONST 0\nLOAD_DYN 2 2 4 20\nLOAD_DYN 6 4 4 20",
               AB(-3.5, 6), [](tskdat2& t) {
                 EXPECT_EQ(t.NumAccumulator, -4);
                 ASSERT_EQ(t.DynamicBlocks.size(), 1u);
                 EXPECT_EQ(GetI16(t.DynamicBlocks[0].Block.data() + 6), -4);
               }});
  // Width 3 holds the length and two characters, so "xyz" becomes 2, 'x', 'y' in bytes 6 to 8, the
  // last three of the 9-byte block.
  c.push_back({"STORE_DYN_string", "STORE_DYN 1 3 0 9",
               [](tskdat2& t) {
                 t.StrAccumulator.Set("xyz");
                 t.NumOperand = 6;
               },
               [](tskdat2& t) {
                 ASSERT_EQ(t.DynamicBlocks.size(), 1u);
                 EXPECT_EQ(t.DynamicBlocks[0].Block[6], 2);
                 EXPECT_EQ(t.DynamicBlocks[0].Block[8], 'y');
               }});
  // The type is pushed first and the size second, so the size comes off the stack first. Swapping
  // the pushes would swap the two descriptions.
  c.push_back({"SET_ARG_DESC", "SET_ARG_DESC 4",
               [](tskdat2& t) {
                 t.ValueStack[1] = 1;    // type
                 t.ValueStack[2] = 251;  // size
                 t.ValueStackTop = 2;
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.ArgTypes[4], 1);
                 EXPECT_EQ(t.ArgSizes[4], 251);
                 EXPECT_EQ(t.ValueStackTop, 0);
               }});
  c.push_back({"LOAD_IND", "LOAD_IND 4 4",
               [](tskdat2& t) {
                 PutI32(t.VariableArea.data() + 12, 77);
                 t.NumAccumulator = 12;
               },
               ExpectA(77)});
  // An indirect load of type 6 leaves the address 12 in A, although LOAD_VAR does read that type.
  c.push_back({"LOAD_IND_object_does_nothing", "LOAD_IND 6 4",
               [](tskdat2& t) {
                 PutI32(t.VariableArea.data() + 12, 77);
                 t.NumAccumulator = 12;
               },
               ExpectA(12)});
  // A holds the target address, so the number has to come from B; a text comes from the text
  // accumulator instead.
  c.push_back({"STORE_IND_number_from_B", "STORE_IND 0 8", AB(16, 2.25),
               [](tskdat2& t) { EXPECT_EQ(GetF64(t.VariableArea.data() + 16), 2.25); }});
  c.push_back({"STORE_IND_string", "STORE_IND 1 4",
               [](tskdat2& t) {
                 t.NumAccumulator = 20;
                 t.StrAccumulator.Set("ok");
               },
               [](tskdat2& t) {
                 EXPECT_EQ(t.VariableArea[20], 2);
                 EXPECT_EQ(t.VariableArea[22], 'k');
               }});
  // The reference is checked through ResolveReference rather than by its number, so the encoding
  // may change. The span runs from byte 5 to the end of the variable area.
  c.push_back({"VAR_ADDR", "VAR_ADDR", A(5), [](tskdat2& t) {
                 std::span<uint8_t> bytes = t.ResolveReference(t.NumAccumulator);
                 EXPECT_EQ(bytes.data(), t.VariableArea.data() + 5);
                 EXPECT_EQ(bytes.size(), t.VariableArea.size() - 5);
               }});
  c.push_back({"VAR_ADDR_negative", "VAR_ADDR", A(-1), ExpectA(0)});
  // The block of 40 bytes is created on this first use, and the reference to byte 10 reaches only
  // to the block's end, which leaves 30 bytes.
  c.push_back({"DYN_ADDR", "DYN_ADDR 8 40", A(10), [](tskdat2& t) {
                 ASSERT_EQ(t.DynamicBlocks.size(), 1u);
                 std::span<uint8_t> bytes = t.ResolveReference(t.NumAccumulator);
                 EXPECT_EQ(bytes.data(), t.DynamicBlocks[0].Block.data() + 10);
                 EXPECT_EQ(bytes.size(), 30u);
               }});
  // These codes take no operands and change nothing. Giving one of them a meaning requires
  // removing it from this list.
  for (int op : {47, 48, 49, 50, 51, 52, 58, 72, 74, 76, 79, 200, 255}) {
    c.push_back(
        {"unnamed_" + std::to_string(op), ".byte " + std::to_string(op), Seed, ExpectSeeded});
  }
}

std::vector<InstructionCase> Cases() {
  std::vector<InstructionCase> c;
  AddVariableCases(c);
  AddStackAndNumberCases(c);
  AddFlowCases(c);
  AddStringCases(c);
  AddAddressCases(c);
  return c;
}

// Each case through the fast loop and through the reference executor alone.
class InstructionTest : public VmTest,
                        public ::testing::WithParamInterface<std::tuple<InstructionCase, bool>> {
 protected:
  // The switch is static and outlives the test, so the fast loop is turned on again here, also
  // after a failed assertion.
  void TearDown() override { tskdat2::UseFastLoopForTesting(true); }
};

TEST_P(InstructionTest, RegistersAndMemoryAfter) {
  const auto& [c, fast] = GetParam();
  tskdat2::UseFastLoopForTesting(fast);
  tskdat2 task;
  LoadProgram(task, c.program, 64, c.long_jumps);
  c.setup(task);
  // A step must not fail, and Running must be 0 afterwards: StepToEnd also returns when its step
  // limit is reached, which alone would look like success.
  EXPECT_EQ(StepToEnd(task), 0);
  EXPECT_EQ(task.Running, 0);
  EXPECT_EQ(OnlyMessage(), "");
  c.check(task);
}

INSTANTIATE_TEST_SUITE_P(
    EveryInstruction, InstructionTest,
    ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<InstructionCase, bool>>& param) {
      std::string n =
          std::get<0>(param.param).name + (std::get<1>(param.param) ? "" : "_reference");
      for (char& ch : n) {
        // GoogleTest allows only letters, digits and underscores in these names, so "CMP_NE_5e-9"
        // becomes "CMP_NE_5e_9". Names must still be unique after this replacement.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// The values of column variables (negative offsets) live in the value array, and a
// store also writes the value as text into the results column.
class ColumnTask : public tskdat2 {
 public:
  // Column and text of each write, in the order of the stores.
  std::vector<std::pair<int32_t, std::string>> written;

 protected:
  void WriteColumnText(int32_t column, const std::string& text) override {
    written.emplace_back(column, text);
  }
};

TEST_F(VmTest, ColumnVariablesUseTheValueArray) {
  ColumnTask task;
  // Offset -n stands for column n, kept at index n - 1: -1 reads 4 from values[0], INC makes it 5,
  // and -2 stores that in values[1].
  LoadProgram(task, "LOAD_VAR 0 8 -1\nINC\nSTORE_VAR 2 2 -2\nLOAD_CONST 12.6\nSTORE_VAR 0 8 -3");
  std::vector<double> values = {4, 0, 0};
  // The task works on this vector's own memory, as the checks below read the results from it, so
  // the vector must stay alive and unresized while the task runs.
  task.ValueArray = values;
  EXPECT_EQ(StepToEnd(task), 0);
  EXPECT_EQ(values[1], 5);
  EXPECT_EQ(values[2], 12.6);
  ASSERT_EQ(task.written.size(), 2u);
  EXPECT_EQ(task.written[0], std::make_pair(2, std::string("5")));
  // The value array keeps 12.6 while the column text is the rounded number, so the text can't be
  // used to recover the value.
  EXPECT_EQ(task.written[1], std::make_pair(3, std::string("13")));
}

TEST_F(VmTest, ColumnVariablesOutsideTheValueArrayOrWithoutOneFail) {
  for (bool with_array : {true, false}) {
    // The recorder is shared by both rounds; without clearing it, OnlyMessage would return its
    // marker for several messages in the second one.
    ui_.messages.clear();
    ColumnTask task;
    // Offset -4 needs a fourth value, one more than the array of the first round has.
    LoadProgram(task, "LOAD_VAR 0 8 -4");
    std::vector<double> values = {1, 2, 3};
    if (with_array) task.ValueArray = values;
    EXPECT_EQ(StepToEnd(task), 1);
    EXPECT_EQ(OnlyMessage(), kBadAddressText);
  }
}

TEST_F(VmTest, BuiltinCallRunsTheHandlerOfItsDispatchByte) {
  // The text "four" reaches the handler as argument 1 and its length 4 becomes A; INC then makes
  // it 5. The final call to 243, for which this test sets no handler, must neither fail nor change
  // A.
  GenericBuiltins().Set(104, [](tskdat2& t) {
    t.NumAccumulator = t.ArgStrings[1].Length();
    EXPECT_EQ(t.GetByte(t.pc), 104);  // pc stands on the dispatch byte meanwhile
  });
  tskdat2 task;
  LoadProgram(task,
              "LOAD_STR_CONST \"four\"\nPUSH_STR\nPOP_STR_ARG 1\nCALL_BUILTIN 104\nINC\n"
              "CALL_BUILTIN 243");
  EXPECT_EQ(StepToEnd(task), 0);
  EXPECT_EQ(task.NumAccumulator, 5);
  // The handler table outlives this test, so the entry is cleared for the tests that follow.
  GenericBuiltins().Set(104, nullptr);
}

}  // namespace
}  // namespace vorn::script
