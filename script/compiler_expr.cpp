// The expression half of the compiler: numeric and string expressions, conditions,
// variable and array accesses, assignments, calls of built-in and user routines and
// the dotted object syntax.
#include <algorithm>
#include <numbers>

#include "core/convert.h"
#include "script/compiler.h"
#include "script/compiler_messages.h"
#include "script/opcodes.h"

namespace vorn::script {
namespace {

// ExpressionKind answers 0 for a number, one of these two values, or the Type of a variable.
// Callers test for these two and treat every other answer as numeric.
constexpr int kStringKind = 1;
constexpr int kEitherKind = 99;  // READ: a numeric and a string function of one name

// A function that compiles to one machine instruction working on A, with no argument slots and no
// CALL_BUILTIN.
struct Intrinsic {
  std::string_view name;
  uint8_t op;
};
constexpr Intrinsic kIntrinsics[] = {{"LOG", LN},  {"SIN", SIN}, {"COS", COS}, {"TAN", TAN},
                                     {"EXP", EXP}, {"ABS", ABS}, {"ATN", ATN}, {"INT", INT}};

// The letters tested first are the initials of the names in kIntrinsics, so a new entry with
// another initial must be added there too or it is not found. The name has to fill the text or be
// followed directly by "(": SIN(X) matches, while SINE or SIN (X) goes on to the later rules.
const Intrinsic* MatchIntrinsic(std::string_view text) {
  if (text.size() < 3 || std::string_view("LSCTEAI").find(text.front()) == std::string_view::npos)
    return nullptr;
  for (const Intrinsic& i : kIntrinsics) {
    if (text.starts_with(i.name) && (text.size() == i.name.size() || text[i.name.size()] == '('))
      return &i;
  }
  return nullptr;
}

// Indexed by the level SplitOperator gives: 1 to 4 are the operators with an instruction of their
// own. Level 0 means no operator, and level 5 is the power, which CompilePower expands, so neither
// may be looked up here.
constexpr uint8_t kLevelOps[] = {NOP, ADD, SUB, MUL, DIV};

// Dispatch codes of the object syntax (object members, component properties).
constexpr uint8_t kGetOrdProperty = 151;  // numeric function 51
// The code carries the routine's kind: a procedure keeps its number, a numeric function is raised
// by 100 (51 becomes 151) and a string function by 200 (21 becomes 221).
constexpr uint8_t kGetStrProperty = 221;  // string function 21
constexpr uint8_t kSetStrProperty = 31;
constexpr uint8_t kSetOrdProperty = 32;
constexpr uint8_t kOleObjectMember = 172;  // numeric function 72: no registered name
constexpr uint8_t kOleStringMember = 227;  // string function 27, DISPINVOKE
constexpr uint8_t kOleSetMember = 75;      // procedure 75: no registered name
constexpr uint8_t kOleCallMember = 76;     // procedure 76: no registered name
// WRITE with a string fourth argument goes to the procedure "!!!!!!".
constexpr uint8_t kWriteStringCode = 7;

// A component property has no declared type, so ExpressionKind tells its kind from the spelling.
// Each entry is searched for anywhere in the dotted text: BTN.CAPTION counts as a string,
// BTN.WIDTH as a number.
constexpr std::string_view kStringProperties[] = {
    ".EDITMASK",  ".NAME",    ".DISPLAYNAME", ".DISPLAYLABEL", ".FIELDNAME",
    ".DATAFIELD", ".CAPTION", ".TITLE",       ".TEXT",         ".HINT"};

// Gives the name part of a call or an array element, or the whole text when it holds no
// parenthesis, so callers can use it on a bare name as well.
std::string_view CutAtParenthesis(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && text[p] != '(') ++p;
  return text.substr(0, p);
}

// A user function's result kind is carried by its name alone: with a final "$" it returns a
// string, without it a number.
bool EndsWithDollar(std::string_view name) {
  return !name.empty() && name.back() == '$';
}

// The argument list of a call: "(" ... ")" without the outer parentheses.
bool CallArguments(std::string_view rest, std::string& list) {
  rest = platform::Trim(rest);
  // The length test keeps a lone "(" or ")" from being cut below zero length. False comes with an
  // empty list, which callers accept for a routine that has no parameters, so such a routine may
  // be called without parentheses.
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') {
    list.clear();
    return false;
  }
  list = std::string(rest.substr(1, rest.size() - 2));
  return true;
}

// The inside of a name's parentheses: what follows its first "(", less a final ")".
std::string_view InsideParentheses(std::string_view text, size_t open) {
  // `open` is the index of the "(" in the text. A missing final ")" is tolerated here; the list is
  // then taken up to the end of the text.
  std::string_view inside = text.substr(open + 1);
  if (!inside.empty() && inside.back() == ')') inside.remove_suffix(1);
  return inside;
}

// The token's distance from kTokenNe is the index, so both tables must follow the order of the
// tokens from kTokenNe to kTokenEq, and those tokens must stay consecutive. A token outside that
// range would read past the tables.
uint8_t ComparisonOp(char16_t token, bool strings) {
  static constexpr uint8_t kNumeric[] = {CMP_NE, CMP_GE, CMP_LE, CMP_GT, CMP_LT, CMP_EQ};
  static constexpr uint8_t kStrings[] = {STR_NE, STR_GE, STR_LE, STR_GT, STR_LT, STR_EQ};
  size_t i = size_t(token - kTokenNe);
  return strings ? kStrings[i] : kNumeric[i];
}

// A numeric constant: the whole text read by ParseFloatLocale. Text that cannot begin
// one (a name, a literal) is not handed to it.
bool NumericConstant(std::string_view text, double* value) {
  // `value` may be null when the caller asks just whether the text is a constant, as
  // ExpressionKind does.
  char c = text.empty() ? ' ' : text.front();
  if (!(c >= '0' && c <= '9') && c != '.' && c != '+' && c != '-' &&
      c != core::Separators().decimal)
    return false;
  // Digits alone read as ParseFloatLocale reads them.
  if (text.size() <= 15 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    // At 15 digits or fewer each step is a whole number below 2^53, so the double holds it
    // exactly: "250" goes 2, 25, 250. With more digits this sum could round differently from the
    // library's conversion, which is why the length is limited.
    double v = 0;
    for (char d : text) v = v * 10 + (d - '0');
    if (value) *value = v;
    return true;
  }
  auto parsed = core::ParseFloatLocale(text);
  // An error position of 0 is taken to mean that the whole text was read; a number followed by
  // other characters is no constant and goes on to the later rules.
  if (parsed.error_pos != 0) return false;
  if (value) *value = parsed.value;
  return true;
}

