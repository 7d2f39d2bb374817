// The instruction loop of the task machine. It takes on the common instructions on
// numbers in their ordinary case, and the runs of instructions that the compiler
// emits together (vm::FusedRun), and hands every other instruction, and every case
// that would fail, to ExecuteInstruction (tskdat2_step.cpp), the reference that
// applies every rule. Keeping calls out of this function lets the registers, the
// program counter and the value stack depth stay in machine registers; each handler
// dispatches the next instruction itself (labels as values), which predicts far
// better than the one jump of a switch.
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "script/tskdat2.h"
#include "script/vm_values.h"

namespace vorn::script {
namespace {

bool g_fast_loop = true;

}  // namespace

void tskdat2::UseFastLoopForTesting(bool on) {
  g_fast_loop = on;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

tskdat2::SliceResult tskdat2::RunSlice(int32_t budget) {
  // Opcodes 0 to 78 (the others do nothing), then the runs of vm::FusedRun.
  // clang-format off
  static const void* const kHandlers[256] = {
    /*   0 */ &&op_nothing, &&op_load_var, &&op_store_var, &&op_load_elem,
    /*   4 */ &&op_store_elem, &&op_load_const, &&op_push, &&op_pop,
    /*   8 */ &&op_push_return, &&op_pop_arg, &&op_move_ab, &&op_inc,
    /*  12 */ &&op_dec, &&op_neg, &&op_add, &&op_sub,
    /*  16 */ &&op_mul, &&op_div, &&op_slow, &&op_slow,
    /*  20 */ &&op_slow, &&op_slow, &&op_slow, &&op_abs,
    /*  24 */ &&op_slow, &&op_not, &&op_or, &&op_and,
    /*  28 */ &&op_xor, &&op_cmp_ne, &&op_cmp_ge, &&op_cmp_le,
    /*  32 */ &&op_cmp_gt, &&op_cmp_lt, &&op_cmp_eq, &&op_slow,
    /*  36 */ &&op_jump_if_not_pos, &&op_jump_if_zero, &&op_jump, &&op_return,
    /*  40 */ &&op_end, &&op_skip_byte, &&op_nothing, &&op_slow,
    /*  44 */ &&op_slow, &&op_skip_byte, &&op_nothing, &&op_nothing,
    /*  48 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  52 */ &&op_nothing, &&op_slow, &&op_slow, &&op_slow,
    /*  56 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_slow,
    /*  60 */ &&op_slow, &&op_slow, &&op_slow, &&op_slow,
    /*  64 */ &&op_slow, &&op_slow, &&op_slow, &&op_slow,
    /*  68 */ &&op_check_index, &&op_slow, &&op_slow, &&op_slow,
    /*  72 */ &&op_nothing, &&op_slow, &&op_nothing, &&op_slow,
    /*  76 */ &&op_nothing, &&op_slow, &&op_slow, &&op_nothing,
    /*  80 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  84 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  88 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  92 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  96 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 100 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 104 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 108 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 112 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 116 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 120 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 124 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 128 */ &&op_fuse_load_push, &&op_fuse_next, &&op_fuse_pop_check, &&op_fuse_index_step,
    /* 132 */ &&op_fuse_dec_move, &&op_var_add, &&op_var_sub, &&op_var_mul,
    /* 136 */ &&op_var_div, &&op_var_cmp_ne, &&op_var_cmp_ge, &&op_var_cmp_le,
    /* 140 */ &&op_var_cmp_gt, &&op_var_cmp_lt, &&op_var_cmp_eq, &&op_const_add,
    /* 144 */ &&op_const_sub, &&op_const_mul, &&op_const_div, &&op_const_cmp_ne,
    /* 148 */ &&op_const_cmp_ge, &&op_const_cmp_le, &&op_const_cmp_gt, &&op_const_cmp_lt,
    /* 152 */ &&op_const_cmp_eq, &&op_pop_add, &&op_pop_sub, &&op_pop_mul,
    /* 156 */ &&op_pop_div, &&op_pop_cmp_ne, &&op_pop_cmp_ge, &&op_pop_cmp_le,
    /* 160 */ &&op_pop_cmp_gt, &&op_pop_cmp_lt, &&op_pop_cmp_eq, &&op_fuse_index_load,
    /* 164 */ &&op_fuse_index_store, &&op_fuse_index2, &&op_nothing, &&op_nothing,
    /* 168 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 172 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 176 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 180 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 184 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 188 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 192 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 196 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 200 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 204 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 208 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 212 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 216 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 220 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 224 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 228 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 232 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 236 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 240 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 244 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 248 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 252 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_end_of_code,
  };
  // clang-format on

  SliceResult result;
  if (budget <= 0) return result;
  if (!DispatchCurrent()) BuildDispatch();

  // The state the handlers work on; written back before ExecuteInstruction runs and
  // read again after it (nothing is kept across that call but `remaining`).
  const uint8_t* code;
  const uint8_t* dispatch;
  int32_t last;  // the code array holds last + 2 bytes
  uint8_t* area;
  int64_t area_size;
  int32_t p;
  double a, b;
  int vtop;
  int32_t remaining = budget;

#define VM_LOAD()                             \
  do {                                        \
    code = CodeArray.data();                  \
    dispatch = dispatch_.data();              \
    last = LastReadableAddress();             \
    area = VariableArea.data();               \
    area_size = int64_t(VariableArea.size()); \
    p = pc;                                   \
    a = NumAccumulator;                       \
    b = NumOperand;                           \
    vtop = ValueStackTop;                     \
  } while (0)
#define VM_SAVE()                  \
  do {                             \
    pc = p;                        \
    NumAccumulator = a;            \
    NumOperand = b;                \
    ValueStackTop = int16_t(vtop); \
  } while (0)
  // The addresses after the last instruction dispatch to op_end_of_code.
#define VM_DISPATCH()               \
  do {                              \
    if (remaining == 0) goto done;  \
    --remaining;                    \
    goto* kHandlers[dispatch[p++]]; \
  } while (0)
  // The instruction at p - 1 goes to the reference, which also reports its errors.
#define VM_SLOW() \
  do {            \
    --p;          \
    goto slow;    \
  } while (0)
#define VM_HAS(count) (int64_t(p) + (count) <= int64_t(last) + 2)
#define VM_DOUBLE_AT(offset) ((offset) >= 0 && int64_t(offset) + 8 <= area_size)
#define VM_LONG_JUMPS() (JumpOperandWidth == kLongJumpWidth)

  VM_LOAD();
  --remaining;
  // The first instruction: the counter and the stack depths stand where the caller
  // put them.
  if (!g_fast_loop || p < 0 || p > last || !StacksValid()) goto slow;
  goto* kHandlers[dispatch[p++]];

op_nothing:
  VM_DISPATCH();

op_skip_byte:  // PRINT_NUM, FPRINT_NUM: their type byte
  if (!VM_HAS(1)) VM_SLOW();
  p += 1;
  VM_DISPATCH();

op_load_var : {
  if (!VM_HAS(4)) VM_SLOW();
  const int16_t offset = GetI16(code + p + 2);
  if (code[p] != kTypeDouble || !VM_DOUBLE_AT(offset)) VM_SLOW();
  a = GetF64(area + offset);
  p += 4;
  VM_DISPATCH();
}

op_store_var : {
  if (!VM_HAS(4)) VM_SLOW();
  const int16_t offset = GetI16(code + p + 2);
  if (code[p] != kTypeDouble || !VM_DOUBLE_AT(offset)) VM_SLOW();
  PutF64(area + offset, a);
  p += 4;
  VM_DISPATCH();
}

op_load_elem:
op_store_elem : {
  if (!VM_HAS(4)) VM_SLOW();
  const int64_t index = vm::Round(b);
  if (code[p] != kTypeDouble || index < -vm::kIndexLimit || index > vm::kIndexLimit) VM_SLOW();
  const int64_t place = GetI16(code + p + 2) + index * code[p + 1];
  if (!vm::Fits(place, 8, area_size)) VM_SLOW();
  if (code[p - 1] == LOAD_ELEM) {
    a = GetF64(area + place);
  } else {
    PutF64(area + place, a);
  }
  p += 4;
  VM_DISPATCH();
}

op_load_const:
  if (!VM_HAS(8)) VM_SLOW();
  a = GetF64(code + p);
  p += 8;
  VM_DISPATCH();

op_push:
  if (vtop >= kValueStackSize) VM_SLOW();
  ValueStack[size_t(++vtop)] = a;
  VM_DISPATCH();

op_pop:
  if (vtop <= 0) VM_SLOW();
  a = ValueStack[size_t(vtop--)];
  VM_DISPATCH();

op_push_return:
  if (ReturnStackTop >= kReturnStackSize) VM_SLOW();
  ReturnStack[size_t(++ReturnStackTop)] = p + JumpOperandWidth + 1;
  VM_DISPATCH();

op_return : {
  if (ReturnStackTop <= 0) VM_SLOW();
  const int32_t target = ReturnStack[size_t(ReturnStackTop)];
  if (target < 0 || target > last + 1) VM_SLOW();
  --ReturnStackTop;
  p = target;
  VM_DISPATCH();
}

op_pop_arg : {
  if (!VM_HAS(1)) VM_SLOW();
  const uint8_t slot = code[p];
  if (slot < 1 || slot > kArgSlotCount || vtop <= 0) VM_SLOW();
  ArgNumbers[slot] = ValueStack[size_t(vtop--)];
  p += 1;
  VM_DISPATCH();
}

op_move_ab:
  b = a;
  VM_DISPATCH();
op_inc:
  a += 1;
  VM_DISPATCH();
op_dec:
  a -= 1;
  VM_DISPATCH();
op_neg:
  a = -a;
  VM_DISPATCH();
op_abs:
  a = std::fabs(a);
  VM_DISPATCH();
op_add:
  a = vm::ApplyAdd(a, b);
  VM_DISPATCH();
op_sub:
  a = vm::ApplySub(a, b);
  VM_DISPATCH();
op_mul:
  a = vm::ApplyMul(a, b);
  VM_DISPATCH();
op_div:
  a = vm::ApplyDiv(a, b);
  VM_DISPATCH();
op_not:
  a = vm::ApplyNot(a);
  VM_DISPATCH();
op_or:
  a = vm::ApplyOr(a, b);
  VM_DISPATCH();
op_and:
  a = vm::ApplyAnd(a, b);
  VM_DISPATCH();
op_xor:
  a = vm::ApplyXor(a, b);
  VM_DISPATCH();
op_cmp_ne:
  a = vm::ApplyCmpNe(a, b);
  VM_DISPATCH();
op_cmp_ge:
  a = vm::ApplyCmpGe(a, b);
  VM_DISPATCH();
op_cmp_le:
  a = vm::ApplyCmpLe(a, b);
  VM_DISPATCH();
op_cmp_gt:
  a = vm::ApplyCmpGt(a, b);
  VM_DISPATCH();
op_cmp_lt:
  a = vm::ApplyCmpLt(a, b);
  VM_DISPATCH();
op_cmp_eq:
  a = vm::ApplyCmpEq(a, b);
  VM_DISPATCH();

op_jump_if_not_pos:
  // 4-byte offsets: go on when A > 0 (the loop test of NEXT); 2-byte: when A ≠ 0.
  if (VM_LONG_JUMPS() ? a > 0 : a != 0) goto no_jump;
  goto jump;
op_jump_if_zero:
  if (a != 0) goto no_jump;
  goto jump;
op_jump:
jump : {
  if (VM_LONG_JUMPS()) {
    if (!VM_HAS(4)) VM_SLOW();
    const int64_t target = int64_t(p) + GetI32(code + p);
    if (target < 0 || target > int64_t(last) + 1) VM_SLOW();
    p = int32_t(target);
  } else {
    if (!VM_HAS(2)) VM_SLOW();
    const int32_t target = p + GetI16(code + p);
    if (target < 0 || target > last + 1) VM_SLOW();
    p = target;
  }
  VM_DISPATCH();
}
no_jump : {
  const int width = VM_LONG_JUMPS() ? 4 : 2;
  if (!VM_HAS(width)) VM_SLOW();
  p += width;
  VM_DISPATCH();
}

op_end:
  p = last + 1;
  VM_DISPATCH();

op_check_index : {
  if (!VM_HAS(10)) VM_SLOW();
  const double bound = GetF64(code + p);
  if (!vm::IndexPasses(a, bound)) VM_SLOW();
  IndexBound = bound;
  p += 10;
  VM_DISPATCH();
}

// Runs of instructions the compiler emits together, executed in one go when the
// whole run would complete: enough budget, stack room, places inside the variable
// area, indexes that pass. Otherwise the run's first instruction runs alone, so
// every effect and error comes exactly as from single steps. A run lies wholly
// inside the code (BuildDispatch).
#define VM_RUN(count, first, condition)                  \
  if (remaining < (count)-1 || !(condition)) goto first; \
  remaining -= (count)-1

op_fuse_load_push : {  // LOAD_VAR 0 s o; PUSH
  const int16_t offset = GetI16(code + p + 2);
  VM_RUN(2, op_load_var, vtop < kValueStackSize && VM_DOUBLE_AT(offset));
  a = GetF64(area + offset);
  ValueStack[size_t(++vtop)] = a;
  p += 5;
  VM_DISPATCH();
}

op_fuse_next : {  // POP; PUSH; MOVE_AB; LOAD_VAR 0 s o; INC; STORE_VAR 0 s o'; SUB; JUMP_IF_NOT_POS
  const int16_t from = GetI16(code + p + 5);
  const int16_t to = GetI16(code + p + 11);
  VM_RUN(8, op_pop, vtop >= 1 && VM_DOUBLE_AT(from) && VM_DOUBLE_AT(to));
  b = ValueStack[size_t(vtop)];  // the limit, popped and pushed back
  a = GetF64(area + from) + 1;
  PutF64(area + to, a);
  a -= b;
  p += 15;
  if (VM_LONG_JUMPS() ? a > 0 : a != 0) goto no_jump;
  goto jump;
}

op_fuse_pop_check : {  // POP; CHECK_INDEX bound line
  const double bound = GetF64(code + p + 1);
  VM_RUN(2, op_pop, vtop >= 1 && vm::IndexPasses(ValueStack[size_t(vtop)], bound));
  a = ValueStack[size_t(vtop--)];
  IndexBound = bound;
  p += 11;
  VM_DISPATCH();
}

op_fuse_index_step : {  // DEC; MOVE_AB; LOAD_CONST d; MUL; MOVE_AB; POP; CHECK_INDEX; ADD
  const double bound = GetF64(code + p + 14);
  VM_RUN(8, op_dec, vtop >= 1 && vm::IndexPasses(ValueStack[size_t(vtop)], bound));
  b = GetF64(code + p + 2) * (a - 1);
  a = ValueStack[size_t(vtop--)] + b;
  IndexBound = bound;
  p += 25;
  VM_DISPATCH();
}

op_fuse_index_load : {  // DEC; MOVE_AB; LOAD_ELEM 0 s o
  const int64_t index = vm::Round(a - 1);
  if (remaining < 2 || index < -vm::kIndexLimit || index > vm::kIndexLimit) goto op_dec;
  const int64_t place = GetI16(code + p + 4) + index * code[p + 3];
  if (!vm::Fits(place, 8, area_size)) goto op_dec;
  remaining -= 2;
  a -= 1;
  b = a;
  a = GetF64(area + place);
  p += 6;
  VM_DISPATCH();
}

op_fuse_index_store : {  // DEC; MOVE_AB; POP; STORE_ELEM 0 s o
  const int64_t index = vm::Round(a - 1);
  if (remaining < 3 || vtop < 1 || index < -vm::kIndexLimit || index > vm::kIndexLimit) {
    goto op_dec;
  }
  const int64_t place = GetI16(code + p + 5) + index * code[p + 4];
  if (!vm::Fits(place, 8, area_size)) goto op_dec;
  remaining -= 3;
  a -= 1;
  b = a;
  a = ValueStack[size_t(vtop--)];
  PutF64(area + place, a);
  p += 7;
  VM_DISPATCH();
}

op_fuse_index2
    : {  // POP; CHECK_INDEX; DEC; MOVE_AB; LOAD_CONST d; MUL; MOVE_AB; POP; CHECK_INDEX; ADD
  const double bound = GetF64(code + p + 1);
  const double bound2 = GetF64(code + p + 26);
  VM_RUN(10, op_pop,
         vtop >= 2 && vm::IndexPasses(ValueStack[size_t(vtop)], bound) &&
             vm::IndexPasses(ValueStack[size_t(vtop - 1)], bound2));
  b = GetF64(code + p + 14) * (ValueStack[size_t(vtop)] - 1);
  a = ValueStack[size_t(vtop - 1)] + b;
  vtop -= 2;
  IndexBound = bound2;
  p += 37;
  VM_DISPATCH();
}

op_fuse_dec_move : {  // DEC; MOVE_AB
  VM_RUN(2, op_dec, true);
  a -= 1;
  b = a;
  p += 1;
  VM_DISPATCH();
}

// PUSH; LOAD_VAR 0 s o; MOVE_AB; POP; op — PUSH; LOAD_CONST v; MOVE_AB; POP; op —
// MOVE_AB; POP; op. The pushed value stays in the stack slot above the top.
#define VM_BINARY_RUNS(name, apply)                                     \
  op_var_##name : {                                                     \
    const int16_t offset = GetI16(code + p + 3);                        \
    VM_RUN(5, op_push, vtop < kValueStackSize && VM_DOUBLE_AT(offset)); \
    ValueStack[size_t(vtop + 1)] = a;                                   \
    b = GetF64(area + offset);                                          \
    a = apply(a, b);                                                    \
    p += 8;                                                             \
    VM_DISPATCH();                                                      \
  }                                                                     \
  op_const_##name : {                                                   \
    VM_RUN(5, op_push, vtop < kValueStackSize);                         \
    ValueStack[size_t(vtop + 1)] = a;                                   \
    b = GetF64(code + p + 1);                                           \
    a = apply(a, b);                                                    \
    p += 12;                                                            \
    VM_DISPATCH();                                                      \
  }                                                                     \
  op_pop_##name : {                                                     \
    VM_RUN(3, op_move_ab, vtop >= 1);                                   \
    b = a;                                                              \
    a = apply(ValueStack[size_t(vtop--)], b);                           \
    p += 2;                                                             \
    VM_DISPATCH();                                                      \
  }
  VM_BINARY_RUNS(add, vm::ApplyAdd)
  VM_BINARY_RUNS(sub, vm::ApplySub)
  VM_BINARY_RUNS(mul, vm::ApplyMul)
  VM_BINARY_RUNS(div, vm::ApplyDiv)
  VM_BINARY_RUNS(cmp_ne, vm::ApplyCmpNe)
  VM_BINARY_RUNS(cmp_ge, vm::ApplyCmpGe)
  VM_BINARY_RUNS(cmp_le, vm::ApplyCmpLe)
  VM_BINARY_RUNS(cmp_gt, vm::ApplyCmpGt)
  VM_BINARY_RUNS(cmp_lt, vm::ApplyCmpLt)
  VM_BINARY_RUNS(cmp_eq, vm::ApplyCmpEq)

op_slow:  // the instructions the reference executes: back to the opcode
  --p;
slow : {
  VM_SAVE();
  const Outcome outcome = ExecuteInstruction();
  if (outcome == Outcome::kFailed) {
    result.executed = budget - remaining;
    result.ok = false;
    return result;
  }
  if (!DispatchCurrent()) BuildDispatch();
  VM_LOAD();
  if (outcome == Outcome::kYield) goto done;
  // A built-in may have put the counter anywhere.
  if (p > last) goto passed_end;
  if (remaining == 0) goto done;
  if (p < 0 || !g_fast_loop) {
    --remaining;
    goto slow;
  }
  VM_DISPATCH();
}

op_end_of_code:  // not an instruction: the counter passed the last code address
  --p;
  ++remaining;

passed_end:
done:
  if (p > last) Running = 0;
  VM_SAVE();
  result.executed = budget - remaining;
  return result;

#undef VM_LOAD
#undef VM_SAVE
#undef VM_DISPATCH
#undef VM_SLOW
#undef VM_HAS
#undef VM_DOUBLE_AT
#undef VM_LONG_JUMPS
#undef VM_RUN
#undef VM_BINARY_RUNS
}

#pragma GCC diagnostic pop

void tskdat2::BuildDispatch() {
  // One entry per code byte and one more: an instruction that reads the trailing byte
  // leaves the counter there. Past the last code address, kEndOfCode.
  const int32_t last = LastReadableAddress();
  const size_t end = last >= 0 ? size_t(last) + 1 : 0;
  dispatch_.assign(CodeArray.size() + 1, vm::kEndOfCode);
  for (size_t x = 0; x < end; ++x) {
    dispatch_[x] = CodeArray[x] <= kLastOpcode ? CodeArray[x] : uint8_t(NOP);
  }
  dispatch_last_ = last;
  // A run is recognised by its bytes wherever they stand inside the loaded code (not
  // the trailing byte): whatever reaches that address executes exactly these bytes.
  const size_t width = JumpOperandWidth == kLongJumpWidth ? 4 : 2;
  auto binary_run = [&](size_t x) {  // PUSH; LOAD_VAR or LOAD_CONST; MOVE_AB; POP; op
    const uint8_t* c = CodeArray.data() + x;
    int binary = -1;
    if (x + 9 <= end && c[0] == PUSH && c[1] == LOAD_VAR && c[2] == kTypeDouble &&
        c[6] == MOVE_AB && c[7] == POP && (binary = vm::BinaryIndex(c[8])) >= 0) {
      return uint8_t(vm::kFuseVarBinary + binary);
    }
    if (x + 13 <= end && c[0] == PUSH && c[1] == LOAD_CONST && c[10] == MOVE_AB && c[11] == POP &&
        (binary = vm::BinaryIndex(c[12])) >= 0) {
      return uint8_t(vm::kFuseConstBinary + binary);
    }
    return uint8_t(0);
  };
  for (size_t x = 1; x < end; ++x) {
    const uint8_t* c = CodeArray.data() + x;
    auto fits = [&](size_t length) { return x + length <= end; };
    int binary = -1;
    uint8_t run = 0;
    switch (c[0]) {
      case LOAD_VAR:
        // Not when the PUSH begins a binary run: that run saves more.
        if (fits(6) && c[1] == kTypeDouble && c[5] == PUSH && !binary_run(x + 5)) {
          run = vm::kFuseLoadPush;
        }
        break;
      case POP:
        if (fits(16 + width) && c[1] == PUSH && c[2] == MOVE_AB && c[3] == LOAD_VAR &&
            c[4] == kTypeDouble && c[8] == INC && c[9] == STORE_VAR && c[10] == kTypeDouble &&
            c[14] == SUB && c[15] == JUMP_IF_NOT_POS) {
          run = vm::kFuseNext;
        } else if (fits(38) && c[1] == CHECK_INDEX && c[12] == DEC && c[13] == MOVE_AB &&
                   c[14] == LOAD_CONST && c[23] == MUL && c[24] == MOVE_AB && c[25] == POP &&
                   c[26] == CHECK_INDEX && c[37] == ADD) {
          run = vm::kFuseIndex2;
        } else if (fits(12) && c[1] == CHECK_INDEX) {
          run = vm::kFusePopCheck;
        }
        break;
      case DEC:
        if (fits(26) && c[1] == MOVE_AB && c[2] == LOAD_CONST && c[11] == MUL && c[12] == MOVE_AB &&
            c[13] == POP && c[14] == CHECK_INDEX && c[25] == ADD) {
          run = vm::kFuseIndexStep;
        } else if (fits(8) && c[1] == MOVE_AB && c[2] == POP && c[3] == STORE_ELEM &&
                   c[4] == kTypeDouble) {
          run = vm::kFuseIndexStore;
        } else if (fits(7) && c[1] == MOVE_AB && c[2] == LOAD_ELEM && c[3] == kTypeDouble) {
          run = vm::kFuseIndexLoad;
        } else if (fits(2) && c[1] == MOVE_AB) {
          run = vm::kFuseDecMove;
        }
        break;
      case PUSH:
        run = binary_run(x);
        break;
      case MOVE_AB:
        if (fits(3) && c[1] == POP && (binary = vm::BinaryIndex(c[2])) >= 0) {
          run = uint8_t(vm::kFusePopBinary + binary);
        }
        break;
      default:
        break;
    }
    if (run) dispatch_[x] = run;
  }
}

}  // namespace vorn::script
