// The author tool's commands, run in process over scripts written into a temporary
// folder: what `check` and `run` print, their exit status, and the files a run may and
// may not write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "testutil.h"
#include "vornscript/vornscript.h"

namespace vorn::vornscript {
namespace {

namespace fs = std::filesystem;

// The status starts at -1, which no test here expects, so a result that was never filled in cannot
// pass for a real exit status.
struct Ended {
  int status = -1;
  std::string out, err;
};

class VornscriptTest : public ::testing::Test {
 protected:
  // Writes the files (name → lines joined by CR LF) into the folder.
  void Write(const std::map<std::string, std::vector<std::string>>& files) {
    for (const auto& [name, lines] : files) {
      // Binary mode keeps the written CR LF as it is on every platform. Opening truncates, so a
      // test can reuse one name for case after case, and an empty list of lines still makes an
      // empty file. The stream closes at the end of each turn, so the bytes are on disk before a
      // command reads them.
      std::ofstream file(dir_.File(name), std::ios::binary);
      for (const std::string& line : lines) file << line << "\r\n";
    }
  }

  // The arguments start at the command word, with no program name before it. Both streams are
  // captured apart, so a test can tell a message on the wrong one.
  Ended Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Ended end;
    end.status = VornscriptMain(args, out, err);
    end.out = out.str();
    end.err = err.str();
    return end;
  }

