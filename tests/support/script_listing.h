/*
 * Turns compiled script bytes back into text that a test can compare line by line. ListInstruction
 * decodes one instruction and reports where the next begins; the two list functions start after
 * the entry jump and follow that address until the code ends. Operands are formatted by a switch
 * on the opcode, while the step to the next instruction comes from OperandLength, so the two must
 * agree on each layout. Jumps are read with four-byte offsets throughout.
 */
#pragma once
// A readable listing of compiled script code for tests: one text per instruction,
// "NAME operands", jump targets as absolute addresses ("JUMP @12"), string constants
// with their text from the pool ("LOAD_STR_CONST \"abc\"").
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script/codfile.h"
#include "script/opcodes.h"

namespace vorn::testkit {

inline std::string NumberText(double v) {
  char buf[64];
  // Seventeen significant digits tell any two different doubles apart, so 0.1 is listed as
  // 0.10000000000000001 while 1 stays "1".
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The instruction at `address` and the address after it.
inline std::string ListInstruction(const script::CompiledScript& s, int32_t address,
                                   int32_t* next) {
  using namespace script;
  const std::vector<uint8_t>& c = s.Code;
  // Reads past the end give 0, so an instruction cut short at the end of the code is still listed,
  // with zeros for its lost bytes.
  auto byte = [&](int32_t a) -> uint8_t { return a < int32_t(c.size()) ? c[size_t(a)] : 0; };
  auto i16 = [&](int32_t a) { return int16_t(byte(a) | (byte(a + 1) << 8)); };
  auto i32 = [&](int32_t a) {
    return int32_t(uint32_t(byte(a)) | uint32_t(byte(a + 1)) << 8 | uint32_t(byte(a + 2)) << 16 |
                   uint32_t(byte(a + 3)) << 24);
  };
  auto f64 = [&](int32_t a) {
    uint8_t b[8];
    for (int k = 0; k < 8; ++k) b[k] = byte(a + k);
    return GetF64(b);
  };
  uint8_t op = byte(address);
  int32_t at = address + 1;
  std::string name(OpcodeName(op));
  if (name.empty()) name = "OP" + std::to_string(op);
  std::string text = name;
  auto add = [&](const std::string& operand) { text += " " + operand; };
  switch (op) {
    case LOAD_VAR:
    case STORE_VAR:
    case LOAD_ELEM:
    case STORE_ELEM:
      add(std::to_string(byte(at)) + " " + std::to_string(byte(at + 1)) + " " +
          std::to_string(i16(at + 2)));
      break;
    case LOAD_DYN:
    case STORE_DYN:
      // The block size is joined from two 16-bit halves. Each goes back through uint16_t because
      // i16 is signed: a low half of 40000 reads as -25536 and would otherwise set all the upper
      // bits.
      add(std::to_string(byte(at)) + " " + std::to_string(byte(at + 1)) + " " +
          std::to_string(i16(at + 2)) + " " +
          std::to_string(uint16_t(i16(at + 4)) | uint32_t(uint16_t(i16(at + 6))) << 16));
      break;
    case DYN_ADDR:
      add(std::to_string(i16(at)) + " " +
          std::to_string(uint16_t(i16(at + 2)) | uint32_t(uint16_t(i16(at + 4))) << 16));
      break;
    case LOAD_CONST:
      add(NumberText(f64(at)));
      break;
    case CHECK_INDEX:
      add(NumberText(f64(at)) + " " + std::to_string(i16(at + 8)));
      break;
    case JUMP:
    case JUMP_IF_ZERO:
    case JUMP_IF_NOT_POS:
      // The offset counts from its own first byte, not from the opcode: a jump at 7 with offset 4
      // has its operand at 8 and lists as "@12".
      add("@" + std::to_string(at + i32(at)));
      break;
    case LOAD_STR_CONST: {
      int16_t offset = i16(at);
      std::string value;
      // An offset outside the pool lists as empty quotes, and a length byte that runs past the
      // pool's end is cut to what remains.
      if (offset >= 0 && size_t(offset) < s.StringPool.size()) {
        size_t n = s.StringPool[size_t(offset)];
        value.assign(reinterpret_cast<const char*>(s.StringPool.data()) + offset + 1,
                     std::min(n, s.StringPool.size() - size_t(offset) - 1));
      }
      add("\"" + value + "\"");
      break;
    }
    case LOAD_IND:
    case STORE_IND:
      add(std::to_string(byte(at)) + " " + std::to_string(byte(at + 1)));
      break;
    default:
      for (int k = 0; k < OperandLength(op, kLongJumpWidth); ++k) add(std::to_string(byte(at + k)));
      break;
  }
  *next = at + OperandLength(op, kLongJumpWidth);
  return text;
}

// The instructions from `from` (default: the first one after the entry jump) to the end.
inline std::vector<std::string> ListCode(const script::CompiledScript& s, int32_t from = 7) {
  std::vector<std::string> out;
  for (int32_t a = from; a < int32_t(s.Code.size());) {
    int32_t next = a + 1;
    out.push_back(ListInstruction(s, a, &next));
    a = next;
  }
  return out;
}

// The same, each line prefixed with its address ("12: JUMP @30").
inline std::vector<std::string> ListCodeWithAddresses(const script::CompiledScript& s,
                                                      int32_t from = 7) {
  std::vector<std::string> out;
  for (int32_t a = from; a < int32_t(s.Code.size());) {
    int32_t next = a + 1;
    out.push_back(std::to_string(a) + ": " + ListInstruction(s, a, &next));
    a = next;
  }
  return out;
}

}  // namespace vorn::testkit
