// Checkpoints: the status lines, the names, save and restore, the records and their
// two slots, the files of earlier builds, and the answers journal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/files.h"
#include "session_fixture.h"
#include "support/comma_locale.h"
#include "support/mailbox_fixtures.h"
#include "testutil.h"

namespace vorn::session::test {
namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> out;
  platform::ReadWholeFile(path, out);
  return out;
}

// The record a restore would take from the checkpoint file at `path`.
CheckpointRecord NewestRecord(const std::string& path) {
  CheckpointFile file(path);
  std::optional<CheckpointRecord> record = file.Load();
  EXPECT_TRUE(record.has_value()) << path;
  return record.value_or(CheckpointRecord());
}

void ExpectRealFormats() {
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

TEST(StatusFile, RealFormat) {
  ExpectRealFormats();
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
  s.NewPosition = true;
  return s;
}

void ExpectGoldenStatusFile() {
  const std::string golden =
      "O\r\nN\r\nO\r\n33\r\n"
      " 2.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n-1.50000000000000E+0000\r\n"
      " 0.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n"
      "3\r\n12\r\n0\r\n1\r\n7\r\n3\r\n2\r\n0\r\n4\r\nNOPASS\r\n0\r\n2\r\nN\r\nO\r\n-1\r\n"
      "O\r\n";
  EXPECT_EQ(EncodeStatusFile(SampleStatus()), golden);
  StatusRecord back = DecodeStatusFile(golden, "status.0");
  EXPECT_EQ(EncodeStatusFile(back), golden);
  EXPECT_EQ(back.ArgNumbers[2], -1.5);
  EXPECT_TRUE(back.NewPosition);
  // The 24 lines of an earlier build: the position was not the task's own choice.
  const std::string earlier = golden.substr(0, golden.size() - 3);
  EXPECT_FALSE(DecodeStatusFile(earlier, "status.0").NewPosition);
  EXPECT_EQ(EncodeStatusFile(DecodeStatusFile(earlier, "status.0")), earlier + "N\r\n");
}

TEST(StatusFile, Golden) {
  ExpectGoldenStatusFile();
}

// The terminal's window sets the desktop's locale: a comma there must not reach the
// status file, nor stop a status file from being read back.
TEST(StatusFile, TheSameUnderACommaDecimalLocale) {
  testkit::CommaDecimalLocale comma;
  if (!comma.Active()) GTEST_SKIP() << comma.Why();
  ExpectRealFormats();
  ExpectGoldenStatusFile();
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
  auto name = [&](TaskFile file) { return task->FilePlace().Name(file); };
  EXPECT_EQ(name(TaskFile::kCheckpoint), dir_.File("checkpoint.0"));
  EXPECT_EQ(name(TaskFile::kStatus), dir_.File("status.0"));
  EXPECT_EQ(name(TaskFile::kData), dir_.File("data.0"));
  EXPECT_EQ(name(TaskFile::kAnswersJournal), dir_.File("reponses.0"));
  EXPECT_EQ(name(TaskFile::kAnswersIndex), dir_.File("index.0"));
  task->TerminalNumber = 1234;
  EXPECT_EQ(name(TaskFile::kStatus), dir_.File("status.123"));
  tsksea main(core::State(), exchange_, session_values_, scheduler_);
  task->MainTask = &main;
  EXPECT_EQ(name(TaskFile::kCheckpoint), dir_.File("_checkpoint.123"));
  EXPECT_EQ(name(TaskFile::kStatus), dir_.File("_status.123"));
  EXPECT_EQ(name(TaskFile::kData), dir_.File("_data.123"));
  EXPECT_EQ(name(TaskFile::kAnswersJournal), dir_.File("id_reponses.123"));
  EXPECT_EQ(name(TaskFile::kAnswersIndex), dir_.File("id_index.123"));
  task->SessionFileName = "C:\\SEANCES\\S.SEA";
  task->MainTask = nullptr;
  task->TerminalNumber = 0;
  EXPECT_EQ(name(TaskFile::kStatus), "C:\\SEANCES\\status.0");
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

  const CheckpointRecord record = NewestRecord(dir_.File("checkpoint.0"));
  std::vector<uint8_t> data = record.data;
  // The data bytes, then the rest of the machine (no DYNAMIC block) and its section end.
  ASSERT_EQ(CheckpointDataSize(data), 48046u + 40 + saved->StringPool.size());
  ASSERT_EQ(data.size(), 48046u + 40 + saved->StringPool.size() + 9 + 4 + 12);
  EXPECT_EQ(record.status.substr(0, 12), "O\r\nN\r\nO\r\n42\r");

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
  // Byte for byte, but for the handle, which named an object of the process that saved,
  // and the DYNAMIC reference, which names no block the checkpoint holds.
  std::vector<uint8_t> expected = saved->VariableArea;
  std::fill_n(expected.begin() + 8, 4, 0);
  std::fill_n(expected.begin() + 12, 4, 0);
  EXPECT_EQ(restored->VariableArea, expected);
  // Saving again gives the same data bytes.
  restored->SaveState();
  std::vector<uint8_t> again = NewestRecord(dir_.File("checkpoint.0")).data;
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
  // Without a checkpoint nothing changes.
  std::filesystem::remove(dir_.File("checkpoint.0"));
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
  std::string status = NewestRecord(dir_.File("_checkpoint.0")).status;
  EXPECT_EQ(status.find("SECRET42"), std::string::npos);
  EXPECT_NE(status.find("\r\nNOPASS\r\n"), std::string::npos);
}

// A save stopped at each of its points: a restore finds the last save whose record was
// written whole (I1; the process's own writes survive its death; what a power cut may
// undo is the subject of CheckpointFileTest).
TEST_F(CheckpointTest, AnInterruptedSaveLeavesTheLastWholeRecord) {
  struct Case {
    const char* point;
    bool first_save;  // the save that makes the file
    bool new_record;  // the restore finds the interrupted save's record
  };
  const Case cases[] = {
      {"checkpoint.begin", false, false},       {"checkpoint.slot_half_written", false, false},
      {"checkpoint.slot_written", false, true}, {"atomic.before_rename", true, false},
      {"checkpoint.file_made", true, true},
  };
  platform::SetBeforeRenameHookForTesting(
      [](const std::string&) { FaultPoint("atomic.before_rename"); });
  struct Stop {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    std::filesystem::remove(dir_.File("checkpoint.0"));
    auto task = NewTask();
    // The value array's first and last entries lie in the two halves of a slot.
    task->pc = 11;
    task->Values[0] = task->Values[kValueArraySize - 1] = -32000;
    if (!c.first_save) {
      task->SaveState();
      task->SaveState();  // both slots in use
    }
    task->pc = 22;
    task->Values[0] = task->Values[kValueArraySize - 1] = 5;
    SetFaultHookForTesting([&](const char* p) {
      if (std::string(p) == c.point) throw Stop{};
    });
    EXPECT_THROW(task->SaveState(), Stop);
    SetFaultHookForTesting(nullptr);
    auto restored = NewTask();
    restored->pc = 1;
    restored->RestoreState();
    const bool none = c.first_save && !c.new_record;
    EXPECT_EQ(restored->pc, none ? 1 : c.new_record ? 22 : 11);
    if (!none) {
      EXPECT_EQ(restored->Values[0], c.new_record ? 5 : -32000);
      EXPECT_EQ(restored->Values[kValueArraySize - 1], c.new_record ? 5 : -32000);
    }
  }
  platform::SetBeforeRenameHookForTesting(nullptr);
}

// The answers' side files follow the checkpoint (I2, I3): a resume cuts them back to the
// lengths its record holds, so that what a crash appended after it is not there twice
// once its page is answered again. A side file shorter than its record, or gone, lost
// answers its results row points into: the resume is refused, naming the file, and
// changes nothing.
TEST_F(CheckpointTest, AResumeCutsTheSideFilesBackToTheirCheckpoint) {
  auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  auto write = [](const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  const std::string samples = dir_.File("S.BLB"), texts = dir_.File("S.TXB");
  write(samples, "earlier run");
  auto task = NewTask();
  EXPECT_EQ(task->Host().AppendSideFile(samples, {bytes("page 1")}), 11);
  task->SaveState();
  // Appended, then the process died before the next checkpoint.
  EXPECT_EQ(task->Host().AppendSideFile(samples, {bytes("page 2")}), 17);
  EXPECT_EQ(task->Host().AppendSideFile(texts, {bytes("len."), bytes("text")}), 0);

  auto restored = NewTask();
  restored->RestoreState();
  EXPECT_EQ(vorn::test::ReadFile(samples), "earlier runpage 1");
  EXPECT_EQ(vorn::test::ReadFile(texts), "");
  // The next append lands where the first one did, and the next record counts it.
  EXPECT_EQ(restored->Host().AppendSideFile(samples, {bytes("page 2")}), 17);
  restored->SaveState();
  EXPECT_EQ(restored->Host().AppendSideFile(texts, {bytes("more")}), 0);
  restored->SaveState();
  EXPECT_EQ(restored->Host().AppendSideFile(texts, {bytes("past")}), 4);
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "shorter");
    if (gone) {
      std::filesystem::remove(samples);
    } else {
      write(samples, "cut");
    }
    try {
      NewTask()->RestoreState();
      ADD_FAILURE() << "resumed";
    } catch (const VornError& e) {
      EXPECT_NE(std::string(e.what()).find("S.BLB"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("23"), std::string::npos) << e.what();
    }
    // Nothing was cut: the other file keeps what was appended past the checkpoint.
    EXPECT_EQ(vorn::test::ReadFile(texts), "morepast");
  }
}

// ---- Records and slots ----

CheckpointRecord RandomRecord(std::mt19937& rng) {
  auto bytes = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
  };
  CheckpointRecord r;
  r.generation = (uint64_t(rng()) << 32) | rng();
  std::vector<uint8_t> text = bytes(rng() % 300);
  r.status.assign(text.begin(), text.end());
  r.data = bytes(rng() % 5000);
  r.journal_base = rng() % 100000;
  r.journal_end = r.journal_base + rng() % 100000;
  for (int32_t& entry : r.index) {
    entry = rng() % 3 == 0 ? -1 : int32_t(rng() % (r.journal_end - r.journal_base + 1));
  }
  for (size_t k = rng() % 4; k > 0; --k) {
    std::vector<uint8_t> block =
        bytes(rng() % std::min<uint32_t>(700, r.journal_end - r.journal_base + 1));
    const uint32_t room = r.journal_end - r.journal_base - uint32_t(block.size());
    r.blocks.push_back({uint32_t(r.journal_base + rng() % (room + 1)), block});
  }
  // Records of earlier builds have no side files; others have none or a few.
  if (rng() % 4 != 0) r.side_files.emplace();
  for (size_t k = r.side_files ? rng() % 3 : 0; k > 0; --k) {
    const std::vector<uint8_t> name = bytes(1 + rng() % 20);
    r.side_files->push_back(
        {std::string(name.begin(), name.end()), (uint64_t(rng()) << 32) | rng()});
  }
  // Records of the builds that kept side files but not the blocks' formats.
  if (r.side_files && rng() % 3 != 0) {
    r.block_formats.emplace();
    for (uint8_t& format : *r.block_formats) format = uint8_t(rng() % 3);
  }
  return r;
}

