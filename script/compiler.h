#pragma once
// The script compiler: turns a session script (".ord", ".orc") into a compiled script
// file (".cod") for the task machine. One object holds the tables of built-in
// routines that the tasks register, the tables of the script being compiled (user
// routines, variables, contexts) and the code generator; nothing is process-wide, so
// each owner (the portable client, a test, a tool) makes its own compiler and hands it
// to its tasks (tskdat2::Compiler). One compilation runs at a time per object.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/winpath.h"
#include "script/builtin_dispatch.h"
#include "script/codfile.h"
#include "script/compiler_interface.h"
#include "script/compiler_text.h"

namespace vorn::script {

// Hashing of the short names the compiler looks up (FNV-1a), searchable with a
// string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return size_t(h);
  }
};

// One built-in routine as the compiler knows it.
struct stsubp {
  std::string Name;       // registered name, at most 50 characters, matched as a keyword
  std::string Signature;  // one letter per argument, at most 7
  int16_t Code = 0;       // the routine's code within its kind
};

// The three lists of built-in routines (procedures, numeric functions, string
// functions) in registration order, with the keyword lookup the compiler makes of
// them: the first routine in registration order whose name begins a text as a keyword.
class BuiltinRoutineTable {
 public:
  void Clear();
  // The 24 routines of the base set (10 procedures, 6 numeric, 8 string functions).
  void RegisterBaseBuiltins();
  // Appends a routine; the name is cut to 50 characters and the signature to 7.
  void Add(BuiltinKind kind, int16_t code, std::string_view name, std::string_view signature);
  const std::vector<stsubp>& Routines(BuiltinKind kind) const { return lists_[int(kind)]; }
  // Position (from 0) of the first routine of the list whose name begins `text` as a
  // keyword (PRINT and FPRINT, positions 0 and 1 of the procedures, need no blank
  // after them); -1 when none. `rest` gets the text after the name, trimmed.
  int Match(BuiltinKind kind, std::string_view text, std::string* rest) const {
    // Most texts tried are no built-in's: a quick look at the leading word's first
    // letter and length settles them.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '(' && text[end] != '[') ++end;
    size_t n = end - i;
    char first = n > 0 ? text[i] : ' ';
    if (first >= 'a' && first <= 'z') first = char(first - 'a' + 'A');
    size_t k = size_t(kind);
    bool maybe = (n > 0 && n < 64 && (shapes_[k][uint8_t(first) & 0x7F] >> n & 1) != 0) ||
                 !odd_[k].empty() ||
                 (kind == BuiltinKind::kProcedure && (first == 'P' || first == 'F'));
    return maybe ? MatchFully(kind, text, rest) : -1;
  }

  // List positions the compiler relies on.
  static constexpr int kFprintPosition = 0;
  static constexpr int kPrintPosition = 1;
  static constexpr int kWritePosition = 3;
  static constexpr int kNumericReadPosition = 0;
  static constexpr int kStringReadPosition = 3;

 private:
  int MatchFully(BuiltinKind kind, std::string_view text, std::string* rest) const;

  std::array<std::vector<stsubp>, 3> lists_;
  // First position of each name that holds no blank, "(" or "["; the others are
  // tried one by one (`odd_`).
  std::array<std::unordered_map<std::string, int, TextHash, std::equal_to<>>, 3> first_;
  std::array<std::vector<int>, 3> odd_;
  // Per list, the (first character, length) pairs of the mapped names: a word that
  // matches none is looked up no further.
  std::array<std::array<uint64_t, 128>, 3> shapes_{};
};

// One user routine (PROCEDURE or FUNCTION).
struct subp {
  std::string Name;
  std::array<std::string, 7> ParameterNames;
  std::string Signature;  // per parameter: "C", "N" by value, "c", "n" by reference
  std::array<int32_t, 7> ParameterVariables{};  // indices in the variable list
  int32_t CodeAddress = 0;                      // address of the routine's leading JUMP
  std::string Owner;                            // context in which it was defined
  std::string Context;                          // Owner + "." + Name: its own context
};

