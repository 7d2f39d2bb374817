// The compiler's tables, its driver (files, lines, include files, labels, end checks),
// variable allocation, emission and the code of the statements. Expressions, calls and
// object access are in compiler_expr.cpp.
#include "script/compiler.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "script/compiler_messages.h"
#include "script/opcodes.h"

namespace vorn::script {
namespace {

constexpr size_t kMaxNameLength = 50;
constexpr size_t kMaxSignatureLength = 7;
constexpr size_t kMaxParameters = 7;
constexpr size_t kMaxSourceLine = 255;
constexpr size_t kMaxLabels = 5000;
constexpr size_t kMaxJumpReferences = 5000;
constexpr size_t kMaxOpenBlocks = 20;    // FOR, IF, DO, SWITCH
// Twenty entries allow ten nested WHILE loops.
constexpr size_t kMaxWhileEntries = 20;  // two per open WHILE
constexpr int32_t kStringPoolLimit = 32767;
constexpr int16_t kDefaultStringLength = 250;
// With its length byte such a string takes 255 bytes, the most the uint8_t element size can hold.
constexpr int16_t kMaxStringLength = 254;
// Address 0 is a filler, 1 the format byte and 2 the JUMP opcode, so the jump's offset lies at 3
// to 6 and the first statement's code starts at 7.
constexpr int32_t kEntryJumpOperand = 3;
constexpr int32_t kMainStart = 7;
constexpr char kCtrlZ = 0x1A;

// Reduces an array reference to its name: "A(3)" gives "A", and a text without a parenthesis comes
// back whole.
std::string_view CutAtParenthesis(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && text[p] != '(') ++p;
  return text.substr(0, p);
}

bool EndsWithDollar(std::string_view name) {
  return !name.empty() && name.back() == '$';
}

// The lines of a text file as the platform's text reader gives them: ended by CR, LF
// or CR LF, each cut to 255 characters; a Ctrl-Z ends the file.
std::vector<std::string_view> SourceLines(std::string_view source) {
  size_t eof = source.find(kCtrlZ);
  if (eof != std::string_view::npos) source = source.substr(0, eof);
  // The views point into `source`, so the caller must keep that text alive while it uses the
  // lines.
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < source.size()) {
    char c = source[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    // The cut drops the tail of a long line: `i` already stands at the real line end, so the tail
    // does not become a line of its own. Empty lines are kept, which keeps line numbers equal to
    // those of the file.
    lines.push_back(source.substr(start, std::min(i - start, kMaxSourceLine)));
    i += c == '\r' && i + 1 < source.size() && source[i + 1] == '\n' ? 2 : 1;
    start = i;
  }
  // A last line without a line end still counts; a text that ends in a line end gets no extra
  // empty line.
  if (start < source.size()) {
    lines.push_back(source.substr(start, std::min(source.size() - start, kMaxSourceLine)));
  }
  return lines;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A name that does not resolve is passed over, and the outcome of the removal is ignored, so
// callers can use this for files that may not exist.
void RemoveIfPresent(const std::string& name) {
  auto path = core::ResolveDataFileName(name, true);
  if (path) platform::RemoveFile(*path);
}

}  // namespace

// ---- Built-in routine table ----

void BuiltinRoutineTable::Clear() {
  for (auto& l : lists_) l.clear();
  for (auto& m : first_) m.clear();
  for (auto& o : odd_) o.clear();
  for (auto& shapes : shapes_) shapes.fill(0);
}

// Codes are counted per kind: 1 is FPRINT, numeric READ and text MID. They are the codes under
// which the handlers are installed, so they must agree with the dispatch table. The order of the
// list matters too, since MatchFully finds FPRINT and PRINT by fixed positions and lets the lowest
// matching position win.
void BuiltinRoutineTable::RegisterBaseBuiltins() {
  using K = BuiltinKind;
  Add(K::kProcedure, 1, "FPRINT", "N");
  Add(K::kProcedure, 2, "PRINT", "N");
  Add(K::kProcedure, 3, "DELAY", "N");
  Add(K::kProcedure, 4, "WRITE", "CCNN");
  Add(K::kProcedure, 5, "FORMAT", "NN");
  Add(K::kProcedure, 6, "POS", "NN");
  Add(K::kProcedure, 7, "!!!!!!", "NN");
  Add(K::kProcedure, 8, "BEEP", "");
  Add(K::kProcedure, 9, "CLS", "");
  Add(K::kProcedure, 10, "WDDE", "CC");
  Add(K::kNumericFunction, 1, "READ", "CCN");
  Add(K::kNumericFunction, 2, "SIZE", "C");
  Add(K::kNumericFunction, 3, "INSTR", "CC");
  Add(K::kNumericFunction, 4, "LEN", "C");
  Add(K::kNumericFunction, 5, "VAL", "C");
  Add(K::kNumericFunction, 6, "ASC", "C");
  Add(K::kStringFunction, 1, "MID", "CNN");
  Add(K::kStringFunction, 2, "CHR", "N");
  Add(K::kStringFunction, 3, "STR", "N");
  Add(K::kStringFunction, 4, "READ", "CCN");
  Add(K::kStringFunction, 5, "DATE", "");
  Add(K::kStringFunction, 6, "HOUR", "");
  Add(K::kStringFunction, 7, "UPPER", "C");
  Add(K::kStringFunction, 8, "RDDE", "C");
}

// Appends a routine and makes it findable. Its position in the list is its identity: the indexes
// hold positions, and the lowest one wins a match. Names and signatures that are too long are cut
// without a report.
void BuiltinRoutineTable::Add(BuiltinKind kind, int16_t code, std::string_view name,
                              std::string_view signature) {
  int k = int(kind);
  stsubp r;
  r.Name = std::string(name.substr(0, std::min(name.size(), kMaxNameLength)));
  r.Signature = std::string(signature.substr(0, std::min(signature.size(), kMaxSignatureLength)));
  r.Code = code;
  int position = int(lists_[size_t(k)].size());
  // A name that is empty or holds a blank or bracket cannot be looked up as one leading word, so
  // it goes to a short list that MatchFully tries entry by entry.
  bool odd = r.Name.empty() || r.Name.find_first_of(" ([") != std::string::npos;
  if (odd) {
    odd_[size_t(k)].push_back(position);
  } else {
    // When two routines share a name the first one registered keeps the index entry.
    first_[size_t(k)].try_emplace(r.Name, position);
    // One 64-bit mask per first letter records which name lengths occur: LEN sets bit 3 in the row
    // of L. Names are cut to 50 characters, so the shift stays below 64.
    shapes_[size_t(k)][uint8_t(r.Name.front()) & 0x7F] |= uint64_t(1) << r.Name.size();
  }
  lists_[size_t(k)].push_back(std::move(r));
}

// Gives the lowest list position whose name begins `text`, or -1. Candidates come from the name
// index, the odd names and, for procedures, the two print names. `rest` is written just when
// something matched and the caller asked for it.
int BuiltinRoutineTable::MatchFully(BuiltinKind kind, std::string_view text,
                                    std::string* rest) const {
  size_t k = size_t(kind);
  const auto& list = lists_[k];
  int best = -1;
  auto consider = [&](int position) {
    if (position >= 0 && (best < 0 || position < best)) best = position;
  };
  std::string_view leading = LeadingWord(text);
  size_t n = leading.size();
  auto upper_of = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  char first = n > 0 ? upper_of(leading[0]) : ' ';
  // The length mask rejects most words before any hashing, as a statement's first word is often a
  // variable. The test on `n` also keeps the copy below within its 50-character buffer.
  if (n > 0 && n <= kMaxNameLength && (shapes_[k][uint8_t(first) & 0x7F] >> n & 1) != 0) {
    char upper[kMaxNameLength];
    for (size_t i = 0; i < n; ++i) upper[i] = upper_of(leading[i]);
    auto it = first_[k].find(std::string_view(upper, n));
    if (it != first_[k].end()) consider(it->second);
  }
  for (int position : odd_[k]) {
    if (MatchKeyword(text, list[size_t(position)].Name, nullptr)) consider(position);
  }
  if (kind == BuiltinKind::kProcedure && (first == 'P' || first == 'F')) {
    // PRINT and FPRINT need nothing after their letters.
    for (int position : {kFprintPosition, kPrintPosition}) {
      if (size_t(position) < list.size() &&
          MatchKeyword(text, list[size_t(position)].Name, nullptr, false)) {
        consider(position);
      }
    }
  }
  if (best >= 0 && rest) {
    // The rest must be cut with the same delimiter rule that found the match; PRINT followed
    // directly by its argument would otherwise fail this second test and leave `rest` unset.
    bool delimiter =
        !(kind == BuiltinKind::kProcedure && (best == kFprintPosition || best == kPrintPosition));
    MatchKeyword(text, list[size_t(best)].Name, rest, delimiter);
  }
  return best;
}

// ---- Construction and tables ----

Bcomp::Bcomp() {
  ResetCompilerTables();
}

namespace {

// The base set alone, built once.
const std::shared_ptr<const BuiltinRoutineTable>& BaseBuiltinTable() {
  // Built on first use, under the language's guarantee that a static local is initialised once
  // even with several threads. The table is const because compilers share it; changes go through
  // MutableBuiltins.
  static const std::shared_ptr<const BuiltinRoutineTable> table = [] {
    auto t = std::make_shared<BuiltinRoutineTable>();
    t->RegisterBaseBuiltins();
    return t;
  }();
  return table;
}

}  // namespace

// Copy on write: the first change copies the table in use, shared or cached, into one this
// compiler owns, and later changes reuse that copy. Writing to the shared table directly would
// change it for other compilers.
BuiltinRoutineTable& Bcomp::MutableBuiltins() {
  if (builtins_ != own_builtins_) {
    own_builtins_ = std::make_shared<BuiltinRoutineTable>(*builtins_);
    builtins_ = own_builtins_;
  }
  return *own_builtins_;
}

void Bcomp::AddBuiltins(std::span<const BuiltinName> names) {
  // The cached table is the base set plus one list, so it suits just a compiler that still has the
  // bare base set. After earlier additions the names go through the general path instead.
  if (builtins_ != BaseBuiltinTable()) return ScriptCompiler::AddBuiltins(names);
  // The base set followed by the last list registered, kept for the next load (every
  // task of a process registers the same list).
  static std::mutex mutex;
  static std::vector<BuiltinName> cached_names;
  static std::shared_ptr<const BuiltinRoutineTable> cached_table;
  // Held until the function returns, so the comparison, the rebuild and the copy of the pointer
  // see one consistent cache. Compilers that hold an older cached table keep it alive through
  // their own pointer.
  std::lock_guard lock(mutex);
  if (!cached_table || !std::ranges::equal(names, cached_names)) {
    auto table = std::make_shared<BuiltinRoutineTable>(*BaseBuiltinTable());
    for (const BuiltinName& b : names) table->Add(b.kind, b.code, b.name, b.signature);
    cached_names.assign(names.begin(), names.end());
    cached_table = std::move(table);
  }
  builtins_ = cached_table;
}

// Returns the compiler to its state before any registration: base built-ins, no private copy, and
// NIL and NIL$ as the first two variables. Names and variables added earlier are gone and must be
// registered again.
void Bcomp::ResetCompilerTables() {
  builtins_ = BaseBuiltinTable();
  own_builtins_.reset();
  // One filler byte occupies address 0, so that a code address equals its index in the vector.
  code_.assign(1, 0);
  pool_.clear();
  variables_.clear();
  contexts_.clear();
  for (const char* nil : {"NIL", "NIL$"}) {
    tvar v;
    v.Name = nil;
    v.Type = EndsWithDollar(nil) ? kTypeString : kTypeDouble;
    // A negative offset marks a name without storage; VariableExtents leaves such entries out.
    v.Offset = -1;
    variables_.push_back(std::move(v));
  }
  nil_count_ = 2;
  RebuildVariableIndex();
}

void Bcomp::AddBuiltinProcedure(int16_t code, std::string_view name, std::string_view signature) {
  MutableBuiltins().Add(BuiltinKind::kProcedure, code, name, signature);
}

void Bcomp::AddNumericFunction(int16_t code, std::string_view name, std::string_view signature) {
  MutableBuiltins().Add(BuiltinKind::kNumericFunction, code, name, signature);
}

void Bcomp::AddStringFunction(int16_t code, std::string_view name, std::string_view signature) {
  MutableBuiltins().Add(BuiltinKind::kStringFunction, code, name, signature);
}

// Adds a variable whose place the caller has already chosen. The offset is stored as given and
// area_used_ does not move, unlike in FindOrAddVariableIn, which assigns the next free place.
void Bcomp::DeclareScriptVariable(std::string_view name, uint8_t dimension_count,
                                  int16_t first_size, int16_t second_size, int16_t third_size,
                                  uint8_t type, int16_t offset) {
  tvar v;
  v.Name = std::string(name.substr(0, std::min(name.size(), kMaxNameLength)));
  v.DimensionCount = dimension_count;
  v.Dimensions = {first_size, second_size, third_size, 0};
  v.Type = type;
  v.Offset = offset;
  variables_.push_back(std::move(v));
  IndexVariable(int32_t(variables_.size()) - 1);
}

// Lists the byte ranges that variables occupy, sorted by offset. An array counts as element size
// times its dimensions: an element size of 8 with dimensions 10 and 5 gives 400 bytes.
std::vector<ScriptCompiler::VariableExtent> Bcomp::VariableExtents() const {
  std::vector<VariableExtent> extents;
  for (const tvar& v : variables_) {
    if (v.Offset < 0) continue;
    int64_t bytes = 4;  // a DYNAMIC array's reference
    if (!v.Dynamic) {
      bytes = v.ElementSize;
      for (int d = 0; d < v.DimensionCount && d < 4; ++d) {
        // The cap at 2 to the power 40 keeps the product inside int64: one more int16 factor
        // brings it to at most about 2 to the power 55.
        bytes = std::min<int64_t>(bytes * std::max<int16_t>(v.Dimensions[size_t(d)], 0), int64_t(1)
                                                                                             << 40);
      }
    }
    if (bytes > 0) extents.push_back({v.Offset, int32_t(std::min<int64_t>(bytes, INT32_MAX))});
  }
  std::sort(extents.begin(), extents.end(),
            [](const VariableExtent& a, const VariableExtent& b) { return a.offset < b.offset; });
  return extents;
}

void Bcomp::IndexVariable(int32_t index) {
  const tvar& v = variables_[size_t(index)];
  // The separator keeps owner and name apart: without it owner ".P" with name "QX" and owner ".PQ"
  // with name "X" would share a key. An existing key is left alone, so the variable with the
  // lowest index keeps it.
  variable_index_.try_emplace(v.Owner + '\x01' + v.Name, index);
}

// Gives the index of the earliest variable called `name` that `context` can see, or -1. Age
// decides, not nesting: when an enclosing routine and the current one both own the name, the one
// created first is taken.
int32_t Bcomp::LookUpVariable(std::string_view name, const std::string& context) {
  // The cache belongs to the innermost open context, which is recognised by the address of its
  // name string. An equal text stored elsewhere, such as a routine's Context passed by
  // ResultVariable, goes without the cache.
  auto* found_before =
      !contexts_.empty() && &context == &contexts_.back().Name ? &contexts_.back().Found : nullptr;
  if (found_before) {
    auto cached = found_before->find(name);
    if (cached != found_before->end()) return cached->second;
  }
  // The first variable of that name whose owner is the context or one enclosing it.
  int32_t found = -1;
  auto consider = [&](std::string_view owner) {
    lookup_key_.assign(owner);
    lookup_key_ += '\x01';
    lookup_key_ += name;
    auto it = variable_index_.find(lookup_key_);
    if (it != variable_index_.end() && (found < 0 || it->second < found)) found = it->second;
  };
  consider({});
  // The search starts at 1 to skip the leading dot. For ".P.Q" the owners tried are the empty one,
  // ".P", and then the whole context.
  for (size_t dot = context.find('.', 1); dot != std::string::npos;
       dot = context.find('.', dot + 1))
    consider(std::string_view(context).substr(0, dot));
  if (!context.empty()) consider(context);
  // A hit can be kept because later variables get higher indexes and so cannot displace it. A miss
  // is not kept, as the name may be added next.
  if (found >= 0 && found_before) found_before->emplace(name, found);
  return found;
}

// Needed whenever entries leave variables_: the indexes behind them shift, and both the key map
// and the contexts' caches store indexes.
void Bcomp::RebuildVariableIndex() {
  variable_index_.clear();
  for (tctx& c : contexts_) c.Found.clear();
  for (size_t i = 0; i < variables_.size(); ++i) IndexVariable(int32_t(i));
}

// ---- Driver ----

void Bcomp::ReportCompileError(const std::string& message) {
  // The last message is kept on its own beside the full list. Reporting does not stop the
  // statement being compiled, so one line can give several messages; the line loops end when they
  // next test error_.
  last_error_ = core::TranslateText(message);
  last_error_line_ = int16_t(std::clamp<int32_t>(line_, INT16_MIN, INT16_MAX));
  error_ = true;
  messages_.push_back({place_, last_error_});
}

// Finds the source line that produced the code at `address`. Lines are recorded in order of
// growing addresses, so the last one starting at or before the address is the answer. With starts
// 7, 7 and 20, address 10 belongs to the second line, since the first produced no code.
Bcomp::SourcePlace Bcomp::PlaceOfAddress(int32_t address) const {
  auto after =
      std::upper_bound(line_starts_.begin(), line_starts_.end(), address,
                       [](int32_t a, const LineStart& start) { return a < start.address; });
  return after == line_starts_.begin() ? SourcePlace{} : std::prev(after)->place;
}

void Bcomp::BeginCompilation() {
  // Variables of an earlier compilation go; NIL, NIL$ and the task's own stay.
  std::erase_if(variables_, [](const tvar& v) { return v.FromScript; });
  RebuildVariableIndex();
  procedures_.clear();
  functions_.clear();
  for (auto& index : routine_index_) index.clear();
  routine_name_lengths_.fill(false);
  contexts_.clear();
  // The main program is the bottom context, with an empty name. Its jump operand is that of the
  // entry jump, so EndRoutine can treat a top-level routine and a nested one alike.
  contexts_.push_back(tctx{"", kEntryJumpOperand, -1});
  error_ = false;
  last_error_.clear();
  last_error_line_ = 0;
  place_ = SourcePlace{};
  messages_.clear();
  line_starts_.clear();
  for_stack_.clear();
  while_stack_.clear();
  if_stack_.clear();
  do_stack_.clear();
  switch_stack_.clear();
  in_switch_ = false;
  labels_.clear();
  references_.clear();
  area_used_ = 0;
  declared_type_ = kTypeDouble;
  default_string_length_ = kDefaultStringLength;
  dimension_scratch_ = {};
  // The order of the next emissions fixes the addresses 1, 2 and 3 to 6 that kFormatByteAddress,
  // kEntryJumpOperand and kMainStart stand for.
  code_.assign(1, 0);
  code_.reserve(size_t(1) << 16);
  pool_.clear();
  EmitByte(kFormatByte);
  // The entry jump; its target becomes the start of the main program.
  EmitByte(JUMP);
  EmitJumpOffset(0);
  // Holds for a script without routines; EndRoutine moves it behind each routine that ends.
  main_start_ = kMainStart;
  line_ = 1;
  last_rewritten_line_ = 0;
}

// Feeds the source to CompileLine line by line. False means that an include failed; other errors
// show in error_, so callers have to test both.
bool Bcomp::CompileSourceBytes(std::string_view source, const IncludeSource& include) {
  // A script saved as UTF-8 with its byte-order mark (as Windows editors save it).
  std::string converted;
  // `converted` is declared outside this test because the line views made next point into it.
  if (platform::StartsWithByteOrderMark(source))
    source = converted = platform::TextFileAs1252(source);
  const std::vector<std::string_view> lines = SourceLines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first line with an error is the last one compiled, which avoids messages that merely
    // follow from it.
    if (error_) break;
    place_ = {std::string(), int32_t(i) + 1};
    std::string_view line = platform::TrimLeft(lines[i]);
    if (MatchKeyword(line, "USES", nullptr) && line.size() > 4 && line[4] == ' ') {
      if (!CompileInclude(line, include)) return false;
      continue;
    }
    CompileLine(line);
  }
  // The checks at the end are reported after the last line.
  place_ = {std::string(), int32_t(lines.size()) + 1};
  return true;
}