TEST(CheckpointRecords, WhatIsWrittenIsReadBackAndDamageIsRefused) {
  for (uint32_t seed : {1u, 2u, 3u, 20261214u}) {
    std::mt19937 rng(seed);
    for (int n = 0; n < 20; ++n) {
      const CheckpointRecord r = RandomRecord(rng);
      std::vector<uint8_t> slot = EncodeCheckpointRecord(r);
      std::optional<CheckpointRecord> back = DecodeCheckpointRecord(slot);
      ASSERT_TRUE(back.has_value()) << seed;
      EXPECT_EQ(*back, r);
      // A slot is read whole; what follows the record does not matter.
      slot.resize(slot.size() + 100, 0xEE);
      EXPECT_TRUE(DecodeCheckpointRecord(slot).has_value());
      slot.resize(slot.size() - 100);
      // A journal piece outside the journal's extent is refused.
      for (int bad = 0; bad < 3; ++bad) {
        CheckpointRecord wrong = r;
        if (bad == 0) wrong.journal_base = wrong.journal_end + 1;
        if (bad == 1) wrong.index[rng() % 250] = int32_t(r.journal_end - r.journal_base + 1);
        if (bad == 2) wrong.blocks.push_back({r.journal_end, {1}});
        EXPECT_FALSE(DecodeCheckpointRecord(EncodeCheckpointRecord(wrong)).has_value()) << bad;
      }
      // Any changed byte, or a record cut short, is refused.
      std::vector<uint8_t> damaged = slot;
      const size_t at = rng() % damaged.size();
      damaged[at] ^= uint8_t(1 + rng() % 255);
      EXPECT_FALSE(DecodeCheckpointRecord(damaged).has_value()) << "byte " << at;
      EXPECT_FALSE(DecodeCheckpointRecord(std::span(slot).first(slot.size() - 1)).has_value());
    }
  }
}

