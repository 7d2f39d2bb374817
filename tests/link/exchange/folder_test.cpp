// The exchange folder: the page message file, the stop signal, the operator call, the
// reply and progress files, and the UDP notices, reached through the link's operations.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>

#include "exchange_fixture.h"
#include "link/errors.h"
#include "link/exchange.h"
#include "link/exchange_db.h"
#include "link/mailbox.h"
#include "link/page_state.h"

namespace vorn::link {
namespace {

using testkit::Exists;
using testkit::ReadText;
using testkit::WithSum;
using testkit::WriteBytes;

// Runs the terminal's link operations against real files in a temporary folder, with the folder
// transport in place of the mailbox one. The tests play the supervisor: they plant or remove
// files, move the fake clock on, call the polling, reading and sending functions, and then check
// the folder, the UDP listener and the exchange's buffer. They work on core::State(), which the
// base fixture resets before and after a test, and on exchange_. The folder is looked at only at
// intervals, so a file planted after a look stays unseen until the clock has moved on or the
// receive flags are reset.
class FolderTest : public testkit::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // Has to follow the base SetUp, which installs a MailboxTransport and would otherwise replace
    // this one.
    exchange_.Transport = std::make_unique<FolderTransport>(exchange_);
  }
  // The cast is unchecked, so it holds only while the transport is a FolderTransport. Tests that
  // install a mailbox or database transport must not call this afterwards.
  FolderTransport& Folder() { return static_cast<FolderTransport&>(*exchange_.Transport); }
};

TEST_F(FolderTest, NamesCarryTheNumberOrItsFirstFourDigits) {
  auto& s = core::State();
  // Five digits show the difference between the two naming rules: 12345 stays whole in the page,
  // stop, progress, presence and lock names, but becomes 1234 in the operator call and reply
  // names. Terminals 12345 and 12346 therefore share those last two.
  s.TerminalNumber = 12345;
  EXPECT_EQ(PageMessageFileName(core::State()), "PE12345.def");
  EXPECT_EQ(StopSignalFileName(core::State()), "S12345.def");
  EXPECT_EQ(ProgressFileName(core::State()), "PRN12345.def");
  EXPECT_EQ(PresenceFileName(core::State()), "12345.prs");
  EXPECT_EQ(LockFileName(core::State()), "12345.lck");
  EXPECT_EQ(OperatorCallFileName(core::State()), "A1234.def");
  EXPECT_EQ(ReplyFileName(core::State()), "PRP1234.def");

  // The listener writes its own port into s.SupervisorPort, so it has to exist before the first
  // call that may send a notice.
  testkit::UdpListener supervisor(s);
  s.UdpNotify = 1;
  s.SupervisorAddress = "127.0.0.1";
  RequestOperatorCall(core::State(), exchange_);
  EXPECT_TRUE(Exists(File("A1234.def")));
  // With the folder transport the call exists as a file only; the mailbox flag stays down.
  EXPECT_FALSE(exchange_.Mailbox.OperatorCalled());
  ResetSendBuffer(core::State(), exchange_);
  AppendSendByte(exchange_, 9);
  FinishSend(core::State(), exchange_, ReplyKind::kAnswer);
  EXPECT_FALSE(Exists(File("PRP1234.def")));  // a final reply is no file
  // A notice carries the file's name without ".def". The final answer is announced as P1234
  // although no PRP1234.def was written for it.
  EXPECT_EQ(supervisor.Received(), (std::vector<std::string>{"A1234", "P1234"}));
}