// One variable.
struct tvar {
  std::string Name;
  std::string Owner;  // the declaring context; empty for a global variable
  uint8_t DimensionCount = 0;
  std::array<int16_t, 4> Dimensions{};
  uint8_t ElementSize = 0;
  uint8_t Type = 0;
  int32_t DynamicBlockSize = 0;  // bytes of a DYNAMIC array's block; 0 otherwise
  int16_t Offset = 0;            // in the variable area; negative: the task's value array
  bool Dynamic = false;
  bool FromScript = false;  // met or declared by a compilation (not predeclared)
};

class Bcomp final : public ScriptCompiler {
 public:
  Bcomp();

  // ---- ScriptCompiler ----
  void ResetCompilerTables() override;
  void AddBuiltinProcedure(int16_t code, std::string_view name,
                           std::string_view signature) override;
  void AddNumericFunction(int16_t code, std::string_view name, std::string_view signature) override;
  void AddStringFunction(int16_t code, std::string_view name, std::string_view signature) override;
  // The lists of the base set and these names are built once per process (per distinct
  // list of names) and shared by every compiler that registers the same names.
  void AddBuiltins(std::span<const BuiltinName> names) override;
  void DeclareScriptVariable(std::string_view name, uint8_t dimension_count, int16_t first_size,
                             int16_t second_size, int16_t third_size, uint8_t type,
                             int16_t offset) override;
  // Compiles the source file into base + ".cod" (no file is left when the compilation
  // fails; failures to write it raise the file layer's exceptions). Names are resolved through the
  // data folders; USES files are looked for beside the including script, inside the data folders
  // (or inside the script's own folder when none are set). `restore_focus` has no meaning here
  // (there is no window focus to give back).
  [[nodiscard]] bool CompileScript(bool restore_focus, const std::string& source_name,
                                   int16_t& variable_area_size) override;
  std::string LastScriptError() const override { return last_error_; }
  int16_t LastScriptErrorLine() const override { return last_error_line_; }

  // Compiles source bytes held in memory exactly as CompileScript compiles a file,
  // without touching any file but the USES files, which are looked for in
  // `include_folder` (a USES line fails when it is empty). True on success, `out`
  // then holding the compiled script.
  bool CompileText(std::string_view source, CompiledScript& out,
                   const std::string& include_folder = {});

  // Where a message or a line of code comes from, for a reader of the source: `file` is
  // empty for the script itself and the name its USES line gives for an included file;
  // `line` counts every line of that file from 1, USES lines too (LastScriptErrorLine
  // counts the compiled lines only).
  struct SourcePlace {
    std::string file;
    int32_t line = 0;
    bool operator==(const SourcePlace&) const = default;
  };
  struct CompileMessage {
    SourcePlace place;
    std::string text;  // as LastScriptError gives it
  };
  // Every message of the last compilation, in order.
  const std::vector<CompileMessage>& Messages() const { return messages_; }
  // The place of the source line whose code holds `address` in the last compilation's
  // code (line 0 when none does).
  SourcePlace PlaceOfAddress(int32_t address) const;

  const BuiltinRoutineTable& Builtins() const { return *builtins_; }
  const std::vector<tvar>& Variables() const { return variables_; }
  std::vector<VariableExtent> VariableExtents() const override;
  const std::vector<subp>& UserProcedures() const { return procedures_; }
  const std::vector<subp>& UserFunctions() const { return functions_; }
  // Bytes of the variable area the last compilation allocated.
  int32_t VariableAreaUsed() const { return area_used_; }

 private:
  struct tctx {
    std::string Name;            // empty for the main program
    int32_t JumpOperand = 0;     // operand of the context's leading JUMP (3: the entry jump)
    int32_t FunctionIndex = -1;  // the FUNCTION this context defines, if it is one
    // Variables already found from this context: a later variable never hides an
    // earlier one, so a found one stays the answer.
    std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> Found;
  };
  struct ForEntry {
    int32_t LoopTop = 0;
    int32_t Variable = 0;
  };
  struct Label {
    int32_t Address = 0;
    int32_t Line = 0;
  };
  struct JumpReference {
    int32_t Operand = 0;
    int32_t Line = 0;
  };
  // Where the source of USES lines is looked for.
  struct IncludeSource {
    const platform::PathResolver* resolver = nullptr;
    std::string folder;  // UTF-8, the including script's folder
  };
  // A variable reference as written: name and subscripts.
  struct VariableText {
    std::string Name;
    std::vector<std::string> Subscripts;
    bool Parenthesised = false;  // "(" follows the name (also for "()")
  };
  enum class OleContext { kString = 1, kNumeric = 2, kAssignment = 3, kStatement = 4 };

