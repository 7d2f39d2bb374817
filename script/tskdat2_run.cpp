// The instruction loop of the task machine. It takes on the common instructions on
// numbers in their ordinary case, and the runs of instructions that the compiler
// emits together (fused_runs.h), and hands every other instruction, and every case
// that would fail, to ExecuteInstruction (tskdat2_step.cpp), the reference that
// applies every rule. Keeping calls out of this function lets the registers, the
// program counter and the value stack depth stay in machine registers; each handler
// dispatches the next instruction itself (labels as values), which predicts far
// better than the one jump of a switch.
#include <array>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "script/builtin_dispatch.h"
#include "script/fused_runs.h"
#include "script/tskdat2.h"
#include "script/vm_values.h"

namespace vorn::script {
namespace {

bool g_fast_loop = true;

}  // namespace

void tskdat2::UseFastLoopForTesting(bool on) {
  g_fast_loop = on;
}

int tskdat2::DispatchCodeForTesting(int32_t address) {
  if (!DispatchCurrent()) BuildDispatch();
  if (address < 0 || size_t(address) >= dispatch_.size()) return -1;
  return dispatch_[size_t(address)];
}

inline tcpo* tskdat2::DynamicBlockAt(const uint8_t* area, int64_t area_size, int16_t offset) {
  const size_t at = uint16_t(offset);
  if (int64_t(at) + 4 > area_size) return nullptr;
  const int32_t number = GetI32(area + at);
  if (number <= 0 || size_t(number) > DynamicBlocks.size()) return nullptr;
  tcpo& block = DynamicBlocks[size_t(number) - 1];
  return uint16_t(block.Offset) == at ? &block : nullptr;
}

// ---- The loop's state, held in locals of RunSlice ----

// Written back before ExecuteInstruction runs and read again after it (nothing is kept
// across that call but `remaining`).
#define VM_LOAD()                                    \
  do {                                               \
    code = CodeArray.data();                         \
    dispatch = dispatch_.data();                     \
    last = LastReadableAddress();                    \
    area = VariableArea.data();                      \
    area_size = int64_t(VariableArea.size());        \
    p = pc;                                          \
    a = NumAccumulator;                              \
    b = NumOperand;                                  \
    vtop = ValueStackTop;                            \
    long_jumps = JumpOperandWidth == kLongJumpWidth; \
    dyn_number = 0;                                  \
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
// The jump whose operand is at p, of a run whose target BuildDispatch checked, taken
// (A > 0 or A ≠ 0: `taken`) or not.
#define VM_CHECKED_JUMP(taken)                                                 \
  do {                                                                         \
    if (taken) {                                                               \
      p += long_jumps ? int32_t(GetI32(code + p)) : int32_t(GetI16(code + p)); \
    } else {                                                                   \
      p += long_jumps ? 4 : 2;                                                 \
    }                                                                          \
    VM_DISPATCH();                                                             \
  } while (0)
// The block of the DYNAMIC array whose reference variable is at `offset`, or nullptr
// when it has none yet or the variable holds anything but its number.
#define VM_DYNAMIC_BLOCK(offset) DynamicBlockAt(area, area_size, (offset))

// ---- Runs ----

// A run (its dispatch code `run`, its first byte at p - 1) is executed in one go when
// the whole run would complete: enough budget, stack room, places inside the variable
// area, indexes that pass (`condition`). Otherwise its first instruction runs alone,
// at `first`, so every effect and error comes exactly as from single steps. A run lies
// wholly inside the code, and what the code alone decides BuildDispatch has checked.
#define VM_STEPS(run) int(vm::PatternOf(run).step_count)
#define VM_RUN(run, first, condition)                            \
  if (remaining < VM_STEPS(run) - 1 || !(condition)) goto first; \
  remaining -= VM_STEPS(run) - 1
// p past the run (at the operand of a jump that ends it).
#define VM_PAST(run) (p += vm::PatternOf(run).length - 1)

// [PUSH;] then LOAD_VAR 0 s o; PUSH or PUSH alone (the left operand: a variable, or A);
// LOAD_VAR 0 s o' or LOAD_CONST v (the right); MOVE_AB; POP; op. `keeps_a`: the leading
// PUSH of A that stays on the stack. The left operand stays in the stack slot above the
// top.
#define VM_OPERANDS_RUN(family, name, apply, first, keeps_a, left_variable, right_variable) \
  run_##family##_##name : {                                                                 \
    const uint8_t* left = code + p - 1 + ((keeps_a) ? 1 : 0);                               \
    const uint8_t* right = left + ((left_variable) ? 6 : 1);                                \
    const int16_t left_at = (left_variable) ? GetI16(left + 3) : 0;                         \
    const int16_t right_at = (right_variable) ? GetI16(right + 3) : 0;                      \
    VM_RUN(vm::kRun##family, first,                                                         \
           vtop + ((keeps_a) ? 2 : 1) <= kValueStackSize &&                                 \
               (!(left_variable) || VM_DOUBLE_AT(left_at)) &&                               \
               (!(right_variable) || VM_DOUBLE_AT(right_at)));                              \
    if (keeps_a) ValueStack[size_t(++vtop)] = a;                                            \
    const double x = (left_variable) ? GetF64(area + left_at) : a;                          \
    ValueStack[size_t(vtop + 1)] = x;                                                       \
    b = (right_variable) ? GetF64(area + right_at) : GetF64(right + 1);                     \
    a = apply(x, b);                                                                        \
    VM_PAST(vm::kRun##family);                                                              \
    VM_DISPATCH();                                                                          \
  }
#define VM_VAR_BINARY(family, name, apply) \
  VM_OPERANDS_RUN(family, name, apply, op_push, false, false, true)
#define VM_CONST_BINARY(family, name, apply) \
  VM_OPERANDS_RUN(family, name, apply, op_push, false, false, false)
#define VM_VAR_VAR_BINARY(family, name, apply) \
  VM_OPERANDS_RUN(family, name, apply, op_load_var, false, true, true)
#define VM_VAR_CONST_BINARY(family, name, apply) \
  VM_OPERANDS_RUN(family, name, apply, op_load_var, false, true, false)
#define VM_PUSH_VAR_CONST_BINARY(family, name, apply) \
  VM_OPERANDS_RUN(family, name, apply, op_push, true, true, false)

// MOVE_AB; POP; op: the end of a binary operator, alone, with its result stored
// (STORE_VAR 0 s o) or tested by an IF (JUMP_IF_ZERO).
#define VM_POP_BINARY(family, name, apply)           \
  run_##family##_##name : {                          \
    VM_RUN(vm::kRun##family, op_move_ab, vtop >= 1); \
    b = a;                                           \
    a = apply(ValueStack[size_t(vtop--)], b);        \
    VM_PAST(vm::kRun##family);                       \
    VM_DISPATCH();                                   \
  }
#define VM_POP_BINARY_STORE(family, name, apply)                         \
  run_##family##_##name : {                                              \
    const int16_t to = GetI16(code + p + 5);                             \
    VM_RUN(vm::kRun##family, op_move_ab, vtop >= 1 && VM_DOUBLE_AT(to)); \
    b = a;                                                               \
    a = apply(ValueStack[size_t(vtop--)], b);                            \
    PutF64(area + to, a);                                                \
    VM_PAST(vm::kRun##family);                                           \
    VM_DISPATCH();                                                       \
  }
#define VM_POP_COMPARE_JUMP(family, name, apply)     \
  run_##family##_##name : {                          \
    VM_RUN(vm::kRun##family, op_move_ab, vtop >= 1); \
    b = a;                                           \
    a = apply(ValueStack[size_t(vtop--)], b);        \
    VM_PAST(vm::kRun##family);                       \
    VM_CHECKED_JUMP(a == 0);                         \
  }

// What follows an element read in the same run (vm::ElementFollower), the counter at
// its first byte; BuildDispatch has checked its place or its jump's target. The value
// the POP takes is the one the run pushed, `pushed`.
#define VM_FOLLOWER(follow, pushed)                              \
  do {                                                           \
    const uint8_t* f = code + p;                                 \
    if ((follow) == vm::kThenStoreVar) {                         \
      PutF64(area + GetI16(f + 3), a);                           \
      p += vm::kFollowerLength[follow];                          \
    } else if ((follow) == vm::kThenStore) {                     \
      b = a;                                                     \
      --vtop;                                                    \
      a = vm::ApplyArithmetic(f[2], (pushed), b);                \
      p += vm::kFollowerLength[follow];                          \
      PutF64(area + GetI16(f + 6), a);                           \
    } else if ((follow) == vm::kThenJump) {                      \
      b = a;                                                     \
      --vtop;                                                    \
      const bool holds = vm::ComparisonHolds(f[2], (pushed), b); \
      a = holds ? 1.0 : 0.0;                                     \
      p += vm::kFollowerLength[follow];                          \
      VM_CHECKED_JUMP(!holds);                                   \
    }                                                            \
    VM_DISPATCH();                                               \
  } while (0)

// The element at `at` loaded into A, or stored from the value the run pushed for it
// (popped), then what follows the read; `t`: the element run's tail.
#define VM_ELEMENT_ACCESS(at, pushed, tail, follow)     \
  if (store) {                                          \
    a = ValueStack[size_t(vtop--)];                     \
    PutF64(at, a);                                      \
  } else {                                              \
    a = GetF64(at);                                     \
  }                                                     \
  p = int32_t(t - code) + vm::kElementTailLength[tail]; \
  VM_FOLLOWER(follow, pushed)

// An element of a 1-D array of doubles, from its subscript (in A, or in a variable)
// through the index check to the element's load or store. BuildDispatch has checked
// what the code alone decides: the variables' places, a bound from 1 to 2^31, and for
// a static array that every element up to the bound lies inside the area; what is left
// here is the index itself, the budget, the stack and a DYNAMIC array's block. When that
// fails, the run's first instruction runs alone (label_alone): every effect and error as
// it comes.
#define VM_ELEMENT_RUN(label, run, head, tail, follow)                                             \
  label : {                                                                                        \
    constexpr bool loads =                                                                         \
        (head) == vm::kHeadLoadPushFromVariable || (head) == vm::kHeadLoadPushFromSum;             \
    constexpr bool pushes =                                                                        \
        loads || (head) == vm::kHeadPushFromVariable || (head) == vm::kHeadPushFromSum;            \
    constexpr bool sum = (head) == vm::kHeadFromSum || (head) == vm::kHeadPushFromSum ||           \
                         (head) == vm::kHeadLoadPushFromSum;                                       \
    constexpr int count = VM_STEPS(run);                                                           \
    constexpr bool dynamic = (tail) == vm::kTailLoadDyn || (tail) == vm::kTailStoreDyn;            \
    constexpr bool store = (tail) == vm::kTailStore || (tail) == vm::kTailStoreDyn;                \
    const uint8_t* r = code + p - 1;                                                               \
    const uint8_t* h = r + (loads ? 6 : pushes ? 1 : 0); /* the subscript's LOAD_VAR */            \
    const uint8_t* t = r + vm::kElementHeadLength[head] + vm::kCheckIndexLength;                   \
    const double bound = GetF64(t - 10);                                                           \
    double v = a;                                                                                  \
    if ((head) != vm::kHeadFromA) {                                                                \
      v = GetF64(area + GetI16(h + 3));                                                            \
      if (sum) v = h[17] == ADD ? vm::ApplyAdd(v, GetF64(h + 7)) : vm::ApplySub(v, GetF64(h + 7)); \
    }                                                                                              \
    /* a NaN fails here, before any rounding */                                                    \
    if (remaining < count - 1 || vtop + (pushes ? 2 : 1) > kValueStackSize ||                      \
        (store && !pushes && vtop < 1) || !(v > 0.5 && v <= bound)) {                              \
      goto label##_alone;                                                                          \
    }                                                                                              \
    /* B of the access: the position, times the element size for a DYNAMIC block */                \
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
    VM_ELEMENT_ACCESS(bytes + place, pushed, tail, follow);                                        \
  }                                                                                                \
  label##_alone : if ((head) == vm::kHeadFromA || (head) == vm::kHeadPushFromVariable ||           \
                      (head) == vm::kHeadPushFromSum) goto op_push;                                \
  goto op_load_var;

// An element of a 2-D array of doubles subscripted by two variables I and J: both
// pushed, J checked, (J - 1) × the first dimension, I checked and added, then the access.
// BuildDispatch has checked the variables' places, the bounds, the first dimension (0 to
// 2^16) and that the position of the last element lies inside the area; the position
// only grows with I and J, but a J just above 0.5 may still take it below the array.
#define VM_ELEMENT2_RUN(label, run, head, tail, follow)                               \
  label : {                                                                           \
    constexpr bool loads = (head) == vm::kHead2LoadPushFromVariables;                 \
    constexpr bool pushes = loads || (head) == vm::kHead2PushFromVariables;           \
    constexpr bool store = (tail) == vm::kTailStore;                                  \
    constexpr int count = VM_STEPS(run);                                              \
    const uint8_t* r = code + p - 1 + (loads ? 6 : pushes ? 1 : 0);                   \
    const uint8_t* m = r + vm::kElement2HeadLength[vm::kHead2FromVariables];          \
    const uint8_t* t = m + vm::kIndex2Length;                                         \
    const double bound2 = GetF64(m + 2);                                              \
    const double bound1 = GetF64(m + 27);                                             \
    const double i = GetF64(area + GetI16(r + 3));                                    \
    const double j = GetF64(area + GetI16(r + 9));                                    \
    if (remaining < count - 1 || vtop + (pushes ? 3 : 2) > kValueStackSize ||         \
        (store && !pushes && vtop < 1) || !(j > 0.5 && j <= bound2) ||                \
        !(i > 0.5 && i <= bound1)) {                                                  \
      goto label##_alone;                                                             \
    }                                                                                 \
    const double position = (i + GetF64(m + 15) * (j - 1)) - 1;                       \
    const int64_t place = GetI16(t + (store ? 6 : 5)) + vm::RoundSmall(position) * 8; \
    if (place < 0) goto label##_alone;                                                \
    remaining -= count - 1;                                                           \
    const double pushed = loads ? GetF64(area + GetI16(code + p + 2)) : a;            \
    if (pushes) ValueStack[size_t(++vtop)] = pushed;                                  \
    ValueStack[size_t(vtop + 1)] = i;                                                 \
    ValueStack[size_t(vtop + 2)] = j;                                                 \
    IndexBound = bound1;                                                              \
    b = position;                                                                     \
    VM_ELEMENT_ACCESS(area + place, pushed, tail, follow);                            \
  }                                                                                   \
  label##_alone : if ((head) == vm::kHead2PushFromVariables) goto op_push;            \
  goto op_load_var;

// PUSH_STR; LOAD_STR_CONST k or LOAD_VAR 1 s o; MOVE_SS2; POP_STR [; CONCAT]: the right
// operand goes straight into S2, S stays, and the stack slot above the top and the bytes
// of S past its length get what the single steps leave there. A string variable whose
// length byte passes its size goes to the single steps.
#define VM_STRING_OPERAND(run, from_variable, concat)                                         \
  run_##run : {                                                                               \
    const uint8_t* from = nullptr;                                                            \
    if (from_variable) {                                                                      \
      const uint8_t size = code[p + 2];                                                       \
      const int16_t offset = GetI16(code + p + 3);                                            \
      if (offset >= 0 && vm::Fits(offset, size, area_size) && area[offset] < size) {          \
        from = area + offset;                                                                 \
      }                                                                                       \
    } else {                                                                                  \
      const int16_t offset = GetI16(code + p + 1);                                            \
      if (offset >= 0 && size_t(offset) < StringPool.size() &&                                \
          size_t(offset) + 1 + StringPool[size_t(offset)] <= StringPool.size()) {             \
        from = StringPool.data() + offset;                                                    \
      }                                                                                       \
    }                                                                                         \
    VM_RUN(vm::kRun##run, op_push_str, from != nullptr && StringStackTop < kStringStackSize); \
    uint8_t* s = StrAccumulator.bytes.data();                                                 \
    const size_t left = s[0], right = from[0];                                                \
    vm::ShortCopy(StringStack[size_t(StringStackTop + 1)].bytes.data(), s, left + 1);         \
    vm::ShortCopy(StrOperand.bytes.data(), from, right + 1);                                  \
    if (concat) {                                                                             \
      vm::Concat(StrAccumulator, StrOperand);                                                 \
    } else if (right > left) {                                                                \
      vm::ShortCopy(s + left + 1, from + left + 1, right - left);                             \
    }                                                                                         \
    VM_PAST(vm::kRun##run);                                                                   \
    VM_DISPATCH();                                                                            \
  }

// A built-in's last argument pushed and moved into its slot, S or A staying in the stack
// slot above the top, and the built-in called when it is plain (op_call_plain).
#define VM_ARGUMENT(run, strings, call, single)                                                 \
  run_##run : {                                                                                 \
    const uint8_t slot = code[p + 1];                                                           \
    const BuiltinTable<tskdat2>::PlainHandler handler =                                         \
        (call) ? GenericBuiltins().Plain(code[p + 3]) : nullptr;                                \
    VM_RUN(vm::kRun##run, single,                                                               \
           slot >= 1 && slot <= kArgSlotCount && (!(call) || handler) &&                        \
               ((strings) ? StringStackTop < kStringStackSize : vtop < kValueStackSize));       \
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

// ---- Single instructions ----

// The handlers of the loop, by group. Each group is a macro that RunSlice expands in its
// body: labels cannot leave a function, and the registers stay its locals.

// The instructions that only change the registers: a label and one statement each.
#define VM_REGISTER_INSTRUCTIONS(X)                                                 \
  X(op_move_ab, b = a)                                                              \
  X(op_inc, a += 1)                                                                 \
  X(op_dec, a -= 1)                                                                 \
  X(op_neg, a = -a)                                                                 \
  X(op_abs, a = std::fabs(a))                                                       \
  X(op_not, a = vm::ApplyNot(a))                                                    \
  X(op_or, a = vm::ApplyOr(a, b))                                                   \
  X(op_and, a = vm::ApplyAnd(a, b))                                                 \
  X(op_xor, a = vm::ApplyXor(a, b))                                                 \
  X(op_ln, if (a > 0) a = std::log(a))                                              \
  X(op_sin, a = std::sin(a))                                                        \
  X(op_cos, a = std::cos(a))                                                        \
  X(op_tan, {                                                                       \
    const double c = std::cos(a);                                                   \
    if (c != 0) a = std::sin(a) / c;                                                \
  })                                                                                \
  X(op_exp, a = std::exp(a))                                                        \
  X(op_atn, a = std::atan(a))                                                       \
  X(op_int, a = std::trunc(a))                                                      \
  X(op_var_addr, {                                                                  \
    const int64_t offset = vm::Round(a);                                            \
    a = offset < 0 || offset > 0xFFFFFFFF ? 0.0 : kRegionUnit + double(offset);     \
  })                                                                                \
  X(op_end, p = last + 1)                                                           \
  X(op_move_ss2, vm::CopyCounted(StrOperand, StrAccumulator.bytes.data()))          \
  X(op_concat, vm::Concat(StrAccumulator, StrOperand))                              \
  X(op_str_ne, a = vm::EqualCounted(StrAccumulator, StrOperand) ? 0.0 : 1.0)        \
  X(op_str_ge, a = vm::CompareCounted(StrAccumulator, StrOperand) >= 0 ? 1.0 : 0.0) \
  X(op_str_le, a = vm::CompareCounted(StrAccumulator, StrOperand) <= 0 ? 1.0 : 0.0) \
  X(op_str_gt, a = vm::CompareCounted(StrAccumulator, StrOperand) > 0 ? 1.0 : 0.0)  \
  X(op_str_lt, a = vm::CompareCounted(StrAccumulator, StrOperand) < 0 ? 1.0 : 0.0)  \
  X(op_str_eq, a = vm::EqualCounted(StrAccumulator, StrOperand) ? 1.0 : 0.0)
// NOLINTBEGIN(bugprone-macro-parentheses): the argument is a statement
#define VM_REGISTER_HANDLER(label, statement) \
  label:                                      \
  statement;                                  \
  VM_DISPATCH();
// NOLINTEND(bugprone-macro-parentheses)
// The binary operators alone.
#define VM_APPLY(unused, name, apply) \
  op_##name : a = apply(a, b);        \
  VM_DISPATCH();

// Variables, elements and constants: a value that needs a conversion, lies outside the
// area or belongs to the value array goes to the reference.
#define VM_VARIABLE_HANDLERS()                                                                     \
  op_load_var : {                                                                                  \
    if (!VM_HAS(4)) VM_SLOW();                                                                     \
    const int16_t offset = GetI16(code + p + 2);                                                   \
    if (code[p] == kTypeDouble) {                                                                  \
      if (!VM_DOUBLE_AT(offset)) VM_SLOW();                                                        \
      a = GetF64(area + offset);                                                                   \
    } else if (offset < 0 || !vm::LoadValue(code[p], code[p + 1], area, area_size, offset, true,   \
                                            a, StrAccumulator)) {                                  \
      VM_SLOW(); /* a value-array variable, or a place outside the area */                         \
    }                                                                                              \
    p += 4;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  op_store_var : {                                                                                 \
    if (!VM_HAS(4)) VM_SLOW();                                                                     \
    const int16_t offset = GetI16(code + p + 2);                                                   \
    if (code[p] == kTypeDouble) {                                                                  \
      if (!VM_DOUBLE_AT(offset)) VM_SLOW();                                                        \
      PutF64(area + offset, a);                                                                    \
    } else if (offset < 0 || !vm::StoreValue(code[p], code[p + 1], area, area_size, offset, true,  \
                                             a, StrAccumulator)) {                                 \
      VM_SLOW();                                                                                   \
    }                                                                                              \
    p += 4;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  op_load_elem:                                                                                    \
  op_store_elem : {                                                                                \
    if (!VM_HAS(4)) VM_SLOW();                                                                     \
    const int64_t index = vm::Round(b);                                                            \
    if (index < -vm::kIndexLimit || index > vm::kIndexLimit) VM_SLOW();                            \
    const int64_t place = GetI16(code + p + 2) + index * code[p + 1];                              \
    const bool ok =                                                                                \
        code[p - 1] == LOAD_ELEM                                                                   \
            ? vm::LoadValue(code[p], code[p + 1], area, area_size, place, true, a, StrAccumulator) \
            : vm::StoreValue(code[p], code[p + 1], area, area_size, place, true, a,                \
                             StrAccumulator);                                                      \
    if (!ok) VM_SLOW();                                                                            \
    p += 4;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  op_load_const:                                                                                   \
  if (!VM_HAS(8)) VM_SLOW();                                                                       \
  a = GetF64(code + p);                                                                            \
  p += 8;                                                                                          \
  VM_DISPATCH();                                                                                   \
  op_load_ind: /* the place in A; a number to store in B */                                        \
  op_store_ind : {                                                                                 \
    if (!VM_HAS(2)) VM_SLOW();                                                                     \
    const int64_t place = vm::Round(a);                                                            \
    const bool ok = code[p - 1] == LOAD_IND                                                        \
                        ? vm::LoadValue(code[p], code[p + 1], area, area_size, place, false, a,    \
                                        StrAccumulator)                                            \
                        : vm::StoreValue(code[p], code[p + 1], area, area_size, place, false, b,   \
                                         StrAccumulator);                                          \
    if (!ok) VM_SLOW();                                                                            \
    p += 2;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }

// The value stack and the number argument slots.
#define VM_STACK_HANDLERS()                                          \
  op_push:                                                           \
  if (vtop >= kValueStackSize) VM_SLOW();                            \
  ValueStack[size_t(++vtop)] = a;                                    \
  VM_DISPATCH();                                                     \
  op_pop:                                                            \
  if (vtop <= 0) VM_SLOW();                                          \
  a = ValueStack[size_t(vtop--)];                                    \
  VM_DISPATCH();                                                     \
  op_pop_arg : {                                                     \
    if (!VM_HAS(1)) VM_SLOW();                                       \
    const uint8_t slot = code[p];                                    \
    if (slot < 1 || slot > kArgSlotCount || vtop <= 0) VM_SLOW();    \
    ArgNumbers[slot] = ValueStack[size_t(vtop--)];                   \
    p += 1;                                                          \
    VM_DISPATCH();                                                   \
  }                                                                  \
  op_set_arg_desc : {                                                \
    if (!VM_HAS(1)) VM_SLOW();                                       \
    const uint8_t slot = code[p];                                    \
    if (slot < 1 || slot > kArgSlotCount || vtop < 2) VM_SLOW();     \
    ArgSizes[slot] = uint8_t(vm::Round(ValueStack[size_t(vtop--)])); \
    ArgTypes[slot] = uint8_t(vm::Round(ValueStack[size_t(vtop--)])); \
    p += 1;                                                          \
    VM_DISPATCH();                                                   \
  }

// Jumps, GOSUB and RETURN. The offset of a jump counts from its operand.
#define VM_JUMP_HANDLERS()                                                              \
  op_push_return:                                                                       \
  if (ReturnStackTop >= kReturnStackSize) VM_SLOW();                                    \
  ReturnStack[size_t(++ReturnStackTop)] = p + JumpOperandWidth + 1;                     \
  VM_DISPATCH();                                                                        \
  op_return : {                                                                         \
    if (ReturnStackTop <= 0) VM_SLOW();                                                 \
    const int32_t target = ReturnStack[size_t(ReturnStackTop)];                         \
    if (target < 0 || target > last + 1) VM_SLOW();                                     \
    --ReturnStackTop;                                                                   \
    p = target;                                                                         \
    VM_DISPATCH();                                                                      \
  }                                                                                     \
  op_jump_if_not_pos:                                                                   \
  /* 4-byte offsets: go on when A > 0 (the loop test of NEXT); 2-byte: when A ≠ 0. */ \
  if (long_jumps ? a > 0 : a != 0) goto no_jump;                                        \
  goto jump;                                                                            \
  op_jump_if_zero:                                                                      \
  if (a != 0) goto no_jump;                                                             \
  goto jump;                                                                            \
  op_jump:                                                                              \
  jump : {                                                                              \
    if (long_jumps) {                                                                   \
      if (!VM_HAS(4)) VM_SLOW();                                                        \
      const int64_t target = int64_t(p) + GetI32(code + p);                             \
      if (target < 0 || target > int64_t(last) + 1) VM_SLOW();                          \
      p = int32_t(target);                                                              \
    } else {                                                                            \
      if (!VM_HAS(2)) VM_SLOW();                                                        \
      const int32_t target = p + GetI16(code + p);                                      \
      if (target < 0 || target > last + 1) VM_SLOW();                                   \
      p = target;                                                                       \
    }                                                                                   \
    VM_DISPATCH();                                                                      \
  }                                                                                     \
  no_jump : {                                                                           \
    const int width = long_jumps ? 4 : 2;                                               \
    if (!VM_HAS(width)) VM_SLOW();                                                      \
    p += width;                                                                         \
    VM_DISPATCH();                                                                      \
  }

// The index check, and DYNAMIC arrays whose block exists: the block's number is in the
// reference variable. A first use (allocation) and every failure go to the reference.
#define VM_ARRAY_HANDLERS()                                                                        \
  op_check_index : {                                                                               \
    if (!VM_HAS(10)) VM_SLOW();                                                                    \
    const double bound = GetF64(code + p);                                                         \
    if (!vm::IndexPasses(a, bound)) VM_SLOW();                                                     \
    IndexBound = bound;                                                                            \
    p += 10;                                                                                       \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  op_load_dyn:                                                                                     \
  op_store_dyn : {                                                                                 \
    if (!VM_HAS(8)) VM_SLOW();                                                                     \
    tcpo* block = VM_DYNAMIC_BLOCK(GetI16(code + p + 2));                                          \
    if (!block) VM_SLOW();                                                                         \
    const int64_t place = vm::Round(b);                                                            \
    uint8_t* bytes = block->Block.data();                                                          \
    const int64_t limit = int64_t(block->Block.size());                                            \
    const bool ok =                                                                                \
        code[p - 1] == LOAD_DYN                                                                    \
            ? vm::LoadValue(code[p], code[p + 1], bytes, limit, place, false, a, StrAccumulator)   \
            : vm::StoreValue(code[p], code[p + 1], bytes, limit, place, false, a, StrAccumulator); \
    if (!ok) VM_SLOW();                                                                            \
    p += 8;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  op_dyn_addr : {                                                                                  \
    if (!VM_HAS(6)) VM_SLOW();                                                                     \
    tcpo* block = VM_DYNAMIC_BLOCK(GetI16(code + p));                                              \
    if (!block) VM_SLOW();                                                                         \
    const int64_t place = vm::Round(a);                                                            \
    const int64_t number = 1 + (block - DynamicBlocks.data()); /* the block's, from 1 */           \
    a = place < 0 || place > 0xFFFFFFFF ? 0.0 : kRegionUnit * double(1 + number) + double(place);  \
    p += 6;                                                                                        \
    VM_DISPATCH();                                                                                 \
  }

// Strings: S, S2, the string stack, the argument slots and the string variables (the
// loads and stores above) copy a string's length byte and characters.
#define VM_STRING_HANDLERS()                                                               \
  op_load_str_const : {                                                                    \
    if (!VM_HAS(2)) VM_SLOW();                                                             \
    const int16_t offset = GetI16(code + p);                                               \
    if (offset < 0 || size_t(offset) >= StringPool.size() ||                               \
        size_t(offset) + 1 + StringPool[size_t(offset)] > StringPool.size()) {             \
      VM_SLOW();                                                                           \
    }                                                                                      \
    vm::CopyCounted(StrAccumulator, StringPool.data() + offset);                           \
    p += 2;                                                                                \
    VM_DISPATCH();                                                                         \
  }                                                                                        \
  op_str_to_arg : {                                                                        \
    if (!VM_HAS(1)) VM_SLOW();                                                             \
    const uint8_t slot = code[p];                                                          \
    if (slot < 1 || slot > kArgSlotCount) VM_SLOW();                                       \
    vm::CopyCounted(ArgStrings[slot], StrAccumulator.bytes.data());                        \
    p += 1;                                                                                \
    VM_DISPATCH();                                                                         \
  }                                                                                        \
  op_pop_str_arg : {                                                                       \
    if (!VM_HAS(1)) VM_SLOW();                                                             \
    const uint8_t slot = code[p];                                                          \
    if (slot < 1 || slot > kArgSlotCount || StringStackTop <= 0) VM_SLOW();                \
    vm::CopyCounted(ArgStrings[slot], StringStack[size_t(StringStackTop--)].bytes.data()); \
    p += 1;                                                                                \
    VM_DISPATCH();                                                                         \
  }                                                                                        \
  op_push_str:                                                                             \
  if (StringStackTop >= kStringStackSize) VM_SLOW();                                       \
  vm::CopyCounted(StringStack[size_t(++StringStackTop)], StrAccumulator.bytes.data());     \
  VM_DISPATCH();                                                                           \
  op_pop_str:                                                                              \
  if (StringStackTop <= 0) VM_SLOW();                                                      \
  vm::CopyCounted(StrAccumulator, StringStack[size_t(StringStackTop--)].bytes.data());     \
  VM_DISPATCH();

// ---- Runs of single values ----

// Built-ins and the script's own routines: the calls, the copies of by-reference
// arguments and the returns. CALL_BUILTIN of a plain built-in (BuildDispatch: the task
// has no handler of its own for the code) is called in place with the registers written
// back, as the reference would; A is read again. Other built-ins go to the reference.
#define VM_CALL_RUNS()                                                                           \
  run_CallPlain : {                                                                              \
    const BuiltinTable<tskdat2>::PlainHandler handler = GenericBuiltins().Plain(code[p]);        \
    if (!handler) VM_SLOW();                                                                     \
    VM_SAVE(); /* pc addresses the dispatch byte while the built-in runs */                      \
    handler(*this);                                                                              \
    dyn_number = 0;                                                                              \
    a = NumAccumulator;                                                                          \
    p += 1;                                                                                      \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  run_Call : { /* PUSH_RETURN; JUMP */                                                           \
    const int64_t target =                                                                       \
        int64_t(p) + 1 + (long_jumps ? GetI32(code + p + 1) : GetI16(code + p + 1));             \
    VM_RUN(vm::kRunCall, op_push_return,                                                         \
           ReturnStackTop < kReturnStackSize && target >= 0 && target <= int64_t(last) + 1);     \
    ReturnStack[size_t(++ReturnStackTop)] = p + JumpOperandWidth + 1;                            \
    p = int32_t(target);                                                                         \
    /* A routine begins with a JUMP (past the routines defined inside it): taken at once. */     \
    if (remaining > 0 && dispatch[p] == JUMP) {                                                  \
      --remaining;                                                                               \
      ++p;                                                                                       \
      goto jump;                                                                                 \
    }                                                                                            \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  run_RefIn : { /* LOAD_CONST place; PUSH; LOAD_IND 0 s; STORE_VAR 0 s o: the copy-in */         \
    const double at = GetF64(code + p);                                                          \
    const int64_t place = vm::Round(at);                                                         \
    const int16_t to = GetI16(code + p + 15);                                                    \
    VM_RUN(vm::kRunRefIn, op_load_const,                                                         \
           vtop < kValueStackSize && vm::Fits(place, 8, area_size) && VM_DOUBLE_AT(to));         \
    ValueStack[size_t(++vtop)] = at;                                                             \
    a = GetF64(area + place);                                                                    \
    PutF64(area + to, a);                                                                        \
    VM_PAST(vm::kRunRefIn);                                                                      \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  run_RefOut : { /* POP; LOAD_VAR 0 s o; STORE_VAR 0 s o': the copy-back of a scalar */          \
    const int16_t from = GetI16(code + p + 3);                                                   \
    const int16_t to = GetI16(code + p + 8);                                                     \
    VM_RUN(vm::kRunRefOut, op_pop, vtop >= 1 && VM_DOUBLE_AT(from) && VM_DOUBLE_AT(to));         \
    --vtop;                                                                                      \
    a = GetF64(area + from);                                                                     \
    PutF64(area + to, a);                                                                        \
    VM_PAST(vm::kRunRefOut);                                                                     \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  run_LoadReturn : { /* LOAD_VAR 0 s o; RETURN: a function's result */                           \
    const int16_t from = GetI16(code + p + 2);                                                   \
    const int32_t target = ReturnStackTop > 0 ? ReturnStack[size_t(ReturnStackTop)] : -1;        \
    VM_RUN(vm::kRunLoadReturn, op_load_var,                                                      \
           VM_DOUBLE_AT(from) && target >= 0 && target <= last + 1);                             \
    a = GetF64(area + from);                                                                     \
    --ReturnStackTop;                                                                            \
    p = target;                                                                                  \
    VM_DISPATCH();                                                                               \
  }                                                                                              \
  run_StoreReturn:        /* STORE_VAR 0 s o; RETURN */                                          \
  run_StoreLoadReturn : { /* STORE_VAR 0 s o; LOAD_VAR 0 s o'; RETURN */                         \
    const bool loads = code[p - 1 + 5] == LOAD_VAR;                                              \
    const int16_t to = GetI16(code + p + 2);                                                     \
    const int16_t from = loads ? GetI16(code + p + 7) : to;                                      \
    const int32_t target = ReturnStackTop > 0 ? ReturnStack[size_t(ReturnStackTop)] : -1;        \
    const int count = loads ? VM_STEPS(vm::kRunStoreLoadReturn) : VM_STEPS(vm::kRunStoreReturn); \
    if (remaining < count - 1 ||                                                                 \
        !(VM_DOUBLE_AT(to) && VM_DOUBLE_AT(from) && target >= 0 && target <= last + 1)) {        \
      goto op_store_var;                                                                         \
    }                                                                                            \
    remaining -= count - 1;                                                                      \
    PutF64(area + to, a);                                                                        \
    if (loads) a = GetF64(area + from);                                                          \
    --ReturnStackTop;                                                                            \
    p = target;                                                                                  \
    VM_DISPATCH();                                                                               \
  }

// Loads and stores of variables one statement after the other, and the loop test of NEXT.
#define VM_VARIABLE_RUNS()                                                                         \
  run_LoadPush : { /* LOAD_VAR 0 s o; PUSH */                                                      \
    const int16_t offset = GetI16(code + p + 2);                                                   \
    VM_RUN(vm::kRunLoadPush, op_load_var, vtop < kValueStackSize && VM_DOUBLE_AT(offset));         \
    a = GetF64(area + offset);                                                                     \
    ValueStack[size_t(++vtop)] = a;                                                                \
    VM_PAST(vm::kRunLoadPush);                                                                     \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  run_Next                                                                                         \
      : { /* POP; PUSH; MOVE_AB; LOAD_VAR 0 s o; INC; STORE_VAR 0 s o'; SUB; JUMP_IF_NOT_POS */    \
    const int16_t from = GetI16(code + p + 5);                                                     \
    const int16_t to = GetI16(code + p + 11);                                                      \
    VM_RUN(vm::kRunNext, op_pop, vtop >= 1); /* the places and the jump's target: BuildDispatch */ \
    b = ValueStack[size_t(vtop)];            /* the limit, popped and pushed back */               \
    a = GetF64(area + from) + 1;                                                                   \
    PutF64(area + to, a);                                                                          \
    a -= b;                                                                                        \
    VM_PAST(vm::kRunNext);                                                                         \
    VM_CHECKED_JUMP(!(long_jumps ? a > 0 : a != 0));                                               \
  }                                                                                                \
  run_StoreLoad : { /* STORE_VAR 0 s o; LOAD_VAR 0 s o': one statement ends, one begins */         \
    const int16_t to = GetI16(code + p + 2);                                                       \
    const int16_t from = GetI16(code + p + 7);                                                     \
    VM_RUN(vm::kRunStoreLoad, op_store_var, VM_DOUBLE_AT(to) && VM_DOUBLE_AT(from));               \
    PutF64(area + to, a);                                                                          \
    a = GetF64(area + from);                                                                       \
    VM_PAST(vm::kRunStoreLoad);                                                                    \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  run_LoadStore : { /* LOAD_VAR 0 s o; STORE_VAR 0 s o' */                                         \
    const int16_t from = GetI16(code + p + 2);                                                     \
    const int16_t to = GetI16(code + p + 7);                                                       \
    VM_RUN(vm::kRunLoadStore, op_load_var, VM_DOUBLE_AT(from) && VM_DOUBLE_AT(to));                \
    a = GetF64(area + from);                                                                       \
    PutF64(area + to, a);                                                                          \
    VM_PAST(vm::kRunLoadStore);                                                                    \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  /* STORE_VAR 1 s o; LOAD_VAR 1 s o: a string stored and read straight back. The load */          \
  /* gives S the bytes it just stored: only the length byte may differ (cut to the size). */       \
  run_StringStoreLoad : {                                                                          \
    const uint8_t size = code[p + 1];                                                              \
    const int16_t offset = GetI16(code + p + 2);                                                   \
    VM_RUN(vm::kRunStringStoreLoad, op_store_var,                                                  \
           offset >= 0 && size > 0 && vm::Fits(offset, size, area_size));                          \
    vm::StoreValue(kTypeString, size, area, area_size, offset, true, a, StrAccumulator);           \
    StrAccumulator.bytes[0] = area[offset];                                                        \
    VM_PAST(vm::kRunStringStoreLoad);                                                              \
    VM_DISPATCH();                                                                                 \
  }                                                                                                \
  run_ConstPush : { /* LOAD_CONST v; PUSH */                                                       \
    VM_RUN(vm::kRunConstPush, op_load_const, vtop < kValueStackSize);                              \
    a = GetF64(code + p);                                                                          \
    ValueStack[size_t(++vtop)] = a;                                                                \
    VM_PAST(vm::kRunConstPush);                                                                    \
    VM_DISPATCH();                                                                                 \
  }

// Subscripts: the index checks and the positions of elements.
#define VM_INDEX_RUNS()                                                                           \
  run_PopCheck : { /* POP; CHECK_INDEX bound line */                                              \
    const double bound = GetF64(code + p + 1);                                                    \
    VM_RUN(vm::kRunPopCheck, op_pop,                                                              \
           vtop >= 1 && vm::IndexPasses(ValueStack[size_t(vtop)], bound));                        \
    a = ValueStack[size_t(vtop--)];                                                               \
    IndexBound = bound;                                                                           \
    VM_PAST(vm::kRunPopCheck);                                                                    \
    VM_DISPATCH();                                                                                \
  }                                                                                               \
  run_IndexStep : { /* DEC; MOVE_AB; LOAD_CONST d; MUL; MOVE_AB; POP; CHECK_INDEX; ADD */         \
    const double bound = GetF64(code + p + 14);                                                   \
    VM_RUN(vm::kRunIndexStep, op_dec,                                                             \
           vtop >= 1 && vm::IndexPasses(ValueStack[size_t(vtop)], bound));                        \
    b = GetF64(code + p + 2) * (a - 1);                                                           \
    a = ValueStack[size_t(vtop--)] + b;                                                           \
    IndexBound = bound;                                                                           \
    VM_PAST(vm::kRunIndexStep);                                                                   \
    VM_DISPATCH();                                                                                \
  }                                                                                               \
  run_IndexLoad : { /* DEC; MOVE_AB; LOAD_ELEM 0 s o */                                           \
    const int64_t index = vm::Round(a - 1);                                                       \
    if (remaining < VM_STEPS(vm::kRunIndexLoad) - 1 || index < -vm::kIndexLimit ||                \
        index > vm::kIndexLimit)                                                                  \
      goto op_dec;                                                                                \
    const int64_t place = GetI16(code + p + 4) + index * code[p + 3];                             \
    if (!vm::Fits(place, 8, area_size)) goto op_dec;                                              \
    remaining -= VM_STEPS(vm::kRunIndexLoad) - 1;                                                 \
    a -= 1;                                                                                       \
    b = a;                                                                                        \
    a = GetF64(area + place);                                                                     \
    VM_PAST(vm::kRunIndexLoad);                                                                   \
    VM_DISPATCH();                                                                                \
  }                                                                                               \
  run_IndexStore : { /* DEC; MOVE_AB; POP; STORE_ELEM 0 s o */                                    \
    const int64_t index = vm::Round(a - 1);                                                       \
    if (remaining < VM_STEPS(vm::kRunIndexStore) - 1 || vtop < 1 || index < -vm::kIndexLimit ||   \
        index > vm::kIndexLimit) {                                                                \
      goto op_dec;                                                                                \
    }                                                                                             \
    const int64_t place = GetI16(code + p + 5) + index * code[p + 4];                             \
    if (!vm::Fits(place, 8, area_size)) goto op_dec;                                              \
    remaining -= VM_STEPS(vm::kRunIndexStore) - 1;                                                \
    a -= 1;                                                                                       \
    b = a;                                                                                        \
    a = ValueStack[size_t(vtop--)];                                                               \
    PutF64(area + place, a);                                                                      \
    VM_PAST(vm::kRunIndexStore);                                                                  \
    VM_DISPATCH();                                                                                \
  }                                                                                               \
  run_Index2                                                                                      \
      : { /* POP; CHECK_INDEX; DEC; MOVE_AB; LOAD_CONST d; MUL; MOVE_AB; POP; CHECK_INDEX; ADD */ \
    const double bound = GetF64(code + p + 1);                                                    \
    const double bound2 = GetF64(code + p + 26);                                                  \
    VM_RUN(vm::kRunIndex2, op_pop,                                                                \
           vtop >= 2 && vm::IndexPasses(ValueStack[size_t(vtop)], bound) &&                       \
               vm::IndexPasses(ValueStack[size_t(vtop - 1)], bound2));                            \
    b = GetF64(code + p + 14) * (ValueStack[size_t(vtop)] - 1);                                   \
    a = ValueStack[size_t(vtop - 1)] + b;                                                         \
    vtop -= 2;                                                                                    \
    IndexBound = bound2;                                                                          \
    VM_PAST(vm::kRunIndex2);                                                                      \
    VM_DISPATCH();                                                                                \
  }                                                                                               \
  run_DecMove : { /* DEC; MOVE_AB */                                                              \
    VM_RUN(vm::kRunDecMove, op_dec, true);                                                        \
    a -= 1;                                                                                       \
    b = a;                                                                                        \
    VM_PAST(vm::kRunDecMove);                                                                     \
    VM_DISPATCH();                                                                                \
  }

// ---- The loop ----

// The labels of the handlers of the runs, in the order of their dispatch codes.
#define VM_RUN_LABEL(run, ...) &&run_##run,
#define VM_MEMBER_LABEL(family, name, apply) &&run_##family##_##name,
#define VM_BINARY_LABELS(family, ...) VM_BINARY_OPERATIONS(VM_MEMBER_LABEL, family)
#define VM_COMPARISON_LABELS(family, ...) VM_COMPARISONS(VM_MEMBER_LABEL, family)
#define VM_ELEMENT_LABEL(head, tail, then) &&run_Element_##head##_##tail##_##then,
#define VM_ELEMENT2_LABEL(head, tail, then) &&run_Element2_##head##_##tail##_##then,
// The handlers of the element runs.
#define VM_ELEMENT_HANDLER(head, tail, then)                                                     \
  VM_ELEMENT_RUN(run_Element_##head##_##tail##_##then, vm::kRunElement_##head##_##tail##_##then, \
                 vm::kHead##head, vm::kTail##tail, vm::kThen##then)
#define VM_ELEMENT2_HANDLER(head, tail, then)                                                   \
  VM_ELEMENT2_RUN(run_Element2_##head##_##tail##_##then,                                        \
                  vm::kRunElement2_##head##_##tail##_##then, vm::kHead2##head, vm::kTail##tail, \
                  vm::kThen##then)
#define VM_NO_HANDLER(...)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

// Flattened: the function is too large for the compiler to inline even the byte helpers
// on its own, and every handler depends on them. Not in the sanitizer build, whose loop
// speed nothing measures: there clang compiles it unoptimised. The undefined-behaviour
// checks give each of its hundreds of handlers dozens of branches, and the optimiser's
// branch-weight analyses over that one dispatch loop took two minutes of the build (four
// with every helper inlined). Unoptimised, every check stays, and every local's access is
// checked by the address sanitizer too.
#if defined(VORN_SANITIZE) && defined(__clang__)
#define VORN_RUN_SLICE_ATTRIBUTES __attribute__((optnone, noinline))
#elif defined(VORN_SANITIZE)
#define VORN_RUN_SLICE_ATTRIBUTES
#else
#define VORN_RUN_SLICE_ATTRIBUTES [[gnu::flatten]]
#endif
VORN_RUN_SLICE_ATTRIBUTES tskdat2::SliceResult tskdat2::RunSlice(int32_t budget) {
  // The handler of each dispatch code (vm::DispatchCode): the opcodes (those that the
  // reference executes: op_slow), the runs in the order of their codes, the end of the code.
  // clang-format off
  static const void* const kHandlers[] = {
    /*  0 */ &&op_nothing, &&op_load_var, &&op_store_var, &&op_load_elem,
    /*  4 */ &&op_store_elem, &&op_load_const, &&op_push, &&op_pop,
    /*  8 */ &&op_push_return, &&op_pop_arg, &&op_move_ab, &&op_inc,
    /* 12 */ &&op_dec, &&op_neg, &&op_add, &&op_sub,
    /* 16 */ &&op_mul, &&op_div, &&op_ln, &&op_sin,
    /* 20 */ &&op_cos, &&op_tan, &&op_exp, &&op_abs,
    /* 24 */ &&op_atn, &&op_not, &&op_or, &&op_and,
    /* 28 */ &&op_xor, &&op_cmp_ne, &&op_cmp_ge, &&op_cmp_le,
    /* 32 */ &&op_cmp_gt, &&op_cmp_lt, &&op_cmp_eq, &&op_slow,
    /* 36 */ &&op_jump_if_not_pos, &&op_jump_if_zero, &&op_jump, &&op_return,
    /* 40 */ &&op_end, &&op_skip_byte, &&op_nothing, &&op_load_str_const,
    /* 44 */ &&op_str_to_arg, &&op_skip_byte, &&op_nothing, &&op_nothing,
    /* 48 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
    /* 52 */ &&op_nothing, &&op_push_str, &&op_pop_str, &&op_move_ss2,
    /* 56 */ &&op_nothing, &&op_nothing, &&op_nothing, &&op_concat,
    /* 60 */ &&op_pop_str_arg, &&op_str_ne, &&op_str_ge, &&op_str_le,
    /* 64 */ &&op_str_gt, &&op_str_lt, &&op_str_eq, &&op_int,
    /* 68 */ &&op_check_index, &&op_load_dyn, &&op_store_dyn, &&op_set_arg_desc,
    /* 72 */ &&op_nothing, &&op_load_ind, &&op_nothing, &&op_store_ind,
    /* 76 */ &&op_nothing, &&op_var_addr, &&op_dyn_addr,
    VM_FUSED_RUNS(VM_RUN_LABEL, VM_BINARY_LABELS, VM_COMPARISON_LABELS, VM_ELEMENT_LABEL,
                  VM_ELEMENT2_LABEL, VM_RUN_LABEL)
    &&op_end_of_code,
  };
  // clang-format on
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == vm::kDispatchCodeCount,
                "one handler for each opcode, each run and the end of the code");

  SliceResult result;
  if (budget <= 0) return result;
  if (!DispatchCurrent()) BuildDispatch();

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

  VM_LOAD();
  --remaining;
  // The first instruction: the counter and the stack depths stand where the caller
  // put them.
  if (!g_fast_loop || p < 0 || p > last || !StacksValid()) goto slow;
  goto* kHandlers[dispatch[p++]];

  // ---- Single instructions ----

op_nothing:
  VM_DISPATCH();

op_skip_byte:  // PRINT_NUM, FPRINT_NUM: their type byte
  if (!VM_HAS(1)) VM_SLOW();
  p += 1;
  VM_DISPATCH();

  VM_REGISTER_INSTRUCTIONS(VM_REGISTER_HANDLER)
  VM_BINARY_OPERATIONS(VM_APPLY, op)
  VM_VARIABLE_HANDLERS()
  VM_STACK_HANDLERS()
  VM_JUMP_HANDLERS()
  VM_ARRAY_HANDLERS()
  VM_STRING_HANDLERS()

  // ---- Runs (fused_runs.h) ----

  VM_CALL_RUNS()
  VM_VARIABLE_RUNS()
  VM_INDEX_RUNS()
  // The element runs, from the list.
  VM_FUSED_RUNS(VM_NO_HANDLER, VM_NO_HANDLER, VM_NO_HANDLER, VM_ELEMENT_HANDLER,
                VM_ELEMENT2_HANDLER, VM_NO_HANDLER)

  VM_STRING_OPERAND(StringConstOperand, false, false)
  VM_STRING_OPERAND(StringVarOperand, true, false)
  VM_STRING_OPERAND(StringConstConcat, false, true)
  VM_STRING_OPERAND(StringVarConcat, true, true)
  VM_ARGUMENT(StringArg, true, false, op_push_str)
  VM_ARGUMENT(StringArgCall, true, true, op_push_str)
  VM_ARGUMENT(NumberArg, false, false, op_push)
  VM_ARGUMENT(NumberArgCall, false, true, op_push)

  // The families of binary operators: one handler for each member.
  VM_BINARY_OPERATIONS(VM_VAR_BINARY, VarBinary)
  VM_BINARY_OPERATIONS(VM_CONST_BINARY, ConstBinary)
  VM_BINARY_OPERATIONS(VM_VAR_VAR_BINARY, VarVarBinary)
  VM_BINARY_OPERATIONS(VM_VAR_CONST_BINARY, VarConstBinary)
  VM_BINARY_OPERATIONS(VM_PUSH_VAR_CONST_BINARY, PushVarConstBinary)
  VM_BINARY_OPERATIONS(VM_POP_BINARY, PopBinary)
  VM_BINARY_OPERATIONS(VM_POP_BINARY_STORE, PopBinaryStore)
  VM_COMPARISONS(VM_POP_COMPARE_JUMP, PopCompareJump)

  // ---- The reference, and the end of the slice ----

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
}

#pragma GCC diagnostic pop

// ---- Choosing the runs ----

namespace {

// The runs in the order of the list, grouped by their first opcode: those that may begin
// at an address are order[begin[op]] to order[begin[op + 1] - 1].
struct RunsByFirstOpcode {
  std::array<uint8_t, std::size(vm::kRunPatterns)> order{};
  std::array<uint16_t, kLastOpcode + 2> begin{};
};
static_assert(std::size(vm::kRunPatterns) <= 256);

constexpr RunsByFirstOpcode SortRunsByFirstOpcode() {
  RunsByFirstOpcode runs;
  size_t n = 0;
  for (int op = 0; op <= kLastOpcode; ++op) {
    runs.begin[size_t(op)] = uint16_t(n);
    for (size_t i = 0; i < std::size(vm::kRunPatterns); ++i) {
      if (vm::kRunPatterns[i].steps[0].op == op) runs.order[n++] = uint8_t(i);
    }
  }
  runs.begin[kLastOpcode + 1] = uint16_t(n);
  return runs;
}
constexpr RunsByFirstOpcode kRunsByFirstOpcode = SortRunsByFirstOpcode();

// Matches the runs' patterns against the code of a task.
struct RunMatcher {
  const tskdat2& task;
  const uint8_t* code;
  size_t end;  // the first address past the last code address
  int width;   // of jump operands
  int64_t area_size;
  const uint8_t* dispatch;  // the handlers chosen so far

  // Whether the variable at the offset operand takes `bytes` bytes inside the area.
  bool AreaHolds(const uint8_t* offset, int bytes) const {
    const int16_t at = GetI16(offset);
    return at >= 0 && int64_t(at) + bytes <= area_size;
  }

  // The dispatch code of `run` (the member of a family that the code holds) when its
  // pattern matches the code at x; 0 when it does not.
  int Match(const vm::RunPattern& run, size_t x) const {
    double bounds[2] = {0, 0};  // of the CHECK_INDEX steps so far
    int bound_count = 0;
    double dimension = 0;
    int member = 0;
    size_t at = x;
    size_t previous = x;
    for (int i = 0; i < run.step_count; ++i) {
      const vm::Step& step = run.steps[i];
      if (at >= end) return 0;
      const uint8_t op = code[at];
      const int in_group = vm::GroupMember(step.op, op);
      if (in_group < 0) return 0;
      if (step.op == run.family_op) member = in_group;
      const size_t length = 1 + size_t(OperandLength(op, width));
      if (at + length > end) return 0;
      // A run formed last takes only instructions at which no other run begins.
      if (run.late && dispatch[at] != op) return 0;
      if (!Holds(step.check, code + at + 1, code + previous + 1, bounds, bound_count, dimension)) {
        return 0;
      }
      previous = at;
      at += length;
    }
    return run.code + member;
  }

  // Whether the operands of a step pass its check; `before`: the operands of the step
  // before. The index checks keep their bounds, and the dimension its value, for the
  // array's check.
  bool Holds(vm::OperandCheck check, const uint8_t* operands, const uint8_t* before,
             double (&bounds)[2], int& bound_count, double& dimension) const {
    switch (check) {
      case vm::kAnyOperands:
        return true;
      case vm::kDoubleType:
        return operands[0] == kTypeDouble;
      case vm::kStringType:
        return operands[0] == kTypeString;
      case vm::kDoubleInArea:
        return operands[0] == kTypeDouble && AreaHolds(operands + 2, 8);
      case vm::kSameString:  // type, then the same size and offset
        return operands[0] == kTypeString && std::memcmp(operands + 1, before + 1, 3) == 0;
      case vm::kTargetInCode: {
        const int64_t target = int64_t(operands - code) +
                               (width == 4 ? int64_t(GetI32(operands)) : int64_t(GetI16(operands)));
        return target >= 0 && target <= int64_t(end);
      }
      case vm::kRunBound: {
        const double bound = GetF64(operands);
        if (!(bound >= 1 && bound < 2147483648.0) || bound_count == 2) return false;
        bounds[bound_count++] = bound;
        return true;
      }
      case vm::kFirstDimension:
        dimension = GetF64(operands);
        return dimension >= 0 && dimension <= 65536;
      case vm::kElementSize:
        return std::fabs(GetF64(operands)) <= 1048576;
      case vm::kArrayInArea: {
        if (operands[0] != kTypeDouble || operands[1] != 8 || bound_count == 0) return false;
        // The last position: bound - 1, or (I's bound + dimension × (J's bound - 1)) - 1.
        const double last_position =
            bound_count == 1 ? bounds[0] - 1 : (bounds[1] + dimension * (bounds[0] - 1)) - 1;
        const int16_t offset = GetI16(operands + 2);
        return offset >= 0 && int64_t(offset) + vm::RoundSmall(last_position) * 8 + 8 <= area_size;
      }
      case vm::kDynamicReference:
        return operands[0] == kTypeDouble && AreaHolds(operands + 2, 4);
      case vm::kPlainBuiltin:
        return !task.HasOwnBuiltin(operands[0]);
    }
    return false;
  }
};

}  // namespace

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
  // What the code alone decides is checked here, once, for the runs whose handlers leave
  // it out; a run that would fail such a check is not formed, and its instructions run
  // one by one, with their errors.
  const RunMatcher matcher{*this,
                           CodeArray.data(),
                           end,
                           JumpOperandWidth == kLongJumpWidth ? 4 : 2,
                           int64_t(VariableArea.size()),
                           dispatch_.data()};
  for (const bool late : {false, true}) {
    for (size_t x = 1; x < end; ++x) {
      const uint8_t op = CodeArray[x];
      if (op > kLastOpcode || dispatch_[x] != op) continue;  // a run begins here already
      for (size_t i = kRunsByFirstOpcode.begin[op]; i < kRunsByFirstOpcode.begin[op + 1u]; ++i) {
        const vm::RunPattern& run = vm::kRunPatterns[kRunsByFirstOpcode.order[i]];
        if (run.late != late) continue;
        if (const int code = matcher.Match(run, x)) {
          dispatch_[x] = uint8_t(code);
          break;
        }
      }
    }
  }
}

}  // namespace vorn::script