TEST_F(FolderTest, MessageFileIsLoadedCheckedReadAndDeleted) {
  auto& s = core::State();
  // The bytes are 7, 0, a wide text made of its character count 2 and two little-endian UTF-16
  // units (0x3A, 0x04 is U+043A), and then 9. These 8 bytes and the 4 of their sum give the Length
  // of 12 expected below.
  WriteBytes(File("PE12.def"), WithSum({7, 0, 2, 'a', 0, 0x3A, 0x04, 9}));
  ASSERT_TRUE(PollIncomingMessage(core::State(), exchange_));
  EXPECT_TRUE(Folder().MessageLoaded());
  EXPECT_EQ(exchange_.Length, 12);
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 7);
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 0);
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), std::u16string(u"a\u043A"));
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 9);
  EXPECT_THROW(ReadMessageByte(core::State(), exchange_),
               InvalidPageMessage);                            // the sum is not part of the message
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));  // loaded until deleted
  DeleteReceivedMessage(core::State(), exchange_);
  EXPECT_FALSE(Exists(File("PE12.def")));
  EXPECT_FALSE(Folder().MessageLoaded());

  // The folder is looked at again 500 ms after the last look, or after the supervisor's
  // interval while it sends notices.
  WriteBytes(File("PE12.def"), WithSum({1}));
  // The clock has not moved since the look that loaded the first message, so the new file goes
  // unnoticed although the old one is deleted.
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  // Exactly 500 ms is still too early; the look happens at 501.
  Advance(500);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  Advance(1);
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
  DeleteReceivedMessage(core::State(), exchange_);
  s.UdpNotify = 1;
  s.ExchangePollInterval = 2000;
  Advance(501);
  // This poll does look at the folder, 501 ms after the look before it, even though the interval
  // is already 2000. The new interval runs from here: 1999 ms later the file is still unseen, and
  // at 2001 ms it is found.
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));  // a look that finds nothing
  WriteBytes(File("PE12.def"), WithSum({2}));
  Advance(1999);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  Advance(2);
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
}

TEST_F(FolderTest, FilesThatAreNoMessageAreLeftAlone) {
  std::string outside = dir_.File("outside.bin");
  // The link's target is a well-formed message, 3 bytes and their sum. If the poll followed the
  // link it would load it and return true, so the "link" case fails as soon as links are followed.
  WriteBytes(outside, WithSum({1, 2, 3}));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"empty", [](const std::string& p) { WriteBytes(p, {}); }},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
  };
  // The pipe has no writer, so a plain blocking open for reading would hang the test here. After a
  // case both unlink and rmdir are called, because unlink does not remove the folder and rmdir
  // removes nothing else.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = File("PE12.def");
    c.make(path);
    // Goes past the 500 ms interval; otherwise a case could pass merely because the folder was not
    // looked at.
    Advance(1000);
    EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
    EXPECT_FALSE(Folder().MessageLoaded());
    // A refused entry is left in place, unlike a message with a bad sum, which is deleted.
    EXPECT_EQ(Exists(path), std::string(c.what) != "missing");
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
  }
  EXPECT_EQ(ReadText(outside).size(), 7u);
}

TEST_F(FolderTest, MessageHeldByTheSupervisorWaits) {
  WriteBytes(File("PE12.def"), WithSum({5, 6}));
  int held = ::open(File("PE12.def").c_str(), O_RDONLY);
  // flock locks belong to the open file description, so this lock conflicts with the one the poll
  // tries to take even though both are in the same process. Closing the descriptor releases it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  ::close(held);
  Advance(501);
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
}

TEST_F(FolderTest, BadSumDeletesTheMessageAndRaises) {
  // The first message adds up to 15 but carries a sum of 0. The second has 3 bytes, too few to
  // hold even the 4-byte sum, and is reported with the same error.
  std::vector<std::vector<uint8_t>> bad = {{1, 2, 3, 4, 5, 0, 0, 0, 0}, {1, 2, 3}};
  for (const auto& bytes : bad) {
    WriteBytes(File("PE12.def"), bytes);
    Advance(1000);
    try {
      PollIncomingMessage(core::State(), exchange_);
      ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    } catch (const InvalidReceivedData& e) {
      EXPECT_STREQ(e.what(), "Invalid received data : bad checksum");
    }
    // The file is gone although the poll threw, so the same bad message is not met again at the
    // next look.
    EXPECT_FALSE(Exists(File("PE12.def")));
    EXPECT_FALSE(Folder().MessageLoaded());
  }
}

TEST_F(FolderTest, StopSignalFileIsTakenAndLatched) {
  // This look finds nothing but starts the 500 ms wait, which is why the file written next is not
  // seen at once.
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
  WriteBytes(File("S12.def"), {});
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));  // not looked at before 500 ms
  Advance(501);
  EXPECT_TRUE(PollStopSignal(core::State(), exchange_));
  EXPECT_FALSE(Exists(File("S12.def")));
  // The file was deleted when the signal was taken, so this answer can only come from the latch.
  EXPECT_TRUE(PollStopSignal(core::State(), exchange_));  // latched
  WriteBytes(File("PE12.def"), WithSum({4}));
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_),
            0);  // a stopped read returns 0 and leaves the position
  EXPECT_EQ(exchange_.ReadPos, 0);
  // Drops the latch. With the file gone too, the signal stays down even after the next look, 501
  // ms later.
  ClearStopSignal(core::State(), exchange_);
  EXPECT_FALSE(Folder().StopLatched());
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
  Advance(501);
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
  // A new page cycle forgets the latches and looks at the folder at once.
  ::unlink(File("PE12.def").c_str());
  // From here the clock stands still while both waits are running, so the two files written next
  // are missed by the following polls. Only ResetReceiveFlags makes them visible.
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  WriteBytes(File("S12.def"), {});
  WriteBytes(File("PE12.def"), WithSum({4}));
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  ResetReceiveFlags(core::State(), exchange_);
  EXPECT_TRUE(PollStopSignal(core::State(), exchange_));
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
}