// A bare name (a letter or "_", then letters, digits, "_", "$"): none of the rules
// that look for quotes, parentheses, operators, dots or a constant can apply to it.
bool IsSimpleName(std::string_view text) {
  // Lower-case letters fail the test. That is harmless: a negative answer just sends the text
  // through the full set of rules, while a wrong positive one would skip rules that apply.
  if (text.empty() || !((text[0] >= 'A' && text[0] <= 'Z') || text[0] == '_')) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
  }
  return true;
}

// Whatever is neither OR nor AND becomes XOR, so callers must pass a token that SplitCondition
// found between kTokenOr and kTokenXor.
uint8_t LogicOp(char16_t token) {
  return token == kTokenOr ? OR : token == kTokenAnd ? AND : XOR;
}

}  // namespace

// Takes the next argument off the front of `list`, which gets shorter; the loops that run until
// the list is empty depend on that. An unclosed parenthesis is reported, but the argument is still
// returned so that compilation goes on.
std::string Bcomp::NextArgumentChecked(std::string& list) {
  bool open = false;
  std::string argument = NextArgument(list, &open);
  if (open) ReportCompileError(kMissingParenthesis);
  return argument;
}

// An argument that fails its check is not compiled: its message is the one kept.
bool Bcomp::CheckStringArgument(std::string_view argument) {
  if (argument.empty()) {
    ReportCompileError(kStringArgumentMissing);
    return false;
  }
  int k = ExpressionKind(argument);
  // READ passes this check and the numeric one alike, because it exists as a numeric and as a
  // string function and the expression compiler called next picks the matching one.
  if (k != kStringKind && k != kEitherKind) {
    ReportCompileError(kStringArgumentBad);
    return false;
  }
  return true;
}

bool Bcomp::CheckNumericArgument(std::string_view argument) {
  if (argument.empty()) {
    ReportCompileError(kNumericArgumentMissing);
    return false;
  }
  // Only a definite string is refused. READ and variables of every type but string pass as
  // numeric.
  if (ExpressionKind(argument) == kStringKind) {
    ReportCompileError(kNumericArgumentBad);
    return false;
  }
  return true;
}

// ---- Kinds ----

int Bcomp::ExpressionKind(std::string_view text) {
  // Tells the kind of an expression without emitting code. The rules are tried in an order that
  // has to agree with CompileNumericExpression and CompileStringExpression, otherwise a text would
  // be judged by one rule and compiled by another. Empty text counts as numeric. The call is not
  // free of effects: a name that no rule claims goes through FindOrAddVariable.
  std::string_view t = platform::Trim(text);
  if (t.empty()) return 0;
  bool simple = IsSimpleName(t);
  if (!simple && HasTopLevelQuote(t)) return kStringKind;
  if (!simple && ParenthesisedWithoutInner(t)) return ExpressionKind(t.substr(1, t.size() - 2));
  // A leading sign settles the kind, as there is no signed string form. This has to precede the
  // operator split, which would otherwise see the sign at the start of the text.
  if (t.front() == '+' || t.front() == '-') return 0;
  OperatorSplit split = simple ? OperatorSplit{} : SplitOperator(t);
  if (split.level != 0) {
    // The left operand decides. The right one is looked at only when the left is READ: READ + A$
    // is a string, READ + READ is a string too, and READ + 1 is a number.
    int left = ExpressionKind(t.substr(0, split.pos));
    if (left == kStringKind) return kStringKind;
    if (left == kEitherKind) {
      int right = ExpressionKind(t.substr(split.pos + 1));
      if (right == kStringKind || right == kEitherKind) return kStringKind;
    }
    return 0;
  }
  if (!simple && ParenthesisedBalanced(t)) return ExpressionKind(t.substr(1, t.size() - 2));
  if (MatchIntrinsic(t)) return 0;
  int position = builtins_->Match(BuiltinKind::kNumericFunction, t, nullptr);
  // READ is recognised by its position in the list, not by its name, so the base routines must be
  // registered first and keep their order.
  if (position >= 0) return position == BuiltinRoutineTable::kNumericReadPosition ? kEitherKind : 0;
  // FindRoutine looks up the name as far as the "("; the keyword test then confirms that the text
  // really begins with it as a call.
  int32_t function = FindRoutine(true, CutAtParenthesis(t));
  if (function >= 0 && MatchKeyword(t, functions_[size_t(function)].Name, nullptr)) {
    return EndsWithDollar(functions_[size_t(function)].Name) ? kStringKind : 0;
  }
  position = builtins_->Match(BuiltinKind::kStringFunction, t, nullptr);
  if (position >= 0) {
    return position == BuiltinRoutineTable::kStringReadPosition ? kEitherKind : kStringKind;
  }
  // The index is used unchecked, so FindOrAddVariable must give a valid one even for a name it has
  // to report as an error.
  if (simple) return variables_[size_t(FindOrAddVariable(t, 0, false))].Type;
  size_t dot = FirstDot(t);
  if (dot != std::string_view::npos) {
    // FindVariable is used instead of FindOrAddVariable because the text may still be a constant:
    // for 1.5 the root would be "1", and no variable of that name may come into being. A member of
    // an object variable counts as a string, so PRINT, for example, asks for its text.
    int32_t root = FindVariable(t.substr(0, dot));
    if (root >= 0 && variables_[size_t(root)].Type == kTypeObject) return kStringKind;
  }
  if (NumericConstant(t, nullptr)) return 0;
  // An array element has the type of its array: for A$(3) the variable A$ is asked. Dotted names
  // skip this, since the component's variable says nothing about the property's type.
  std::string_view name = CutAtParenthesis(t);
  if (name.find('.') == std::string_view::npos) {
    return variables_[size_t(FindOrAddVariable(name, 0, false))].Type;
  }
  for (std::string_view property : kStringProperties) {
    if (t.find(property) != std::string_view::npos) return kStringKind;
  }
  return 0;
}

int Bcomp::CompareKind(std::string_view left, std::string_view right) {
  // The left operand picks the comparison, the right one just resolves READ: READ = A$ compares
  // strings, READ = 5 compares numbers. With a numeric left side and a string on the right the
  // result is numeric, and compiling the right side then reports the mismatch.
  int l = ExpressionKind(left);
  if (l == kStringKind) return 1;
  if (l == kEitherKind) {
    int r = ExpressionKind(right);
    if (r == kStringKind || r == kEitherKind) return 1;
  }
  return 0;
}

// ---- Expressions ----

