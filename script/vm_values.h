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

}  // namespace vorn::script::vm
