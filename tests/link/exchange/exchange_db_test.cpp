// The exchange database on a SQLite file made by tests/tools/make_exchange_db.py: the
// version, the terminal's data and status, the log rows, connection failures, and the
// link's database branches (message poll, disposal, operator call, presence).
#include "link/exchange_db.h"
#include "link/exchange.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/datetime.h"
#include "exchange_fixture.h"
#include "link/errors.h"
#include "link/mailbox.h"
#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::link {
namespace {

using testkit::WithSum;

// Writes two lowercase digits per byte, high half first, so 250 becomes "fa". This is the form in
// which the script takes page bytes on its command line.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Each char becomes one byte, so "\xE9" is stored as 233, and no terminating zero is added.
std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Gives each test a fixed clock and a path for the database, but no file: a test calls MakeDb when
// it wants one, which lets others start with the database missing.
class ExchangeDbTest : public testkit::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    platform::SetWallClock(&wall_);
    db_path_ = dir_.File("exchange.db");
  }
  void TearDown() override {
    // The platform holds a pointer to wall_, a member of this fixture, so it has to be reset
    // before the fixture is destroyed.
    platform::SetWallClock(nullptr);
    ExchangeTest::TearDown();
  }
  // The arguments go to the shell unquoted so that one string can carry several options; the path
  // is quoted. A failed ASSERT leaves only this function, and the calling test goes on.
  void MakeDb(const std::string& args) {
    std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/tools/make_exchange_db.py '" + db_path_ + "' " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The first column of the first row of a query, as bytes; nothing for NULL or no row.
  std::optional<std::string> Query(const std::string& sql) {
    // This is a connection of its own, so it sees only what the tested code has committed. Opening
    // read-only also keeps SQLite from creating a missing file.
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::string> result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
      // SQLite returns a null pointer for a blob of length zero; that becomes an empty string,
      // distinct from the nullopt given for NULL. The blob is fetched before its length because
      // the fetch may convert the value: a count of 2 arrives as the text "2".
      const void* p = sqlite3_column_blob(stmt, 0);
      int n = sqlite3_column_bytes(stmt, 0);
      result = p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
  }
  // Only sets the connection string. Nothing is opened yet, so the database file may still be
  // missing; the defaults name the terminal 1:12 that most tests create.
  std::unique_ptr<TExInDB> Open(int32_t network = 1, int32_t terminal = 12) {
    auto db = std::make_unique<TExInDB>(network, terminal);
    db->ConnectionString = db_path_;
    return db;
  }

  platform::FakeWallClock wall_{{2024, 3, 5, 14, 7, 9, 0}};
  std::string db_path_;
};