// A record written before the side files' lengths were kept ends after its blocks: it
// is read as one without them (a run paused by that build resumes, its side files as they
// are), and one with none at all is another record.
TEST(CheckpointRecords, ARecordOfAnEarlierBuildHasNoSideFiles) {
  std::mt19937 rng(7);
  CheckpointRecord r = RandomRecord(rng);
  r.side_files.emplace();
  r.block_formats.reset();
  std::vector<uint8_t> slot = EncodeCheckpointRecord(r);
  slot.resize(slot.size() - 4);  // no count of side files
  const uint32_t payload = uint32_t(slot.size() - 24);
  PutU32(slot.data() + 16, payload);
  uint32_t crc = uint32_t(::crc32(::crc32(0, nullptr, 0), slot.data() + 8, 12));
  PutU32(slot.data() + 20, uint32_t(::crc32(crc, slot.data() + 24, payload)));
  std::optional<CheckpointRecord> back = DecodeCheckpointRecord(slot);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->side_files.has_value());
  r.side_files.reset();
  EXPECT_EQ(*back, r);
  EXPECT_EQ(EncodeCheckpointRecord(r), slot);
}

class CheckpointFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("checkpoint.0"); }

  // The two slots' bytes as the file holds them.
  std::array<std::vector<uint8_t>, 2> Slots() {
    std::vector<uint8_t> file = Bytes(Path());
    const size_t size = GetU32(file.data() + 12);
    std::array<std::vector<uint8_t>, 2> slots;
    for (size_t s = 0; s < 2; ++s) {
      auto from = file.begin() + long(kCheckpointHeaderBytes + s * size);
      slots[s].assign(from, from + long(size));
    }
    return slots;
  }
  std::optional<uint64_t> Generation(const std::vector<uint8_t>& slot) {
    auto r = DecodeCheckpointRecord(slot);
    return r ? std::optional<uint64_t>(r->generation) : std::nullopt;
  }
  void Overwrite(int64_t at, size_t n, uint8_t byte) {
    std::fstream f(Path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    std::string bytes(n, char(byte));
    f.write(bytes.data(), long(n));
  }

  testkit::TempDir dir_;
};