bool Bcomp::CompileInclude(std::string_view include_line, const IncludeSource& include) {
  std::string_view name = platform::Trim(include_line.substr(5));
  std::string text;
  // Three characters are two quotes around at least one letter. Without a resolver, as when
  // CompileText gets no include folder, USES is an error.
  bool ok = name.size() >= 3 && name.front() == '"' && name.back() == '"' && include.resolver;
  if (ok) {
    std::string why;
    auto resolved = include.resolver->Resolve(name.substr(1, name.size() - 2), include.folder,
                                              platform::PathResolver::Want::kExisting, &why);
    ok = resolved && platform::ReadWholeFile(*resolved, text);
    // The script's author sees just the general USES message; the reason for a refused name goes
    // to the debug log.
    if (!resolved) core::WriteDebugLog("USES refused: " + why);
  }
  if (!ok) {
    ReportCompileError(kUsesError);
    return false;
  }
  text = platform::TextFileAs1252(text);
  // An included file's lines count from 1; an include line inside it is an ordinary
  // (and rejected) statement.
  int32_t saved_line = line_;
  const SourcePlace saved_place = place_;
  // Errors inside the included file must show that file's own line numbers, so both the counter
  // and the place are saved here and put back after its last line.
  line_ = 1;
  const std::vector<std::string_view> lines = SourceLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (error_) break;
    place_ = {std::string(name.substr(1, name.size() - 2)), int32_t(i) + 1};
    CompileLine(platform::TrimLeft(lines[i]));
  }
  line_ = saved_line;
  place_ = saved_place;
  return true;
}

