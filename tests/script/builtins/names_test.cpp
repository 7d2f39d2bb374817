// The task-level vocabulary: names, codes, signatures and registration order, and the
// codes that are registered but do nothing.
#include <set>
#include <sstream>

#include "builtin_fixture.h"
#include "script/compiler.h"
#include "script/compiler_interface.h"

namespace vorn::script {
namespace {

// Records what a task registers.
class RecordingCompiler : public ScriptCompiler {
 public:
  // Clears only the entries and keeps the count of resets, so after two loads the list shows the
  // last registration alone while the counter tells how many times tables were reset.
  void ResetCompilerTables() override {
    resets++;
    entries.clear();
  }
  // The three Add methods append to one shared list, so the order across kinds is recorded as well
  // as the order within a kind. Name and signature are copied into strings because a string_view
  // does not own its text.
  void AddBuiltinProcedure(int16_t code, std::string_view name, std::string_view sig) override {
    entries.push_back({BuiltinKind::kProcedure, code, std::string(name), std::string(sig)});
  }
  void AddNumericFunction(int16_t code, std::string_view name, std::string_view sig) override {
    entries.push_back({BuiltinKind::kNumericFunction, code, std::string(name), std::string(sig)});
  }
  void AddStringFunction(int16_t code, std::string_view name, std::string_view sig) override {
    entries.push_back({BuiltinKind::kStringFunction, code, std::string(name), std::string(sig)});
  }
  // Variable declarations are accepted and dropped; the tests here look only at built-ins.
  void DeclareScriptVariable(std::string_view, uint8_t, int16_t, int16_t, int16_t, uint8_t,
                             int16_t) override {}
  // Fixed answers that satisfy the interface; registration is tested without compiling a script.
  bool CompileScript(bool, const std::string&, int16_t&) override { return false; }
  std::string LastScriptError() const override { return {}; }
  int16_t LastScriptErrorLine() const override { return 0; }