void Bcomp::CompileTwoOperands(std::string_view left, std::string_view right, bool numeric) {
  // Leaves the left operand in A and the right one in B, or in S and S2 for strings. The left
  // value waits on the stack because computing the right one may use all registers. For 7 - 2: A =
  // 7 is pushed, A = 2 moves to B, 7 is popped into A, and SUB then sees 7 and 2 in the right
  // order.
  if (numeric) {
    CompileNumericExpression(left);
    EmitByte(PUSH);
    CompileNumericExpression(right);
    EmitByte(MOVE_AB);
    EmitByte(POP);
  } else {
    CompileStringExpression(left);
    EmitByte(PUSH_STR);
    CompileStringExpression(right);
    EmitByte(MOVE_SS2);
    EmitByte(POP_STR);
  }
}

// a ^ b. A positive base keeps exp(b × ln a); a zero base gives 0 for a positive
// exponent and 1 otherwise; a negative base gives |a|^b × cos(πb), which is the
// signed power for a whole exponent. Only the machine's own instructions are used.
void Bcomp::CompilePower(std::string_view left, std::string_view right) {
  CompileTwoOperands(left, right, true);  // A = a, B = b
  // The target 0 is a placeholder: EmitJump returns the address of the operand, which is patched
  // when the place to jump to is known. Every jump emitted here needs its patch before the method
  // ends.
  int32_t not_positive = EmitJump(JUMP_IF_NOT_POS, 0);
  // For 2 ^ 3: ln 2 is 0.693, times B = 3 gives 2.079, and its exponential is 8.
  EmitByte(LN);
  EmitByte(MUL);
  EmitByte(EXP);
  int32_t done_positive = EmitJump(JUMP, 0);
  PatchJumpOffset(not_positive, Here());
  EmitByte(NEG);  // A = |a|
  // Zero must leave before LN, which has no value for it. The test comes after NEG, which turns a
  // negative base positive and leaves zero as it is.
  int32_t zero = EmitJump(JUMP_IF_ZERO, 0);
  EmitByte(LN);
  EmitByte(MUL);
  // For a base of -2 and an exponent of 3: 3 × ln 2 is pushed here, cos(3π) = -1 goes to B, the
  // exponential of the popped value is 8, and the product is -8. B still holds the exponent for
  // the multiplication by π, so nothing between may change it.
  EmitByte(PUSH);  // b × ln|a|
  EmitLoadConst(std::numbers::pi);
  EmitByte(MUL);
  EmitByte(COS);
  EmitByte(MOVE_AB);  // B = cos(πb): ±1 for a whole b
  EmitByte(POP);
  EmitByte(EXP);
  EmitByte(MUL);
  int32_t done_negative = EmitJump(JUMP, 0);
  PatchJumpOffset(zero, Here());
  EmitByte(CMP_GE);  // A = 0: 0 >= b gives 1, else 0
  // All three paths meet here with the result in A and the value stack as it was before the
  // operands.
  PatchJumpOffset(done_positive, Here());
  PatchJumpOffset(done_negative, Here());
}

void Bcomp::CompileNumericExpression(std::string_view text) {
  std::string_view t = platform::Trim(text);
  // The value of the expression ends up in A. Empty text emits nothing at all, so A keeps what it
  // held.
  if (t.empty()) return;
  // A bare name can only be a call or a variable; going there directly saves the scans for
  // operators and parentheses.
  if (IsSimpleName(t)) return CompileNumericName(t);
  if (ParenthesisedWithoutInner(t)) return CompileNumericExpression(t.substr(1, t.size() - 2));
  if (t.front() == '+') return CompileNumericExpression(t.substr(1));
  if (t.front() == '-') {
    if (t.size() > 1 && t[1] == '-') {
      CompileNumericExpression(t.substr(1));
      EmitByte(NEG);
      return;
    }
    std::string_view rest = t.substr(1);
    OperatorSplit split = SplitOperator(rest);
    if (split.level >= 1 && split.level <= 4) {
      // The minus belongs to the left operand of the loosest operator.
      CompileNumericExpression(rest.substr(0, split.pos));
      EmitByte(NEG);
      EmitByte(PUSH);
      CompileNumericExpression(rest.substr(split.pos + 1));
      EmitByte(MOVE_AB);
      EmitByte(POP);
      EmitByte(kLevelOps[split.level]);
      return;
    }
    if (split.level == 5) {
      // -a ^ b is -(a ^ b).
      CompilePower(rest.substr(0, split.pos), rest.substr(split.pos + 1));
    } else {
      CompileNumericExpression(rest);
    }
    EmitByte(NEG);
    return;
  }
  // Operators are split off before the outer parentheses, calls and variables are tried. (A)*(B)
  // also begins and ends with a parenthesis, and SIN(X)+1 also begins with an intrinsic; taken as
  // a whole, both would be misread.
  OperatorSplit split = SplitOperator(t);
  if (split.level == 5) return CompilePower(t.substr(0, split.pos), t.substr(split.pos + 1));
  if (split.level != 0) {
    CompileTwoOperands(t.substr(0, split.pos), t.substr(split.pos + 1), true);
    EmitByte(kLevelOps[split.level]);
    return;
  }
  if (ParenthesisedBalanced(t)) return CompileNumericExpression(t.substr(1, t.size() - 2));
  // Calls come before variables, so a routine's name wins over a variable of the same name.
  if (CompileNumericCall(t)) return;
  double constant = 0;
  // Constants come before the dotted forms. CompilePropertyRead accepts any text with a dot
  // outside parentheses, so 1.5 would otherwise be compiled as property 5 of a component.
  if (NumericConstant(t, &constant)) return EmitLoadConst(constant);
  // An object member is tried first since it requires an object variable as its root and emits
  // nothing when it declines. The property read takes the remaining dotted texts, and the variable
  // read is the last resort that reports errors.
  if (CompileOleMember(t, OleContext::kNumeric)) return;
  if (CompilePropertyRead(t, kGetOrdProperty)) return;
  CompileVariableRead(t, true);
}

// Rules 7 to 9 of a numeric expression: an intrinsic, a numeric built-in function, a
// user function that returns a number.
bool Bcomp::CompileNumericCall(std::string_view t) {
  if (const Intrinsic* intrinsic = MatchIntrinsic(t)) {
    // The argument is passed on with its parentheses, which the numeric expression strips: SIN(X)
    // compiles "(X)" into A and the instruction then replaces A.
    CompileNumericExpression(t.substr(intrinsic->name.size()));
    EmitByte(intrinsic->op);
    return true;
  }
  std::string rest;
  int position = builtins_->Match(BuiltinKind::kNumericFunction, t, &rest);
  if (position >= 0) {
    CompileBuiltinCall(BuiltinKind::kNumericFunction, position, rest);
    return true;
  }
  // Functions whose name ends in "$" are left out, so their names fall through to the later rules,
  // where the misuse can be reported.
  return MatchUserCall(t, true, true, true);
}

