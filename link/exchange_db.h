#pragma once
// The exchange database: the terminal's side of an exchange with the supervisor
// through a shared database. Each terminal has a row in TB_EF_TERMCOM (status, the
// page or result waiting, its information text, its "on" and "help" values), larger
// data lives in TB_EF_TERM_DATA by kind, and every operation may write a row into
// TB_EF_LOG. The database is a SQLite file here; every value is bound as a parameter.
//
// The link reaches it through the exchange object its DatabaseTransport is given;
// nothing in the terminal chooses that transport nor gives it an object, so this stays
// idle unless a caller does both.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/transport.h"
#include "core/versioninfo.h"
#include "link/dbconnection.h"
#include "link/dbutils.h"
#include "link/exchange.h"
#include "link/exindb_dec.h"

namespace vorn::link {

class TExInDB {
 public:
  TExInDB(int32_t network_number = 0, int32_t terminal_number = 0);
  virtual ~TExInDB();
  TExInDB(const TExInDB&) = delete;
  TExInDB& operator=(const TExInDB&) = delete;

  int32_t NetworkNumber = 0;
  int32_t TerminalNumber = 0;
  // The database file of the connection made on first use.
  std::string ConnectionString;
  uint8_t DatabaseKind = kDbSQLite;
  // Qualifies table names for the kinds that take an owner; a plain identifier only
  // (letters, digits, "_", "$", "#"), since a name cannot be a statement parameter.
  std::string SchemaOwner;
  core::TtkVersionRec Version;  // Invalid until read
  bool LogEnabled = false;
  bool KeepConnected = false;
  bool ShowConnectionErrors = false;
  bool AlwaysUseStoredLogin = false;
  std::string StoredUser;
  std::string StoredPassword;  // kept in memory only; never logged
  std::string LastError;

  // A connection of the caller's instead of the one made on first use (not owned).
  void SetConnection(DbConnection* connection);
  DbConnection* Connection() { return connection_; }

  // Creates the connection when missing, connects and reads the version once.
  void OpenExInDB();
  void ConnectExInDB();
  void ReadExInDBVersion();
  bool IsLegacyExInDB();

  // The terminal's TERM_STATUS_ID (-1 when no row matched). With `statuses`, only a row
  // whose status is one of them matches. A `new_status` other than -1 is set (and the
  // page emptied) when a row matched or `set_always` is given. `out` receives the data.
  int32_t GetTermData(int32_t network, int32_t terminal, ExInDBDataKind kind,
                      const std::vector<int32_t>& statuses, int32_t new_status, bool set_always,
                      std::vector<uint8_t>& out);
  // The same into a caller's buffer; data larger than the buffer raises EtkExInDBExcept.
  int32_t GetTermDataToBuffer(int32_t network, int32_t terminal, ExInDBDataKind kind,
                              const std::vector<int32_t>& statuses, int32_t new_status,
                              bool set_always, std::span<uint8_t> buffer, size_t& count);
  bool DataExist(int32_t network, int32_t terminal, ExInDBDataKind kind);
  int32_t GetTermStatus(int32_t network, int32_t terminal);
  void SetTermStatus(int32_t network, int32_t terminal, int32_t status);
  void ClearTermData(int32_t network, int32_t terminal, ExInDBDataKind kind);
  void SetTermHelp(int32_t network, int32_t terminal, int32_t value);
  void SetTermOn(int32_t network, int32_t terminal, int32_t value);
  // Empty data (or none) sets TERM_INFO to NULL.
  void SetTermInfo(int32_t network, int32_t terminal, const std::vector<uint8_t>* data);
  void SetTermInfoFromBuffer(int32_t network, int32_t terminal, const uint8_t* buffer,
                             size_t length);
  // One TB_EF_LOG row; empty texts are stored as NULL.
  void WriteExInDBLog(int32_t network, const std::string& procedure, const std::string& text,
                      const std::string& result, const std::string& parameters);