// Resolves what could not be known while lines were compiled: the start of the main program and
// the targets of GOTO and GOSUB. It also reports blocks left open, then hands the code and the
// pool to the caller.
void Bcomp::FinishCompilation(CompiledScript& out) {
  PatchJumpOffset(kEntryJumpOperand, main_start_);
  if (!error_) {
    std::unordered_map<int32_t, int32_t> first_label;
    // When a line number occurs twice the first occurrence is the jump target.
    for (const Label& l : labels_) first_label.try_emplace(l.Line, l.Address);
    // Missing line numbers are collected first and reported after the open blocks, so the last
    // message, which last_error_ keeps, names a missing line if there is one.
    std::vector<int32_t> unresolved;
    for (const JumpReference& r : references_) {
      auto it = first_label.find(r.Line);
      if (it != first_label.end()) {
        PatchJumpOffset(r.Operand, it->second);
      } else {
        unresolved.push_back(r.Line);
      }
    }
    if (!for_stack_.empty()) ReportCompileError(kNextExpected);
    if (!while_stack_.empty()) ReportCompileError(kWendExpected);
    if (!if_stack_.empty()) ReportCompileError(kEndifExpected);
    if (!do_stack_.empty()) ReportCompileError(kUntilExpected);
    for (int32_t line : unresolved) {
      ReportCompileError(std::string(kLineNotFoundPrefix) + core::IntToStrWidth(1, line) +
                         kLineNotFoundSuffix);
    }
  }
  out.VariableAreaSize = int16_t(std::min<int32_t>(area_used_, INT16_MAX));
  // The compilation is over: its code and pool go to the caller.
  out.Code = std::move(code_);
  out.StringPool = std::move(pool_);
  // Restores the one-byte start state, as the vector was just moved away.
  code_.assign(1, 0);
  pool_.clear();
}