  // ---- Driver (compiler.cpp) ----
  void BeginCompilation();
  bool CompileSourceBytes(std::string_view source, const IncludeSource& include);
  bool CompileInclude(std::string_view include_line, const IncludeSource& include);
  void FinishCompilation(CompiledScript& out);
  void CompileLine(std::string_view line);
  static void NormalizeSourceLine(std::string_view line, std::string& out);
  void CompileStatement(std::string_view statement);
  void CompileCallOrAssignment(std::string_view statement, std::string& rest);
  // The SWITCH case rewrite of a statement into `rewritten` (left empty when the
  // statement stays as it is); false after an error.
  bool RewriteCaseLine(std::string_view statement, std::string& rewritten);
  void ReportCompileError(const std::string& message);

  // ---- Statements (compiler.cpp) ----
  void DefineRoutine(std::string_view rest, bool is_function);
  void EndRoutine(bool is_endfunc);
  void CompileExit();
  void CompileFor(std::string_view rest);
  void CompileNext();
  void CompileIf(std::string_view rest);
  void CompileElse(std::string_view rest);
  void CompileEndif(std::string_view rest);
  void CompileWhile(std::string_view rest);
  void CompileLoop(std::string_view rest);
  void CompileWend(std::string_view rest);
  void CompileDo(std::string_view rest);
  void CompileUntil(std::string_view rest);
  void CompileSwitch(std::string_view rest);
  void CompileEndSwitch();
  // A keyword that stands alone: text after it is a syntax error (reported, and the
  // statement compiled all the same).
  void RequireNothingAfter(std::string_view rest);
  void CompileGoto(std::string_view rest, bool gosub);
  void CompileDeclaration(std::string_view rest, uint8_t type, bool dynamic, bool is_string);
  void EmitResultLoad(int32_t function_index);
  int32_t ResultVariable(int32_t function_index);

  // ---- Variables and routines (compiler.cpp) ----
  int32_t FindOrAddVariable(std::string_view name, int dimension_count, bool dynamic);
  int32_t FindOrAddVariableIn(std::string_view name, int dimension_count, bool dynamic,
                              const std::string& context);
  int32_t FindVariable(std::string_view name);
  int32_t FindRoutine(bool functions, std::string_view name) const;
  bool Visible(const std::string& owner) const;
  static bool Visible(const std::string& owner, const std::string& context);
  bool IsNil(int32_t variable) const { return variable >= 0 && variable < nil_count_; }
  void RebuildVariableIndex();
  void IndexVariable(int32_t index);
  int32_t LookUpVariable(std::string_view name, const std::string& context);

  // ---- Emission (compiler.cpp) ----
  int32_t Here() const { return int32_t(code_.size()); }
  void EmitByte(uint8_t b) { code_.push_back(b); }
  void EmitWord(int16_t w);
  void EmitDouble(double x);
  void EmitJumpOffset(int32_t target);
  int32_t EmitJump(uint8_t op, int32_t target);  // returns the operand's address
  void PatchJumpOffset(int32_t operand, int32_t target);
  void EmitStringConst(std::string_view text);
  void EmitLoadConst(double value);
  void EmitVariableOp(uint8_t op, const tvar& v);
  void EmitBlockSize(int32_t size);

