/*
 * Translates between opcode numbers and their names through one table built at compile time and
 * indexed by opcode. OpcodeName reads the table directly, while OpcodeFromName searches it from 0
 * upward. Numbers without an instruction keep an empty entry, which both directions treat as
 * having no name.
 */
#include "script/opcodes.h"

#include <array>

namespace vorn::script {
namespace {

// Each name is stored at its enumerator's value, so the order of the assignments does not matter.
// The braces start every entry empty, and gaps such as 47 to 52 stay so. A new opcode needs a line
// here, or its name reads as empty.
constexpr std::array<std::string_view, kLastOpcode + 1> MakeNames() {
  std::array<std::string_view, kLastOpcode + 1> n{};
  n[NOP] = "NOP";
  n[LOAD_VAR] = "LOAD_VAR";
  n[STORE_VAR] = "STORE_VAR";
  n[LOAD_ELEM] = "LOAD_ELEM";
  n[STORE_ELEM] = "STORE_ELEM";
  n[LOAD_CONST] = "LOAD_CONST";
  n[PUSH] = "PUSH";
  n[POP] = "POP";
  n[PUSH_RETURN] = "PUSH_RETURN";
  n[POP_ARG] = "POP_ARG";
  n[MOVE_AB] = "MOVE_AB";
  n[INC] = "INC";
  n[DEC] = "DEC";
  n[NEG] = "NEG";
  n[ADD] = "ADD";
  n[SUB] = "SUB";
  n[MUL] = "MUL";
  n[DIV] = "DIV";
  n[LN] = "LN";
  n[SIN] = "SIN";
  n[COS] = "COS";
  n[TAN] = "TAN";
  n[EXP] = "EXP";
  n[ABS] = "ABS";
  n[ATN] = "ATN";
  n[NOT] = "NOT";
  n[OR] = "OR";
  n[AND] = "AND";
  n[XOR] = "XOR";
  n[CMP_NE] = "CMP_NE";
  n[CMP_GE] = "CMP_GE";
  n[CMP_LE] = "CMP_LE";
  n[CMP_GT] = "CMP_GT";
  n[CMP_LT] = "CMP_LT";
  n[CMP_EQ] = "CMP_EQ";
  n[CALL_BUILTIN] = "CALL_BUILTIN";
  n[JUMP_IF_NOT_POS] = "JUMP_IF_NOT_POS";
  n[JUMP_IF_ZERO] = "JUMP_IF_ZERO";
  n[JUMP] = "JUMP";
  n[RETURN] = "RETURN";
  n[END] = "END";
  n[PRINT_NUM] = "PRINT_NUM";
  n[PRINT_STR] = "PRINT_STR";
  n[LOAD_STR_CONST] = "LOAD_STR_CONST";
  n[STR_TO_ARG] = "STR_TO_ARG";
  n[FPRINT_NUM] = "FPRINT_NUM";
  n[FPRINT_STR] = "FPRINT_STR";
  n[PUSH_STR] = "PUSH_STR";
  n[POP_STR] = "POP_STR";
  n[MOVE_SS2] = "MOVE_SS2";
  n[PRINT_EOL] = "PRINT_EOL";
  n[FPRINT_EOL] = "FPRINT_EOL";
  n[CONCAT] = "CONCAT";
  n[POP_STR_ARG] = "POP_STR_ARG";
  n[STR_NE] = "STR_NE";
  n[STR_GE] = "STR_GE";
  n[STR_LE] = "STR_LE";
  n[STR_GT] = "STR_GT";
  n[STR_LT] = "STR_LT";
  n[STR_EQ] = "STR_EQ";
  n[INT] = "INT";
  n[CHECK_INDEX] = "CHECK_INDEX";
  n[LOAD_DYN] = "LOAD_DYN";
  n[STORE_DYN] = "STORE_DYN";
  n[SET_ARG_DESC] = "SET_ARG_DESC";
  n[LOAD_IND] = "LOAD_IND";
  n[STORE_IND] = "STORE_IND";
  n[VAR_ADDR] = "VAR_ADDR";
  n[DYN_ADDR] = "DYN_ADDR";
  return n;
}

constexpr auto kNames = MakeNames();

}  // namespace

// The bound check comes first because op can reach 255 while the table ends at kLastOpcode, 78.
std::string_view OpcodeName(uint8_t op) {
  return op <= kLastOpcode ? kNames[op] : std::string_view{};
}

int OpcodeFromName(std::string_view name) {
  // An empty name would otherwise match the first gap and return 47.
  if (name.empty()) return -1;
  // The comparison is exact, so "push" does not find PUSH.
  for (int op = 0; op <= kLastOpcode; ++op) {
    if (kNames[size_t(op)] == name) return op;
  }
  return -1;
}

}  // namespace vorn::script
