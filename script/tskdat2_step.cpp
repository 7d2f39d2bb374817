// One instruction with every rule of the instruction set: the reference the fast
// loop (tskdat2_run.cpp) hands over to for built-in calls, strings, DYNAMIC arrays,
// functions of the library, and whatever it does not take on itself (errors above
// all). It works on the task's fields.
#include <cmath>
#include <cstring>
#include <exception>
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

tskdat2::Outcome tskdat2::ExecuteInstruction() {
  const uint8_t* code = CodeArray.data();
  const int32_t last = LastReadableAddress();
  const int64_t code_end = int64_t(last) + 2;  // the code array's length
  uint8_t* area = VariableArea.data();
  const int64_t area_size = int64_t(VariableArea.size());
  double& a = NumAccumulator;
  double& b = NumOperand;
  int32_t p = pc;
  Outcome outcome = Outcome::kNext;
  const char* fail = nullptr;
  std::string message;  // the text of an exception, in UTF-8
  bool thrown = false;
  bool index_error = false;
  int16_t line = 0;
  auto pop = [&]() { return ValueStack[size_t(ValueStackTop--)]; };
  auto valid_slot = [](uint8_t slot) { return slot >= 1 && slot <= kArgSlotCount; };

  if (!StacksValid()) {
    fail = kStackOverflowText;
  } else if (p < 0 || int64_t(p) >= code_end) {
    // The byte after the last code byte reads as 0 (a NOP), as the code array's
    // last element; anything further is outside the code.
    fail = kCodeOverrunText;
  } else if (int64_t(p) + 1 + OperandLength(code[p], JumpOperandWidth == kLongJumpWidth ? 4 : 2) >
             code_end) {
    // The operands must lie inside the code array (its trailing byte included).
    p += 1;
    fail = kCodeOverrunText;
  } else {
    const uint8_t op = code[p++];
    switch (op) {
      case LOAD_VAR:
      case STORE_VAR: {
        const auto [type, size, offset] = ReadVariableOperands(code + p);
        p += 4;
        if (offset < 0 && !ValueArray.empty()) {
          // A column or session variable: an entry of the value array.
          const int32_t k = -int32_t(offset);
          if (size_t(k) > ValueArray.size()) {
            fail = kBadAddressText;
          } else if (op == LOAD_VAR) {
            a = ValueArray[size_t(k) - 1];
          } else {
            ValueArray[size_t(k) - 1] = a;
            pc = p;
            try {
              WriteColumnText(k, core::FloatToStrWidth(FormatWidth, FormatDecimals, a));
            } catch (const std::exception& e) {
              message = MessageUtf8(e);
              thrown = true;
            }
          }
          break;
        }
        const bool ok =
            op == LOAD_VAR
                ? LoadValue(type, size, area, area_size, offset, true, a, StrAccumulator)
                : StoreValue(type, size, area, area_size, offset, true, a, StrAccumulator);
        if (!ok) fail = kBadAddressText;
        break;
      }
      case LOAD_ELEM:
      case STORE_ELEM: {
        const auto [type, size, offset] = ReadVariableOperands(code + p);
        p += 4;
        const int64_t index = Round(b);
        if (index < -kIndexLimit || index > kIndexLimit) {
          fail = kBadAddressText;
          break;
        }
        const int64_t place = offset + index * size;
        const bool ok =
            op == LOAD_ELEM
                ? LoadValue(type, size, area, area_size, place, true, a, StrAccumulator)
                : StoreValue(type, size, area, area_size, place, true, a, StrAccumulator);
        if (!ok) fail = kBadAddressText;
        break;
      }
      case LOAD_CONST:
        a = GetF64(code + p);
        p += 8;
        break;
      case PUSH:
        if (ValueStackTop >= kValueStackSize) {
          fail = kStackOverflowText;
          break;
        }
        ValueStack[size_t(++ValueStackTop)] = a;
        break;
      case POP:
        if (ValueStackTop <= 0) {
          fail = kStackEmptyText;
          break;
        }
        a = pop();
        break;
      case PUSH_RETURN:
        if (ReturnStackTop >= kReturnStackSize) {
          fail = kStackOverflowText;
          break;
        }
        // The return address: after the JUMP that follows.
        ReturnStack[size_t(++ReturnStackTop)] = p + JumpOperandWidth + 1;
        break;
      case POP_ARG:
      case SET_ARG_DESC: {
        const uint8_t slot = code[p];
        if (!valid_slot(slot)) {
          fail = kBadSlotText;
        } else if (ValueStackTop < (op == POP_ARG ? 1 : 2)) {
          fail = kStackEmptyText;
        } else if (op == POP_ARG) {
          ArgNumbers[slot] = pop();
        } else {
          ArgSizes[slot] = uint8_t(Round(pop()));
          ArgTypes[slot] = uint8_t(Round(pop()));
        }
        p += 1;
        break;
      }
      case MOVE_AB:
        b = a;
        break;
      case INC:
        a += 1;
        break;
      case DEC:
        a -= 1;
        break;
      case NEG:
        a = -a;
        break;
      case ADD:
        a = vm::ApplyAdd(a, b);
        break;
      case SUB:
        a = vm::ApplySub(a, b);
        break;
      case MUL:
        a = vm::ApplyMul(a, b);
        break;
      case DIV:
        a = vm::ApplyDiv(a, b);
        break;
      case LN:
        if (a > 0) a = std::log(a);
        break;
      case SIN:
        a = std::sin(a);
        break;
      case COS:
        a = std::cos(a);
        break;
      case TAN: {
        const double c = std::cos(a);
        if (c != 0) a = std::sin(a) / c;
        break;
      }
      case EXP:
        a = std::exp(a);
        break;
      case ABS:
        a = std::fabs(a);
        break;
      case ATN:
        a = std::atan(a);
        break;
      case NOT:
        a = vm::ApplyNot(a);
        break;
      case OR:
        a = vm::ApplyOr(a, b);
        break;
      case AND:
        a = vm::ApplyAnd(a, b);
        break;
      case XOR:
        a = vm::ApplyXor(a, b);
        break;
      case CMP_NE:
        a = vm::ApplyCmpNe(a, b);
        break;
      case CMP_GE:
        a = vm::ApplyCmpGe(a, b);
        break;
      case CMP_LE:
        a = vm::ApplyCmpLe(a, b);
        break;
      case CMP_GT:
        a = vm::ApplyCmpGt(a, b);
        break;
      case CMP_LT:
        a = vm::ApplyCmpLt(a, b);
        break;
      case CMP_EQ:
        a = vm::ApplyCmpEq(a, b);
        break;
      case CALL_BUILTIN: {
        // While the built-in runs, pc addresses the dispatch byte.
        const int32_t dispatch_at = p;
        pc = p;
        const Watched before = Watch(*this);
        try {
          ExecBuiltin(code[p]);
        } catch (const std::exception& e) {
          // pc would stay on the dispatch byte and the next step would run it as an
          // opcode: the task stops here instead, with the message.
          message = MessageUtf8(e);
          thrown = true;
          p = dispatch_at + 1;
          break;
        }
        p = pc + 1;
        // A call that runs again, or the task must wait, stop or yield: the slice ends.
        if (p != dispatch_at + 1 || !(Watch(*this) == before)) outcome = Outcome::kYield;
        if (!StacksValid()) fail = kStackOverflowText;
        break;
      }
      case JUMP_IF_NOT_POS:
      case JUMP_IF_ZERO:
      case JUMP: {
        const int width = JumpOperandWidth == kLongJumpWidth ? 4 : 2;
        bool go = true;
        if (op == JUMP_IF_ZERO || (op == JUMP_IF_NOT_POS && width == 2)) {
          go = !(a != 0);
        } else if (op == JUMP_IF_NOT_POS) {
          go = !(a > 0);  // 4-byte offsets: go on when A > 0 (the loop test of NEXT)
        }
        if (!go) {
          p += width;
          break;
        }
        const int64_t target = int64_t(p) + (width == 4 ? GetI32(code + p) : GetI16(code + p));
        if (target < 0 || target > int64_t(last) + 1) {
          fail = kJumpOutsideText;
          break;
        }
        p = int32_t(target);
        break;
      }
      case RETURN: {
        if (ReturnStackTop <= 0) {
          fail = kReturnWithoutGosubText;
          break;
        }
        const int32_t target = ReturnStack[size_t(ReturnStackTop)];
        if (target < 0 || int64_t(target) > int64_t(last) + 1) {
          fail = kJumpOutsideText;
          break;
        }
        --ReturnStackTop;
        p = target;
        break;
      }
      case END:
        p = last + 1;
        break;
      case PRINT_NUM:
      case FPRINT_NUM:
        p += 1;
        break;
      case LOAD_STR_CONST: {
        const int16_t offset = GetI16(code + p);
        p += 2;
        if (offset < 0 || size_t(offset) >= StringPool.size() ||
            size_t(offset) + 1 + StringPool[size_t(offset)] > StringPool.size()) {
          fail = kBadAddressText;
          break;
        }
        vm::ShortCopy(StrAccumulator.bytes.data(), StringPool.data() + offset,
                      size_t(StringPool[size_t(offset)]) + 1);
        break;
      }
      case STR_TO_ARG:
      case POP_STR_ARG: {
        const uint8_t slot = code[p];
        if (!valid_slot(slot)) {
          fail = kBadSlotText;
        } else if (op == STR_TO_ARG) {
          ArgStrings[slot].CopyFrom(StrAccumulator);
        } else if (StringStackTop <= 0) {
          fail = kStackEmptyText;
        } else {
          ArgStrings[slot].CopyFrom(StringStack[size_t(StringStackTop--)]);
        }
        p += 1;
        break;
      }
      case PUSH_STR:
        if (StringStackTop >= kStringStackSize) {
          fail = kStringStackFullText;
          break;
        }
        StringStack[size_t(++StringStackTop)].CopyFrom(StrAccumulator);
        break;
      case POP_STR:
        if (StringStackTop <= 0) {
          fail = kStackEmptyText;
          break;
        }
        StrAccumulator.CopyFrom(StringStack[size_t(StringStackTop--)]);
        break;
      case MOVE_SS2:
        StrOperand.CopyFrom(StrAccumulator);
        break;
      case CONCAT:
        vm::Concat(StrAccumulator, StrOperand);
        break;
      case STR_NE:
        a = EqualCounted(StrAccumulator, StrOperand) ? 0.0 : 1.0;
        break;
      case STR_GE:
        a = CompareCounted(StrAccumulator, StrOperand) >= 0 ? 1.0 : 0.0;
        break;
      case STR_LE:
        a = CompareCounted(StrAccumulator, StrOperand) <= 0 ? 1.0 : 0.0;
        break;
      case STR_GT:
        a = CompareCounted(StrAccumulator, StrOperand) > 0 ? 1.0 : 0.0;
        break;
      case STR_LT:
        a = CompareCounted(StrAccumulator, StrOperand) < 0 ? 1.0 : 0.0;
        break;
      case STR_EQ:
        a = EqualCounted(StrAccumulator, StrOperand) ? 1.0 : 0.0;
        break;
      case INT:
        a = std::trunc(a);
        break;
      case CHECK_INDEX: {
        const double bound = GetF64(code + p);
        line = GetI16(code + p + 8);
        p += 10;
        IndexBound = bound;
        if (!vm::IndexPasses(a, bound)) {
          index_error = true;
          fail = kIndexOutOfRangeText;
        }
        break;
      }
      case LOAD_DYN:
      case STORE_DYN:
      case DYN_ADDR: {
        const bool address = op == DYN_ADDR;
        const auto [type, size, offset] =
            address ? vm::VariableOperands{0, 0, GetI16(code + p)} : ReadVariableOperands(code + p);
        const int32_t block_size = ReadBlockSize(code + p + (address ? 2 : 4));
        p += address ? 6 : 8;
        int32_t number = 0;
        tcpo* block = nullptr;
        try {
          block = &DynamicBlock(offset, block_size, number);
        } catch (const std::bad_alloc&) {
          fail = kOutOfMemoryText;
          break;
        } catch (const std::exception& e) {
          message = MessageUtf8(e);
          thrown = true;
          break;
        }
        if (address) {
          // The reference of byte round(A) of the block.
          const int64_t place = Round(a);
          a = place < 0 || place > 0xFFFFFFFF ? 0.0
                                              : kRegionUnit * double(1 + number) + double(place);
          break;
        }
        uint8_t* bytes = block->Block.data();
        const int64_t limit = int64_t(block->Block.size());
        const int64_t place = Round(b);
        const bool ok = op == LOAD_DYN
                            ? LoadValue(type, size, bytes, limit, place, false, a, StrAccumulator)
                            : StoreValue(type, size, bytes, limit, place, false, a, StrAccumulator);
        if (!ok) fail = kBadAddressText;
        break;
      }
      case LOAD_IND:
      case STORE_IND: {
        const uint8_t type = code[p];
        const uint8_t size = code[p + 1];
        p += 2;
        // The place is in A; a number to store is in B.
        const bool ok =
            op == LOAD_IND
                ? LoadValue(type, size, area, area_size, Round(a), false, a, StrAccumulator)
                : StoreValue(type, size, area, area_size, Round(a), false, b, StrAccumulator);
        if (!ok) fail = kBadAddressText;
        break;
      }
      case VAR_ADDR: {
        const int64_t offset = Round(a);
        a = offset < 0 || offset > 0xFFFFFFFF ? 0.0 : kRegionUnit + double(offset);
        break;
      }
      default:
        // NOP, the print instructions without operands and the opcodes without a name.
        break;
    }
  }

  pc = p;
  if (fail || thrown) {
    if (index_error) {
      ReportRunTimeError(std::string(kIndexErrorTitle) + core::IntToStrWidth(1, line), fail);
    } else if (fail) {
      ReportRunTimeError(kRunTimeErrorTitle, fail);
    } else {
      ReportRunTimeErrorUtf8(kRunTimeErrorTitle, message);
    }
    return Outcome::kFailed;
  }
  return outcome;
}

}  // namespace vorn::script
