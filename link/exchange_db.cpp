/*
 * Exchanges pages, statuses and other terminal data through database rows keyed by network and
 * terminal number. The operations on a terminal build an Operation, which opens the connection and
 * has the schema version read, then run their statements, log the result and close unless
 * KeepConnected is set. ReadTermData joins reading the data and changing the status in one
 * transaction. DatabaseTransport works on top of this: a poll that finds status 1 loads the page
 * into the exchange buffer and sets 2, and disposing of the message sets 0.
 */
#include "link/exchange_db.h"

#include <algorithm>
#include <charconv>

#include "core/datetime.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/exchange_folder.h"
#include "link/udp_notice.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/scope_guard.h"
#include "platform/sysinfo.h"
#include "platform/ui.h"

namespace vorn::link {

namespace {

// Accepts ASCII letters and digits plus _, $ and #, and refuses an empty name. The ranges are
// spelled out so that the answer does not depend on the locale.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#';
  });
}

std::string Params(int32_t network, int32_t terminal) {
  return "aNetWorkNum=" + std::to_string(network) + ", aTermNum=" + std::to_string(terminal);
}

std::string DataTypeParam(ExInDBDataKind kind) {
  return ", aDataType=" + std::to_string(int(kind));
}

// Texts of the engine are 1252 bytes; the database keeps UTF-8 text.
std::string DbText(const std::string& text) {
  return platform::Cp1252ToUtf8(text);
}

}  // namespace

