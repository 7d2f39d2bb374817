// Checkpoint files: the status file's lines, the names, save and restore, the two-file
// commit, and the answers journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/files.h"
#include "session_fixture.h"
#include "testutil.h"

namespace vorn::session::test {
namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> out;
  platform::ReadWholeFile(path, out);
  return out;
}

TEST(StatusFile, RealFormat) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, " 0.00000000000000E+0000"},      {1.0, " 1.00000000000000E+0000"},
      {-1.5, "-1.50000000000000E+0000"},     {12345.678, " 1.23456780000000E+0004"},
      {-32000.0, "-3.20000000000000E+0004"}, {0.001, " 1.00000000000000E-0003"},
      {1e300, " 1.00000000000000E+0300"},    {2.0 / 3.0, " 6.66666666666667E-0001"},
  };
  for (const Case& c : cases) {
    std::string text = FormatStatusReal(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 23u);
  }
}

StatusRecord SampleStatus() {
  StatusRecord s;
  s.Running = true;
  s.Held = false;
  s.JournalCreated = true;
  s.pc = 33;
  s.ArgNumbers = {2, 0, -1.5, 0, 0};
  s.Position = 3;
  s.JudgesPerRepetition = 12;
  s.PreviousPage = 0;
  s.NextPage = 1;
  s.PageSendValue = 7;
  s.Judge = 3;
  s.PlannedOrderIndex = 2;
  s.IdentPosition = 0;
  s.IdentChoice = 4;
  s.StatusText = "NOPASS";
  s.FinishedFlag = 0;
  s.OrderIndex = 2;
  s.SingleRun = false;
  s.ReplayAnswers = true;
  s.IdentOrder = -1;
  return s;
}

TEST(StatusFile, Golden) {
  const std::string golden =
      "O\r\nN\r\nO\r\n33\r\n"
      " 2.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n-1.50000000000000E+0000\r\n"
      " 0.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n"
      "3\r\n12\r\n0\r\n1\r\n7\r\n3\r\n2\r\n0\r\n4\r\nNOPASS\r\n0\r\n2\r\nN\r\nO\r\n-1\r\n";
  EXPECT_EQ(EncodeStatusFile(SampleStatus()), golden);
  StatusRecord back = DecodeStatusFile(golden, "status.0");
  EXPECT_EQ(EncodeStatusFile(back), golden);
  EXPECT_EQ(back.ArgNumbers[2], -1.5);
}

