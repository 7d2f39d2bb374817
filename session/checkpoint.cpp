#include "session/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/datafolders.h"
#include "core/log.h"
#include "platform/bytes.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "session/payload.h"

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

// ---- Checksums ----

uint32_t RepeatedPartCrc::Continue(uint32_t crc, std::span<const uint8_t> bytes) {
  static const uLong kJoinPiece = ::crc32_combine_gen(z_off_t(kPieceBytes));
  const size_t n = bytes.size();
  const size_t pieces = n / kPieceBytes;
  const size_t last_pieces = piece_crcs_.size();
  // Piece i's start in bytes of `size`, counted from the anchored end.
  auto start = [this](size_t i, size_t size) {
    return anchor_ == Anchor::kStart ? i * kPieceBytes : size - (i + 1) * kPieceBytes;
  };
  // The bytes of the last save lie at the anchored end of last_, which may be longer: a
  // part that grows or shrinks keeps its pieces where they were, and only the pieces that
  // changed are copied.
  auto kept = [&](size_t i) { return last_.data() + start(i, last_.size()); };
  std::vector<uint32_t> crcs(pieces);
  std::vector<bool> same(pieces, false);
  auto piece = [&](size_t i) {
    const uint8_t* at = bytes.data() + start(i, n);
    if (i < last_pieces && std::memcmp(at, kept(i), kPieceBytes) == 0) {
      crcs[i] = piece_crcs_[i];
      same[i] = true;
    } else {
      crcs[i] = uint32_t(::crc32(0, at, uInt(kPieceBytes)));
    }
    crc = uint32_t(::crc32_combine_op(crc, crcs[i], kJoinPiece));
  };
  const size_t rest = n - pieces * kPieceBytes;  // before the pieces, or after them
  if (anchor_ == Anchor::kStart) {
    for (size_t i = 0; i < pieces; ++i) piece(i);
    crc = uint32_t(::crc32(crc, bytes.data() + pieces * kPieceBytes, uInt(rest)));
  } else {
    crc = uint32_t(::crc32(crc, bytes.data(), uInt(rest)));
    for (size_t i = pieces; i-- > 0;) piece(i);
  }
  if (last_.size() < n) {
    // Room for the longer part, made at its free end: the bytes kept stay at the anchored one.
    std::vector<uint8_t> longer(n);
    if (anchor_ == Anchor::kStart) {
      std::copy(last_.begin(), last_.end(), longer.begin());
    } else {
      std::copy(last_.begin(), last_.end(), longer.end() - std::ptrdiff_t(last_.size()));
    }
    last_ = std::move(longer);
  }
  for (size_t i = 0; i < pieces; ++i) {
    if (!same[i]) std::memcpy(kept(i), bytes.data() + start(i, n), kPieceBytes);
  }
  if (rest > 0) {
    const size_t rest_at = anchor_ == Anchor::kStart ? pieces * kPieceBytes : 0;
    const size_t kept_at = anchor_ == Anchor::kStart ? rest_at : last_.size() - n;
    std::memcpy(last_.data() + kept_at, bytes.data() + rest_at, rest);
  }
  piece_crcs_ = std::move(crcs);
  return crc;
}

// ---- Status file ----

std::string FormatStatusReal(double value) {
  if (std::isnan(value)) return std::string(20, ' ') + "Nan";
  if (std::isinf(value)) return std::string(19, ' ') + (value < 0 ? "-Inf" : "+Inf");
  char text[64];
  // "d.dddddddddddddde+xx", the exponent then widened to 4 digits.
  std::string s(
      text, std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14).ptr);
  size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  char sign = s[e + 1];
  std::string exponent = s.substr(e + 2);
  if (exponent.size() < 4) exponent.insert(0, 4 - exponent.size(), '0');
  if (mantissa[0] != '-') mantissa.insert(mantissa.begin(), ' ');
  return mantissa + "E" + sign + exponent;
}

namespace {

std::string Flag(bool on) {
  return on ? "O" : "N";
}

class StatusReader {
 public:
  StatusReader(std::string_view text, const std::string& file_name) : file_(file_name) {
    while (!text.empty() && lines_.size() < size_t(kStatusLineCount) + 1) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    if (lines_.size() < size_t(kStatusLineCount)) {
      throw VornError(Utf8Text{core::ShownFileName(file_) + ": " + std::to_string(lines_.size()) +
                               " lines instead of " + std::to_string(kStatusLineCount)});
    }
  }

