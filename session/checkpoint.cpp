#include "session/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/datafolders.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace vorn::session {

// ---- Crash tests ----

namespace {

std::function<void(const char*)>& FaultHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

}  // namespace

void SetFaultHookForTesting(std::function<void(const char* point)> hook) {
  FaultHook() = std::move(hook);
}

#ifdef VORN_FAULT_INJECTION
void FaultPoint(const char* point) {
  if (FaultHook()) FaultHook()(point);
}
#endif

// ---- Status file ----

std::string FormatStatusReal(double value) {
  if (std::isnan(value)) return std::string(20, ' ') + "Nan";
  if (std::isinf(value)) return std::string(19, ' ') + (value < 0 ? "-Inf" : "+Inf");
  char text[64];
  // "d.ddddddddddddddE+xx" from the C library, the exponent then widened to 4 digits.
  std::snprintf(text, sizeof text, "%.14E", value);
  std::string s(text);
  size_t e = s.find('E');
  std::string mantissa = s.substr(0, e);
  char sign = s[e + 1];
  int exponent = std::atoi(s.c_str() + e + 2);
  char exp_text[8];
  std::snprintf(exp_text, sizeof exp_text, "%04d", exponent);
  if (mantissa[0] != '-') mantissa.insert(mantissa.begin(), ' ');
  return mantissa + "E" + sign + exp_text;
}

