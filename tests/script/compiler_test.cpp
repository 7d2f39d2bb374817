// The script compiler at the byte level: the compiled-file goldens, the files it makes
// and removes, the instruction sequences of the constructs, the built-in table, the
// limits that become compile errors and the include lookup.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafolders.h"
#include "core/errors.h"
#include "platform/files.h"
#include "script/compiler.h"
#include "support/script_listing.h"
#include "support/tempdir.h"

namespace vorn::script {
namespace {

using testkit::ListCode;
using Listing = std::vector<std::string>;

// Compiles small scripts and checks the exact bytes, instruction listings, variable layout,
// built-in tables and error messages that result. Source goes either through a file in a temporary
// folder, which also exercises the output files and included scripts, or straight from a string
// into a CompiledScript that is listed as instructions. A Bcomp keeps its declared variables and
// added built-ins for the next compilation, so tests that need such state pass their own compiler,
// and the others start with a new one. Settings outside the compiler, such as the data folders and
// the injected write failure, are put back by the test that changes them.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(path, bytes);
  return bytes;
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Pass a compiler when names were declared in it beforehand or when its tables are examined
// afterwards; otherwise a local one is used and dropped.
CompiledScript CompileOk(const std::string& source, Bcomp* with = nullptr) {
  Bcomp own;
  Bcomp& compiler = with ? *with : own;
  CompiledScript out;
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in a
  // function that returns one. After a failure the caller still gets whatever is in the output.
  EXPECT_TRUE(compiler.CompileText(source, out)) << source << "\n-> " << compiler.LastScriptError()
                                                 << " at " << compiler.LastScriptErrorLine();
  return out;
}

// ---- The compiled file ----

class CompiledFileTest : public testing::Test {
 protected:
  // Returns the full path, which is what CompileScript takes; the name may include a subfolder,
  // but that folder has to exist already.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_.File(name);
    EXPECT_TRUE(platform::WriteFileAtomic(path, text));
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so files and compiler tables do not
  // carry over from one test to the next.
  testkit::TempDir dir_;
  Bcomp compiler_;
};

TEST_F(CompiledFileTest, EmptyScriptAndAssignmentGoldens) {
  struct Case {
    std::string source;
    std::vector<uint8_t> cod;
  };
  const Case cases[] = {
      {"",
       {0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // header
        0x00, 0x82, 0x26, 0x04, 0x00, 0x00, 0x00}},                  // entry jump to 7
      {"A = 1\r\n",
       {0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // N = 21, 8 bytes of variables
        0x00, 0x82, 0x26, 0x04, 0x00, 0x00, 0x00,                    // format byte, entry jump
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,        // LOAD_CONST 1.0
        0x02, 0x00, 0x08, 0x00, 0x00}},                              // STORE_VAR 0 8 0
      {"A$ = \"X\"\nB$ = \"X\"\n",  // equal constants are stored once per occurrence
       {0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x04, 0x00, 0x00, 0x82, 0x26,
        0x04, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x02, 0x01, 0xFB, 0x00, 0x00, 0x2B,
        0x02, 0x00, 0x02, 0x01, 0xFB, 0xFB, 0x00, 0x01, 'X',  0x01, 'X'}},
  };
  for (const Case& c : cases) {
    std::string source = Write("s.ord", c.source);
    // Starts at -1, a value none of the cases expects, so an output that was never set is noticed.
    int16_t area = -1;
    ASSERT_TRUE(compiler_.CompileScript(false, source, area)) << compiler_.LastScriptError();
    // The compiled file takes the script's path with the extension changed, so s.ord gives s.cod
    // in the same folder. Each case overwrites the one before.
    EXPECT_EQ(ReadBytes(dir_.File("s.cod")), c.cod) << c.source;
    // The size reported to the caller must agree with the little-endian word at bytes 6 and 7 of
    // the header. For the two strings F6 01 is 502, twice the 251 bytes that one string variable
    // takes.
    EXPECT_EQ(area, int16_t(c.cod[6] | c.cod[7] << 8));
  }
}

TEST_F(CompiledFileTest, SameSourceTwiceGivesTheSameBytes) {
  // The script mixes an array, a function with a by-reference string, a loop, a power and a
  // forward jump, so that many of the compiler's tables are filled before the second run.
  std::string source = Write("twice.ord",
                             "DIM X(3)\nFUNCTION F$(@A$)\nA$ = A$ + \"!\"\nRVAL$ = \"r\"\nENDFUNC\n"
                             "FOR I = 1 TO 3\nX(I) = I ^ 2\nNEXT\nB$ = F$(C$)\nGOTO 10\n10 END\n");
  int16_t area = 0;
  // The first two runs both start from reset tables, which makes their outputs directly
  // comparable; the third run below leaves the reset out on purpose.
  compiler_.ResetCompilerTables();
  ASSERT_TRUE(compiler_.CompileScript(false, source, area));
  std::vector<uint8_t> first = ReadBytes(dir_.File("twice.cod"));
  compiler_.ResetCompilerTables();
  ASSERT_TRUE(compiler_.CompileScript(false, source, area));
  EXPECT_EQ(ReadBytes(dir_.File("twice.cod")), first);
  // Without a reset in between, the variables of the first compilation do not stay.
  ASSERT_TRUE(compiler_.CompileScript(false, source, area));
  EXPECT_EQ(ReadBytes(dir_.File("twice.cod")), first);
}

TEST_F(CompiledFileTest, FailureLeavesNoFilesBehind) {
  // Plants old output under all three extensions. A failed compilation has to remove these as
  // well, or a stale compiled file could be run in place of the broken script.
  for (const char* ext : {".cod", ".vncdx", ".vnstx"}) Write(std::string("bad") + ext, "old");
  std::string source = Write("bad.ord", "A = 1\nNEXT\n");
  int16_t area = 0;
  EXPECT_FALSE(compiler_.CompileScript(false, source, area));
  EXPECT_EQ(compiler_.LastScriptError(), "NEXT SANS FOR");
  EXPECT_EQ(compiler_.LastScriptErrorLine(), 2);
  for (const char* ext : {".cod", ".vncdx", ".vnstx"}) {
    EXPECT_FALSE(Exists(dir_.File(std::string("bad") + ext))) << ext;
  }
  // A source that cannot be opened: false, no message, no compiled file.
  EXPECT_FALSE(compiler_.CompileScript(false, dir_.File("missing.ord"), area));
  // The empty message also shows that the text of the previous failure is cleared when a new
  // compilation begins.
  EXPECT_EQ(compiler_.LastScriptError(), "");
  EXPECT_FALSE(Exists(dir_.File("missing.cod")));
}

// A disk that takes less than the compiled file: the file goes, and the error gives the
// system's reason, not only the count.
TEST_F(CompiledFileTest, AFullDiskIsNamedAndLeavesNoCompiledFile) {
  std::string source = Write("full.ord", "A = 1\n");
  int16_t area = 0;
  // This must come after the source has been written, because the injected failure hits the next
  // write call, which should be the one for the compiled file.
  platform::FailFileCallForTesting(platform::FileCall::kWrite, 1, ENOSPC);
  try {
    (void)compiler_.CompileScript(false, source, area);
    // Reached only if no exception came. Unlike a script error, which is reported by returning
    // false, a write failure is thrown.
    ADD_FAILURE() << "compiled onto a full disk";
  } catch (const vorn::VornError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  // Switches the injected failure off again so that later writes in this process work normally.
  platform::FailFileCallForTesting(platform::FileCall::kWrite, 0, 0);
  EXPECT_FALSE(Exists(dir_.File("full.cod")));
}

TEST_F(CompiledFileTest, UsesFindsFilesBesideTheScriptOnly) {
  std::filesystem::create_directories(dir_.File("session/lib"));
  // The IF opened here is closed by the ENDIF in main.ord. That compiles only if the used file's
  // lines are taken in at the place of the USES line, as part of one program.
  Write("session/lib/common.ord", "B = 2\nIF B = 2 THEN\n");
  Write("outside.ord", "C = 3\n");
  // The name uses a backslash, which has to be understood as a folder separator on other platforms
  // too.
  std::string ok = Write("session/main.ord", "A = 1\nUSES \"lib\\common.ord\"\nENDIF\n");
  int16_t area = 0;
  EXPECT_TRUE(compiler_.CompileScript(false, ok, area)) << compiler_.LastScriptError();
  // A from the main script and B from the used one are both doubles, 8 bytes each, in one common
  // variable area.
  EXPECT_EQ(area, 16);
  // Three ways out of the script's folder: a step up to the parent, the absolute path of a file
  // that does exist, and a system file. All must give the same error, so the message does not tell
  // whether the file was there.
  for (const std::string& name :
       {std::string("..\\outside.ord"), dir_.File("outside.ord"), std::string("/etc/passwd")}) {
    std::string refused = Write("session/refused.ord", "USES \"" + name + "\"\n");
    EXPECT_FALSE(compiler_.CompileScript(false, refused, area)) << name;
    EXPECT_EQ(compiler_.LastScriptError(), "Clause USES incorrecte") << name;
  }
  // A Windows name from elsewhere is looked for inside the allowed folders only: the
  // script's folder, or the data folders when they are set.
  std::string relocated = Write("session/relocated.ord", "USES \"C:\\old\\outside.ord\"\n");
  // The file lies one level above the script's folder, so without data folders it is out of reach.
  EXPECT_FALSE(compiler_.CompileScript(false, relocated, area));
  // With the parent set as data folder, outside.ord is found there even though the C:\old part of
  // the name does not exist.
  core::SetDataFolders({dir_.Path()});
  EXPECT_TRUE(compiler_.CompileScript(false, relocated, area)) << compiler_.LastScriptError();
  // The folder list is held outside the compiler, so it is emptied here; otherwise later tests
  // would search this temporary folder.
  core::SetDataFolders({});
}

// A script and the file it uses, saved by a Windows editor as UTF-8 with the byte-order
// mark, compile as the same script in 1252 does.
TEST_F(CompiledFileTest, AByteOrderMarkMakesAScriptUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("common.ord", "B$ = \"\xC9t\xE9\"\n");
  // The two-byte sequences C3 89 and C3 A9 stand for the single bytes C9 and E9 in the 1252 file.
  Write("common8.ord", bom + "B$ = \"\xC3\x89t\xC3\xA9\"\n");
  // The literal is split after the escape because a hexadecimal escape takes in every hex digit
  // that follows, and the "a" of "ance" is one.
  const std::string plain = Write("plain.ord",
                                  "A$ = \"S\xE9"
                                  "ance\"\nUSES \"common.ord\"\n");
  // Here the accent is a separate combining character, CC 81 after a plain e. The pair must be
  // composed to the one byte E9, or the string would be longer than in the plain file.
  const std::string utf8 = Write("utf8.ord", bom +
                                                 "A$ = \"Se\xCC\x81"
                                                 "ance\"\nUSES \"common8.ord\"\n");
  int16_t area = 0;
  ASSERT_TRUE(compiler_.CompileScript(false, plain, area)) << compiler_.LastScriptError();
  ASSERT_TRUE(compiler_.CompileScript(false, utf8, area))
      << compiler_.LastScriptError() << " at " << compiler_.LastScriptErrorLine();
  // The compiled files hold the strings themselves, so equal bytes prove that both the main script
  // and the used one were converted.
  EXPECT_EQ(ReadBytes(dir_.File("utf8.cod")), ReadBytes(dir_.File("plain.cod")));
}

// ---- Instruction sequences ----

struct ListingCase {
  // Becomes part of the GoogleTest name through ListingName, so it must be unique and may contain
  // only letters, digits and underscores.
  const char* name;
  std::string source;
  std::string code;  // the instructions from address 7, joined with "; "
};

// Puts the separator between the instructions only, so an empty listing gives an empty string and
// the result can be compared with the expected text as it stands.
std::string Joined(const Listing& code) {
  std::string all;
  for (const std::string& line : code) all += (all.empty() ? "" : "; ") + line;
  return all;
}

class ListingTest : public testing::TestWithParam<ListingCase> {};

// The two added routines are registered for every case, though only a few scripts call them. Their
// signatures include V and 2, which make the compiler describe an argument with SET_ARG_DESC. In
// the listings CALL_BUILTIN adds 100 to a numeric function's code and 200 to a string function's,
// so CREATEGRID, code 46, appears as 146.
TEST_P(ListingTest, CompilesTo) {
  Bcomp compiler;
  compiler.AddBuiltinProcedure(40, "STREAMREAD", "NVN");
  compiler.AddNumericFunction(46, "CREATEGRID", "NNNN2N");
  EXPECT_EQ(Joined(ListCode(CompileOk(GetParam().source, &compiler))), GetParam().code);
}

const ListingCase kListings[] = {
    {"ForNext", "FOR I = 1 TO 3\nNEXT",
     "LOAD_CONST 1; STORE_VAR 0 8 0; LOAD_CONST 3; PUSH; POP; PUSH; MOVE_AB; "
     "LOAD_VAR 0 8 0; INC; STORE_VAR 0 8 0; SUB; JUMP_IF_NOT_POS @31; POP"},
    {"WhileLoopWend", "WHILE A < 3\nLOOP\nWEND",
     "LOAD_VAR 0 8 0; PUSH; LOAD_CONST 3; MOVE_AB; POP; CMP_LT; JUMP_IF_ZERO @40; "
     "JUMP @7; JUMP @7"},
    {"IfElseBlock", "IF A = 1 THEN\nB = 1\nELSE\nB = 2\nENDIF",
     "LOAD_VAR 0 8 0; PUSH; LOAD_CONST 1; MOVE_AB; POP; CMP_EQ; JUMP_IF_ZERO @49; "
     "LOAD_CONST 1; STORE_VAR 0 8 8; JUMP @63; LOAD_CONST 2; STORE_VAR 0 8 8"},
    {"RoutinesAreSkippedAndTheMainProgramStartsAfterTheLast",
     "A = 1\nPROCEDURE P\nPROCEDURE Q\nENDPROC\nQ\nENDPROC\nP",
     "LOAD_CONST 1; STORE_VAR 0 8 0; JUMP @32; JUMP @31; RETURN; PUSH_RETURN; "
     "JUMP @26; RETURN; PUSH_RETURN; JUMP @21"},
    {"GosubReturn", "GOSUB 10\nEND\n10 RETURN", "PUSH_RETURN; JUMP @14; END; RETURN"},
    {"ByReferenceArrayElement", "DIM X(5)\nPROCEDURE P(@A)\nENDPROC\nP(X(3))",
     "JUMP @12; RETURN; LOAD_CONST 3; PUSH; POP; CHECK_INDEX 5 4; DEC; MOVE_AB; "
     "LOAD_CONST 8; MUL; MOVE_AB; LOAD_CONST 0; ADD; PUSH; LOAD_IND 0 8; "
     "STORE_VAR 0 8 40; PUSH_RETURN; JUMP @7; LOAD_VAR 0 8 40; MOVE_AB; POP; "
     "STORE_IND 0 8"},
    {"DynamicTwoDimensions", "DYNAMIC D(3, 2)\nD(2, 1) = 5",
     "LOAD_CONST 5; PUSH; LOAD_CONST 2; PUSH; LOAD_CONST 1; PUSH; POP; "
     "CHECK_INDEX 2 2; DEC; MOVE_AB; LOAD_CONST 3; MUL; MOVE_AB; POP; "
     "CHECK_INDEX 3 2; ADD; DEC; MOVE_AB; LOAD_CONST 8; MUL; MOVE_AB; POP; "
     "STORE_DYN 0 8 0 48"},
    {"BuiltinStringFunction", "A$ = MID(B$, 2, 3)",
     "LOAD_VAR 1 251 251; PUSH_STR; LOAD_CONST 2; PUSH; LOAD_CONST 3; PUSH; "
     "POP_ARG 3; POP_ARG 2; POP_STR_ARG 1; CALL_BUILTIN 201; STORE_VAR 1 251 0"},
    {"ByReferenceBuiltinArgument", "DIM X(4)\nSTREAMREAD(S, X(2), 8)",
     "LOAD_VAR 0 8 32; PUSH; LOAD_CONST 2; PUSH; POP; CHECK_INDEX 4 2; DEC; "
     "MOVE_AB; LOAD_CONST 8; MUL; MOVE_AB; LOAD_CONST 0; ADD; VAR_ADDR; PUSH; "
     "LOAD_CONST 0; PUSH; LOAD_CONST 8; PUSH; LOAD_CONST 8; PUSH; POP_ARG 3; "
     "SET_ARG_DESC 2; POP_ARG 2; POP_ARG 1; CALL_BUILTIN 40"},
    // Letter 2: the block is allocated by DYN_ADDR at byte 0, not read at a stale B.
    {"WholeDynamicArrayArgument", "DYNAMIC G$(2, 3)\nH = CREATEGRID(1, 2, 3, 4, G$, 5)",
     "LOAD_CONST 1; PUSH; LOAD_CONST 2; PUSH; LOAD_CONST 3; PUSH; LOAD_CONST 4; "
     "PUSH; LOAD_CONST 0; DYN_ADDR 0 1506; LOAD_CONST 0; PUSH; LOAD_CONST 1; PUSH; "
     "LOAD_CONST 251; PUSH; LOAD_CONST 5; PUSH; POP_ARG 6; SET_ARG_DESC 5; "
     "POP_ARG 5; POP_ARG 4; POP_ARG 3; POP_ARG 2; POP_ARG 1; CALL_BUILTIN 146; "
     "STORE_VAR 0 8 4"},
    {"PrintItems", "PRINT A, B$;\nFPRINT\nPRINT",
     "LOAD_VAR 0 8 0; PRINT_NUM 0; LOAD_VAR 1 251 8; PRINT_STR; FPRINT_EOL; "
     "PRINT_EOL"},
    {"WriteWithAStringGoesToProcedure7", "WRITE(\"T\", \"C\", 1, A$)\nWRITE(\"T\", \"C\", 1, 2)",
     "LOAD_STR_CONST \"T\"; PUSH_STR; LOAD_STR_CONST \"C\"; PUSH_STR; LOAD_CONST 1; "
     "PUSH; LOAD_VAR 1 251 0; PUSH_STR; POP_STR_ARG 4; POP_ARG 3; POP_STR_ARG 2; "
     "POP_STR_ARG 1; CALL_BUILTIN 7; LOAD_STR_CONST \"T\"; PUSH_STR; "
     "LOAD_STR_CONST \"C\"; PUSH_STR; LOAD_CONST 1; PUSH; LOAD_CONST 2; PUSH; "
     "POP_ARG 4; POP_ARG 3; POP_STR_ARG 2; POP_STR_ARG 1; CALL_BUILTIN 4"},
    {"Intrinsic", "X = TAN(X)", "LOAD_VAR 0 8 0; TAN; STORE_VAR 0 8 0"},
    {"AutomationMemberRead", "OBJECT OBJ\nA$ = OBJ.ITEMS(2).NAME",
     "LOAD_VAR 6 4 0; PUSH; LOAD_CONST 2; PUSH; LOAD_STR_CONST \"ITEMS\"; PUSH_STR; "
     "POP_STR_ARG 3; LOAD_STR_CONST \"N\"; PUSH_STR; POP_STR_ARG 2; "
     "CALL_BUILTIN 172; PUSH; LOAD_STR_CONST \"NAME\"; PUSH_STR; POP_STR_ARG 3; "
     "LOAD_STR_CONST \"\"; PUSH_STR; POP_STR_ARG 2; CALL_BUILTIN 227; "
     "STORE_VAR 1 251 4"},
    // The member is the text after the last dot outside parentheses: 2.5 stays a number.
    {"AutomationMemberAssignedADecimal", "OBJECT XL\nXL.CELLS(1, 2).VALUE = 2.5\nXL.M(1,,\"A\")",
     "LOAD_VAR 6 4 0; PUSH; LOAD_CONST 1; PUSH; LOAD_CONST 2; PUSH; "
     "LOAD_STR_CONST \"CELLS\"; PUSH_STR; POP_STR_ARG 3; LOAD_STR_CONST \"NN\"; "
     "PUSH_STR; POP_STR_ARG 2; CALL_BUILTIN 172; PUSH; LOAD_CONST 2.5; PUSH; "
     "LOAD_STR_CONST \"VALUE\"; PUSH_STR; POP_STR_ARG 3; LOAD_STR_CONST \"N\"; "
     "PUSH_STR; POP_STR_ARG 2; CALL_BUILTIN 75; LOAD_VAR 6 4 0; PUSH; LOAD_CONST 1; "
     "PUSH; LOAD_STR_CONST \"A\"; PUSH_STR; LOAD_STR_CONST \"M\"; PUSH_STR; "
     "POP_STR_ARG 3; LOAD_STR_CONST \"NEC\"; PUSH_STR; POP_STR_ARG 2; "
     "CALL_BUILTIN 76"},
    {"ComponentPropertySet", "F.EDIT1.TEXT = A$",
     "LOAD_VAR 0 8 0; PUSH; POP_ARG 1; LOAD_STR_CONST \"EDIT1\"; PUSH_STR; "
     "POP_STR_ARG 2; CALL_BUILTIN 151; PUSH; LOAD_VAR 1 251 8; PUSH_STR; "
     "POP_STR_ARG 3; POP_ARG 1; LOAD_STR_CONST \"TEXT\"; PUSH_STR; POP_STR_ARG 2; "
     "CALL_BUILTIN 31"},
    // The root of a property path is read with its own type (here an int16).
    {"ComponentPropertyRootKeepsItsType", "INT F\nX$ = F.TEXT",
     "LOAD_VAR 2 2 0; PUSH; POP_ARG 1; LOAD_STR_CONST \"TEXT\"; PUSH_STR; "
     "POP_STR_ARG 2; CALL_BUILTIN 221; STORE_VAR 1 251 2"},
    {"ArraySubscriptWithADecimal", "DIM A(3)\nX = A(1.5)",
     "LOAD_CONST 1.5; PUSH; POP; CHECK_INDEX 3 2; DEC; MOVE_AB; LOAD_ELEM 0 8 0; "
     "STORE_VAR 0 8 24"},
    // -A ^ B is -(A ^ B); zero and negative bases are handled apart from exp(b ln a).
    {"NegatedPower", "Z = -A ^ B",
     "LOAD_VAR 0 8 8; PUSH; LOAD_VAR 0 8 16; MOVE_AB; POP; JUMP_IF_NOT_POS @33; LN; "
     "MUL; EXP; JUMP @63; NEG; JUMP_IF_ZERO @62; LN; MUL; PUSH; "
     "LOAD_CONST 3.1415926535897931; MUL; COS; MOVE_AB; POP; EXP; MUL; JUMP @63; "
     "CMP_GE; NEG; STORE_VAR 0 8 0"},
    // NOT after AND is compiled; comparison characters inside literals stay text.
    {"NotAfterAndAndProtectedLiterals", "IF A$ = \"x=y OR NOT\" AND NOT B THEN C = 1",
     "LOAD_VAR 1 251 0; PUSH_STR; LOAD_STR_CONST \"x=y OR NOT\"; MOVE_SS2; POP_STR; "
     "STR_EQ; PUSH; LOAD_VAR 0 8 251; NOT; MOVE_AB; POP; AND; JUMP_IF_ZERO @48; "
     "LOAD_CONST 1; STORE_VAR 0 8 259"},
    // READ is a string or a number as its partner in a comparison is.
    {"ReadComparedWithAString", "IF READ(\"T\", \"C\", 1) = A$ THEN B = 1",
     "LOAD_STR_CONST \"T\"; PUSH_STR; LOAD_STR_CONST \"C\"; PUSH_STR; LOAD_CONST 1; PUSH; "
     "POP_ARG 3; POP_STR_ARG 2; POP_STR_ARG 1; CALL_BUILTIN 204; PUSH_STR; "
     "LOAD_VAR 1 251 0; MOVE_SS2; POP_STR; STR_EQ; JUMP_IF_ZERO @61; LOAD_CONST 1; "
     "STORE_VAR 0 8 251"},
    {"ReadComparedWithANumber", "IF READ(\"T\", \"C\", 1) = 2 THEN B = 1",
     "LOAD_STR_CONST \"T\"; PUSH_STR; LOAD_STR_CONST \"C\"; PUSH_STR; LOAD_CONST 1; PUSH; "
     "POP_ARG 3; POP_STR_ARG 2; POP_STR_ARG 1; CALL_BUILTIN 101; PUSH; LOAD_CONST 2; "
     "MOVE_AB; POP; CMP_EQ; JUMP_IF_ZERO @65; LOAD_CONST 1; STORE_VAR 0 8 0"},
    // The function's result is read again after the by-reference copy-back; a whole
    // variable is copied in and back by name, without its place on the value stack.
    {"FunctionResultSurvivesCopyBack", "FUNCTION F(@B)\nRVAL = B\nENDFUNC\nR = F(C)",
     "JUMP @12; LOAD_VAR 0 8 0; STORE_VAR 0 8 8; LOAD_VAR 0 8 8; RETURN; "
     "LOAD_VAR 0 8 24; STORE_VAR 0 8 0; PUSH_RETURN; JUMP @7; "
     "LOAD_VAR 0 8 0; STORE_VAR 0 8 24; LOAD_VAR 0 8 8; STORE_VAR 0 8 16"},
    // A DYNAMIC array's element keeps its place on the value stack; a whole string
    // variable and a whole static array (its first element) go by name.
    {"ByReferenceKinds",
     "DYNAMIC D(3)\nDIM X(2)\nPROCEDURE P(@A, @B$, @C)\nENDPROC\nP(D(2), S$, X)",
     "JUMP @12; RETURN; LOAD_CONST 2; PUSH; POP; CHECK_INDEX 3 5; DEC; MOVE_AB; "
     "LOAD_CONST 8; MUL; PUSH; MOVE_AB; LOAD_DYN 0 8 0 24; STORE_VAR 0 8 20; "
     "LOAD_VAR 1 251 287; STORE_VAR 1 251 28; LOAD_VAR 0 8 4; STORE_VAR 0 8 279; "
     "PUSH_RETURN; JUMP @7; LOAD_VAR 0 8 279; STORE_VAR 0 8 4; LOAD_VAR 1 251 28; "
     "STORE_VAR 1 251 287; POP; MOVE_AB; LOAD_VAR 0 8 20; STORE_DYN 0 8 0 24"},
};

// GoogleTest calls this for each case, so a failure shows the name of the construct and not just
// its index.
std::string ListingName(const testing::TestParamInfo<ListingCase>& case_info) {
  return case_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Constructs, ListingTest, testing::ValuesIn(kListings), ListingName);

TEST(CompilerVariables, LayoutScopeAndPredeclaredVariables) {
  Bcomp compiler;
  // Declared before compiling, with size 0 and offset -1, so it takes no room in the variable
  // area. The name is also already known when the body of P assigns SCORE, which therefore creates
  // no local variable.
  compiler.DeclareScriptVariable("SCORE", 0, 0, 0, 0, kTypeDouble, -1);
  CompiledScript out = CompileOk(
      "X = 1\nPROCEDURE P(@A$)\nX = 2\nY = 5\nSCORE = 3\nENDPROC\nY = 7\nP(Z$)\n", &compiler);
  struct Expected {
    const char* name;
    const char* owner;
    int type;
    int size;
    int offset;
  };
  // The order is that of first use. X is already known when P assigns it, so P shares it. Y is
  // first met inside P and belongs to P, which leaves the later Y of the main program as a
  // separate variable. Offsets follow on from each other: A$ at 8 takes 251 bytes, so P's Y is at
  // 259 and the main Y at 267.
  const Expected expected[] = {{"NIL", "", 0, 0, -1},   {"NIL$", "", 1, 0, -1},
                               {"SCORE", "", 0, 0, -1}, {"X", "", 0, 8, 0},
                               {"A$", ".P", 1, 251, 8}, {"Y", ".P", 0, 8, 259},
                               {"Y", "", 0, 8, 267},    {"Z$", "", 1, 251, 275}};
  // A fatal check, because the loop below indexes the compiler's list by the expected positions.
  ASSERT_EQ(compiler.Variables().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const tvar& v = compiler.Variables()[i];
    EXPECT_EQ(v.Name, expected[i].name);
    EXPECT_EQ(v.Owner, expected[i].owner) << v.Name;
    EXPECT_EQ(v.Type, expected[i].type) << v.Name;
    EXPECT_EQ(v.ElementSize, expected[i].size) << v.Name;
    EXPECT_EQ(v.Offset, expected[i].offset) << v.Name;
  }
  // Z$ starts at 275 and takes 251 bytes.
  EXPECT_EQ(out.VariableAreaSize, 526);
  // A value-array variable passed by reference is read with LOAD_VAR, not LOAD_IND.
  Listing code = ListCode(CompileOk("PROCEDURE P(@A)\nENDPROC\nP(SCORE)\n", &compiler));
  // Entries 0 and 1 are the jump over P and its RETURN, so entry 2 is where the argument is read.
  // The last instruction is the copy back after the call, and it also addresses the variable by
  // offset -1.
  EXPECT_EQ(code[2], "LOAD_VAR 0 0 -1");
  EXPECT_EQ(code.back(), "STORE_VAR 0 0 -1");
}

TEST(CompilerVariables, ScopeFollowsContextBoundaries) {
  // ".P" is not a leading context of ".PQ": each routine keeps its own X.
  Bcomp compiler;
  // The name P is a prefix of PQ, so a plain prefix comparison of the two owners would make the
  // second routine share the first one's X.
  CompileOk("PROCEDURE P\nX = 1\nENDPROC\nPROCEDURE PQ\nX = 2\nENDPROC\n", &compiler);
  // NIL and NIL$ come first, followed by one X for each routine.
  ASSERT_EQ(compiler.Variables().size(), 4u);
  EXPECT_EQ(compiler.Variables()[2].Owner, ".P");
  EXPECT_EQ(compiler.Variables()[3].Owner, ".PQ");
}

// ---- Built-in table ----

TEST(BuiltinTable, BaseSetInRegistrationOrder) {
  Bcomp compiler;
  // An extra routine that has to be gone after the reset.
  compiler.AddBuiltinProcedure(11, "PAGE", "N");
  compiler.ResetCompilerTables();  // registering again leaves the base set only
  const BuiltinRoutineTable& t = compiler.Builtins();
  // Flattens one list into a single string of code, name and signature, so that a wrong order, a
  // missing entry or an extra one all show up in one comparison.
  auto names = [&](BuiltinKind kind) {
    std::string all;
    for (const stsubp& r : t.Routines(kind)) {
      all += std::to_string(r.Code) + " " + r.Name + " " + r.Signature + ";";
    }
    return all;
  };
  EXPECT_EQ(names(BuiltinKind::kProcedure),
            "1 FPRINT N;2 PRINT N;3 DELAY N;4 WRITE CCNN;5 FORMAT NN;6 POS NN;7 !!!!!! NN;"
            "8 BEEP ;9 CLS ;10 WDDE CC;");
  EXPECT_EQ(names(BuiltinKind::kNumericFunction),
            "1 READ CCN;2 SIZE C;3 INSTR CC;4 LEN C;5 VAL C;6 ASC C;");
  EXPECT_EQ(names(BuiltinKind::kStringFunction),
            "1 MID CNN;2 CHR N;3 STR N;4 READ CCN;5 DATE ;6 HOUR ;7 UPPER C;8 RDDE C;");
}

// Every load registers the same names: the lists are built once and shared, and a name
// one compiler adds afterwards reaches neither the others nor the next registration.
TEST(BuiltinTable, ListsRegisteredAgainAreSharedAndCopiedBeforeAChange) {
  // One name of each kind, so that all three lists are changed by the registration.
  const std::vector<BuiltinName> names = {{BuiltinKind::kProcedure, 11, "PAGE", "N"},
                                          {BuiltinKind::kNumericFunction, 7, "NEXTP", ""},
                                          {BuiltinKind::kStringFunction, 9, "FSESSION", ""}};
  std::vector<BuiltinName> other = names;
  // A single different name of the same length is enough to require a table of its own for the
  // third compiler.
  other[1].name = "PREVP";
  Bcomp first, second, third;
  first.AddBuiltins(names);
  second.AddBuiltins(names);
  // The addresses are compared, not the contents: both compilers must refer to the same table
  // object. This has to be checked before the next line gives the second compiler its own copy.
  EXPECT_EQ(&first.Builtins(), &second.Builtins());
  second.AddBuiltinProcedure(12, "DELMES", "N");
  third.AddBuiltins(other);
  auto last = [](const Bcomp& c, BuiltinKind kind) {
    return c.Builtins().Routines(kind).back().Name;
  };
  // The procedure added to the second compiler must not show up in the first, which still refers
  // to the shared table.
  EXPECT_EQ(last(first, BuiltinKind::kProcedure), "PAGE");
  EXPECT_EQ(last(second, BuiltinKind::kProcedure), "DELMES");
  EXPECT_EQ(last(third, BuiltinKind::kNumericFunction), "PREVP");
  EXPECT_GE(third.Builtins().Match(BuiltinKind::kNumericFunction, "PREVP", nullptr), 0);
  // Match returns a negative number when no name fits, so this shows that the third compiler did
  // not take over the earlier list.
  EXPECT_LT(third.Builtins().Match(BuiltinKind::kNumericFunction, "NEXTP", nullptr), 0);
  first.ResetCompilerTables();
  first.AddBuiltins(names);  // the list registered last is no longer these names
  EXPECT_EQ(last(first, BuiltinKind::kNumericFunction), "NEXTP");
  // The 10 base procedures and PAGE. Another count would mean that the reset kept old entries or
  // that the names were added twice.
  EXPECT_EQ(first.Builtins().Routines(BuiltinKind::kProcedure).size(), 11u);
  // Resetting and registering in the first compiler leaves the second one's separate copy as it
  // was.
  EXPECT_EQ(last(second, BuiltinKind::kProcedure), "DELMES");
}

TEST(BuiltinTable, KeywordMatchInRegistrationOrder) {
  BuiltinRoutineTable t;
  t.RegisterBaseBuiltins();
  // Longer than a table entry holds: the name is cut to 50 characters and the signature to 7, as
  // checked below.
  t.Add(BuiltinKind::kProcedure, 50, std::string(60, 'L'), "NNNNNNNNN");
  t.Add(BuiltinKind::kProcedure, 51, "DELAY", "C");  // a later name never wins
  // A name with a space inside. It lands at position 12, after the 10 base procedures and the two
  // added above.
  t.Add(BuiltinKind::kProcedure, 52, "SET FLAG", "N");
  EXPECT_EQ(t.Routines(BuiltinKind::kProcedure)[10].Name.size(), 50u);
  EXPECT_EQ(t.Routines(BuiltinKind::kProcedure)[10].Signature, "NNNNNNN");
  struct Case {
    const char* text;
    int position;
    const char* rest;
  };
  // Positions are indexes from 0, not routine codes: DELAY has code 3 but position 2. Lower case
  // and surrounding blanks are accepted, and the rest comes back without them. A blank decides the
  // POS cases: "POS = 3" matches and leaves "= 3", while "POS=3" does not match.
  const Case cases[] = {
      {"DELAY(5)", 2, "(5)"},     {" delay (5) ", 2, "(5)"}, {"DELAYS(5)", -1, ""},
      {"PRINTX = 1", 1, "X = 1"}, {"FPRINT", 0, ""},         {"SET FLAG(1)", 12, "(1)"},
      {"POS = 3", 5, "= 3"},      {"POS=3", -1, ""},         {"CLS[1]", 8, "[1]"}};
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(t.Match(BuiltinKind::kProcedure, c.text, &rest), c.position) << c.text;
    // The rest is compared only after a match; for -1 the table's empty text is just a
    // placeholder.
    if (c.position >= 0) {
      EXPECT_EQ(rest, c.rest) << c.text;
    }
  }
  // READ exists as a numeric and as a string function. Only the list of the requested kind is
  // searched, so the answer is 3, its place among the string functions, and not 0. The caller may
  // pass nullptr when it does not need the rest.
  EXPECT_EQ(t.Match(BuiltinKind::kStringFunction, "READ(A$, B$, 1)", nullptr), 3);
}

// ---- Limits that become compile errors ----

TEST(CompilerLimits, TablesAndPoolRefuseWhatTheyCannotHold) {
  struct Case {
    const char* what;
    std::string source;
    const char* message;
    int line;
  };
  std::string labels, jumps, pool, ok_labels;
  for (int i = 1; i <= 5001; ++i) labels += std::to_string(i) + " A = 1\n";
  for (int i = 1; i <= 5001; ++i) jumps += "GOTO 1\n";
  // Gives the jumps a real target, so that the count of jumps is the only thing wrong with this
  // source.
  jumps += "1 END\n";
  for (int i = 1; i <= 170; ++i) pool += "A$ = \"" + std::string(200, 'x') + "\"\n";
  // Fills the label table and the jump table to exactly 5000 entries each, with every line jumping
  // to itself.
  for (int i = 1; i <= 5000; ++i)
    ok_labels += std::to_string(i) + " GOTO " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"labels", labels, "Trop de lignes numerotees : maximum = 5000", 5001},
      {"jumps", jumps, "Trop de GOTO et GOSUB : maximum = 5000", 5001},
      {"pool", pool, "Trop de chaines constantes : maximum = 32767 octets", 164},
  };
  for (const Case& c : cases) {
    // A new compiler for each case, so that entries left by one failed compilation cannot affect
    // the next.
    Bcomp compiler;
    CompiledScript out;
    EXPECT_FALSE(compiler.CompileText(c.source, out)) << c.what;
    EXPECT_EQ(compiler.LastScriptError(), c.message) << c.what;
    EXPECT_EQ(compiler.LastScriptErrorLine(), c.line) << c.what;
  }
  // Up to the limits all is well.
  CompiledScript out = CompileOk(ok_labels);
  // The first line's label is at address 7, where the code after the entry jump begins, so its
  // jump to itself reads @7.
  EXPECT_EQ(ListCode(out, 7)[0], "JUMP @7");
}

}  // namespace
}  // namespace vorn::script