// One operation: the database opened, and afterwards the log row (its own errors
// ignored) and the connection closed unless it is to stay open.
class TExInDB::Operation {
 public:
  Operation(TExInDB& db, const char* procedure, int32_t network, std::string parameters)
      : db_(db), procedure_(procedure), network_(network), parameters_(std::move(parameters)) {
    // Opening also settles Version, which is why RequireDataKind is called after an Operation has
    // been built and not before.
    db_.OpenExInDB();
  }
  // An operation declares this object before its queries, so the queries are destroyed first and
  // the connection closes last, also when an exception leaves the method.
  ~Operation() {
    if (!db_.KeepConnected && db_.connection_) db_.connection_->Close();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  DbConnection& Connection() { return *db_.connection_; }
  // Called as the last step of an operation, so one that raises leaves no log row. The row is
  // written while the connection is still open.
  void Done(const std::string& result) {
    if (!db_.LogEnabled) return;
    try {
      db_.InsertLogRow(network_, procedure_, {}, result, parameters_);
    } catch (const VornError&) {
      // A log row that cannot be written does not undo the operation.
    }
  }

 private:
  TExInDB& db_;
  const char* procedure_;
  int32_t network_;
  std::string parameters_;
};

// Where GetTermData puts the data it reads.
struct TExInDB::Sink {
  std::vector<uint8_t>* vector = nullptr;
  std::span<uint8_t> buffer;
  size_t count = 0;
  // Copies the bytes at once, because the span points into the query's current row. A fixed buffer
  // that is too small raises before anything is copied, so it never holds part of a message.
  // `count` stays 0 when no data is found.
  void Put(std::span<const uint8_t> bytes) {
    if (vector) {
      vector->assign(bytes.begin(), bytes.end());
    } else {
      if (bytes.size() > buffer.size()) {
        throw EtkExInDBExcept("[GetTermData]" + std::to_string(bytes.size()) +
                              " bytes of data do not fit a buffer of " +
                              std::to_string(buffer.size()) + " bytes");
      }
      std::copy(bytes.begin(), bytes.end(), buffer.begin());
    }
    count = bytes.size();
  }
};

TExInDB::TExInDB(int32_t network_number, int32_t terminal_number)
    : NetworkNumber(network_number), TerminalNumber(terminal_number) {
  // Marks the version as unknown until a connection has been opened and read.
  Version.Invalid = 1;
}

TExInDB::~TExInDB() = default;

void TExInDB::SetConnection(DbConnection* connection) {
  // A connection created here is destroyed, while the one passed in stays the caller's: it is held
  // by plain pointer and must outlive its use. With nullptr the next opening creates a connection
  // from ConnectionString again.
  owned_.reset();
  connection_ = connection;
  // Another connection may lead to another database, so its version has to be read anew.
  version_read_ = false;
}

std::string TExInDB::Table(const char* name) const {
  // An identifier cannot be bound as a parameter, so the owner becomes part of the statement text
  // and is limited to plain characters. The check also applies to database kinds for which
  // QualifyTableName then leaves the owner out.
  if (!SchemaOwner.empty() && !IsPlainIdentifier(SchemaOwner)) {
    throw EtkExInDBExcept("schema owner \"" + SchemaOwner +
                          "\" is not a plain name (letters, digits, _, $, #)");
  }
  return QualifyTableName(SchemaOwner, name, DatabaseKind);
}

void TExInDB::OpenExInDB() {
  if (!connection_) {
    owned_ = std::make_unique<DbConnection>(ConnectionString);
    owned_->LoginPrompt = false;
    connection_ = owned_.get();
  }
  ConnectExInDB();
  // The version is read once per connection object, not at each reopening. ReadExInDBVersion
  // handles its database errors itself, so a version that could not be read counts as read too and
  // stays invalid until SetConnection is called.
  if (!version_read_) {
    ReadExInDBVersion();
    version_read_ = true;
  }
}

void TExInDB::ConnectExInDB() {
  if (!connection_) {
    owned_ = std::make_unique<DbConnection>(ConnectionString);
    connection_ = owned_.get();
  }
  if (connection_->Connected()) return;
  // Each turn is one attempt to connect. The loop ends when Open succeeds, when an exception
  // leaves it, or when the error is not to be retried; a retry works out the login again.
  for (;;) {
    try {
      if (connection_->LoginPrompt) {
        std::string user, password;
        // The stored login is used when both parts are filled in, or in any case when
        // AlwaysUseStoredLogin is set, even if they are empty. Otherwise LoginQuery has to supply
        // one, and its refusal ends the attempt.
        if ((!StoredUser.empty() && !StoredPassword.empty()) || AlwaysUseStoredLogin) {
          user = StoredUser;
          password = StoredPassword;
        } else if (!LoginQuery(user, password)) {
          throw EtkExInDBAbort(
              core::TranslateText("Base de donn\xE9"
                                  "es d'\xE9"
                                  "change : connexion annul\xE9"
                                  "e."));
        }
        connection_->Open(user, password);
      } else {
        connection_->Open();
      }
      return;
    } catch (const EDatabaseError& e) {
      // Recorded before the choice between raising and asking, so the text is available either
      // way. With ShowConnectionErrors off, the first failure goes straight to the caller.
      LastError = e.what();
      if (!ShowConnectionErrors) throw;
      // The literal is cut after each \xE9 because a hex escape takes in every hex digit that
      // follows: written in one piece, the "e" of "es" would become part of the character code.
      std::string message = core::TranslateText(
          "Base de donn\xE9"
          "es d'\xE9"
          "change : connexion impossible.");
      if (!RetryAfterConnectionError(message, LastError + "\r\n\r\n" + ConnectionErrorDetails())) {
        throw;
      }
    }
  }
}

void TExInDB::ReadExInDBVersion() {
  static constexpr const char* kNames[] = {"ExInDB_VMajor", "ExInDB_VMinor", "ExInDB_VRel",
                                           "ExInDB_VBuild"};
  try {
    // The four parts are gathered here first, so Version is not left half filled when a later
    // constant is missing or malformed.
    int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
      DbQuery q(*connection_, "SELECT " + std::string(CONST_VALUE) + " FROM " + Table(TTK_CONST) +
                                  " WHERE " + CONST_NAME + " = ?1");
      q.BindText(1, kNames[i]);
      if (!q.Next() || q.IsNull(0)) throw EDatabaseError(std::string("no ") + kNames[i]);
      std::string text = q.Text(0);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), values[i]);
      // The whole text must be one integer: "8" passes, while "8a" stops before the end and " 8"
      // does not parse at all.
      if (ec != std::errc() || end != text.data() + text.size()) {
        throw EDatabaseError(std::string(kNames[i]) + " is not a number: " + text);
      }
    }
    core::SetVersion(Version, values[0], values[1], values[2], values[3]);
    Version.Invalid = 0;
  } catch (const EDatabaseError&) {
    if (IsLegacyExInDB()) {
      core::SetVersion(Version, 1, 0, 0, 6);
      Version.Invalid = 0;
    } else {
      Version.Invalid = 1;
    }
  }
}