// Saves go on in place while the path names the file; once it was removed, replaced or
// moved away, the next save makes the file anew at its path.
TEST_F(CheckpointFileTest, ASaveAfterTheFileWasTakenAwayMakesItAnew) {
  using Sync = CheckpointFile::Sync;
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"left alone", [] {}},
      {"removed", [&] { std::filesystem::remove(Path()); }},
      {"replaced",
       [&] {
         std::ofstream(dir_.File("other")) << "not a checkpoint";
         std::filesystem::rename(dir_.File("other"), Path());
       }},
      {"moved away", [&] { std::filesystem::rename(Path(), dir_.File("moved")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path());
    CheckpointFile file(Path());
    file.Save("first", std::vector<uint8_t>(10, 1), Sync::kNow);
    c.change();
    file.Save("second", std::vector<uint8_t>(10, 2), Sync::kNow);
    std::optional<CheckpointRecord> newest = CheckpointFile(Path()).Load();
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->status, "second");
  }
}

// Saves synced now or later in every order (I1): the slot of the newest synced record is
// never written, and the newest record is the one a restore takes.
TEST_F(CheckpointFileTest, TheSlotOfTheNewestSyncedRecordIsNeverWritten) {
  using Sync = CheckpointFile::Sync;
  const std::vector<std::vector<Sync>> orders = {
      {Sync::kNow, Sync::kNow, Sync::kNow, Sync::kNow},
      {Sync::kNow, Sync::kLater, Sync::kNow, Sync::kLater, Sync::kNow},
      {Sync::kNow, Sync::kLater, Sync::kLater, Sync::kLater, Sync::kNow, Sync::kNow},
  };
  for (const auto& order : orders) {
    std::filesystem::remove(Path());
    CheckpointFile file(Path());
    std::optional<uint64_t> synced_generation;
    std::vector<uint8_t> synced_slot;
    int saves = 0;
    for (Sync sync : order) {
      const std::string status = "save " + std::to_string(++saves);
      file.Save(status, std::vector<uint8_t>(100, uint8_t(saves)), sync);
      const auto slots = Slots();
      if (synced_generation) {
        // The synced record is still whole where it was.
        EXPECT_TRUE(slots[0] == synced_slot || slots[1] == synced_slot) << status;
      }
      if (sync == Sync::kNow) {
        const bool in_first = Generation(slots[0]) == uint64_t(saves);
        synced_slot = slots[in_first ? 0 : 1];
        synced_generation = saves;
      }
      CheckpointFile reader(Path());
      std::optional<CheckpointRecord> newest = reader.Load();
      ASSERT_TRUE(newest.has_value());
      EXPECT_EQ(newest->status, status);
      EXPECT_EQ(newest->generation, uint64_t(saves));
    }
  }
}

// A record's CRC reuses the pieces of its parts that a save made the same as the last
// one: whatever changed, was added or taken away, at either end or between pieces, the
// CRC is that of the bytes, and a record saved so is read back.
TEST_F(CheckpointFileTest, ChecksumsReusedFromTheLastSaveAreThoseOfTheBytes) {
  constexpr size_t kPiece = RepeatedPartCrc::kPieceBytes;
  std::mt19937 rng(20261217);
  auto random_bytes = [&rng](size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
  };
  struct Step {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  const std::vector<Step> steps = {
      {"the same again", [](std::vector<uint8_t>&) {}},
      {"a byte of a middle piece", [](std::vector<uint8_t>& b) { b[kPiece + 7] ^= 1; }},
      // As two saves ago: the piece is the one last saved, not an older copy of it.
      {"that byte put back", [](std::vector<uint8_t>& b) { b[kPiece + 7] ^= 1; }},
      {"the first and last bytes", [](std::vector<uint8_t>& b) { b.front() ^= 2, b.back() ^= 4; }},
      {"added at the front",
       [&](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> more = random_bytes(100);
         b.insert(b.begin(), more.begin(), more.end());
       }},
      {"taken at the end", [](std::vector<uint8_t>& b) { b.resize(b.size() - 300); }},
      {"added at the end",
       [&](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> more = random_bytes(kPiece + 1);
         b.insert(b.end(), more.begin(), more.end());
       }},
      {"a byte near each end changed, grown at the end",
       [&](std::vector<uint8_t>& b) {
         b[7] ^= 8, b[b.size() - 7] ^= 8;
         const std::vector<uint8_t> more = random_bytes(2 * kPiece);
         b.insert(b.end(), more.begin(), more.end());
       }},
      {"both bytes put back, grown at the front",
       [&](std::vector<uint8_t>& b) {
         b[7] ^= 8, b[b.size() - 2 * kPiece - 7] ^= 8;
         const std::vector<uint8_t> more = random_bytes(kPiece + 5);
         b.insert(b.begin(), more.begin(), more.end());
       }},
      {"whole pieces exactly", [](std::vector<uint8_t>& b) { b.resize(3 * kPiece); }},
      {"shorter than a piece", [](std::vector<uint8_t>& b) { b.resize(kPiece - 1); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"long again", [&](std::vector<uint8_t>& b) { b = random_bytes(5 * kPiece + 17); }},
  };
  for (RepeatedPartCrc::Anchor anchor :
       {RepeatedPartCrc::Anchor::kStart, RepeatedPartCrc::Anchor::kEnd}) {
    RepeatedPartCrc part(anchor);
    const std::vector<uint8_t> before = random_bytes(9);
    const uint32_t crc_before = uint32_t(::crc32(0, before.data(), uInt(before.size())));
    std::vector<uint8_t> bytes = random_bytes(4 * kPiece + 123);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.what) +
                   (anchor == RepeatedPartCrc::Anchor::kEnd ? ", from the end" : ""));
      step.change(bytes);
      std::vector<uint8_t> whole = before;
      whole.insert(whole.end(), bytes.begin(), bytes.end());
      EXPECT_EQ(part.Continue(crc_before, bytes),
                uint32_t(::crc32(0, whole.data(), uInt(whole.size()))));
    }
  }

  // Records whose data's end moves along as something is put before it, then changed
  // in the middle: each save is the one read back.
  using Sync = CheckpointFile::Sync;
  std::filesystem::remove(Path());
  CheckpointFile file(Path());
  std::vector<uint8_t> fixed = random_bytes(3 * kPiece + 5);
  std::vector<uint8_t> moving = random_bytes(2 * kPiece);
  for (int save = 0; save < 6; ++save) {
    SCOPED_TRACE(save);
    if (save == 3) fixed[kPiece] ^= 0x10;
    if (save == 4) moving.resize(moving.size() - 50);
    const std::vector<uint8_t> added = random_bytes(size_t(save) * 37 + 1);
    moving.insert(moving.begin(), added.begin(), added.end());
    std::vector<uint8_t> data = fixed;
    data.insert(data.end(), moving.begin(), moving.end());
    file.Save("status " + std::to_string(save), data, save % 2 ? Sync::kLater : Sync::kNow,
              fixed.size());
    CheckpointRecord newest = NewestRecord(Path());
    EXPECT_EQ(newest.data, data);
  }
}