  testkit::TempDir dir_;
};

TEST_F(VornscriptTest, CheckPrintsEveryMessageWithItsFileAndLine) {
  Write({{"LIB.ORD", {"PROCEDURE SHOW(X)", "FOR I = X 3", "NEXT", "ENDPROC"}}});
  struct Case {
    const char* name;
    std::vector<std::string> script;
    int status;
    std::string err;  // with FILE for the script's path, LIB for the USES file's
  };
  const Case cases[] = {
      {"compiles", {"X = 1", "FOR I = 1 TO 3", "X = X * I", "NEXT"}, 0, ""},
      // The USES line counts as a line of the script.
      {"syntax error",
       {"USES \"EMPTY.ORD\"", "X = 1", "FOR I = 1 3"},
       1,
       "FILE:3: Erreur de syntaxe\n"},
      {"error in a USES file",
       {"X = 1", "USES \"LIB.ORD\"", "SHOW(X)"},
       1,
       "LIB:2: Erreur de syntaxe\n"},
      {"missing USES file", {"USES \"NONE.ORD\""}, 1, "FILE:1: Clause USES incorrecte\n"},
      // The checks at the end come after the last line, each with its message.
      {"end checks",
       {"FOR I = 1 TO 2", "WHILE I < 1", "GOTO 100"},
       1,
       "FILE:4: NEXT ATTENDU\nFILE:4: WEND ATTENDU\nFILE:4: LIGNE no 100NON TROUVEE\n"},
  };
  Write({{"EMPTY.ORD", {}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write({{"SCRIPT.ORD", c.script}});
    const Ended end = Run({"check", dir_.File("SCRIPT.ORD")});
    EXPECT_EQ(end.status, c.status);
    std::string expected = c.err;
    // The folder's path is known only at run time, hence the placeholders. The first pair spells
    // out its type because the loop deduces the element type from it; a bare braced pair gives
    // nothing to deduce from.
    for (auto [from, to] : {std::pair<std::string, std::string>{"FILE", dir_.File("SCRIPT.ORD")},
                            {"LIB", dir_.File("LIB.ORD")}}) {
      // The search resumes after the inserted path. That path itself contains LIB in the second
      // round, so resuming at its start would find it again without end.
      for (size_t at = 0; (at = expected.find(from, at)) != std::string::npos; at += to.size()) {
        expected.replace(at, from.size(), to);
      }
    }
    EXPECT_EQ(end.err, expected);
    EXPECT_EQ(end.out, "");
  }
}

TEST_F(VornscriptTest, RunStopsAtARunTimeErrorWithItsLine) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::string err;
  };
  const Case cases[] = {
      {"index",
       {"DIM A(3)", "I = 4", "", "X = A(I)", "Y = 1"},
       ":4: ERREUR BASIC LIGNE 4: DIMENSION TABLEAU HORS LIMITES\n"},
      // A routine that calls itself for ever: the call that overflows the return stack.
      {"stack",
       {"PROCEDURE R(K)", "R(K + 1)", "ENDPROC", "R(1)"},
       ":2: ERREUR BASIC: DEPASSEMENT DE PILE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write({{"FAILS.ORD", c.script}});
    const Ended end = Run({"run", dir_.File("FAILS.ORD")});
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, dir_.File("FAILS.ORD") + c.err);
    EXPECT_EQ(end.out, "");
  }
}

TEST_F(VornscriptTest, RunWritesFilesInTheScriptsFolderOnly) {
  testkit::TempDir outside;
  // The script prints nothing itself, so the files it leaves are the evidence: YES.TXT shows that
  // the message box returned 6, CANCELED.TXT that INPUT returned "!CANCELED". Status 0 shows that
  // the two opens outside the folder do not end the run.
  Write(
      {{"WRITES.ORD",
        {"FOPEN(\"OUT.TXT\", \"W\")", "FWRITE(\"bonjour\")", "FCLOSE",
         "FOPEN(\"../ESCAPED.TXT\", \"W\")", "FWRITE(\"x\")", "FCLOSE",
         "FOPEN(\"" + outside.File("ABSOLUTE.TXT") + "\", \"W\")", "FWRITE(\"x\")", "FCLOSE",
         "R = MESSAGEBOX(\"Encore ?\", \"Question\", 2)", "IF R = 6 THEN FOPEN(\"YES.TXT\", \"W\")",
         "FCLOSE", "N$ = INPUT(\"Nom\", \"Question\", \"\")",
         "IF N$ = \"!CANCELED\" THEN FOPEN(\"CANCELED.TXT\", \"W\")", "FCLOSE"}}});
  const Ended end = Run({"run", "--time", dir_.File("WRITES.ORD")});
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.err, "message box \"Question\": Encore ? [Yes]\n");
  // Negative starting values make the checks below fail for a time that was not parsed.
  double wall = -1, cpu = -1;
  EXPECT_EQ(std::sscanf(end.out.c_str(), "run time: %lf ms, CPU %lf ms\n", &wall, &cpu), 2)
      << end.out;
  EXPECT_GE(wall, 0);
  EXPECT_GE(cpu, 0);
  EXPECT_EQ(test::ReadFile(dir_.File("OUT.TXT")), "bonjour");
  EXPECT_TRUE(fs::exists(dir_.File("YES.TXT")));
  EXPECT_TRUE(fs::exists(dir_.File("CANCELED.TXT")));
  EXPECT_FALSE(fs::exists(fs::path(dir_.Path()).parent_path().parent_path() / "ESCAPED.TXT"));
  EXPECT_FALSE(fs::exists(outside.File("ABSOLUTE.TXT")));
}

TEST_F(VornscriptTest, UsageAndUnreadableFiles) {
  EXPECT_EQ(Run({"--help"}).out, kUsage);
  EXPECT_EQ(Run({"--help"}).status, 0);
  // Here the usage goes to the error stream with status 2, whereas --help prints it as output with
  // status 0. The cases are no command, a command without a script, an unknown option and an
  // unknown command.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"check"}, {"run", "--fast", "A.ORD"}, {"compile", "A.ORD"}}) {
    const Ended end = Run(args);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.err, kUsage);
  }
  // An unreadable script gives 2, unlike a missing USES file, which is an error in the script and
  // gives 1.
  const Ended missing = Run({"run", dir_.File("NONE.ORD")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "vornscript: cannot read " + dir_.File("NONE.ORD") + "\n");
}

}  // namespace
}  // namespace vorn::vornscript
