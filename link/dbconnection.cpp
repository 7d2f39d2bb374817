#include "link/dbconnection.h"

#include <sqlite3.h>

#include "platform/file_changes.h"

namespace vorn::link {

DbConnection::DbConnection(std::string database_file)
    : ConnectionString(std::move(database_file)) {}

DbConnection::~DbConnection() {
  Close();
}

void DbConnection::Open(const std::string& /*user*/, const std::string& /*password*/) {
  if (db_) return;
  // The engine opens, reads and writes its files itself, beside the way to the disk.
  const platform::NewsDueAfter news;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ConnectionString.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw EDatabaseError("cannot open the database " + ConnectionString + ": " + why);
  }
  sqlite3_busy_timeout(db, BusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  db_ = db;
}

void DbConnection::Close() {
  if (!db_) return;
  if (in_transaction_) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* DbConnection::Handle() {
  if (!db_) throw EDatabaseError("the database " + ConnectionString + " is not open");
  return db_;
}

void DbConnection::Exec(const char* sql) {
  const platform::NewsDueAfter news;
  char* message = nullptr;
  if (sqlite3_exec(Handle(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : "unknown error";
    sqlite3_free(message);
    throw EDatabaseError(std::string(sql) + " failed on " + ConnectionString + ": " + why);
  }
}

void DbConnection::BeginTrans() {
  Exec("BEGIN IMMEDIATE");
  in_transaction_ = true;
}

void DbConnection::CommitTrans() {
  Exec("COMMIT");
  in_transaction_ = false;
}

void DbConnection::RollbackTrans() {
  in_transaction_ = false;
  Exec("ROLLBACK");
}

DbQuery::DbQuery(DbConnection& connection, std::string_view sql)
    : connection_(connection), sql_(sql) {
  if (sqlite3_prepare_v2(connection_.Handle(), sql_.data(), int(sql_.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    Fail("cannot prepare");
  }
}

DbQuery::~DbQuery() {
  sqlite3_finalize(stmt_);
}

void DbQuery::Fail(const std::string& what) const {
  throw EDatabaseError(what + " \"" + sql_ + "\" on " + connection_.ConnectionString + ": " +
                       sqlite3_errmsg(connection_.Handle()));
}

int DbQuery::ParameterIndex(const char* name) const {
  int index = sqlite3_bind_parameter_index(stmt_, name);
  if (index == 0)
    throw EDatabaseError(std::string("no parameter ") + name + " in \"" + sql_ + "\"");
  return index;
}

DbQuery& DbQuery::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail("cannot bind a value of");
  return *this;
}

DbQuery& DbQuery::BindText(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    Fail("cannot bind a value of");
  }
  return *this;
}

DbQuery& DbQuery::BindBlob(int index, std::span<const uint8_t> value) {
  // A null pointer would store NULL: an empty value stays an empty blob.
  static const uint8_t kNone = 0;
  const void* p = value.empty() ? &kNone : value.data();
  if (sqlite3_bind_blob64(stmt_, index, p, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail("cannot bind a value of");
  }
  return *this;
}

DbQuery& DbQuery::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail("cannot bind a value of");
  return *this;
}

bool DbQuery::Next() {
  const platform::NewsDueAfter news;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("cannot run");
}

void DbQuery::Execute() {
  while (Next()) {
  }
}

bool DbQuery::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t DbQuery::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string DbQuery::Text(int column) const {
  auto bytes = Bytes(column);
  return std::string(bytes.begin(), bytes.end());
}

std::span<const uint8_t> DbQuery::Bytes(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (!p || n <= 0) return {};
  return {static_cast<const uint8_t*>(p), size_t(n)};
}

}  // namespace vorn::link
