/*
 * Exchanges messages with a supervisor through small files in one shared folder. Free functions
 * turn the terminal number into file names and join them to the configured folder; the transport
 * class polls for a page message or a stop signal and deletes what it has taken. A loaded message
 * goes into the exchange buffer, its file stays open and locked until deletion, and its checksum
 * must hold before the caller sees it. Replies, progress records and operator calls travel the
 * other way as files, with optional UDP notices. The loaded flag, the stop latch and the two poll
 * times carry the state between calls.
 */
#include "link/exchange_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "core/log.h"
#include "core/state.h"
#include "link/errors.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_products.h"
#include "link/page_state.h"
#include "link/udp_notice.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace vorn::link {

namespace {

// Files the terminal writes are read by the supervisor, which may run as another user.
constexpr unsigned kExchangeFileMode = 0644;

// Uses lstat, so a dangling link still counts as present. Any lstat failure, not just a missing
// name, reads as absent.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// For terminal 12345 the full text is "12345" and the short one "1234", giving PE12345.def but
// A1234.def.
std::string TerminalNumberText(const core::SharedState& s, bool first_four) {
  std::string nr = std::to_string(s.TerminalNumber);
  if (first_four && nr.size() > 4) nr.resize(4);
  return nr;
}

std::string PageMessageFileName(const core::SharedState& s) {
  return "PE" + TerminalNumberText(s) + ".def";
}
std::string StopSignalFileName(const core::SharedState& s) {
  return "S" + TerminalNumberText(s) + ".def";
}
std::string OperatorCallFileName(const core::SharedState& s) {
  return "A" + TerminalNumberText(s, true) + ".def";
}
std::string ReplyFileName(const core::SharedState& s) {
  return "PRP" + TerminalNumberText(s, true) + ".def";
}
std::string ProgressFileName(const core::SharedState& s) {
  return "PRN" + TerminalNumberText(s) + ".def";
}
std::string PresenceFileName(const core::SharedState& s) {
  return TerminalNumberText(s) + ".prs";
}
std::string LockFileName(const core::SharedState& s) {
  return TerminalNumberText(s) + ".lck";
}

// A folder of "\data\ex" and the name "S7.def" give "/data/ex/S7.def". Callers must handle the
// empty result, which means the folder cannot be used.
std::optional<std::string> ExchangeFilePath(const core::SharedState& s, const std::string& name) {
  std::string folder = platform::Cp1252ToUtf8(s.ExchangeDir);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // A drive letter or a relative folder would land beside the program's current folder.
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

bool ExchangeFileExists(const core::SharedState& s, const std::string& name) {
  auto path = ExchangeFilePath(s, name);
  return path && PathExists(*path);
}

double NextExchangePollTime(const core::SharedState& s) {
  return core::MsClock() + (s.UdpNotify ? double(s.ExchangePollInterval) : 500.0);
}

void SetExchangeFileShareMode(uint8_t access, uint8_t share) {
  core::SetFileShareMode(access, share);
}

void ExchangeSleep(const core::SharedState& s, int32_t ms) {
  s.Host().Sleep(ms);
}

// Success is judged by looking for the name afterwards, so a file that someone else removed also
// counts as gone. With PresenceDeleteTries at 3, a stubborn file gets four attempts with three
// waits between them; at 0 it gets one attempt and no wait.
int32_t DeleteExchangeFile(const core::SharedState& s, const std::string& path, bool& gone) {
  int32_t attempts = 0;
  for (;;) {
    ++attempts;
    platform::RemoveFile(path);
    gone = !PathExists(path);
    if (gone || attempts > s.PresenceDeleteTries) break;
    ExchangeSleep(s, s.PresenceDeleteDelay);
  }
  return attempts;
}

void ShowCannotDelete(const std::string& path) {
  const std::string shown = platform::Utf8ToCp1252(path);
  core::MessageBoxDlg("Impossible d'effacer : " + shown +
                          "\rV\xE9"
                          "rifiez les droits d'acc\xE8"
                          "s sur le r\xE9"
                          "pertoire\r\rUnable to delete :" +
                          shown + "\rPlease check the access rights on the directory",
                      "", 0x10);
}

// A name that is already absent returns true without an attempt or a message box.
bool DeleteFileWithRetry(const core::SharedState& s, const std::string& path) {
  bool gone = !PathExists(path);
  if (!gone) DeleteExchangeFile(s, path, gone);
  if (!gone) ShowCannotDelete(path);
  return gone;
}

namespace {

// Deletes a message or stop-signal file; one that stays is reported, not fatal.
void DeleteSupervisorFile(const core::SharedState& s, const std::string& path) {
  bool gone = false;
  int32_t attempts = DeleteExchangeFile(s, path, gone);
  if (!gone) {
    core::ReportEventLog("Impossible to delete: " + platform::Utf8ToCp1252(path) + " (" +
                         std::to_string(attempts) + ")");
  }
}

}  // namespace

// Closing the descriptor also gives up the lock on the message file. Resetting it to -1 makes
// repeated calls harmless; the loaded flag is left for the caller to change.
void FolderTransport::Close() {
  if (loaded_fd_ >= 0) ::close(loaded_fd_);
  loaded_fd_ = -1;
}

void VerifyReceivedChecksum(core::SharedState& s, Exchange& x, int32_t length) {
  bool good = false;
  // The length is tested before any pointer arithmetic, since length - 4 would otherwise wrap or
  // point outside the buffer. For a length of 10, bytes 0 to 5 are summed and compared with the
  // value in bytes 6 to 9.
  if (length >= 4 && size_t(length) <= x.Capacity()) {
    const uint8_t* data = x.Data();
    uint32_t sum = WrapSum(std::span<const uint8_t>(data, size_t(length) - 4));
    good = sum == GetU32(data + length - 4);
  }
  if (!good) {
    // Deletion comes before the throw, so that the rejected message does not remain the current
    // one.
    DeleteReceivedMessage(s, x);
    throw InvalidReceivedData("Invalid received data : bad checksum");
  }
}

bool FolderTransport::PollIncomingMessage(core::SharedState& s) {
  if (!(core::MsClock() > next_message_poll_) || message_loaded_) return message_loaded_;
  core::WriteDebugLog("entre b3");
  SetExchangeFileShareMode(2, 1);
  // Ordinary exits after the time check pass through here to schedule the next look. An exception
  // from the checksum test bypasses it and leaves the poll time unchanged.
  auto finish = [this, &s] {
    next_message_poll_ = NextExchangePollTime(s);
    core::WriteDebugLog("sort b3");
    return message_loaded_;
  };
  Exchange& x = x_;
  auto path = ExchangeFilePath(s, PageMessageFileName(s));
  if (!path || !x.Buffer.Allocated()) return finish();
  // No link followed, no blocking on a pipe of that name, and no reading while the
  // supervisor holds the file (the exclusive open of the original).
  int fd = platform::OpenFile(*path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return finish();
  struct stat st {};
  // A file that is locked, empty or not a regular file counts as no message and is left in place
  // for a later poll.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !platform::LockFile(fd, LOCK_EX | LOCK_NB) ||
      st.st_size == 0) {
    ::close(fd);
    return finish();
  }
  // This bound keeps the fill and the reads below inside the exchange buffer; the oversized file
  // itself is not removed.
  if (uint64_t(st.st_size) > x.Capacity()) {
    core::WriteDebugLog("message file larger than the exchange buffer: " +
                        platform::Utf8ToCp1252(*path));
    ::close(fd);
    return finish();
  }
  size_t size = size_t(st.st_size);
  // ResetReceiveFlags clears the loaded flag without closing the file, so an earlier descriptor
  // may still be open here and would leak if overwritten.
  Close();
  loaded_fd_ = fd;
  message_loaded_ = true;
  x.Length = int32_t(size);
  uint8_t* data = x.Data();
  std::fill(data, data + size, uint8_t(0));
  size_t done = 0;
  // A read may return fewer bytes than asked, so it repeats until the size is reached; end of file
  // or an error stops it early.
  while (done < size) {
    const long n = platform::ReadNext(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // An incomplete message is dropped before MessageLength is set, but its file stays and can be
  // tried again.
  if (done < size) {
    Close();
    message_loaded_ = false;
    return finish();
  }
  x.MessageLength = int32_t(size);
  VerifyReceivedChecksum(s, x, int32_t(size));
  x.ReadPos = 0;
  return finish();
}

// The flag and length are cleared even when the file could not be deleted, so a later poll can
// load that file again.
void FolderTransport::DeleteReceivedMessage(core::SharedState& s) {
  core::WriteDebugLog("debut efface");
  Close();
  if (auto path = ExchangeFilePath(s, PageMessageFileName(s))) DeleteSupervisorFile(s, *path);
  message_loaded_ = false;
  x_.MessageLength = 0;
  core::WriteDebugLog("fin efface");
}

bool FolderTransport::PollStopSignal(core::SharedState& s) {
  // While latched, the folder is not examined, so a further signal file waits until the latch is
  // cleared.
  if (!(core::MsClock() > next_stop_poll_) || stop_latched_) return stop_latched_;
  bool stop = false;
  auto path = ExchangeFilePath(s, StopSignalFileName(s));
  if (path && PathExists(*path)) {
    DeleteSupervisorFile(s, *path);
    stop = true;
  }
  next_stop_poll_ = NextExchangePollTime(s);
  stop_latched_ = stop;
  return stop;
}

void FolderTransport::RequestOperatorCall(core::SharedState& s) {
  if (!WriteOperatorCallFile(s)) {
    core::WriteDebugLog("operator call: the exchange folder does not take the call file");
  }
  if (s.UdpNotify)
    SendUdpNotice(s.SupervisorAddress, s.SupervisorPort, "A" + TerminalNumberText(s, true));
}

// Zero poll times make the next polls look at the folder at once instead of waiting out the
// interval.
void FolderTransport::ResetReceiveFlags(core::SharedState&) {
  message_loaded_ = false;
  stop_latched_ = false;
  next_message_poll_ = 0;
  next_stop_poll_ = 0;
  x_.Mailbox.ClearStop();
}

void FolderTransport::ReplyFinished(core::SharedState& s, const core::FinishedReply& reply) {
  if (reply.intermediate) {
    // An intermediate reply is the supervisor's view of the progress; the reply itself
    // stays in the buffer for the session task, whatever becomes of these files.
    (void)WriteReplyFile(s, x_);
    (void)WriteProgressRecord(s, x_, reply.progress);
  } else if (s.UdpNotify) {
    SendUdpNotice(s.SupervisorAddress, s.SupervisorPort, "P" + TerminalNumberText(s, true));
  }
}

bool WriteOperatorCallFile(const core::SharedState& s) {
  auto path = ExchangeFilePath(s, OperatorCallFileName(s));
  if (!path) return false;
  // O_EXCL makes an existing call file fail with EEXIST, which counts as success. The mode is set
  // again after opening because the process umask can remove bits from the one given here.
  int fd = platform::OpenFile(*path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              kExchangeFileMode);
  if (fd < 0) return errno == EEXIST;  // a call is already waiting for the supervisor
  ::fchmod(fd, kExchangeFileMode);
  ::close(fd);
  return true;
}

bool WriteReplyFile(const core::SharedState& s, const Exchange& x) {
  auto path = ExchangeFilePath(s, ReplyFileName(s));
  if (!path || !x.Buffer.Allocated()) return false;
  // A negative Length becomes 0 and one beyond the buffer is cut to its capacity.
  size_t length = std::min(size_t(std::max(0, x.Length)), x.Capacity());
  return platform::WriteFileAtomic(*path, x.Data(), length, nullptr, kExchangeFileMode);
}

namespace {

struct ReplyProduct {
  int16_t number = 0;
  std::string code;
};

std::string CodeAt(const std::vector<std::string>& codes, int64_t index) {
  return index >= 0 && size_t(index) < codes.size() ? codes[size_t(index)] : std::string();
}

// The plan is searched first, then the choice lists, then the question pages, and the first match
// wins. Numbers start at 1 while codes are indexed from 0: a match at q = 2 gives number 3 and
// QuestionCodes[2]. No match gives number 0 and an empty code.
ReplyProduct FindReplyProduct(const PageState& page) {
  if (int32_t product = FindPlanProduct(page)) {
    return {int16_t(product), CodeAt(page.echellem.ProductCodes, product - 1)};
  }
  for (const ChoiceList& list : page.ch_att2) {
    int32_t position = 0, item = 0;
    if (LocateCataItem(list, page.ReplyPageNo, position, item) != -1) {
      return {int16_t(item), CodeAt(list.ProductCodes, item - 1)};
    }
  }
  for (const CataBlock& block : page.catablock) {
    for (size_t q = 0; q < block.QuestionPage.size() && q < size_t(block.Questions()); ++q) {
      if (block.QuestionPage[q] == page.ReplyPageNo)
        return {int16_t(q + 1), CodeAt(block.QuestionCodes, int64_t(q))};
    }
  }
  return {};
}

}  // namespace

std::array<uint8_t, 8> ProgressRecord(const PageState* page) {
  std::array<uint8_t, 8> record{};
  ReplyProduct product;
  int16_t page_no = 0;
  if (page) {
    product = FindReplyProduct(*page);
    page_no = page->ReplyPageNo;
  }
  // Page number in bytes 0 to 1, product number in 2 to 3, code length in 4 and its characters in
  // 5 to 7. Without a page, the numbers are 0 and the code is empty.
  PutI16(record.data(), page_no);
  PutI16(record.data() + 2, product.number);
  PutCounted(record.data() + 4, 3, product.code);
  return record;
}

bool WriteProgressFile(core::SharedState& s, Exchange& x, const PageState* page) {
  return WriteProgressRecord(s, x, ProgressRecord(page));
}

bool WriteProgressRecord(core::SharedState& s, Exchange& x, const std::array<uint8_t, 8>& record) {
  const core::TransportKind kind = ExchangeKind(x);
  if (kind == core::TransportKind::kDatabase) {
    // This discards the reply held in the send buffer, so anything that needs those bytes must use
    // them first, as ReplyFinished does by writing the reply file beforehand.
    x.Length = 0;
    AppendSendBlock(x, record.data(), record.size());
  }
  // An empty ExchangeDir means no file is wanted and yields true, whereas a folder that is set but
  // not absolute yields false.
  if ((kind == core::TransportKind::kFolder || s.FileMirrorMode) && !s.ExchangeDir.empty()) {
    auto path = ExchangeFilePath(s, ProgressFileName(s));
    return path && platform::WriteFileAtomic(*path, record.data(), record.size(), nullptr,
                                             kExchangeFileMode);
  }
  return true;
}

}  // namespace vorn::link