TEST(StatusFile, ReadingRules) {
  std::string text = EncodeStatusFile(SampleStatus());
  // A lower-case "o" is not true; lines may end with LF alone.
  text[0] = 'o';
  std::string lf;
  for (char c : text) {
    if (c != '\r') lf.push_back(c);
  }
  StatusRecord s = DecodeStatusFile(lf, "status.0");
  EXPECT_FALSE(s.Running);
  EXPECT_TRUE(s.JournalCreated);
  EXPECT_EQ(s.IdentOrder, -1);
  // Damaged files are refused with the line named.
  struct Case {
    std::string text;
    const char* message;
  };
  std::string bad_int = EncodeStatusFile(SampleStatus());
  bad_int.replace(bad_int.find("\r\n33\r\n"), 6, "\r\n3x\r\n");
  const Case cases[] = {
      {"O\r\nN\r\n", "status.0: 2 lines instead of 24"},
      {bad_int, "status.0, line 4: a whole number expected"},
  };
  for (const Case& c : cases) {
    try {
      DecodeStatusFile(c.text, "status.0");
      ADD_FAILURE() << c.message;
    } catch (const VornError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

using CheckpointTest = SessionTest;

TEST_F(CheckpointTest, FileNames) {
  auto task = NewTask();
  EXPECT_EQ(task->TaskStatusFileName(), dir_.File("status.0"));
  EXPECT_EQ(task->TaskDataFileName(), dir_.File("data.0"));
  EXPECT_EQ(task->AnswersJournalName(), dir_.File("reponses.0"));
  EXPECT_EQ(task->AnswersIndexName(), dir_.File("index.0"));
  task->TerminalNumber = 1234;
  EXPECT_EQ(task->TaskStatusFileName(), dir_.File("status.123"));
  tsksea main;
  task->MainTask = &main;
  EXPECT_EQ(task->TaskStatusFileName(), dir_.File("_status.123"));
  EXPECT_EQ(task->TaskDataFileName(), dir_.File("_data.123"));
  EXPECT_EQ(task->AnswersJournalName(), dir_.File("id_reponses.123"));
  EXPECT_EQ(task->AnswersIndexName(), dir_.File("id_index.123"));
  task->SessionFileName = "C:\\SEANCES\\S.SEA";
  task->MainTask = nullptr;
  task->TerminalNumber = 0;
  EXPECT_EQ(task->TaskStatusFileName(), "C:\\SEANCES\\status.0");
}

// A script with object and DYNAMIC variables, for the state that must not outlive the
// process.
const char* const kStateProgram = R"(
  LOAD_CONST 7
  STORE_VAR 6 4 8
  DYN_ADDR 12 64
  CALL_BUILTIN 11
)";

TEST_F(CheckpointTest, SaveThenRestoreReproducesTheMachineState) {
  compiler_.SetProgram(std::string(kStateProgram) + "LOAD_STR_CONST \"pool text\"\n", 40);
  auto saved = NewTask();
  ASSERT_TRUE(saved->Running);
  std::mt19937 rng(7);
  for (double& v : saved->Values) v = double(rng() % 100000) / 7.0;
  for (uint8_t& b : saved->VariableArea) b = uint8_t(rng());
  for (auto& s : saved->StringStack) {
    for (uint8_t& b : s.bytes) b = uint8_t(rng());
  }
  for (int i = 1; i <= 50; ++i) saved->ReturnStack[size_t(i)] = int32_t(rng());
  for (int i = 1; i <= 7; ++i) {
    saved->ArgNumbers[size_t(i)] = double(rng()) / 3.0;
    saved->ArgTypes[size_t(i)] = uint8_t(rng());
  }
  saved->NumAccumulator = 1.0 / 3.0;
  saved->StrOperand.Set("operand");
  saved->pc = 42;
  saved->Position = 3;
  saved->OrderIndex = -1;
  saved->JournalCreated = 1;
  saved->IdentChoice = 6;
  saved->StatusText = "comment";
  saved->SaveState();

  std::vector<uint8_t> data = Bytes(dir_.File("data.0"));
  ASSERT_EQ(data.size(), 48046u + 40 + saved->StringPool.size());
  std::string status = vorn::test::ReadFile(dir_.File("status.0"));
  EXPECT_EQ(status.substr(0, 12), "O\r\nN\r\nO\r\n42\r");

  auto restored = NewTask();
  restored->RestoreState();
  std::array<uint8_t, script::kStateBlockSize> a{}, b{};
  saved->SaveStateBlock(a);
  restored->SaveStateBlock(b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(restored->Values, saved->Values);
  EXPECT_EQ(restored->pc, 42);
  EXPECT_EQ(restored->Position, 3);
  EXPECT_EQ(restored->IdentChoice, 6);
  EXPECT_EQ(restored->StatusText, "comment");
  EXPECT_EQ(restored->JournalCreated, 1);
  EXPECT_EQ(restored->LastPageSent, 0);
  EXPECT_EQ(restored->Protocol->NoSequenceCheck, 1);
  // Byte for byte, but for the handle and the DYNAMIC reference: they named objects of
  // the process that saved.
  std::vector<uint8_t> expected = saved->VariableArea;
  std::fill_n(expected.begin() + 8, 4, 0);
  std::fill_n(expected.begin() + 12, 4, 0);
  EXPECT_EQ(restored->VariableArea, expected);
  // Saving again gives the same data file.
  restored->SaveState();
  std::vector<uint8_t> again = Bytes(dir_.File("data.0"));
  std::copy(expected.begin(), expected.end(), data.begin() + 48046);
  EXPECT_EQ(again, data);
}

TEST_F(CheckpointTest, RestoreRefusesACheckpointOfAnotherScript) {
  compiler_.SetProgram("LOAD_STR_CONST \"one\"", 40);
  auto first = NewTask();
  first->pc = 5;
  first->SaveState();
  struct Case {
    std::string program;
    int16_t area;
    const char* why;
  };
  const Case cases[] = {
      {"LOAD_STR_CONST \"one\"", 48, "holds 48090 bytes where the loaded script needs 48098"},
      {"LOAD_STR_CONST \"two\"", 40, "was saved by another version of the script"},
  };
  for (const Case& c : cases) {
    compiler_.SetProgram(c.program, c.area);
    auto other = NewTask();
    other->pc = 9;
    try {
      other->RestoreState();
      ADD_FAILURE() << c.why;
    } catch (const VornError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(other->pc, 9);
    EXPECT_EQ(other->Protocol->NoSequenceCheck, 0);
  }
  // Without a status file nothing changes.
  std::filesystem::remove(dir_.File("status.0"));
  compiler_.SetProgram("LOAD_STR_CONST \"one\"", 40);
  auto fresh = NewTask();
  fresh->pc = 9;
  fresh->RestoreState();
  EXPECT_EQ(fresh->pc, 9);
  EXPECT_EQ(fresh->Protocol->NoSequenceCheck, 0);
}

TEST_F(CheckpointTest, TheIdentificationCheckpointKeepsNoTypedCode) {
  auto main = NewTask();
  auto ident = NewTask();
  ident->MainTask = main.get();
  ident->StatusText = "SECRET42";
  ident->SaveState();
  std::string status = vorn::test::ReadFile(dir_.File("_status.0"));
  EXPECT_EQ(status.find("SECRET42"), std::string::npos);
  EXPECT_NE(status.find("\r\nNOPASS\r\n"), std::string::npos);
}

TEST_F(CheckpointTest, AnInterruptedSaveIsCompletedOrRolledBack) {
  auto task = NewTask();
  task->pc = 11;
  task->SaveState();
  task->pc = 22;
  task->Values[0] = 5;

  // Stopped before the commit: the stray data file goes, the old pair stands.
  struct Stop {};
  for (const char* point :
       {"checkpoint.data_pending", "checkpoint.committed", "checkpoint.data_renamed"}) {
    task->SaveState();  // back to a clean pair of pc 22
    task->pc = 11;
    task->Values[0] = -32000;
    task->SaveState();  // pair of pc 11
    task->pc = 22;
    task->Values[0] = 5;
    SetFaultHookForTesting([&](const char* p) {
      if (std::string(p) == point) throw Stop{};
    });
    EXPECT_THROW(task->SaveState(), Stop) << point;
    SetFaultHookForTesting(nullptr);
    auto restored = NewTask();
    restored->RestoreState();
    const bool committed = std::string(point) == "checkpoint.committed" ||
                           std::string(point) == "checkpoint.data_renamed";
    EXPECT_EQ(restored->pc, committed ? 22 : 11) << point;
    EXPECT_EQ(restored->Values[0], committed ? 5 : -32000) << point;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("data.0.new"))) << point;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("status.0.new"))) << point;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("status.0.new.tmp"))) << point;
  }
}

