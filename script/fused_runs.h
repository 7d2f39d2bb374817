#pragma once
// The runs of instructions that the compiler emits together and that the instruction
// loop (tskdat2::RunSlice) executes in one go. Each run is declared once, in
// VM_FUSED_RUNS below; from that list come its dispatch code, its entry in the loop's
// table of handlers and the instructions that BuildDispatch looks for in the code.
// Internal to the script layer.
#include <cstdint>
#include <initializer_list>

#include "script/opcodes.h"

namespace vorn::script::vm {

// ---- What a run's pattern asks of each instruction ----

// Groups of opcodes that one step of a pattern may take. A family of runs (BINARY,
// COMPARISON below) has one dispatch code per member of its group, in this order.
enum OpcodeGroup : uint8_t {
  kBinaryOp = 200,  // ADD, SUB, MUL, DIV, CMP_NE, CMP_GE, CMP_LE, CMP_GT, CMP_LT, CMP_EQ
  kComparisonOp,    // CMP_NE .. CMP_EQ
  kArithmeticOp,    // ADD .. DIV
  kAddOrSub,        // ADD, SUB
};
static_assert(kBinaryOp > kLastOpcode, "a group is no opcode");
static_assert(SUB == ADD + 1 && MUL == ADD + 2 && DIV == ADD + 3);
static_assert(CMP_EQ == CMP_NE + 5);

// The opcode's place in the group (or 0 when `step_op` is that opcode itself); -1 when
// the step does not take it.
constexpr int GroupMember(uint8_t step_op, uint8_t op) {
  const bool arithmetic = op >= ADD && op <= DIV;
  const bool comparison = op >= CMP_NE && op <= CMP_EQ;
  switch (step_op) {
    case kBinaryOp:
      return arithmetic ? op - ADD : comparison ? 4 + (op - CMP_NE) : -1;
    case kComparisonOp:
      return comparison ? op - CMP_NE : -1;
    case kArithmeticOp:
      return arithmetic ? op - ADD : -1;
    case kAddOrSub:
      return op == ADD || op == SUB ? op - ADD : -1;
    default:
      return op == step_op ? 0 : -1;
  }
}
constexpr int kBinaryOpCount = 10;
constexpr int kComparisonOpCount = 6;

// The members of kBinaryOp and of kComparisonOp, in their order: the name their
// handlers take and the function that applies them (vm_values.h).
// clang-format off
#define VM_COMPARISONS(X, family)                                            \
  X(family, cmp_ne, vm::ApplyCmpNe) X(family, cmp_ge, vm::ApplyCmpGe)        \
  X(family, cmp_le, vm::ApplyCmpLe) X(family, cmp_gt, vm::ApplyCmpGt)        \
  X(family, cmp_lt, vm::ApplyCmpLt) X(family, cmp_eq, vm::ApplyCmpEq)
#define VM_BINARY_OPERATIONS(X, family)                                      \
  X(family, add, vm::ApplyAdd) X(family, sub, vm::ApplySub)                  \
  X(family, mul, vm::ApplyMul) X(family, div, vm::ApplyDiv)                  \
  VM_COMPARISONS(X, family)
// clang-format on

// What a step asks of the instruction's operands; everything that the code alone
// decides is checked here, once per loaded script, and the handlers leave it out.
enum OperandCheck : uint8_t {
  kAnyOperands,
  kDoubleType,        // type byte: double
  kStringType,        // type byte: string
  kDoubleInArea,      // a double variable inside the variable area
  kSameString,        // the string variable of the instruction before
  kTargetInCode,      // a jump that lands inside the code
  kRunBound,          // an index bound from 1 to below 2^31: positions stay far below 2^51
  kFirstDimension,    // a 2-D array's first dimension, from 0 to 2^16
  kElementSize,       // a DYNAMIC array's element size, at most 2^20 either way
  kArrayInArea,       // a static array of doubles whose elements up to the bounds checked
                      // before lie inside the variable area
  kDynamicReference,  // a DYNAMIC array of doubles whose reference variable lies inside
                      // the variable area
  kPlainBuiltin,      // CALL_BUILTIN of a code the task leaves to the generic built-ins
};

struct Step {
  uint8_t op;  // an opcode or an OpcodeGroup
  OperandCheck check = kAnyOperands;
};

// Bytes of the steps, operands included, but jump operands left out (their width is
// the script's); the same for every member of a group.
constexpr int PatternLength(std::initializer_list<Step> steps) {
  int length = 0;
  for (const Step& step : steps) length += 1 + OperandLength(step.op, 0);
  return length;
}

// ---- The array element runs, made of a head, CHECK_INDEX, a tail and a follower ----

// Heads (the subscript): in A (PUSH; POP), in a double variable (LOAD_VAR; PUSH; POP),
// or a variable plus or minus a constant; the last two also after a PUSH of A (the
// value an element store takes, or the left operand of what follows a read) and after a
// LOAD_VAR of that value and its PUSH.
// clang-format off
#define VM_HEAD_FromA                 {PUSH}, {POP},
#define VM_HEAD_FromVariable          {LOAD_VAR, kDoubleInArea}, {PUSH}, {POP},
#define VM_HEAD_PushFromVariable      {PUSH}, VM_HEAD_FromVariable
#define VM_HEAD_FromSum               {LOAD_VAR, kDoubleInArea}, {PUSH}, {LOAD_CONST}, {MOVE_AB}, \
                                      {POP}, {kAddOrSub}, {PUSH}, {POP},
#define VM_HEAD_PushFromSum           {PUSH}, VM_HEAD_FromSum
#define VM_HEAD_LoadPushFromVariable  {LOAD_VAR, kDoubleInArea}, VM_HEAD_PushFromVariable
#define VM_HEAD_LoadPushFromSum       {LOAD_VAR, kDoubleInArea}, VM_HEAD_PushFromSum
#define VM_ELEMENT_HEADS(X) X(FromA) X(FromVariable) X(PushFromVariable) X(FromSum) \
                            X(PushFromSum) X(LoadPushFromVariable) X(LoadPushFromSum)
#define VM_CHECK_INDEX {CHECK_INDEX, kRunBound},
// Tails (the access): DEC; MOVE_AB; then LOAD_ELEM, or POP; STORE_ELEM (a static
// array), or LOAD_CONST size; MUL; MOVE_AB; then LOAD_DYN, or POP; STORE_DYN.
#define VM_TAIL_Load      {DEC}, {MOVE_AB}, {LOAD_ELEM, kArrayInArea},
#define VM_TAIL_Store     {DEC}, {MOVE_AB}, {POP}, {STORE_ELEM, kArrayInArea},
#define VM_TAIL_LoadDyn   {DEC}, {MOVE_AB}, {LOAD_CONST, kElementSize}, {MUL}, {MOVE_AB}, \
                          {LOAD_DYN, kDynamicReference},
#define VM_TAIL_StoreDyn  {DEC}, {MOVE_AB}, {LOAD_CONST, kElementSize}, {MUL}, {MOVE_AB}, \
                          {POP}, {STORE_DYN, kDynamicReference},
#define VM_ELEMENT_TAILS(X) X(Load) X(Store) X(LoadDyn) X(StoreDyn)
// Followers (what the statement does next with a value read): nothing; X = X + A(I);
// IF A(J) > A(J + 1) THEN; T = A(J).
#define VM_THEN_None
#define VM_THEN_Store     {MOVE_AB}, {POP}, {kArithmeticOp}, {STORE_VAR, kDoubleInArea},
#define VM_THEN_Jump      {MOVE_AB}, {POP}, {kComparisonOp}, {JUMP_IF_ZERO, kTargetInCode},
#define VM_THEN_StoreVar  {STORE_VAR, kDoubleInArea},
#define VM_ELEMENT_FOLLOWERS(X) X(None) X(Store) X(Jump) X(StoreVar)
// 2-D heads: two double variables pushed (I, then J), alone, after a PUSH of A, or after
// a LOAD_VAR and its PUSH; then the index code: J checked, (J - 1) × the first
// dimension, I checked and added.
#define VM_HEAD2_FromVariables          {LOAD_VAR, kDoubleInArea}, {PUSH}, \
                                        {LOAD_VAR, kDoubleInArea}, {PUSH},
#define VM_HEAD2_PushFromVariables      {PUSH}, VM_HEAD2_FromVariables
#define VM_HEAD2_LoadPushFromVariables  {LOAD_VAR, kDoubleInArea}, VM_HEAD2_PushFromVariables
#define VM_ELEMENT2_HEADS(X) X(FromVariables) X(PushFromVariables) X(LoadPushFromVariables)
#define VM_INDEX2 {POP}, {CHECK_INDEX, kRunBound}, {DEC}, {MOVE_AB},                \
                  {LOAD_CONST, kFirstDimension}, {MUL}, {MOVE_AB}, {POP},           \
                  {CHECK_INDEX, kRunBound}, {ADD},
// clang-format on

#define VM_ENUMERATE_HEAD(name) kHead##name,
#define VM_ENUMERATE_TAIL(name) kTail##name,
#define VM_ENUMERATE_FOLLOWER(name) kThen##name,
#define VM_ENUMERATE_HEAD2(name) kHead2##name,
enum ElementHead : uint8_t { VM_ELEMENT_HEADS(VM_ENUMERATE_HEAD) };
enum ElementTail : uint8_t { VM_ELEMENT_TAILS(VM_ENUMERATE_TAIL) };
enum ElementFollower : uint8_t { VM_ELEMENT_FOLLOWERS(VM_ENUMERATE_FOLLOWER) };
enum Element2Head : uint8_t { VM_ELEMENT2_HEADS(VM_ENUMERATE_HEAD2) };
#undef VM_ENUMERATE_HEAD
#undef VM_ENUMERATE_TAIL
#undef VM_ENUMERATE_FOLLOWER
#undef VM_ENUMERATE_HEAD2

#define VM_HEAD_LENGTH(name) PatternLength({VM_HEAD_##name}),
#define VM_TAIL_LENGTH(name) PatternLength({VM_TAIL_##name}),
#define VM_FOLLOWER_LENGTH(name) PatternLength({VM_THEN_##name}),
#define VM_HEAD2_LENGTH(name) PatternLength({VM_HEAD2_##name}),
constexpr int kElementHeadLength[] = {VM_ELEMENT_HEADS(VM_HEAD_LENGTH)};
constexpr int kElementTailLength[] = {VM_ELEMENT_TAILS(VM_TAIL_LENGTH)};
constexpr int kFollowerLength[] = {VM_ELEMENT_FOLLOWERS(VM_FOLLOWER_LENGTH)};
constexpr int kElement2HeadLength[] = {VM_ELEMENT2_HEADS(VM_HEAD2_LENGTH)};
#undef VM_HEAD_LENGTH
#undef VM_TAIL_LENGTH
#undef VM_FOLLOWER_LENGTH
#undef VM_HEAD2_LENGTH
constexpr int kCheckIndexLength = PatternLength({VM_CHECK_INDEX});
constexpr int kIndex2Length = PatternLength({VM_INDEX2});

// ---- The list ----

// Every run, as
//   RUN(name, steps...)           one dispatch code, kRun<name>, handler run_<name>;
//   BINARY(name, steps...)        one code per member of the kBinaryOp step, from
//                                 kRun<name>; handlers run_<name>_add .. run_<name>_cmp_eq;
//   COMPARISON(name, steps...)    the same for kComparisonOp: run_<name>_cmp_ne ..;
//   ELEMENT(head, tail, then)     an element of a 1-D array of doubles: the steps of its
//                                 head, CHECK_INDEX, its tail and its follower;
//   ELEMENT2(head, tail, then)    an element of a 2-D array of doubles, subscripted by two
//                                 variables: its head, the index code, its tail, its follower;
//   LATE(name, steps...)          a run of instructions none of which begins a run of its
//                                 own: formed after all the others.
// At each address the first run in this order whose pattern matches is formed; a run
// and its longer form with a follower: the longer first. A run is formed only where its
// every instruction lies wholly inside the code.
// clang-format off
#define VM_FUSED_RUNS(RUN, BINARY, COMPARISON, ELEMENT, ELEMENT2, LATE)                            \
  /* Array elements, before every run that begins like their heads. */                             \
  ELEMENT(PushFromVariable, Load, Store)        ELEMENT(PushFromVariable, Load, Jump)              \
  ELEMENT(PushFromVariable, LoadDyn, Store)     ELEMENT(PushFromVariable, LoadDyn, Jump)           \
  ELEMENT(PushFromSum, Load, Store)             ELEMENT(PushFromSum, Load, Jump)                   \
  ELEMENT(PushFromSum, LoadDyn, Store)          ELEMENT(PushFromSum, LoadDyn, Jump)                \
  ELEMENT(LoadPushFromVariable, Load, Store)    ELEMENT(LoadPushFromVariable, Load, Jump)          \
  ELEMENT(LoadPushFromVariable, LoadDyn, Store) ELEMENT(LoadPushFromVariable, LoadDyn, Jump)       \
  ELEMENT(LoadPushFromSum, Load, Store)         ELEMENT(LoadPushFromSum, Load, Jump)               \
  ELEMENT(LoadPushFromSum, LoadDyn, Store)      ELEMENT(LoadPushFromSum, LoadDyn, Jump)            \
  ELEMENT(FromVariable, Load, StoreVar)         ELEMENT(FromVariable, LoadDyn, StoreVar)           \
  ELEMENT(FromSum, Load, StoreVar)              ELEMENT(FromSum, LoadDyn, StoreVar)                \
  ELEMENT(FromA, Load, None)                    ELEMENT(FromA, Store, None)                        \
  ELEMENT(FromA, LoadDyn, None)                 ELEMENT(FromA, StoreDyn, None)                     \
  ELEMENT(FromVariable, Load, None)             ELEMENT(FromVariable, Store, None)                 \
  ELEMENT(FromVariable, LoadDyn, None)          ELEMENT(FromVariable, StoreDyn, None)              \
  ELEMENT(PushFromVariable, Load, None)         ELEMENT(PushFromVariable, Store, None)             \
  ELEMENT(PushFromVariable, LoadDyn, None)      ELEMENT(PushFromVariable, StoreDyn, None)          \
  ELEMENT(FromSum, Load, None)                  ELEMENT(FromSum, Store, None)                      \
  ELEMENT(FromSum, LoadDyn, None)               ELEMENT(FromSum, StoreDyn, None)                   \
  ELEMENT(PushFromSum, Load, None)              ELEMENT(PushFromSum, Store, None)                  \
  ELEMENT(PushFromSum, LoadDyn, None)           ELEMENT(PushFromSum, StoreDyn, None)               \
  ELEMENT(LoadPushFromVariable, Load, None)     ELEMENT(LoadPushFromVariable, Store, None)         \
  ELEMENT(LoadPushFromVariable, LoadDyn, None)  ELEMENT(LoadPushFromVariable, StoreDyn, None)      \
  ELEMENT(LoadPushFromSum, Load, None)          ELEMENT(LoadPushFromSum, Store, None)              \
  ELEMENT(LoadPushFromSum, LoadDyn, None)       ELEMENT(LoadPushFromSum, StoreDyn, None)           \
  ELEMENT2(PushFromVariables, Load, Store)      ELEMENT2(PushFromVariables, Load, Jump)            \
  ELEMENT2(LoadPushFromVariables, Load, Store)  ELEMENT2(LoadPushFromVariables, Load, Jump)        \
  ELEMENT2(FromVariables, Load, None)           ELEMENT2(FromVariables, Store, None)               \
  ELEMENT2(PushFromVariables, Load, None)       ELEMENT2(PushFromVariables, Store, None)           \
  ELEMENT2(LoadPushFromVariables, Load, None)   ELEMENT2(LoadPushFromVariables, Store, None)       \
  /* A double variable read, and what follows it. */                                               \
  BINARY(VarVarBinary, {LOAD_VAR, kDoubleType}, {PUSH}, {LOAD_VAR, kDoubleType}, {MOVE_AB},        \
         {POP}, {kBinaryOp})                                                                       \
  BINARY(VarConstBinary, {LOAD_VAR, kDoubleType}, {PUSH}, {LOAD_CONST}, {MOVE_AB}, {POP},          \
         {kBinaryOp})                                                                              \
  RUN(LoadReturn, {LOAD_VAR, kDoubleType}, {RETURN})           /* a function's result */           \
  /* After the binary runs that begin with it, which save more. */                                 \
  RUN(LoadPush, {LOAD_VAR, kDoubleType}, {PUSH})                                                   \
  RUN(LoadStore, {LOAD_VAR, kDoubleType}, {STORE_VAR, kDoubleType})  /* A = B, a parameter */      \
  /* A store, and a routine's end. */                                                              \
  RUN(StoreReturn, {STORE_VAR, kDoubleType}, {RETURN})                                             \
  RUN(StoreLoadReturn, {STORE_VAR, kDoubleType}, {LOAD_VAR, kDoubleType}, {RETURN})                \
  /* Calls of the script's own routines and their by-reference arguments. */                       \
  RUN(RefIn, {LOAD_CONST}, {PUSH}, {LOAD_IND, kDoubleType}, {STORE_VAR, kDoubleType})              \
  RUN(Call, {PUSH_RETURN}, {JUMP})                                                                 \
  RUN(RefOut, {POP}, {LOAD_VAR, kDoubleType}, {STORE_VAR, kDoubleType})                            \
  /* NEXT of a FOR loop. */                                                                        \
  RUN(Next, {POP}, {PUSH}, {MOVE_AB}, {LOAD_VAR, kDoubleInArea}, {INC},                            \
      {STORE_VAR, kDoubleInArea}, {SUB}, {JUMP_IF_NOT_POS, kTargetInCode})                         \
  /* Index code of elements whose subscripts are expressions. */                                   \
  RUN(Index2, {POP}, {CHECK_INDEX}, {DEC}, {MOVE_AB}, {LOAD_CONST}, {MUL}, {MOVE_AB}, {POP},       \
      {CHECK_INDEX}, {ADD})                                                                        \
  RUN(PopCheck, {POP}, {CHECK_INDEX})                                                              \
  RUN(IndexStep, {DEC}, {MOVE_AB}, {LOAD_CONST}, {MUL}, {MOVE_AB}, {POP}, {CHECK_INDEX},           \
      {ADD})                                                                                       \
  RUN(IndexStore, {DEC}, {MOVE_AB}, {POP}, {STORE_ELEM, kDoubleType})                              \
  RUN(IndexLoad, {DEC}, {MOVE_AB}, {LOAD_ELEM, kDoubleType})                                       \
  RUN(DecMove, {DEC}, {MOVE_AB})                                                                   \
  /* Binary operators on A (pushed) and a variable or a constant. */                               \
  BINARY(PushVarConstBinary, {PUSH}, {LOAD_VAR, kDoubleType}, {PUSH}, {LOAD_CONST},                \
         {MOVE_AB}, {POP}, {kBinaryOp})                                                            \
  BINARY(VarBinary, {PUSH}, {LOAD_VAR, kDoubleType}, {MOVE_AB}, {POP}, {kBinaryOp})                \
  BINARY(ConstBinary, {PUSH}, {LOAD_CONST}, {MOVE_AB}, {POP}, {kBinaryOp})                         \
  /* A built-in's last argument, with the call of a plain built-in or alone. */                    \
  RUN(NumberArgCall, {PUSH}, {POP_ARG}, {CALL_BUILTIN, kPlainBuiltin})                             \
  RUN(NumberArg, {PUSH}, {POP_ARG})                                                                \
  RUN(StringArgCall, {PUSH_STR}, {POP_STR_ARG}, {CALL_BUILTIN, kPlainBuiltin})                     \
  RUN(StringArg, {PUSH_STR}, {POP_STR_ARG})                                                        \
  /* The right operand of a string operator, with CONCAT or alone. */                              \
  RUN(StringConstConcat, {PUSH_STR}, {LOAD_STR_CONST}, {MOVE_SS2}, {POP_STR}, {CONCAT})            \
  RUN(StringConstOperand, {PUSH_STR}, {LOAD_STR_CONST}, {MOVE_SS2}, {POP_STR})                     \
  RUN(StringVarConcat, {PUSH_STR}, {LOAD_VAR, kStringType}, {MOVE_SS2}, {POP_STR},                 \
      {CONCAT})                                                                                    \
  RUN(StringVarOperand, {PUSH_STR}, {LOAD_VAR, kStringType}, {MOVE_SS2}, {POP_STR})                \
  /* The end of a binary operator: its result stored, tested by an IF, or left in A. */            \
  BINARY(PopBinaryStore, {MOVE_AB}, {POP}, {kBinaryOp}, {STORE_VAR, kDoubleType})                  \
  COMPARISON(PopCompareJump, {MOVE_AB}, {POP}, {kComparisonOp},                                    \
             {JUMP_IF_ZERO, kTargetInCode})                                                        \
  BINARY(PopBinary, {MOVE_AB}, {POP}, {kBinaryOp})                                                 \
  RUN(CallPlain, {CALL_BUILTIN, kPlainBuiltin})                                                    \
  /* One statement's store and the next one's load; a constant pushed. */                          \
  LATE(StoreLoad, {STORE_VAR, kDoubleType}, {LOAD_VAR, kDoubleType})                               \
  LATE(StringStoreLoad, {STORE_VAR, kStringType}, {LOAD_VAR, kSameString})                         \
  LATE(ConstPush, {LOAD_CONST}, {PUSH})
// clang-format on

// ---- Dispatch codes ----

#define VM_RUN_CODE(name, ...) kRun##name,
#define VM_BINARY_CODES(name, ...) kRun##name, kRun##name##Last = kRun##name + kBinaryOpCount - 1,
#define VM_COMPARISON_CODES(name, ...) \
  kRun##name, kRun##name##Last = kRun##name + kComparisonOpCount - 1,
#define VM_ELEMENT_CODE(head, tail, then) kRunElement_##head##_##tail##_##then,
#define VM_ELEMENT2_CODE(head, tail, then) kRunElement2_##head##_##tail##_##then,
// What the loop's table of handlers is indexed by: an opcode (0 to kLastOpcode; the
// other opcode bytes dispatch as NOP), a run, or the end of the code.
enum DispatchCode : int {
  kLastOpcodeCode = kLastOpcode,
  VM_FUSED_RUNS(VM_RUN_CODE, VM_BINARY_CODES, VM_COMPARISON_CODES, VM_ELEMENT_CODE,
                VM_ELEMENT2_CODE, VM_RUN_CODE)  // the runs, from kLastOpcode + 1 on
  kEndOfCode,                                   // the addresses after the last instruction
  kDispatchCodeCount,
};
#undef VM_RUN_CODE
#undef VM_BINARY_CODES
#undef VM_COMPARISON_CODES
#undef VM_ELEMENT_CODE
#undef VM_ELEMENT2_CODE
static_assert(kDispatchCodeCount <= 256, "every dispatch code fits in a byte of the table");

// ---- Patterns ----

constexpr int kMaxRunSteps = 24;
struct RunPattern {
  uint8_t code;        // the run's dispatch code; a family's first
  uint8_t members;     // dispatch codes of the run: 1, or the size of its family's group
  uint8_t family_op;   // kBinaryOp or kComparisonOp for a family, 0 otherwise
  bool late;           // LATE: formed after the others, where none begins
  uint8_t step_count;  // instructions
  uint8_t length;      // bytes, jump operands left out
  Step steps[kMaxRunSteps];
};

constexpr RunPattern MakePattern(int code, uint8_t family_op, bool late,
                                 std::initializer_list<Step> steps) {
  RunPattern pattern{};
  pattern.code = uint8_t(code);
  pattern.members = family_op == kBinaryOp       ? kBinaryOpCount
                    : family_op == kComparisonOp ? kComparisonOpCount
                                                 : 1;
  pattern.family_op = family_op;
  pattern.late = late;
  pattern.step_count = uint8_t(steps.size());
  pattern.length = uint8_t(PatternLength(steps));
  int i = 0;
  for (const Step& step : steps) pattern.steps[i++] = step;  // beyond kMaxRunSteps: no constant
  return pattern;
}

#define VM_RUN_PATTERN(name, ...) MakePattern(kRun##name, 0, false, {__VA_ARGS__}),
#define VM_LATE_PATTERN(name, ...) MakePattern(kRun##name, 0, true, {__VA_ARGS__}),
#define VM_BINARY_PATTERN(name, ...) MakePattern(kRun##name, kBinaryOp, false, {__VA_ARGS__}),
#define VM_COMPARISON_PATTERN(name, ...) \
  MakePattern(kRun##name, kComparisonOp, false, {__VA_ARGS__}),
#define VM_ELEMENT_PATTERN(head, tail, then)                  \
  MakePattern(kRunElement_##head##_##tail##_##then, 0, false, \
              {VM_HEAD_##head VM_CHECK_INDEX VM_TAIL_##tail VM_THEN_##then}),
#define VM_ELEMENT2_PATTERN(head, tail, then)                  \
  MakePattern(kRunElement2_##head##_##tail##_##then, 0, false, \
              {VM_HEAD2_##head VM_INDEX2 VM_TAIL_##tail VM_THEN_##then}),
// In the order of the list: the order in which BuildDispatch tries them.
inline constexpr RunPattern kRunPatterns[] = {
    VM_FUSED_RUNS(VM_RUN_PATTERN, VM_BINARY_PATTERN, VM_COMPARISON_PATTERN, VM_ELEMENT_PATTERN,
                  VM_ELEMENT2_PATTERN, VM_LATE_PATTERN)};
#undef VM_RUN_PATTERN
#undef VM_LATE_PATTERN
#undef VM_BINARY_PATTERN
#undef VM_COMPARISON_PATTERN
#undef VM_ELEMENT_PATTERN
#undef VM_ELEMENT2_PATTERN

// The pattern of a dispatch code that is a run (any member of a family).
consteval const RunPattern& PatternOf(int code) {
  for (const RunPattern& pattern : kRunPatterns) {
    if (code >= pattern.code && code < pattern.code + pattern.members) return pattern;
  }
  return kRunPatterns[sizeof(kRunPatterns) / sizeof(kRunPatterns[0])];  // no run: no constant
}

// The codes follow the opcodes and each other without a gap or an overlap, and each
// pattern begins with one opcode and holds its family's group once.
constexpr bool RunCodesAreSound() {
  int next = kLastOpcode + 1;
  for (const RunPattern& pattern : kRunPatterns) {
    if (pattern.code != next || pattern.step_count == 0 || pattern.step_count > kMaxRunSteps) {
      return false;
    }
    if (pattern.steps[0].op > kLastOpcode) return false;
    int family_steps = 0;
    for (int i = 0; i < pattern.step_count; ++i) {
      if (pattern.family_op != 0 && pattern.steps[i].op == pattern.family_op) ++family_steps;
    }
    if (pattern.family_op != 0 && family_steps != 1) return false;
    next += pattern.members;
  }
  return next == kEndOfCode;
}
static_assert(RunCodesAreSound(), "each run has codes of its own, above the opcodes");

}  // namespace vorn::script::vm
