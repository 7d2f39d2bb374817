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

// What each instruction does, on the registers A and B (numbers), S and S2 (strings),
// the value, string and return stacks, the argument slots, the variable area and the
// program counter; its operands follow the opcode byte. round() rounds halves to even.
enum Opcode : uint8_t {
  NOP = 0,               // nothing
  LOAD_VAR = 1,          // type, size, offset: A := the variable, or S := a string variable
  STORE_VAR = 2,         // type, size, offset: the variable := A (rounded and cut to its type) or S
  LOAD_ELEM = 3,         // type, size, offset: A or S := the element at offset + round(B) × size
  STORE_ELEM = 4,        // type, size, offset: the element at offset + round(B) × size := A or S
  LOAD_CONST = 5,        // value: A := the value
  PUSH = 6,              // push A on the value stack
  POP = 7,               // A := the value stack's top; pop
  PUSH_RETURN = 8,       // push the address after the JUMP that follows, on the return stack
  POP_ARG = 9,           // slot: the number argument slot := the value stack's top; pop
  MOVE_AB = 10,          // B := A
  INC = 11,              // A := A + 1
  DEC = 12,              // A := A - 1
  NEG = 13,              // A := -A
  ADD = 14,              // A := A + B
  SUB = 15,              // A := A - B
  MUL = 16,              // A := A × B
  DIV = 17,              // A := A / B; A unchanged when B is 0
  LN = 18,               // A := the natural logarithm of A, when A > 0
  SIN = 19,              // A := sin A
  COS = 20,              // A := cos A
  TAN = 21,              // A := sin A / cos A, when cos A is not 0
  EXP = 22,              // A := e to the power A
  ABS = 23,              // A := |A|
  ATN = 24,              // A := arctan A
  NOT = 25,              // A := 0 when round(A) is 1, else 1
  OR = 26,               // A := 1 when round(A) or round(B) is 1, else 0
  AND = 27,              // A := 1 when round(A) and round(B) are 1, else 0
  XOR = 28,              // A := round(A) xor round(B), as 64-bit integers
  CMP_NE = 29,           // A := 1 when |A - B| > 1e-8, else 0
  CMP_GE = 30,           // A := 1 when A >= B, else 0
  CMP_LE = 31,           // A := 1 when A <= B, else 0
  CMP_GT = 32,           // A := 1 when A > B, else 0
  CMP_LT = 33,           // A := 1 when A < B, else 0
  CMP_EQ = 34,           // A := 1 when |A - B| < 1e-8, else 0
  CALL_BUILTIN = 35,     // dispatch code: runs that built-in with the argument slots
  JUMP_IF_NOT_POS = 36,  // jump offset: jumps unless A > 0 (4-byte offsets) or A != 0 (2-byte)
  JUMP_IF_ZERO = 37,     // jump offset: jumps when A is 0
  JUMP = 38,             // jump offset: jumps, to the operand's address plus the offset
  RETURN = 39,           // pc := the return stack's top; pop
  END = 40,              // pc := past the last code address: the task stops
  PRINT_NUM = 41,        // type: nothing (a number of PRINT)
  PRINT_STR = 42,        // nothing (a string of PRINT)
  LOAD_STR_CONST = 43,   // pool offset: S := the counted string there in the string pool
  STR_TO_ARG = 44,       // slot: the string argument slot := S
  FPRINT_NUM = 45,       // type: nothing (a number of FPRINT)
  FPRINT_STR = 46,       // nothing (a string of FPRINT)
  PUSH_STR = 53,         // push S on the string stack
  POP_STR = 54,          // S := the string stack's top; pop
  MOVE_SS2 = 55,         // S2 := S
  PRINT_EOL = 56,        // nothing (the end of a PRINT)
  FPRINT_EOL = 57,       // nothing (the end of an FPRINT)
  CONCAT = 59,           // S := S followed by S2, cut to 255 characters
  POP_STR_ARG = 60,      // slot: the string argument slot := the string stack's top; pop
  STR_NE = 61,           // A := 1 when S and S2 differ, else 0
  STR_GE = 62,           // A := 1 when S >= S2 (by character codes, the shorter first), else 0
  STR_LE = 63,           // A := 1 when S <= S2, else 0
  STR_GT = 64,           // A := 1 when S > S2, else 0
  STR_LT = 65,           // A := 1 when S < S2, else 0
  STR_EQ = 66,           // A := 1 when S equals S2, else 0
  INT = 67,              // A := the integer part of A, toward zero
  CHECK_INDEX = 68,      // value (bound), line: an index error unless round(A) >= 1, A <= bound
  // DYNAMIC arrays: offset is their reference variable's; a block is made at its first use.
  LOAD_DYN = 69,      // type, size, offset, block size: A or S := the value at byte round(B)
  STORE_DYN = 70,     // type, size, offset, block size: the value at byte round(B) := A or S
  SET_ARG_DESC = 71,  // slot: pops the slot's element size, then its type, from the value stack
  LOAD_IND = 73,      // type, size: A or S := the value at byte round(A) of the variable area
  STORE_IND = 75,     // type, size: the value at byte round(A) of the variable area := B or S
  VAR_ADDR = 77,      // A := the address of byte round(A) of the variable area (0: none)
  DYN_ADDR = 78,      // offset, block size: A := the address of byte round(A) of a DYNAMIC block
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