  // ---- Expressions (compiler_expr.cpp) ----
  void CompileNumericExpression(std::string_view text);
  bool CompileNumericCall(std::string_view text);
  void CompileNumericName(std::string_view name);
  void CompileStringExpression(std::string_view text);
  void CompileConditionText(std::string_view text);
  void CompileCondition(ConditionView text);
  int ExpressionKind(std::string_view text);
  int CompareKind(std::string_view left, std::string_view right);
  void CompileTwoOperands(std::string_view left, std::string_view right, bool numeric);
  void CompilePower(std::string_view left, std::string_view right);
  VariableText ParseVariableText(std::string_view text);
  void CompileVariableRead(std::string_view text, bool numeric);
  void EmitIndexCode(const tvar& v);
  bool CompileElementOffset(std::string_view text);
  void CompileAssignment(std::string_view statement);
  void CompileBuiltinCall(BuiltinKind kind, int position, std::string_view rest);
  void CompilePrint(bool print, std::string_view rest);
  void CompileUserCall(int32_t routine, bool is_function, std::string_view rest, bool keep_result);
  // A call of a user routine whose name begins `text` (FindProcedure / FindFunction,
  // then the keyword test); false when there is none. `numeric_only` skips functions
  // whose name ends in "$".
  bool MatchUserCall(std::string_view text, bool functions, bool numeric_only, bool keep_result);
  bool CompileOleMember(std::string_view text, OleContext context);
  bool CompilePropertyTarget(std::string_view text, std::string* property);
  // A dotted property read (GETORDPROPERTY or GETSTRPROPERTY as `dispatch`); false when
  // the text is no property path.
  bool CompilePropertyRead(std::string_view text, uint8_t dispatch);
  void EmitPropertyCall(std::string_view property, uint8_t dispatch);
  void CompileOlePart(std::string_view part, bool is_member, uint8_t dispatch);
  std::string NextArgumentChecked(std::string& list);
  bool CheckStringArgument(std::string_view argument);
  bool CheckNumericArgument(std::string_view argument);

  // ---- Tables ----
  // The lists in use: shared ones are never changed; an Add first copies them into
  // `own_builtins_`, which this compiler alone holds and changes.
  std::shared_ptr<const BuiltinRoutineTable> builtins_;
  std::shared_ptr<BuiltinRoutineTable> own_builtins_;
  BuiltinRoutineTable& MutableBuiltins();
  std::vector<subp> procedures_;
  std::vector<subp> functions_;
  // Positions of each routine name in procedures_ and functions_.
  std::array<std::unordered_map<std::string, std::vector<int32_t>, TextHash, std::equal_to<>>, 2>
      routine_index_;
  // The lengths routine names have (most texts tried as names are no routine's).
  std::array<bool, 51> routine_name_lengths_{};
  std::vector<tvar> variables_;
  // First variable of each owner + "\x01" + name.
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> variable_index_;
  mutable std::string lookup_key_;
  int32_t nil_count_ = 0;
  std::vector<tctx> contexts_;

  // ---- Compile state ----
  std::vector<uint8_t> code_;  // code address a at index a
  std::vector<uint8_t> pool_;
  int32_t area_used_ = 0;
  uint8_t declared_type_ = 0;
  int16_t default_string_length_ = 250;
  std::array<int16_t, 4> dimension_scratch_{};
  std::vector<ForEntry> for_stack_;
  std::vector<int32_t> while_stack_;
  std::vector<int32_t> if_stack_;
  std::vector<int32_t> do_stack_;
  std::vector<std::string> switch_stack_;
  bool in_switch_ = false;
  std::vector<Label> labels_;
  std::vector<JumpReference> references_;
  int32_t line_ = 1;
  std::string line_buffer_;         // the statement of the line being compiled
  ConditionText condition_buffer_;  // the condition being compiled, rewritten
  int32_t last_rewritten_line_ = 0;
  int32_t main_start_ = 7;
  bool error_ = false;
  std::string last_error_;
  int16_t last_error_line_ = 0;
  // The places of messages and code.
  SourcePlace place_;  // of the line being compiled
  std::vector<CompileMessage> messages_;
  struct LineStart {
    int32_t address;  // where the line's code begins; lines without code share the next's
    SourcePlace place;
  };
  std::vector<LineStart> line_starts_;  // in code order
};

}  // namespace vorn::script
