#include "script/tskdat2.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "script/builtin_dispatch.h"
#include "script/codfile.h"
#include "script/compiler_interface.h"

namespace vorn::script {

const char* const kRunTimeErrorTitle = "ERREUR BASIC";
const char* const kIndexErrorTitle = "ERREUR BASIC LIGNE ";
const char* const kStackOverflowText = "DEPASSEMENT DE PILE";
const char* const kStringStackFullText = "EXPRESSION CHAINE TROP COMPLEXE";
const char* const kIndexOutOfRangeText = "DIMENSION TABLEAU HORS LIMITES";
const char* const kStackEmptyText = "PILE VIDE";
const char* const kReturnWithoutGosubText = "RETURN SANS GOSUB";
const char* const kCodeOverrunText = "LECTURE AU-DELA DE LA FIN DU CODE";
const char* const kJumpOutsideText = "SAUT HORS DU CODE";
const char* const kBadAddressText = "ADRESSE HORS LIMITES";
const char* const kBadSlotText = "NUMERO D'ARGUMENT INCORRECT";
const char* const kOutOfMemoryText = "MEMOIRE INSUFFISANTE";
const char* const kFileNotFoundText = "Fichier non trouve";
const char* const kBadVersionText = "Version de code incorrecte";

namespace {

// Nearest integer, halves to even; 0 for NaN and values outside int64. Adding and
// removing 1.5 × 2^52 rounds in the default (nearest-even) mode without a library call.
inline int64_t Round(double v) {
  if (std::fabs(v) < 2251799813685248.0) {
    return int64_t((v + 6755399441055744.0) - 6755399441055744.0);
  }
  return core::RoundToInt64(v);
}

// Single precision as the conversion gives it; beyond the single range, infinity.
inline float ToSingle(double v) {
  if (std::fabs(v) >= 0x1.ffffffp127) return std::signbit(v) ? -INFINITY : INFINITY;
  return float(v);
}

inline bool Fits(int64_t at, int64_t count, int64_t limit) {
  return at >= 0 && at + count <= limit;
}

// A value of `type` at base[at] into A (numbers) or S (strings, `size` bytes).
// Objects load like int32 unless `objects` is false (DYNAMIC and indirect access).
// False when the value does not lie inside [0, limit).
bool LoadValue(uint8_t type, uint8_t size, const uint8_t* base, int64_t limit, int64_t at,
               bool objects, double& a, CountedString& s) {
  switch (type) {
    case kTypeDouble:
      if (!Fits(at, 8, limit)) return false;
      a = GetF64(base + at);
      return true;
    case kTypeString:
      if (!Fits(at, size, limit)) return false;
      std::memcpy(s.bytes.data(), base + at, size);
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
bool StoreValue(uint8_t type, uint8_t size, uint8_t* base, int64_t limit, int64_t at, bool objects,
                double v, const CountedString& s) {
  switch (type) {
    case kTypeDouble:
      if (!Fits(at, 8, limit)) return false;
      PutF64(base + at, v);
      return true;
    case kTypeString:
      if (!Fits(at, size, limit)) return false;
      if (size > 0) {
        std::memcpy(base + at, s.bytes.data(), size);
        if (s.bytes[0] > size - 1) base[at] = uint8_t(size - 1);
      }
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
int CompareCounted(const CountedString& x, const CountedString& y) {
  size_t nx = x.bytes[0], ny = y.bytes[0];
  int c = std::memcmp(x.bytes.data() + 1, y.bytes.data() + 1, nx < ny ? nx : ny);
  if (c != 0) return c;
  return nx < ny ? -1 : (nx > ny ? 1 : 0);
}

bool EqualCounted(const CountedString& x, const CountedString& y) {
  return x.bytes[0] == y.bytes[0] &&
         std::memcmp(x.bytes.data() + 1, y.bytes.data() + 1, x.bytes[0]) == 0;
}

// The scheduling fields a built-in may change; a change ends a slice.
struct Watched {
  uint8_t running, held, waiting, sync;
  int16_t state;
  bool operator==(const Watched&) const = default;
};
Watched Watch(const tskdat2& t) {
  return {t.Running, t.Held, t.Waiting, t.SyncWaiting, t.TaskState};
}

}  // namespace

void CountedString::Set(std::string_view text) {
  size_t n = text.size() < 255 ? text.size() : 255;
  bytes[0] = uint8_t(n);
  std::memcpy(bytes.data() + 1, text.data(), n);
}

void CountedString::CopyFrom(const CountedString& other) {
  std::memcpy(bytes.data(), other.bytes.data(), size_t(other.bytes[0]) + 1);
}

tskdat2::tskdat2() = default;

tskdat2::~tskdat2() {
  HandleTable::Process().ReleaseOwnedBy(this);
}

// ---- Loading ----

void tskdat2::Load(bool restore_focus, const std::string& file_name) {
  Running = 0;
  ScriptFileName = file_name.substr(0, 255);
  ValueArray = {};
  TerminalNumber = -1;
  TaskLaunchNumber = -1;
  OleSlotIndex = 0;
  RegisterBuiltins();
  DeclareVariables();
  if (!HasCompiledExtension(file_name)) {
    if (!Compiler) throw std::logic_error("tskdat2::Load: no compiler for " + file_name);
    int16_t size = 0;
    if (!Compiler->CompileScript(restore_focus, file_name, size)) {
      LastScriptError = Compiler->LastScriptError();
      LastScriptErrorLine = Compiler->LastScriptErrorLine();
      return;
    }
    VariableAreaSize = size;
  }
  // A ".COD" name already names the compiled file (in whatever letter case it has).
  std::string compiled = HasCompiledExtension(file_name) ? file_name : CompiledFileName(file_name);
  std::vector<uint8_t> bytes;
  try {
    core::txfilestream file(compiled, core::kOpenRead);
    int64_t size = file.Size();
    if (size > int64_t(INT32_MAX)) throw VornError("Compiled script " + compiled + " is too large");
    bytes.resize(size_t(size));
    bytes.resize(size_t(file.Read(bytes.data(), int32_t(size))));
  } catch (const EFOpenError&) {
    LastScriptError = core::TranslateText(kFileNotFoundText);
    LastScriptErrorLine = 0;
    return;
  }
  LoadCompiled(bytes, compiled);
}

bool tskdat2::LoadCompiled(std::span<const uint8_t> bytes, const std::string& file_name) {
  Running = 0;
  JumpOperandWidth = kShortJumpWidth;
  ResetMachine();
  CompiledScript script = ParseCompiledScript(bytes, file_name);
  VariableAreaSize = script.VariableAreaSize;
  StringPoolSize = int16_t(script.StringPool.size());
  CodeArray = std::move(script.Code);
  CodeArray.push_back(0);
  LastCodeAddress = int32_t(CodeArray.size()) - 2;
  StringPool = std::move(script.StringPool);
  VariableArea.assign(size_t(VariableAreaSize > 0 ? VariableAreaSize : 0), 0);
  DynamicBlocks.clear();
  dynamic_bytes_ = 0;
  ScriptDialog = 0;
  uint8_t format = LastCodeAddress >= kFormatByteAddress ? CodeArray[kFormatByteAddress] : 0;
  if (LastCodeAddress < kFormatByteAddress || (format & 0x7F) != kCodeVersion) {
    LastScriptError = core::TranslateText(kBadVersionText);
    LastScriptErrorLine = 0;
    return false;
  }
  JumpOperandWidth = (format & kLongJumpsBit) ? kLongJumpWidth : kShortJumpWidth;
  CodeArray[kFormatByteAddress] = NOP;
  Running = 1;
  Held = 0;
  SyncWaiting = 0;
  Waiting = 0;
  return true;
}

void tskdat2::ResetMachine() {
  pc = 1;
  ReturnStackTop = 0;
  ValueStackTop = 0;
  StringStackTop = 0;
  FormatWidth = 1;
  FormatDecimals = 0;
  WakeTime = 0;
}

void tskdat2::RegisterBuiltins() {
  if (!Compiler) return;
  Compiler->ResetCompilerTables();
  for (const BuiltinName& b : TaskBuiltinNames()) {
    switch (b.kind) {
      case BuiltinKind::kProcedure:
        Compiler->AddBuiltinProcedure(b.code, b.name, b.signature);
        break;
      case BuiltinKind::kNumericFunction:
        Compiler->AddNumericFunction(b.code, b.name, b.signature);
        break;
      case BuiltinKind::kStringFunction:
        Compiler->AddStringFunction(b.code, b.name, b.signature);
        break;
    }
  }
}

void tskdat2::DeclareVariables() {}

void tskdat2::Dispose() {
  HandleTable::Process().ReleaseOwnedBy(this);
  DynamicBlocks.clear();
  DynamicBlocks.shrink_to_fit();
  dynamic_bytes_ = 0;
  CodeArray.clear();
  CodeArray.shrink_to_fit();
  VariableArea.clear();
  VariableArea.shrink_to_fit();
  StringPool.clear();
  StringPool.shrink_to_fit();
  ScriptFile.reset();
  LastCodeAddress = -1;
}

void tskdat2::ExecBuiltin(uint8_t code) {
  GenericBuiltins().Run(*this, code);
}

void tskdat2::WriteColumnText(int32_t, const std::string&) {}

bool tskdat2::Step() {
  return RunSlice(1).ok;
}

// ---- Code array ----

uint8_t tskdat2::GetByte(int32_t address) const {
  if (address < 0 || size_t(address) >= CodeArray.size()) return 0;
  return CodeArray[size_t(address)];
}

int16_t tskdat2::ReadCodeWord(int32_t address) const {
  return int16_t(GetByte(address) | (GetByte(address + 1) << 8));
}

int32_t tskdat2::ReadCodeLong(int32_t address) const {
  return int32_t(uint32_t(GetByte(address)) | (uint32_t(GetByte(address + 1)) << 8) |
                 (uint32_t(GetByte(address + 2)) << 16) | (uint32_t(GetByte(address + 3)) << 24));
}

// ---- DYNAMIC blocks and references ----

bool tskdat2::DynamicSlot(int16_t offset, size_t& at) const {
  at = uint16_t(offset);
  return at + 4 <= VariableArea.size();
}

int32_t tskdat2::AllocDynamicBlock(int16_t offset, int32_t size) {
  size_t at = 0;
  if (!DynamicSlot(offset, at)) throw ScriptRunTimeError(kBadAddressText);
  size_t bytes = size > 0 ? size_t(size) : 0;
  if (bytes > DynamicMemoryLimit || dynamic_bytes_ + bytes > DynamicMemoryLimit) {
    throw ScriptRunTimeError(kOutOfMemoryText);
  }
  tcpo block;
  block.Offset = offset;
  block.Size = size;
  block.Block.assign(bytes, 0);
  DynamicBlocks.push_back(std::move(block));
  dynamic_bytes_ += bytes;
  int32_t number = int32_t(DynamicBlocks.size());
  PutI32(VariableArea.data() + at, number);
  if (DialogSnapshot && at + 4 <= DialogSnapshot->size()) {
    PutI32(DialogSnapshot->data() + at, number);
  }
  return number;
}

tcpo& tskdat2::DynamicBlock(int16_t offset, int32_t block_size, int32_t& number) {
  size_t at = 0;
  if (!DynamicSlot(offset, at)) throw ScriptRunTimeError(kBadAddressText);
  int32_t stored = GetI32(VariableArea.data() + at);
  if (stored == 0) {
    number = AllocDynamicBlock(offset, block_size);
  } else {
    if (stored < 0 || size_t(stored) > DynamicBlocks.size() ||
        uint16_t(DynamicBlocks[size_t(stored) - 1].Offset) != uint16_t(offset)) {
      throw ScriptRunTimeError(kBadObjectText);
    }
    number = stored;
  }
  return DynamicBlocks[size_t(number) - 1];
}

double tskdat2::VariableReference(int32_t offset) {
  return offset < 0 ? 0.0 : kRegionUnit + double(offset);
}

std::span<uint8_t> tskdat2::ResolveReference(double reference) {
  if (!(reference >= kRegionUnit) || reference >= 9007199254740992.0 ||
      reference != std::floor(reference)) {
    return {};
  }
  uint64_t value = uint64_t(reference);
  uint64_t region = value >> 32;
  size_t offset = size_t(value & 0xFFFFFFFFu);
  std::vector<uint8_t>* bytes = nullptr;
  if (region == 1) {
    bytes = &VariableArea;
  } else if (region - 2 < DynamicBlocks.size()) {
    bytes = &DynamicBlocks[size_t(region - 2)].Block;
  } else {
    return {};
  }
  if (offset >= bytes->size()) return {};
  return {bytes->data() + offset, bytes->size() - offset};
}

void tskdat2::ReportRunTimeError(const std::string& title, const std::string& text) {
  core::MessageBoxDlg(core::TranslateText(text), core::TranslateText(title), 0x10);
  Running = 0;
}

// ---- The instruction loop ----

tskdat2::SliceResult tskdat2::RunSlice(int32_t budget) {
  SliceResult result;
  if (budget <= 0) return result;

  // Working copies of what the instructions touch most; written back before a
  // built-in runs and when the slice ends.
  const uint8_t* code = nullptr;
  int64_t code_end = 0;  // reads stay below: the code array's length
  int32_t last = 0;
  uint8_t* area = nullptr;
  int64_t area_size = 0;
  bool long_jumps = false;
  auto refresh = [&] {
    code = CodeArray.data();
    code_end = int64_t(CodeArray.size());
    last = LastCodeAddress;
    area = VariableArea.data();
    area_size = int64_t(VariableArea.size());
    long_jumps = JumpOperandWidth == kLongJumpWidth;
  };
  refresh();
  int32_t p = pc;
  double a = NumAccumulator;
  double b = NumOperand;
  int vtop = ValueStackTop;
  int rtop = ReturnStackTop;
  int stop = StringStackTop;
  auto save = [&] {
    pc = p;
    NumAccumulator = a;
    NumOperand = b;
    ValueStackTop = int16_t(vtop);
    ReturnStackTop = int16_t(rtop);
    StringStackTop = int16_t(stop);
  };

  const char* fail_text = nullptr;
  std::string fail_message;  // a text of a built-in's exception
  std::string fail_title = kRunTimeErrorTitle;
  int32_t opcode_end = p;  // pc after the opcode of the current instruction

#define VM_FAIL(text) \
  do {                \
    fail_text = text; \
    p = opcode_end;   \
    goto failed;      \
  } while (0)
#define VM_NEED(count) \
  if (int64_t(p) + (count) > code_end) VM_FAIL(kCodeOverrunText)

  if (vtop < 0 || vtop > kValueStackSize || rtop < 0 || rtop > kReturnStackSize || stop < 0 ||
      stop > kStringStackSize) {
    ++result.executed;
    VM_FAIL(kStackOverflowText);
  }

  for (;;) {
    if (result.executed >= budget) goto done;
    opcode_end = p;
    if (p < 0 || int64_t(p) >= code_end) {
      ++result.executed;
      VM_FAIL(kCodeOverrunText);
    }
    {
      const uint8_t op = code[p++];
      opcode_end = p;
      ++result.executed;
      switch (op) {
        case LOAD_VAR: {
          VM_NEED(4);
          const auto [type, size, offset] = ReadVariableOperands(code + p);
          p += 4;
          if (type == kTypeDouble && offset >= 0 && int64_t(offset) + 8 <= area_size) {
            a = GetF64(area + offset);
            break;
          }
          if (offset < 0 && !ValueArray.empty()) {
            size_t k = size_t(-int32_t(offset));
            if (k > ValueArray.size()) VM_FAIL(kBadAddressText);
            a = ValueArray[k - 1];
            break;
          }
          if (!LoadValue(type, size, area, area_size, offset, true, a, StrAccumulator)) {
            VM_FAIL(kBadAddressText);
          }
          break;
        }
        case STORE_VAR: {
          VM_NEED(4);
          const auto [type, size, offset] = ReadVariableOperands(code + p);
          p += 4;
          if (type == kTypeDouble && offset >= 0 && int64_t(offset) + 8 <= area_size) {
            PutF64(area + offset, a);
            break;
          }
          if (offset < 0 && !ValueArray.empty()) {
            int32_t k = -int32_t(offset);
            if (size_t(k) > ValueArray.size()) VM_FAIL(kBadAddressText);
            ValueArray[size_t(k) - 1] = a;
            save();
            try {
              WriteColumnText(k, core::FloatToStrWidth(FormatWidth, FormatDecimals, a));
            } catch (const std::exception& e) {
              fail_message = e.what();
              goto failed;
            }
            break;
          }
          if (!StoreValue(type, size, area, area_size, offset, true, a, StrAccumulator)) {
            VM_FAIL(kBadAddressText);
          }
          break;
        }
        case LOAD_ELEM:
        case STORE_ELEM: {
          VM_NEED(4);
          const auto [type, size, offset] = ReadVariableOperands(code + p);
          p += 4;
          const int64_t index = Round(b);
          if (index < -kIndexLimit || index > kIndexLimit) VM_FAIL(kBadAddressText);
          const int64_t at = offset + index * size;
          if (op == LOAD_ELEM) {
            if (type == kTypeDouble && Fits(at, 8, area_size)) {
              a = GetF64(area + at);
            } else if (!LoadValue(type, size, area, area_size, at, true, a, StrAccumulator)) {
              VM_FAIL(kBadAddressText);
            }
          } else {
            if (type == kTypeDouble && Fits(at, 8, area_size)) {
              PutF64(area + at, a);
            } else if (!StoreValue(type, size, area, area_size, at, true, a, StrAccumulator)) {
              VM_FAIL(kBadAddressText);
            }
          }
          break;
        }
        case LOAD_CONST:
          VM_NEED(8);
          a = GetF64(code + p);
          p += 8;
          break;
        case PUSH:
          if (vtop >= kValueStackSize) VM_FAIL(kStackOverflowText);
          ValueStack[size_t(++vtop)] = a;
          break;
        case POP:
          if (vtop <= 0) VM_FAIL(kStackEmptyText);
          a = ValueStack[size_t(vtop--)];
          break;
        case PUSH_RETURN:
          if (rtop >= kReturnStackSize) VM_FAIL(kStackOverflowText);
          ReturnStack[size_t(++rtop)] = p + (long_jumps ? 4 : 2) + 1;
          break;
        case POP_ARG: {
          VM_NEED(1);
          const uint8_t slot = code[p];
          if (slot < 1 || slot > kArgSlotCount) VM_FAIL(kBadSlotText);
          if (vtop <= 0) VM_FAIL(kStackEmptyText);
          p += 1;
          ArgNumbers[slot] = ValueStack[size_t(vtop--)];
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
          a += b;
          break;
        case SUB:
          a -= b;
          break;
        case MUL:
          a *= b;
          break;
        case DIV:
          if (b != 0) a /= b;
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
          a = Round(a) == 1 ? 0.0 : 1.0;
          break;
        case OR:
          a = (Round(a) == 1 || Round(b) == 1) ? 1.0 : 0.0;
          break;
        case AND:
          a = (Round(a) == 1 && Round(b) == 1) ? 1.0 : 0.0;
          break;
        case XOR:
          a = double(Round(a) ^ Round(b));
          break;
        case CMP_NE:
          a = std::fabs(a - b) > 1e-8 ? 1.0 : 0.0;
          break;
        case CMP_GE:
          a = a >= b ? 1.0 : 0.0;
          break;
        case CMP_LE:
          a = a <= b ? 1.0 : 0.0;
          break;
        case CMP_GT:
          a = a > b ? 1.0 : 0.0;
          break;
        case CMP_LT:
          a = a < b ? 1.0 : 0.0;
          break;
        case CMP_EQ:
          a = std::fabs(a - b) < 1e-8 ? 1.0 : 0.0;
          break;
        case CALL_BUILTIN: {
          VM_NEED(1);
          const int32_t dispatch_at = p;
          save();
          const Watched before = Watch(*this);
          try {
            ExecBuiltin(code[p]);
          } catch (const std::exception& e) {
            // pc would stay on the dispatch byte: the task stops here instead.
            fail_message = e.what();
            p = dispatch_at + 1;
            goto failed;
          }
          pc += 1;
          refresh();
          p = pc;
          a = NumAccumulator;
          b = NumOperand;
          vtop = ValueStackTop;
          rtop = ReturnStackTop;
          stop = StringStackTop;
          if (vtop < 0 || vtop > kValueStackSize || rtop < 0 || rtop > kReturnStackSize ||
              stop < 0 || stop > kStringStackSize) {
            VM_FAIL(kStackOverflowText);
          }
          if (p != dispatch_at + 1 || !(Watch(*this) == before)) {
            if (p > last) Running = 0;
            goto done;
          }
          break;
        }
        case JUMP_IF_NOT_POS:
        case JUMP_IF_ZERO:
        case JUMP: {
          const int width = long_jumps ? 4 : 2;
          VM_NEED(width);
          bool go;
          if (op == JUMP) {
            go = true;
          } else if (op == JUMP_IF_ZERO || !long_jumps) {
            go = !(a != 0);
          } else {
            go = !(a > 0);
          }
          if (!go) {
            p += width;
            break;
          }
          const int64_t target = int64_t(p) + (long_jumps ? GetI32(code + p) : GetI16(code + p));
          if (target < 0 || target > int64_t(last) + 1) VM_FAIL(kJumpOutsideText);
          p = int32_t(target);
          break;
        }
        case RETURN: {
          if (rtop <= 0) VM_FAIL(kReturnWithoutGosubText);
          const int32_t target = ReturnStack[size_t(rtop)];
          if (target < 0 || int64_t(target) > int64_t(last) + 1) VM_FAIL(kJumpOutsideText);
          --rtop;
          p = target;
          break;
        }
        case END:
          p = last + 1;
          break;
        case PRINT_NUM:
        case FPRINT_NUM:
          VM_NEED(1);
          p += 1;
          break;
        case LOAD_STR_CONST: {
          VM_NEED(2);
          const int16_t offset = GetI16(code + p);
          p += 2;
          if (offset < 0 || size_t(offset) >= StringPool.size()) VM_FAIL(kBadAddressText);
          const size_t length = StringPool[size_t(offset)];
          if (size_t(offset) + 1 + length > StringPool.size()) VM_FAIL(kBadAddressText);
          std::memcpy(StrAccumulator.bytes.data(), StringPool.data() + offset, length + 1);
          break;
        }
        case STR_TO_ARG:
        case POP_STR_ARG: {
          VM_NEED(1);
          const uint8_t slot = code[p];
          if (slot < 1 || slot > kArgSlotCount) VM_FAIL(kBadSlotText);
          if (op == STR_TO_ARG) {
            ArgStrings[slot].CopyFrom(StrAccumulator);
          } else {
            if (stop <= 0) VM_FAIL(kStackEmptyText);
            ArgStrings[slot].CopyFrom(StringStack[size_t(stop--)]);
          }
          p += 1;
          break;
        }
        case PUSH_STR:
          if (stop >= kStringStackSize) VM_FAIL(kStringStackFullText);
          StringStack[size_t(++stop)].CopyFrom(StrAccumulator);
          break;
        case POP_STR:
          if (stop <= 0) VM_FAIL(kStackEmptyText);
          StrAccumulator.CopyFrom(StringStack[size_t(stop--)]);
          break;
        case MOVE_SS2:
          StrOperand.CopyFrom(StrAccumulator);
          break;
        case CONCAT: {
          const size_t n1 = StrAccumulator.bytes[0];
          size_t n2 = StrOperand.bytes[0];
          if (n1 + n2 > 255) n2 = 255 - n1;
          std::memmove(StrAccumulator.bytes.data() + 1 + n1, StrOperand.bytes.data() + 1, n2);
          StrAccumulator.bytes[0] = uint8_t(n1 + n2);
          break;
        }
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
          VM_NEED(10);
          const double bound = GetF64(code + p);
          const int16_t line = GetI16(code + p + 8);
          p += 10;
          IndexBound = bound;
          if (Round(a) < 1 || a > bound) {
            fail_title = std::string(kIndexErrorTitle) + core::IntToStrWidth(1, line);
            VM_FAIL(kIndexOutOfRangeText);
          }
          break;
        }
        case LOAD_DYN:
        case STORE_DYN: {
          VM_NEED(8);
          const auto [type, size, offset] = ReadVariableOperands(code + p);
          const int32_t block_size = ReadBlockSize(code + p + 4);
          p += 8;
          tcpo* block = nullptr;
          try {
            int32_t number = 0;
            block = &DynamicBlock(offset, block_size, number);
          } catch (const ScriptRunTimeError& e) {
            fail_message = e.what();
            goto failed;
          } catch (const std::bad_alloc&) {
            VM_FAIL(kOutOfMemoryText);
          }
          const int64_t at = Round(b);
          uint8_t* bytes = block->Block.data();
          const int64_t limit = int64_t(block->Block.size());
          const bool ok = op == LOAD_DYN
                              ? LoadValue(type, size, bytes, limit, at, false, a, StrAccumulator)
                              : StoreValue(type, size, bytes, limit, at, false, a, StrAccumulator);
          if (!ok) VM_FAIL(kBadAddressText);
          break;
        }
        case SET_ARG_DESC: {
          VM_NEED(1);
          const uint8_t slot = code[p];
          if (slot < 1 || slot > kArgSlotCount) VM_FAIL(kBadSlotText);
          if (vtop < 2) VM_FAIL(kStackEmptyText);
          p += 1;
          ArgSizes[slot] = uint8_t(Round(ValueStack[size_t(vtop--)]));
          ArgTypes[slot] = uint8_t(Round(ValueStack[size_t(vtop--)]));
          break;
        }
        case LOAD_IND:
        case STORE_IND: {
          VM_NEED(2);
          const uint8_t type = code[p];
          const uint8_t size = code[p + 1];
          p += 2;
          const int64_t at = Round(a);
          const bool ok =
              op == LOAD_IND
                  ? LoadValue(type, size, area, area_size, at, false, a, StrAccumulator)
                  : StoreValue(type, size, area, area_size, at, false, b, StrAccumulator);
          if (!ok) VM_FAIL(kBadAddressText);
          break;
        }
        case VAR_ADDR: {
          const int64_t offset = Round(a);
          a = offset < 0 || offset > 0xFFFFFFFF ? 0.0 : kRegionUnit + double(offset);
          break;
        }
        case DYN_ADDR: {
          VM_NEED(6);
          const int16_t offset = GetI16(code + p);
          const int32_t block_size = ReadBlockSize(code + p + 2);
          p += 6;
          int32_t number = 0;
          try {
            DynamicBlock(offset, block_size, number);
          } catch (const ScriptRunTimeError& e) {
            fail_message = e.what();
            goto failed;
          } catch (const std::bad_alloc&) {
            VM_FAIL(kOutOfMemoryText);
          }
          const int64_t at = Round(a);
          a = at < 0 || at > 0xFFFFFFFF ? 0.0 : kRegionUnit * double(1 + number) + double(at);
          break;
        }
        default:
          // NOP, the print instructions without operands and the opcodes without a name.
          break;
      }
    }
    if (p > last) {
      Running = 0;
      goto done;
    }
  }

failed:
  // The instruction has no other effect; the step ends with the error shown.
  save();
  result.ok = false;
  ReportRunTimeError(fail_title, fail_text ? std::string(fail_text) : fail_message);
  return result;

done:
  save();
  return result;

#undef VM_NEED
#undef VM_FAIL
}

// ---- State block ----

void tskdat2::SaveStateBlock(std::span<uint8_t, kStateBlockSize> out) const {
  uint8_t* o = out.data();
  for (int i = 1; i <= kReturnStackSize; ++i) {
    PutI32(o + kStateReturnStack + 4 * size_t(i - 1), ReturnStack[size_t(i)]);
  }
  for (int i = 1; i <= kValueStackSize; ++i) {
    PutF64(o + kStateValueStack + 8 * size_t(i - 1), ValueStack[size_t(i)]);
  }
  PutF64(o + kStateWakeTime, WakeTime);
  o[kStateSpareByte] = StateSpareByte;
  for (int i = 1; i <= kStringStackSize; ++i) {
    std::memcpy(o + kStateStringStack + 256 * size_t(i - 1), StringStack[size_t(i)].bytes.data(),
                256);
  }
  for (int i = 1; i <= kArgSlotCount; ++i) {
    PutF64(o + kStateArgNumbers + 8 * size_t(i - 1), ArgNumbers[size_t(i)]);
    std::memcpy(o + kStateArgStrings + 256 * size_t(i - 1), ArgStrings[size_t(i)].bytes.data(),
                256);
    o[kStateArgTypes + size_t(i - 1)] = ArgTypes[size_t(i)];
    o[kStateArgSizes + size_t(i - 1)] = ArgSizes[size_t(i)];
  }
  PutF64(o + kStateNumAccumulator, NumAccumulator);
  PutF64(o + kStateNumOperand, NumOperand);
  PutF64(o + kStateIndexBound, IndexBound);
  std::memcpy(o + kStateStrAccumulator, StrAccumulator.bytes.data(), 256);
  std::memcpy(o + kStateStrOperand, StrOperand.bytes.data(), 255);
}

void tskdat2::RestoreStateBlock(std::span<const uint8_t, kStateBlockSize> in) {
  const uint8_t* i0 = in.data();
  for (int i = 1; i <= kReturnStackSize; ++i) {
    ReturnStack[size_t(i)] = GetI32(i0 + kStateReturnStack + 4 * size_t(i - 1));
  }
  for (int i = 1; i <= kValueStackSize; ++i) {
    ValueStack[size_t(i)] = GetF64(i0 + kStateValueStack + 8 * size_t(i - 1));
  }
  WakeTime = GetF64(i0 + kStateWakeTime);
  StateSpareByte = i0[kStateSpareByte];
  for (int i = 1; i <= kStringStackSize; ++i) {
    std::memcpy(StringStack[size_t(i)].bytes.data(), i0 + kStateStringStack + 256 * size_t(i - 1),
                256);
  }
  for (int i = 1; i <= kArgSlotCount; ++i) {
    ArgNumbers[size_t(i)] = GetF64(i0 + kStateArgNumbers + 8 * size_t(i - 1));
    std::memcpy(ArgStrings[size_t(i)].bytes.data(), i0 + kStateArgStrings + 256 * size_t(i - 1),
                256);
    ArgTypes[size_t(i)] = i0[kStateArgTypes + size_t(i - 1)];
    ArgSizes[size_t(i)] = i0[kStateArgSizes + size_t(i - 1)];
  }
  NumAccumulator = GetF64(i0 + kStateNumAccumulator);
  NumOperand = GetF64(i0 + kStateNumOperand);
  IndexBound = GetF64(i0 + kStateIndexBound);
  std::memcpy(StrAccumulator.bytes.data(), i0 + kStateStrAccumulator, 256);
  std::memcpy(StrOperand.bytes.data(), i0 + kStateStrOperand, 255);
}

}  // namespace vorn::script
