#pragma once
// The supervisor exchange through files in a shared exchange folder (ExchangeDir):
// the folder branches of the link operations (link/mailbox.h) and the files the
// terminal writes there. FolderTransport is this transport; FileMirrorMode keeps the
// reply and progress files in the folder while another transport carries the
// messages; ReplyFilesFlag also writes intermediate replies as files. The terminal
// never chooses this transport nor sets these flags, so none of this runs unless a
// caller does.
//
// Files (nr = the decimal text of TerminalNumber, nr4 its first four characters):
//   "PE" nr ".def"    page message with its 4-byte sum    (supervisor writes)
//   "S" nr ".def"     stop signal, empty                   (supervisor writes)
//   "A" nr4 ".def"    operator call, empty                 (terminal writes)
//   "PRP" nr4 ".def"  intermediate reply with its sum      (terminal writes)
//   "PRN" nr ".def"   progress record, 8 bytes             (terminal writes)
//   nr ".prs"         presence report (link/presence.h)    (terminal writes)
//   nr ".lck"         lock: the Quit command stays off     (supervisor writes)
//
// Names are built only from these fixed parts and the number, inside the exchange
// folder, which must be an absolute folder (either slash). No file name is followed
// through a link: files are opened with O_NOFOLLOW, tested with lstat, replaced
// atomically (a temporary file renamed over the name) and created with O_EXCL.
// The routines read the names and the folder from the shared state they are given, and
// the buffer and its lengths from the exchange (link/exchange.h).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/state.h"
#include "core/transport.h"
#include "link/exchange.h"

namespace vorn::link {

struct PageState;

// The decimal text of TerminalNumber, cut to four characters when asked.
std::string TerminalNumberText(const core::SharedState& s, bool first_four = false);
std::string PageMessageFileName(const core::SharedState& s);
std::string StopSignalFileName(const core::SharedState& s);
std::string OperatorCallFileName(const core::SharedState& s);
std::string ReplyFileName(const core::SharedState& s);
std::string ProgressFileName(const core::SharedState& s);
std::string PresenceFileName(const core::SharedState& s);
std::string LockFileName(const core::SharedState& s);

// The file-system path of a file of the exchange folder, or nothing when ExchangeDir
// is empty or not an absolute folder.
std::optional<std::string> ExchangeFilePath(const core::SharedState& s, const std::string& name);
// Whether a name of the exchange folder exists (a link counts as the name itself).
bool ExchangeFileExists(const core::SharedState& s, const std::string& name);

// The default open mode of the plain file routines: access + share x 16.
void SetExchangeFileShareMode(uint8_t access, uint8_t share);

// The sum of the first length - 4 bytes of the loaded message must equal the int32 in
// its last four bytes (least significant first). Otherwise the message is deleted and
// InvalidReceivedData "Invalid received data : bad checksum" raised; a message shorter
// than its sum fails the same way.
void VerifyReceivedChecksum(core::SharedState& s, Exchange& x, int32_t length);

// The send buffer (the exchange's Length bytes) as the ReplyFile; false when it cannot be written.
[[nodiscard]] bool WriteReplyFile(const core::SharedState& s, const Exchange& x);
// The progress record of the reply: int16 ReplyPageNo, int16 product number, product
// code as a length byte and 3 characters.
std::array<uint8_t, 8> ProgressRecord(const PageState* page);
// Database transport: the record replaces the send buffer. Folder transport or mirror
// mode with an exchange folder: the record as the ProgressFile (false when it cannot be
// written).
[[nodiscard]] bool WriteProgressRecord(core::SharedState& s, Exchange& x,
                                       const std::array<uint8_t, 8>& record);
[[nodiscard]] bool WriteProgressFile(core::SharedState& s, Exchange& x, const PageState* page);

// When the folder or the database is polled next: ExchangePollInterval ms from now while
// UdpNotify is set (the supervisor sends notices), else 500 ms.
double NextExchangePollTime(const core::SharedState& s);

// The exchange folder as the transport. A message file found is loaded, and kept open
// (its lock with it) until it is deleted; a stop signal file found is taken and
// latched until the stop is cleared. The folder is looked at no more often than
// NextExchangePollTime allows. It loads the messages into the exchange it is made for.
class FolderTransport : public core::Transport {
 public:
  explicit FolderTransport(Exchange& x) : x_(x) {}
  FolderTransport(const FolderTransport&) = delete;
  FolderTransport& operator=(const FolderTransport&) = delete;
  ~FolderTransport() override { Close(); }

  core::TransportKind Kind() const override { return core::TransportKind::kFolder; }
  bool PollIncomingMessage(core::SharedState& s) override;
  bool PollStopSignal(core::SharedState& s) override;
  const volatile uint8_t* StopFlag(core::SharedState&) override { return nullptr; }
  void ClearStopSignal(core::SharedState&) override { stop_latched_ = false; }
  void DeleteReceivedMessage(core::SharedState& s) override;
  void RequestOperatorCall(core::SharedState& s) override;
  void ResetReceiveFlags(core::SharedState& s) override;
  void ReplyFinished(core::SharedState& s, const core::FinishedReply& reply) override;
  void Close() override;

  bool MessageLoaded() const { return message_loaded_; }
  bool StopLatched() const { return stop_latched_; }

 private:
  bool message_loaded_ = false;
  bool stop_latched_ = false;
  double next_message_poll_ = 0, next_stop_poll_ = 0;  // MsClock time base
  int loaded_fd_ = -1;                                 // the loaded message file
  Exchange& x_;
};

// Creates the empty OperatorCallFile (one already waiting is left as it is).
[[nodiscard]] bool WriteOperatorCallFile(const core::SharedState& s);

// How the exchange waits between attempts to delete a file: the shared state's host
// waits (tests never sleep: their host counts the waits).
void ExchangeSleep(const core::SharedState& s, int32_t ms);
// Deletes a file of the exchange folder, trying again while it is still there: at most
// PresenceDeleteTries + 1 attempts, PresenceDeleteDelay ms apart. Returns the attempts
// made and tells whether the name is gone.
int32_t DeleteExchangeFile(const core::SharedState& s, const std::string& path, bool& gone);
// "Impossible d'effacer : " + the name, with its English line: a file of the exchange
// that stays after every attempt.
void ShowCannotDelete(const std::string& path);
// DeleteFileWithRetry: a file that exists is deleted with the attempts of
// DeleteExchangeFile; one that stays shows ShowCannotDelete. Returns whether the name is
// gone.
[[nodiscard]] bool DeleteFileWithRetry(const core::SharedState& s, const std::string& path);

}  // namespace vorn::link
