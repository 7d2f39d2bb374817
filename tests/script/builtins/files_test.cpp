// The text file, byte streams, files and folders, file-name texts, and names that
// leave the session's folders.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "builtin_fixture.h"
#include "core/errors.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "script/handles.h"
#include "support/file_size_limit.h"

namespace vorn::script {
namespace {

const std::string kW = "W";

// ---- The text file ----

TEST_F(BuiltinTest, TextFileWritesAndReadsCrlfLines) {
  Call(Proc(20), {std::string("notes.txt"), kW});
  Call(Proc(21), {std::string("first line\r\n")});
  Call(Proc(21), {std::string("12.5  -3e2\r\n")});
  Call(Proc(22));
  Call(Proc(20), {std::string("NOTES.TXT"), std::string("A")});  // any letter case
  Call(Proc(21), {std::string("last")});
  Call(Proc(22));
  EXPECT_EQ(test::ReadFile(InSession("notes.txt")), "first line\r\n12.5  -3e2\r\nlast");

  Call(Proc(20), {std::string("notes.txt"), std::string("R")});
  EXPECT_EQ(Str(StrFn(13)), "first line");
  EXPECT_EQ(Num(NumFn(12)), 12.5);
  EXPECT_EQ(Num(NumFn(12)), -300);
  EXPECT_EQ(Str(StrFn(13)), "");  // the rest of the second line
  EXPECT_EQ(Str(StrFn(13)), "last");
  EXPECT_EQ(Str(StrFn(13)), "");  // at the end
  EXPECT_EQ(Num(NumFn(12)), 0);
  Call(Proc(22));
}

TEST_F(BuiltinTest, TextFileLineEndsLongLinesAndWords) {
  Write("in.txt", std::string(300, 'x') + "\nlf\rcr\r\n7 word 8");
  Call(Proc(20), {std::string("in.txt"), std::string("w")});  // lower-case w reads
  EXPECT_EQ(Str(StrFn(13)), std::string(255, 'x'));
  EXPECT_EQ(Str(StrFn(13)), "lf");
  EXPECT_EQ(Str(StrFn(13)), "cr");
  EXPECT_EQ(Num(NumFn(12)), 7);
  EXPECT_EQ(Num(NumFn(12)), -777);  // a word that is no number changes nothing
  EXPECT_EQ(Num(NumFn(12)), 8);
  Call(Proc(21), {std::string("ignored")});  // open for reading: nothing written
  Call(Proc(22));
  EXPECT_EQ(test::ReadFile(InSession("in.txt")).size(), 316u);
}

TEST_F(BuiltinTest, TextFileFailuresHaveNoEffect) {
  Call(Proc(20), {std::string("missing.txt"), std::string("R")});
  EXPECT_EQ(Str(StrFn(13)), "<unchanged>");
  EXPECT_EQ(Num(NumFn(12)), -777);
  Call(Proc(20), {std::string("missing.txt"), std::string("A")});  // append needs the file
  Call(Proc(21), {std::string("x")});
  EXPECT_FALSE(std::filesystem::exists(InSession("missing.txt")));
  // A read-only file is not emptied.
  std::string ro = Write("ro.txt", "keep");
  ASSERT_TRUE(platform::SetFileAttributes(ro, platform::kAttrReadOnly));
  Call(Proc(20), {std::string("ro.txt"), kW});
  Call(Proc(21), {std::string("x")});
  Call(Proc(22));
  Call(Proc(22));  // closing twice is harmless
  EXPECT_EQ(test::ReadFile(ro), "keep");
  EXPECT_TRUE(ui_.messages.empty());
}

// The message of the error that `call` raises; empty (a failure of the test) when it
// raises none.
template <typename Call>
std::string TextFileErrorOf(Call call) {
  try {
    call();
  } catch (const VornError& e) {
    return e.Utf8();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

// A read the system fails is no end of the file: taken for one, the script would go on
// with part of its data (a number cut at the buffer's end, a list cut short). It raises
// with the file and the reason, and the file gives nothing more, not even once the disk
// answers again.
TEST_F(BuiltinTest, TextFileReadThatFailsIsNeverTakenForTheEnd) {
  // 12345 across the end of the first 4096 bytes read.
  Write("in.txt", std::string(4094, ' ') + "12345\r\nnext\r\n");
  struct Case {
    const char* what;
    uint8_t code;
    uint64_t failing_read;  // 1: the file's first read
  };
  const Case cases[] = {
      {"FREADLN at the start", StrFn(13), 1},
      {"FREAD at the start", NumFn(12), 1},
      {"FREAD of a number across two reads", NumFn(12), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call(Proc(20), {std::string("in.txt"), std::string("R")});
    {
      FileCallFault fault(platform::FileCall::kRead, c.failing_read, EIO);
      const std::string message = TextFileErrorOf([&] { Call(c.code); });
      EXPECT_NE(message.find("\"" + InSession("in.txt") + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
    }
    for (uint8_t code : {StrFn(13), NumFn(12)}) {
      EXPECT_THROW(Call(code), EFileFault);  // no file that failed is taken for one that ended
    }
    Call(Proc(22));
  }
  // Read whole, as before.
  Call(Proc(20), {std::string("in.txt"), std::string("R")});
  EXPECT_EQ(Num(NumFn(12)), 12345);
  EXPECT_EQ(Str(StrFn(13)), "");
  EXPECT_EQ(Str(StrFn(13)), "next");
  EXPECT_EQ(Str(StrFn(13)), "");
  Call(Proc(22));
}

// An open the system fails for a reason of its own (not the file's: not there, access
// refused) is no missing file: the script would read nothing, or its writes would go
// nowhere, unseen. It raises with the file and the reason, and no file is bound.
TEST_F(BuiltinTest, TextFileOpenThatTheSystemFailsIsTold) {
  Write("in.txt", "1\r\n");
  struct Case {
    const char* what;
    const char* mode;
    int error;
    const char* told;  // nullptr: the open has no effect, as for a missing file
  };
  const Case cases[] = {
      {"read, the disk fails", "R", EIO, "Cannot open file"},
      {"append, the disk fails", "A", EIO, "Cannot open file"},
      {"create, no room for the file", "W", ENOSPC, "Cannot create file"},
      {"read, access refused", "R", EACCES, nullptr},
      {"create, access refused", "W", EACCES, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FileCallFault fault(platform::FileCall::kOpen, 1, c.error);
      const std::vector<Arg> args = {std::string("in.txt"), std::string(c.mode)};
      if (c.told) {
        const std::string message = TextFileErrorOf([&] { Call(Proc(20), args); });
        EXPECT_NE(message.find(std::string(c.told) + " \"" + InSession("in.txt") + "\""),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
      } else {
        Call(Proc(20), args);
      }
    }
    EXPECT_EQ(Str(StrFn(13)), "<unchanged>");
    Call(Proc(21), {std::string("x")});
    Call(Proc(22));
    EXPECT_EQ(test::ReadFile(InSession("in.txt")), "1\r\n");
  }
}

// FSIZE of a file the system cannot open or look at is no empty file: it raises with the
// file and the reason. A file not there, or refused, still has the size 0.
TEST_F(BuiltinTest, FileSizeTheSystemCannotTellIsTold) {
  Write("in.txt", "1\r\n");
  const std::vector<Arg> name = {std::string("in.txt")};
  EXPECT_EQ(Num(NumFn(45), name), 3);
  // The looks the name's resolution makes before the size's own (a name met before).
  const uint64_t looks = platform::FileCallCount(platform::FileCall::kLook);
  EXPECT_EQ(Num(NumFn(45), name), 3);
  const uint64_t size_look = platform::FileCallCount(platform::FileCall::kLook) - looks;
  struct Case {
    const char* what;
    platform::FileCall kind;
    uint64_t n;
    int error;
    bool told;  // else the size 0
  };
  const Case cases[] = {
      {"open, the disk fails", platform::FileCall::kOpen, 1, EIO, true},
      {"look at the open file, the disk fails", platform::FileCall::kLook, size_look, EIO, true},
      {"open, access refused", platform::FileCall::kOpen, 1, EACCES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileCallFault fault(c.kind, c.n, c.error);
    if (c.told) {
      const std::string message = TextFileErrorOf([&] { Call(NumFn(45), name); });
      EXPECT_NE(message.find("\"" + InSession("in.txt") + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
    } else {
      EXPECT_EQ(Num(NumFn(45), name), 0);
    }
  }
  EXPECT_EQ(Num(NumFn(45), {std::string("none.txt")}), 0);
}

// A write the system fails, or stops short of the text, is no write made: it raises with
// the file and the reason, and later writes add nothing after the gap.
TEST_F(BuiltinTest, TextFileWriteThatFailsIsTold) {
  struct Case {
    const char* what;
    int write_error;    // of the first write call of the text; 0: none
    size_t disk_bytes;  // the most a file may hold; 0: no limit
    const char* reason;
    const char* kept;
  };
  const Case cases[] = {
      {"the disk fails", EIO, 0, "Input/output error", "ab"},
      {"the disk fills in the middle of the text", 0, 5, "File too large", "ab012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call(Proc(20), {std::string("out.txt"), kW});
    Call(Proc(21), {std::string("ab")});
    {
      std::optional<testkit::FileSizeLimit> limit;
      if (c.disk_bytes > 0) limit.emplace(c.disk_bytes);
      FileCallFault fault(platform::FileCall::kWrite, c.write_error != 0 ? 1 : 0, c.write_error);
      const std::string message =
          TextFileErrorOf([&] { Call(Proc(21), {std::string("0123456789")}); });
      EXPECT_NE(message.find("Cannot write file \"" + InSession("out.txt") + "\""),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_NE(TextFileErrorOf([&] { Call(Proc(21), {std::string("later")}); }).find(c.reason),
              std::string::npos);
    Call(Proc(22));
    EXPECT_EQ(test::ReadFile(InSession("out.txt")), c.kept);
  }
}

// ---- Byte streams ----

TEST_F(BuiltinTest, StreamsMoveBytesBetweenFilesAndVariables) {
  // The variables the calls name, as a compilation lays them out.
  task_.VariableExtents = {{0, 16}, {100, 4}, {200, 8}};
  const double stream = Num(NumFn(54), {std::string("data.bin"), std::string("C")});
  ASSERT_GT(stream, 0);
  uint8_t* area = task_.VariableArea.data();
  for (int i = 0; i < 16; ++i) area[i] = uint8_t(0x41 + i);
  const double var0 = tskdat2::VariableReference(0);
  Call(Proc(42), {stream, var0, 6.0});        // ABCDEF
  Call(Proc(55), {stream, var0, 3.0, 10.0});  // KLM
  EXPECT_EQ(Num(NumFn(55), {stream}), 9);
  Call(Proc(43), {stream, 2.0});
  Call(Proc(40), {stream, tskdat2::VariableReference(100), 4.0});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 100), 4), "CDEF");
  Call(Proc(43), {stream, 0.0});
  Call(Proc(54), {stream, tskdat2::VariableReference(200), 2.0, 5.0});  // at offset 5
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 205), 2), "AB");
  Call(Proc(41), {stream});
  EXPECT_EQ(test::ReadFile(InSession("data.bin")), "ABCDEFKLM");

  // "R" reads, "W" reads and writes (neither shares the file), another mode gives no
  // stream.
  const double reader = Num(NumFn(54), {std::string("DATA.BIN"), std::string("R")});
  EXPECT_EQ(Num(NumFn(55), {reader}), 9);
  EXPECT_THROW(Call(NumFn(54), {std::string("data.bin"), kW}), EFOpenError);
  Call(Proc(41), {reader});
  const double writer = Num(NumFn(54), {std::string("data.bin"), kW});
  Call(Proc(43), {writer, 9.0});
  Call(Proc(42), {writer, var0, 1.0});
  Call(Proc(41), {writer});
  EXPECT_EQ(test::ReadFile(InSession("data.bin")), "ABCDEFKLMA");
  EXPECT_EQ(Num(NumFn(54), {std::string("data.bin"), std::string("r")}), 0);
}

TEST_F(BuiltinTest, StreamsStayInsideTheVariableMemory) {
  Write("big.bin", std::string(100, 'z'));
  const double stream = Num(NumFn(54), {std::string("big.bin"), std::string("R")});
  const size_t size = task_.VariableArea.size();
  task_.VariableExtents = {{0, 8}, {8, 8}, {int32_t(size) - 12, 12}};
  uint8_t* area = task_.VariableArea.data();
  auto zs = [&] { return std::count(task_.VariableArea.begin(), task_.VariableArea.end(), 'z'); };
  // 100 bytes asked into an 8-byte variable: 8 are read, its neighbour keeps its bytes.
  Call(Proc(40), {stream, tskdat2::VariableReference(0), 100.0});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 8), std::string(8, 'z'));
  EXPECT_EQ(zs(), 8);
  // From byte 6 of it: 2.
  Call(Proc(54), {stream, tskdat2::VariableReference(8), 100.0, 6.0});
  EXPECT_EQ(zs(), 10);
  // 100 bytes asked 12 bytes before the end of the variable area: 12 are read.
  Call(Proc(40), {stream, tskdat2::VariableReference(int32_t(size) - 12), 100.0});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + size - 12), 12), std::string(12, 'z'));
  Call(Proc(54), {stream, tskdat2::VariableReference(0), 10.0, double(size)});  // past the end
  Call(Proc(40), {stream, 0.0, 10.0});                                          // NIL: nothing
  Call(Proc(40), {stream, 12345.0, 10.0});                                      // no place at all
  EXPECT_EQ(zs(), 22);
  // A script loaded compiled has no layout: one element of the argument's size.
  task_.VariableExtents.clear();
  task_.ArgSizes[2] = 4;
  Call(Proc(40), {stream, tskdat2::VariableReference(40), 100.0});
  EXPECT_EQ(zs(), 26);
  Call(Proc(41), {stream});
  // A closed stream is a script error.
  EXPECT_THROW(Call(Proc(55), {stream}), ScriptRunTimeError);
  EXPECT_THROW(Call(Proc(41), {stream}), ScriptRunTimeError);
  // A missing file raises as the stream does.
  EXPECT_THROW(Call(NumFn(54), {std::string("nothing.bin"), std::string("R")}), EFOpenError);
}

TEST_F(BuiltinTest, StreamsThroughTheCompiledCallingSequence) {
  Write("in.bin", std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));  // 1.0
  tskdat2 task;
  // X = the first double of the file: CREATESTREAM, then STREAMREAD(S, X, 8).
  LoadProgram(task, R"(
    LOAD_STR_CONST "in.bin"
    PUSH_STR
    LOAD_STR_CONST "R"
    PUSH_STR
    POP_STR_ARG 2
    POP_STR_ARG 1
    CALL_BUILTIN 154
    STORE_VAR 0 8 8
    LOAD_VAR 0 8 8
    PUSH
    LOAD_CONST 0
    VAR_ADDR
    PUSH
    LOAD_CONST 0
    PUSH
    LOAD_CONST 8
    PUSH
    SET_ARG_DESC 2
    POP_ARG 2
    LOAD_CONST 8
    PUSH
    POP_ARG 3
    POP_ARG 1
    CALL_BUILTIN 40
    END
  )");
  for (int i = 0; i < 100 && task.Running; ++i) ASSERT_TRUE(task.Step());
  EXPECT_EQ(GetF64(task.VariableArea.data()), 1.0);
  EXPECT_EQ(task.ArgTypes[2], 0);
  EXPECT_EQ(task.ArgSizes[2], 8);
  // The stream goes with its task.
  const size_t live = task.Tables().Handles.LiveCount();
  task.Dispose();
  EXPECT_EQ(task.Tables().Handles.LiveCount(), live - 1);
}

// ---- Files and folders ----

TEST_F(BuiltinTest, FileRoutines) {
  Write("a.txt", "12345");
  EXPECT_EQ(Num(NumFn(45), {std::string("A.TXT")}), 5);
  EXPECT_EQ(Num(NumFn(45), {std::string("none.txt")}), 0);
  EXPECT_EQ(Num(NumFn(78), {std::string("a.txt")}), 1);
  EXPECT_EQ(Num(NumFn(78), {std::string("none.txt")}), 0);
  EXPECT_EQ(Num(NumFn(22), {std::string("a.txt"), std::string("b.txt")}), 1);
  EXPECT_EQ(test::ReadFile(InSession("b.txt")), "12345");
  EXPECT_EQ(Num(NumFn(22), {std::string("none.txt"), std::string("c.txt")}), 0);

  // RENAMEFILE does not replace an existing file, also on a file system without the
  // no-replace rename (ENOSYS), where it still renames; a rename the system refuses is
  // not done.
  for (int system : {0, ENOSYS}) {
    SCOPED_TRACE(system);
    if (system != 0) {
      platform::SetNoReplaceRenameForTesting(
          [system](const std::string&, const std::string&) { return system; });
    }
    Write("b.txt", "12345");
    Write("c.txt", "c");
    Call(Proc(82), {std::string("b.txt"), std::string("c.txt")});
    EXPECT_EQ(test::ReadFile(InSession("c.txt")), "c");
    Call(Proc(82), {std::string("b.txt"), std::string("d.txt")});
    EXPECT_EQ(test::ReadFile(InSession("d.txt")), "12345");
    EXPECT_FALSE(std::filesystem::exists(InSession("b.txt")));
    std::filesystem::remove(InSession("d.txt"));
  }
  platform::SetNoReplaceRenameForTesting(
      [](const std::string&, const std::string&) { return EACCES; });
  Write("b.txt", "12345");
  Call(Proc(82), {std::string("b.txt"), std::string("d.txt")});
  platform::SetNoReplaceRenameForTesting(nullptr);
  EXPECT_TRUE(std::filesystem::exists(InSession("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(InSession("d.txt")));
  Call(Proc(82), {std::string("b.txt"), std::string("d.txt")});

  // DELETEFILE leaves read-only files and folders.
  ASSERT_TRUE(platform::SetFileAttributes(InSession("d.txt"), platform::kAttrReadOnly));
  Call(Proc(66), {std::string("d.txt")});
  EXPECT_TRUE(std::filesystem::exists(InSession("d.txt")));
  Call(Proc(66), {std::string("c.txt")});
  EXPECT_FALSE(std::filesystem::exists(InSession("c.txt")));
  std::filesystem::create_directories(InSession("sub"));
  Call(Proc(66), {std::string("sub")});
  EXPECT_TRUE(std::filesystem::exists(InSession("sub")));
  EXPECT_EQ(Num(NumFn(78), {std::string("sub")}), 0);  // a folder is no file
}

TEST_F(BuiltinTest, AttributesAreEmulated) {
  Write("f.txt", "x");
  Write(".hidden", "x");
  std::filesystem::create_directories(InSession("dir"));
  EXPECT_EQ(Num(NumFn(81), {std::string("f.txt")}), 32);
  EXPECT_EQ(Num(NumFn(81), {std::string("dir")}), 16);
  EXPECT_EQ(Num(NumFn(81), {std::string(".hidden")}), 34);
  EXPECT_EQ(Num(NumFn(81), {std::string("none")}), -1);
  EXPECT_EQ(Num(NumFn(82), {std::string("f.txt"), 1.0}), 0);
  EXPECT_EQ(Num(NumFn(81), {std::string("f.txt")}), 33);
  struct stat st {};
  ASSERT_EQ(::stat(InSession("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Num(NumFn(82), {std::string("f.txt"), 32.0}), 0);
  EXPECT_EQ(Num(NumFn(81), {std::string("f.txt")}), 32);
  EXPECT_EQ(Num(NumFn(82), {std::string("none"), 1.0}), 2);  // file not found
}

TEST_F(BuiltinTest, FolderRoutinesAndEachTasksCurrentFolder) {
  EXPECT_EQ(Num(NumFn(80), {std::string("a\\b/c\\")}), 1);
  EXPECT_TRUE(std::filesystem::is_directory(InSession("a/b/c")));
  EXPECT_EQ(Num(NumFn(80), {std::string("a\\b")}), 1);  // already there
  EXPECT_EQ(Num(NumFn(80), {std::string("")}), 0);
  EXPECT_EQ(Num(NumFn(79), {std::string("A\\B")}), 1);
  EXPECT_EQ(Num(NumFn(79), {std::string("a\\none")}), 0);
  EXPECT_EQ(Num(NumFn(84), {std::string("x")}), 1);
  EXPECT_EQ(Num(NumFn(84), {std::string("x")}), 0);     // exists
  EXPECT_EQ(Num(NumFn(84), {std::string("y\\z")}), 0);  // one level only
  EXPECT_EQ(Num(NumFn(85), {std::string("a")}), 0);     // not empty
  EXPECT_EQ(Num(NumFn(85), {std::string("x")}), 1);
  EXPECT_FALSE(std::filesystem::exists(InSession("x")));

  // Relative names start from the task's own current folder.
  EXPECT_EQ(Str(StrFn(39)), session_);
  EXPECT_EQ(Num(NumFn(83), {std::string("a\\b")}), 1);
  EXPECT_EQ(Str(StrFn(39)), session_ + "/a/b");
  Call(Proc(20), {std::string("here.txt"), kW});
  Call(Proc(22));
  EXPECT_TRUE(std::filesystem::exists(InSession("a/b/here.txt")));
  EXPECT_EQ(Num(NumFn(83), {std::string("none")}), 0);
  EXPECT_EQ(Str(StrFn(39)), session_ + "/a/b");
  tskdat2 other;
  LoadProgram(other, "END");
  other.StrAccumulator.Set("");
  Call(other, StrFn(39));
  EXPECT_EQ(other.StrAccumulator.Str(), session_);
  Call(other, NumFn(78), {std::string("here.txt")});
  EXPECT_EQ(other.NumAccumulator, 0);
  EXPECT_EQ(Num(NumFn(83), {std::string("..\\..")}), 1);
  EXPECT_EQ(Str(StrFn(39)), session_);
}

// A file or folder the system could not look at (a folder on the way to it whose names
// it could not read, or the name itself) is no name not there: FOPEN would bind nothing
// and drop the writes, FSIZE give 0, FILEEXISTS say no, DELETEFILE and FCOPY leave the
// file alone, all unseen. Each call raises with the file and the system's reason and
// changes nothing; a name that is not there keeps its quiet answer.
TEST_F(BuiltinTest, AFileTheSystemCannotLookAtIsNeverTakenForNone) {
  Write("sub/log.txt", "old");
  std::filesystem::create_directories(InSession("sub/inner"));
  // A relative name is looked for folder by folder; a path of the session folder is taken
  // as it stands, and only the built-in looks at it.
  const std::string file = "sub\\log.txt", file_path = InSession("sub/log.txt");
  const std::string folder = "sub\\inner", folder_path = InSession("sub/inner");
  const std::string copy = InSession("copy.txt");
  const double none = -777;  // a procedure's: no result
  struct Case {
    const char* what;
    uint8_t code;
    std::vector<Arg> there;  // its first argument is the name told
    std::vector<Arg> not_there;
    double quiet;  // the answer for the name not there
  };
  const Case cases[] = {
      {"FOPEN read",
       Proc(20),
       {file, std::string("R")},
       {std::string("sub\\no.txt"), std::string("R")},
       none},
      {"FOPEN append",
       Proc(20),
       {file, std::string("A")},
       {std::string("sub\\no.txt"), std::string("A")},
       none},
      {"FSIZE", NumFn(45), {file}, {std::string("sub\\no.txt")}, 0},
      {"FILEEXISTS", NumFn(78), {file}, {std::string("sub\\no.txt")}, 0},
      {"FILEEXISTS of a path", NumFn(78), {file_path}, {InSession("sub/no.txt")}, 0},
      {"DELETEFILE", Proc(66), {file}, {std::string("sub\\no.txt")}, none},
      {"DELETEFILE of a path", Proc(66), {file_path}, {InSession("sub/no.txt")}, none},
      {"FCOPY", NumFn(22), {file, copy}, {std::string("sub\\no.txt"), copy}, 0},
      {"FCOPY of a path", NumFn(22), {file_path, copy}, {InSession("sub/no.txt"), copy}, 0},
      {"FILEGETATTR", NumFn(81), {file}, {std::string("sub\\no.txt")}, -1},
      {"DIRECTORYEXISTS", NumFn(79), {folder}, {std::string("sub\\no")}, 0},
      {"DIRECTORYEXISTS of a path", NumFn(79), {folder_path}, {InSession("sub/no")}, 0},
      {"SETCURRENTDIR", NumFn(83), {folder}, {std::string("sub\\no")}, 0},
      {"SETCURRENTDIR of a path", NumFn(83), {folder_path}, {InSession("sub/no")}, 0},
      {"REMOVEDIR of a path", NumFn(85), {folder_path}, {InSession("sub/no")}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FileCallFault fault(platform::FileCall::kLook, 1, EIO, 1000);
      const std::string message = TextFileErrorOf([&] { Call(c.code, c.there); });
      EXPECT_NE(message.find("\"" + std::get<std::string>(c.there[0]) + "\""), std::string::npos)
          << message;
      EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
      Call(Proc(21), {std::string("x")});  // no file is bound to take it
      Call(Proc(22));
    }
    EXPECT_EQ(test::ReadFile(InSession("sub/log.txt")), "old");
    EXPECT_TRUE(std::filesystem::is_directory(InSession("sub/inner")));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(Str(StrFn(39)), session_);
    EXPECT_EQ(Num(c.code, c.not_there), c.quiet);
    EXPECT_EQ(Str(StrFn(13)), "<unchanged>");
  }
}

// Names that leave the session's folders fail as a missing file does, with a line in
// the debug log.
TEST_F(BuiltinTest, NamesThatLeaveTheSessionFoldersAreRefused) {
  dir_.Write("outside/secret.txt", "secret");
  std::filesystem::create_directories(dir_ / "outside/dir");
  const std::string outside = dir_ / "outside/secret.txt";
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), InSession("link").c_str()), 0);
  for (const std::string& name :
       {std::string("..\\outside\\secret.txt"), std::string("link\\secret.txt"),
        std::string("sub\\..\\..\\outside\\secret.txt")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Num(NumFn(45), {name}), 0);                           // FSIZE
    EXPECT_EQ(Num(NumFn(78), {name}), 0);                           // FILEEXISTS
    EXPECT_EQ(Num(NumFn(81), {name}), -1);                          // FILEGETATTR
    EXPECT_EQ(Num(NumFn(82), {name, 1.0}), 2);                      // FILESETATTR
    EXPECT_EQ(Num(NumFn(22), {name, std::string("copy.txt")}), 0);  // FCOPY
    Write("mine.txt", "mine");
    EXPECT_EQ(Num(NumFn(22), {std::string("mine.txt"), name}), 0);
    Call(Proc(20), {name, std::string("R")});  // FOPEN
    EXPECT_EQ(Str(StrFn(13)), "<unchanged>");
    Call(Proc(20), {name, kW});
    Call(Proc(21), {std::string("overwritten")});
    Call(Proc(22));
    Call(Proc(66), {name});                            // DELETEFILE
    Call(Proc(82), {name, std::string("moved.txt")});  // RENAMEFILE
    Call(Proc(82), {std::string("mine.txt"), name});
    EXPECT_THROW(Call(NumFn(54), {name, std::string("R")}), EFOpenError);  // CREATESTREAM
    EXPECT_THROW(Call(NumFn(54), {name, std::string("C")}), EFCreateError);
    EXPECT_EQ(Num(NumFn(1), {name, std::string("COL"), 1.0}), 0);  // READ
    EXPECT_EQ(Str(StrFn(4), {name, std::string("COL"), 1.0}), "");
    EXPECT_EQ(Num(NumFn(2), {name}), 0);            // SIZE
    EXPECT_EQ(Num(NumFn(25), {name + ".sea"}), 0);  // SESSIONREPNB
  }
  for (const std::string& folder : {std::string("..\\outside\\dir"), std::string("link\\dir"),
                                    std::string("..\\outside\\new"), std::string("..")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Num(NumFn(79), {folder}), 0);          // DIRECTORYEXISTS
    EXPECT_EQ(Num(NumFn(83), {folder}), 0);          // SETCURRENTDIR
    EXPECT_EQ(Num(NumFn(84), {folder}), 0);          // CREATEDIR
    EXPECT_EQ(Num(NumFn(80), {folder + "\\x"}), 0);  // FORCEDIRECTORIES
    EXPECT_EQ(Num(NumFn(85), {folder}), 0);          // REMOVEDIR
  }
  EXPECT_EQ(test::ReadFile(outside), "secret");
  EXPECT_EQ(std::filesystem::status(outside).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::owner_write);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "outside/dir"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside/new"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside/dir/x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside/mine.txt"));
  EXPECT_EQ(Str(StrFn(39)), session_);
  const std::string log = DebugLog();
  EXPECT_NE(log.find("FILEEXISTS: \"..\\outside\\secret.txt\" refused"), std::string::npos);
  EXPECT_NE(log.find("CREATESTREAM: \"link\\secret.txt\" refused"), std::string::npos);

  // Absolute names are relocated into the session's folders by their trailing part:
  // what lies outside is neither read nor written.
  EXPECT_EQ(Num(NumFn(78), {outside}), 0);
  EXPECT_EQ(Num(NumFn(78), {std::string("/etc/passwd")}), 0);
  Call(Proc(20), {outside, kW});
  Call(Proc(21), {std::string("inside")});
  Call(Proc(22));
  EXPECT_EQ(test::ReadFile(outside), "secret");
  EXPECT_EQ(test::ReadFile(InSession("secret.txt")), "inside");
  EXPECT_EQ(Num(NumFn(45), {std::string("C:\\Windows\\secret.txt")}), 6);

  // Without session folders every name is refused.
  core::SetDataFolders({});
  EXPECT_EQ(Num(NumFn(78), {InSession("secret.txt")}), 0);
  EXPECT_EQ(Str(StrFn(39)), "");
}

// ---- File-name texts ----

TEST_F(BuiltinTest, FileNameTexts) {
  struct Case {
    uint8_t code;
    std::vector<Arg> args;
    std::string result;
  };
  const std::string name = "C:\\Data\\Sess.1\\Demo.sea";
  const Case cases[] = {
      {StrFn(36), {name}, "C:\\Data\\Sess.1\\"},
      {StrFn(36), {std::string("C:file.txt")}, "C:"},
      {StrFn(36), {std::string("file.txt")}, ""},
      {StrFn(36), {std::string("/tmp/s/file.txt")}, "/tmp/s/"},
      {StrFn(37), {name}, "Demo.sea"},
      {StrFn(37), {std::string("a/b\\c")}, "c"},
      {StrFn(38), {name}, ".sea"},
      {StrFn(38), {std::string("C:\\Sess.1\\Demo")}, ""},
      {StrFn(30), {std::string("x.tar.gz")}, ".gz"},
      {StrFn(34), {name, std::string(".pfr")}, "C:\\Data\\Sess.1\\Demo.pfr"},
      {StrFn(34), {std::string("C:\\Sess.1\\Demo"), std::string(".cod")}, "C:\\Sess.1\\Demo.cod"},
      {StrFn(34), {std::string("Demo.sea"), std::string("")}, "Demo"},
      {StrFn(35), {name, std::string("D:\\Out")}, "D:\\Out\\Demo.sea"},
      {StrFn(35), {name, std::string("D:\\Out\\")}, "D:\\Out\\Demo.sea"},
      {StrFn(35), {name, std::string("")}, "\\Demo.sea"},
      {StrFn(40), {std::string("c:\\data\\x.txt")}, "C:\\DATA\\X.TXT"},
      {StrFn(41), {std::string("C:\\Data")}, "C:\\Data\\"},
      {StrFn(41), {std::string("C:\\Data\\")}, "C:\\Data\\"},
      {StrFn(41), {std::string("")}, "\\"},
      {StrFn(42), {std::string("C:\\Data\\")}, "C:\\Data"},
      {StrFn(42), {std::string("C:\\Data")}, "C:\\Data"},
      {StrFn(42), {std::string("/tmp/")}, "/tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.code, c.args), c.result) << int(c.code);
}

}  // namespace
}  // namespace vorn::script