// Compiles a text held in memory and writes no file. `out` is filled even on failure, so the
// caller must look at the result before using it.
bool Bcomp::CompileText(std::string_view source, CompiledScript& out,
                        const std::string& include_folder) {
  BeginCompilation();
  platform::PathResolver resolver;
  IncludeSource include;
  if (!include_folder.empty()) {
    resolver = platform::PathResolver({include_folder});
    include.resolver = &resolver;
    include.folder = include_folder;
  }
  bool completed = CompileSourceBytes(source, include);
  FinishCompilation(out);
  return completed && !error_;
}

bool Bcomp::CompileScript(bool /*restore_focus*/, const std::string& source_name,
                          int16_t& variable_area_size) {
  BeginCompilation();
  variable_area_size = 0;
  std::string name(platform::Trim(source_name));
  std::string base = core::StripExtension(name);
  // Done before the source is even looked up, so a failed compilation cannot leave an older output
  // that would pass for the new one.
  for (const char* ext : {".vncdx", ".vnstx", ".cod"}) RemoveIfPresent(base + ext);

  auto source_path = core::ResolveDataFileName(name, false);
  std::string source;
  if (!source_path) return false;
  // A script that is there but cannot be read is told so, as a compiled file that cannot
  // be written is: no compile error would name the cause. One not there fails as before.
  if (!platform::ReadWholeFile(*source_path, source)) {
    // Relies on errno still holding the cause of the failed read, so no other call may come
    // between.
    if (errno == ENOENT) return false;
    throw VornError(Utf8Text{"Cannot read file \"" + core::ShownPath(*source_path) +
                             "\": " + std::strerror(errno)});
  }

  // USES names are looked for beside the including script, never outside the data
  // folders (or, when none are set, outside the script's own folder).
  platform::PathResolver own_folder({FolderOf(*source_path)});
  IncludeSource include;
  include.resolver = core::DataFoldersSet() ? &core::DataFolders() : &own_folder;
  include.folder = FolderOf(*source_path);

  bool completed = CompileSourceBytes(source, include);
  CompiledScript out;
  FinishCompilation(out);
  // Set before the error test, so the caller gets the size of a failed compilation as well.
  variable_area_size = out.VariableAreaSize;
  if (!completed || error_) return false;

  // The compiled file is transient (the task deletes it once loaded): it is written in
  // one piece, and removed again when the disk takes less than all of it.
  std::vector<uint8_t> bytes = EncodeCompiledScript(out);
  std::string cod = CompiledFileName(name);
  int32_t written = 0;
  std::string why;
  {
    // The inner scope destroys the stream before the size check, so the file object is gone by the
    // time an incomplete file is removed. The reason for a failed write has to be fetched inside
    // it.
    core::txfilestream file(cod, core::kOpenCreate);
    written = file.Write(bytes.data(), int32_t(bytes.size()));
    why = file.WriteError();
  }
  if (written != int32_t(bytes.size())) {
    RemoveIfPresent(cod);
    // Named by its path, in the user's own letters: the session folder's may lie outside 1252.
    throw VornError(Utf8Text{"Compiled script " + core::ShownFileName(cod) + ": only " +
                             std::to_string(written) + " of " + std::to_string(bytes.size()) +
                             " bytes could be written (" + why + ")"});
  }
  return true;
}

void Bcomp::CompileLine(std::string_view line) {
  // Recorded before anything is emitted, so the line's own code starts at this address;
  // PlaceOfAddress depends on that order.
  line_starts_.push_back({Here(), place_});
  std::string_view text = line;
  // Inside SWITCH a leading number is a case value, as in "1:PRINT 5", and must not be taken for a
  // line label.
  if (!in_switch_) {
    auto number = core::ParseIntPrefix(line);
    // error_pos is the 1-based place of the first character that is not part of the number. "10
    // PRINT 5" gives 3: the label is 10 and the text goes on at "PRINT 5". A value of 1 means that
    // no digit leads the line.
    if (number.error_pos >= 2) {
      if (labels_.size() >= kMaxLabels) {
        ReportCompileError(kTooManyLabels);
      } else {
        labels_.push_back(Label{Here(), number.value});
      }
      size_t keep = size_t(number.error_pos);  // the number and the character after it go
      text = keep < line.size() ? line.substr(keep) : std::string_view();
    }
  }
  std::string& statement = line_buffer_;
  NormalizeSourceLine(text, statement);
  size_t bar = statement.find('|');
  if (bar != std::string::npos) statement.resize(bar);
  // The blanks a comment leaves go too, so that "P | comment" still calls P.
  while (!statement.empty() && statement.back() == ' ') statement.pop_back();
  if (!statement.empty()) CompileStatement(statement);
  // Counts empty and comment lines too, as the reported line numbers refer to the source.
  ++line_;
}