// ---- Answers journal ----

class JournalTest : public SessionTest {
 protected:
  // Records one reply block for page p as the reply reader does.
  void Answer(tsksea& task, uint8_t page, const std::string& bytes, bool complete = true) {
    task.CreateAnswersJournal();
    bool fresh = task.OpenAnswersJournal(session_->PageFiles(page), page);
    task.WriteJournalBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    if (fresh) {
      std::vector<uint8_t> filler(100, uint8_t(bytes.back()));
      task.WriteJournalBytes(filler.data(), 100);
    }
    if (complete) {
      task.CloseAnswersJournal();
    } else {
      task.AbandonAnswersJournal();
    }
  }

  std::vector<int32_t> Index() {
    std::vector<uint8_t> bytes = Bytes(dir_.File("index.0"));
    std::vector<int32_t> entries;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) entries.push_back(GetI32(&bytes[i]));
    return entries;
  }

  std::string Replay(tsksea& task, uint8_t page, size_t n) {
    if (!task.OpenReplay(page)) return "<none>";
    std::string out(n, '\0');
    out.resize(size_t(task.ReadJournalBytes(reinterpret_cast<uint8_t*>(out.data()), int32_t(n))));
    task.CloseAnswersJournal();
    return out;
  }
};

TEST_F(JournalTest, BlocksAndIndex) {
  auto task = NewTask();
  task->CreateAnswersJournal();
  EXPECT_EQ(task->JournalCreated, 1);
  EXPECT_EQ(Index(), std::vector<int32_t>(250, -1));
  EXPECT_EQ(Replay(*task, 1, 4), "<none>");

  Answer(*task, 1, "AAAA");
  Answer(*task, 3, "CCCCCC");
  std::vector<int32_t> index = Index();
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[2], 104);  // after page 1's block and its 100 filler bytes
  EXPECT_EQ(Replay(*task, 3, 6), "CCCCCC");

  // A longer re-answer of page 1 goes to a new block; page 3's block stays whole.
  Answer(*task, 1, std::string(150, 'B'));
  index = Index();
  EXPECT_EQ(index[0], 210);
  EXPECT_EQ(index[2], 104);
  EXPECT_EQ(Replay(*task, 3, 6), "CCCCCC");
  EXPECT_EQ(Replay(*task, 1, 150), std::string(150, 'B'));

  // A reply that fails half-way leaves the page's latest complete block.
  Answer(*task, 1, "XX", false);
  EXPECT_EQ(Index()[0], 210);
  EXPECT_EQ(Replay(*task, 1, 3), "BBB");

  // No replay in no-reply mode.
  Globals().NoReplyMode = 1;
  EXPECT_EQ(Replay(*task, 1, 3), "<none>");
  EXPECT_EQ(task->ReplayAnswers, 0);
}

TEST_F(JournalTest, CreatedOncePerRunAndAPageThatDoesNotLoad) {
  auto task = NewTask();
  Answer(*task, 1, "AAAA");
  task->CreateAnswersJournal();  // already made in this run: kept
  EXPECT_EQ(Index()[0], 0);
  task->JournalCreated = 0;  // as EndRun leaves it
  task->CreateAnswersJournal();
  EXPECT_EQ(Index()[0], -1);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("reponses.0")), 0u);
  // A page file that does not load leaves the journal closed.
  EXPECT_FALSE(task->OpenAnswersJournal(dir_.File("missing.pag"), 4));
  EXPECT_EQ(task->JournalActive, 0);
  EXPECT_TRUE(task->Journal() == nullptr || !task->Journal()->IsOpen());
}

}  // namespace
}  // namespace vorn::session::test
