#pragma once
// The instruction set of compiled scripts: opcode numbers, names and operand
// lengths, shared by the compiler, the virtual machine and the tools that read code.
#include <cstdint>
#include <string_view>

namespace vorn::script {

// Type codes of script variables, as instruction operands and argument descriptors carry them.
enum TypeCode : uint8_t {
  kTypeDouble = 0,
  kTypeString = 1,
  kTypeInt16 = 2,
  kTypeByte = 3,
  kTypeInt32 = 4,
  kTypeSingle = 5,
  kTypeObject = 6,
};

// Bytes a value of the type occupies (strings: their declared element size).
constexpr uint8_t TypeWidth(uint8_t type) {
  switch (type) {
    case kTypeDouble:
      return 8;
    case kTypeInt16:
      return 2;
    case kTypeByte:
      return 1;
    case kTypeInt32:
    case kTypeSingle:
    case kTypeObject:
      return 4;
    default:
      return 0;
  }
}

enum Opcode : uint8_t {
  NOP = 0,
  LOAD_VAR = 1,    // type, size, offset
  STORE_VAR = 2,   // type, size, offset
  LOAD_ELEM = 3,   // type, size, offset
  STORE_ELEM = 4,  // type, size, offset
  LOAD_CONST = 5,  // value
  PUSH = 6,
  POP = 7,
  PUSH_RETURN = 8,
  POP_ARG = 9,  // slot
  MOVE_AB = 10,
  INC = 11,
  DEC = 12,
  NEG = 13,
  ADD = 14,
  SUB = 15,
  MUL = 16,
  DIV = 17,
  LN = 18,
  SIN = 19,
  COS = 20,
  TAN = 21,
  EXP = 22,
  ABS = 23,
  ATN = 24,
  NOT = 25,
  OR = 26,
  AND = 27,
  XOR = 28,
  CMP_NE = 29,
  CMP_GE = 30,
  CMP_LE = 31,
  CMP_GT = 32,
  CMP_LT = 33,
  CMP_EQ = 34,
  CALL_BUILTIN = 35,     // dispatch code
  JUMP_IF_NOT_POS = 36,  // jump offset
  JUMP_IF_ZERO = 37,     // jump offset
  JUMP = 38,             // jump offset
  RETURN = 39,
  END = 40,
  PRINT_NUM = 41,  // type
  PRINT_STR = 42,
  LOAD_STR_CONST = 43,  // pool offset
  STR_TO_ARG = 44,      // slot
  FPRINT_NUM = 45,      // type
  FPRINT_STR = 46,
  PUSH_STR = 53,
  POP_STR = 54,
  MOVE_SS2 = 55,
  PRINT_EOL = 56,
  FPRINT_EOL = 57,
  CONCAT = 59,
  POP_STR_ARG = 60,  // slot
  STR_NE = 61,
  STR_GE = 62,
  STR_LE = 63,
  STR_GT = 64,
  STR_LT = 65,
  STR_EQ = 66,
  INT = 67,
  CHECK_INDEX = 68,   // value (bound), line
  LOAD_DYN = 69,      // type, size, offset, block size
  STORE_DYN = 70,     // type, size, offset, block size
  SET_ARG_DESC = 71,  // slot
  LOAD_IND = 73,      // type, size
  STORE_IND = 75,     // type, size
  VAR_ADDR = 77,
  DYN_ADDR = 78,  // offset, block size
};

constexpr int kLastOpcode = DYN_ADDR;

// Jump offset widths that the format byte selects.
constexpr int16_t kShortJumpWidth = 2;
constexpr int16_t kLongJumpWidth = 4;

// Bytes of operands that follow the opcode; jump operands take `jump_width`.
// Opcodes without a name (47-52, 58, 72, 74, 76, 79-255) take none.
constexpr int OperandLength(uint8_t op, int jump_width) {
  switch (op) {
    case LOAD_VAR:
    case STORE_VAR:
    case LOAD_ELEM:
    case STORE_ELEM:
      return 4;  // type, size, int16 offset
    case LOAD_CONST:
      return 8;
    case POP_ARG:
    case CALL_BUILTIN:
    case PRINT_NUM:
    case STR_TO_ARG:
    case FPRINT_NUM:
    case POP_STR_ARG:
    case SET_ARG_DESC:
      return 1;
    case JUMP_IF_NOT_POS:
    case JUMP_IF_ZERO:
    case JUMP:
      return jump_width;
    case LOAD_STR_CONST:
      return 2;
    case CHECK_INDEX:
      return 10;  // double bound, int16 line
    case LOAD_DYN:
    case STORE_DYN:
      return 8;  // type, size, int16 offset, two 16-bit words of block size
    case LOAD_IND:
    case STORE_IND:
      return 2;  // type, size
    case DYN_ADDR:
      return 6;  // int16 offset, two 16-bit words of block size
    default:
      return 0;
  }
}

// The instruction's name, or an empty text for the opcodes that have none.
std::string_view OpcodeName(uint8_t op);
// The opcode of a name; -1 when no instruction has it.
int OpcodeFromName(std::string_view name);

}  // namespace vorn::script