TEST_F(FolderTest, OperatorCallFileNeverFollowsALink) {
  std::string target = dir_.File("target.txt");
  WriteBytes(target, {'k', 'e', 'e', 'p'});
  // The link takes the exact name of the call file. Opening that name for writing in the ordinary
  // way would create or truncate the target, and "keep" would be lost.
  ASSERT_EQ(::symlink(target.c_str(), File("A12.def").c_str()), 0);
  RequestOperatorCall(core::State(), exchange_);
  EXPECT_EQ(ReadText(target), "keep");
  ::unlink(File("A12.def").c_str());
  RequestOperatorCall(core::State(), exchange_);
  struct stat st {};
  // lstat describes the entry itself, so a link to a regular file would not pass the S_ISREG
  // check.
  ASSERT_EQ(::lstat(File("A12.def").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  RequestOperatorCall(core::State(), exchange_);  // a call already waiting stays as it is
  EXPECT_TRUE(Exists(File("A12.def")));
}

TEST_F(FolderTest, RepliesReachTheFilesTheModesAsk) {
  // Intermediate replies go to the PRP file with the folder transport, the mirror mode or the
  // reply files flag, but the last of these writes no PRN file and needs a terminal number. A
  // notice is expected only for a final reply over the folder transport with UdpNotify set.
  struct Case {
    const char* what;
    uint8_t file, mirror, reply_files, intermediate, udp;
    int16_t terminal;
    bool reply_file, progress_file, notice;
  } cases[] = {
      {"folder, intermediate", 1, 0, 0, 1, 1, 12, true, true, false},
      {"folder, final with notices", 1, 0, 0, 0, 1, 12, false, false, true},
      {"folder, final", 1, 0, 0, 0, 0, 12, false, false, false},
      {"mirror, intermediate", 0, 1, 0, 1, 0, 12, true, true, false},
      {"mirror, final", 0, 1, 0, 0, 1, 12, false, false, false},
      {"reply files, intermediate", 0, 0, 1, 1, 0, 12, true, false, false},
      {"reply files without a number", 0, 0, 1, 1, 0, 0, false, false, false},
      {"mailbox, intermediate", 0, 0, 0, 1, 1, 12, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& s = core::State();
    // A new listener for each case has its own port and an empty queue, so a notice from an
    // earlier case cannot be counted again.
    testkit::UdpListener supervisor(s);
    if (c.file) {
      exchange_.Transport = std::make_unique<FolderTransport>(exchange_);
    } else {
      exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    }
    s.FileMirrorMode = c.mirror;
    s.ReplyFilesFlag = c.reply_files;
    s.TerminalNumber = c.terminal;
    s.UdpNotify = c.udp;
    s.SupervisorAddress = "127.0.0.1";
    std::string nr = std::to_string(c.terminal);
    ResetSendBuffer(core::State(), exchange_);
    AppendSendByte(exchange_, 1);
    AppendSendByte(exchange_, 2);
    AppendSendByte(exchange_, 255);
    FinishSend(core::State(), exchange_,
               c.intermediate ? ReplyKind::kIntermediate : ReplyKind::kAnswer);
    EXPECT_EQ(Exists(File("PRP" + nr + ".def")), c.reply_file);
    if (c.reply_file) {
      // The sum is 1 + 2 + 255 = 258, or 0x0102, stored low byte first as 02 01 00 00. The
      // explicit length of 7 keeps the zero bytes, at which a plain C string would end.
      EXPECT_EQ(ReadText(File("PRP" + nr + ".def")),
                std::string("\x01\x02\xFF\x02\x01\x00\x00", 7));
    }
    EXPECT_EQ(Exists(File("PRN" + nr + ".def")), c.progress_file);
    EXPECT_EQ(supervisor.Received().size(), c.notice ? 1u : 0u);
    EXPECT_EQ(exchange_.Length, 7);  // the reply stays for the session task
    ::unlink(File("PRP" + nr + ".def").c_str());
    ::unlink(File("PRN" + nr + ".def").c_str());
  }
}

TEST_F(FolderTest, ProgressRecordNamesTheProductOfTheReplyPage) {
  PageState page;
  page.ScaleBlockCount = 1;
  auto& b = page.echellem;
  b.BlockCount = 2;
  b.GroupCount = 2;
  // Block 1 starts at product 1 and block 2 at product 4. A scale page yields the first product of
  // its block whichever group the cell is in: pages 9 and 2 are the two groups of block 2, and
  // both give product 4.
  b.BlockFirstProduct = {1, 4};
  b.CellPage = {1, 1, 9, 2};  // cells (group, block): (1,1) (2,1) (1,2) (2,2)
  b.ProductCodes = {"P01", "P02", "P03", "P04"};
  ChoiceList list;
  list.ElementPageNo = 3;
  list.ItemCount = 5;
  // Sizes are added up to the first 0: 2 + 3 covers the 5 items in two pages. From page 3 with a
  // gap of 1, product 1 has pages 3 and 4, product 2 has 6 and 7, and product 3 has 9 and 10. Page
  // 5 falls in a gap and gives 0.
  list.GroupSize = {2, 3, 0, 4};  // two pages per product; sizes after a 0 do not count
  list.ProductGap = 1;
  list.ProductCount = 3;
  list.ProductCodes = {"L1", "L2", "L3"};
  page.ch_att2.push_back(list);
  CataBlock cata;
  cata.QuestionCount = 2;
  cata.QuestionPage = {11, 12};
  cata.QuestionCodes = {"Q01", "Q02"};
  page.catablock.push_back(cata);

  struct Case {
    int16_t page;
    int16_t product;
    std::string code;
  } cases[] = {
      {1, 1, "P01"}, {2, 4, "P04"},  {9, 4, "P04"},  // scale block first
      {3, 1, "L1"},  {4, 1, "L1"},   {5, 0, ""},    {6, 2, "L2"},
      {10, 3, "L3"}, {12, 2, "Q02"}, {13, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    page.ReplyPageNo = c.page;
    auto record = ProgressRecord(&page);
    EXPECT_EQ(GetI16(record.data()), c.page);
    EXPECT_EQ(GetI16(record.data() + 2), c.product);
    EXPECT_EQ(GetCounted(record.data() + 4, 3), c.code);
  }
  page.ReplyPageNo = 6;
  // The products now sit on pages 3, 5 and 7, so page 6 is a gap and page 7 is product 3.
  page.ch_att2[0].Hierarchy = 1;  // one page per product, the gap between them
  EXPECT_EQ(GetI16(ProgressRecord(&page).data() + 2), 0);
  page.ReplyPageNo = 7;
  EXPECT_EQ(GetI16(ProgressRecord(&page).data() + 2), 3);

  // In database mode the record replaces the send buffer.
  exchange_.Transport = std::make_unique<DatabaseTransport>(exchange_);
  ResetSendBuffer(core::State(), exchange_);
  AppendSendByte(exchange_, 77);
  EXPECT_TRUE(WriteProgressFile(core::State(), exchange_, &page));
  // The record takes 2 bytes for the page, 2 for the product and 4 for the counted code. Neither
  // the 77 appended before nor a sum is left in the buffer.
  ASSERT_EQ(exchange_.Length, 8);
  EXPECT_EQ(GetI16(exchange_.Data()), 7);
}

TEST_F(FolderTest, ExchangeFolderMustBeAbsolute) {
  auto& s = core::State();
  // An empty text, a drive letter path and a relative path are all refused, and polling then
  // returns false instead of raising.
  for (const char* folder : {"", "C:\\EXCHANGE\\", "exchange/"}) {
    SCOPED_TRACE(folder);
    s.ExchangeDir = folder;
    EXPECT_FALSE(ExchangeFilePath(core::State(), "PE12.def"));
    EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
    EXPECT_FALSE(WriteOperatorCallFile(core::State()));
    Advance(1000);
  }
  std::string windows_form = dir_.Path();
  std::replace(windows_form.begin(), windows_form.end(), '/', '\\');
  // Backslashes are accepted as separators, and the last character, the closing separator, is cut
  // off to show that the path is completed when it is missing.
  s.ExchangeDir = windows_form.substr(0, windows_form.size() - 1);
  EXPECT_EQ(ExchangeFilePath(core::State(), "PE12.def"), File("PE12.def"));
}

}  // namespace
}  // namespace vorn::link