  // Not cleared by a reset, unlike the entries, so it counts over the whole life of the recorder.
  int resets = 0;
  std::vector<BuiltinName> entries;
};

// "dispatch-byte name signature" per built-in, in registration order ("-" for none).
const char* const kExpected[] = {
    "11 PAGE N",
    "12 DELMES N",
    "13 MES NNNNC",
    "14 NORESP -",
    "15 MESSAGE CC",
    "16 DDEINIT CCC",
    "17 DDETERM -",
    "18 DDETRANS -",
    "19 EDDE C",
    "20 FOPEN CC",
    "21 FWRITE C",
    "22 FCLOSE -",
    "23 SET CN",
    "24 SYNC N",
    "25 SETFLAG NN",
    "26 SETSESSIONFLAG NN",
    "27 LISTBOXADD CN",
    "28 COMBOADD CN",
    "29 ONCHANGE NP",
    "30 LISTBOXFIELDS CN",
    "31 SETSTRPROPERTY NCC",
    "32 SETORDPROPERTY NCN",
    "33 ONTIMER NPN",
    "34 SETFONT NCNNN",
    "35 CLEARLISTBOX N",
    "36 CLEARCOMBO N",
    "37 GRIDSIZE NNN",
    "38 GRIDCOLNAME NNC",
    "39 GRIDCOLWIDTH NNN",
    "40 STREAMREAD NVN",
    "41 STREAMCLOSE N",
    "42 STREAMWRITE NVN",
    "43 STREAMSEEK NN",
    "44 TABLEMOVEBY NN",
    "45 CLOSETABLE N",
    "46 SETFIELD NCC",
    "47 TABLEINSERT N",
    "48 TABLEEDIT N",
    "49 TABLEPOST N",
    "50 TABLEFINDNEAR NC",
    "51 TABLEDELETE N",
    "52 TABLESETKEY N",
    "53 SETPROFILESTR CCCC",
    "54 STREAMREADOFS NVNN",
    "55 STREAMWRITEOFS NVNN",
    "56 EDIT C",
    "57 QUERY CC",
    "58 QUERYSQLCLEAR N",
    "59 QUERYSQLADD NC",
    "60 QUERYEXECSQL N",
    "61 QUERYDELETE N",
    "62 BATCHMOVE NNN",
    "63 EMPTYTABLE N",
    "64 SERIESADD NNCN",
    "65 SERIESCLEAR N",
    "66 DELETEFILE C",
    "67 DELETESERIES N",
    "68 EDITCHART N",
    "69 SETCURSOR N",
    "70 CLOSEXLFILE N",
    "71 XLWRITESTRING NNNC",
    "72 XLWRITEINT NNNN",
    "73 XLWRITEDOUBLE NNNN",
    "74 TABLEAPPEND N",
    "77 EXTRACTBMP CCN",
    "78 SETSTRING CC",
    "79 SENDMAIL CCCC",
    "80 EXECUTE CC",
    "81 SETSCREEN N",
    "82 RENAMEFILE CC",
    "107 NEXTP -",
    "108 PREVP -",
    "109 JUDGE -",
    "110 TERMINAL -",
    "111 ORDER -",
    "112 FREAD -",
    "113 SESSIONBLOCKNB C",
    "114 SESSIONBLOCKSZ CN",
    "115 BLOCKNB -",
    "116 BLOCKSZ N",
    "117 BLOCK -",
    "118 RESULT -",
    "119 REPETITIONNB -",
    "120 JUDGENB -",
    "121 MESSAGEBOX CCN",
    "122 FCOPY CC",
    "123 GET C",
    "124 RUNDIALOG -",
    "125 SESSIONREPNB C",
    "126 MEAN C",
    "127 STDEV C",
    "128 SESSIONJUDGENB C",
    "129 GETFLAG N",
    "130 GETSESSIONFLAG N",
    "131 REPETITION -",
    "132 BLOCKSTATUS NN",
    "133 JUDGESTATUS NNN",
    "134 CREATEDIALOG NNNNC",
    "135 CREATEEDIT NNNcN",
    "136 CREATECHECKB NNNCnN",
    "137 CREATESTATIC NNCN",
    "138 CREATERADIOB NNNCnN",
    "139 CREATEBUTTON NNNNCPN",
    "140 CREATEGROUP NNNNCN",
    "141 CREATEPANEL NNNNCN",
    "142 CREATELISTBOX NNNNcN",
    "143 CREATECOMBO NNNNcN",
    "144 RANDOM N",
    "145 FSIZE C",
    "146 CREATEGRID NNNN2N",
    "147 SESSIONBLOCKST CNN",
    "148 SESSIONJUDGEST CNNN",
    "149 CHANGEDCOL -",
    "150 CHANGEDROW -",
    "151 GETORDPROPERTY NC",
    "152 LOADBITMAP C",
    "153 EXECDIALOG N",
    "154 CREATESTREAM CC",
    "155 STREAMSIZE N",
    "156 CREATEDBGRID NNNNCN",
    "157 OPENTABLE C",
    "158 TABLEFIND NC",
    "159 TABLEEOF N",
    "160 TABLEGOTOKEY N",
    "161 DATETOREAL C",
    "162 CREATEQUERY C",
    "163 GETFIELDOBJECT NN",
    "164 GETFIELDCOUNT N",
    "165 RECORDCOUNT N",
    "166 CREATEMEMO NNNN1NN",
    "167 CREATECHART NNNNN",
    "168 CREATESERIES CN",
    "169 FISHER NNN",
    "170 CREATEXLFILE C",
    "171 CREATEOLEOBJECT C",
    "173 GETTIMER -",
    "174 PHASE -",
    "175 LASTSESSION -",
    "176 NEWSELFSERVE -",
    "177 ASKFORTRAY -",
    "178 FILEEXISTS C",
    "179 DIRECTORYEXISTS C",
    "180 FORCEDIRECTORIES C",
    "181 FILEGETATTR C",
    "182 FILESETATTR CN",
    "183 SETCURRENTDIR C",
    "184 CREATEDIR C",
    "185 REMOVEDIR C",
    "209 FSESSION -",
    "210 FRESULT -",
    "211 FPARAM -",
    "212 FPAGE N",
    "213 FREADLN -",
    "214 FCODES N",
    "215 PRODUCTNM N",
    "216 INPUT CCC",
    "217 CHOOSEFILE CC",
    "218 SESSIONPRODNM CN",
    "219 SESSIONPAGE CN",
    "220 INCTI CN",
    "221 GETSTRPROPERTY NC",
    "222 GETFIELD NC",
    "223 GETPROFILESTR CCC",
    "224 REALTODATE N",
    "225 VORNDIR -",
    "226 REALTODATEFMT CN",
    "227 DISPINVOKE C",
    "228 GETSTRING C",
    "229 GETTEMPDIR -",
    "230 FILEEXT C",
    "231 PROGNAME -",
    "232 DESIGNFILE -",
    "233 GETDESCRIPTION CNN",
    "234 CHANGEFILEEXT CC",
    "235 CHANGEFILEPATH CC",
    "236 EXTRACTFILEPATH C",
    "237 EXTRACTFILENAME C",
    "238 EXTRACTFILEEXT C",
    "239 GETCURRENTDIR -",
    "240 UNCFILENAME C",
    "241 INCLUDETRAILINGPATHDELIMITER C",
    "242 EXCLUDETRAILINGPATHDELIMITER C",
};

// Builds a line in the format of kExpected, so a mismatch prints readable text. The number is the
// dispatch byte, not the code within its kind: numeric function 69 gives "169 FISHER NNN".
std::string Describe(const BuiltinName& b) {
  return std::to_string(int(DispatchCode(b.kind, b.code))) + " " + b.name + " " +
         (b.signature.empty() ? "-" : b.signature);
}

TEST_F(BuiltinTest, EveryTaskLevelBuiltinIsRegisteredInOrderWithItsDispatchByteAndSignature) {
  RecordingCompiler compiler;
  tskdat2 task;
  // The task holds a plain pointer, which must be set before RegisterBuiltins. The compiler is
  // declared first, so it is destroyed after the task that points to it.
  task.Compiler = &compiler;
  for (int load = 0; load < 2; ++load) {  // a second load registers the same list again
    task.RegisterBuiltins();
    // Exactly one reset per registration. Without it the second load would append to the first and
    // double the list.
    EXPECT_EQ(compiler.resets, load + 1);
    // Must stop the test on a mismatch, since the loop below uses the same index for kExpected and
    // a longer list would read past its end.
    ASSERT_EQ(compiler.entries.size(), std::size(kExpected));
    for (size_t i = 0; i < compiler.entries.size(); ++i) {
      EXPECT_EQ(Describe(compiler.entries[i]), kExpected[i]) << "entry " << i;
      EXPECT_LE(compiler.entries[i].name.size(), 50u);
      // The limit is reached: CREATEBUTTON and CREATEMEMO have signatures of exactly seven
      // letters.
      EXPECT_LE(compiler.entries[i].signature.size(), 7u);
    }
  }
  // Kinds in blocks: 70 procedures, 78 numeric and 34 string functions.
  int counts[3] = {};
  // Uses the kind as an index, so the enumerators must stay 0, 1 and 2 in the order procedure,
  // numeric, string; a further kind would need a larger array.
  for (const auto& b : compiler.entries) counts[int(b.kind)]++;
  // Bytes 11 to 82 are 72 values, less the unnamed 75 and 76. In the same way 107 to 185 are 79
  // less 172, and 209 to 242 are 34 without a gap.
  EXPECT_EQ(counts[0], 70);
  EXPECT_EQ(counts[1], 78);
  EXPECT_EQ(counts[2], 34);
  // The object syntax's own codes have no name.
  for (const auto& b : compiler.entries) {
    const uint8_t d = DispatchCode(b.kind, b.code);
    EXPECT_TRUE(d != 75 && d != 76 && d != 172) << b.name;
  }
}

// With the compiler: its 24 base routines first, then these, 206 in all; a second
// task registering again leaves the same lists.
TEST_F(BuiltinTest, TheCompilerHoldsAllTwoHundredAndSixBuiltins) {
  Bcomp compiler;
  tskdat2 first, second;
  first.Compiler = &compiler;
  second.Compiler = &compiler;
  // Both tasks register into the same compiler, so the counts below also prove that the second
  // pass replaces the first: 80 procedures, not 150.
  first.RegisterBuiltins();
  second.RegisterBuiltins();
  const BuiltinRoutineTable& table = compiler.Builtins();
  struct Expect {
    BuiltinKind kind;
    size_t count;
    const char* first;
    const char* last;
  };
  // Each count is the base routines plus the task-level ones: 10 + 70, 6 + 78 and 8 + 34, which
  // makes 24 + 182 = 206.
  const Expect expected[] = {
      {BuiltinKind::kProcedure, 80, "FPRINT", "RENAMEFILE"},
      {BuiltinKind::kNumericFunction, 84, "READ", "REMOVEDIR"},
      {BuiltinKind::kStringFunction, 42, "MID", "EXCLUDETRAILINGPATHDELIMITER"},
  };
  for (const Expect& e : expected) {
    const std::vector<stsubp>& list = table.Routines(e.kind);
    // Ends the test before front and back are called on an empty list, and guards the unsigned
    // subtraction below, which would wrap if a list were shorter than its task-level part.
    ASSERT_EQ(list.size(), e.count);
    EXPECT_EQ(list.front().Name, e.first);
    EXPECT_EQ(list.back().Name, e.last);
  }
  // The task-level ones follow the base set in their order.
  size_t i = 0;
  // The kinds must come in the block order of kExpected, because i runs on from one kind to the
  // next instead of restarting.
  for (BuiltinKind kind :
       {BuiltinKind::kProcedure, BuiltinKind::kNumericFunction, BuiltinKind::kStringFunction}) {
    const std::vector<stsubp>& list = table.Routines(kind);
    // Index of the first task-level routine: the list size less the expected lines of this kind.
    // For procedures that is 80 - 70 = 10, so positions 0 to 9 are skipped as base routines.
    const size_t base =
        list.size() -
        size_t(std::count_if(std::begin(kExpected), std::end(kExpected), [&](const char* line) {
          // atoi stops at the space after the number, and the hundreds digit is the kind: "169
          // FISHER NNN" gives 169 / 100 = 1, a numeric function.
          int d = std::atoi(line);
          return d / 100 == int(kind);
        }));
    for (size_t k = base; k < list.size(); ++k, ++i) {
      const BuiltinName b{kind, list[k].Code, list[k].Name, list[k].Signature};
      EXPECT_EQ(Describe(b), kExpected[i]);
    }
  }
  // Every expected line was compared once, with none left over.
  EXPECT_EQ(i, std::size(kExpected));
  // READ is both a numeric and a string function with the same signature.
  std::string rest;
  // The call has one argument while the signature checked below has three letters, so a match must
  // not depend on a full argument list.
  const int numeric = table.Match(BuiltinKind::kNumericFunction, "READ(\"T.FCO\")", &rest);
  const int text = table.Match(BuiltinKind::kStringFunction, "READ(\"T.FCO\")", &rest);
  // Match returns an index into the list of that kind; a negative result has to stop here, before
  // the cast to size_t turns it into a huge index.
  ASSERT_GE(numeric, 0);
  ASSERT_GE(text, 0);
  EXPECT_EQ(table.Routines(BuiltinKind::kNumericFunction)[size_t(numeric)].Signature, "CCN");
  EXPECT_EQ(table.Routines(BuiltinKind::kStringFunction)[size_t(text)].Code, 4);
}

// Registered names without an effect, the session task's codes (handled by its own
// ExecBuiltin) and the codes of 243 and above leave A and S as they were here.
TEST_F(BuiltinTest, CodesWithoutAHandlerChangeNothing) {
  // These are dispatch bytes as passed to ExecBuiltin, taken from all three kinds; 243 and 255 are
  // the two ends of the range above the last named function.
  const int codes[] = {1,   2,   6,   9,   10,  16,  27,  44,  53,  58,  70,  74, 130,
                       135, 157, 165, 174, 175, 177, 208, 217, 222, 225, 243, 255};
  for (int code : codes) {
    // Set again for each code, so a handler that changes an accumulator fails under its own number
    // and does not disturb the next one.
    task_.NumAccumulator = 12.5;
    task_.StrAccumulator.Set("kept");
    // Argument slots count from 1 up to and including kArgSlotCount. All are filled, so a code
    // that did act would have arguments to work on.
    for (int i = 1; i <= kArgSlotCount; ++i) {
      task_.ArgNumbers[size_t(i)] = 3;
      task_.ArgStrings[size_t(i)].Set("X");
    }
    task_.ExecBuiltin(uint8_t(code));
    EXPECT_EQ(task_.NumAccumulator, 12.5) << code;
    EXPECT_EQ(task_.StrAccumulator.Str(), "kept") << code;
    // Running is not set again in the loop, so a code that changed it would make the later ones
    // fail too; the first number reported is the one to look at.
    EXPECT_EQ(task_.Running, 1) << code;
  }
  // Checked once after the loop, so it covers all the codes together but does not tell which one
  // showed a message.
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace vorn::script