// A slot whose generation is at or near the counter's end: the saves after it run on past
// 0 and each is the one the next restore takes.
TEST_F(CheckpointFileTest, SavesAfterTheLargestGenerationStayTheNewest) {
  const uint64_t top = ~uint64_t{0};
  for (const uint64_t start : {top, top - 1, uint64_t{1} << 63, (uint64_t{1} << 63) - 1}) {
    SCOPED_TRACE(start);
    std::filesystem::remove(Path());
    CheckpointFile(Path()).Save("made", std::vector<uint8_t>(10, 1), CheckpointFile::Sync::kNow);
    CheckpointRecord crafted = NewestRecord(Path());
    crafted.generation = start;
    crafted.status = "crafted";
    const std::vector<uint8_t> slot = EncodeCheckpointRecord(crafted);
    {
      std::fstream f(Path(), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(kCheckpointHeaderBytes);
      f.write(reinterpret_cast<const char*>(slot.data()), long(slot.size()));
    }
    CheckpointFile file(Path());
    ASSERT_EQ(file.Load()->status, "crafted");
    for (int save = 1; save <= 3; ++save) {
      const std::string status = "save " + std::to_string(save);
      file.Save(status, std::vector<uint8_t>(10, uint8_t(save)), CheckpointFile::Sync::kNow);
      const CheckpointRecord newest = NewestRecord(Path());
      EXPECT_EQ(newest.status, status);
      EXPECT_EQ(newest.generation, start + uint64_t(save));
    }
  }
}

// A torn slot leaves the other one (I1); the blocks a whole record carries are written back
// into the journal area; a file with no whole record is refused.
TEST_F(CheckpointFileTest, RestoreTakesTheNewestWholeSlot) {
  {
    CheckpointFile file(Path());
    file.ResetJournal();
    file.Save("one", std::vector<uint8_t>(10, 1), CheckpointFile::Sync::kNow);
    file.AppendBlock(3, std::vector<uint8_t>(40, 0x33));
    file.Save("two", std::vector<uint8_t>(10, 2), CheckpointFile::Sync::kNow);
    file.AppendBlock(5, std::vector<uint8_t>(30, 0x55));
    file.Save("three", std::vector<uint8_t>(10, 3), CheckpointFile::Sync::kLater);
  }
  const auto slots = Slots();
  const int newest = Generation(slots[0]) == 3u ? 0 : 1;
  const int64_t slot_size = int64_t(slots[0].size());
  const int64_t area = kCheckpointHeaderBytes + 2 * slot_size;
  // The blocks' bytes lost from the journal area (as a power cut may leave it).
  Overwrite(area, 70, 0);
  {
    CheckpointFile file(Path());
    EXPECT_EQ(file.Load()->status, "three");
    std::vector<uint8_t> block(40);
    EXPECT_EQ(file.ReadJournal(file.IndexEntry(3), block.data(), 40), 40);
    EXPECT_EQ(block, std::vector<uint8_t>(40, 0x33));
    EXPECT_EQ(file.ReadJournal(file.IndexEntry(5), block.data(), 40), 30);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 30),
              std::vector<uint8_t>(30, 0x55));
  }
  // The newest slot torn half-way: the record before it.
  Overwrite(kCheckpointHeaderBytes + newest * slot_size + 40, 8, 0xAB);
  {
    CheckpointFile file(Path());
    std::optional<CheckpointRecord> r = file.Load();
    EXPECT_EQ(r->status, "two");
    EXPECT_EQ(file.IndexEntry(5), -1);
    EXPECT_EQ(file.IndexEntry(3), 0);
  }
  // Both torn.
  Overwrite(kCheckpointHeaderBytes + (1 - newest) * slot_size + 40, 8, 0xAB);
  CheckpointFile file(Path());
  EXPECT_THROW(file.Load(), VornError);
}

