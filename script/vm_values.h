#pragma once
// Value access rules of the task machine's instructions: loads and stores by type
// code, rounding, string comparison. Internal to the script layer.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/bytes.h"
#include "script/tskdat2.h"

namespace vorn::script::vm {

// Nearest integer, halves to even; 0 for NaN and values outside int64. Adding and
// removing 1.5 × 2^52 rounds in the default (nearest-even) mode without a library call.
inline int64_t Round(double v) {
  const double magnitude = std::fabs(v);
  if (magnitude < 2251799813685248.0) {  // 2^51
    return int64_t((v + 6755399441055744.0) - 6755399441055744.0);
  }
  if (!(magnitude < 9223372036854775808.0)) return 0;      // NaN, infinite, beyond int64
  if (magnitude >= 4503599627370496.0) return int64_t(v);  // 2^52 and up: whole already
  // Between 2^51 and 2^52 the spacing is 1/2: adding and removing 2^52 rounds.
  return v > 0 ? int64_t((v + 4503599627370496.0) - 4503599627370496.0)
               : int64_t((v - 4503599627370496.0) + 4503599627370496.0);
}

// Single precision as the conversion gives it; beyond the single range, infinity.
inline float ToSingle(double v) {
  if (std::fabs(v) >= 0x1.ffffffp127) return std::signbit(v) ? -INFINITY : INFINITY;
  return float(v);
}

// Copies n ≤ 256 bytes with fixed-size moves, overlapping inside the n bytes: a string
// instruction copies a few dozen bytes, for which a block move instruction costs more
// than the copy, and a loop whose length changes from one string to the next costs a
// mispredicted branch per copy. The regions must not overlap.
inline void ShortCopy(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 32) {
    for (size_t i = 0; i + 32 < n; i += 32) {
      std::memcpy(to + i, from + i, 16);
      std::memcpy(to + i + 16, from + i + 16, 16);
    }
    std::memcpy(to + n - 32, from + n - 32, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// `to` := the counted string at `from`: its length byte and characters; the bytes past
// them keep what they held.
inline void CopyCounted(CountedString& to, const uint8_t* from) {
  ShortCopy(to.bytes.data(), from, size_t(from[0]) + 1);
}

// CONCAT: S := S followed by S2, cut to 255 characters.
inline void Concat(CountedString& s, const CountedString& s2) {
  const size_t n1 = s.bytes[0];
  size_t n2 = s2.bytes[0];
  if (n1 + n2 > 255) n2 = 255 - n1;
  ShortCopy(s.bytes.data() + 1 + n1, s2.bytes.data() + 1, n2);
  s.bytes[0] = uint8_t(n1 + n2);
}

// A string variable of `size` bytes (length byte and up to size - 1 characters) into S:
// its length byte and characters, not the bytes past them, which belong to no value. A
// length byte beyond the variable (written there by other means) is taken as it is, with
// the variable's bytes, as a copy of the whole variable would give it.
inline void LoadCounted(CountedString& s, const uint8_t* from, uint8_t size) {
  if (size == 0) return;  // no byte of its own, not even the length byte: nothing to copy
  const size_t n = size_t(from[0]) + 1;
  ShortCopy(s.bytes.data(), from, n < size ? n : size);
}

// S into a string variable of `size` bytes: the characters that fit, and their count as
// the length byte; the variable's bytes past them stay as they were.
inline void StoreCounted(uint8_t* to, uint8_t size, const CountedString& s) {
  if (size == 0) return;
  const uint8_t n = s.bytes[0] < size - 1 ? s.bytes[0] : uint8_t(size - 1);
  ShortCopy(to + 1, s.bytes.data() + 1, n);
  to[0] = n;
}

inline bool Fits(int64_t at, int64_t count, int64_t limit) {
  return at >= 0 && at + count <= limit;
}

// A value of `type` at base[at] into A (numbers) or S (strings, `size` bytes).
// Objects load like int32 unless `objects` is false (DYNAMIC and indirect access).
// False when the value does not lie inside [0, limit).
inline bool LoadValue(uint8_t type, uint8_t size, const uint8_t* base, int64_t limit, int64_t at,
                      bool objects, double& a, CountedString& s) {
  switch (type) {
    case kTypeDouble:
      if (!Fits(at, 8, limit)) return false;
      a = GetF64(base + at);
      return true;
    case kTypeString:
      if (!Fits(at, size, limit)) return false;
      LoadCounted(s, base + at, size);
      return true;
    case kTypeInt16:
      if (!Fits(at, 2, limit)) return false;
      a = GetI16(base + at);
      return true;
    case kTypeByte:
      if (!Fits(at, 1, limit)) return false;
      a = base[at];
      return true;
    case kTypeInt32:
      if (!Fits(at, 4, limit)) return false;
      a = GetI32(base + at);
      return true;
    case kTypeSingle:
      if (!Fits(at, 4, limit)) return false;
      a = GetF32(base + at);
      return true;
    case kTypeObject:
      if (!objects) return true;
      if (!Fits(at, 4, limit)) return false;
      a = GetI32(base + at);
      return true;
    default:
      return true;
  }
}

// The store counterpart: numbers rounded (halves to even) and cut to the width of
// the integer types, single precision for singles; a string takes the first `size`
// bytes of S, its length byte cut to the characters that fit.
inline bool StoreValue(uint8_t type, uint8_t size, uint8_t* base, int64_t limit, int64_t at,
                       bool objects, double v, const CountedString& s) {
  switch (type) {
    case kTypeDouble:
      if (!Fits(at, 8, limit)) return false;
      PutF64(base + at, v);
      return true;
    case kTypeString:
      if (!Fits(at, size, limit)) return false;
      StoreCounted(base + at, size, s);
      return true;
    case kTypeInt16:
      if (!Fits(at, 2, limit)) return false;
      PutU16(base + at, uint16_t(Round(v)));
      return true;
    case kTypeByte:
      if (!Fits(at, 1, limit)) return false;
      base[at] = uint8_t(Round(v));
      return true;
    case kTypeInt32:
      if (!Fits(at, 4, limit)) return false;
      PutU32(base + at, uint32_t(Round(v)));
      return true;
    case kTypeSingle:
      if (!Fits(at, 4, limit)) return false;
      PutF32(base + at, ToSingle(v));
      return true;
    case kTypeObject:
      if (!objects) return true;
      if (!Fits(at, 4, limit)) return false;
      PutU32(base + at, uint32_t(Round(v)));
      return true;
    default:
      return true;
  }
}

// The type, size and offset operands of the variable instructions.
struct VariableOperands {
  uint8_t type;
  uint8_t size;
  int16_t offset;
};
inline VariableOperands ReadVariableOperands(const uint8_t* at) {
  return {at[0], at[1], GetI16(at + 2)};
}
// A block size operand: two 16-bit words, the low one first.
inline int32_t ReadBlockSize(const uint8_t* at) {
  return int32_t(GetU16(at) | (uint32_t(GetU16(at + 2)) << 16));
}

// Element positions further than this are refused before they are multiplied.
constexpr int64_t kIndexLimit = int64_t(1) << 40;

// The strings of a counted string compare by character codes, the shorter first.
inline int CompareCounted(const CountedString& x, const CountedString& y) {
  size_t nx = x.bytes[0], ny = y.bytes[0];
  int c = std::memcmp(x.bytes.data() + 1, y.bytes.data() + 1, nx < ny ? nx : ny);
  if (c != 0) return c;
  return nx < ny ? -1 : (nx > ny ? 1 : 0);
}

inline bool EqualCounted(const CountedString& x, const CountedString& y) {
  return x.bytes[0] == y.bytes[0] &&
         std::memcmp(x.bytes.data() + 1, y.bytes.data() + 1, x.bytes[0]) == 0;
}

// The arithmetic and comparison instructions, one definition for their own handlers
// and for the runs that end with them.
inline double ApplyAdd(double a, double b) {
  return a + b;
}
inline double ApplySub(double a, double b) {
  return a - b;
}
inline double ApplyMul(double a, double b) {
  return a * b;
}
inline double ApplyDiv(double a, double b) {
  return b != 0 ? a / b : a;
}
// NOT, OR and AND take only a value that rounds to 1 as true; XOR works on the
// rounded values as 64-bit integers.
inline double ApplyNot(double a) {
  return Round(a) == 1 ? 0.0 : 1.0;
}
inline double ApplyOr(double a, double b) {
  return (Round(a) == 1 || Round(b) == 1) ? 1.0 : 0.0;
}
inline double ApplyAnd(double a, double b) {
  return (Round(a) == 1 && Round(b) == 1) ? 1.0 : 0.0;
}
inline double ApplyXor(double a, double b) {
  return double(Round(a) ^ Round(b));
}
inline double ApplyCmpNe(double a, double b) {
  return std::fabs(a - b) > 1e-8 ? 1.0 : 0.0;
}
inline double ApplyCmpGe(double a, double b) {
  return a >= b ? 1.0 : 0.0;
}
inline double ApplyCmpLe(double a, double b) {
  return a <= b ? 1.0 : 0.0;
}
inline double ApplyCmpGt(double a, double b) {
  return a > b ? 1.0 : 0.0;
}
inline double ApplyCmpLt(double a, double b) {
  return a < b ? 1.0 : 0.0;
}
inline double ApplyCmpEq(double a, double b) {
  return std::fabs(a - b) < 1e-8 ? 1.0 : 0.0;
}

// ADD, SUB, MUL or DIV on A and B, by tests on `op` that a run's own code makes
// predictable (a table of jumps would cost a second indirect jump).
inline double ApplyArithmetic(uint8_t op, double a, double b) {
  if (op <= SUB) return op == ADD ? ApplyAdd(a, b) : ApplySub(a, b);
  return op == MUL ? ApplyMul(a, b) : ApplyDiv(a, b);
}
// Whether the comparison CMP_NE .. CMP_EQ `op` holds for A and B, by the same kind of
// tests.
inline bool ComparisonHolds(uint8_t op, double a, double b) {
  if (op >= CMP_GT) {
    if (op == CMP_GT) return a > b;
    return op == CMP_LT ? a < b : ApplyCmpEq(a, b) != 0;
  }
  if (op == CMP_LE) return a <= b;
  return op == CMP_GE ? a >= b : ApplyCmpNe(a, b) != 0;
}

// CHECK_INDEX: the index rounded is at least 1 and the index is not above the bound.
inline bool IndexPasses(double index, double bound) {
  return !(Round(index) < 1 || index > bound);
}

// The same for the runs, with comparisons only, and narrower: an index below 2^51 that
// passes, so that RoundSmall may take the index less 1. Rounded halves to even, an index
// rounds to 1 or more exactly when it is above 0.5.
inline bool IndexPassesSmall(double index, double bound) {
  return index > 0.5 && index < 2251799813685248.0 && index <= bound;
}
// Round for a value of magnitude below 2^51 (a NaN or a larger one is undefined here:
// callers convert only an index that IndexPassesSmall let through). On x86-64 one
// conversion in the current rounding mode (nearest-even, as Round assumes too), whose
// latency an element address waits for.
inline int64_t RoundSmall(double v) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(v));
#else
  return int64_t((v + 6755399441055744.0) - 6755399441055744.0);
#endif
}

// Handlers of runs of instructions that the compiler emits together (the dispatch
// table's entries past the opcodes). Each run ends with one of the binary
// instructions in the order of BinaryIndex where the family has one.
enum FusedRun : uint8_t {
  kFuseLoadPush = 128,        // LOAD_VAR (double); PUSH
  kFuseNext = 129,            // POP; PUSH; MOVE_AB; LOAD_VAR; INC; STORE_VAR; SUB; JUMP_IF_NOT_POS
  kFusePopCheck = 130,        // POP; CHECK_INDEX
  kFuseIndexStep = 131,       // DEC; MOVE_AB; LOAD_CONST; MUL; MOVE_AB; POP; CHECK_INDEX; ADD
  kFuseDecMove = 132,         // DEC; MOVE_AB
  kFuseVarBinary = 133,       // PUSH; LOAD_VAR (double); MOVE_AB; POP; binary (10 of them)
  kFuseConstBinary = 143,     // PUSH; LOAD_CONST; MOVE_AB; POP; binary
  kFusePopBinary = 153,       // MOVE_AB; POP; binary
  kFuseIndexLoad = 163,       // DEC; MOVE_AB; LOAD_ELEM (double)
  kFuseIndexStore = 164,      // DEC; MOVE_AB; POP; STORE_ELEM (double)
  kFuseIndex2 = 165,          // POP; CHECK_INDEX; and the 8 of kFuseIndexStep: a 2-D index
  kCallPlain = 166,           // CALL_BUILTIN of a code the task leaves to the generic built-ins
  kFuseVarVarBinary = 167,    // LOAD_VAR (double); PUSH; LOAD_VAR (double); MOVE_AB; POP; binary
  kFuseVarConstBinary = 177,  // LOAD_VAR (double); PUSH; LOAD_CONST; MOVE_AB; POP; binary
  // An element of a 1-D array of doubles: a subscript head, CHECK_INDEX, an access tail;
  // kFuseElement + head × 4 + tail (ElementHead, ElementTail).
  kFuseElement = 187,
  kFuseCall = 207,        // PUSH_RETURN; JUMP
  kFuseRefIn = 208,       // LOAD_CONST; PUSH; LOAD_IND 0 8; STORE_VAR (double)
  kFuseRefOut = 209,      // POP; LOAD_VAR (double); STORE_VAR (double)
  kFuseLoadReturn = 210,  // LOAD_VAR (double); RETURN
  kFuseStoreLoad = 211,   // STORE_VAR (double); LOAD_VAR (double)
  // An element of a 2-D array of doubles subscripted by two variables: a head (with or
  // without a value pushed first), the index code of kFuseIndex2, DEC; MOVE_AB; then
  // LOAD_ELEM or POP; STORE_ELEM. kFuseElement2 + head × 2 + (store ? 1 : 0).
  kFuseElement2 = 212,
  kFusePopBinaryStore = 216,      // MOVE_AB; POP; binary; STORE_VAR (double)
  kFusePopCompareJump = 226,      // MOVE_AB; POP; CMP_NE .. CMP_EQ; JUMP_IF_ZERO
  kFuseStringStoreLoad = 232,     // STORE_VAR 1 s o; LOAD_VAR 1 s o (the same variable)
  kFusePushVarConstBinary = 233,  // PUSH; then the run of kFuseVarConstBinary
  kFuseLoadStore = 243,           // LOAD_VAR (double); STORE_VAR (double): A = B, a parameter
  kFuseStoreReturn = 244,         // STORE_VAR (double); RETURN: a routine's last statement
  kFuseStoreLoadReturn = 245,     // STORE_VAR (double); LOAD_VAR (double); RETURN: a function's
  // The right operand of a string operator: PUSH_STR; LOAD_STR_CONST k or LOAD_VAR 1 s o;
  // MOVE_SS2; POP_STR, and the same followed by CONCAT.
  kFuseStringConstOperand = 246,
  kFuseStringVarOperand = 247,
  kFuseStringConstConcat = 248,
  kFuseStringVarConcat = 249,
  // A built-in's last argument: PUSH_STR; POP_STR_ARG k or PUSH; POP_ARG k, alone or
  // followed by the CALL_BUILTIN of a plain built-in.
  kFuseStringArg = 250,
  kFuseStringArgCall = 251,
  kFuseNumberArg = 252,
  kFuseNumberArgCall = 253,
  kFuseConstPush = 254,  // LOAD_CONST v; PUSH: an argument or operand that is a constant
  kEndOfCode = 255,      // the addresses after the last instruction
};
constexpr int kBinaryCount = 10;

// Heads of the element runs: the subscript in A (PUSH; POP), in a double variable
// (LOAD_VAR; PUSH; POP), or a variable plus or minus a constant (LOAD_VAR; PUSH;
// LOAD_CONST; MOVE_AB; POP; ADD or SUB; PUSH; POP); the last two also after a PUSH of A
// (the value an element store takes, or the left operand of what follows a load), and
// after a LOAD_VAR (double) of that value and its PUSH. Then CHECK_INDEX.
enum ElementHead : uint8_t {
  kHeadFromA = 0,
  kHeadFromVariable = 1,
  kHeadPushFromVariable = 2,
  kHeadFromSum = 3,
  kHeadPushFromSum = 4,
  kHeadLoadPushFromVariable = 5,
  kHeadLoadPushFromSum = 6,
};
constexpr int kElementHeadCount = 7;
// The runs of the last two heads: kFuseElementLoaded + (head - 5) × 4 + tail, and
// kFuseElement2Loaded + (store ? 1 : 0) for a 2-D element (dispatch entries no opcode
// takes).
constexpr uint8_t kFuseElementLoaded = 80;
constexpr uint8_t kFuseElement2Loaded = 88;
// An element read (a LOAD_ELEM or LOAD_DYN tail) and what a statement does with it next:
// MOVE_AB; POP; ADD .. DIV; STORE_VAR (double) — X = X + A(I) —, MOVE_AB; POP; CMP_..;
// JUMP_IF_ZERO — IF A(J) > A(J + 1) THEN —, or STORE_VAR (double) — T = A(J).
enum ElementFollower : uint8_t { kThenNothing = 0, kThenStore = 1, kThenJump = 2, kThenStoreVar = 3 };
constexpr int kFollowerLength[4] = {0, 8, 4, 5};  // bytes (the jump's operand apart)
constexpr int kFollowerSteps[4] = {0, 4, 4, 1};
// The heads that push a value first (kHeadPushFromVariable, kHeadPushFromSum and the two
// loaded ones, in that order: 0 to 3) with kThenStore or kThenJump:
// kFuseElementThen + (pusher × 2 + dynamic) × 2 + follower - 1; kHeadFromVariable and
// kHeadFromSum (0, 1) with kThenStoreVar: kFuseElementThenStoreVar + head × 2 + dynamic;
// 2-D reads after a PUSH or a loaded value (0, 1): kFuseElement2Then + head × 2 +
// follower - 1.
constexpr uint8_t kFuseElementThen = 90;
constexpr uint8_t kFuseElementThenStoreVar = 106;
constexpr uint8_t kFuseElement2Then = 110;
// Tails: DEC; MOVE_AB; then LOAD_ELEM, or POP; STORE_ELEM (a static array), or
// LOAD_CONST size; MUL; MOVE_AB; then LOAD_DYN, or POP; STORE_DYN (a DYNAMIC array).
enum ElementTail : uint8_t { kTailLoad = 0, kTailStore = 1, kTailLoadDyn = 2, kTailStoreDyn = 3 };
constexpr int kElementHeadLength[kElementHeadCount] = {2, 7, 8, 20, 21, 13, 26};  // bytes before
constexpr int kElementHeadSteps[kElementHeadCount] = {2, 3, 4, 8, 9, 5, 10};      // CHECK_INDEX
constexpr int kElementTailLength[4] = {7, 8, 22, 23};  // bytes after CHECK_INDEX
constexpr int kElementTailSteps[4] = {3, 4, 6, 7};     // instructions after it
// The 2-D heads: LOAD_VAR; PUSH; LOAD_VAR; PUSH, and the same after a PUSH, and after
// LOAD_VAR (double); PUSH.
constexpr int kElement2HeadLength[3] = {12, 13, 17};
constexpr int kElement2HeadSteps[3] = {4, 5, 6};
constexpr int kIndex2Length = 38;  // POP; CHECK_INDEX; DEC; MOVE_AB; LOAD_CONST; MUL; MOVE_AB;
constexpr int kIndex2Steps = 10;   // POP; CHECK_INDEX; ADD
constexpr int kCheckIndexLength = 11;

// ADD, SUB, MUL, DIV, CMP_NE, CMP_GE, CMP_LE, CMP_GT, CMP_LT, CMP_EQ: 0 to 9; -1 else.
inline int BinaryIndex(uint8_t op) {
  switch (op) {
    case ADD:
      return 0;
    case SUB:
      return 1;
    case MUL:
      return 2;
    case DIV:
      return 3;
    default:
      return op >= CMP_NE && op <= CMP_EQ ? 4 + (op - CMP_NE) : -1;
  }
}

}  // namespace vorn::script::vm