// A bare name in a numeric expression: a call, else a variable.
void Bcomp::CompileNumericName(std::string_view name) {
  if (!CompileNumericCall(name)) CompileVariableRead(name, true);
}

void Bcomp::CompileStringExpression(std::string_view text) {
  std::string_view t = platform::Trim(text);
  // The string counterpart of CompileNumericExpression: the value ends up in S, and empty text
  // emits nothing.
  if (t.empty()) return;
  if (ParenthesisedWithoutInner(t) || ParenthesisedBalanced(t)) {
    return CompileStringExpression(t.substr(1, t.size() - 2));
  }
  // Concatenation has to be split before the literal test below: "A"+"B" also begins and ends with
  // a quote and would otherwise become a single constant with quotes and a plus inside.
  size_t plus = ConcatenationSplit(t);
  if (plus != std::string_view::npos) {
    CompileTwoOperands(t.substr(0, plus), t.substr(plus + 1), false);
    EmitByte(CONCAT);
    return;
  }
  std::string rest;
  int position = builtins_->Match(BuiltinKind::kStringFunction, t, &rest);
  if (position >= 0) return CompileBuiltinCall(BuiltinKind::kStringFunction, position, rest);
  if (MatchUserCall(t, true, false, true)) return;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    EmitByte(LOAD_STR_CONST);
    EmitStringConst(t.substr(1, t.size() - 2));
    return;
  }
  if (CompileOleMember(t, OleContext::kString)) return;
  if (CompilePropertyRead(t, kGetStrProperty)) return;
  CompileVariableRead(t, false);
}

// ---- Conditions ----

void Bcomp::CompileConditionText(std::string_view text) {
  // A condition holds no statement, so one buffer serves every condition in turn.
  CompileCondition(RewriteLogicalOperators(text, condition_buffer_));
}

void Bcomp::CompileCondition(ConditionView text) {
  // Works on the text in which RewriteLogicalOperators has put one-character tokens for the
  // operators, which is why the right part of a split starts one position later. The truth value
  // ends up in A.
  ConditionView t = platform::Trim(text);
  if (ParenthesisedWithoutInner(t)) return CompileCondition(t.substr(1, t.size() - 2));
  // OR, AND, XOR split; NOT binds to the operand it stands before.
  ConditionSplit logic = SplitCondition(t, kTokenOr, kTokenXor, true);
  // Both sides are computed in full before the logic instruction; no jump skips the right one. A
  // function called on the right of AND therefore runs even when the left side is already false,
  // so a test on the left does not protect an array access on the right.
  if (logic.token != 0) {
    CompileCondition(t.substr(0, logic.pos));
    EmitByte(PUSH);
    CompileCondition(t.substr(logic.pos + 1));
    EmitByte(MOVE_AB);
    EmitByte(POP);
    EmitByte(LogicOp(logic.token));
    return;
  }
  if (!t.empty() && t.front() == kTokenNot) {
    CompileCondition(t.substr(1));
    EmitByte(NOT);
    return;
  }
  ConditionSplit comparison = SplitCondition(t, kTokenNe, kTokenEq, false);
  if (comparison.token != 0) {
    // The expression compilers read plain source characters, so the tokens are turned back into
    // text before the operands are handed over.
    std::string left = ConditionToSource(t.substr(0, comparison.pos));
    std::string right = ConditionToSource(t.substr(comparison.pos + 1));
    bool strings = CompareKind(left, right) == 1;
    CompileTwoOperands(left, right, !strings);
    EmitByte(ComparisonOp(comparison.token, strings));
    return;
  }
  // Tried after both splits, because (A=1) OR (B=2) also begins and ends with a parenthesis but is
  // not one group.
  if (t.size() >= 2 && t.front() == u'(' && t.back() == u')' && ParenthesisedBalanced(t)) {
    return CompileCondition(t.substr(1, t.size() - 2));
  }
  // With no comparison left, the numeric value itself serves as the truth value.
  CompileNumericExpression(ConditionToSource(t));
}

// ---- Variables ----

Bcomp::VariableText Bcomp::ParseVariableText(std::string_view text) {
  // A(1,2) gives the name A and the subscripts "1" and "2"; A() gives no subscripts but sets
  // Parenthesised, which lets callers tell it from a plain A. The name is not trimmed when blanks
  // stand before the "(", so callers trim it for their messages.
  VariableText v;
  std::string_view t = platform::Trim(text);
  size_t open = t.find('(');
  if (open == std::string_view::npos) {
    v.Name = std::string(t);
    return v;
  }
  v.Name = std::string(t.substr(0, open));
  v.Parenthesised = true;
  std::string list(InsideParentheses(t, open));
  while (!list.empty()) v.Subscripts.push_back(NextArgumentChecked(list));
  return v;
}

void Bcomp::EmitIndexCode(const tvar& v) {
  // Turns the subscripts on the value stack, the last one on top, into a position counted from 0,
  // left in B. The first subscript varies fastest. For element (2,3) of a 4 by 5 array: 3 is
  // popped and checked against 5, (3 - 1) × 4 = 8 goes to B, 2 is popped and checked against 4, 8
  // + 2 = 10, less 1 gives 9. The method pops one value per declared dimension, so callers must
  // have pushed as many and report a differing count.
  int k = v.DimensionCount;
  if (k == 0) return;
  // The line operand is 16 bits: a later line shows as the last one it can hold.
  int16_t line = int16_t(std::clamp<int32_t>(line_, INT16_MIN, INT16_MAX));
  auto check = [&](int16_t bound) {
    EmitByte(CHECK_INDEX);
    EmitDouble(bound);
    EmitWord(line);
  };
  EmitByte(POP);
  // The subscript is checked as written, counted from 1, before DEC turns it into a distance.
  check(v.Dimensions[size_t(k - 1)]);
  for (int i = k; i >= 2; --i) {
    int16_t previous = v.Dimensions[size_t(i - 2)];
    EmitByte(DEC);
    EmitByte(MOVE_AB);
    EmitLoadConst(previous);
    EmitByte(MUL);
    EmitByte(MOVE_AB);
    EmitByte(POP);
    // B holds the partial position during this check, so CHECK_INDEX must leave B alone or the ADD
    // after it would sum the wrong value.
    check(previous);
    EmitByte(ADD);
  }
  EmitByte(DEC);
  EmitByte(MOVE_AB);
}