// An open or a read of the checkpoint file that the system fails is told with its reason,
// whether the run resumes or starts: taken for no checkpoint, or for a file not ours, the
// run would start afresh and write a new file over the answers this one holds.
TEST_F(CheckpointFileTest, AFailedOpenOrReadIsToldAndTheFileKept) {
  {
    CheckpointFile file(Path());
    file.Save("one", std::vector<uint8_t>(10, 1), CheckpointFile::Sync::kNow);
  }
  const std::vector<uint8_t> before = Bytes(Path());
  const struct {
    const char* what;
    platform::FileCall kind;
    uint64_t n;
    bool resume;  // else a run that starts saves
  } cases[] = {
      {"resume, open", platform::FileCall::kOpen, 1, true},
      {"resume, header read", platform::FileCall::kRead, 1, true},
      {"resume, slot read", platform::FileCall::kRead, 2, true},
      {"start, open", platform::FileCall::kOpen, 1, false},
      {"start, header read", platform::FileCall::kRead, 1, false},
      {"resume, size", platform::FileCall::kLook, 1, true},
      {"start, size", platform::FileCall::kLook, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CheckpointFile file(Path());
    platform::FailFileCallForTesting(c.kind, c.n, EIO);
    try {
      if (c.resume) {
        (void)file.Load();
      } else {
        file.Save("two", std::vector<uint8_t>(10, 2), CheckpointFile::Sync::kNow);
      }
      ADD_FAILURE() << "went on";
    } catch (const VornError& e) {
      EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
    }
    platform::FailFileCallForTesting(c.kind, 0, 0);
    EXPECT_EQ(Bytes(Path()), before);
  }
  EXPECT_EQ(CheckpointFile(Path()).Load()->status, "one");
}

// A save of an earlier build left half done is finished or undone by what its pending
// names show. A look the system cannot answer is neither: taken for a status not there,
// the committed data would be removed.
TEST_F(CheckpointFileTest, AnEarlierBuildsPendingSaveIsKeptWhenItCannotBeLookedAt) {
  const std::string data = dir_.File("data.0"), status = dir_.File("status.0");
  for (const auto& [name, bytes] : {std::pair{data, "old data"},
                                    {data + ".new", "new data"},
                                    {status, "old status"},
                                    {status + ".new", "new status"}}) {
    testkit::WriteBytes(name, std::vector<uint8_t>(bytes, bytes + std::strlen(bytes)));
  }
  platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO);
  try {
    RecoverCheckpointPair(data, status);
    ADD_FAILURE() << "went on";
  } catch (const VornError& e) {
    EXPECT_NE(e.Utf8().find(status + ".new"), std::string::npos) << e.Utf8();
    EXPECT_NE(e.Utf8().find(std::strerror(EIO)), std::string::npos) << e.Utf8();
  }
  platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(data + ".new"));
  RecoverCheckpointPair(data, status);  // the disk back: the save is finished
  EXPECT_EQ(Bytes(data), std::vector<uint8_t>({'n', 'e', 'w', ' ', 'd', 'a', 't', 'a'}));
  EXPECT_FALSE(std::filesystem::exists(status + ".new"));
}

// ---- Answers journal ----

class JournalTest : public SessionTest {
 protected:
  // Records one reply block for page p as the reply reader does.
  void Answer(tsksea& task, uint8_t page, const std::string& bytes, bool complete = true) {
    task.CreateAnswersJournal();
    bool fresh = task.OpenAnswersJournal(session_->PageFiles(page), page);
    TaskCheckpoint& checkpoint = task.Checkpoint();
    checkpoint.WriteJournalBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 int32_t(bytes.size()));
    if (fresh) {
      std::vector<uint8_t> filler(100, uint8_t(bytes.back()));
      checkpoint.WriteJournalBytes(filler.data(), 100);
    }
    if (complete) {
      checkpoint.CloseBlock();
    } else {
      checkpoint.AbandonBlock();
    }
  }

  std::vector<int32_t> Index(tsksea& task) {
    std::vector<int32_t> entries;
    for (int p = 1; p <= kJournalIndexEntries; ++p) {
      entries.push_back(task.Checkpoint().File(task.FilePlace()).IndexEntry(p));
    }
    return entries;
  }

  std::string Replay(tsksea& task, uint8_t page, size_t n) {
    std::unique_ptr<JournalReader> replay = task.OpenReplay(page);
    if (!replay) return "<none>";
    std::string out(n, '\0');
    out.resize(
        size_t(replay->ReadJournalBytes(reinterpret_cast<uint8_t*>(out.data()), int32_t(n))));
    return out;
  }
};