  // The same with the object's own network and terminal numbers.
  int32_t GetOwnTermData(ExInDBDataKind kind, const std::vector<int32_t>& statuses,
                         int32_t new_status, bool set_always, std::vector<uint8_t>& out);
  int32_t GetOwnTermDataToBuffer(ExInDBDataKind kind, const std::vector<int32_t>& statuses,
                                 int32_t new_status, bool set_always, std::span<uint8_t> buffer,
                                 size_t& count);
  int32_t GetOwnTermStatus();
  void SetOwnTermStatus(int32_t status);
  void SetOwnTermHelp(int32_t value);
  void SetOwnTermInfo(const std::vector<uint8_t>* data);
  void SetOwnTermOn(int32_t value);

 protected:
  // The text that names the writing program in EFLOG_FROMVN.
  virtual std::string ProgramText();
  // Asks for a login; false refuses it (the connection is cancelled).
  virtual bool LoginQuery(std::string& user, std::string& password);
  // More about the connection, shown with a connection error.
  virtual std::string ConnectionErrorDetails();
  // Shows a connection error; true tries again, false gives up (the error is raised).
  virtual bool RetryAfterConnectionError(const std::string& message, const std::string& details);

 private:
  class Operation;
  struct Sink;
  int32_t ReadTermData(int32_t network, int32_t terminal, ExInDBDataKind kind,
                       const std::vector<int32_t>& statuses, int32_t new_status, bool set_always,
                       Sink& sink);
  void UpdateTermStatus(int32_t network, int32_t terminal, int32_t status);
  void SetTermValue(const char* procedure, const char* column, int32_t network, int32_t terminal,
                    int32_t value);
  void RequireDataKind(const char* procedure, ExInDBDataKind kind);
  std::string Table(const char* name) const;
  void InsertLogRow(int32_t network, const std::string& procedure, const std::string& text,
                    const std::string& result, const std::string& parameters);

  DbConnection* connection_ = nullptr;
  std::unique_ptr<DbConnection> owned_;
  bool version_read_ = false;
};

// The exchange object of the chosen transport when it is the database (none otherwise,
// or when the transport was given none): the one the presence report uses.
TExInDB* ExchangeDatabase(const Exchange& x);

// The exchange database as the transport. Polling: when the poll is due and no
// message is loaded, a terminal status of 1 loads the "Page" data into the
// exchange buffer (status 2, page emptied) and checks its sum; a database error or a
// missing exchange object is no message. Disposing: status 0. The stop signal and the
// operator call go through the Mailbox; the call also sets the terminal's "help" value.
// The exchange object is its owner's, who keeps it alive while the transport is chosen.
// It loads the messages into the exchange it is made for.
class DatabaseTransport : public core::Transport {
 public:
  explicit DatabaseTransport(Exchange& x, TExInDB* database = nullptr)
      : x_(x), database_(database) {}
  TExInDB* Database() const { return database_; }
  void UseDatabase(TExInDB* database) { database_ = database; }
  core::TransportKind Kind() const override { return core::TransportKind::kDatabase; }
  bool PollIncomingMessage(core::SharedState& s) override;
  bool PollStopSignal(core::SharedState&) override { return x_.Mailbox.StopRaised(); }
  const volatile uint8_t* StopFlag(core::SharedState&) override { return x_.Mailbox.StopFlag(); }
  void ClearStopSignal(core::SharedState&) override {}
  void DeleteReceivedMessage(core::SharedState& s) override;
  void RequestOperatorCall(core::SharedState& s) override;
  void ResetReceiveFlags(core::SharedState& s) override;
  void ReplyFinished(core::SharedState&, const core::FinishedReply&) override {}

  bool MessageLoaded() const { return message_loaded_; }

 private:
  Exchange& x_;
  TExInDB* database_;
  bool message_loaded_ = false;
  double next_message_poll_ = 0;  // MsClock time base
};

}  // namespace vorn::link