void Bcomp::CompileVariableRead(std::string_view text, bool numeric) {
  VariableText ref = ParseVariableText(text);
  for (const std::string& subscript : ref.Subscripts) {
    CompileNumericExpression(subscript);
    EmitByte(PUSH);
  }
  // The variable is fetched after the subscripts are compiled. A subscript may add variables, and
  // a growing variables_ would leave an earlier reference dangling.
  int32_t index = FindOrAddVariable(ref.Name, 0, false);
  const tvar& v = variables_[size_t(index)];
  std::string_view name = platform::Trim(ref.Name);
  // The errors here do not stop the method: it goes on emitting code so that later mistakes are
  // reported too, while the failed compilation leaves no compiled script.
  if (IsNil(index)) ReportCompileError(kNilMisused);
  if (ref.Subscripts.size() != v.DimensionCount)
    ReportCompileError(std::string(name) + kBadDimensionCount);
  if (numeric && v.Type == kTypeString) ReportCompileError(kBadNumericExpression);
  if (!numeric && v.Type != kTypeString)
    ReportCompileError(std::string(name) + kBadStringExpression);
  if (v.DimensionCount == 0) {
    // A() on a plain variable has 0 subscripts and 0 dimensions, so it passes the count test above
    // and needs this one.
    if (ref.Parenthesised && ref.Subscripts.empty())
      ReportCompileError(std::string(name) + kNotAnArray);
    EmitVariableOp(LOAD_VAR, v);
    return;
  }
  EmitIndexCode(v);
  if (!v.Dynamic) {
    EmitVariableOp(LOAD_ELEM, v);
    return;
  }
  // LOAD_ELEM works from the element's position, but a DYNAMIC array is addressed by bytes within
  // its block: position 9 with elements of 8 bytes gives 72 in B.
  EmitLoadConst(v.ElementSize);
  EmitByte(MUL);
  EmitByte(MOVE_AB);
  EmitVariableOp(LOAD_DYN, v);
  EmitBlockSize(v.DynamicBlockSize);
}

bool Bcomp::CompileElementOffset(std::string_view text) {
  // Leaves the variable's place in A for VAR_ADDR, LOAD_IND and their like: counted in the
  // variable area, or from the start of the block for a DYNAMIC array. True means that an element
  // was addressed, which CompileUserCall needs in order to choose its way of copying back.
  VariableText ref = ParseVariableText(text);
  for (const std::string& subscript : ref.Subscripts) {
    CompileNumericExpression(subscript);
    EmitByte(PUSH);
  }
  int32_t index = FindOrAddVariable(ref.Name, 0, false);
  const tvar& v = variables_[size_t(index)];
  std::string_view name = platform::Trim(ref.Name);
  if (!ref.Subscripts.empty()) {
    if (ref.Subscripts.size() != v.DimensionCount)
      ReportCompileError(std::string(name) + kBadDimensionCount);
    EmitIndexCode(v);
    EmitLoadConst(v.ElementSize);
    EmitByte(MUL);
    // With position 9, elements of 8 bytes and an array at offset 100, this gives 72 + 100 = 172.
    // A DYNAMIC array stays at 72, since its block lies elsewhere.
    if (!v.Dynamic) {
      EmitByte(MOVE_AB);
      EmitLoadConst(v.Offset);
      EmitByte(ADD);
    }
    return true;
  }
  if (ref.Parenthesised) ReportCompileError(std::string(name) + kNotAnArray);
  EmitLoadConst(v.Dynamic ? 0 : v.Offset);
  return false;
}

// ---- Assignment ----

void Bcomp::CompileAssignment(std::string_view statement) {
  // A statement without "=" can only be a call of an object's member at this point; anything else
  // is unknown.
  TokenSplit eq = SplitAtToken(statement, "=");
  if (!eq.found) {
    if (!CompileOleMember(statement, OleContext::kStatement)) ReportCompileError(kUnknownStatement);
    return;
  }
  std::string_view left = platform::Trim(eq.before);
  std::string_view right = eq.after;
  // An automation member: the value becomes the member's last argument. Both dotted
  // forms need a dot in the left part (the value stands inside parentheses).
  bool dotted = LastDot(left) != std::string_view::npos;
  if (dotted) {
    // OBJ.CELLS(1,2)=5 becomes OBJ.CELLS(1,2,5), and OBJ.VISIBLE=1 becomes OBJ.VISIBLE(1). If the
    // root is no object variable, CompileOleMember returns false before emitting anything, so the
    // property form can still be tried.
    std::string member =
        !left.empty() && left.back() == ')'
            ? std::string(left.substr(0, left.size() - 1)) + "," + std::string(right) + ")"
            : std::string(left) + "(" + std::string(right) + ")";
    if (CompileOleMember(member, OleContext::kAssignment)) return;
  }
  std::string property;
  if (dotted && CompilePropertyTarget(left, &property)) {
    // CompilePropertyTarget has left the component on the value stack. The new value is pushed
    // above it and must go to argument 3 first, so that EmitPropertyCall then finds the component
    // on top for argument 1.
    bool text = ExpressionKind(right) == kStringKind;
    if (text) {
      CompileStringExpression(right);
      EmitByte(PUSH_STR);
      EmitByte(POP_STR_ARG);
      EmitByte(3);
    } else {
      CompileNumericExpression(right);
      EmitByte(PUSH);
      EmitByte(POP_ARG);
      EmitByte(3);
    }
    EmitPropertyCall(property, text ? kSetStrProperty : kSetOrdProperty);
    return;
  }

  // The target's kind decides how the right side is compiled, so a string assigned to a numeric
  // variable is reported by the numeric expression compiler.
  bool text = ExpressionKind(left) == kStringKind;
  VariableText ref = ParseVariableText(left);
  std::string name(platform::Trim(ref.Name));
  if (ref.Subscripts.empty()) {
    if (text) {
      CompileStringExpression(right);
    } else {
      CompileNumericExpression(right);
    }
    // Looked up after the right side is compiled, because that may add variables and move the
    // list.
    int32_t index = FindOrAddVariable(ref.Name, 0, false);
    const tvar& v = variables_[size_t(index)];
    if (IsNil(index)) ReportCompileError(kNilMisused);
    if (ref.Parenthesised) ReportCompileError(std::string(name) + kNotAnArray);
    // A DYNAMIC array's own slot holds its block reference, not a value.
    if (v.Dynamic) ReportCompileError(std::string(name) + kBadDimensionCount);
    EmitVariableOp(STORE_VAR, variables_[size_t(index)]);
    return;
  }
  if (text) {
    CompileStringExpression(right);
    EmitByte(PUSH_STR);  // the value waits while the subscripts are computed
  } else {
    CompileNumericExpression(right);
    EmitByte(PUSH);
  }
  // The value lies below the subscripts and is computed before them, so functions called on the
  // right side run before those in the subscripts.
  for (const std::string& subscript : ref.Subscripts) {
    CompileNumericExpression(subscript);
    EmitByte(PUSH);
  }
  int32_t index = FindOrAddVariable(ref.Name, 0, false);
  const tvar& v = variables_[size_t(index)];
  if (IsNil(index)) ReportCompileError(kNilMisused);
  if (ref.Subscripts.size() != v.DimensionCount)
    ReportCompileError(std::string(name) + kBadDimensionCount);
  EmitIndexCode(v);
  if (v.Dynamic) {
    EmitLoadConst(v.ElementSize);
    EmitByte(MUL);
    EmitByte(MOVE_AB);
  }
  // EmitIndexCode has popped every subscript, so the waiting value is next on the stack. It
  // returns to A or S while B keeps the element's place for the store instruction.
  EmitByte(text ? POP_STR : POP);
  if (v.Dynamic) {
    EmitVariableOp(STORE_DYN, v);
    EmitBlockSize(v.DynamicBlockSize);
  } else {
    EmitVariableOp(STORE_ELEM, v);
  }
}