bool TExInDB::IsLegacyExInDB() {
  try {
    // What counts is whether the statement can be prepared and run, not the number it returns. A
    // count gives a row even for an empty table, so the result is true whenever the table and its
    // column exist.
    DbQuery q(*connection_,
              "SELECT count(*) FROM " + Table(TB_EF_TERMCOM) + " WHERE " + NET_ID + " IS NULL");
    q.Next();
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

void TExInDB::RequireDataKind(const char* procedure, ExInDBDataKind kind) {
  // Kinds outside the data table need no version check and pass even when the version is unknown.
  if (!IsDataTableKind(kind)) return;
  if (!Version.Invalid && core::VersionAtLeast(Version, 1, 0, 0, 8, true)) return;
  throw EtkExInDBExcept(core::TranslateText("[" + std::string(procedure) +
                                            "]Cette version de la base de donn\xE9"
                                            "es d'\xE9"
                                            "change ne g\xE8"
                                            "re pas ce type de donn\xE9"
                                            "es (" +
                                            core::VersionToText(Version) + ")."));
}

int32_t TExInDB::ReadTermData(int32_t network, int32_t terminal, ExInDBDataKind kind,
                              const std::vector<int32_t>& statuses, int32_t new_status,
                              bool set_always, Sink& sink) {
  // This list is only for the log row; the statement below binds the statuses as parameters.
  std::string status_list;
  for (size_t i = 0; i < statuses.size(); ++i) {
    status_list += (i ? "," : "") + std::to_string(statuses[i]);
  }
  Operation op(*this, "GetTermData", network,
               Params(network, terminal) + DataTypeParam(kind) + ", aStatusList=" + status_list +
                   ", aNewStatus=" + std::to_string(new_status));
  RequireDataKind("GetTermData", kind);
  DbConnection& c = op.Connection();
  const ExInDBDataKindInfo& info = DataKindInfo(kind);
  // A transaction is needed when the status will change or when a second table is read, so that no
  // other program alters the rows in between. If the caller already has one open, it is used and
  // its commit or rollback is left to the caller.
  bool own_transaction = (new_status != -1 || IsDataTableKind(kind)) && !c.InTransaction();
  if (own_transaction) c.BeginTrans();
  int32_t status = -1;
  // Covers each exit by exception from here on, including a failed commit that leaves the
  // transaction open. It is declared after `op`, so the rollback runs before the connection is
  // closed.
  platform::ScopeGuard roll_back([&] {
    if (!own_transaction || !c.InTransaction()) return;
    try {
      c.RollbackTrans();
    } catch (const EDatabaseError&) {
      // The first error is the one to report.
    }
  });
  std::string sql = std::string("SELECT ") + TERM_STATUS_ID;
  if (info.column) sql += std::string(", ") + info.column;
  sql += " FROM " + Table(TB_EF_TERMCOM) + " WHERE " + NET_ID + " = ?1 AND " + TERM_NUM + " = ?2";
  if (!statuses.empty()) {
    sql += " AND (";
    for (size_t i = 0; i < statuses.size(); ++i) {
      // Parameters 1 and 2 are the network and terminal, so the statuses start at 3: two statuses
      // give "= ?3 OR ... = ?4". The binding loop below must use the same offset.
      sql += (i ? " OR " : "") + std::string(TERM_STATUS_ID) + " = ?" + std::to_string(i + 3);
    }
    sql += ")";
  }
  {
    // The inner block ends this query before the status update and the commit. If no row matches,
    // `status` stays -1, which is also what the caller gets.
    DbQuery q(c, sql);
    q.Bind(1, network).Bind(2, terminal);
    for (size_t i = 0; i < statuses.size(); ++i) q.Bind(int(i + 3), statuses[i]);
    if (q.Next()) {
      status = int32_t(q.Int(0));
      if (info.column && !q.IsNull(1)) sink.Put(q.Bytes(1));
    }
  }
  // The data table is read only if the terminal's row passed the status filter, so the filter
  // applies to both places data can be kept.
  if (IsDataTableKind(kind) && status != -1) {
    DbQuery q(c, std::string("SELECT ") + TERM_DATA + " FROM " + Table(TB_EF_TERM_DATA) +
                     " WHERE " + NET_ID + " = ?1 AND " + TERM_NUM + " = ?2 AND " +
                     TERM_DATATYPE_ID + " = ?3");
    q.Bind(1, network).Bind(2, terminal).Bind(3, info.data_type_id);
    if (q.Next() && !q.IsNull(0)) sink.Put(q.Bytes(0));
  }
  // The update comes after the reads because UpdateTermStatus also empties the page column. With
  // `set_always` it runs even when the filter found nothing, and then changes the terminal's row
  // whatever its status is.
  if (new_status != -1 && (status != -1 || set_always)) {
    UpdateTermStatus(network, terminal, new_status);
  }
  // Committed before the log row is written, so trouble with the log cannot take back the status
  // change. The guard is dismissed only after the commit has succeeded.
  if (own_transaction) c.CommitTrans();
  roll_back.Dismiss();
  op.Done(std::to_string(status));
  // This is the status found before the change, not the new one.
  return status;
}

int32_t TExInDB::GetTermData(int32_t network, int32_t terminal, ExInDBDataKind kind,
                             const std::vector<int32_t>& statuses, int32_t new_status,
                             bool set_always, std::vector<uint8_t>& out) {
  // Emptied first, so the caller gets an empty vector, not old bytes, when there is no data or the
  // read fails.
  out.clear();
  Sink sink;
  sink.vector = &out;
  return ReadTermData(network, terminal, kind, statuses, new_status, set_always, sink);
}

int32_t TExInDB::GetTermDataToBuffer(int32_t network, int32_t terminal, ExInDBDataKind kind,
                                     const std::vector<int32_t>& statuses, int32_t new_status,
                                     bool set_always, std::span<uint8_t> buffer, size_t& count) {
  Sink sink;
  sink.buffer = buffer;
  // Set to 0 before the read and filled only after it returns, so an exception leaves the caller
  // with a count of 0.
  count = 0;
  int32_t status = ReadTermData(network, terminal, kind, statuses, new_status, set_always, sink);
  count = sink.count;
  return status;
}

// Setting a status also clears the page column, so a page must be read before this is called. A
// terminal without a row is no error: the UPDATE then changes nothing. The connection must already
// be open.
void TExInDB::UpdateTermStatus(int32_t network, int32_t terminal, int32_t status) {
  DbQuery q(*connection_, "UPDATE " + Table(TB_EF_TERMCOM) + " SET " + TERM_PGE + " = NULL, " +
                              TERM_STATUS_ID + " = ?1 WHERE " + NET_ID + " = ?2 AND " + TERM_NUM +
                              " = ?3");
  q.Bind(1, status).Bind(2, network).Bind(3, terminal).Execute();
}

bool TExInDB::DataExist(int32_t network, int32_t terminal, ExInDBDataKind kind) {
  Operation op(*this, "DataExist", network, Params(network, terminal) + DataTypeParam(kind));
  RequireDataKind("DataExist", kind);
  const ExInDBDataKindInfo& info = DataKindInfo(kind);
  bool exists;
  // The kind decides where to look: a column of the terminal's row or a row of the data table.
  // NULL counts as no data, while an empty blob counts as data, and the status plays no part.
  if (info.column) {
    DbQuery q(op.Connection(), std::string("SELECT ") + TERM_STATUS_ID + " FROM " +
                                   Table(TB_EF_TERMCOM) + " WHERE " + NET_ID + " = ?1 AND " +
                                   TERM_NUM + " = ?2 AND " + info.column + " IS NOT NULL");
    q.Bind(1, network).Bind(2, terminal);
    exists = q.Next();
  } else {
    DbQuery q(op.Connection(), std::string("SELECT ") + TERM_DATATYPE_ID + " FROM " +
                                   Table(TB_EF_TERM_DATA) + " WHERE " + NET_ID + " = ?1 AND " +
                                   TERM_NUM + " = ?2 AND " + TERM_DATATYPE_ID + " = ?3 AND " +
                                   TERM_DATA + " IS NOT NULL");
    q.Bind(1, network).Bind(2, terminal).Bind(3, info.data_type_id);
    exists = q.Next();
  }
  op.Done(exists ? "True" : "False");
  return exists;
}

int32_t TExInDB::GetTermStatus(int32_t network, int32_t terminal) {
  Operation op(*this, "GetTermStatus", network, Params(network, terminal));
  DbQuery q(op.Connection(), std::string("SELECT ") + TERM_STATUS_ID + " FROM " +
                                 Table(TB_EF_TERMCOM) + " WHERE " + NET_ID + " = ?1 AND " +
                                 TERM_NUM + " = ?2");
  q.Bind(1, network).Bind(2, terminal);
  // -1 stands for a terminal without a row, as in ReadTermData.
  int32_t status = q.Next() ? int32_t(q.Int(0)) : -1;
  op.Done(std::to_string(status));
  return status;
}

void TExInDB::SetTermStatus(int32_t network, int32_t terminal, int32_t status) {
  Operation op(*this, "SetTermStatus", network,
               Params(network, terminal) + ", aStatus=" + std::to_string(status));
  UpdateTermStatus(network, terminal, status);
  op.Done({});
}

void TExInDB::ClearTermData(int32_t network, int32_t terminal, ExInDBDataKind kind) {
  Operation op(*this, "ClearTermData", network, Params(network, terminal) + DataTypeParam(kind));
  RequireDataKind("ClearTermData", kind);
  const ExInDBDataKindInfo& info = DataKindInfo(kind);
  // A column is set to NULL so that the terminal's row, which also holds its status, survives. In
  // the data table the row is this one kind's data, so it is deleted.
  if (info.column) {
    DbQuery q(op.Connection(), "UPDATE " + Table(TB_EF_TERMCOM) + " SET " + info.column +
                                   " = NULL WHERE " + NET_ID + " = ?1 AND " + TERM_NUM + " = ?2");
    q.Bind(1, network).Bind(2, terminal).Execute();
  } else {
    DbQuery q(op.Connection(), "DELETE FROM " + Table(TB_EF_TERM_DATA) + " WHERE " + NET_ID +
                                   " = ?1 AND " + TERM_NUM + " = ?2 AND " + TERM_DATATYPE_ID +
                                   " = ?3");
    q.Bind(1, network).Bind(2, terminal).Bind(3, info.data_type_id).Execute();
  }
  op.Done({});
}

// `column` goes into the statement text, so callers must pass one of the column constants, as
// SetTermHelp and SetTermOn do. Unlike a status change, this leaves the page alone.
void TExInDB::SetTermValue(const char* procedure, const char* column, int32_t network,
                           int32_t terminal, int32_t value) {
  Operation op(*this, procedure, network,
               Params(network, terminal) + ", value=" + std::to_string(value));
  DbQuery q(op.Connection(), "UPDATE " + Table(TB_EF_TERMCOM) + " SET " + column + " = ?1 WHERE " +
                                 NET_ID + " = ?2 AND " + TERM_NUM + " = ?3");
  q.Bind(1, value).Bind(2, network).Bind(3, terminal).Execute();
  op.Done({});
}

void TExInDB::SetTermHelp(int32_t network, int32_t terminal, int32_t value) {
  SetTermValue("SetTermHelp", TERM_HELP, network, terminal, value);
}

void TExInDB::SetTermOn(int32_t network, int32_t terminal, int32_t value) {
  SetTermValue("SetTermOn", TERM_ON, network, terminal, value);
}

void TExInDB::SetTermInfoFromBuffer(int32_t network, int32_t terminal, const uint8_t* buffer,
                                    size_t length) {
  Operation op(*this, "SetTermInfo", network,
               Params(network, terminal) + ", aStream.size=" + std::to_string(length));
  DbQuery q(op.Connection(), "UPDATE " + Table(TB_EF_TERMCOM) + " SET " + TERM_INFO +
                                 " = :dataParam WHERE " + NET_ID + " = :net AND " + TERM_NUM +
                                 " = :term");
  // Binding works by number, so the numbers of the named parameters are looked up instead of being
  // counted from the text.
  int data = q.ParameterIndex(":dataParam");
  // A null pointer or a length of 0 stores NULL, not an empty blob, so empty information reads as
  // none.
  if (buffer && length > 0) {
    q.BindBlob(data, std::span<const uint8_t>(buffer, length));
  } else {
    q.BindNull(data);
  }
  q.Bind(q.ParameterIndex(":net"), network).Bind(q.ParameterIndex(":term"), terminal).Execute();
  op.Done({});
}

void TExInDB::SetTermInfo(int32_t network, int32_t terminal, const std::vector<uint8_t>* data) {
  SetTermInfoFromBuffer(network, terminal, data ? data->data() : nullptr, data ? data->size() : 0);
}

// Needs an open connection and does not open one: Done and WriteExInDBLog call it with the
// connection ready. It builds no Operation, so writing the log does not log itself.
void TExInDB::InsertLogRow(int32_t network, const std::string& procedure, const std::string& text,
                           const std::string& result, const std::string& parameters) {
  double now = core::EncodeDateTime(platform::CurrentWallClock().Now());
  DbQuery q(*connection_, "INSERT INTO " + Table(TB_EF_LOG) + " (" + EFLOG_DATETIME + ", " +
                              EFLOG_NETNUM + ", " + EFLOG_FROMCOMP + ", " + EFLOG_FROMVN + ", " +
                              EFLOG_PROC + ", " + EFLOG_PARAMS + ", " + EFLOG_RESULT + ", " +
                              EFLOG_TEXT + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, :TextVal)");
  q.BindText(1, core::FormatDateTime("yyyy'-'mm'-'dd hh':'nn':'ss", now));
  q.Bind(2, network);
  q.BindText(3, DbText(core::GetComputerNameStr()));
  q.BindText(4, DbText(ProgramText()));
  q.BindText(5, DbText(procedure));
  // An empty text is stored as NULL. Operations without a result call Done with an empty text,
  // which leaves the result column NULL.
  auto text_or_null = [&q](int index, const std::string& value) {
    if (value.empty()) {
      q.BindNull(index);
    } else {
      q.BindText(index, DbText(value));
    }
  };
  text_or_null(6, parameters);
  text_or_null(7, result);
  // SQLite numbers a named parameter one above the highest so far, here 8 after ?7; the lookup
  // avoids relying on that count.
  text_or_null(q.ParameterIndex(":TextVal"), text);
  q.Execute();
}

void TExInDB::WriteExInDBLog(int32_t network, const std::string& procedure, const std::string& text,
                             const std::string& result, const std::string& parameters) {
  // Writes whether or not LogEnabled is set, and errors reach the caller, unlike in
  // Operation::Done. The closing guard is created only after the opening has succeeded.
  OpenExInDB();
  struct CloseAfter {
    TExInDB& db;
    ~CloseAfter() {
      if (!db.KeepConnected && db.connection_) db.connection_->Close();
    }
  } close_after{*this};
  InsertLogRow(network, procedure, text, result, parameters);
}

int32_t TExInDB::GetOwnTermData(ExInDBDataKind kind, const std::vector<int32_t>& statuses,
                                int32_t new_status, bool set_always, std::vector<uint8_t>& out) {
  return GetTermData(NetworkNumber, TerminalNumber, kind, statuses, new_status, set_always, out);
}

int32_t TExInDB::GetOwnTermDataToBuffer(ExInDBDataKind kind, const std::vector<int32_t>& statuses,
                                        int32_t new_status, bool set_always,
                                        std::span<uint8_t> buffer, size_t& count) {
  return GetTermDataToBuffer(NetworkNumber, TerminalNumber, kind, statuses, new_status, set_always,
                             buffer, count);
}

int32_t TExInDB::GetOwnTermStatus() {
  return GetTermStatus(NetworkNumber, TerminalNumber);
}
void TExInDB::SetOwnTermStatus(int32_t status) {
  SetTermStatus(NetworkNumber, TerminalNumber, status);
}
void TExInDB::SetOwnTermHelp(int32_t value) {
  SetTermHelp(NetworkNumber, TerminalNumber, value);
}
void TExInDB::SetOwnTermInfo(const std::vector<uint8_t>* data) {
  SetTermInfo(NetworkNumber, TerminalNumber, data);
}
void TExInDB::SetOwnTermOn(int32_t value) {
  SetTermOn(NetworkNumber, TerminalNumber, value);
}

std::string TExInDB::ProgramText() {
  // Converted to 1252 like the engine's other texts; InsertLogRow turns it back into UTF-8 through
  // DbText.
  return platform::Utf8ToCp1252(platform::ProgramName());
}

bool TExInDB::LoginQuery(std::string& /*user*/, std::string& /*password*/) {
  // No login is supplied, so ConnectExInDB gives up when a prompt is asked for and the stored
  // login does not apply.
  return false;
}

std::string TExInDB::ConnectionErrorDetails() {
  return platform::Utf8ToCp1252(ConnectionString);
}

bool TExInDB::RetryAfterConnectionError(const std::string& message, const std::string& details) {
  // Error icon, Retry and Cancel (Cancel gives up, as Abort does).
  return core::MessageBoxDlg(message + "\r\n" + details, "", 0x15) == platform::kResultRetry;
}

TExInDB* ExchangeDatabase(const Exchange& x) {
  // The cast gives null both when no transport is chosen and when it is of another type, so
  // callers get a database only from a DatabaseTransport.
  const auto* transport = dynamic_cast<const DatabaseTransport*>(ChosenTransport(x));
  return transport ? transport->Database() : nullptr;
}

bool DatabaseTransport::PollIncomingMessage(core::SharedState& s) {
  // Until the next poll time, or while a message is loaded, the answer comes from memory and the
  // database is not touched. A loaded message is reported again at each call until
  // DeleteReceivedMessage.
  if (!(core::MsClock() > next_message_poll_) || message_loaded_) return message_loaded_;
  TExInDB* db = database_;
  Exchange& x = x_;
  size_t count = 0;
  if (db && x.Buffer.Allocated()) {
    try {
      if (db->GetOwnTermStatus() == 1) {
        db->GetOwnTermDataToBuffer(ExInDBDataKind::Page, {}, 2, true,
                                   std::span<uint8_t>(x.Data(), x.Capacity()), count);
      }
    } catch (const EDatabaseError& e) {
      // A database failure is logged and treated as no message, so the terminal goes on and asks
      // again at a later poll.
      core::WriteDebugLog(std::string("exchange database: ") + e.what());
      count = 0;
    } catch (const EtkExInDBExcept& e) {
      core::WriteDebugLog(std::string("exchange database: ") + e.what());
      count = 0;
    }
  }
  // Set after the access and also after a failure, so an unreachable database is asked again only
  // at the next poll time, not at every call.
  next_message_poll_ = NextExchangePollTime(s);
  if (count == 0) return false;
  message_loaded_ = true;
  x.Length = int32_t(count);
  x.MessageLength = int32_t(count);
  VerifyReceivedChecksum(s, x, int32_t(count));
  x.ReadPos = 0;
  return true;
}

void DatabaseTransport::DeleteReceivedMessage(core::SharedState&) {
  // The status is written first: if that raises, the message still counts as loaded and the
  // disposal can be repeated.
  if (database_) database_->SetOwnTermStatus(0);
  message_loaded_ = false;
  x_.MessageLength = 0;
}

void DatabaseTransport::RequestOperatorCall(core::SharedState& s) {
  // The Mailbox gets the call before the database is tried, so it is registered there even without
  // a database or when the write fails.
  x_.Mailbox.CallOperator();
  if (database_) database_->SetOwnTermHelp(1);
  if (s.UdpNotify)
    SendUdpNotice(s.SupervisorAddress, s.SupervisorPort, "A" + TerminalNumberText(s, true));
}

// A poll time of 0 makes the next PollIncomingMessage ask the database without waiting out the
// interval, unless a message is loaded.
void DatabaseTransport::ResetReceiveFlags(core::SharedState&) {
  // A message loaded stays loaded until it is disposed of.
  next_message_poll_ = 0;
  x_.Mailbox.ClearStop();
}

}  // namespace vorn::link
