/*
 * Runs SQL on an SQLite file through functions looked up in the shared library at run time. A
 * connection owns the sqlite3 handle and tracks whether a transaction is open; a query owns one
 * prepared statement and borrows its connection, which must outlive it. The usual path is Open,
 * prepare, bind, then Next for each row or Execute to the end. Failures surface as EDatabaseError,
 * except during closing and destruction, which stay silent.
 */
#include "link/dbconnection.h"

#include <sqlite3.h>

#include <optional>

#include "platform/file_changes.h"
#include "platform/shared_library.h"

namespace vorn::link {

namespace {

// SQLite is loaded at the first database opened: only a run that exchanges through a
// database needs it, and bound with the program it would cost every start.
constexpr const char* kSqliteLibrary = "libsqlite3.so.0";

// The SQLite functions the connection and its queries use, from the loaded library.
struct SqliteFunctions {
  // decltype takes only the type from the header and never uses the function, so these members
  // create no link-time dependency on SQLite.
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_close) close;
  decltype(&::sqlite3_close_v2) close_v2;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_free) free;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_bind_parameter_index) bind_parameter_index;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_bind_text64) bind_text64;
  decltype(&::sqlite3_bind_blob64) bind_blob64;
  decltype(&::sqlite3_bind_null) bind_null;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_column_type) column_type;
  decltype(&::sqlite3_column_int64) column_int64;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
};

// Either functions is set and error is empty, or functions is empty and error holds the reason.
struct LoadedSqlite {
  std::optional<SqliteFunctions> functions;
  std::string error;  // why it could not be loaded
};

LoadedSqlite LoadSqlite() {
  LoadedSqlite loaded;
  auto fail = [&](const std::string& why) {
    loaded.error = std::string("SQLite (") + kSqliteLibrary +
                   ") cannot be loaded, so the exchange database cannot be used: " + why;
    return loaded;
  };
  std::string why;
  std::optional<platform::SharedLibrary> library =
      platform::SharedLibrary::Open(kSqliteLibrary, &why);
  if (!library) return fail(why);
  SqliteFunctions f{};
  library->Take(f.open_v2, "sqlite3_open_v2");
  library->Take(f.errmsg, "sqlite3_errmsg");
  library->Take(f.errstr, "sqlite3_errstr");
  library->Take(f.close, "sqlite3_close");
  library->Take(f.close_v2, "sqlite3_close_v2");
  library->Take(f.busy_timeout, "sqlite3_busy_timeout");
  library->Take(f.extended_result_codes, "sqlite3_extended_result_codes");
  library->Take(f.exec, "sqlite3_exec");
  library->Take(f.free, "sqlite3_free");
  library->Take(f.prepare_v2, "sqlite3_prepare_v2");
  library->Take(f.finalize, "sqlite3_finalize");
  library->Take(f.bind_parameter_index, "sqlite3_bind_parameter_index");
  library->Take(f.bind_int64, "sqlite3_bind_int64");
  library->Take(f.bind_text64, "sqlite3_bind_text64");
  library->Take(f.bind_blob64, "sqlite3_bind_blob64");
  library->Take(f.bind_null, "sqlite3_bind_null");
  library->Take(f.step, "sqlite3_step");
  library->Take(f.column_type, "sqlite3_column_type");
  library->Take(f.column_int64, "sqlite3_column_int64");
  library->Take(f.column_blob, "sqlite3_column_blob");
  library->Take(f.column_bytes, "sqlite3_column_bytes");
  // Missing names are checked once, after all lookups, so callers get the complete table or none
  // of it.
  if (!library->Missing().empty()) return fail("it has no " + library->Missing());
  loaded.functions = f;
  return loaded;
}

// Loaded once, at the first call.
const LoadedSqlite& Loaded() {
  // A failed load is remembered too: later calls report the same reason without trying again.
  static const LoadedSqlite loaded = LoadSqlite();
  return loaded;
}

// Raises EDatabaseError, with the loader's reason, when SQLite cannot be loaded. What
// closes a connection or a statement finds it loaded (Loaded()): there was nothing to
// close without it.
const SqliteFunctions& Sqlite() {
  const LoadedSqlite& loaded = Loaded();
  if (!loaded.functions) throw EDatabaseError(loaded.error);
  return *loaded.functions;
}

}  // namespace

DbConnection::DbConnection(std::string database_file)
    : ConnectionString(std::move(database_file)) {}

DbConnection::~DbConnection() {
  Close();
}

void DbConnection::Open(const std::string& /*user*/, const std::string& /*password*/) {
  // A second Open keeps the existing connection and its transaction.
  if (db_) return;
  // The engine opens, reads and writes its files itself, beside the way to the disk.
  const platform::NewsDueAfter news;
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, a missing file is an error and no empty database appears in its
  // place.
  int rc = Sqlite().open_v2(ConnectionString.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. Its message must be copied before the
    // close, which frees it; without a handle the text comes from the code alone.
    std::string why = db ? Sqlite().errmsg(db) : Sqlite().errstr(rc);
    Sqlite().close(db);
    throw EDatabaseError("cannot open the database " + ConnectionString + ": " + why);
  }
  Sqlite().busy_timeout(db, BusyTimeoutMs);
  // Extended codes carry detail above the low byte: a read failure gives 266 (10 + 256) instead of
  // plain 10.
  Sqlite().extended_result_codes(db, 1);
  // Set last, so a failed Open leaves the connection closed and it can be tried again.
  db_ = db;
}