// ---- Built-in calls ----

void Bcomp::CompileBuiltinCall(BuiltinKind kind, int position, std::string_view rest) {
  // Arguments are computed from left to right onto the stack, and only when all are ready are they
  // moved to the numbered argument slots. An argument may itself call a built-in routine that uses
  // the same slots, so filling them one by one would lose earlier values.
  const stsubp& routine = builtins_->Routines(kind)[size_t(position)];
  if (kind == BuiltinKind::kProcedure && (position == BuiltinRoutineTable::kFprintPosition ||
                                          position == BuiltinRoutineTable::kPrintPosition)) {
    return CompilePrint(position == BuiltinRoutineTable::kPrintPosition, rest);
  }
  bool is_write =
      kind == BuiltinKind::kProcedure && position == BuiltinRoutineTable::kWritePosition;
  uint8_t dispatch = DispatchCode(kind, routine.Code);
  std::string list;
  if (!CallArguments(rest, list) && !routine.Signature.empty()) {
    ReportCompileError(kSyntaxError);
    return;
  }
  // The letter each argument slot is moved with ('\0': no argument of a known kind).
  std::string slots;
  for (size_t i = 0; i < routine.Signature.size(); ++i) {
    char letter = routine.Signature[i];
    std::string argument = NextArgumentChecked(list);
    // Position 3 is the fourth argument of WRITE. A string there, or READ, switches the whole call
    // to the string variant; a number takes the ordinary path below with its registered letter.
    if (is_write && i == 3) {
      int k = ExpressionKind(argument);
      if (k == kStringKind || k == kEitherKind) {
        CompileStringExpression(argument);
        EmitByte(PUSH_STR);
        slots.push_back('C');
        dispatch = kWriteStringCode;
        continue;
      }
    }
    switch (letter) {
      case 'C':
        if (CheckStringArgument(argument)) CompileStringExpression(argument);
        // The push is emitted even when the check failed, so the number of pushes still fits the
        // pops made from `slots`.
        EmitByte(PUSH_STR);
        break;
      case 'N':
        if (CheckNumericArgument(argument)) CompileNumericExpression(argument);
        EmitByte(PUSH);
        break;
      case 'P': {
        // A procedure is passed as its code address, a plain number for the routine to keep. It
        // must have no parameters, since a caller inside the machine has no arguments to give it.
        int32_t procedure = FindRoutine(false, argument);
        if (procedure < 0) {
          ReportCompileError(kUnknownProcedure);
        } else if (!procedures_[size_t(procedure)].Signature.empty()) {
          ReportCompileError(kBadProcedure);
        }
        EmitLoadConst(procedure >= 0 ? procedures_[size_t(procedure)].CodeAddress : 0);
        EmitByte(PUSH);
        break;
      }
      case 'V':
      case 'n':
      case 'c': {
        int32_t index = FindOrAddVariable(argument, 0, false);
        // A copy, not a reference: CompileElementOffset below may compile subscripts that add
        // variables and move the list.
        tvar v = variables_[size_t(index)];
        if (letter == 'n' && v.Type == kTypeString) ReportCompileError(kNumericVariableExpected);
        if (letter == 'c' && v.Type != kTypeString) ReportCompileError(kStringVariableExpected);
        // A variable argument takes three values on the stack: its place, its type and its element
        // size, in that order. The letter V accepts every type, while n and c check it above.
        CompileElementOffset(argument);
        if (v.Dynamic) {
          EmitByte(DYN_ADDR);
          EmitWord(v.Offset);
          EmitBlockSize(v.DynamicBlockSize);
        } else {
          EmitByte(VAR_ADDR);
        }
        EmitByte(PUSH);
        EmitLoadConst(v.Type);
        EmitByte(PUSH);
        EmitLoadConst(v.ElementSize);
        EmitByte(PUSH);
        break;
      }
      case '1':
      case '2': {
        // The letter is the number of dimensions the array must have: '2' asks for a
        // two-dimensional DYNAMIC string array. Unlike the letters above, the routine gets the
        // variable's own offset and not the place of its data. A negative offset belongs to the
        // task's value array, which has no block here, so those checks are skipped.
        int dimensions = letter - '0';
        dimension_scratch_ = {};
        int32_t index = FindOrAddVariable(argument, dimensions, false);
        tvar v = variables_[size_t(index)];
        if (v.Offset >= 0) {
          if (v.Type != kTypeString) ReportCompileError(kStringVariableExpected);
          if (v.DimensionCount != dimensions) ReportCompileError(kArrayExpected);
          if (!v.Dynamic) ReportCompileError(kDynamicExpected);
          // The array's block is allocated here, so that the routine finds it.
          EmitLoadConst(0);
          EmitByte(DYN_ADDR);
          EmitWord(v.Offset);
          EmitBlockSize(v.DynamicBlockSize);
        }
        EmitLoadConst(v.Offset);
        EmitByte(PUSH);
        EmitLoadConst(v.Type);
        EmitByte(PUSH);
        EmitLoadConst(v.ElementSize);
        EmitByte(PUSH);
        break;
      }
      default:
        // The empty entry keeps the later arguments in step, as an argument's slot number is its
        // position in `slots` plus 1.
        slots.push_back('\0');
        continue;
    }
    slots.push_back(letter);
  }
  // The last argument lies on top of the stack, so the slots are filled backwards: for the
  // signature CNN, slot 3 comes first, then 2, then 1. Comparing before decrementing lets the
  // unsigned index reach 0 and handles an empty list.
  for (size_t i = slots.size(); i-- > 0;) {
    uint8_t slot = uint8_t(i + 1);
    switch (slots[i]) {
      case 'C':
        EmitByte(POP_STR_ARG);
        EmitByte(slot);
        break;
      case 'N':
      case 'P':
        EmitByte(POP_ARG);
        EmitByte(slot);
        break;
      case '\0':
        break;
      default:
        // Type and size were pushed after the place, so SET_ARG_DESC has to take them before
        // POP_ARG moves the place into the same slot.
        EmitByte(SET_ARG_DESC);
        EmitByte(slot);
        EmitByte(POP_ARG);
        EmitByte(slot);
        break;
    }
  }
  EmitByte(CALL_BUILTIN);
  EmitByte(dispatch);
}