namespace {

std::string Flag(bool on) {
  return on ? "O" : "N";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

class StatusReader {
 public:
  StatusReader(std::string_view text, const std::string& file_name) : file_(file_name) {
    while (!text.empty() && lines_.size() < size_t(kStatusLineCount)) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    if (lines_.size() < size_t(kStatusLineCount)) {
      throw VornError(file_ + ": " + std::to_string(lines_.size()) + " lines instead of " +
                      std::to_string(kStatusLineCount));
    }
  }

  bool NextFlag() { return Next() == "O"; }
  std::string NextText() { return std::string(Next()); }

  int32_t NextInt() {
    std::string_view s = Trim(Next());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("a whole number");
    return v;
  }

  double NextReal() {
    std::string_view s = Trim(Next());
    if (s == "Nan" || s == "NAN") return std::nan("");
    if (s == "+Inf" || s == "INF" || s == "+INF") return INFINITY;
    if (s == "-Inf" || s == "-INF") return -INFINITY;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("a real number");
    return v;
  }

 private:
  std::string_view Next() { return lines_[size_t(line_++)]; }
  [[noreturn]] void Bad(const char* expected) const {
    throw VornError(file_ + ", line " + std::to_string(line_) + ": " + expected + " expected");
  }

  std::string file_;
  std::vector<std::string_view> lines_;
  int line_ = 0;
};

}  // namespace

std::string EncodeStatusFile(const StatusRecord& s) {
  std::vector<std::string> lines;
  lines.push_back(Flag(s.Running));
  lines.push_back(Flag(s.Held));
  lines.push_back(Flag(s.JournalCreated));
  lines.push_back(std::to_string(s.pc));
  for (double a : s.ArgNumbers) lines.push_back(FormatStatusReal(a));
  for (int32_t v : {s.Position, s.JudgesPerRepetition, s.PreviousPage, s.NextPage, s.PageSendValue,
                    s.Judge, s.PlannedOrderIndex, s.IdentPosition, s.IdentChoice}) {
    lines.push_back(std::to_string(v));
  }
  // A line break inside the text would shift every later line.
  std::string text = s.StatusText;
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  lines.push_back(text);
  lines.push_back(std::to_string(s.FinishedFlag));
  lines.push_back(std::to_string(s.OrderIndex));
  lines.push_back(Flag(s.SingleRun));
  lines.push_back(Flag(s.ReplayAnswers));
  lines.push_back(std::to_string(s.IdentOrder));
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

StatusRecord DecodeStatusFile(std::string_view text, const std::string& file_name) {
  StatusReader in(text, file_name);
  StatusRecord s;
  s.Running = in.NextFlag();
  s.Held = in.NextFlag();
  s.JournalCreated = in.NextFlag();
  s.pc = in.NextInt();
  for (double& a : s.ArgNumbers) a = in.NextReal();
  for (int32_t* v :
       {&s.Position, &s.JudgesPerRepetition, &s.PreviousPage, &s.NextPage, &s.PageSendValue,
        &s.Judge, &s.PlannedOrderIndex, &s.IdentPosition, &s.IdentChoice}) {
    *v = in.NextInt();
  }
  s.StatusText = in.NextText();
  s.FinishedFlag = in.NextInt();
  s.OrderIndex = in.NextInt();
  s.SingleRun = in.NextFlag();
  s.ReplayAnswers = in.NextFlag();
  s.IdentOrder = in.NextInt();
  return s;
}

// ---- The two-file checkpoint ----

namespace {

std::string Pending(const std::string& path) {
  return path + ".new";
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw VornError("Cannot rename " + from + " to " + to + ": " + std::strerror(errno));
  }
}

std::string Temporary(const std::string& path) {
  return path + ".tmp";
}

// Writes the file whole and syncs it; it is not in place until a rename puts it there.
void WriteSynced(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw VornError("Cannot create " + path + ": " + std::strerror(errno));
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const int saved = errno;
  const bool ok = done == size && platform::FsyncFile(fd);
  ::close(fd);
  if (!ok) throw VornError("Cannot write " + path + ": " + std::strerror(saved));
}

}  // namespace

void RecoverCheckpointPair(const std::string& data_path, const std::string& status_path) {
  const std::string data_new = Pending(data_path);
  const std::string status_new = Pending(status_path);
  if (Exists(status_new)) {
    // Committed: finish the renames that the interrupted save had left.
    if (Exists(data_new)) Rename(data_new, data_path);
    Rename(status_new, status_path);
    platform::FsyncFolder(FolderOf(status_path));
  } else if (Exists(data_new)) {
    // Not committed: the old pair stands.
    ::unlink(data_new.c_str());
  }
  ::unlink(Temporary(status_new).c_str());
}

void WriteCheckpointPair(const std::string& data_path, const std::vector<uint8_t>& data,
                         const std::string& status_path, const std::string& status) {
  RecoverCheckpointPair(data_path, status_path);
  const std::string data_new = Pending(data_path);
  const std::string status_new = Pending(status_path);
  // Neither file needs to be whole before the commit: a save that stops earlier leaves
  // nothing that a restore would read.
  WriteSynced(data_new, data.data(), data.size());
  FaultPoint("checkpoint.data_pending");
  WriteSynced(Temporary(status_new), status.data(), status.size());
  FaultPoint("checkpoint.status_written");
  // The commit: a whole status file appears beside a whole data file.
  Rename(Temporary(status_new), status_new);
  FaultPoint("checkpoint.committed");
  Rename(data_new, data_path);
  FaultPoint("checkpoint.data_renamed");
  Rename(status_new, status_path);
  platform::FsyncFolder(FolderOf(status_path));
}

// ---- Answers journal ----

AnswersJournal::AnswersJournal(std::string journal_name, std::string index_name)
    : journal_name_(std::move(journal_name)), index_name_(std::move(index_name)) {}

AnswersJournal::~AnswersJournal() = default;

bool AnswersJournal::Create() {
  Close();
  std::optional<std::string> index_path = core::ResolveDataFileName(index_name_, true);
  std::optional<std::string> journal_path = core::ResolveDataFileName(journal_name_, true);
  if (!index_path || !journal_path) return false;
  std::array<uint8_t, kJournalIndexBytes> index;
  for (int32_t p = 0; p < kJournalIndexEntries; ++p) PutI32(index.data() + 4 * p, -1);
  if (!platform::WriteFileAtomic(*index_path, index.data(), index.size())) return false;
  FaultPoint("journal.index_created");
  return platform::WriteFileAtomic(*journal_path, std::string_view());
}

bool AnswersJournal::IsOpen() const {
  return journal_ != nullptr;
}

void AnswersJournal::Close() {
  journal_.reset();
  index_.reset();
  pending_.clear();
  writing_ = false;
  page_ = 0;
}

int32_t AnswersJournal::ReadIndexEntry(int32_t page) {
  if (!index_ || page < 1 || page > kJournalIndexEntries) return -1;
  uint8_t bytes[4];
  if (!index_->SetPosition(int64_t(page - 1) * 4) || index_->Read(bytes, 4) != 4) return -1;
  return GetI32(bytes);
}

bool AnswersJournal::BeginBlock(int32_t page) {
  Close();
  if (page < 1 || page > kJournalIndexEntries) {
    throw VornError("Page " + std::to_string(page) + " has no place in the answers index " +
                    index_name_);
  }
  journal_ = std::make_unique<core::txfilestream>(journal_name_, core::kOpenReadWriteExclusive);
  try {
    index_ = std::make_unique<core::txfilestream>(index_name_, core::kOpenReadWriteExclusive);
  } catch (...) {
    journal_.reset();
    throw;
  }
  const int32_t previous = ReadIndexEntry(page);
  int64_t size = journal_->Size();
  if (size > INT32_MAX) {
    Close();
    throw VornError("Answers journal " + journal_name_ + " is full");
  }
  page_ = page;
  block_offset_ = int32_t(size);
  writing_ = true;
  return previous < 0;
}

void AnswersJournal::Write(const uint8_t* bytes, int32_t n) {
  if (!writing_ || n <= 0) return;
  pending_.insert(pending_.end(), bytes, bytes + n);
}

void AnswersJournal::Commit() {
  if (!writing_) {
    Close();
    return;
  }
  const int64_t n = int64_t(pending_.size());
  if (int64_t(block_offset_) + n > INT32_MAX) {
    Close();
    throw VornError("Answers journal " + journal_name_ + " is full");
  }
  bool ok = journal_->SetPosition(block_offset_) &&
            (n == 0 || journal_->Write(pending_.data(), int32_t(n)) == n);
  FaultPoint("journal.block_written");
  ok = ok && journal_->Sync();
  if (!ok) {
    Close();
    throw VornError("Cannot write the answers journal " + journal_name_);
  }
  FaultPoint("journal.block_synced");
  uint8_t entry[4];
  PutI32(entry, block_offset_);
  ok = index_->SetPosition(int64_t(page_ - 1) * 4) && index_->Write(entry, 4) == 4;
  FaultPoint("journal.index_written");
  ok = ok && index_->Sync();
  Close();
  if (!ok) throw VornError("Cannot write the answers index " + index_name_);
}

bool AnswersJournal::BeginReplay(int32_t page) {
  Close();
  try {
    index_ = std::make_unique<core::txfilestream>(index_name_, core::kOpenReadExclusive);
    journal_ = std::make_unique<core::txfilestream>(journal_name_, core::kOpenReadExclusive);
  } catch (const EFOpenError&) {
    Close();
    return false;
  }
  const int32_t offset = ReadIndexEntry(page);
  if (offset < 0 || offset > journal_->Size() || !journal_->SetPosition(offset)) {
    Close();
    return false;
  }
  page_ = page;
  block_offset_ = offset;
  return true;
}

int32_t AnswersJournal::ReadJournalBytes(uint8_t* buffer, int32_t count) {
  if (!journal_ || writing_ || count <= 0) return 0;
  return journal_->Read(buffer, count);
}

}  // namespace vorn::session