// The four numbers of --version print as major, two-digit minor, a letter and a three-digit
// number: 1 2 1 3 is "1.02b 003", with 0 as "a" and 1 as "b". The cases put the border between
// 1.00a 007, which refuses the separate data kinds, and 1.00a 008, which has them.
TEST_F(ExchangeDbTest, VersionDecidesWhichDataKindsExist) {
  struct Case {
    const char* args;
    const char* version;
    bool data_kinds;
  } cases[] = {
      {"", "1.00a 008", true},
      {"--version 1 2 1 3", "1.02b 003", true},
      {"--version 1 0 0 7", "1.00a 007", false},
      {"--legacy", "1.00a 006", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ::unlink(db_path_.c_str());
    MakeDb(std::string(c.args) + " --terminal 1:12:0 --data 1:12:2:0102");
    auto db = Open();
    db->OpenExInDB();
    EXPECT_EQ(db->Version.Invalid, 0);
    EXPECT_EQ(core::VersionToText(db->Version), c.version);
    std::vector<uint8_t> out;
    if (c.data_kinds) {
      // The 0 is the terminal's status, set by --terminal 1:12:0, and not a success code.
      EXPECT_EQ(db->GetOwnTermData(ExInDBDataKind::Response, {}, -1, false, out), 0);
      EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
      continue;
    }
    // Each call has to throw, and the message has to start with the name of the procedure.
    // GetOwnTermData reports itself as GetTermData.
    for (std::string procedure : {"GetTermData", "DataExist", "ClearTermData"}) {
      try {
        if (procedure == "GetTermData") {
          db->GetOwnTermData(ExInDBDataKind::Response, {}, -1, false, out);
        }
        if (procedure == "DataExist") db->DataExist(1, 12, ExInDBDataKind::StatusSel);
        if (procedure == "ClearTermData") db->ClearTermData(1, 12, ExInDBDataKind::Index);
        ADD_FAILURE() << procedure;
      } catch (const EtkExInDBExcept& e) {
        // The literal is cut after \xE9 because a hex escape takes in every hex digit that
        // follows, and the next letter is an "e".
        EXPECT_EQ(e.what(), "[" + procedure +
                                "]Cette version de la base de donn\xE9"
                                "es d'\xE9"
                                "change ne g\xE8"
                                "re pas ce type de donn\xE9"
                                "es (" +
                                c.version + ").");
      }
    }
  }
  ::unlink(db_path_.c_str());
  MakeDb("--bare");
  auto db = Open();
  // Opening a database made with --bare does not throw; the only sign is the Invalid mark on the
  // version.
  db->OpenExInDB();
  EXPECT_EQ(db->Version.Invalid, 1);
}

// The reading calls return the status found before any change, or -1 when no row matches. An empty
// status list accepts any status, and a new status of -1 leaves the stored one as it is.
TEST_F(ExchangeDbTest, TerminalDataAndStatus) {
  std::vector<uint8_t> page = {1, 2, 3, 250};
  MakeDb("--terminal 1:12:1:" + Hex(page) + " --terminal 1:13:4 --data 1:12:1:abcd");
  auto db = Open();
  std::vector<uint8_t> out;
  // The page is taken once: its status moves to 2 and the page is emptied.
  EXPECT_EQ(db->GetOwnTermData(ExInDBDataKind::Page, {}, 2, true, out), 1);
  // The page comes with its sum, four bytes more than the data itself.
  EXPECT_EQ(out, WithSum(page));
  EXPECT_EQ(Query("SELECT TERM_STATUS_ID FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "2");
  EXPECT_FALSE(Query("SELECT TERM_PGE FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"));
  // The second read returns the 2 that the first one stored, and there is no page left.
  EXPECT_EQ(db->GetOwnTermData(ExInDBDataKind::Page, {}, -1, false, out), 2);
  EXPECT_TRUE(out.empty());

  // A status list selects the row; the new status follows a match or the flag.
  EXPECT_EQ(db->GetTermData(1, 13, ExInDBDataKind::Page, {1, 3}, 7, false, out), -1);
  EXPECT_EQ(db->GetTermStatus(1, 13), 4);
  EXPECT_EQ(db->GetTermData(1, 13, ExInDBDataKind::Page, {1, 3}, 7, true, out), -1);
  EXPECT_EQ(db->GetTermStatus(1, 13), 7);
  EXPECT_EQ(db->GetTermData(1, 13, ExInDBDataKind::Page, {5, 7}, 0, false, out), 7);
  EXPECT_EQ(db->GetTermStatus(1, 13), 0);
  // An unknown network or terminal is answered with -1, not with an exception.
  EXPECT_EQ(db->GetTermStatus(2, 12), -1);
  EXPECT_EQ(db->GetTermData(1, 99, ExInDBDataKind::Index, {}, -1, false, out), -1);

  // Data of the data table, and its removal.
  EXPECT_TRUE(db->DataExist(1, 12, ExInDBDataKind::Index));
  // The returned 2 is again the terminal's status, left by the page read above; the bytes come
  // from the data table.
  EXPECT_EQ(db->GetOwnTermData(ExInDBDataKind::Index, {}, -1, false, out), 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 0xCD}));
  db->ClearTermData(1, 12, ExInDBDataKind::Index);
  EXPECT_FALSE(db->DataExist(1, 12, ExInDBDataKind::Index));
  EXPECT_EQ(Query("SELECT count(*) FROM TB_EF_TERM_DATA"), "0");

  // Values are parameters: these bytes are stored as they are.
  std::vector<uint8_t> info = Bytes("x'); DROP TABLE TB_EF_TERMCOM; --\r\xE9");
  EXPECT_FALSE(db->DataExist(1, 12, ExInDBDataKind::Info));
  db->SetOwnTermInfo(&info);
  EXPECT_TRUE(db->DataExist(1, 12, ExInDBDataKind::Info));
  EXPECT_EQ(Query("SELECT TERM_INFO FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"),
            std::string(info.begin(), info.end()));
  std::vector<uint8_t> none;
  // Storing an empty vector counts as having no info, with the same effect on DataExist as
  // ClearTermData.
  db->SetOwnTermInfo(&none);
  EXPECT_FALSE(db->DataExist(1, 12, ExInDBDataKind::Info));
  db->SetOwnTermInfo(&info);
  db->ClearTermData(1, 12, ExInDBDataKind::Info);
  EXPECT_FALSE(db->DataExist(1, 12, ExInDBDataKind::Info));

  db->SetOwnTermHelp(1);
  db->SetOwnTermOn(1);
  db->SetOwnTermStatus(3);
  // In SQL, joining with NULL gives NULL, so this one text proves that all three columns are
  // filled.
  EXPECT_EQ(Query("SELECT TERM_HELP || ',' || TERM_ON || ',' || TERM_STATUS_ID FROM "
                  "TB_EF_TERMCOM WHERE TERM_NUM = 12"),
            "1,1,3");
  // The setters touch only the object's own terminal; its neighbour keeps its 0.
  EXPECT_EQ(Query("SELECT TERM_HELP FROM TB_EF_TERMCOM WHERE TERM_NUM = 13"), "0");
}

TEST_F(ExchangeDbTest, DataLargerThanTheBufferChangesNothing) {
  // Both modes are needed: closing a connection ends an open transaction by itself, whereas a kept
  // connection would carry it into the next call.
  for (bool keep_connected : {false, true}) {
    SCOPED_TRACE(keep_connected ? "connection kept" : "connection closed");
    std::filesystem::remove(db_path_);
    MakeDb("--terminal 1:12:1:" + Hex(std::vector<uint8_t>(20, 7)));
    auto db = Open();
    db->KeepConnected = keep_connected;
    std::vector<uint8_t> buffer(10);
    // Starts at 99 so that the check below shows the failed call really resets the count to 0.
    size_t count = 99;
    EXPECT_THROW(db->GetOwnTermDataToBuffer(ExInDBDataKind::Page, {}, 2, true, buffer, count),
                 EtkExInDBExcept);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(db->GetOwnTermStatus(), 1);  // rolled back
    // 20 bytes of page and 4 of sum need exactly 24.
    buffer.resize(24);
    EXPECT_EQ(db->GetOwnTermDataToBuffer(ExInDBDataKind::Page, {}, 2, true, buffer, count), 1);
    EXPECT_EQ(count, 24u);
    // The failed call left no transaction open: this one is committed.
    EXPECT_EQ(Query("SELECT TERM_STATUS_ID FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "2");
  }
}

// Four calls have to leave four rows in the order of the calls. An Own call is logged under the
// general procedure name, with its network and terminal among the parameters. A reading call logs
// the status it returned, while a setter leaves the result NULL.
TEST_F(ExchangeDbTest, LogRowsTellTheOperation) {
  MakeDb("--terminal 1:12:1");
  auto db = Open();
  db->LogEnabled = true;
  std::vector<uint8_t> out;
  db->GetOwnTermStatus();
  db->GetOwnTermData(ExInDBDataKind::Page, {1, 3}, 2, false, out);
  db->SetOwnTermHelp(1);
  db->WriteExInDBLog(1, "Mine", "l'\xE9t\xE9", "", "p='1'");
  // Counts rows from 0. The query has no ORDER BY, so SQLite's scan order of the table stands for
  // the order of the calls.
  auto row = [this](int n, const char* column) {
    return Query(std::string("SELECT ") + column + " FROM TB_EF_LOG LIMIT 1 OFFSET " +
                 std::to_string(n));
  };
  EXPECT_EQ(Query("SELECT count(*) FROM TB_EF_LOG"), "4");
  EXPECT_EQ(row(0, "EFLOG_DATETIME"), "2024-03-05 14:07:09");
  EXPECT_EQ(row(0, "EFLOG_NETNUM"), "1");
  // Log texts are stored in UTF-8 while the program works in code page 1252, hence the conversion;
  // likewise \xE9 becomes \xC3\xA9 in the text column below.
  EXPECT_EQ(row(0, "EFLOG_FROMCOMP"), platform::Cp1252ToUtf8(core::GetComputerNameStr()));
  EXPECT_EQ(row(0, "EFLOG_FROMVN"), platform::ProgramName());
  EXPECT_EQ(row(0, "EFLOG_PROC"), "GetTermStatus");
  EXPECT_EQ(row(0, "EFLOG_PARAMS"), "aNetWorkNum=1, aTermNum=12");
  EXPECT_EQ(row(0, "EFLOG_RESULT"), "1");
  EXPECT_FALSE(row(0, "EFLOG_TEXT"));
  // The status list is joined with commas, and data type 0 is the page.
  EXPECT_EQ(row(1, "EFLOG_PARAMS"),
            "aNetWorkNum=1, aTermNum=12, aDataType=0, aStatusList=1,3, aNewStatus=2");
  EXPECT_EQ(row(2, "EFLOG_PARAMS"), "aNetWorkNum=1, aTermNum=12, value=1");
  EXPECT_FALSE(row(2, "EFLOG_RESULT"));
  EXPECT_EQ(row(3, "EFLOG_PROC"), "Mine");
  EXPECT_EQ(row(3, "EFLOG_TEXT"), "l'\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(row(3, "EFLOG_PARAMS"), "p='1'");
  // The empty result passed to WriteExInDBLog is stored as NULL, not as an empty string.
  EXPECT_FALSE(row(3, "EFLOG_RESULT"));
}

TEST_F(ExchangeDbTest, ConnectionFailures) {
  auto db = Open();  // no database file
  EXPECT_THROW(db->GetOwnTermStatus(), EDatabaseError);
  // By default a failure is not shown to the user; it is thrown and kept in LastError.
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_NE(db->LastError.find("exchange.db"), std::string::npos);

  db->ShowConnectionErrors = true;
  // Retry causes a second attempt, which fails as well; Cancel then ends the loop. That makes two
  // messages and one exception.
  ui_.answers = {platform::kResultRetry, platform::kResultCancel};
  EXPECT_THROW(db->GetOwnTermStatus(), EDatabaseError);
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].kind, platform::MessageKind::kError);
  // rfind with position 0 is a test for the start of the text, so the SQLite wording after "cannot
  // open" is left free.
  EXPECT_EQ(ui_.messages[0].text.rfind("Base de donn\xE9"
                                       "es d'\xE9"
                                       "change : connexion impossible.\r\ncannot open",
                                       0),
            0u);

  MakeDb("--terminal 1:12:5");
  // The caller owns this connection and only lends it, which allows its state to be checked
  // directly. It asks for a login and no user is stored, so the call ends in EtkExInDBAbort, a
  // type that tells a cancelled login from a failed connection.
  DbConnection prompting(db_path_);
  prompting.LoginPrompt = true;
  db->SetConnection(&prompting);
  try {
    db->GetOwnTermStatus();
    ADD_FAILURE();
  } catch (const EtkExInDBAbort& e) {
    EXPECT_STREQ(e.what(),
                 "Base de donn\xE9"
                 "es d'\xE9"
                 "change : connexion annul\xE9"
                 "e.");
  }
  // With a stored user and password the same connection opens without the prompt getting in the
  // way.
  db->StoredUser = "operator";
  db->StoredPassword = "secret";
  db->KeepConnected = true;
  EXPECT_EQ(db->GetOwnTermStatus(), 5);
  EXPECT_TRUE(prompting.Connected());
  db->KeepConnected = false;
  // The setting takes effect at the next operation, which closes the connection when it is done.
  EXPECT_EQ(db->GetOwnTermStatus(), 5);
  EXPECT_FALSE(prompting.Connected());

  // The kind is switched to Oracle only to have the owner put before table names; the connection
  // is still SQLite, whose own schema is called "main", so main.TB_EF_TERMCOM is a valid name. An
  // owner that is more than a plain name is refused with an exception.
  db->DatabaseKind = kDbOracle;
  db->SchemaOwner = "main; DROP TABLE TB_EF_LOG";
  EXPECT_THROW(db->GetOwnTermStatus(), EtkExInDBExcept);
  db->SchemaOwner = "main";
  EXPECT_EQ(db->GetOwnTermStatus(), 5);
}

// Replaces the exchange's transport by the database one and clears the exchange directory. The
// database itself is attached by Install, so a test can also poll before there is one.
class LinkDbTest : public ExchangeDbTest {
 protected:
  void SetUp() override {
    ExchangeDbTest::SetUp();
    exchange_.Transport = std::make_unique<DatabaseTransport>(exchange_);
    core::State().ExchangeDir.clear();
  }
  // The transport receives a plain pointer and db_ keeps the ownership, so db_ must stay alive as
  // long as the transport is used. The cast relies on SetUp having put a DatabaseTransport in
  // place.
  void Install() {
    db_ = Open(1, 12);
    static_cast<DatabaseTransport&>(*exchange_.Transport).UseDatabase(db_.get());
  }
  std::unique_ptr<TExInDB> db_;
};

// The page of terminal 12 reads as byte 07, byte 00, a wide string and byte 09. The string is a
// count of 02 followed by the little-endian UTF-16 units 61 00 and 3a 04, which are "a" and
// U+043A.
TEST_F(LinkDbTest, MessagePollDisposalAndBadSums) {
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));  // no exchange object
  MakeDb("--terminal 1:12:1:07000261003a0409 --terminal 1:13:1:0102");
  Install();
  EXPECT_FALSE(
      PollIncomingMessage(core::State(), exchange_));  // looked at 500 ms after the previous look
  Advance(501);
  ASSERT_TRUE(PollIncomingMessage(core::State(), exchange_));
  // 8 bytes of message and 4 of sum.
  EXPECT_EQ(exchange_.Length, 12);
  // Taking the message moves the status from 1 to 2; only DeleteReceivedMessage sets it to 0,
  // which frees the terminal for the next one.
  EXPECT_EQ(Query("SELECT TERM_STATUS_ID FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "2");
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 7);
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 0);
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), std::u16string(u"a\u043A"));
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 9);
  DeleteReceivedMessage(core::State(), exchange_);
  EXPECT_FALSE(static_cast<DatabaseTransport&>(*exchange_.Transport).MessageLoaded());
  EXPECT_EQ(Query("SELECT TERM_STATUS_ID FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "0");
  Advance(501);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));  // status 0: nothing waits

  // A page without a good sum is disposed of and reported.
  db_->TerminalNumber = 13;
  // The bad page is written straight into the table over a connection of its own. Its status stays
  // 1, so the poll still takes it as waiting.
  sqlite3* raw = nullptr;
  sqlite3_open(db_path_.c_str(), &raw);
  sqlite3_exec(raw, "UPDATE TB_EF_TERMCOM SET TERM_PGE = x'0102030405' WHERE TERM_NUM = 13",
               nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  Advance(501);
  // The status is 0 although the call throws, so the next poll does not meet the same page again.
  EXPECT_THROW(PollIncomingMessage(core::State(), exchange_), InvalidReceivedData);
  EXPECT_EQ(Query("SELECT TERM_STATUS_ID FROM TB_EF_TERMCOM WHERE TERM_NUM = 13"), "0");

  // A database that cannot be reached is no message.
  ::unlink(db_path_.c_str());
  Advance(501);
  // The poll turns the database error into "no message", where a direct call on the TExInDB object
  // would throw.
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
}