void Bcomp::CompilePrint(bool print, std::string_view rest) {
  std::string list(rest);
  // A final ";" suppresses the line end. Putting a comma before it makes it an item of its own:
  // "X;" becomes "X,;", so X is printed, and the item ";" then leaves the loop before the line end
  // is emitted.
  if (!list.empty() && list.back() == ';') list.insert(list.size() - 1, ",");
  for (;;) {
    // Reached at once for a statement with no items, which prints just a line end.
    if (list.empty()) {
      EmitByte(print ? PRINT_EOL : FPRINT_EOL);
      return;
    }
    std::string item = NextArgumentChecked(list);
    if (item == ";") return;
    int kind = ExpressionKind(item);
    if (kind == kStringKind) {
      CompileStringExpression(item);
      EmitByte(print ? PRINT_STR : FPRINT_STR);
    } else {
      CompileNumericExpression(item);
      EmitByte(print ? PRINT_NUM : FPRINT_NUM);
      // The operand is ExpressionKind's answer: 0 for a computed number, the Type of a lone
      // variable or array element, and 99 for READ, which is compiled as numeric here.
      EmitByte(uint8_t(kind));
    }
  }
}

// ---- User calls ----

bool Bcomp::MatchUserCall(std::string_view text, bool functions, bool numeric_only,
                          bool keep_result) {
  std::string_view t = platform::TrimLeft(text);
  const std::vector<subp>& list = functions ? functions_ : procedures_;
  // Each false return comes before any code is emitted, so the caller is free to try its next rule
  // on the same text.
  int32_t routine = FindRoutine(functions, CutAtParenthesis(t));
  if (routine < 0) return false;
  const std::string& name = list[size_t(routine)].Name;
  if (numeric_only && EndsWithDollar(name)) return false;
  std::string rest;
  if (!MatchKeyword(t, name, &rest)) return false;
  CompileUserCall(routine, functions, rest, keep_result);
  return true;
}

void Bcomp::CompileUserCall(int32_t routine_index, bool is_function, std::string_view rest,
                            bool keep_result) {
  // Parameters are ordinary variables with fixed places. Each argument is computed and stored in
  // its parameter's variable, the routine is entered by a jump, and by-reference parameters are
  // copied back to the caller's variables afterwards.
  const subp& routine = (is_function ? functions_ : procedures_)[size_t(routine_index)];
  std::string list;
  if (!CallArguments(rest, list) && !routine.Signature.empty()) {
    ReportCompileError(kSyntaxError);
    return;
  }
  // What the copy-back of one by-reference argument needs once the call has returned. Variables
  // are kept as indices because compiling later arguments may move the variable list.
  struct CopyBack {
    int32_t variable;
    int32_t parameter;
    char letter;
    bool element;
    bool whole;  // a whole variable, not a DYNAMIC array: its place never moves
  };
  std::vector<CopyBack> copies;
  for (size_t i = 0; i < routine.Signature.size(); ++i) {
    char letter = routine.Signature[i];
    int32_t parameter = routine.ParameterVariables[i];
    std::string argument = NextArgumentChecked(list);
    switch (letter) {
      case 'C':
        if (CheckStringArgument(argument)) CompileStringExpression(argument);
        break;
      case 'N':
        if (CheckNumericArgument(argument)) CompileNumericExpression(argument);
        break;
      default: {  // 'c', 'n': copy in now, copy back after the return
        int32_t index = FindOrAddVariable(argument, 0, false);
        // Copied, since compiling the element's subscripts below may add variables and move the
        // list.
        tvar v = variables_[size_t(index)];
        if (IsNil(index)) ReportCompileError(kNilMisused);
        if (letter == 'n' && v.Type == kTypeString) ReportCompileError(kNumericVariableExpected);
        if (letter == 'c' && v.Type != kTypeString) ReportCompileError(kStringVariableExpected);
        // A DYNAMIC array or anything with parentheses takes the longer way below, where the place
        // is computed once and kept. Subscripts are thus not evaluated again after the call, so an
        // element A(I) is written back to the place it was read from even if the routine changes
        // I.
        if (!v.Dynamic && !ParseVariableText(argument).Parenthesised) {
          // A whole variable has a fixed place: read and written back by name, its place
          // neither computed nor kept on the value stack during the call.
          EmitVariableOp(LOAD_VAR, v);
          copies.push_back(CopyBack{index, parameter, letter, false, true});
          break;
        }
        bool element = CompileElementOffset(argument);
        EmitByte(PUSH);  // the place stays on the value stack until the copy-back
        if (v.Dynamic) {
          EmitByte(MOVE_AB);
          EmitVariableOp(LOAD_DYN, v);
          EmitBlockSize(v.DynamicBlockSize);
        } else if (!element && v.Offset < 0) {
          // The task's value-array variables are not in the variable area.
          EmitVariableOp(LOAD_VAR, v);
        } else {
          // A still holds the place that was just pushed; LOAD_IND fetches the value there, using
          // the type and size that follow as operands.
          EmitByte(LOAD_IND);
          EmitByte(v.Type);
          EmitByte(v.ElementSize);
        }
        copies.push_back(CopyBack{index, parameter, letter, element, false});
        break;
      }
    }
    // Shared by all letters: each case has left its value in A or S, and the parameter's own type
    // tells which one is stored.
    EmitVariableOp(STORE_VAR, variables_[size_t(parameter)]);
  }
  EmitByte(PUSH_RETURN);
  EmitJump(JUMP, routine.CodeAddress);
  // Places were pushed in argument order, so the last one is on top and the copies must run
  // backwards. This also settles a variable passed twice: for P(X,X) the second parameter is
  // written back first and the first one last, so X ends with the first parameter's value.
  for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
    const tvar& v = variables_[size_t(c->variable)];
    const tvar& p = variables_[size_t(c->parameter)];
    if (c->whole) {
      EmitVariableOp(LOAD_VAR, p);
      EmitVariableOp(STORE_VAR, v);
    } else if (v.Dynamic) {
      EmitByte(POP);
      // The place moves to B because loading a numeric parameter overwrites A.
      EmitByte(MOVE_AB);
      EmitVariableOp(LOAD_VAR, p);
      EmitVariableOp(STORE_DYN, v);
      EmitBlockSize(v.DynamicBlockSize);
    } else if (c->element) {
      EmitVariableOp(LOAD_VAR, p);
      // A number has to make room in A for the place and travels in B; a string stays in S, which
      // POP does not touch.
      if (c->letter == 'n') EmitByte(MOVE_AB);
      EmitByte(POP);
      EmitByte(STORE_IND);
      EmitByte(v.Type);
      EmitByte(v.ElementSize);
    } else {
      // The place is not needed for a store by name, but it must leave the stack, or the next
      // copy-back would pop the wrong one.
      EmitByte(POP);
      EmitVariableOp(LOAD_VAR, p);
      EmitVariableOp(STORE_VAR, v);
    }
  }
  // The copy-back went through A and S: the function's result is read again.
  if (keep_result && is_function && !copies.empty()) EmitResultLoad(routine_index);
}