TEST_F(JournalTest, BlocksAndIndex) {
  auto task = NewTask();
  task->CreateAnswersJournal();
  EXPECT_EQ(task->JournalCreated, 1);
  EXPECT_EQ(Index(*task), std::vector<int32_t>(250, -1));
  EXPECT_EQ(Replay(*task, 1, 4), "<none>");

  Answer(*task, 1, "AAAA");
  Answer(*task, 3, "CCCCCC");
  std::vector<int32_t> index = Index(*task);
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[2], 104);  // after page 1's block and its 100 filler bytes
  EXPECT_EQ(Replay(*task, 3, 6), "CCCCCC");

  // A longer re-answer of page 1 goes to a new block; page 3's block stays whole.
  Answer(*task, 1, std::string(150, 'B'));
  index = Index(*task);
  EXPECT_EQ(index[0], 210);
  EXPECT_EQ(index[2], 104);
  EXPECT_EQ(Replay(*task, 3, 6), "CCCCCC");
  EXPECT_EQ(Replay(*task, 1, 150), std::string(150, 'B'));

  // A reply that fails half-way leaves the page's latest complete block.
  Answer(*task, 1, "XX", false);
  EXPECT_EQ(Index(*task)[0], 210);
  EXPECT_EQ(Replay(*task, 1, 3), "BBB");

  // No replay in no-reply mode.
  session_values_.NoReplyMode = 1;
  EXPECT_EQ(Replay(*task, 1, 3), "<none>");
  EXPECT_EQ(task->ReplayAnswers, 0);
}

TEST_F(JournalTest, CreatedOncePerRunAndAPageThatDoesNotLoad) {
  auto task = NewTask();
  Answer(*task, 1, "AAAA");
  task->CreateAnswersJournal();  // already made in this run: kept
  EXPECT_EQ(Index(*task)[0], 0);
  task->JournalCreated = 0;  // as EndRun leaves it
  task->CreateAnswersJournal();
  EXPECT_EQ(Index(*task)[0], -1);
  EXPECT_EQ(task->Checkpoint().File(task->FilePlace()).JournalSize(), 0);
  // A page file that does not load leaves the journal closed.
  EXPECT_FALSE(task->OpenAnswersJournal(dir_.File("missing.pag"), 4));
  EXPECT_FALSE(task->Checkpoint().JournalActive());
}

// The journal is saved with the checkpoint and replayed after a restore, also when a
// reply outgrows its slot and when a new run leaves a long journal behind (the file is
// then made anew).
TEST_F(JournalTest, ReplayedAfterARestore) {
  struct Case {
    const char* what;
    size_t long_answer;  // bytes of a first reply, 0: none
    bool new_run;        // a new run starts after it
  };
  const Case cases[] = {
      {"short replies", 0, false},
      {"a reply beyond the slot's room", 200 * 1024, false},
      {"a new run after a long journal", 1100 * 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.File("checkpoint.0"));
    auto task = NewTask();
    task->SaveState();
    if (c.long_answer > 0) {
      Answer(*task, 2, std::string(c.long_answer, 'L'));
      task->SaveState();
    }
    if (c.new_run) task->JournalCreated = 0;
    Answer(*task, 1, "AAAA");
    Answer(*task, 3, "CCCCCC");
    task->SaveState();
    const auto size = std::filesystem::file_size(dir_.File("checkpoint.0"));
    if (c.new_run) {
      EXPECT_LT(size, c.long_answer);
    }

    auto restored = NewTask();
    restored->RestoreState();
    EXPECT_EQ(Replay(*restored, 1, 4), "AAAA");
    EXPECT_EQ(Replay(*restored, 3, 6), "CCCCCC");
    EXPECT_EQ(Replay(*restored, 2, 3), c.long_answer > 0 && !c.new_run ? "LLL" : "<none>");
    // Saves go on in place.
    restored->pc = 77;
    restored->SaveState();
    EXPECT_EQ(std::filesystem::file_size(dir_.File("checkpoint.0")), size);
  }
}

// The files a run paused by an earlier build left, written by an independent writer of
// that build's layout ("four files" or "checkpoint file"), with `data` as the data bytes
// and the reply blocks `journal` (page and bytes, in the order they were answered).
void WriteEarlierCheckpoint(const testkit::TempDir& dir, const std::string& layout,
                            const std::vector<uint8_t>& data,
                            const std::vector<std::pair<int, std::string>>& journal) {
  auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  };
  std::string spec = "{\"layout\": \"" + layout + "\", " + R"("terminal": 0, "status": {
    "Running": true, "Held": false,
    "JournalCreated": true, "pc": 31, "Arg1": 0, "Arg2": 0, "Arg3": -1.5, "Arg4": 0,
    "Arg5": 0, "Position": 2, "JudgesPerRepetition": 2, "PreviousPage": 0, "NextPage": 0,
    "PageSendValue": 0, "Judge": 0, "PlannedOrderIndex": 1, "IdentPosition": 0,
    "IdentChoice": 0, "StatusText": "paused", "FinishedFlag": 0, "OrderIndex": 1,
    "SingleRun": false, "ReplayAnswers": false, "IdentOrder": -1},)";
  spec += "\"data\": \"" + hex(std::string(data.begin(), data.end())) + "\", \"journal\": [";
  for (size_t k = 0; k < journal.size(); ++k) {
    spec += (k ? ", [" : "[") + std::to_string(journal[k].first) + ", \"" + hex(journal[k].second) +
            "\"]";
  }
  spec += "]";
  if (layout == "checkpoint file") spec += R"(, "side_files": [["S.BLB", 0], ["S.TXB", 0]])";
  spec += "}";
  const std::string spec_file = dir.File("spec.json");
  testkit::WriteBytes(spec_file, std::vector<uint8_t>(spec.begin(), spec.end()));
  const std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/tools/make_old_checkpoint.py " + spec_file + " " + dir.Path();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A run paused by an earlier build (status, data, journal and index files) resumes; the