void Bcomp::NormalizeSourceLine(std::string_view line, std::string& out) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  out.assign(line);
  // Text between quotes keeps its case while a to z outside becomes upper case, which is why later
  // steps can compare names directly. An unclosed literal gets its quote: print "Ab becomes PRINT
  // "Ab".
  bool literal = false;
  for (char& c : out) {
    if (c == '"') literal = !literal;
    if (!literal && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  if (literal) out.push_back('"');
}

// ---- Statements ----

namespace {

// The words that begin statements of their own (the keyword forms of the language).
bool IsStatementKeyword(std::string_view word) {
  // The shortest keywords have two letters and the longest nine, such as ENDSWITCH.
  if (word.size() < 2 || word.size() > 9) return false;
  static constexpr std::string_view kByLetter[][6] = {
      /* B */ {"BYTE"},
      /* D */ {"DO", "DIM", "DYNAMIC"},
      /* E */ {"EXIT", "ELSE", "ENDIF", "ENDPROC", "ENDFUNC", "ENDSWITCH"},
      /* F */ {"FOR", "FUNCTION"},
      /* G */ {"GOTO", "GOSUB"},
      /* I */ {"IF", "INT"},
      /* L */ {"LOOP", "LONG"},
      /* N */ {"NEXT"},
      /* O */ {"OBJECT"},
      /* P */ {"PROCEDURE"},
      /* R */ {"RETURN"},
      /* S */ {"SWITCH", "SINGLE", "STRING"},
      /* U */ {"UNTIL"},
      /* W */ {"WHILE", "WEND"},
  };
  static constexpr std::string_view kLetters = "BDEFGILNOPRSUW";
  // The place of the letter in kLetters is the row in kByLetter, so both must keep the same order
  // when a keyword is added. Unused cells of a row are empty and match nothing, since the word has
  // at least two letters.
  size_t row = kLetters.find(word.front());
  if (row == std::string_view::npos) return false;
  for (std::string_view keyword : kByLetter[row]) {
    if (keyword == word) return true;
  }
  return false;
}

}  // namespace

// Compiles one statement by its leading keyword, or as a call or assignment when it has none.
// CompileIf calls it again for the action of a one-line IF, so it can run several times for one
// source line.
void Bcomp::CompileStatement(std::string_view statement_text) {
  // A length given by STRING[n] holds for its own statement; variables met in later ones get the
  // default again.
  default_string_length_ = kDefaultStringLength;
  dimension_scratch_ = {};
  std::string_view statement = statement_text;
  std::string rewritten;  // a SWITCH case line, once rewritten
  std::string rest;
  // The keyword test of MatchKeyword, made once: a keyword begins the statement exactly
  // when it is the statement's leading word.
  char upper[12];
  std::string_view word;
  auto take_word = [&] {
    std::string_view leading = LeadingWord(statement);
    size_t n = std::min(leading.size(), sizeof upper);
    for (size_t i = 0; i < n; ++i) {
      char c = leading[i];
      upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    // The view points into `upper`, so a new call of take_word replaces the word seen by
    // `keyword`. A word that does not fit the buffer is longer than every keyword and counts as
    // none.
    word = leading.size() > sizeof upper ? std::string_view() : std::string_view(upper, n);
    if (!IsStatementKeyword(word)) word = {};
  };
  take_word();
  auto keyword = [&](const char* name) {
    if (word.empty() || word != name) return false;
    MatchKeyword(statement, name, &rest);
    return true;
  };

  // Routines, loops and SWITCH blocks come before the case rewrite of a SWITCH line.
  if (!word.empty()) {
    if (keyword("PROCEDURE")) return DefineRoutine(rest, false);
    if (keyword("ENDPROC")) return EndRoutine(false);
    if (keyword("FUNCTION")) return DefineRoutine(rest, true);
    if (keyword("ENDFUNC")) return EndRoutine(true);
    if (keyword("EXIT")) return CompileExit();
    if (keyword("FOR")) return CompileFor(rest);
    if (keyword("NEXT")) return CompileNext();
    if (keyword("WHILE")) return CompileWhile(rest);
    if (keyword("LOOP")) return CompileLoop(rest);
    if (keyword("WEND")) return CompileWend(rest);
    if (keyword("DO")) return CompileDo(rest);
    if (keyword("UNTIL")) return CompileUntil(rest);
    if (keyword("SWITCH")) return CompileSwitch(rest);
    if (keyword("ENDSWITCH")) return CompileEndSwitch();
  }
  // Each line is rewritten at most once. The rewritten IF hands its action back to
  // CompileStatement with line_ unchanged, and an action holding a colon would otherwise be taken
  // for another case.
  if (in_switch_ && line_ != last_rewritten_line_) {
    last_rewritten_line_ = line_;
    if (!RewriteCaseLine(statement, rewritten)) return;
    // An empty `rewritten` means that the line had no colon, and the statement stays as it was.
    // Otherwise the line now starts with IF or ENDIF, so the leading word must be read again.
    if (!rewritten.empty()) statement = rewritten;
    take_word();
  }
  if (!word.empty()) {
    if (keyword("IF")) return CompileIf(rest);
    if (keyword("ELSE")) return CompileElse(rest);
    if (keyword("ENDIF")) return CompileEndif(rest);
    if (keyword("GOTO")) return CompileGoto(rest, false);
    if (keyword("GOSUB")) return CompileGoto(rest, true);
    if (keyword("RETURN")) {
      RequireNothingAfter(rest);
      EmitByte(RETURN);
      return;
    }
    static constexpr struct {
      const char* keyword;
      uint8_t type;
    } kDeclarations[] = {{"INT", kTypeInt16},     {"BYTE", kTypeByte},     {"LONG", kTypeInt32},
                         {"DIM", kTypeDouble},    {"SINGLE", kTypeSingle}, {"OBJECT", kTypeObject},
                         {"STRING", kTypeString}, {"DYNAMIC", kTypeDouble}};
    // DYNAMIC on its own declares doubles, as DIM does; a name ending in a dollar sign becomes a
    // string whatever type stands here.
    for (const auto& d : kDeclarations) {
      if (keyword(d.keyword)) {
        bool dynamic = std::strcmp(d.keyword, "DYNAMIC") == 0;
        return CompileDeclaration(rest, d.type, dynamic, d.type == kTypeString);
      }
    }
  }
  CompileCallOrAssignment(statement, rest);
}

// A statement that is not a keyword's: a built-in procedure, a user routine, a numeric
// built-in called for its effect, END, or else an assignment.
void Bcomp::CompileCallOrAssignment(std::string_view statement, std::string& rest) {
  // The order settles equal names: a built-in procedure comes before a user routine, while a user
  // routine comes before a numeric built-in. Assignment is last because it accepts what no call
  // matched.
  int position = builtins_->Match(BuiltinKind::kProcedure, statement, &rest);
  if (position >= 0) return CompileBuiltinCall(BuiltinKind::kProcedure, position, rest);
  if (MatchUserCall(statement, false, false, false)) return;
  if (MatchUserCall(statement, true, false, false)) return;
  position = builtins_->Match(BuiltinKind::kNumericFunction, statement, &rest);
  if (position >= 0) return CompileBuiltinCall(BuiltinKind::kNumericFunction, position, rest);
  if (platform::Trim(statement) == "END") {
    EmitByte(END);
    return;
  }
  CompileAssignment(statement);
}

void Bcomp::RequireNothingAfter(std::string_view rest) {
  if (!rest.empty()) ReportCompileError(kSyntaxError);
}

// WHILE keeps two entries: the loop's start and the operand of its exit jump.
void Bcomp::CompileWhile(std::string_view rest) {
  // Room for both entries is checked at once, so the stack always holds whole pairs and its size
  // stays even.
  if (while_stack_.size() + 2 > kMaxWhileEntries) {
    ReportCompileError(kTooManyWhile);
    return;
  }
  while_stack_.push_back(Here());
  CompileConditionText(rest);
  while_stack_.push_back(EmitJump(JUMP_IF_ZERO, 0));
}

void Bcomp::CompileLoop(std::string_view rest) {
  RequireNothingAfter(rest);
  if (while_stack_.size() < 2) {
    ReportCompileError(kLoopWithoutWhile);
  } else {
    // Goes back to the condition of the innermost WHILE, whose start lies below its exit operand.
    // Nothing is popped, as the loop stays open until WEND.
    EmitJump(JUMP, while_stack_[while_stack_.size() - 2]);
  }
}

void Bcomp::CompileWend(std::string_view rest) {
  RequireNothingAfter(rest);
  if (while_stack_.size() < 2) {
    ReportCompileError(kWendWithoutWhile);
    return;
  }
  // The exit must land behind the backward jump that follows, which takes 5 bytes: an opcode and a
  // 4-byte offset. If the jump stands at 100, the exit goes to 105.
  PatchJumpOffset(while_stack_.back(), Here() + 5);
  while_stack_.pop_back();
  EmitJump(JUMP, while_stack_.back());
  while_stack_.pop_back();
}

void Bcomp::CompileDo(std::string_view rest) {
  RequireNothingAfter(rest);
  if (do_stack_.size() >= kMaxOpenBlocks) {
    ReportCompileError(kTooManyDo);
    return;
  }
  do_stack_.push_back(Here());
}

void Bcomp::CompileUntil(std::string_view rest) {
  if (do_stack_.empty()) {
    ReportCompileError(kUntilWithoutDo);
    return;
  }
  CompileConditionText(rest);
  // Repeats while the condition is zero. The test stands at the end, so the body runs at least
  // once.
  EmitJump(JUMP_IF_ZERO, do_stack_.back());
  do_stack_.pop_back();
}

void Bcomp::CompileSwitch(std::string_view rest) {
  if (switch_stack_.size() >= kMaxOpenBlocks) {
    ReportCompileError(kTooManySwitch);
    return;
  }
  // The expression is kept as text and compiled anew into each case's IF, so it is evaluated again
  // for every case reached. The copy is needed because `rest` belongs to a statement that is over
  // before the cases come.
  switch_stack_.push_back(std::string(rest));
  in_switch_ = true;
}

void Bcomp::CompileEndSwitch() {
  if (switch_stack_.empty()) {
    ReportCompileError(kSyntaxError);
    return;
  }
  switch_stack_.pop_back();
  // After an inner SWITCH ends, the cases of the outer one are still to be rewritten.
  if (switch_stack_.empty()) in_switch_ = false;
}

void Bcomp::CompileElse(std::string_view rest) {
  RequireNothingAfter(rest);
  if (if_stack_.empty()) {
    ReportCompileError(kElseWithoutIf);
    return;
  }
  // The jump that ends the true branch is emitted first, so that the false condition lands behind
  // it. Its operand then takes the place of the IF's on the stack, and ENDIF patches whichever is
  // there.
  int32_t operand = EmitJump(JUMP, 0);
  PatchJumpOffset(if_stack_.back(), Here());
  if_stack_.back() = operand;
}

void Bcomp::CompileEndif(std::string_view rest) {
  RequireNothingAfter(rest);
  if (if_stack_.empty()) {
    ReportCompileError(in_switch_ ? kSyntaxError : kEndifWithoutIf);
    return;
  }
  PatchJumpOffset(if_stack_.back(), Here());
  if_stack_.pop_back();
}

// Turns a case into an IF. After SWITCH K, "1:PRINT 5" becomes "IF K=1 THEN PRINT 5", and "1:"
// alone becomes a block IF that ENDCASE closes as ENDIF. False means an error was reported; a line
// without a colon gives true and an empty `rewritten`.
bool Bcomp::RewriteCaseLine(std::string_view statement, std::string& rewritten) {
  if (platform::Trim(statement) == "ENDCASE") {
    rewritten = "ENDIF";
    return true;
  }
  TokenSplit split = SplitAtToken(statement, ":");
  if (!split.found) return true;
  std::string_view action = split.after;
  if (action.find("IF ") != std::string_view::npos) {
    ReportCompileError(kSyntaxError);
    return false;
  }
  rewritten = "IF " + switch_stack_.back() + "=" + std::string(split.before) + " THEN";
  if (!platform::Trim(action).empty()) rewritten += " " + std::string(action);
  return true;
}

// Registers a routine, creates its parameters and opens its context. The routine's code begins
// with a jump to the next instruction; when a nested routine ends, EndRoutine moves that jump
// behind it, so a call runs past nested routines into the body.
void Bcomp::DefineRoutine(std::string_view rest, bool is_function) {
  if (rest.empty()) {
    ReportCompileError(kSyntaxError);
    return;
  }
  subp routine;
  routine.CodeAddress = Here();
  size_t open = rest.find('(');
  std::string_view name = open == std::string_view::npos ? rest : rest.substr(0, open);
  if (name.size() > kMaxNameLength) ReportCompileError(kNameTooLong);
  routine.Name = std::string(name.substr(0, std::min(name.size(), kMaxNameLength)));
  routine.Owner = contexts_.back().Name;
  // A dot precedes every level: P in the main program is ".P", and Q inside it ".P.Q". Visibility
  // and variable lookup are decided on these paths.
  routine.Context = routine.Owner + "." + routine.Name;

  // The parameters belong to the new context.
  tctx context{routine.Context, 0, -1};
  // Opened early so that new parameters are owned by the routine; the jump operand is not known
  // yet. It is closed below and opened again with its final values.
  contexts_.push_back(context);
  if (open != std::string_view::npos) {
    std::string_view inside = rest.substr(open + 1);
    if (!inside.empty() && inside.back() == ')') inside.remove_suffix(1);
    std::string list(inside);
    while (!list.empty()) {
      std::string parameter = NextArgumentChecked(list);
      if (routine.Signature.size() >= kMaxParameters) {
        ReportCompileError(kTooManyParameters);
        break;
      }
      bool by_reference = !parameter.empty() && parameter.front() == '@';
      if (by_reference) parameter.erase(0, 1);
      // The lookup covers enclosing contexts too, so a parameter named like a variable already
      // visible there uses that variable instead of a new one.
      int32_t variable = FindOrAddVariable(parameter, 0, false);
      if (IsNil(variable)) ReportCompileError(kNilMisused);
      size_t i = routine.Signature.size();
      routine.ParameterNames[i] = parameter.substr(0, std::min(parameter.size(), kMaxNameLength));
      routine.ParameterVariables[i] = variable;
      bool text = variables_[size_t(variable)].Type == kTypeString;
      // One letter per parameter: C for text, N for a number, lower case when passed by reference.
      // The list "@A$,B" gives "cN".
      routine.Signature.push_back(by_reference ? (text ? 'c' : 'n') : (text ? 'C' : 'N'));
    }
  }
  contexts_.pop_back();

  std::vector<subp>& list = is_function ? functions_ : procedures_;
  std::vector<int32_t>& same_name = routine_index_[is_function ? 1 : 0][routine.Name];
  // The same name is refused just within one owner; routines in different contexts may share it,
  // and FindRoutine picks among them.
  for (int32_t other : same_name) {
    if (list[size_t(other)].Owner == routine.Owner) {
      ReportCompileError(is_function ? kDuplicateFunction : kDuplicateProcedure);
      break;
    }
  }
  same_name.push_back(int32_t(list.size()));
  routine_name_lengths_[routine.Name.size()] = true;
  list.push_back(std::move(routine));
  // Here() is read before the jump is emitted, so the target is the byte right after the 5-byte
  // jump. Without a nested routine the jump therefore changes nothing.
  int32_t operand = EmitJump(JUMP, Here() + 5);
  context.JumpOperand = operand;
  // The function was just appended, so it is the last one; -1 tells EXIT and the end keywords that
  // there is no result to load.
  context.FunctionIndex = is_function ? int32_t(functions_.size()) - 1 : -1;
  contexts_.push_back(std::move(context));
}

// The result variable belongs to the function's own context and is created here if the body never
// used it, so a function that sets nothing still has a variable to load.
int32_t Bcomp::ResultVariable(int32_t function_index) {
  const subp& f = functions_[size_t(function_index)];
  return FindOrAddVariableIn(EndsWithDollar(f.Name) ? "RVAL$" : "RVAL", 0, false, f.Context);
}

void Bcomp::EmitResultLoad(int32_t function_index) {
  int32_t variable = ResultVariable(function_index);
  EmitVariableOp(LOAD_VAR, variables_[size_t(variable)]);
}

void Bcomp::EndRoutine(bool is_endfunc) {
  if (contexts_.back().Name.empty()) {
    ReportCompileError(is_endfunc ? kNoFunction : kNoProcedure);
    return;
  }
  // The routine that ends is the innermost one, whichever keyword ends it; a function
  // returns its RVAL or RVAL$.
  if (contexts_.back().FunctionIndex >= 0) EmitResultLoad(contexts_.back().FunctionIndex);
  EmitByte(RETURN);
  // The main program starts behind the last routine that ended; FinishCompilation puts this
  // address into the entry jump.
  main_start_ = Here();
  contexts_.pop_back();
  // After the pop this is the enclosing context's jump, which now leads past the routine just
  // finished. For ".P.Q" it is the jump at the start of P; for a top-level routine it is the entry
  // jump.
  PatchJumpOffset(contexts_.back().JumpOperand, Here());
}

void Bcomp::CompileExit() {
  if (contexts_.back().Name.empty()) {
    ReportCompileError(kNoRoutine);
    return;
  }
  // Emits the same return sequence as the routine's end, but leaves the context open because more
  // of the body may follow.
  if (contexts_.back().FunctionIndex >= 0) EmitResultLoad(contexts_.back().FunctionIndex);
  EmitByte(RETURN);
}

// Stores the start value, then evaluates the limit once and leaves it on the run-time stack for
// the whole loop. In "FOR I=1 TO 10" the part before TO is split again at the equals sign.
void Bcomp::CompileFor(std::string_view rest) {
  TokenSplit to = SplitAtToken(rest, "TO");
  if (!to.found) {
    ReportCompileError(kSyntaxError);
    return;
  }
  TokenSplit eq = SplitAtToken(to.before, "=");
  if (!eq.found) {
    ReportCompileError(kSyntaxError);
    return;
  }
  CompileNumericExpression(eq.after);
  int32_t variable = FindOrAddVariable(eq.before, 0, false);
  const tvar& v = variables_[size_t(variable)];
  if (IsNil(variable)) ReportCompileError(kNilMisused);
  if (v.Type == kTypeString) ReportCompileError(kNumericVariableExpected);
  if (v.DimensionCount > 0) ReportCompileError(kNoArraysInFor);
  EmitVariableOp(STORE_VAR, variables_[size_t(variable)]);
  CompileNumericExpression(to.after);
  EmitByte(PUSH);
  if (for_stack_.size() >= kMaxOpenBlocks) {
    ReportCompileError(kTooManyFor);
    return;
  }
  // The loop top lies behind the PUSH, so a repetition neither evaluates nor pushes the limit
  // again.
  for_stack_.push_back(ForEntry{Here(), variable});
}

void Bcomp::CompileNext() {
  if (for_stack_.empty()) {
    ReportCompileError(kNextWithoutFor);
    return;
  }
  ForEntry entry = for_stack_.back();
  for_stack_.pop_back();
  const tvar& v = variables_[size_t(entry.Variable)];
  EmitByte(POP);
  EmitByte(PUSH);
  EmitByte(MOVE_AB);
  EmitVariableOp(LOAD_VAR, v);
  EmitByte(INC);
  EmitVariableOp(STORE_VAR, v);
  EmitByte(SUB);
  EmitJump(JUMP_IF_NOT_POS, entry.LoopTop);
  // Reached when the loop is over: the limit pushed by FOR must leave the stack, or it would stay
  // above whatever was pushed before the loop.
  EmitByte(POP);
}

void Bcomp::CompileIf(std::string_view rest) {
  TokenSplit then = SplitAtToken(rest, "THEN");
  if (!then.found) {
    ReportCompileError(kSyntaxError);
    return;
  }
  CompileConditionText(then.before);
  if (if_stack_.size() >= kMaxOpenBlocks) {
    ReportCompileError(kTooManyIf);
    return;
  }
  // The target is not known yet; the operand waits on the stack for ELSE, ENDIF or the end of a
  // one-line IF.
  if_stack_.push_back(EmitJump(JUMP_IF_ZERO, 0));
  std::string_view action = platform::Trim(then.after);
  if (action.empty()) return;  // block form, closed by ENDIF
  // The one-line form needs no ENDIF: its branches are compiled here, and the pending jump is
  // patched below.
  TokenSplit otherwise = SplitAtToken(action, "ELSE");
  if (!otherwise.found) {
    CompileStatement(action);
  } else {
    CompileStatement(otherwise.before);
    int32_t operand = EmitJump(JUMP, 0);
    PatchJumpOffset(if_stack_.back(), Here());
    if_stack_.back() = operand;
    CompileStatement(otherwise.after);
  }
  if (if_stack_.empty()) return;
  PatchJumpOffset(if_stack_.back(), Here());
  if_stack_.pop_back();
}

void Bcomp::CompileGoto(std::string_view rest, bool gosub) {
  // Line numbers keep their full value (no 16-bit wrap-around).
  auto number = core::ParseIntPrefix(rest);
  // Zero means that the whole text was a number, so an expression or a trailing word is refused.
  if (number.error_pos != 0) {
    ReportCompileError(kSyntaxError);
    return;
  }
  if (gosub) EmitByte(PUSH_RETURN);
  int32_t operand = EmitJump(JUMP, 0);
  if (references_.size() >= kMaxJumpReferences) {
    ReportCompileError(kTooManyJumps);
    return;
  }
  // The target may be a later line, so the operand is noted together with the line number and
  // patched in FinishCompilation.
  references_.push_back(JumpReference{operand, number.value});
}

void Bcomp::CompileDeclaration(std::string_view rest_text, uint8_t type, bool dynamic,
                               bool is_string) {
  std::string rest(rest_text);
  if (is_string && !rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) {
      ReportCompileError(kSyntaxError);
      return;
    }
    // Read whole: a length beyond 16 bits must not wrap round to a small one.
    auto length = core::ParseIntPrefix(std::string_view(rest).substr(1, close - 1));
    // An oversized length is reported and then cut, so the rest of the declaration can still be
    // processed with a size that fits its field.
    if (length.value > kMaxStringLength) {
      ReportCompileError(kStringTooLong);
      length.value = kMaxStringLength;
    }
    if (length.value < 0) {
      ReportCompileError(kSyntaxError);
      length.value = kDefaultStringLength;
    }
    default_string_length_ = int16_t(length.value);
    rest = std::string(platform::Trim(std::string_view(rest).substr(close + 1)));
  }
  std::string after_dynamic;
  // Accepts the word after a type as well: "INT DYNAMIC A(100)" declares a dynamic array of int16,
  // and "DYNAMIC A(100)" one of doubles.
  if (!dynamic && MatchKeyword(rest, "DYNAMIC", &after_dynamic)) {
    dynamic = true;
    rest = after_dynamic;
  }
  // FindOrAddVariableIn reads this member for new names. It goes back to double at the end,
  // because a variable first met outside a declaration is a double unless its name ends in a
  // dollar sign.
  declared_type_ = type;
  do {
    std::string item = NextArgumentChecked(rest);
    if (item.empty()) {
      ReportCompileError(kSyntaxError);
      // In a do loop this goes to the test at the bottom, so an empty list is reported once and
      // ends there.
      continue;
    }
    int dimensions = 0;
    dimension_scratch_ = {};
    size_t open = item.find('(');
    if (open != std::string::npos) {
      std::string_view inside = std::string_view(item).substr(open + 1);
      if (!inside.empty() && inside.back() == ')') inside.remove_suffix(1);
      std::string sizes(inside);
      while (!sizes.empty()) {
        std::string size_text = NextArgumentChecked(sizes);
        auto size = core::ParseIntPrefix(size_text);
        // Sizes outside 1 to 32,767 (a dimension is an int16) and a fifth dimension have
        // no room in the format.
        if (size.error_pos != 0 || size.value < 1 || size.value > INT16_MAX || dimensions >= 4) {
          ReportCompileError(kBadDimension);
          break;
        }
        dimension_scratch_[size_t(dimensions++)] = int16_t(size.value);
      }
      if (dimensions == 0) ReportCompileError(kBadDimension);
    }
    // A name without dimensions is an ordinary variable even in a DYNAMIC list.
    FindOrAddVariable(item, dimensions, dynamic && dimensions > 0);
  } while (!rest.empty());
  declared_type_ = kTypeDouble;
}

// ---- Variables and routines ----

bool Bcomp::Visible(const std::string& owner, const std::string& context) {
  // The owner's context or one nested in it (".P" sees into ".P.Q", not into ".PQ").
  return owner.empty() || owner == context ||
         (context.size() > owner.size() && context.compare(0, owner.size(), owner) == 0 &&
          context[owner.size()] == '.');
}

bool Bcomp::Visible(const std::string& owner) const {
  return Visible(owner, contexts_.back().Name);
}

// Looks without creating: an unknown name gives -1 and takes no storage.
int32_t Bcomp::FindVariable(std::string_view name) {
  return LookUpVariable(CutAtParenthesis(platform::Trim(name)), contexts_.back().Name);
}

int32_t Bcomp::FindOrAddVariable(std::string_view name, int dimension_count, bool dynamic) {
  return FindOrAddVariableIn(name, dimension_count, dynamic, contexts_.back().Name);
}

int32_t Bcomp::FindOrAddVariableIn(std::string_view name_text, int dimension_count, bool dynamic,
                                   const std::string& context) {
  std::string_view name = CutAtParenthesis(platform::Trim(name_text));
  // A name found was checked when it was first met.
  int32_t existing = LookUpVariable(name, context);
  // The existing variable comes back unchanged, so the type and dimensions of a repeated
  // declaration have no effect on it.
  if (existing >= 0) return existing;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name.front())) {
    // After an error the variable is still added, so callers can use the returned index without a
    // test; error_ makes the compilation fail.
    ReportCompileError(kSyntaxError);
  } else {
    for (char c : name.substr(1)) {
      if (!letter(c) && !(c >= '0' && c <= '9') && c != '$') ReportCompileError(kSyntaxError);
    }
  }
  if (name.size() > kMaxNameLength) ReportCompileError(kNameTooLong);

  tvar v;
  v.Name = std::string(name);
  v.Owner = context;
  v.FromScript = true;
  v.DimensionCount = uint8_t(dimension_count);
  int64_t elements = 1;
  for (int d = 0; d < dimension_count && d < 4; ++d) {
    v.Dimensions[size_t(d)] = dimension_scratch_[size_t(d)];
    elements = std::min<int64_t>(elements * std::max<int16_t>(v.Dimensions[size_t(d)], 0),
                                 int64_t(1) << 40);
  }
  if (EndsWithDollar(name) || declared_type_ == kTypeString) {
    v.Type = kTypeString;
    // One byte more than the text for the length: STRING[20] gives 21, and the default of 250
    // gives 251.
    v.ElementSize = uint8_t(default_string_length_ + 1);
  } else {
    v.Type = declared_type_;
    v.ElementSize = TypeWidth(declared_type_);
  }
  // The variable starts where the previous one ended. The clamp keeps the cast in range; an area
  // that large has already been reported as an error.
  v.Offset = int16_t(std::min<int32_t>(area_used_, INT16_MAX));
  int64_t bytes = int64_t(v.ElementSize) * elements;
  if (dynamic) {
    v.Dynamic = true;
    // The block size travels as an int32 operand.
    if (bytes > INT32_MAX) ReportCompileError(kAreaTooLarge);
    v.DynamicBlockSize = int32_t(std::min<int64_t>(bytes, INT32_MAX));
    // The area holds just a 4-byte reference, while the size of the elements goes into
    // DynamicBlockSize. A dynamic array therefore hardly counts towards the area limit.
    bytes = 4;
  }
  area_used_ = int32_t(std::min<int64_t>(area_used_ + bytes, INT32_MAX));
  if (area_used_ > kVariableAreaLimit) ReportCompileError(kAreaTooLarge);
  variables_.push_back(std::move(v));
  int32_t index = int32_t(variables_.size()) - 1;
  IndexVariable(index);
  return index;
}