TEST_F(LinkDbTest, OperatorCallAndPresence) {
  auto& s = core::State();
  MakeDb("--terminal 1:12:0");
  Install();
  testkit::UdpListener supervisor(s);
  s.UdpNotify = 1;
  s.SupervisorAddress = "127.0.0.1";  // the listener's address, with or without /etc/hosts
  // One request has three effects: the mailbox remembers the call, TERM_HELP is set to 1, and the
  // supervisor gets the datagram "A12", the letter followed by the terminal number.
  RequestOperatorCall(core::State(), exchange_);
  EXPECT_TRUE(exchange_.Mailbox.OperatorCalled());
  EXPECT_EQ(Query("SELECT TERM_HELP FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "1");
  EXPECT_EQ(supervisor.Received(), std::vector<std::string>{"A12"});

  // With the database transport, presence lives in the terminal's row and not in a file: the
  // report fills TERM_INFO and sets TERM_ON.
  EXPECT_FALSE(PresenceFileExists(core::State(), exchange_));
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  EXPECT_TRUE(PresenceFileExists(core::State(), exchange_));
  EXPECT_EQ(Query("SELECT TERM_ON FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "1");
  std::string info = Query("SELECT TERM_INFO FROM TB_EF_TERMCOM WHERE TERM_NUM = 12").value();
  // The first line has no "\r" before it; the others are searched with one, which ties each to the
  // start of a line.
  EXPECT_EQ(info.rfind("Program file= ", 0), 0u);
  for (const char* line :
       {"\rUNC of program file= ", "\rProgram version= ", "\rWindows version= ", "\rCommand line= ",
        "\rProtocol= DB \r", "\rResolution (auto)=1024 x 700\r",
        "\rTerminal number= 12 (nowhere)\r"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(info.find("Machine"), std::string::npos);
  EXPECT_EQ(info.back(), '\r');
  // Written again only when forced or missing.
  std::vector<uint8_t> mark = {'m'};
  db_->SetOwnTermInfo(&mark);
  // Returns true although nothing is written: the marker "m" survives, because info is already
  // there. The forced call after it replaces the marker.
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, false));
  EXPECT_EQ(Query("SELECT TERM_INFO FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "m");
  ASSERT_TRUE(WritePresenceReport(core::State(), exchange_, true));
  EXPECT_NE(Query("SELECT TERM_INFO FROM TB_EF_TERMCOM WHERE TERM_NUM = 12"), "m");

  DeletePresenceFile(core::State(), exchange_);
  EXPECT_FALSE(PresenceFileExists(core::State(), exchange_));
  ::unlink(db_path_.c_str());
  DeletePresenceFile(core::State(), exchange_);  // database errors are ignored here
  // The database errors above must not have ended the program either.
  EXPECT_EQ(host_.program_ended, 0);
}

}  // namespace
}  // namespace vorn::link