// first save moves it into the checkpoint file and removes the old files.
TEST_F(JournalTest, ARunPausedInTheFourFileLayoutResumes) {
  auto saved = NewTask();
  saved->pc = 31;
  saved->Position = 2;
  saved->OrderIndex = 1;
  saved->StatusText = "paused";
  saved->ArgNumbers[3] = -1.5;
  saved->Values[7] = 12.25;
  saved->JournalCreated = 1;
  saved->SaveState();
  std::vector<uint8_t> data = NewestRecord(dir_.File("checkpoint.0")).data;
  data.resize(CheckpointDataSize(data));  // the two-file layout kept no sections
  std::filesystem::remove(dir_.File("checkpoint.0"));
  WriteEarlierCheckpoint(dir_, "four files", data, {{1, "AAAA"}, {3, "CCCCCC"}, {1, "BBBBB"}});

  auto restored = NewTask();
  restored->RestoreState();
  EXPECT_EQ(restored->pc, 31);
  EXPECT_EQ(restored->Position, 2);
  EXPECT_EQ(restored->OrderIndex, 1);
  EXPECT_EQ(restored->StatusText, "paused");
  EXPECT_EQ(restored->ArgNumbers[3], -1.5);
  EXPECT_EQ(restored->Values[7], 12.25);
  EXPECT_EQ(Replay(*restored, 1, 5), "BBBBB");
  EXPECT_EQ(Replay(*restored, 3, 6), "CCCCCC");

  restored->SaveState();
  for (const char* old : {"status.0", "data.0", "reponses.0", "index.0"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_.File(old))) << old;
  }
  auto again = NewTask();
  again->RestoreState();
  EXPECT_EQ(again->pc, 31);
  EXPECT_EQ(Replay(*again, 1, 5), "BBBBB");
  EXPECT_EQ(Replay(*again, 3, 6), "CCCCCC");
}

// A reply block holds what the build that journaled it kept: the reply bytes alone in
// the builds before the checkpoint kept the rest of the machine, the time-intensity
// samples too in the build that began keeping it. A run those builds paused resumes with
// its blocks read as they were written, through further pauses; the pages it answers
// again are journaled whole.
TEST_F(JournalTest, BlocksOfEarlierBuildsAreReadAsTheyWereWritten) {
  using F = JournalBlockFormat;
  struct Case {
    const char* layout;
    bool machine;  // the data bytes end with the rest of the machine
    F earlier;
  };
  for (const Case& c :
       {Case{"four files", false, F::kReplyBytes}, Case{"checkpoint file", false, F::kReplyBytes},
        Case{"checkpoint file", true, F::kRecordings}}) {
    SCOPED_TRACE(std::string(c.layout) + (c.machine ? ", machine kept" : ""));
    for (const char* name : {"checkpoint.0", "status.0", "data.0", "reponses.0", "index.0"}) {
      std::filesystem::remove(dir_.File(name));
    }
    auto saved = NewTask();
    saved->pc = 31;
    saved->JournalCreated = 1;
    saved->SaveState();
    std::vector<uint8_t> data = NewestRecord(dir_.File("checkpoint.0")).data;
    if (!c.machine) data.resize(CheckpointDataSize(data));
    std::filesystem::remove(dir_.File("checkpoint.0"));
    WriteEarlierCheckpoint(dir_, c.layout, data, {{1, "AAAA"}, {3, "CCCCCC"}});

    auto format = [](tsksea& task, int32_t page) {
      std::unique_ptr<JournalReader> reader = task.JournalReplay(page);
      return reader ? int(reader->Format()) : -1;
    };
    auto restored = NewTask();
    restored->RestoreState();
    EXPECT_EQ(format(*restored, 1), int(c.earlier));
    EXPECT_EQ(format(*restored, 3), int(c.earlier));
    Answer(*restored, 3, "DDDD");
    EXPECT_EQ(format(*restored, 3), int(kJournalBlockFormat));
    restored->SaveState();

    auto again = NewTask();
    again->RestoreState();
    EXPECT_EQ(format(*again, 1), int(c.earlier));
    EXPECT_EQ(Replay(*again, 1, 4), "AAAA");
    EXPECT_EQ(format(*again, 3), int(kJournalBlockFormat));
    EXPECT_EQ(Replay(*again, 3, 4), "DDDD");
    EXPECT_EQ(format(*again, 2), -1);
  }
}

}  // namespace
}  // namespace vorn::session::test
