#pragma once
// The connection and query objects the exchange database is reached through, on
// SQLite. A connection names one database file; a query is one prepared statement
// whose values are always bound as parameters (?N or :name), never written into the
// statement text, so no value can change what a statement does.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::link {

// A failure of the database itself: the file cannot be opened, a statement cannot be
// prepared or run. The text is SQLite's, with the statement or file it concerns.
class EDatabaseError : public VornError {
 public:
  using VornError::VornError;
};

class DbConnection {
 public:
  // `database_file`: the SQLite file (UTF-8 path). It must exist: opening never creates
  // a database.
  explicit DbConnection(std::string database_file = {});
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  std::string ConnectionString;
  // Whether a login is asked for before opening. SQLite has no login of its own: the
  // user and password given to Open are not used by the file.
  bool LoginPrompt = false;
  // How long a statement waits for another program's lock before it fails.
  int BusyTimeoutMs = 5000;

  bool Connected() const { return db_ != nullptr; }
  // Opens ConnectionString; nothing when already open. Raises EDatabaseError.
  void Open(const std::string& user = {}, const std::string& password = {});
  // Closes; an open transaction is rolled back.
  void Close();

  bool InTransaction() const { return in_transaction_; }
  // BEGIN IMMEDIATE: the write lock is taken at once, so a read followed by an update
  // inside the transaction cannot be refused half-way by another writer.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  sqlite3* Handle();

 private:
  void Exec(const char* sql);
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
};

class DbQuery {
 public:
  // Prepares one statement; raises EDatabaseError.
  DbQuery(DbConnection& connection, std::string_view sql);
  ~DbQuery();
  DbQuery(const DbQuery&) = delete;
  DbQuery& operator=(const DbQuery&) = delete;

  // Parameters, 1-based or by name (":name").
  DbQuery& Bind(int index, int64_t value);
  DbQuery& BindText(int index, std::string_view value);
  DbQuery& BindBlob(int index, std::span<const uint8_t> value);
  DbQuery& BindNull(int index);
  int ParameterIndex(const char* name) const;

  // Steps to the next row: true when there is one.
  bool Next();
  // Runs a statement that returns no rows.
  void Execute();

  bool IsNull(int column) const;
  int64_t Int(int column) const;
  std::string Text(int column) const;
  // The bytes of a column (a text column gives its bytes).
  std::span<const uint8_t> Bytes(int column) const;

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  DbConnection& connection_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

}  // namespace vorn::link