int32_t Bcomp::FindRoutine(bool functions, std::string_view name) const {
  const std::vector<subp>& list = functions ? functions_ : procedures_;
  const auto& index = routine_index_[functions ? 1 : 0];
  // A table of name lengths in use turns most words away before the map is searched.
  if (name.size() >= routine_name_lengths_.size() || !routine_name_lengths_[name.size()]) return -1;
  auto it = index.find(name);
  if (it == index.end()) return -1;
  // The one of the innermost context that sees it; the earlier one on a tie.
  int32_t best = -1;
  for (int32_t i : it->second) {
    const subp& r = list[size_t(i)];
    if (!Visible(r.Owner)) continue;
    // The visible owners are all the current context or prefixes of it, so the longest one is the
    // innermost.
    if (best < 0 || r.Owner.size() > list[size_t(best)].Owner.size()) best = i;
  }
  return best;
}

// ---- Emission ----

void Bcomp::EmitWord(int16_t w) {
  uint8_t b[2];
  PutI16(b, w);
  code_.insert(code_.end(), b, b + 2);
}

void Bcomp::EmitDouble(double x) {
  uint8_t b[8];
  PutF64(b, x);
  code_.insert(code_.end(), b, b + 8);
}

// The offset counts from the operand's own address, not from the next instruction: the operand at
// 3 with target 7 holds 4. PatchJumpOffset uses the same rule.
void Bcomp::EmitJumpOffset(int32_t target) {
  int32_t operand = Here();
  uint8_t b[4];
  PutI32(b, target - operand);
  code_.insert(code_.end(), b, b + 4);
}

