// The built-ins called from compiled scripts: registered with the compiler by the
// task, compiled by name, run under the scheduler.
#include <cerrno>
#include <filesystem>

#include "builtin_fixture.h"
#include "core/runtime_random.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/handles.h"
#include "script/script_files.h"
#include "support/table_builder.h"

namespace vorn::script {
namespace {

// Each result is left in a script variable, which Text and Number read by name once the run is
// over. FORMAT holds until the next FORMAT, so STR is laid out by 8 and 2, while the later
// FORMAT(1, 0) does not touch S$.
TEST_F(ScriptTest, TextNumbersDatesAndFlags) {
  core::SetRuntimeRandomSeed(1);
  Run(R"(
FORMAT(8, 2)
S$ = STR(3.14159)
FORMAT(1, 0)
M$ = MID("ABCDEF", 2, 3)
E$ = MID("ABCDEF", 10, 3)
C$ = CHR(321)
I = INSTR("C", "ABC")
J = INSTR("X", "ABC")
L = LEN("hello")
A = ASC("")
B = ASC("A")
V = VAL("12.5kg")
U$ = UPPER("abc")
R = RANDOM(10)
F = FISHER(2, 2, 1)
G = GETFLAG(5)
D$ = REALTODATEFMT("dd/mm/yyyy", 36526.75)
D2$ = REALTODATE(45351)
X = DATETOREAL("25/12/2023")
T$ = DATE
H$ = HOUR
P$ = PROGNAME
Q$ = GETPROFILESTR("a.ini", "S", "K")
TM = GETTIMER
BEEP
WDDE("item", "value")
K$ = INCTI("ABCDEFGHIJ" + CHR(1) + CHR(0) + CHR(0) + CHR(0), 2)
K = ASC(MID(K$, 11, 1))
)");
  // Width 8 with 2 decimals: "3.14" has four characters, so four blanks go in front.
  EXPECT_EQ(Text("S$"), "    3.14");
  EXPECT_EQ(Text("M$"), "BCD");
  EXPECT_EQ(Text("E$"), "");
  // A code above 255 wraps to its low byte: 321 - 256 = 65, which is "A".
  EXPECT_EQ(Text("C$"), "A");
  // The text to look for is the first argument. Positions count from 1, which leaves 0 free to
  // mean not found.
  EXPECT_EQ(Number("I"), 3);
  EXPECT_EQ(Number("J"), 0);
  EXPECT_EQ(Number("L"), 5);
  EXPECT_EQ(Number("A"), 0);
  EXPECT_EQ(Number("B"), 65);
  EXPECT_EQ(Number("V"), 12.5);
  EXPECT_EQ(Text("U$"), "ABC");
  // One generator step from seed 1 gives 134775814. Multiplying by 10 in 64 bits and keeping the
  // high half scales it to 0..9: 1347758140 is below 2^32, so the result is 0. It holds as long as
  // nothing draws a number between the seeding and RANDOM.
  EXPECT_EQ(Number("R"), double((uint64_t(1u * 134775813u + 1u) * 10u) >> 32));
  // With 2 and 2 degrees of freedom the share of the F distribution below x is x / (1 + x). At x =
  // 1 both tails are 0.5, so the value does not show which tail is returned.
  EXPECT_EQ(Number("F"), 0.5);
  EXPECT_EQ(Number("G"), 0);
  // Day 36526 is 1 January 2000. The fraction .75 rounds up to day 36527 instead of being cut off,
  // hence 2 January.
  EXPECT_EQ(Text("D$"), "02/01/2000");
  EXPECT_EQ(Text("D2$"), "29/02/2024");
  EXPECT_EQ(Number("X"), 45285);
  EXPECT_EQ(Text("T$"), "29/02/2024");
  EXPECT_EQ(Text("H$"), "14:30:05");
  EXPECT_EQ(Text("P$"), "C:\\SEANCES\\TEST.ORD");
  EXPECT_EQ(Text("Q$"), "");
  EXPECT_EQ(Number("TM"), 1000);
  EXPECT_EQ(ui_.beeps.size(), 1u);
  // The eleventh byte of the text was CHR(1); adding the second argument, 2, makes it 3.
  EXPECT_EQ(Number("K"), 3);
}

TEST_F(ScriptTest, FilesAndFolders) {
  // The file has to exist for the refusal to mean anything: otherwise FILEEXISTS would give 0
  // simply because nothing is there. The script has moved into "a" by then, so "..\..\" climbs to
  // the folder above the session's.
  dir_.Write("secret.txt", "outside");
  Run(R"(
FOPEN("out.txt", "W")
FWRITE("first" + CHR(13) + CHR(10))
FWRITE("2.5 7" + CHR(13) + CHR(10))
FCLOSE
FOPEN("out.txt", "R")
L1$ = FREADLN
N1 = FREAD
N2 = FREAD
FCLOSE
E = FILEEXISTS("out.txt")
Z = FSIZE("out.txt")
C = FCOPY("out.txt", "copy.txt")
RENAMEFILE("copy.txt", "moved.txt")
M = FILEEXISTS("moved.txt")
DELETEFILE("moved.txt")
M2 = FILEEXISTS("moved.txt")
FD = FORCEDIRECTORIES("a\b\c")
DE = DIRECTORYEXISTS("a\b")
CD = CREATEDIR("x")
RD = REMOVEDIR("x")
SA = FILESETATTR("out.txt", 1)
GA = FILEGETATTR("out.txt")
SA2 = FILESETATTR("out.txt", 0)
SC = SETCURRENTDIR("a")
CUR$ = GETCURRENTDIR
REF = FILEEXISTS("..\..\secret.txt")
FN$ = EXTRACTFILENAME("C:\D\x.sea")
FP$ = EXTRACTFILEPATH("C:\D\x.sea")
FE$ = EXTRACTFILEEXT("C:\D\x.sea")
FX$ = FILEEXT("C:\D\x.sea")
CE$ = CHANGEFILEEXT("C:\D\x.sea", ".pfr")
CP$ = CHANGEFILEPATH("C:\D\x.sea", "E:\F")
UN$ = UNCFILENAME("c:\d\x.sea")
IT$ = INCLUDETRAILINGPATHDELIMITER("C:\D")
ET$ = EXCLUDETRAILINGPATHDELIMITER("C:\D\")
)");
  EXPECT_EQ(test::ReadFile(InSession("out.txt")), "first\r\n2.5 7\r\n");
  EXPECT_EQ(Text("L1$"), "first");
  // FREAD takes one number at a time, so the single line "2.5 7" serves two calls.
  EXPECT_EQ(Number("N1"), 2.5);
  EXPECT_EQ(Number("N2"), 7);
  EXPECT_EQ(Number("E"), 1);
  // Two lines of 7 bytes: five characters and the CR LF pair in each.
  EXPECT_EQ(Number("Z"), 14);
  EXPECT_EQ(Number("C"), 1);
  EXPECT_EQ(Number("M"), 1);
  EXPECT_EQ(Number("M2"), 0);
  EXPECT_EQ(Number("FD"), 1);
  EXPECT_EQ(Number("DE"), 1);
  EXPECT_EQ(Number("CD"), 1);
  EXPECT_EQ(Number("RD"), 1);
  // FILESETATTR reports success as 0, unlike FCOPY or CREATEDIR, which give 1.
  EXPECT_EQ(Number("SA"), 0);
  // 33 is the read-only bit 1 that the script set plus the archive bit 32. The script then sets
  // the attributes back to 0, so the file does not stay read-only.
  EXPECT_EQ(Number("GA"), 33);
  EXPECT_EQ(Number("SA2"), 0);
  EXPECT_EQ(Number("SC"), 1);
  EXPECT_EQ(Text("CUR$"), session_ + "/a");
  EXPECT_EQ(Number("REF"), 0);
  EXPECT_EQ(Text("FN$"), "x.sea");
  EXPECT_EQ(Text("FP$"), "C:\\D\\");
  EXPECT_EQ(Text("FE$"), ".sea");
  EXPECT_EQ(Text("FX$"), ".sea");
  EXPECT_EQ(Text("CE$"), "C:\\D\\x.pfr");
  EXPECT_EQ(Text("CP$"), "E:\\F\\x.sea");
  EXPECT_EQ(Text("UN$"), "C:\\D\\X.SEA");
  EXPECT_EQ(Text("IT$"), "C:\\D\\");
  EXPECT_EQ(Text("ET$"), "C:\\D");
  EXPECT_TRUE(std::filesystem::is_directory(InSession("a/b/c")));
  // The log line shows that the 0 in REF came from the refusal and not from a failed search.
  EXPECT_NE(DebugLog().find("FILEEXISTS: \"..\\..\\secret.txt\" refused"), std::string::npos);
}

TEST_F(ScriptTest, StreamsReadAndWriteScriptVariables) {
  Run(R"(
X = 1.5
S = CREATESTREAM("b.bin", "C")
STREAMWRITE(S, X, 8)
STREAMSEEK(S, 0)
STREAMREAD(S, Y, 8)
STRING[10] W$
W$ = "ABCDEFGHI"
STREAMWRITEOFS(S, W$, 3, 1)
SZ = STREAMSIZE(S)
STREAMSEEK(S, 8)
STRING[10] R$
R$ = "........."
STREAMREADOFS(S, R$, 3, 2)
STREAMCLOSE(S)
)");
  // The seek back to 0 is needed because the write left the position at 8; the read then takes the
  // same 8 bytes of the number.
  EXPECT_EQ(Number("Y"), 1.5);
  // The read left the position at 8, so the 3 bytes from W$ land after the number: 8 + 3 = 11.
  EXPECT_EQ(Number("SZ"), 11);
  // Byte 0 of a string variable is its length and the text starts at offset 1. Offset 2 is
  // therefore the second character: the first dot stays, three are replaced and the length remains
  // 9.
  EXPECT_EQ(Text("R$"), ".ABC.....");
  std::string bytes = test::ReadFile(InSession("b.bin"));
  ASSERT_EQ(bytes.size(), 11u);
  EXPECT_EQ(bytes.substr(8), "ABC");
}

// A count larger than the variable moves the variable's own bytes only (an array
// element: up to the array's end): the neighbours, the stream's handle among them, keep
// their values, and nothing of them reaches the file.
TEST_F(ScriptTest, StreamsStayWithinTheVariableTheyName) {
  // 64 bytes is more than any variable below holds, so an unclipped read would spill into the
  // neighbours with a visible "z".
  Write("in.bin", std::string(64, 'z'));
  Run(R"(
BEFORE = 1
X = 2
AFTER = 3
DIM A(3)
A(1) = 4
LATER = 5
STRING[4] W$
W$ = "abc"
TAIL$ = "keep"
S = CREATESTREAM("in.bin", "R")
STREAMREAD(S, X, 64)
STREAMSEEK(S, 0)
STREAMREAD(S, A(2), 64)
STREAMSEEK(S, 0)
STREAMREADOFS(S, W$, 64, 1)
STREAMCLOSE(S)
O = CREATESTREAM("out.bin", "C")
STREAMWRITE(O, BEFORE, 64)
STREAMWRITEOFS(O, A(3), 64, 4)
STREAMCLOSE(O)
)");
  // Looks at a variable's raw storage, since the z-filled numbers are easier to check as bytes
  // than as values.
  auto bytes = [&](const std::string& name, size_t from, size_t n) {
    return std::string(
        reinterpret_cast<const char*>(variables_.data()) + Variable(name).Offset + from, n);
  };
  EXPECT_EQ(bytes("X", 0, 8), std::string(8, 'z'));
  // The length 8 is given because the literal holds zero bytes and would otherwise end at the
  // first one.
  EXPECT_EQ(bytes("A", 0, 8), std::string("\0\0\0\0\0\0\x10\x40", 8));  // 4.0
  // A(2) starts at byte 8 of a 24-byte array, so the read is clipped to the 16 bytes of A(2) and
  // A(3), and A(1) keeps its 4.
  EXPECT_EQ(bytes("A", 8, 16), std::string(16, 'z'));
  // Reading at offset 1 spares the length byte, which still says 3.
  EXPECT_EQ(Text("W$"), "zzz");
  EXPECT_EQ(Number("BEFORE"), 1);
  EXPECT_EQ(Number("AFTER"), 3);
  EXPECT_EQ(Number("LATER"), 5);
  EXPECT_EQ(Text("TAIL$"), "keep");
  std::string written = test::ReadFile(InSession("out.bin"));
  // BEFORE gives its 8 bytes. A(3) is the last element, so from offset 4 just 8 - 4 = 4 bytes
  // remain, all "z" from the earlier read.
  EXPECT_EQ(written, bytes("BEFORE", 0, 8) + std::string(4, 'z'));
}

// A script that creates objects or writes files in a loop stops at the task's object
// limit or the run's file budget with a run-time error, its writes within the budget. The
// budget is the run's own: another run started meanwhile, with none, changes nothing.
TEST_F(ScriptTest, LoopsThatCreateObjectsOrWriteFilesEndAtTheirLimit) {
  Write("pic.bin", std::string(300, 'p'));
  struct Case {
    const char* what;
    const char* source;
    const char* error;
    size_t written;  // bytes of out.bin (and copies) at the end
  };
  // A write that would pass the budget is refused whole. With 1000 bytes, the text file takes 100
  // writes of 10 and the stream 125 of 8, both ending exactly at 1000. The copies stop at 3 x 300
  // = 900, because a fourth would make 1200.
  const Case cases[] = {
      {"dialogs", "10 D = CREATEDIALOG(0, 0, 10, 10, \"X\")\n20 GOTO 10\n", kTooManyObjectsText, 0},
      {"text file", "FOPEN(\"out.bin\", \"W\")\n10 FWRITE(\"0123456789\")\n20 GOTO 10\n",
       kFileBudgetText, 1000},
      {"stream",
       "X = 1\nS = CREATESTREAM(\"out.bin\", \"C\")\n10 STREAMWRITE(S, X, 8)\n20 GOTO 10\n",
       kFileBudgetText, 1000},
      {"copies",
       "10 N = N + 1\n20 C = FCOPY(\"pic.bin\", \"out\" + STR(N) + \".bin\")\n30 GOTO 10\n",
       kFileBudgetText, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.messages.clear();
    // The budget is used up by writing, so each case starts a new one.
    scheduler_.Tables().StartFileBudget(1000);
    // If the budget were shared between schedulers, this 0 would stop the script at its first
    // write and the byte counts below would be 0.
    Scheduler other_run;
    other_run.Tables().StartFileBudget(0);
    Run(c.source, false);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, c.error);
    EXPECT_TRUE(scheduler_.Tasks().empty());  // stopped, disposed of with its objects
    EXPECT_EQ(scheduler_.Tables().Handles.LiveCount(), 0u);
    uintmax_t written = 0;
    // The output is removed as it is counted; left behind, the 1000 bytes of out.bin would be
    // added to the 900 of the copies case. pic.bin does not match the prefix and stays for the
    // copies.
    for (const auto& e : std::filesystem::directory_iterator(session_)) {
      if (e.path().filename().string().rfind("out", 0) == 0) {
        written += e.file_size();
        std::filesystem::remove(e.path());
      }
    }
    EXPECT_EQ(written, c.written);
  }
}

// The text file's read or write that the disk fails stops the run, naming the file and
// the system's reason, before the script goes on as if the file had ended or the text
// had been written.
TEST_F(ScriptTest, ATextFileTheDiskFailsStopsTheRunNamingTheFile) {
  Write("in.txt", "7\r\n");
  struct Case {
    const char* what;
    platform::FileCall failing;
    int error;
    const char* source;
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"a read", platform::FileCall::kRead, EIO,
       "B = 1\nFOPEN(\"in.txt\", \"R\")\nN = FREAD\nA = 1\n", "in.txt", "Input/output error"},
      {"a write", platform::FileCall::kWrite, ENOSPC,
       "B = 1\nFOPEN(\"out.txt\", \"W\")\nFWRITE(\"x\")\nA = 1\n", "out.txt",
       "No space left on device"},
      {"a stream's write", platform::FileCall::kWrite, ENOSPC,
       "X = 2\nB = 1\nS = CREATESTREAM(\"out.bin\", \"C\")\nSTREAMWRITE(S, X, 8)\nA = 1\n",
       "out.bin", "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.messages.clear();
    {
      // The inner block ends the fault's lifetime before the checks, so it covers the run alone.
      FileCallFault fault(c.failing, 1, c.error);
      Run(c.source, false);
    }
    ASSERT_EQ(ui_.messages.size(), 1u);
    const std::string& message = ui_.messages[0].text;
    EXPECT_NE(message.find("\"" + InSession(c.file) + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // B is set before the failing call and A after it. Together they show that the script got
    // going and that no later statement ran.
    EXPECT_EQ(Number("B"), 1);
    EXPECT_EQ(Number("A"), 0);  // stopped at the call
    EXPECT_TRUE(scheduler_.Tasks().empty());
  }
}

TEST_F(ScriptTest, TablesAndSessionFacts) {
  testkit::TableBuilder()
      .Column("CODE", 'A', 10)
      .Column("NOTE", 'A', 20)
      .Row({"J01", "x"})
      .Write(InSession("codes.fco"));
  WriteDemoSession();
  Run(R"(
FORMAT(1, 2)
WRITE("codes.fco", "NOTE", 1, 3.14159)
N = READ("codes.fco", "NOTE", 1)
FORMAT(6, 2)
WRITE("codes.fco", "NOTE", 2, 3.14159)
N$ = READ("codes.fco", "NOTE", 2)
P = READ("codes.fco", "NOTE", 2)
WRITE("codes.fco", "CODE", 3, "J03")
C$ = READ("codes.fco", "CODE", 3)
SZ = SIZE("codes.fco")
BN = SESSIONBLOCKNB("demo.sea")
BS = SESSIONBLOCKSZ("demo.sea", 2)
RN = SESSIONREPNB("demo.sea")
JN = SESSIONJUDGENB("demo.sea")
BT = SESSIONBLOCKST("demo.sea", 2, 1)
JT = SESSIONJUDGEST("demo.sea", 7, 2, 1)
PN$ = SESSIONPRODNM("demo.sea", 3)
PG$ = SESSIONPAGE("demo.sea", 2)
)");
  // FORMAT(1, 2) is narrower than the text, so "3.14" is stored without blanks and reads back as a
  // number. Width 6 stores two leading blanks, which is what turns P into 0.
  EXPECT_EQ(Number("N"), 3.14);
  EXPECT_EQ(Text("N$"), "  3.14");
  EXPECT_EQ(Number("P"), 0);  // the number must start the text: a padded one reads as 0
  EXPECT_EQ(Text("C$"), "J03");
  // The table starts with one record; the writes to records 2 and 3 lengthen it.
  EXPECT_EQ(Number("SZ"), 3);
  EXPECT_EQ(Number("BN"), 2);
  EXPECT_EQ(Number("BS"), 3);
  EXPECT_EQ(Number("RN"), 2);
  EXPECT_EQ(Number("JN"), 12);
  EXPECT_EQ(Number("BT"), 5);
  EXPECT_EQ(Number("JT"), 1);
  EXPECT_EQ(Text("PN$"), "CHOCO");
  EXPECT_EQ(platform::WindowsFileName(Text("PG$")), "page2.pag");
}

TEST_F(ScriptTest, TableWritesReachTheDiskOncePerTableWhenTheTaskEnds) {
  for (const char* table : {"codes.fco", "notes.fco"}) {
    testkit::TableBuilder().Column("NOTE", 'A', 10).Write(InSession(table));
  }
  // The counter is running already and building the tables may have added to it, so the check uses
  // the difference.
  const uint64_t syncs = platform::CountedFileOperations().syncs;
  Run(R"(
FORMAT(1, 0)
WHILE I < 10000
I = I + 1
R = R + 1
IF R > 100 THEN
R = 1
ENDIF
WRITE("codes.fco", "NOTE", R, I)
WEND
WRITE("notes.fco", "NOTE", 3, "last")
A$ = READ("codes.fco", "NOTE", 100)
B$ = READ("notes.fco", "NOTE", 3)
)");
  // 10,001 writes, one sync for each table.
  EXPECT_EQ(platform::CountedFileOperations().syncs - syncs, 2u);
  EXPECT_EQ(Text("A$"), "10000");
  EXPECT_EQ(Text("B$"), "last");
}

TEST_F(ScriptTest, ADelayOfTwoSecondsWaitsWithoutPolling) {
  ticks_.Set(50000);
  Run(R"(
T0 = GETTIMER
DELAY(2)
T1 = GETTIMER
)");
  ASSERT_EQ(sleeps_.size(), 1u);  // the runner was asked once to wake the task
  // 50000 plus 2 seconds of 1000 ms.
  EXPECT_EQ(sleeps_[0], 52000);
  EXPECT_EQ(Number("T0"), 50000);
  EXPECT_EQ(Number("T1"), 52001);
}

}  // namespace
}  // namespace vorn::script
