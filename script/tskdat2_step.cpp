// One instruction with every rule of the instruction set: the reference the fast
// loop (tskdat2_run.cpp) hands over to for built-in calls, strings, DYNAMIC arrays,
// functions of the library, and whatever it does not take on itself (errors above
// all). It works on the task's fields.
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

#include "core/convert.h"
#include "core/errors.h"
#include "platform/bytes.h"
#include "script/tskdat2.h"
#include "script/vm_values.h"

namespace vorn::script {
namespace {

// The scheduling fields a built-in may change; a change ends a slice.
struct Watched {
  uint8_t running, held, waiting, sync;
  TaskPhase state;
  bool operator==(const Watched&) const = default;
};
Watched Watch(const tskdat2& t) {
  return {t.Running, t.Held, t.Waiting, t.SyncWaiting, t.TaskState()};
}

}  // namespace

using vm::CompareCounted;
using vm::EqualCounted;
using vm::Fits;
using vm::kIndexLimit;
using vm::LoadValue;
using vm::ReadBlockSize;
using vm::ReadVariableOperands;
using vm::Round;
using vm::StoreValue;

namespace {

// The groups of instructions of the reference, each executed by a member function of
// its own; an opcode in none (NOP, the print instructions without operands, the opcodes
// without a name) does nothing.
enum class StepGroup : uint8_t {
  kNothing,
  kVariables,  // variables, constants and places in the variable area
  kStacks,     // the value stack and the number argument slots
  kNumbers,    // arithmetic, functions, logic and comparisons of numbers
  kStrings,    // S, S2, the string stack and the string argument slots
  kArrays,     // elements, index checks, DYNAMIC arrays
  kCall,       // CALL_BUILTIN
  kJumps,      // jumps, GOSUB and RETURN, END
  kSkipByte,   // PRINT_NUM, FPRINT_NUM: their type byte
};

constexpr std::array<StepGroup, 256> kStepGroups = [] {
  std::array<StepGroup, 256> groups{};
  auto put = [&groups](StepGroup group, std::initializer_list<Opcode> ops) {
    for (const Opcode op : ops) groups[op] = group;
  };
  put(StepGroup::kVariables, {LOAD_VAR, STORE_VAR, LOAD_CONST, LOAD_IND, STORE_IND, VAR_ADDR});
  put(StepGroup::kStacks, {PUSH, POP, POP_ARG, SET_ARG_DESC});
  put(StepGroup::kNumbers,
      {MOVE_AB, INC, DEC, NEG, ADD, SUB, MUL,    DIV,    LN,     SIN,    COS,    TAN,    EXP,
       ABS,     ATN, NOT, OR,  AND, XOR, CMP_NE, CMP_GE, CMP_LE, CMP_GT, CMP_LT, CMP_EQ, INT});
  put(StepGroup::kStrings, {LOAD_STR_CONST, STR_TO_ARG, POP_STR_ARG, PUSH_STR, POP_STR, MOVE_SS2,
                            CONCAT, STR_NE, STR_GE, STR_LE, STR_GT, STR_LT, STR_EQ});
  put(StepGroup::kArrays, {LOAD_ELEM, STORE_ELEM, CHECK_INDEX, LOAD_DYN, STORE_DYN, DYN_ADDR});
  put(StepGroup::kCall, {CALL_BUILTIN});
  put(StepGroup::kJumps, {PUSH_RETURN, JUMP_IF_NOT_POS, JUMP_IF_ZERO, JUMP, RETURN, END});
  put(StepGroup::kSkipByte, {PRINT_NUM, FPRINT_NUM});
  return groups;
}();

bool ValidSlot(uint8_t slot) {
  return slot >= 1 && slot <= kArgSlotCount;
}

}  // namespace

// What the instruction groups share: the code and the variable area as the step found
// them, the counter (past the opcode, then past what it read), and how the step ends.
struct tskdat2::StepRegisters {
  const uint8_t* code;
  int32_t last;  // the last readable code address
  uint8_t* area;
  int64_t area_size;
  int32_t p;
  Outcome outcome = Outcome::kNext;
  const char* fail = nullptr;  // a run-time error's text
  std::string message;         // or the text of an exception, in UTF-8
  bool thrown = false;
  bool index_error = false;  // CHECK_INDEX failed: the title names `line`
  int16_t line = 0;
};

tskdat2::Outcome tskdat2::ExecuteInstruction() {
  StepRegisters r{CodeArray.data(), LastReadableAddress(), VariableArea.data(),
                  int64_t(VariableArea.size()), pc};
  const int64_t code_end = int64_t(r.last) + 2;  // the code array's length
  if (!StacksValid()) {
    r.fail = kStackOverflowText;
  } else if (r.p < 0 || int64_t(r.p) >= code_end) {
    // The byte after the last code byte reads as 0 (a NOP), as the code array's
    // last element; anything further is outside the code.
    r.fail = kCodeOverrunText;
  } else if (int64_t(r.p) + 1 +
                 OperandLength(r.code[r.p], JumpOperandWidth == kLongJumpWidth ? 4 : 2) >
             code_end) {
    // The operands must lie inside the code array (its trailing byte included).
    r.p += 1;
    r.fail = kCodeOverrunText;
  } else {
    const uint8_t op = r.code[r.p++];
    switch (kStepGroups[op]) {
      case StepGroup::kNothing:
        break;
      case StepGroup::kVariables:
        StepVariables(op, r);
        break;
      case StepGroup::kStacks:
        StepStacks(op, r);
        break;
      case StepGroup::kNumbers:
        StepNumbers(op);
        break;
      case StepGroup::kStrings:
        StepStrings(op, r);
        break;
      case StepGroup::kArrays:
        StepArrays(op, r);
        break;
      case StepGroup::kCall:
        StepBuiltinCall(r);
        break;
      case StepGroup::kJumps:
        StepJumps(op, r);
        break;
      case StepGroup::kSkipByte:
        r.p += 1;
        break;
    }
  }
  pc = r.p;
  if (r.fail || r.thrown) {
    ReportStepError(r);
    return Outcome::kFailed;
  }
  return r.outcome;
}

void tskdat2::StepVariables(uint8_t op, StepRegisters& r) {
  double& a = NumAccumulator;
  switch (op) {
    case LOAD_VAR:
    case STORE_VAR: {
      const auto [type, size, offset] = ReadVariableOperands(r.code + r.p);
      r.p += 4;
      if (offset < 0 && !ValueArray.empty()) {
        // A column or session variable: an entry of the value array.
        const int32_t k = -int32_t(offset);
        if (size_t(k) > ValueArray.size()) {
          r.fail = kBadAddressText;
        } else if (op == LOAD_VAR) {
          a = ValueArray[size_t(k) - 1];
        } else {
          ValueArray[size_t(k) - 1] = a;
          pc = r.p;
          try {
            WriteColumnText(k, core::FloatToStrWidth(FormatWidth, FormatDecimals, a));
          } catch (const std::exception& e) {
            r.message = MessageUtf8(e);
            r.thrown = true;
          }
        }
        return;
      }
      const bool ok =
          op == LOAD_VAR
              ? LoadValue(type, size, r.area, r.area_size, offset, true, a, StrAccumulator)
              : StoreValue(type, size, r.area, r.area_size, offset, true, a, StrAccumulator);
      if (!ok) r.fail = kBadAddressText;
      return;
    }
    case LOAD_CONST:
      a = GetF64(r.code + r.p);
      r.p += 8;
      return;
    case LOAD_IND:
    case STORE_IND: {
      const uint8_t type = r.code[r.p];
      const uint8_t size = r.code[r.p + 1];
      r.p += 2;
      // The place is in A; a number to store is in B.
      const bool ok = op == LOAD_IND ? LoadValue(type, size, r.area, r.area_size, Round(a), false,
                                                 a, StrAccumulator)
                                     : StoreValue(type, size, r.area, r.area_size, Round(a), false,
                                                  NumOperand, StrAccumulator);
      if (!ok) r.fail = kBadAddressText;
      return;
    }
    case VAR_ADDR: {
      const int64_t offset = Round(a);
      a = offset < 0 || offset > 0xFFFFFFFF ? 0.0 : kRegionUnit + double(offset);
      return;
    }
    default:
      return;
  }
}

void tskdat2::StepStacks(uint8_t op, StepRegisters& r) {
  auto pop = [this]() { return ValueStack[size_t(ValueStackTop--)]; };
  switch (op) {
    case PUSH:
      if (ValueStackTop >= kValueStackSize) {
        r.fail = kStackOverflowText;
        return;
      }
      ValueStack[size_t(++ValueStackTop)] = NumAccumulator;
      return;
    case POP:
      if (ValueStackTop <= 0) {
        r.fail = kStackEmptyText;
        return;
      }
      NumAccumulator = pop();
      return;
    case POP_ARG:
    case SET_ARG_DESC: {
      const uint8_t slot = r.code[r.p];
      if (!ValidSlot(slot)) {
        r.fail = kBadSlotText;
      } else if (ValueStackTop < (op == POP_ARG ? 1 : 2)) {
        r.fail = kStackEmptyText;
      } else if (op == POP_ARG) {
        ArgNumbers[slot] = pop();
      } else {
        ArgSizes[slot] = uint8_t(Round(pop()));
        ArgTypes[slot] = uint8_t(Round(pop()));
      }
      r.p += 1;
      return;
    }
    default:
      return;
  }
}

void tskdat2::StepNumbers(uint8_t op) {
  double& a = NumAccumulator;
  const double& b = NumOperand;
  switch (op) {
    case MOVE_AB:
      NumOperand = a;
      return;
    case INC:
      a += 1;
      return;
    case DEC:
      a -= 1;
      return;
    case NEG:
      a = -a;
      return;
    case ADD:
      a = vm::ApplyAdd(a, b);
      return;
    case SUB:
      a = vm::ApplySub(a, b);
      return;
    case MUL:
      a = vm::ApplyMul(a, b);
      return;
    case DIV:
      a = vm::ApplyDiv(a, b);
      return;
    case LN:
      if (a > 0) a = std::log(a);
      return;
    case SIN:
      a = std::sin(a);
      return;
    case COS:
      a = std::cos(a);
      return;
    case TAN: {
      const double c = std::cos(a);
      if (c != 0) a = std::sin(a) / c;
      return;
    }
    case EXP:
      a = std::exp(a);
      return;
    case ABS:
      a = std::fabs(a);
      return;
    case ATN:
      a = std::atan(a);
      return;
    case NOT:
      a = vm::ApplyNot(a);
      return;
    case OR:
      a = vm::ApplyOr(a, b);
      return;
    case AND:
      a = vm::ApplyAnd(a, b);
      return;
    case XOR:
      a = vm::ApplyXor(a, b);
      return;
    case CMP_NE:
      a = vm::ApplyCmpNe(a, b);
      return;
    case CMP_GE:
      a = vm::ApplyCmpGe(a, b);
      return;
    case CMP_LE:
      a = vm::ApplyCmpLe(a, b);
      return;
    case CMP_GT:
      a = vm::ApplyCmpGt(a, b);
      return;
    case CMP_LT:
      a = vm::ApplyCmpLt(a, b);
      return;
    case CMP_EQ:
      a = vm::ApplyCmpEq(a, b);
      return;
    case INT:
      a = std::trunc(a);
      return;
    default:
      return;
  }
}

void tskdat2::StepStrings(uint8_t op, StepRegisters& r) {
  double& a = NumAccumulator;
  switch (op) {
    case LOAD_STR_CONST: {
      const int16_t offset = GetI16(r.code + r.p);
      r.p += 2;
      if (offset < 0 || size_t(offset) >= StringPool.size() ||
          size_t(offset) + 1 + StringPool[size_t(offset)] > StringPool.size()) {
        r.fail = kBadAddressText;
        return;
      }
      vm::ShortCopy(StrAccumulator.bytes.data(), StringPool.data() + offset,
                    size_t(StringPool[size_t(offset)]) + 1);
      return;
    }
    case STR_TO_ARG:
    case POP_STR_ARG: {
      const uint8_t slot = r.code[r.p];
      if (!ValidSlot(slot)) {
        r.fail = kBadSlotText;
      } else if (op == STR_TO_ARG) {
        ArgStrings[slot].CopyFrom(StrAccumulator);
      } else if (StringStackTop <= 0) {
        r.fail = kStackEmptyText;
      } else {
        ArgStrings[slot].CopyFrom(StringStack[size_t(StringStackTop--)]);
      }
      r.p += 1;
      return;
    }
    case PUSH_STR:
      if (StringStackTop >= kStringStackSize) {
        r.fail = kStringStackFullText;
        return;
      }
      StringStack[size_t(++StringStackTop)].CopyFrom(StrAccumulator);
      return;
    case POP_STR:
      if (StringStackTop <= 0) {
        r.fail = kStackEmptyText;
        return;
      }
      StrAccumulator.CopyFrom(StringStack[size_t(StringStackTop--)]);
      return;
    case MOVE_SS2:
      StrOperand.CopyFrom(StrAccumulator);
      return;
    case CONCAT:
      vm::Concat(StrAccumulator, StrOperand);
      return;
    case STR_NE:
      a = EqualCounted(StrAccumulator, StrOperand) ? 0.0 : 1.0;
      return;
    case STR_GE:
      a = CompareCounted(StrAccumulator, StrOperand) >= 0 ? 1.0 : 0.0;
      return;
    case STR_LE:
      a = CompareCounted(StrAccumulator, StrOperand) <= 0 ? 1.0 : 0.0;
      return;
    case STR_GT:
      a = CompareCounted(StrAccumulator, StrOperand) > 0 ? 1.0 : 0.0;
      return;
    case STR_LT:
      a = CompareCounted(StrAccumulator, StrOperand) < 0 ? 1.0 : 0.0;
      return;
    case STR_EQ:
      a = EqualCounted(StrAccumulator, StrOperand) ? 1.0 : 0.0;
      return;
    default:
      return;
  }
}

void tskdat2::StepArrays(uint8_t op, StepRegisters& r) {
  double& a = NumAccumulator;
  const double& b = NumOperand;
  switch (op) {
    case LOAD_ELEM:
    case STORE_ELEM: {
      const auto [type, size, offset] = ReadVariableOperands(r.code + r.p);
      r.p += 4;
      const int64_t index = Round(b);
      if (index < -kIndexLimit || index > kIndexLimit) {
        r.fail = kBadAddressText;
        return;
      }
      const int64_t place = offset + index * size;
      const bool ok =
          op == LOAD_ELEM
              ? LoadValue(type, size, r.area, r.area_size, place, true, a, StrAccumulator)
              : StoreValue(type, size, r.area, r.area_size, place, true, a, StrAccumulator);
      if (!ok) r.fail = kBadAddressText;
      return;
    }
    case CHECK_INDEX: {
      const double bound = GetF64(r.code + r.p);
      r.line = GetI16(r.code + r.p + 8);
      r.p += 10;
      IndexBound = bound;
      if (!vm::IndexPasses(a, bound)) {
        r.index_error = true;
        r.fail = kIndexOutOfRangeText;
      }
      return;
    }
    case LOAD_DYN:
    case STORE_DYN:
    case DYN_ADDR: {
      const bool address = op == DYN_ADDR;
      const auto [type, size, offset] = address ? vm::VariableOperands{0, 0, GetI16(r.code + r.p)}
                                                : ReadVariableOperands(r.code + r.p);
      const int32_t block_size = ReadBlockSize(r.code + r.p + (address ? 2 : 4));
      r.p += address ? 6 : 8;
      int32_t number = 0;
      tcpo* block = nullptr;
      try {
        block = &DynamicBlock(offset, block_size, number);
      } catch (const std::bad_alloc&) {
        r.fail = kOutOfMemoryText;
        return;
      } catch (const std::exception& e) {
        r.message = MessageUtf8(e);
        r.thrown = true;
        return;
      }
      if (address) {
        // The reference of byte round(A) of the block.
        const int64_t place = Round(a);
        a = place < 0 || place > 0xFFFFFFFF ? 0.0
                                            : kRegionUnit * double(1 + number) + double(place);
        return;
      }
      uint8_t* bytes = block->Block.data();
      const int64_t limit = int64_t(block->Block.size());
      const int64_t place = Round(b);
      const bool ok = op == LOAD_DYN
                          ? LoadValue(type, size, bytes, limit, place, false, a, StrAccumulator)
                          : StoreValue(type, size, bytes, limit, place, false, a, StrAccumulator);
      if (!ok) r.fail = kBadAddressText;
      return;
    }
    default:
      return;
  }
}

void tskdat2::StepBuiltinCall(StepRegisters& r) {
  // While the built-in runs, pc addresses the dispatch byte.
  const int32_t dispatch_at = r.p;
  pc = r.p;
  const Watched before = Watch(*this);
  try {
    ExecBuiltin(r.code[r.p]);
  } catch (const std::exception& e) {
    // pc would stay on the dispatch byte and the next step would run it as an
    // opcode: the task stops here instead, with the message.
    r.message = MessageUtf8(e);
    r.thrown = true;
    r.p = dispatch_at + 1;
    return;
  }
  r.p = pc + 1;
  // A call that runs again, or the task must wait, stop or yield: the slice ends.
  if (r.p != dispatch_at + 1 || !(Watch(*this) == before)) r.outcome = Outcome::kYield;
  if (!StacksValid()) r.fail = kStackOverflowText;
}

void tskdat2::StepJumps(uint8_t op, StepRegisters& r) {
  switch (op) {
    case PUSH_RETURN:
      if (ReturnStackTop >= kReturnStackSize) {
        r.fail = kStackOverflowText;
        return;
      }
      // The return address: after the JUMP that follows.
      ReturnStack[size_t(++ReturnStackTop)] = r.p + JumpOperandWidth + 1;
      return;
    case JUMP_IF_NOT_POS:
    case JUMP_IF_ZERO:
    case JUMP: {
      const double a = NumAccumulator;
      const int width = JumpOperandWidth == kLongJumpWidth ? 4 : 2;
      bool go = true;
      if (op == JUMP_IF_ZERO || (op == JUMP_IF_NOT_POS && width == 2)) {
        go = !(a != 0);
      } else if (op == JUMP_IF_NOT_POS) {
        go = !(a > 0);  // 4-byte offsets: go on when A > 0 (the loop test of NEXT)
      }
      if (!go) {
        r.p += width;
        return;
      }
      const int64_t target =
          int64_t(r.p) + (width == 4 ? GetI32(r.code + r.p) : GetI16(r.code + r.p));
      if (target < 0 || target > int64_t(r.last) + 1) {
        r.fail = kJumpOutsideText;
        return;
      }
      r.p = int32_t(target);
      return;
    }
    case RETURN: {
      if (ReturnStackTop <= 0) {
        r.fail = kReturnWithoutGosubText;
        return;
      }
      const int32_t target = ReturnStack[size_t(ReturnStackTop)];
      if (target < 0 || int64_t(target) > int64_t(r.last) + 1) {
        r.fail = kJumpOutsideText;
        return;
      }
      --ReturnStackTop;
      r.p = target;
      return;
    }
    case END:
      r.p = r.last + 1;
      return;
    default:
      return;
  }
}

void tskdat2::ReportStepError(const StepRegisters& r) {
  if (r.index_error) {
    ReportRunTimeError(std::string(kIndexErrorTitle) + core::IntToStrWidth(1, r.line), r.fail);
  } else if (r.fail) {
    ReportRunTimeError(kRunTimeErrorTitle, r.fail);
  } else {
    ReportRunTimeErrorUtf8(kRunTimeErrorTitle, r.message);
  }
}

}  // namespace vorn::script