// Goes through Loaded() rather than Sqlite(), which may throw, because the destructor calls this.
// A rollback failure is ignored.
void DbConnection::Close() {
  const std::optional<SqliteFunctions>& sqlite = Loaded().functions;
  if (!db_ || !sqlite) return;  // a connection was opened through the library
  if (in_transaction_) {
    sqlite->exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
  }
  // close_v2 accepts statements not yet finalized and frees the connection after the last of them,
  // so a query may still be destroyed after Close.
  sqlite->close_v2(db_);
  db_ = nullptr;
}

sqlite3* DbConnection::Handle() {
  if (!db_) throw EDatabaseError("the database " + ConnectionString + " is not open");
  return db_;
}

void DbConnection::Exec(const char* sql) {
  const platform::NewsDueAfter news;
  char* message = nullptr;
  if (Sqlite().exec(Handle(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite: it is copied first, then released with SQLite's own free.
    std::string why = message ? message : "unknown error";
    Sqlite().free(message);
    throw EDatabaseError(std::string(sql) + " failed on " + ConnectionString + ": " + why);
  }
}

void DbConnection::BeginTrans() {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the transaction.
  Exec("BEGIN IMMEDIATE");
  in_transaction_ = true;
}

void DbConnection::CommitTrans() {
  Exec("COMMIT");
  // Reached only when COMMIT succeeded. After a failure the flag stays set, and Close still rolls
  // back.
  in_transaction_ = false;
}

void DbConnection::RollbackTrans() {
  // Cleared first, so if ROLLBACK throws, Close does not attempt it again.
  in_transaction_ = false;
  Exec("ROLLBACK");
}

DbQuery::DbQuery(DbConnection& connection, std::string_view sql)
    : connection_(connection), sql_(sql) {
  // Only the first statement in the text is compiled, as the tail pointer is null. On an error
  // SQLite leaves stmt_ null, so the throw leaks nothing, although the destructor will not run.
  if (Sqlite().prepare_v2(connection_.Handle(), sql_.data(), int(sql_.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    Fail("cannot prepare");
  }
}

DbQuery::~DbQuery() {
  if (const std::optional<SqliteFunctions>& sqlite = Loaded().functions) sqlite->finalize(stmt_);
}

// Always throws. Call it right after the failing call, since errmsg describes the connection's
// most recent one.
void DbQuery::Fail(const std::string& what) const {
  throw EDatabaseError(what + " \"" + sql_ + "\" on " + connection_.ConnectionString + ": " +
                       Sqlite().errmsg(connection_.Handle()));
}

int DbQuery::ParameterIndex(const char* name) const {
  // SQLite numbers parameters from 1 and returns 0 for an unknown name. The name includes its
  // prefix, as in ":id".
  int index = Sqlite().bind_parameter_index(stmt_, name);
  if (index == 0)
    throw EDatabaseError(std::string("no parameter ") + name + " in \"" + sql_ + "\"");
  return index;
}

// Bind before the first Next(): SQLite refuses new values on a statement that has been stepped and
// not reset.
DbQuery& DbQuery::Bind(int index, int64_t value) {
  if (Sqlite().bind_int64(stmt_, index, value) != SQLITE_OK) Fail("cannot bind a value of");
  return *this;
}

DbQuery& DbQuery::BindText(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after this
  // call.
  if (Sqlite().bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                           SQLITE_UTF8) != SQLITE_OK) {
    Fail("cannot bind a value of");
  }
  return *this;
}

DbQuery& DbQuery::BindBlob(int index, std::span<const uint8_t> value) {
  // A null pointer would store NULL: an empty value stays an empty blob.
  static const uint8_t kNone = 0;
  const void* p = value.empty() ? &kNone : value.data();
  if (Sqlite().bind_blob64(stmt_, index, p, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail("cannot bind a value of");
  }
  return *this;
}

DbQuery& DbQuery::BindNull(int index) {
  if (Sqlite().bind_null(stmt_, index) != SQLITE_OK) Fail("cannot bind a value of");
  return *this;
}

bool DbQuery::Next() {
  const platform::NewsDueAfter news;
  int rc = Sqlite().step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Fail throws, so no return is needed. A lock that outlasts the busy timeout ends here too.
  Fail("cannot run");
}

void DbQuery::Execute() {
  // Rows are discarded, but stepping must reach the end for the statement to finish its work.
  while (Next()) {
  }
}

bool DbQuery::IsNull(int column) const {
  // Ask this before reading the value, since SQLite leaves the type undefined after a conversion.
  // Columns count from 0, unlike parameters.
  return Sqlite().column_type(stmt_, column) == SQLITE_NULL;
}

int64_t DbQuery::Int(int column) const {
  // NULL reads as 0; only IsNull tells them apart.
  return Sqlite().column_int64(stmt_, column);
}

std::string DbQuery::Text(int column) const {
  auto bytes = Bytes(column);
  // The copy outlives the row and keeps embedded zero bytes, since it goes by length.
  return std::string(bytes.begin(), bytes.end());
}

// The view points into SQLite's memory and ends with the next Next() or the query's destruction;
// Text gives a copy to keep.
std::span<const uint8_t> DbQuery::Bytes(int column) const {
  const void* p = Sqlite().column_blob(stmt_, column);
  // The size is asked after the blob, because fetching the blob may convert the value and the size
  // must match the result.
  int n = Sqlite().column_bytes(stmt_, column);
  if (!p || n <= 0) return {};
  return {static_cast<const uint8_t*>(p), size_t(n)};
}

}  // namespace vorn::link