// Returns the operand's address for a later patch; callers pass 0 as target when it is not known
// yet.
int32_t Bcomp::EmitJump(uint8_t op, int32_t target) {
  EmitByte(op);
  int32_t operand = Here();
  EmitJumpOffset(target);
  return operand;
}

// Overwrites the four bytes in place, so no address moves and operands already noted stay valid.
void Bcomp::PatchJumpOffset(int32_t operand, int32_t target) {
  PutI32(code_.data() + operand, target - operand);
}

// Emits the pool offset of a counted string and appends the string. With 10 bytes in the pool,
// "ABC" gets offset 10 and the pool grows to 14. Equal texts are not shared; every call adds its
// own copy.
void Bcomp::EmitStringConst(std::string_view text) {
  text = text.substr(0, std::min<size_t>(text.size(), 255));
  // An offset or a pool size beyond 16 bits would wrap in the compiled file.
  if (int32_t(pool_.size()) + int32_t(text.size()) + 1 > kStringPoolLimit) {
    ReportCompileError(kTooManyStrings);
    EmitWord(0);
    return;
  }
  EmitWord(int16_t(pool_.size()));
  pool_.push_back(uint8_t(text.size()));
  pool_.insert(pool_.end(), text.begin(), text.end());
}

void Bcomp::EmitLoadConst(double value) {
  EmitByte(LOAD_CONST);
  EmitDouble(value);
}

// Opcode, type, element size and a 2-byte offset. The variable's storage must therefore be settled
// before code refers to it, as these values are not patched afterwards.
void Bcomp::EmitVariableOp(uint8_t op, const tvar& v) {
  EmitByte(op);
  EmitByte(v.Type);
  EmitByte(v.ElementSize);
  EmitWord(v.Offset);
}

void Bcomp::EmitBlockSize(int32_t size) {
  uint32_t s = uint32_t(size);
  // The low half goes first: 100,000 is hexadecimal 186A0 and becomes the words 86A0 and 1. The
  // casts through uint16_t keep the bits when a half exceeds the positive int16 range.
  EmitWord(int16_t(uint16_t(s & 0xFFFF)));
  EmitWord(int16_t(uint16_t(s >> 16)));
}

}  // namespace vorn::script