  bool NextFlag() { return Next() == "O"; }
  // A line that an earlier build did not write: false when it is missing.
  bool NextOptionalFlag() { return line_ < int(lines_.size()) && NextFlag(); }
  std::string NextText() { return std::string(Next()); }

  int32_t NextInt() {
    std::string_view s = platform::Trim(Next(), platform::Blanks::kSpacesAndTabs);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("a whole number");
    return v;
  }

  double NextReal() {
    std::string_view s = platform::Trim(Next(), platform::Blanks::kSpacesAndTabs);
    if (s == "Nan" || s == "NAN") return std::nan("");
    if (s == "+Inf" || s == "INF" || s == "+INF") return HUGE_VAL;
    if (s == "-Inf" || s == "-INF") return -HUGE_VAL;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("a real number");
    return v;
  }

 private:
  std::string_view Next() { return lines_[size_t(line_++)]; }
  [[noreturn]] void Bad(const char* expected) const {
    throw VornError(Utf8Text{core::ShownFileName(file_) + ", line " + std::to_string(line_) + ": " +
                             expected + " expected"});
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
  lines.push_back(Flag(s.NewPosition));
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
  s.NewPosition = in.NextOptionalFlag();
  return s;
}

// ---- File names ----

std::string TaskFileName(TaskFile file, bool identification, int32_t terminal) {
  const char* stem = "";
  switch (file) {
    case TaskFile::kCheckpoint:
      stem = identification ? "_checkpoint." : "checkpoint.";
      break;
    case TaskFile::kStatus:
      stem = identification ? "_status." : "status.";
      break;
    case TaskFile::kData:
      stem = identification ? "_data." : "data.";
      break;
    case TaskFile::kAnswersJournal:
      stem = identification ? "id_reponses." : "reponses.";
      break;
    case TaskFile::kAnswersIndex:
      stem = identification ? "id_index." : "index.";
      break;
  }
  // The terminal number in decimal, cut to three characters.
  return stem + std::to_string(terminal).substr(0, 3);
}

std::string PendingFileName(const std::string& name) {
  return name + ".new";
}

// ---- Checkpoints of earlier builds ----

namespace {

// A look the system could not answer raises: taken for a name not there, a committed
// pair would be taken for one left half made, and its data removed.
bool Exists(const std::string& path) {
  struct stat st {};
  if (platform::LookAt(path, st)) return true;
  const int error = errno;
  if (platform::NothingThere(error)) return false;
  throw VornError(Utf8Text{"Cannot read " + core::ShownPath(path) + ": " + std::strerror(error)});
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Rename(const std::string& from, const std::string& to) {
  if (!platform::RenameFile(from, to)) {
    throw VornError(Utf8Text{"Cannot rename " + core::ShownPath(from) + " to " +
                             core::ShownPath(to) + ": " + std::strerror(errno)});
  }
}

}  // namespace

void RecoverCheckpointPair(const std::string& data_path, const std::string& status_path) {
  const std::string data_new = PendingFileName(data_path);
  const std::string status_new = PendingFileName(status_path);
  if (Exists(status_new)) {
    // Committed: finish the renames that the interrupted save had left.
    if (Exists(data_new)) Rename(data_new, data_path);
    Rename(status_new, status_path);
    // A rename the disk loses in a crash is finished again here.
    (void)platform::FsyncFolder(FolderOf(status_path));
  } else if (Exists(data_new)) {
    // Not committed: the old pair stands.
    platform::RemoveFile(data_new);
  }
  platform::RemoveFile(status_new + ".tmp");
}

std::optional<JournalImage> ReadJournalFiles(const std::string& journal_path,
                                             const std::string& index_path) {
  std::vector<uint8_t> index;
  JournalImage image;
  // Files there that cannot be read are told: the answers they hold would be lost.
  auto read = [](const std::string& path, std::vector<uint8_t>& bytes) {
    if (platform::ReadWholeFile(path, bytes)) return true;
    if (errno == ENOENT) return false;
    throw VornError(Utf8Text{"Cannot read " + core::ShownPath(path) + ": " + std::strerror(errno)});
  };
  if (!read(index_path, index) || index.size() != 4 * image.index.size() ||
      !read(journal_path, image.bytes)) {
    return std::nullopt;
  }
  for (size_t p = 0; p < image.index.size(); ++p) image.index[p] = GetI32(&index[4 * p]);
  return image;
}

// ---- Checkpoint records ----

namespace {

constexpr char kFileMagic[8] = {'V', 'o', 'r', 'n', 'C', 'k', 'p', 't'};
constexpr char kSlotMagic[8] = {'V', 'o', 'r', 'n', 'S', 'l', 'o', 't'};
constexpr uint32_t kFormatVersion = 1;
// Slot header: magic, generation (u64), payload length (u32), CRC-32 of the generation,
// the length and the payload (u32).
constexpr size_t kSlotHeaderBytes = 24;
// Room a slot keeps beyond the record that made the file, for the reply blocks.
constexpr int64_t kBlockRoom = int64_t{64} * 1024;
// A new run whose journal would start beyond this makes the file anew without it.
constexpr uint32_t kJournalKeptBytes = 1024 * 1024;
// The journal area grows by zeros written ahead, this much at a time: a save then
// writes into bytes the file already has, and its fdatasync has no size to commit.
constexpr int64_t kAreaStep = int64_t{256} * 1024;

uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    const uInt piece = uInt(std::min<size_t>(n, 1u << 30));
    crc = uint32_t(::crc32(crc, bytes, piece));
    bytes += piece;
    n -= piece;
  }
  return crc;
}

// True when generation `a` was saved after `b`. The counter runs on past its largest
// value to 0, and a save's generation is one more than the newest's: the two slots' stay
// within a few of each other, so the one ahead of the other by less than half the
// counter's range is the newer. Two half a range apart (a made file only) are not
// ordered: the first slot is then taken.
bool NewerGeneration(uint64_t a, uint64_t b) {
  const uint64_t ahead = a - b;
  return ahead != 0 && ahead < (uint64_t{1} << 63);
}

uint32_t RecordCrc(const uint8_t* slot, size_t payload_bytes) {
  uint32_t crc = Crc(uint32_t(::crc32(0, nullptr, 0)), slot + 8, 12);
  return Crc(crc, slot + kSlotHeaderBytes, payload_bytes);
}

// The same, the payload's part up to `moving` and the part from there to `moving_end`
// taken from the parts' CRCs of the last save.
struct RecordCrcParts {
  RepeatedPartCrc* fixed = nullptr;
  RepeatedPartCrc* moving = nullptr;
  size_t moving_start = 0, moving_end = 0;  // in the payload
};

uint32_t RecordCrc(const uint8_t* slot, size_t payload_bytes, const RecordCrcParts& parts) {
  if (!parts.fixed) return RecordCrc(slot, payload_bytes);
  const uint8_t* payload = slot + kSlotHeaderBytes;
  uint32_t crc = Crc(uint32_t(::crc32(0, nullptr, 0)), slot + 8, 12);
  crc = parts.fixed->Continue(crc, {payload, parts.moving_start});
  crc = parts.moving->Continue(
      crc, {payload + parts.moving_start, parts.moving_end - parts.moving_start});
  return Crc(crc, payload + parts.moving_end, payload_bytes - parts.moving_end);
}

// What a record holds, where the caller keeps it.
struct RecordParts {
  uint64_t generation = 0;
  std::string_view status;
  std::span<const uint8_t> data;
  uint32_t journal_base = 0;
  uint32_t journal_end = 0;
  const std::array<int32_t, kJournalIndexEntries>* index = nullptr;
  std::span<const CheckpointRecord::Block> blocks;
  const std::optional<std::vector<CheckpointRecord::SideFile>>* side_files = nullptr;
  const std::optional<std::array<uint8_t, kJournalIndexEntries>>* block_formats = nullptr;
  size_t data_moving_from = SIZE_MAX;  // see CheckpointFile::Save
};

// A slot's bytes into `out`, sized once and written in place: a save makes one every
// page, and `out` keeps its room from one to the next.
void EncodeRecordInto(const RecordParts& r, std::vector<uint8_t>& out,
                      RecordCrcParts crc_parts = {}) {
  size_t size = kSlotHeaderBytes + 4 + r.status.size() + 4 + r.data.size() + 8 +
                4 * size_t(kJournalIndexEntries) + 4;
  for (const CheckpointRecord::Block& b : r.blocks) size += 8 + b.bytes.size();
  // The side files' count comes before the formats even when no side file is kept.
  const std::vector<CheckpointRecord::SideFile> none;
  const bool files_kept = *r.side_files || *r.block_formats;
  const std::vector<CheckpointRecord::SideFile>& files = *r.side_files ? **r.side_files : none;
  if (files_kept) {
    size += 4;
    for (const CheckpointRecord::SideFile& f : files) size += 12 + f.name.size();
  }
  if (*r.block_formats) size += (*r.block_formats)->size();
  out.resize(size);
  uint8_t* at = out.data() + kSlotHeaderBytes;
  auto u32 = [&at](uint32_t v) {
    PutU32(at, v);
    at += 4;
  };
  auto bytes = [&at](const void* p, size_t n) {
    if (n > 0) std::memcpy(at, p, n);
    at += n;
  };
  u32(uint32_t(r.status.size()));
  bytes(r.status.data(), r.status.size());
  u32(uint32_t(r.data.size()));
  const size_t data_start = size_t(at - (out.data() + kSlotHeaderBytes));
  bytes(r.data.data(), r.data.size());
  crc_parts.moving_start = data_start + std::min(r.data_moving_from, r.data.size());
  crc_parts.moving_end = data_start + r.data.size();
  u32(r.journal_base);
  u32(r.journal_end);
  for (int32_t entry : *r.index) u32(uint32_t(entry));
  u32(uint32_t(r.blocks.size()));
  for (const CheckpointRecord::Block& b : r.blocks) {
    u32(b.offset);
    u32(uint32_t(b.bytes.size()));
    bytes(b.bytes.data(), b.bytes.size());
  }
  if (files_kept) {
    u32(uint32_t(files.size()));
    for (const CheckpointRecord::SideFile& f : files) {
      u32(uint32_t(f.name.size()));
      bytes(f.name.data(), f.name.size());
      u32(uint32_t(f.length));
      u32(uint32_t(f.length >> 32));
    }
  }
  if (*r.block_formats) bytes((*r.block_formats)->data(), (*r.block_formats)->size());
  uint8_t* head = out.data();
  std::memcpy(head, kSlotMagic, 8);
  PutU64(head + 8, r.generation);
  const size_t payload = size - kSlotHeaderBytes;
  PutU32(head + 16, uint32_t(payload));
  PutU32(head + 20, RecordCrc(head, payload, crc_parts));
}

}  // namespace

std::vector<uint8_t> EncodeCheckpointRecord(const CheckpointRecord& r) {
  std::vector<uint8_t> slot;
  EncodeRecordInto({r.generation, r.status, r.data, r.journal_base, r.journal_end, &r.index,
                    r.blocks, &r.side_files, &r.block_formats},
                   slot);
  return slot;
}

std::optional<CheckpointRecord> DecodeCheckpointRecord(std::span<const uint8_t> slot) {
  if (slot.size() < kSlotHeaderBytes || std::memcmp(slot.data(), kSlotMagic, 8) != 0) {
    return std::nullopt;
  }
  const uint32_t payload = GetU32(slot.data() + 16);
  if (payload > slot.size() - kSlotHeaderBytes ||
      RecordCrc(slot.data(), payload) != GetU32(slot.data() + 20)) {
    return std::nullopt;
  }
  CheckpointRecord r;
  r.generation = GetU64(slot.data() + 8);
  PayloadReader in(slot.subspan(kSlotHeaderBytes, payload));
  uint32_t n = 0;
  const uint8_t* p = nullptr;
  if (!in.U32(n) || !in.Bytes(n, p)) return std::nullopt;
  r.status.assign(reinterpret_cast<const char*>(p), n);
  if (!in.U32(n) || !in.Bytes(n, p)) return std::nullopt;
  r.data.assign(p, p + n);
  if (!in.U32(r.journal_base) || !in.U32(r.journal_end)) return std::nullopt;
  for (int32_t& entry : r.index) {
    uint32_t v = 0;
    if (!in.U32(v)) return std::nullopt;
    entry = int32_t(v);
  }
  uint32_t blocks = 0;
  if (!in.U32(blocks)) return std::nullopt;
  for (uint32_t k = 0; k < blocks; ++k) {
    CheckpointRecord::Block b;
    if (!in.U32(b.offset) || !in.U32(n) || !in.Bytes(n, p)) return std::nullopt;
    b.bytes.assign(p, p + n);
    r.blocks.push_back(std::move(b));
  }
  // Records of earlier builds end here.
  if (!in.AtEnd()) {
    uint32_t files = 0;
    if (!in.U32(files)) return std::nullopt;
    r.side_files.emplace();
    for (uint32_t k = 0; k < files; ++k) {
      CheckpointRecord::SideFile f;
      uint32_t low = 0, high = 0;
      if (!in.U32(n) || !in.Bytes(n, p) || !in.U32(low) || !in.U32(high)) return std::nullopt;
      f.name.assign(reinterpret_cast<const char*>(p), n);
      f.length = uint64_t(high) << 32 | low;
      r.side_files->push_back(std::move(f));
    }
  }
  // Records of the builds that kept the side files but not the blocks' formats end here.
  if (!in.AtEnd()) {
    if (!in.Bytes(kJournalIndexEntries, p)) return std::nullopt;
    r.block_formats.emplace();
    std::copy(p, p + kJournalIndexEntries, r.block_formats->begin());
  }
  if (!in.AtEnd()) return std::nullopt;
  // The journal's pieces lie within its extent.
  if (r.journal_base > r.journal_end) return std::nullopt;
  for (int32_t entry : r.index) {
    if (entry < -1 || (entry >= 0 && uint32_t(entry) > r.journal_end - r.journal_base)) {
      return std::nullopt;
    }
  }
  for (const CheckpointRecord::Block& b : r.blocks) {
    if (b.offset < r.journal_base || b.offset > r.journal_end ||
        b.bytes.size() > r.journal_end - b.offset) {
      return std::nullopt;
    }
  }
  return r;
}

// ---- The checkpoint file ----

namespace {

int64_t RoundUp(int64_t n, int64_t unit) {
  return (n + unit - 1) / unit * unit;
}

std::array<int32_t, kJournalIndexEntries> EmptyIndex() {
  std::array<int32_t, kJournalIndexEntries> index;
  index.fill(-1);
  return index;
}

}  // namespace

CheckpointFile::CheckpointFile(std::string path) : path_(std::move(path)) {
  index_ = EmptyIndex();
  formats_.fill(uint8_t(kJournalBlockFormat));
}

CheckpointFile::~CheckpointFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool CheckpointFile::Exists() const {
  return session::Exists(path_);
}

int64_t CheckpointFile::SlotStart(int slot) const {
  return kCheckpointHeaderBytes + slot * slot_size_;
}

void CheckpointFile::WriteAt(int64_t at, const uint8_t* bytes, size_t n, const char* what) {
  if (!platform::WriteAllAt(fd_, bytes, n, at)) {
    throw VornError(Utf8Text{std::string("Cannot write ") + what + " of " + core::ShownPath(path_) +
                             ": " + std::strerror(errno)});
  }
}

// `count` bytes of the open file at `offset`; false when the file ends before them. A
// read the system refused raises: taken for a short file, it would have the checkpoint
// made anew over what the file holds.
bool CheckpointFile::ReadOrTell(void* buffer, size_t count, int64_t offset) const {
  if (platform::ReadAllAt(fd_, buffer, count, offset)) return true;
  if (errno != 0)
    throw VornError(
        Utf8Text{"Cannot read " + core::ShownPath(path_) + ": " + std::strerror(errno)});
  return false;
}

// Opens the file and reads its header; false (nothing open) when there is no file or
// its header is not one of ours. A file there that cannot be opened or read raises.
bool CheckpointFile::OpenExisting() {
  if (fd_ >= 0) ::close(fd_);
  place_stamp_ = platform::FolderEntriesStamp(FolderOf(path_));
  fd_ = platform::OpenFile(path_, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    if (errno == ENOENT) return false;
    throw VornError(
        Utf8Text{"Cannot open " + core::ShownPath(path_) + ": " + std::strerror(errno)});
  }
  uint8_t header[20];
  bool whole = false;
  try {
    whole = ReadOrTell(header, sizeof header, 0);
  } catch (const VornError&) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  if (!whole || std::memcmp(header, kFileMagic, 8) != 0 || GetU32(header + 8) != kFormatVersion ||
      GetU32(header + 12) % 4096 != 0 || GetU32(header + 12) == 0 ||
      Crc(uint32_t(::crc32(0, nullptr, 0)), header, 16) != GetU32(header + 16)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  slot_size_ = GetU32(header + 12);
  // Taken for 0, a size the system could not tell would have the file's room made again
  // with zeros over its slots.
  struct stat st {};
  if (!platform::LookAtOpen(fd_, st)) {
    const int failure = errno;
    ::close(fd_);
    fd_ = -1;
    throw VornError(
        Utf8Text{"Cannot read " + core::ShownPath(path_) + ": " + std::strerror(failure)});
  }
  file_size_ = int64_t(st.st_size);
  return true;
}

// Makes the file at least `end` bytes long, with zeros, a step at a time.
void CheckpointFile::EnsureRoom(int64_t end) {
  if (end <= file_size_) return;
  const int64_t target = RoundUp(end, kAreaStep);
  static const std::vector<uint8_t> zeros(size_t{64} * 1024, 0);
  for (int64_t at = file_size_; at < target;) {
    const size_t n = size_t(std::min<int64_t>(target - at, int64_t(zeros.size())));
    WriteAt(at, zeros.data(), n, "the answers journal");
    at += int64_t(n);
  }
  file_size_ = target;
}

// Reads both slots: which hold whole records, the newest of them into `newest` and the
// blocks of every whole record back into the journal area.
void CheckpointFile::ReadSlots(std::optional<CheckpointRecord>* newest) {
  std::vector<CheckpointRecord> whole;
  slots_ = {};
  synced_slot_ = -1;
  std::vector<uint8_t> bytes(static_cast<size_t>(slot_size_));
  for (int s = 0; s < 2; ++s) {
    if (!ReadOrTell(bytes.data(), bytes.size(), SlotStart(s))) continue;
    std::optional<CheckpointRecord> r = DecodeCheckpointRecord(bytes);
    if (!r) continue;
    slots_[size_t(s)] = {true, r->generation};
    if (synced_slot_ < 0 || NewerGeneration(r->generation, whole.back().generation)) {
      synced_slot_ = s;
      whole.push_back(std::move(*r));  // the newest last
    } else {
      whole.insert(whole.begin(), std::move(*r));
    }
  }
  generation_ = whole.empty() ? 0 : whole.back().generation;
  for (const CheckpointRecord& r : whole) {
    for (const CheckpointRecord::Block& b : r.blocks) {
      WriteAt(AreaStart() + b.offset, b.bytes.data(), b.bytes.size(), "the answers journal");
    }
  }
  // The newest record may not have been synced by the process that wrote it, nor the
  // blocks written back: the next save writes over the other slot only once they are on
  // the disk.
  if (!whole.empty() && !platform::SyncFileData(fd_)) {
    throw VornError(
        Utf8Text{"Cannot write " + core::ShownPath(path_) + ": " + std::strerror(errno)});
  }
  if (newest && !whole.empty()) *newest = std::move(whole.back());
  if (!newest && !whole.empty()) {
    journal_base_ = journal_end_ = whole.back().journal_end;
  }
}

std::optional<CheckpointRecord> CheckpointFile::Load() {
  opened_ = true;
  index_ = EmptyIndex();
  unsynced_blocks_.clear();
  memory_area_.reset();
  journal_base_ = journal_end_ = 0;
  if (!OpenExisting()) {
    if (Exists()) {
      throw VornError(Utf8Text{"Cannot resume the session: " + core::ShownPath(path_) +
                               " is not a checkpoint file"});
    }
    memory_area_.emplace();
    return std::nullopt;
  }
  std::optional<CheckpointRecord> newest;
  ReadSlots(&newest);
  struct stat st {};
  if (newest && !platform::LookAtOpen(fd_, st)) {
    throw VornError(
        Utf8Text{"Cannot read " + core::ShownPath(path_) + ": " + std::strerror(errno)});
  }
  if (!newest || st.st_size - AreaStart() < int64_t(newest->journal_end)) {
    throw VornError(Utf8Text{"Cannot resume the session: " + core::ShownPath(path_) +
                             " holds no whole checkpoint"});
  }
  journal_base_ = newest->journal_base;
  journal_end_ = newest->journal_end;
  index_ = newest->index;
  if (newest->block_formats) {
    formats_ = *newest->block_formats;
  } else {
    AssumeBlockFormat(JournalBlockFormat::kReplyBytes);
  }
  return newest;
}

void CheckpointFile::Open() {
  if (opened_) return;
  // Open once it could be read: a failure is told, and the next call tries again.
  if (!OpenExisting()) {
    memory_area_.emplace();
    opened_ = true;
    return;
  }
  // A task that did not restore starts after whatever the file holds.
  ReadSlots(nullptr);
  if (synced_slot_ < 0) memory_area_.emplace();
  opened_ = true;
}

void CheckpointFile::ResetJournal() {
  Open();
  index_ = EmptyIndex();
  formats_.fill(uint8_t(kJournalBlockFormat));
  unsynced_blocks_.clear();
  if (!memory_area_ && journal_end_ > kJournalKeptBytes) memory_area_.emplace();
  if (memory_area_) {
    memory_area_->clear();
    journal_base_ = journal_end_ = 0;
  } else {
    journal_base_ = journal_end_;
  }
}

void CheckpointFile::ImportJournal(const JournalImage& image) {
  Open();
  memory_area_ = image.bytes;
  journal_base_ = 0;
  journal_end_ = uint32_t(std::min<size_t>(image.bytes.size(), INT32_MAX));
  index_ = image.index;
  AssumeBlockFormat(JournalBlockFormat::kReplyBytes);
  unsynced_blocks_.clear();
}

int32_t CheckpointFile::IndexEntry(int32_t page) {
  Open();
  if (page < 1 || page > kJournalIndexEntries) return -1;
  return index_[size_t(page - 1)];
}

JournalBlockFormat CheckpointFile::BlockFormat(int32_t page) {
  Open();
  if (page < 1 || page > kJournalIndexEntries) return kJournalBlockFormat;
  return JournalBlockFormat(formats_[size_t(page - 1)]);
}

int64_t CheckpointFile::JournalSize() {
  Open();
  return int64_t(journal_end_) - journal_base_;
}

void CheckpointFile::AppendBlock(int32_t page, std::span<const uint8_t> bytes) {
  Open();
  if (page < 1 || page > kJournalIndexEntries) {
    throw VornError(Utf8Text{"Page " + std::to_string(page) +
                             " has no place in the answers index of " + path_});
  }
  const int64_t offset = int64_t(journal_end_) - journal_base_;
  if (int64_t(journal_end_) + int64_t(bytes.size()) > INT32_MAX) {
    throw VornError(Utf8Text{"The answers journal of " + core::ShownPath(path_) + " is full"});
  }
  if (memory_area_) {
    memory_area_->insert(memory_area_->end(), bytes.begin(), bytes.end());
  } else {
    EnsureRoom(AreaStart() + int64_t(journal_end_) + int64_t(bytes.size()));
    WriteAt(AreaStart() + journal_end_, bytes.data(), bytes.size(), "the answers journal");
    FaultPoint("journal.block_appended");
    unsynced_blocks_.push_back({journal_end_, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  journal_end_ += uint32_t(bytes.size());
  index_[size_t(page - 1)] = int32_t(offset);
  formats_[size_t(page - 1)] = uint8_t(kJournalBlockFormat);
}

int32_t CheckpointFile::ReadJournal(int64_t offset, uint8_t* buffer, int32_t count) {
  Open();
  const int64_t size = int64_t(journal_end_) - journal_base_;
  if (offset < 0 || count <= 0 || offset >= size) return 0;
  const int32_t n = int32_t(std::min<int64_t>(count, size - offset));
  if (memory_area_) {
    std::memcpy(buffer, memory_area_->data() + offset, size_t(n));
    return n;
  }
  return ReadOrTell(buffer, size_t(n), AreaStart() + journal_base_ + offset) ? n : 0;
}

std::vector<uint8_t> CheckpointFile::AreaBytes() {
  if (memory_area_) return *memory_area_;
  std::vector<uint8_t> bytes(journal_end_ - journal_base_);
  if (!bytes.empty() &&
      !platform::ReadAllAt(fd_, bytes.data(), bytes.size(), AreaStart() + journal_base_)) {
    throw VornError(Utf8Text{"Cannot read the answers journal of " + core::ShownPath(path_)});
  }
  return bytes;
}

// The file made anew around `record`: written whole beside it, synced, renamed over,
// the folder synced. The run's journal moves to the start of the new journal area.
void CheckpointFile::Make(CheckpointRecord record) {
  std::vector<uint8_t> area = AreaBytes();
  record.journal_base = 0;
  record.journal_end = uint32_t(area.size());
  record.blocks.clear();  // the whole file is synced
  const std::vector<uint8_t> slot = EncodeCheckpointRecord(record);
  const int64_t slot_size = RoundUp(int64_t(slot.size()) + kBlockRoom, 4096);
  if (slot_size > UINT32_MAX / 2)
    throw VornError(Utf8Text{"The checkpoint of " + core::ShownPath(path_) + " is too large"});
  std::vector<uint8_t> file(size_t(kCheckpointHeaderBytes + 2 * slot_size), 0);
  std::memcpy(file.data(), kFileMagic, 8);
  PutU32(file.data() + 8, kFormatVersion);
  PutU32(file.data() + 12, uint32_t(slot_size));
  PutU32(file.data() + 16, Crc(uint32_t(::crc32(0, nullptr, 0)), file.data(), 16));
  std::memcpy(file.data() + kCheckpointHeaderBytes, slot.data(), slot.size());
  file.insert(file.end(), area.begin(), area.end());
  file.resize(size_t(RoundUp(int64_t(file.size()) + 1, kAreaStep)), 0);  // room ahead
  std::string error;
  if (!platform::WriteFileAtomic(path_, file.data(), file.size(), &error, 0600)) {
    throw VornError(Utf8Text{error});
  }
  FaultPoint("checkpoint.file_made");
  if (!OpenExisting()) {
    throw VornError(
        Utf8Text{"Cannot open " + core::ShownPath(path_) + " again: " + std::strerror(errno)});
  }
  slots_ = {};
  slots_[0] = {true, record.generation};
  synced_slot_ = 0;
  generation_ = record.generation;
  journal_base_ = 0;
  journal_end_ = record.journal_end;
  unsynced_blocks_.clear();
  memory_area_.reset();
}

// True while the path still names the file that is open.
bool CheckpointFile::StillInPlace() const {
  if (fd_ < 0) return false;
  const std::optional<uint64_t> stamp = platform::FolderEntriesStamp(FolderOf(path_));
  if (stamp && stamp == place_stamp_) return true;  // no name in the folder has changed
  struct stat on_disk {
  }, open{};
  const bool in_place = ::stat(path_.c_str(), &on_disk) == 0 && ::fstat(fd_, &open) == 0 &&
                        on_disk.st_dev == open.st_dev && on_disk.st_ino == open.st_ino;
  if (in_place) place_stamp_ = stamp;
  return in_place;
}

void CheckpointFile::Save(std::string_view status, std::span<const uint8_t> data, Sync sync,
                          size_t moving_from) {
  Open();
  const uint64_t generation = generation_ + 1;
  const std::optional<std::array<uint8_t, kJournalIndexEntries>> formats = formats_;
  auto make = [&] {
    CheckpointRecord record;
    record.generation = generation;
    record.status.assign(status);
    record.data.assign(data.begin(), data.end());
    record.journal_base = journal_base_;
    record.journal_end = journal_end_;
    record.index = index_;
    record.blocks = unsynced_blocks_;
    record.side_files = side_files_;
    record.block_formats = formats;
    Make(std::move(record));
  };
  if (memory_area_ || !StillInPlace()) return make();
  std::vector<uint8_t>& slot = slot_bytes_;
  EncodeRecordInto({generation, status, data, journal_base_, journal_end_, &index_,
                    unsynced_blocks_, &side_files_, &formats, moving_from},
                   slot, {&fixed_crc_, &moving_crc_});
  if (int64_t(slot.size()) > slot_size_) return make();
  // Never the slot of the newest synced record: a save that stops half-way leaves it.
  const int target = synced_slot_ == 0 ? 1 : 0;
  const size_t half = slot.size() / 2;
  slots_[size_t(target)] = {};
  WriteAt(SlotStart(target), slot.data(), half, "a checkpoint");
  FaultPoint("checkpoint.slot_half_written");
  WriteAt(SlotStart(target) + int64_t(half), slot.data() + half, slot.size() - half,
          "a checkpoint");
  slots_[size_t(target)] = {true, generation};
  generation_ = generation;
  FaultPoint("checkpoint.slot_written");
  if (sync == Sync::kLater) return;
  if (!platform::SyncFileData(fd_)) {
    throw VornError(
        Utf8Text{"Cannot write " + core::ShownPath(path_) + ": " + std::strerror(errno)});
  }
  synced_slot_ = target;
  unsynced_blocks_.clear();
}

int64_t CheckpointFile::BlockEndAfter(int64_t offset) {
  Open();
  int64_t end = int64_t(journal_end_) - journal_base_;
  for (int32_t entry : index_) {
    if (entry > offset && entry < end) end = entry;
  }
  return end;
}

namespace {

// What a replay reads at a time past its block (a block longer than its place, a reply
// that ends early).
constexpr int64_t kReplayStretch = int64_t{64} * 1024;

}  // namespace

bool JournalReader::Fill() {
  offset_ += int64_t(read_.size());
  int64_t n = kReplayStretch;
  if (first_) n = std::clamp<int64_t>(file_.BlockEndAfter(offset_) - offset_, 1, kReplayStretch);
  first_ = false;
  read_.resize(size_t(n));
  read_.resize(size_t(std::max(file_.ReadJournal(offset_, read_.data(), int32_t(n)), 0)));
  taken_ = 0;
  return !read_.empty();
}

int32_t JournalReader::ReadJournalBytes(uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    if (taken_ == read_.size() && !Fill()) break;
    const size_t n = std::min(size_t(count - done), read_.size() - taken_);
    std::memcpy(buffer + done, read_.data() + taken_, n);
    taken_ += n;
    done += int32_t(n);
  }
  return done;
}

}  // namespace vorn::session
