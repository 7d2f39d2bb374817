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
#include "script/builtin_dispatch.h"
#include "script/tskdat2.h"
#include "script/vm_values.h"

namespace vorn::script {
namespace {

bool g_fast_loop = true;

}  // namespace

void tskdat2::UseFastLoopForTesting(bool on) {
  g_fast_loop = on;
}

inline tcpo* tskdat2::DynamicBlockAt(const uint8_t* area, int64_t area_size, int16_t offset) {
  const size_t at = uint16_t(offset);
  if (int64_t(at) + 4 > area_size) return nullptr;
  const int32_t number = GetI32(area + at);
  if (number <= 0 || size_t(number) > DynamicBlocks.size()) return nullptr;
  tcpo& block = DynamicBlocks[size_t(number) - 1];
  return uint16_t(block.Offset) == at ? &block : nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

// Flattened: the function is too large for the compiler to inline even the byte helpers
// on its own, and every handler depends on them.
[[gnu::flatten]] tskdat2::SliceResult tskdat2::RunSlice(int32_t budget) {
  // Opcodes 0 to 78 (the others do nothing), then the runs of vm::FusedRun; 80 to 113 take
  // the element runs after a LOAD_VAR and those with what follows a read, which no
  // opcode byte dispatches to.
  // clang-format off
  static const void* const kHandlers[256] = {
    /*   0 */ &&op_nothing, &&op_load_var, &&op_store_var, &&op_load_elem,
    /*   4 */ &&op_store_elem, &&op_load_const, &&op_push, &&op_pop,
    /*   8 */ &&op_push_return, &&op_pop_arg, &&op_move_ab, &&op_inc,
    /*  12 */ &&op_dec, &&op_neg, &&op_add, &&op_sub,
    /*  16 */ &&op_mul, &&op_div, &&op_ln, &&op_sin,
    /*  20 */ &&op_cos, &&op_tan, &&op_exp, &&op_abs,
    /*  24 */ &&op_atn, &&op_not, &&op_or, &&op_and,
    /*  28 */ &&op_xor, &&op_cmp_ne, &&op_cmp_ge, &&op_cmp_le,
    /*  32 */ &&op_cmp_gt, &&op_cmp_lt, &&op_cmp_eq, &&op_slow,
    /*  36 */ &&op_jump_if_not_pos, &&op_jump_if_zero, &&op_jump, &&op_return,
    /*  40 */ &&op_end, &&op_skip_byte, &&op_nothing, &&op_load_str_const,
    /*  44 */ &&op_str_to_arg, &&op_skip_byte, &&op_nothing, &&op_nothing,
    /*  48 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /*  52 */ &&op_nothing, &&op_push_str, &&op_pop_str, &&op_move_ss2,
    /*  56 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_concat,
    /*  60 */ &&op_pop_str_arg, &&op_str_ne, &&op_str_ge, &&op_str_le,
    /*  64 */ &&op_str_gt, &&op_str_lt, &&op_str_eq, &&op_int,
    /*  68 */ &&op_check_index, &&op_load_dyn, &&op_store_dyn, &&op_set_arg_desc,
    /*  72 */ &&op_nothing, &&op_load_ind, &&op_nothing, &&op_store_ind,
    /*  76 */ &&op_nothing, &&op_var_addr, &&op_dyn_addr, &&op_nothing,
    /*  80 */ &&op_element_load_var_load, &&op_element_load_var_store, &&op_element_load_var_load_dyn, &&op_element_load_var_store_dyn,
    /*  84 */ &&op_element_load_sum_load, &&op_element_load_sum_store, &&op_element_load_sum_load_dyn, &&op_element_load_sum_store_dyn,
    /*  88 */ &&op_element2_load_load, &&op_element2_load_store, &&op_element_push_load_kThenStore, &&op_element_push_load_kThenJump,
    /*  92 */ &&op_element_push_load_dyn_kThenStore, &&op_element_push_load_dyn_kThenJump, &&op_element_push_sum_load_kThenStore, &&op_element_push_sum_load_kThenJump,
    /*  96 */ &&op_element_push_sum_load_dyn_kThenStore, &&op_element_push_sum_load_dyn_kThenJump, &&op_element_load_var_load_kThenStore, &&op_element_load_var_load_kThenJump,
    /* 100 */ &&op_element_load_var_load_dyn_kThenStore, &&op_element_load_var_load_dyn_kThenJump, &&op_element_load_sum_load_kThenStore, &&op_element_load_sum_load_kThenJump,
    /* 104 */ &&op_element_load_sum_load_dyn_kThenStore, &&op_element_load_sum_load_dyn_kThenJump, &&op_element_var_load_kThenStoreVar, &&op_element_var_load_dyn_kThenStoreVar,
    /* 108 */ &&op_element_sum_load_kThenStoreVar, &&op_element_sum_load_dyn_kThenStoreVar, &&op_element2_push_load_then_store, &&op_element2_push_load_then_jump,
    /* 112 */ &&op_element2_load_load_then_store, &&op_element2_load_load_then_jump, &&op_nothing, &&op_nothing,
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
    /* 164 */ &&op_fuse_index_store, &&op_fuse_index2, &&op_call_plain, &&op_var_var_add,
    /* 168 */ &&op_var_var_sub, &&op_var_var_mul, &&op_var_var_div, &&op_var_var_cmp_ne,
    /* 172 */ &&op_var_var_cmp_ge, &&op_var_var_cmp_le, &&op_var_var_cmp_gt, &&op_var_var_cmp_lt,
    /* 176 */ &&op_var_var_cmp_eq, &&op_var_const_add, &&op_var_const_sub, &&op_var_const_mul,
    /* 180 */ &&op_var_const_div, &&op_var_const_cmp_ne, &&op_var_const_cmp_ge, &&op_var_const_cmp_le,
    /* 184 */ &&op_var_const_cmp_gt, &&op_var_const_cmp_lt, &&op_var_const_cmp_eq, &&op_element_a_load,
    /* 188 */ &&op_element_a_store, &&op_element_a_load_dyn, &&op_element_a_store_dyn, &&op_element_var_load,
    /* 192 */ &&op_element_var_store, &&op_element_var_load_dyn, &&op_element_var_store_dyn, &&op_element_push_load,
    /* 196 */ &&op_element_push_store, &&op_element_push_load_dyn, &&op_element_push_store_dyn, &&op_element_sum_load,
    /* 200 */ &&op_element_sum_store, &&op_element_sum_load_dyn, &&op_element_sum_store_dyn, &&op_element_push_sum_load,
    /* 204 */ &&op_element_push_sum_store, &&op_element_push_sum_load_dyn, &&op_element_push_sum_store_dyn, &&op_fuse_call,
    /* 208 */ &&op_fuse_ref_in, &&op_fuse_ref_out, &&op_fuse_load_return, &&op_fuse_store_load,
    /* 212 */ &&op_element2_load, &&op_element2_store, &&op_element2_push_load, &&op_element2_push_store,
    /* 216 */ &&op_pop_add_store, &&op_pop_sub_store, &&op_pop_mul_store, &&op_pop_div_store,
    /* 220 */ &&op_pop_cmp_ne_store, &&op_pop_cmp_ge_store, &&op_pop_cmp_le_store, &&op_pop_cmp_gt_store,
    /* 224 */ &&op_pop_cmp_lt_store, &&op_pop_cmp_eq_store, &&op_pop_cmp_ne_jump, &&op_pop_cmp_ge_jump,
    /* 228 */ &&op_pop_cmp_le_jump, &&op_pop_cmp_gt_jump, &&op_pop_cmp_lt_jump, &&op_pop_cmp_eq_jump,
    /* 232 */ &&op_fuse_string_store_load, &&op_push_var_const_add, &&op_push_var_const_sub, &&op_push_var_const_mul,
    /* 236 */ &&op_push_var_const_div, &&op_push_var_const_cmp_ne, &&op_push_var_const_cmp_ge, &&op_push_var_const_cmp_le,
    /* 240 */ &&op_push_var_const_cmp_gt, &&op_push_var_const_cmp_lt, &&op_push_var_const_cmp_eq, &&op_fuse_load_store,
    /* 244 */ &&op_fuse_store_return, &&op_fuse_store_load_return, &&op_string_const_operand, &&op_string_var_operand,
    /* 248 */ &&op_string_const_concat, &&op_string_var_concat, &&op_string_arg, &&op_string_arg_call,
    /* 252 */ &&op_number_arg, &&op_number_arg_call, &&op_fuse_const_push, &&op_end_of_code,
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
  bool long_jumps;
  int32_t remaining = budget;
  // The DYNAMIC block an element run used last: its reference variable, the number that
  // variable held, and the block's bytes. Blocks are made and replaced only outside this
  // loop and by the reference and the built-ins, after which it is forgotten; a run that
  // finds the same variable holding the same number takes the same block.
  int16_t dyn_ref = -1;
  int32_t dyn_number = 0;  // no block has number 0
  uint8_t* dyn_bytes = nullptr;
  int64_t dyn_limit = 0;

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
    long_jumps = JumpOperandWidth == kLongJumpWidth; \
    dyn_number = 0;                          \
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
#define VM_LONG_JUMPS() long_jumps
  // The jump whose operand is at p, of a run whose target BuildDispatch checked, taken
  // (A > 0 or A ≠ 0: `taken`) or not.
#define VM_CHECKED_JUMP(taken)                                              \
  do {                                                                      \
    if (taken) {                                                            \
      p += long_jumps ? int32_t(GetI32(code + p)) : int32_t(GetI16(code + p)); \
    } else {                                                                \
      p += long_jumps ? 4 : 2;                                              \
    }                                                                       \
    VM_DISPATCH();                                                          \
  } while (0)
  // The block of the DYNAMIC array whose reference variable is at `offset`, or nullptr
  // when it has none yet or the variable holds anything but its number.
#define VM_DYNAMIC_BLOCK(offset) DynamicBlockAt(area, area_size, (offset))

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
  if (code[p] == kTypeDouble) {
    if (!VM_DOUBLE_AT(offset)) VM_SLOW();
    a = GetF64(area + offset);
  } else if (offset < 0 || !vm::LoadValue(code[p], code[p + 1], area, area_size, offset, true, a,
                                          StrAccumulator)) {
    VM_SLOW();  // a value-array variable, or a place outside the area
  }
  p += 4;
  VM_DISPATCH();
}

op_store_var : {
  if (!VM_HAS(4)) VM_SLOW();
  const int16_t offset = GetI16(code + p + 2);
  if (code[p] == kTypeDouble) {
    if (!VM_DOUBLE_AT(offset)) VM_SLOW();
    PutF64(area + offset, a);
  } else if (offset < 0 || !vm::StoreValue(code[p], code[p + 1], area, area_size, offset, true, a,
                                           StrAccumulator)) {
    VM_SLOW();
  }
  p += 4;
  VM_DISPATCH();
}

op_load_elem:
op_store_elem : {
  if (!VM_HAS(4)) VM_SLOW();
  const int64_t index = vm::Round(b);
  if (index < -vm::kIndexLimit || index > vm::kIndexLimit) VM_SLOW();
  const int64_t place = GetI16(code + p + 2) + index * code[p + 1];
  const bool ok =
      code[p - 1] == LOAD_ELEM
          ? vm::LoadValue(code[p], code[p + 1], area, area_size, place, true, a, StrAccumulator)
          : vm::StoreValue(code[p], code[p + 1], area, area_size, place, true, a, StrAccumulator);
  if (!ok) VM_SLOW();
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

op_ln:
  if (a > 0) a = std::log(a);
  VM_DISPATCH();
op_sin:
  a = std::sin(a);
  VM_DISPATCH();
op_cos:
  a = std::cos(a);
  VM_DISPATCH();
op_tan : {
  const double c = std::cos(a);
  if (c != 0) a = std::sin(a) / c;
  VM_DISPATCH();
}
op_exp:
  a = std::exp(a);
  VM_DISPATCH();
op_atn:
  a = std::atan(a);
  VM_DISPATCH();
op_int:
  a = std::trunc(a);
  VM_DISPATCH();

op_set_arg_desc : {
  if (!VM_HAS(1)) VM_SLOW();
  const uint8_t slot = code[p];
  if (slot < 1 || slot > kArgSlotCount || vtop < 2) VM_SLOW();
  ArgSizes[slot] = uint8_t(vm::Round(ValueStack[size_t(vtop--)]));
  ArgTypes[slot] = uint8_t(vm::Round(ValueStack[size_t(vtop--)]));
  p += 1;
  VM_DISPATCH();
}

op_load_ind:  // the place in A; a number to store in B
op_store_ind : {
  if (!VM_HAS(2)) VM_SLOW();
  const int64_t place = vm::Round(a);
  const bool ok =
      code[p - 1] == LOAD_IND
          ? vm::LoadValue(code[p], code[p + 1], area, area_size, place, false, a, StrAccumulator)
          : vm::StoreValue(code[p], code[p + 1], area, area_size, place, false, b, StrAccumulator);
  if (!ok) VM_SLOW();
  p += 2;
  VM_DISPATCH();
}

op_var_addr : {
  const int64_t offset = vm::Round(a);
  a = offset < 0 || offset > 0xFFFFFFFF ? 0.0 : kRegionUnit + double(offset);
  VM_DISPATCH();
}

// DYNAMIC arrays whose block exists: the block's number is in the reference variable.
// A first use (allocation) and every failure go to the reference.
op_load_dyn:
op_store_dyn : {
  if (!VM_HAS(8)) VM_SLOW();
  tcpo* block = VM_DYNAMIC_BLOCK(GetI16(code + p + 2));
  if (!block) VM_SLOW();
  const int64_t place = vm::Round(b);
  uint8_t* bytes = block->Block.data();
  const int64_t limit = int64_t(block->Block.size());
  const bool ok =
      code[p - 1] == LOAD_DYN
          ? vm::LoadValue(code[p], code[p + 1], bytes, limit, place, false, a, StrAccumulator)
          : vm::StoreValue(code[p], code[p + 1], bytes, limit, place, false, a, StrAccumulator);
  if (!ok) VM_SLOW();
  p += 8;
  VM_DISPATCH();
}

op_dyn_addr : {
  if (!VM_HAS(6)) VM_SLOW();
  tcpo* block = VM_DYNAMIC_BLOCK(GetI16(code + p));
  if (!block) VM_SLOW();
  const int64_t place = vm::Round(a);
  const int64_t number = 1 + (block - DynamicBlocks.data());  // the block's, from 1
  a = place < 0 || place > 0xFFFFFFFF ? 0.0 : kRegionUnit * double(1 + number) + double(place);
  p += 6;
  VM_DISPATCH();
}

// Strings: S, S2, the string stack, the argument slots and the string variables (the
// loads and stores above) copy a string's length byte and characters.
op_load_str_const : {
  if (!VM_HAS(2)) VM_SLOW();
  const int16_t offset = GetI16(code + p);
  if (offset < 0 || size_t(offset) >= StringPool.size() ||
      size_t(offset) + 1 + StringPool[size_t(offset)] > StringPool.size()) {
    VM_SLOW();
  }
  vm::CopyCounted(StrAccumulator, StringPool.data() + offset);
  p += 2;
  VM_DISPATCH();
}

op_str_to_arg : {
  if (!VM_HAS(1)) VM_SLOW();
  const uint8_t slot = code[p];
  if (slot < 1 || slot > kArgSlotCount) VM_SLOW();
  vm::CopyCounted(ArgStrings[slot], StrAccumulator.bytes.data());
  p += 1;
  VM_DISPATCH();
}

op_pop_str_arg : {
  if (!VM_HAS(1)) VM_SLOW();
  const uint8_t slot = code[p];
  if (slot < 1 || slot > kArgSlotCount || StringStackTop <= 0) VM_SLOW();
  vm::CopyCounted(ArgStrings[slot], StringStack[size_t(StringStackTop--)].bytes.data());
  p += 1;
  VM_DISPATCH();
}

op_push_str:
  if (StringStackTop >= kStringStackSize) VM_SLOW();
  vm::CopyCounted(StringStack[size_t(++StringStackTop)], StrAccumulator.bytes.data());
  VM_DISPATCH();

op_pop_str:
  if (StringStackTop <= 0) VM_SLOW();
  vm::CopyCounted(StrAccumulator, StringStack[size_t(StringStackTop--)].bytes.data());
  VM_DISPATCH();

op_move_ss2:
  vm::CopyCounted(StrOperand, StrAccumulator.bytes.data());
  VM_DISPATCH();

op_concat:
  vm::Concat(StrAccumulator, StrOperand);
  VM_DISPATCH();

op_str_ne:
  a = vm::EqualCounted(StrAccumulator, StrOperand) ? 0.0 : 1.0;
  VM_DISPATCH();
op_str_ge:
  a = vm::CompareCounted(StrAccumulator, StrOperand) >= 0 ? 1.0 : 0.0;
  VM_DISPATCH();
op_str_le:
  a = vm::CompareCounted(StrAccumulator, StrOperand) <= 0 ? 1.0 : 0.0;
  VM_DISPATCH();
op_str_gt:
  a = vm::CompareCounted(StrAccumulator, StrOperand) > 0 ? 1.0 : 0.0;
  VM_DISPATCH();
op_str_lt:
  a = vm::CompareCounted(StrAccumulator, StrOperand) < 0 ? 1.0 : 0.0;
  VM_DISPATCH();
op_str_eq:
  a = vm::EqualCounted(StrAccumulator, StrOperand) ? 1.0 : 0.0;
  VM_DISPATCH();

// CALL_BUILTIN of a plain built-in (BuildDispatch: the task has no handler of its own
// for the code): called in place with the registers written back, as the reference
// would; A is read again. Other built-ins go to the reference.
op_call_plain : {
  const BuiltinTable<tskdat2>::PlainHandler handler = GenericBuiltins().Plain(code[p]);
  if (!handler) VM_SLOW();
  VM_SAVE();  // pc addresses the dispatch byte while the built-in runs
  handler(*this);
  dyn_number = 0;
  a = NumAccumulator;
  p += 1;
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
  VM_RUN(8, op_pop, vtop >= 1);  // the places and the jump's target: BuildDispatch
  b = ValueStack[size_t(vtop)];  // the limit, popped and pushed back
  a = GetF64(area + from) + 1;
  PutF64(area + to, a);
  a -= b;
  p += 15;
  VM_CHECKED_JUMP(!(long_jumps ? a > 0 : a != 0));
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

// What follows an element read in the same run (vm::ElementFollower), the counter at
// its first byte; BuildDispatch has checked its place or its jump's target. The value
// the POP takes is the one the run pushed, `pushed`.
#define VM_FOLLOWER(follow, pushed)                                                 \
  do {                                                                              \
    const uint8_t* f = code + p;                                                    \
    if (follow == vm::kThenStoreVar) {                                              \
      PutF64(area + GetI16(f + 3), a);                                              \
      p += vm::kFollowerLength[follow];                                             \
    } else if (follow == vm::kThenStore) {                                          \
      b = a;                                                                        \
      --vtop;                                                                       \
      a = vm::ApplyArithmetic(f[2], (pushed), b);                                   \
      p += vm::kFollowerLength[follow];                                             \
      PutF64(area + GetI16(f + 6), a);                                              \
    } else if (follow == vm::kThenJump) {                                           \
      b = a;                                                                        \
      --vtop;                                                                       \
      const bool holds = vm::ComparisonHolds(f[2], (pushed), b);                    \
      a = holds ? 1.0 : 0.0;                                                        \
      p += vm::kFollowerLength[follow];                                             \
      VM_CHECKED_JUMP(!holds);                                                      \
    }                                                                               \
    VM_DISPATCH();                                                                  \
  } while (0)

// An element of a 1-D array of doubles, from its subscript (in A, or in a variable)
// through the index check to the element's load or store. BuildDispatch has checked
// what the code alone decides: the variables' places, a bound from 1 to 2^31, and for
// a static array that every element up to the bound lies inside the area; what is left
// here is the index itself, the budget, the stack and a DYNAMIC array's block.
#define VM_ELEMENT_RUN(label, head, tail, follow)                                                  \
  label : {                                                                                        \
    constexpr bool loads =                                                                         \
        head == vm::kHeadLoadPushFromVariable || head == vm::kHeadLoadPushFromSum;                 \
    constexpr bool pushes =                                                                        \
        loads || head == vm::kHeadPushFromVariable || head == vm::kHeadPushFromSum;                \
    constexpr bool sum = head == vm::kHeadFromSum || head == vm::kHeadPushFromSum ||               \
                         head == vm::kHeadLoadPushFromSum;                                         \
    constexpr int count = vm::kElementHeadSteps[head] + 1 + vm::kElementTailSteps[tail] +          \
                          vm::kFollowerSteps[follow];                                              \
    constexpr bool dynamic = tail == vm::kTailLoadDyn || tail == vm::kTailStoreDyn;                \
    constexpr bool store = tail == vm::kTailStore || tail == vm::kTailStoreDyn;                    \
    const uint8_t* r = code + p - 1;                                                               \
    const uint8_t* h = r + (loads ? 6 : pushes ? 1 : 0); /* the subscript's LOAD_VAR */            \
    const uint8_t* t = r + vm::kElementHeadLength[head] + vm::kCheckIndexLength;                   \
    const double bound = GetF64(t - 10);                                                           \
    double v = a;                                                                                  \
    if (head != vm::kHeadFromA) {                                                                  \
      v = GetF64(area + GetI16(h + 3));                                                            \
      if (sum) v = h[17] == ADD ? vm::ApplyAdd(v, GetF64(h + 7)) : vm::ApplySub(v, GetF64(h + 7)); \
    }                                                                                              \
    /* a NaN fails here, before any rounding */                                                    \
    if (remaining < count - 1 || vtop + (pushes ? 2 : 1) > kValueStackSize ||                      \
        (store && !pushes && vtop < 1) || !(v > 0.5 && v <= bound)) {                              \
      goto label##_alone;                                                                          \
    }                                                                                              \
    /* B of the access: the position, times the element size for a DYNAMIC block */               \
    const double position = dynamic ? GetF64(t + 3) * (v - 1) : v - 1;                             \
    uint8_t* bytes = area;                                                                         \
    int64_t place;                                                                                 \
    if (dynamic) {                                                                                 \
      const int16_t ref = GetI16(t + (store ? 17 : 16));                                           \
      const int32_t number = GetI32(area + ref);                                                   \
      if (number != dyn_number || ref != dyn_ref) {                                                \
        tcpo* block = VM_DYNAMIC_BLOCK(ref);                                                       \
        if (!block) goto label##_alone;                                                            \
        dyn_ref = ref;                                                                             \
        dyn_number = number;                                                                       \
        dyn_bytes = block->Block.data();                                                           \
        dyn_limit = int64_t(block->Block.size());                                                  \
      }                                                                                            \
      bytes = dyn_bytes;                                                                           \
      place = vm::RoundSmall(position);                                                            \
      if (!vm::Fits(place, 8, dyn_limit)) goto label##_alone;                                      \
    } else {                                                                                       \
      place = GetI16(t + (store ? 6 : 5)) + vm::RoundSmall(position) * 8;                          \
    }                                                                                              \
    remaining -= count - 1;                                                                        \
    const double pushed = loads ? GetF64(area + GetI16(r + 3)) : a;                                \
    if (pushes) ValueStack[size_t(++vtop)] = pushed;                                               \
    ValueStack[size_t(vtop + 1)] = v;                                                              \
    IndexBound = bound;                                                                            \
    b = position;                                                                                  \
    if (store) {                                                                                   \
      a = ValueStack[size_t(vtop--)];                                                              \
      PutF64(bytes + place, a);                                                                    \
    } else {                                                                                       \
      a = GetF64(bytes + place);                                                                   \
    }                                                                                              \
    p = int32_t(t - code) + vm::kElementTailLength[tail];                                          \
    VM_FOLLOWER(follow, pushed);                                                                   \
  }                                                                                                \
  label##_alone : /* the run's first instruction alone: every effect and error as it comes */      \
    if (head != vm::kHeadFromA && head != vm::kHeadPushFromVariable &&                             \
        head != vm::kHeadPushFromSum) {                                                            \
      goto op_load_var;                                                                            \
    }                                                                                              \
  goto op_push;
#define VM_ELEMENT_RUNS(head, name)                                                           \
  VM_ELEMENT_RUN(op_element_##name##_load, vm::head, vm::kTailLoad, vm::kThenNothing)         \
  VM_ELEMENT_RUN(op_element_##name##_store, vm::head, vm::kTailStore, vm::kThenNothing)       \
  VM_ELEMENT_RUN(op_element_##name##_load_dyn, vm::head, vm::kTailLoadDyn, vm::kThenNothing)  \
  VM_ELEMENT_RUN(op_element_##name##_store_dyn, vm::head, vm::kTailStoreDyn, vm::kThenNothing)
  // The reads with what follows them.
#define VM_ELEMENT_READS(head, name, first, second)                                           \
  VM_ELEMENT_RUN(op_element_##name##_load_##first, vm::head, vm::kTailLoad, vm::first)        \
  VM_ELEMENT_RUN(op_element_##name##_load_##second, vm::head, vm::kTailLoad, vm::second)      \
  VM_ELEMENT_RUN(op_element_##name##_load_dyn_##first, vm::head, vm::kTailLoadDyn, vm::first) \
  VM_ELEMENT_RUN(op_element_##name##_load_dyn_##second, vm::head, vm::kTailLoadDyn, vm::second)
  VM_ELEMENT_RUNS(kHeadFromA, a)
  VM_ELEMENT_RUNS(kHeadFromVariable, var)
  VM_ELEMENT_RUNS(kHeadPushFromVariable, push)
  VM_ELEMENT_RUNS(kHeadFromSum, sum)
  VM_ELEMENT_RUNS(kHeadPushFromSum, push_sum)
  VM_ELEMENT_RUNS(kHeadLoadPushFromVariable, load_var)
  VM_ELEMENT_RUNS(kHeadLoadPushFromSum, load_sum)
  VM_ELEMENT_READS(kHeadPushFromVariable, push, kThenStore, kThenJump)
  VM_ELEMENT_READS(kHeadPushFromSum, push_sum, kThenStore, kThenJump)
  VM_ELEMENT_READS(kHeadLoadPushFromVariable, load_var, kThenStore, kThenJump)
  VM_ELEMENT_READS(kHeadLoadPushFromSum, load_sum, kThenStore, kThenJump)
  // kThenStoreVar alone: the second name is not dispatched to.
  VM_ELEMENT_RUN(op_element_var_load_kThenStoreVar, vm::kHeadFromVariable, vm::kTailLoad, vm::kThenStoreVar)
  VM_ELEMENT_RUN(op_element_var_load_dyn_kThenStoreVar, vm::kHeadFromVariable, vm::kTailLoadDyn, vm::kThenStoreVar)
  VM_ELEMENT_RUN(op_element_sum_load_kThenStoreVar, vm::kHeadFromSum, vm::kTailLoad, vm::kThenStoreVar)
  VM_ELEMENT_RUN(op_element_sum_load_dyn_kThenStoreVar, vm::kHeadFromSum, vm::kTailLoadDyn, vm::kThenStoreVar)

// An element of a 2-D array of doubles subscripted by two variables I and J: both
// pushed, J checked, (J - 1) × the first dimension, I checked and added, then the access.
// BuildDispatch has checked the variables' places, the bounds, the first dimension (0 to
// 2^16) and that the position of the last element lies inside the area; the position
// only grows with I and J, but a J just above 0.5 may still take it below the array.
#define VM_ELEMENT2_RUN(label, head, store, follow)                                           \
  label : {                                                                                   \
    constexpr bool loads = head == 2, pushes = head >= 1;                                     \
    const uint8_t* r = code + p - 1 + (loads ? 6 : pushes ? 1 : 0);                           \
    const uint8_t* m = r + vm::kElement2HeadLength[0];                                        \
    const uint8_t* t = m + vm::kIndex2Length;                                                 \
    constexpr int count = vm::kElement2HeadSteps[head] + vm::kIndex2Steps + (store ? 4 : 3) + \
                          vm::kFollowerSteps[follow];                                         \
    const double bound2 = GetF64(m + 2);                                                      \
    const double bound1 = GetF64(m + 27);                                                     \
    const double i = GetF64(area + GetI16(r + 3));                                            \
    const double j = GetF64(area + GetI16(r + 9));                                            \
    if (remaining < count - 1 || vtop + (pushes ? 3 : 2) > kValueStackSize ||                 \
        (store && !pushes && vtop < 1) || !(j > 0.5 && j <= bound2) ||                        \
        !(i > 0.5 && i <= bound1)) {                                                          \
      goto label##_alone;                                                                     \
    }                                                                                         \
    const double position = (i + GetF64(m + 15) * (j - 1)) - 1;                               \
    const int64_t place = GetI16(t + (store ? 6 : 5)) + vm::RoundSmall(position) * 8;         \
    if (place < 0) goto label##_alone;                                                        \
    remaining -= count - 1;                                                                   \
    const double pushed = loads ? GetF64(area + GetI16(code + p + 2)) : a;                    \
    if (pushes) ValueStack[size_t(++vtop)] = pushed;                                          \
    ValueStack[size_t(vtop + 1)] = i;                                                         \
    ValueStack[size_t(vtop + 2)] = j;                                                         \
    IndexBound = bound1;                                                                      \
    b = position;                                                                             \
    if (store) {                                                                              \
      a = ValueStack[size_t(vtop--)];                                                         \
      PutF64(area + place, a);                                                                \
    } else {                                                                                  \
      a = GetF64(area + place);                                                               \
    }                                                                                         \
    p = int32_t(t - code) + (store ? 8 : 7);                                                  \
    VM_FOLLOWER(follow, pushed);                                                              \
  }                                                                                           \
  label##_alone:                                                                              \
  if (head == 1) goto op_push;                                                                \
  goto op_load_var;
  VM_ELEMENT2_RUN(op_element2_load, 0, false, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_store, 0, true, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_push_load, 1, false, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_push_store, 1, true, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_load_load, 2, false, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_load_store, 2, true, vm::kThenNothing)
  VM_ELEMENT2_RUN(op_element2_push_load_then_store, 1, false, vm::kThenStore)
  VM_ELEMENT2_RUN(op_element2_push_load_then_jump, 1, false, vm::kThenJump)
  VM_ELEMENT2_RUN(op_element2_load_load_then_store, 2, false, vm::kThenStore)
  VM_ELEMENT2_RUN(op_element2_load_load_then_jump, 2, false, vm::kThenJump)

// Calls of the script's own routines and their by-reference arguments.
op_fuse_call : {  // PUSH_RETURN; JUMP
  const int64_t target =
      int64_t(p) + 1 + (VM_LONG_JUMPS() ? GetI32(code + p + 1) : GetI16(code + p + 1));
  VM_RUN(2, op_push_return,
         ReturnStackTop < kReturnStackSize && target >= 0 && target <= int64_t(last) + 1);
  ReturnStack[size_t(++ReturnStackTop)] = p + JumpOperandWidth + 1;
  p = int32_t(target);
  // A routine begins with a JUMP (past the routines defined inside it): taken at once.
  if (remaining > 0 && dispatch[p] == JUMP) {
    --remaining;
    ++p;
    goto jump;
  }
  VM_DISPATCH();
}

op_fuse_ref_in : {  // LOAD_CONST place; PUSH; LOAD_IND 0 s; STORE_VAR 0 s o: the copy-in
  const double at = GetF64(code + p);
  const int64_t place = vm::Round(at);
  const int16_t to = GetI16(code + p + 15);
  VM_RUN(4, op_load_const,
         vtop < kValueStackSize && vm::Fits(place, 8, area_size) && VM_DOUBLE_AT(to));
  ValueStack[size_t(++vtop)] = at;
  a = GetF64(area + place);
  PutF64(area + to, a);
  p += 17;
  VM_DISPATCH();
}

op_fuse_ref_out : {  // POP; LOAD_VAR 0 s o; STORE_VAR 0 s o': the copy-back of a scalar
  const int16_t from = GetI16(code + p + 3);
  const int16_t to = GetI16(code + p + 8);
  VM_RUN(3, op_pop, vtop >= 1 && VM_DOUBLE_AT(from) && VM_DOUBLE_AT(to));
  --vtop;
  a = GetF64(area + from);
  PutF64(area + to, a);
  p += 10;
  VM_DISPATCH();
}

op_fuse_load_return : {  // LOAD_VAR 0 s o; RETURN: a function's result
  const int16_t from = GetI16(code + p + 2);
  const int32_t target = ReturnStackTop > 0 ? ReturnStack[size_t(ReturnStackTop)] : -1;
  VM_RUN(2, op_load_var, VM_DOUBLE_AT(from) && target >= 0 && target <= last + 1);
  a = GetF64(area + from);
  --ReturnStackTop;
  p = target;
  VM_DISPATCH();
}

op_fuse_store_load : {  // STORE_VAR 0 s o; LOAD_VAR 0 s o': one statement ends, one begins
  const int16_t to = GetI16(code + p + 2);
  const int16_t from = GetI16(code + p + 7);
  VM_RUN(2, op_store_var, VM_DOUBLE_AT(to) && VM_DOUBLE_AT(from));
  PutF64(area + to, a);
  a = GetF64(area + from);
  p += 9;
  VM_DISPATCH();
}

op_fuse_load_store : {  // LOAD_VAR 0 s o; STORE_VAR 0 s o'
  const int16_t from = GetI16(code + p + 2);
  const int16_t to = GetI16(code + p + 7);
  VM_RUN(2, op_load_var, VM_DOUBLE_AT(from) && VM_DOUBLE_AT(to));
  a = GetF64(area + from);
  PutF64(area + to, a);
  p += 9;
  VM_DISPATCH();
}

op_fuse_store_return:          // STORE_VAR 0 s o; RETURN
op_fuse_store_load_return : {  // STORE_VAR 0 s o; LOAD_VAR 0 s o'; RETURN
  const bool loads = code[p - 1 + 5] == LOAD_VAR;
  const int16_t to = GetI16(code + p + 2);
  const int16_t from = loads ? GetI16(code + p + 7) : to;
  const int32_t target = ReturnStackTop > 0 ? ReturnStack[size_t(ReturnStackTop)] : -1;
  VM_RUN(loads ? 3 : 2, op_store_var,
         VM_DOUBLE_AT(to) && VM_DOUBLE_AT(from) && target >= 0 && target <= last + 1);
  PutF64(area + to, a);
  if (loads) a = GetF64(area + from);
  --ReturnStackTop;
  p = target;
  VM_DISPATCH();
}

// MOVE_AB; POP; comparison; JUMP_IF_ZERO: the test of an IF.
#define VM_COMPARE_JUMP(name, apply)          \
  op_pop_##name##_jump : {                    \
    VM_RUN(4, op_move_ab, vtop >= 1);         \
    b = a;                                    \
    a = apply(ValueStack[size_t(vtop--)], b); \
    p += 3;                                   \
    VM_CHECKED_JUMP(a == 0);                  \
  }
  VM_COMPARE_JUMP(cmp_ne, vm::ApplyCmpNe)
  VM_COMPARE_JUMP(cmp_ge, vm::ApplyCmpGe)
  VM_COMPARE_JUMP(cmp_le, vm::ApplyCmpLe)
  VM_COMPARE_JUMP(cmp_gt, vm::ApplyCmpGt)
  VM_COMPARE_JUMP(cmp_lt, vm::ApplyCmpLt)
  VM_COMPARE_JUMP(cmp_eq, vm::ApplyCmpEq)

// STORE_VAR 1 s o; LOAD_VAR 1 s o: a string stored and read straight back. The load
// gives S the bytes it just stored: only the length byte may differ (cut to the size).
op_fuse_string_store_load : {
  const uint8_t size = code[p + 1];
  const int16_t offset = GetI16(code + p + 2);
  VM_RUN(2, op_store_var, offset >= 0 && size > 0 && vm::Fits(offset, size, area_size));
  vm::StoreValue(kTypeString, size, area, area_size, offset, true, a, StrAccumulator);
  StrAccumulator.bytes[0] = area[offset];
  p += 9;
  VM_DISPATCH();
}

// PUSH_STR; LOAD_STR_CONST k or LOAD_VAR 1 s o; MOVE_SS2; POP_STR [; CONCAT]: the right
// operand goes straight into S2, S stays, and the stack slot above the top and the bytes
// of S past its length get what the single steps leave there. A string variable whose
// length byte passes its size goes to the single steps.
#define VM_STRING_OPERAND(label, from_variable, concat)                               \
  label : {                                                                           \
    constexpr int count = concat ? 5 : 4;                                             \
    const uint8_t* from = nullptr;                                                    \
    if (from_variable) {                                                              \
      const uint8_t size = code[p + 2];                                               \
      const int16_t offset = GetI16(code + p + 3);                                    \
      if (offset >= 0 && vm::Fits(offset, size, area_size) && area[offset] < size) {  \
        from = area + offset;                                                         \
      }                                                                               \
    } else {                                                                          \
      const int16_t offset = GetI16(code + p + 1);                                    \
      if (offset >= 0 && size_t(offset) < StringPool.size() &&                        \
          size_t(offset) + 1 + StringPool[size_t(offset)] <= StringPool.size()) {     \
        from = StringPool.data() + offset;                                            \
      }                                                                               \
    }                                                                                 \
    VM_RUN(count, op_push_str, from != nullptr && StringStackTop < kStringStackSize); \
    uint8_t* s = StrAccumulator.bytes.data();                                         \
    const size_t left = s[0], right = from[0];                                        \
    vm::ShortCopy(StringStack[size_t(StringStackTop + 1)].bytes.data(), s, left + 1); \
    vm::ShortCopy(StrOperand.bytes.data(), from, right + 1);                          \
    if (concat) {                                                                     \
      vm::Concat(StrAccumulator, StrOperand);                                         \
    } else if (right > left) {                                                        \
      vm::ShortCopy(s + left + 1, from + left + 1, right - left);                     \
    }                                                                                 \
    p += (from_variable ? 7 : 5) + (concat ? 1 : 0);                                  \
    VM_DISPATCH();                                                                    \
  }
  VM_STRING_OPERAND(op_string_const_operand, false, false)
  VM_STRING_OPERAND(op_string_var_operand, true, false)
  VM_STRING_OPERAND(op_string_const_concat, false, true)
  VM_STRING_OPERAND(op_string_var_concat, true, true)

// A built-in's last argument pushed and moved into its slot, S or A staying in the stack
// slot above the top, and the built-in called when it is plain (op_call_plain).
#define VM_ARGUMENT(label, strings, call, single)                                               \
  label : {                                                                                     \
    const uint8_t slot = code[p + 1];                                                           \
    const BuiltinTable<tskdat2>::PlainHandler handler =                                         \
        call ? GenericBuiltins().Plain(code[p + 3]) : nullptr;                                  \
    VM_RUN(call ? 3 : 2, single,                                                                \
           slot >= 1 && slot <= kArgSlotCount && (!call || handler) &&                          \
               (strings ? StringStackTop < kStringStackSize : vtop < kValueStackSize));         \
    if (strings) {                                                                              \
      const uint8_t* s = StrAccumulator.bytes.data();                                           \
      vm::ShortCopy(StringStack[size_t(StringStackTop + 1)].bytes.data(), s, size_t(s[0]) + 1); \
      vm::CopyCounted(ArgStrings[slot], s);                                                     \
    } else {                                                                                    \
      ValueStack[size_t(vtop + 1)] = a;                                                         \
      ArgNumbers[slot] = a;                                                                     \
    }                                                                                           \
    p += 2;                                                                                     \
    if (call) {                                                                                 \
      p += 1;                                                                                   \
      VM_SAVE(); /* pc addresses the dispatch byte while the built-in runs */                   \
      handler(*this);                                                                           \
      dyn_number = 0;                                                                           \
      a = NumAccumulator;                                                                       \
      p += 1;                                                                                   \
    }                                                                                           \
    VM_DISPATCH();                                                                              \
  }
  VM_ARGUMENT(op_string_arg, true, false, op_push_str)
  VM_ARGUMENT(op_string_arg_call, true, true, op_push_str)
  VM_ARGUMENT(op_number_arg, false, false, op_push)
  VM_ARGUMENT(op_number_arg_call, false, true, op_push)

op_fuse_const_push : {  // LOAD_CONST v; PUSH
  VM_RUN(2, op_load_const, vtop < kValueStackSize);
  a = GetF64(code + p);
  ValueStack[size_t(++vtop)] = a;
  p += 9;
  VM_DISPATCH();
}

// PUSH; LOAD_VAR 0 s o; MOVE_AB; POP; op — PUSH; LOAD_CONST v; MOVE_AB; POP; op —
// MOVE_AB; POP; op — LOAD_VAR 0 s o; PUSH; LOAD_VAR 0 s o'; MOVE_AB; POP; op —
// LOAD_VAR 0 s o; PUSH; LOAD_CONST v; MOVE_AB; POP; op. The pushed value stays in the
// stack slot above the top.
#define VM_BINARY_RUNS(name, apply)                                                              \
  op_var_##name : {                                                                              \
    const int16_t offset = GetI16(code + p + 3);                                                 \
    VM_RUN(5, op_push, vtop < kValueStackSize && VM_DOUBLE_AT(offset));                          \
    ValueStack[size_t(vtop + 1)] = a;                                                            \
    b = GetF64(area + offset);                                                                   \
    a = apply(a, b);                                                                             \
    p += 8;                                                                                      \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_const_##name : {                                                                            \
    VM_RUN(5, op_push, vtop < kValueStackSize);                                                  \
    ValueStack[size_t(vtop + 1)] = a;                                                            \
    b = GetF64(code + p + 1);                                                                    \
    a = apply(a, b);                                                                             \
    p += 12;                                                                                     \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_pop_##name : {                                                                              \
    VM_RUN(3, op_move_ab, vtop >= 1);                                                            \
    b = a;                                                                                       \
    a = apply(ValueStack[size_t(vtop--)], b);                                                    \
    p += 2;                                                                                      \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_pop_##name##_store : { /* MOVE_AB; POP; op; STORE_VAR 0 s o */                              \
    const int16_t to = GetI16(code + p + 5);                                                     \
    VM_RUN(4, op_move_ab, vtop >= 1 && VM_DOUBLE_AT(to));                                        \
    b = a;                                                                                       \
    a = apply(ValueStack[size_t(vtop--)], b);                                                    \
    PutF64(area + to, a);                                                                        \
    p += 7;                                                                                      \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_var_var_##name : {                                                                          \
    const int16_t left = GetI16(code + p + 2);                                                   \
    const int16_t right = GetI16(code + p + 8);                                                  \
    VM_RUN(6, op_load_var, vtop < kValueStackSize && VM_DOUBLE_AT(left) && VM_DOUBLE_AT(right)); \
    const double x = GetF64(area + left);                                                        \
    ValueStack[size_t(vtop + 1)] = x;                                                            \
    b = GetF64(area + right);                                                                    \
    a = apply(x, b);                                                                             \
    p += 13;                                                                                     \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_var_const_##name : {                                                                        \
    const int16_t left = GetI16(code + p + 2);                                                   \
    VM_RUN(6, op_load_var, vtop < kValueStackSize && VM_DOUBLE_AT(left));                        \
    const double x = GetF64(area + left);                                                        \
    ValueStack[size_t(vtop + 1)] = x;                                                            \
    b = GetF64(code + p + 6);                                                                    \
    a = apply(x, b);                                                                             \
    p += 17;                                                                                     \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  op_push_var_const_##name : { /* PUSH; LOAD_VAR 0 s o; PUSH; LOAD_CONST v; MOVE_AB; POP; op */  \
    const int16_t left = GetI16(code + p + 3);                                                   \
    VM_RUN(7, op_push, vtop + 2 <= kValueStackSize && VM_DOUBLE_AT(left));                       \
    ValueStack[size_t(++vtop)] = a;                                                              \
    const double x = GetF64(area + left);                                                        \
    ValueStack[size_t(vtop + 1)] = x;                                                            \
    b = GetF64(code + p + 7);                                                                    \
    a = apply(x, b);                                                                             \
    p += 18;                                                                                     \
    VM_DISPATCH();                                                                               \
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
#undef VM_CHECKED_JUMP
#undef VM_DYNAMIC_BLOCK
#undef VM_RUN
#undef VM_BINARY_RUNS
#undef VM_COMPARE_JUMP
#undef VM_ELEMENT_RUN
#undef VM_ELEMENT_RUNS
#undef VM_ELEMENT_READS
#undef VM_FOLLOWER
#undef VM_ELEMENT2_RUN
#undef VM_STRING_OPERAND
#undef VM_ARGUMENT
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
  dispatch_area_ = VariableArea.size();
  dispatch_jump_width_ = JumpOperandWidth;
  // A run is recognised by its bytes wherever they stand inside the loaded code (not
  // the trailing byte): whatever reaches that address executes exactly these bytes.
  const size_t width = JumpOperandWidth == kLongJumpWidth ? 4 : 2;
  // What the code alone decides is checked here, once, for the runs whose handlers leave
  // it out; a run that would fail such a check is not formed, and its instructions run
  // one by one, with their errors.
  const int64_t area_size = int64_t(VariableArea.size());
  auto double_at = [&](const uint8_t* offset) {  // a double variable inside the area
    const int16_t at = GetI16(offset);
    return at >= 0 && int64_t(at) + 8 <= area_size;
  };
  auto reference_at = [&](const uint8_t* offset) {  // a DYNAMIC array's reference variable
    const int16_t at = GetI16(offset);
    return at >= 0 && int64_t(at) + 4 <= area_size;
  };
  // An index bound the element runs compare with alone: positions then stay far below
  // 2^51, where RoundSmall holds.
  auto run_bound = [](double bound) { return bound >= 1 && bound < 2147483648.0; };
  // A static array of doubles at the offset after `size`, whose last position is `last`:
  // every element inside the area.
  auto array_fits = [&](const uint8_t* size, double last_position) {
    const int16_t at = GetI16(size + 1);
    return size[0] == 8 && at >= 0 &&
           int64_t(at) + vm::RoundSmall(last_position) * 8 + 8 <= area_size;
  };
  // The jump whose operand is at x lands inside the code.
  auto jump_lands = [&](size_t x) {
    const int64_t target =
        int64_t(x) + (width == 4 ? int64_t(GetI32(CodeArray.data() + x))
                                 : int64_t(GetI16(CodeArray.data() + x)));
    return target >= 0 && target <= int64_t(last) + 1;
  };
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
  auto element2_run = [&](size_t x) {  // [PUSH;] LOAD_VAR; PUSH; LOAD_VAR; PUSH; index code; tail
    const int pushes = CodeArray[x] == PUSH ? 1 : 0;
    const size_t h = x + size_t(pushes);
    const uint8_t* c = CodeArray.data() + h;
    const size_t tail_at = h + size_t(vm::kElement2HeadLength[0] + vm::kIndex2Length);
    if (tail_at + 7 > end || c[0] != LOAD_VAR || c[1] != kTypeDouble || c[5] != PUSH ||
        c[6] != LOAD_VAR || c[7] != kTypeDouble || c[11] != PUSH) {
      return uint8_t(0);
    }
    const uint8_t* m = c + vm::kElement2HeadLength[0];
    if (m[0] != POP || m[1] != CHECK_INDEX || m[12] != DEC || m[13] != MOVE_AB ||
        m[14] != LOAD_CONST || m[23] != MUL || m[24] != MOVE_AB || m[25] != POP ||
        m[26] != CHECK_INDEX || m[37] != ADD) {
      return uint8_t(0);
    }
    const uint8_t* t = CodeArray.data() + tail_at;
    const double bound2 = GetF64(m + 2), dimension = GetF64(m + 15), bound1 = GetF64(m + 27);
    if (t[0] != DEC || t[1] != MOVE_AB || !double_at(c + 3) || !double_at(c + 9) ||
        !run_bound(bound1) || !run_bound(bound2) || !(dimension >= 0 && dimension <= 65536)) {
      return uint8_t(0);
    }
    const double last_position = (bound1 + dimension * (bound2 - 1)) - 1;
    if (t[2] == LOAD_ELEM && t[3] == kTypeDouble && array_fits(t + 4, last_position)) {
      return uint8_t(vm::kFuseElement2 + pushes * 2);
    }
    if (tail_at + 8 <= end && t[2] == POP && t[3] == STORE_ELEM && t[4] == kTypeDouble &&
        array_fits(t + 5, last_position)) {
      return uint8_t(vm::kFuseElement2 + pushes * 2 + 1);
    }
    return uint8_t(0);
  };
  auto element_run = [&](size_t x) {  // a subscript head; CHECK_INDEX; an access tail
    const uint8_t* c = CodeArray.data() + x;
    const bool pushes = c[0] == PUSH;
    const uint8_t* h = c + (pushes ? 1 : 0);  // past a PUSH of A: the subscript's code
    const size_t hx = x + (pushes ? 1 : 0);
    int head = -1;
    if (pushes && x + 2 <= end && c[1] == POP) {
      head = vm::kHeadFromA;
    } else if (hx + 7 <= end && h[0] == LOAD_VAR && h[1] == kTypeDouble && h[5] == PUSH) {
      if (h[6] == POP) {
        head = pushes ? vm::kHeadPushFromVariable : vm::kHeadFromVariable;
      } else if (hx + 20 <= end && h[6] == LOAD_CONST && h[15] == MOVE_AB && h[16] == POP &&
                 (h[17] == ADD || h[17] == SUB) && h[18] == PUSH && h[19] == POP) {
        head = pushes ? vm::kHeadPushFromSum : vm::kHeadFromSum;
      }
    }
    if (head < 0) return element2_run(x);
    if (head != vm::kHeadFromA && !double_at(h + 3)) return uint8_t(0);
    const size_t check = x + size_t(vm::kElementHeadLength[head]);
    if (check + vm::kCheckIndexLength > end || CodeArray[check] != CHECK_INDEX) return uint8_t(0);
    const double bound = GetF64(CodeArray.data() + check + 1);
    if (!run_bound(bound)) return uint8_t(0);
    const size_t tail_at = check + vm::kCheckIndexLength;
    const uint8_t* t = CodeArray.data() + tail_at;
    auto tail_fits = [&](int tail) {
      return tail_at + size_t(vm::kElementTailLength[tail]) <= end;
    };
    int tail = -1;
    const double element_size = tail_fits(vm::kTailLoadDyn) ? GetF64(t + 3) : 0;
    if (tail_fits(vm::kTailLoad) && t[0] == DEC && t[1] == MOVE_AB) {
      if (t[2] == LOAD_ELEM && t[3] == kTypeDouble) {
        if (array_fits(t + 4, bound - 1)) tail = vm::kTailLoad;
      } else if (tail_fits(vm::kTailStore) && t[2] == POP && t[3] == STORE_ELEM &&
                 t[4] == kTypeDouble) {
        if (array_fits(t + 5, bound - 1)) tail = vm::kTailStore;
      } else if (tail_fits(vm::kTailLoadDyn) && t[2] == LOAD_CONST && t[11] == MUL &&
                 t[12] == MOVE_AB && std::fabs(element_size) <= 1048576) {
        if (t[13] == LOAD_DYN && t[14] == kTypeDouble && reference_at(t + 16)) {
          tail = vm::kTailLoadDyn;
        } else if (tail_fits(vm::kTailStoreDyn) && t[13] == POP && t[14] == STORE_DYN &&
                   t[15] == kTypeDouble && reference_at(t + 17)) {
          tail = vm::kTailStoreDyn;
        }
      }
    }
    return tail < 0 ? uint8_t(0) : uint8_t(vm::kFuseElement + head * 4 + tail);
  };
  // The element run at x that begins with a PUSH, as the run of LOAD_VAR; PUSH; ... just
  // before it; 0 for any other.
  auto loaded_run = [&](size_t x) {
    const uint8_t run = element_run(x);
    constexpr uint8_t kPushVariable = vm::kFuseElement + vm::kHeadPushFromVariable * 4;
    constexpr uint8_t kPushSum = vm::kFuseElement + vm::kHeadPushFromSum * 4;
    if (run >= kPushVariable && run < kPushVariable + 4) {
      return uint8_t(vm::kFuseElementLoaded + (run - kPushVariable));
    }
    if (run >= kPushSum && run < kPushSum + 4) {
      return uint8_t(vm::kFuseElementLoaded + 4 + (run - kPushSum));
    }
    if (run == vm::kFuseElement2 + 2 || run == vm::kFuseElement2 + 3) {
      return uint8_t(vm::kFuseElement2Loaded + (run - vm::kFuseElement2 - 2));
    }
    return uint8_t(0);
  };
  // A CALL_BUILTIN at x of a code the task leaves to the generic built-ins.
  auto plain_call = [&](size_t x) {
    return x + 2 <= end && CodeArray[x] == CALL_BUILTIN && !HasOwnBuiltin(CodeArray[x + 1]);
  };
  for (size_t x = 1; x < end; ++x) {
    const uint8_t* c = CodeArray.data() + x;
    auto fits = [&](size_t length) { return x + length <= end; };
    int binary = -1;
    uint8_t run = 0;
    switch (c[0]) {
      case LOAD_VAR:
        if ((run = element_run(x)) != 0) break;
        if (fits(6) && c[1] == kTypeDouble && c[5] == PUSH && double_at(c + 3) &&
            (run = loaded_run(x + 5)) != 0) {
          break;
        }
        if (fits(14) && c[1] == kTypeDouble && c[5] == PUSH && c[6] == LOAD_VAR &&
            c[7] == kTypeDouble && c[11] == MOVE_AB && c[12] == POP &&
            (binary = vm::BinaryIndex(c[13])) >= 0) {
          run = uint8_t(vm::kFuseVarVarBinary + binary);
        } else if (fits(18) && c[1] == kTypeDouble && c[5] == PUSH && c[6] == LOAD_CONST &&
                   c[15] == MOVE_AB && c[16] == POP && (binary = vm::BinaryIndex(c[17])) >= 0) {
          run = uint8_t(vm::kFuseVarConstBinary + binary);
        } else if (fits(6) && c[1] == kTypeDouble && c[5] == RETURN) {
          run = vm::kFuseLoadReturn;
        } else if (fits(6) && c[1] == kTypeDouble && c[5] == PUSH && !binary_run(x + 5)) {
          // Not when the PUSH begins a binary run: that run saves more.
          run = vm::kFuseLoadPush;
        } else if (fits(10) && c[1] == kTypeDouble && c[5] == STORE_VAR && c[6] == kTypeDouble) {
          run = vm::kFuseLoadStore;
        }
        break;
      case STORE_VAR:
        if (fits(6) && c[1] == kTypeDouble && c[5] == RETURN) {
          run = vm::kFuseStoreReturn;
        } else if (fits(11) && c[1] == kTypeDouble && c[5] == LOAD_VAR && c[6] == kTypeDouble &&
                   c[10] == RETURN) {
          run = vm::kFuseStoreLoadReturn;
        }
        break;
      case LOAD_CONST:
        if (fits(18) && c[9] == PUSH && c[10] == LOAD_IND && c[11] == kTypeDouble &&
            c[13] == STORE_VAR && c[14] == kTypeDouble) {
          run = vm::kFuseRefIn;
        }
        break;
      case PUSH_RETURN:
        if (fits(2 + width) && c[1] == JUMP) run = vm::kFuseCall;
        break;
      case POP:
        if (fits(11) && c[1] == LOAD_VAR && c[2] == kTypeDouble && c[6] == STORE_VAR &&
            c[7] == kTypeDouble) {
          run = vm::kFuseRefOut;
        } else if (fits(16 + width) && c[1] == PUSH && c[2] == MOVE_AB && c[3] == LOAD_VAR &&
                   c[4] == kTypeDouble && c[8] == INC && c[9] == STORE_VAR &&
                   c[10] == kTypeDouble && c[14] == SUB && c[15] == JUMP_IF_NOT_POS &&
                   double_at(c + 6) && double_at(c + 12) && jump_lands(x + 16)) {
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
        if ((run = element_run(x)) != 0) break;
        if (fits(19) && c[1] == LOAD_VAR && c[2] == kTypeDouble && c[6] == PUSH &&
            c[7] == LOAD_CONST && c[16] == MOVE_AB && c[17] == POP &&
            (binary = vm::BinaryIndex(c[18])) >= 0) {
          run = uint8_t(vm::kFusePushVarConstBinary + binary);
        } else if ((run = binary_run(x)) == 0 && fits(3) && c[1] == POP_ARG) {
          run = plain_call(x + 3) ? vm::kFuseNumberArgCall : vm::kFuseNumberArg;
        }
        break;
      case PUSH_STR:
        if (fits(3) && c[1] == POP_STR_ARG) {
          run = plain_call(x + 3) ? vm::kFuseStringArgCall : vm::kFuseStringArg;
        } else if (fits(6) && c[1] == LOAD_STR_CONST && c[4] == MOVE_SS2 && c[5] == POP_STR) {
          run =
              fits(7) && c[6] == CONCAT ? vm::kFuseStringConstConcat : vm::kFuseStringConstOperand;
        } else if (fits(8) && c[1] == LOAD_VAR && c[2] == kTypeString && c[6] == MOVE_SS2 &&
                   c[7] == POP_STR) {
          run = fits(9) && c[8] == CONCAT ? vm::kFuseStringVarConcat : vm::kFuseStringVarOperand;
        }
        break;
      case MOVE_AB:
        if (fits(3) && c[1] == POP && (binary = vm::BinaryIndex(c[2])) >= 0) {
          if (fits(8) && c[3] == STORE_VAR && c[4] == kTypeDouble) {
            run = uint8_t(vm::kFusePopBinaryStore + binary);
          } else if (fits(4 + width) && c[3] == JUMP_IF_ZERO && c[2] >= CMP_NE &&
                     c[2] <= CMP_EQ && jump_lands(x + 4)) {
            run = uint8_t(vm::kFusePopCompareJump + (c[2] - CMP_NE));
          } else {
            run = uint8_t(vm::kFusePopBinary + binary);
          }
        }
        break;
      case CALL_BUILTIN:
        if (plain_call(x)) run = vm::kCallPlain;
        break;
      default:
        break;
    }
    if (run) dispatch_[x] = run;
  }
  // An element read and what its statement does next with the value (vm::ElementFollower).
  auto follower = [&](size_t at) {  // the first byte after the read
    const uint8_t* f = CodeArray.data() + at;
    if (at + 8 <= end && f[0] == MOVE_AB && f[1] == POP && f[2] >= ADD && f[2] <= DIV &&
        f[3] == STORE_VAR && f[4] == kTypeDouble && double_at(f + 6)) {
      return vm::kThenStore;
    }
    if (at + 4 + width <= end && f[0] == MOVE_AB && f[1] == POP && f[2] >= CMP_NE &&
        f[2] <= CMP_EQ && f[3] == JUMP_IF_ZERO && jump_lands(at + 4)) {
      return vm::kThenJump;
    }
    if (at + 5 <= end && f[0] == STORE_VAR && f[1] == kTypeDouble && double_at(f + 3)) {
      return vm::kThenStoreVar;
    }
    return vm::kThenNothing;
  };
  for (size_t x = 1; x < end; ++x) {
    const uint8_t run = dispatch_[x];
    int head = -1, tail = -1;
    if (run >= vm::kFuseElement && run < vm::kFuseElement + 5 * 4) {
      head = (run - vm::kFuseElement) / 4;
      tail = (run - vm::kFuseElement) % 4;
    } else if (run >= vm::kFuseElementLoaded && run < vm::kFuseElementLoaded + 8) {
      head = vm::kHeadLoadPushFromVariable + (run - vm::kFuseElementLoaded) / 4;
      tail = (run - vm::kFuseElementLoaded) % 4;
    } else if (run == vm::kFuseElement2 + 2 || run == vm::kFuseElement2Loaded) {
      // 2-D reads after a PUSH, or after a loaded value and its PUSH
      const int loaded = run == vm::kFuseElement2Loaded ? 1 : 0;
      const size_t after =
          x + (loaded ? 6 : 1) + size_t(vm::kElement2HeadLength[0] + vm::kIndex2Length) + 7;
      const int then = follower(after);
      if (then == vm::kThenStore || then == vm::kThenJump) {
        dispatch_[x] = uint8_t(vm::kFuseElement2Then + loaded * 2 + then - 1);
      }
      continue;
    }
    if (tail != vm::kTailLoad && tail != vm::kTailLoadDyn) continue;
    const int dynamic = tail == vm::kTailLoadDyn ? 1 : 0;
    const int then = follower(x + size_t(vm::kElementHeadLength[head] + vm::kCheckIndexLength +
                                         vm::kElementTailLength[tail]));
    const int pusher = head == vm::kHeadPushFromVariable    ? 0
                       : head == vm::kHeadPushFromSum        ? 1
                       : head == vm::kHeadLoadPushFromVariable ? 2
                       : head == vm::kHeadLoadPushFromSum    ? 3
                                                             : -1;
    if (pusher >= 0 && (then == vm::kThenStore || then == vm::kThenJump)) {
      dispatch_[x] = uint8_t(vm::kFuseElementThen + (pusher * 2 + dynamic) * 2 + then - 1);
    } else if ((head == vm::kHeadFromVariable || head == vm::kHeadFromSum) &&
               then == vm::kThenStoreVar) {
      dispatch_[x] = uint8_t(vm::kFuseElementThenStoreVar +
                             (head == vm::kHeadFromSum ? 2 : 0) + dynamic);
    }
  }
  // A statement's store and the next statement's load, when that load begins no run
  // of its own; a constant pushed, when the PUSH begins none.
  for (size_t x = 1; x + 10 <= end; ++x) {
    const uint8_t* c = CodeArray.data() + x;
    if (dispatch_[x] == LOAD_CONST && dispatch_[x + 9] == PUSH) {
      dispatch_[x] = vm::kFuseConstPush;
      continue;
    }
    if (dispatch_[x] != STORE_VAR || c[5] != LOAD_VAR) continue;
    if (c[1] == kTypeDouble && c[6] == kTypeDouble && dispatch_[x + 5] == LOAD_VAR) {
      dispatch_[x] = vm::kFuseStoreLoad;
    } else if (c[1] == kTypeString && c[6] == kTypeString && c[2] == c[7] && c[3] == c[8] &&
               c[4] == c[9]) {
      dispatch_[x] = vm::kFuseStringStoreLoad;
    }
  }
}

}  // namespace vorn::script