// ---- Object access ----

void Bcomp::CompileOlePart(std::string_view part, bool is_member, uint8_t dispatch) {
  // Compiles one link of an object path. The arguments stay on the stack instead of going to
  // slots, and a string with one letter for each tells the machine what lies there: CELLS(1,"A")
  // gives "NC". The name goes to argument 3 and the letters to argument 2.
  size_t open = part.find('(');
  std::string_view name =
      platform::Trim(open == std::string_view::npos ? part : part.substr(0, open));
  std::string letters;
  if (open != std::string_view::npos) {
    std::string list(InsideParentheses(part, open));
    while (!list.empty()) {
      std::string argument = NextArgumentChecked(list);
      if (is_member && argument.empty()) {
        // An argument left out of a member call pushes no value; its letter alone marks the gap.
        // In the inner parts of a path it is compiled as a numeric expression instead.
        letters.push_back('E');
      } else if (ExpressionKind(argument) == kStringKind) {
        CompileStringExpression(argument);
        EmitByte(PUSH_STR);
        letters.push_back('C');
      } else {
        CompileNumericExpression(argument);
        EmitByte(PUSH);
        letters.push_back('N');
      }
    }
  }
  EmitByte(LOAD_STR_CONST);
  EmitStringConst(name);
  EmitByte(PUSH_STR);
  EmitByte(POP_STR_ARG);
  EmitByte(3);
  EmitByte(LOAD_STR_CONST);
  EmitStringConst(letters);
  EmitByte(PUSH_STR);
  EmitByte(POP_STR_ARG);
  EmitByte(2);
  EmitByte(CALL_BUILTIN);
  EmitByte(dispatch);
}

bool Bcomp::CompileOleMember(std::string_view text, OleContext context) {
  std::string_view t = platform::Trim(text);
  // For XL.SHEETS(1).NAME the last dot gives the member NAME, the first dot gives the root XL, and
  // SHEETS(1) is the part between. A root that is no known object variable ends the attempt before
  // any code is emitted and without adding a variable.
  size_t dot = LastDot(t);
  if (dot == std::string_view::npos) return false;
  std::string_view path = t.substr(0, dot);
  std::string_view member = t.substr(dot + 1);
  size_t first = FirstDot(path);
  int32_t root = FindVariable(first == std::string_view::npos ? path : path.substr(0, first));
  if (root < 0 || variables_[size_t(root)].Type != kTypeObject) return false;
  EmitVariableOp(LOAD_VAR, variables_[size_t(root)]);
  EmitByte(PUSH);
  std::string_view parts =
      first == std::string_view::npos ? std::string_view() : path.substr(first + 1);
  // Each inner part is fetched as an object and pushed, so it becomes the object that the next
  // part, or the final member, is applied to.
  while (!parts.empty()) {
    size_t next = FirstDot(parts);
    CompileOlePart(next == std::string_view::npos ? parts : parts.substr(0, next), false,
                   kOleObjectMember);
    EmitByte(PUSH);
    parts = next == std::string_view::npos ? std::string_view() : parts.substr(next + 1);
  }
  uint8_t dispatch = kOleCallMember;
  // The context affects the final member only: it selects whether the member is read as a string,
  // read as a number, assigned to or just called.
  switch (context) {
    case OleContext::kString:
      dispatch = kOleStringMember;
      break;
    case OleContext::kNumeric:
      dispatch = kOleObjectMember;
      break;
    case OleContext::kAssignment:
      dispatch = kOleSetMember;
      break;
    case OleContext::kStatement:
      dispatch = kOleCallMember;
      break;
  }
  CompileOlePart(member, true, dispatch);
  return true;
}

bool Bcomp::CompilePropertyTarget(std::string_view text, std::string* property) {
  std::string_view t = platform::Trim(text);
  // For FORM.PANEL.CAPTION the property is CAPTION; FORM is read as a variable, PANEL is fetched
  // from it as a numeric property, and the resulting component is left on the value stack for the
  // caller. False is returned only when there is no dot, before any code is emitted.
  size_t dot = LastDot(t);
  if (dot == std::string_view::npos) return false;
  std::string_view path = t.substr(0, dot);
  *property = std::string(platform::Trim(t.substr(dot + 1)));
  size_t first = FirstDot(path);
  // The root holds the component's number in whatever numeric type it was declared.
  CompileVariableRead(first == std::string_view::npos ? path : path.substr(0, first), true);
  std::string_view parts =
      first == std::string_view::npos ? std::string_view() : path.substr(first + 1);
  while (!parts.empty()) {
    size_t next = FirstDot(parts);
    std::string_view part = next == std::string_view::npos ? parts : parts.substr(0, next);
    // EmitPropertyCall takes the component from the stack, and its result in A is the next
    // component, which is pushed in turn by the next round or by the final push.
    EmitByte(PUSH);
    EmitPropertyCall(platform::Trim(part), kGetOrdProperty);
    parts = next == std::string_view::npos ? std::string_view() : parts.substr(next + 1);
  }
  EmitByte(PUSH);
  return true;
}

// The component on the value stack goes to argument 1, the property's name to
// argument 2, then the property built-in runs (a set finds its value in argument 3).
void Bcomp::EmitPropertyCall(std::string_view property, uint8_t dispatch) {
  EmitByte(POP_ARG);
  EmitByte(1);
  EmitByte(LOAD_STR_CONST);
  EmitStringConst(property);
  EmitByte(PUSH_STR);
  EmitByte(POP_STR_ARG);
  EmitByte(2);
  EmitByte(CALL_BUILTIN);
  EmitByte(dispatch);
}

bool Bcomp::CompilePropertyRead(std::string_view text, uint8_t dispatch) {
  std::string property;
  // Every text with a dot outside parentheses is accepted, whatever its root, so callers must try
  // object members, and constants where they can occur, before this.
  if (!CompilePropertyTarget(text, &property)) return false;
  EmitPropertyCall(property, dispatch);
  return true;
}

}  // namespace vorn::script
