/*
 * Saves a run's checkpoint, reads it back, and keeps the session's .BLB and .TXB side files at the
 * lengths that checkpoint records. Load, BeginRestore and EndRestore run in that order on a
 * resume; Save then writes the state, and after a run taken over from the two-file form it also
 * removes those files. During a reply, SideFileAppending and SideFileAppended bracket each append,
 * and KeepReplyAppends or DropReplyAppends settles them. The reply's own bytes gather in memory
 * between OpenBlock and CloseBlock, and reach the journal only on CloseBlock.
 */
#include "session/task_checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/files.h"

namespace vorn::session {

namespace {

// Turns a failed resolution into an exception, so callers hold a usable path. When the resolver
// gives no reason, the message names the file instead.
std::string ResolvedPath(const std::string& name) {
  std::string error;
  std::optional<std::string> path = core::ResolveDataFileName(name, true, &error);
  if (!path)
    throw VornError(
        Utf8Text{error.empty() ? "Cannot place the file " + core::ShownFileName(name) : error});
  return *path;
}

// The file name of a path (either slash).
std::string FileNamePart(const std::string& name) {
  const size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

}  // namespace

// The separator stays on the result, so a file name can be appended directly: "data/run.ses" gives
// "data/", and "run.ses" gives an empty string.
std::string TaskFilePlace::Folder() const {
  size_t separator = SessionFileName.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : SessionFileName.substr(0, separator + 1);
}

std::string TaskFilePlace::Name(TaskFile file) const {
  return Folder() + TaskFileName(file, Identification, Terminal);
}

TaskCheckpoint::TaskCheckpoint() = default;
TaskCheckpoint::~TaskCheckpoint() = default;

// The open file is kept while the unresolved name stays the same. A changed name replaces the
// object, so a reference returned earlier must not be used after a call with another place. If
// opening throws, the former file and its name both stay as they were.
CheckpointFile& TaskCheckpoint::File(const TaskFilePlace& place) {
  const std::string name = place.Name(TaskFile::kCheckpoint);
  if (!file_ || name != file_name_) {
    file_ = std::make_unique<CheckpointFile>(ResolvedPath(name));
    file_name_ = name;
  }
  return *file_;
}

// ---- Save and restore ----

void TaskCheckpoint::Save(const TaskFilePlace& place, std::string_view status,
                          CheckpointFile::Sync sync, size_t moving_from) {
  // Lengths are measured before anything is written, so a side file that cannot be examined stops
  // the save while the former checkpoint still stands.
  MeasureSideFiles(place);
  CheckpointFile& file = File(place);
  file.SetSideFiles(side_files_);
  file.Save(status, data_, sync, moving_from);
  ++saves_;
  // The checkpoint counts the appends made since the last one: none can be taken back.
  reply_appends_.clear();
  if (restored_two_files_) {
    // The checkpoint file now holds the run: the files of the earlier build go.
    restored_two_files_ = false;
    for (TaskFile earlier :
         {TaskFile::kStatus, TaskFile::kData, TaskFile::kAnswersJournal, TaskFile::kAnswersIndex}) {
      platform::RemoveFile(ResolvedPath(place.Name(earlier)));
    }
  }
}

std::optional<LoadedCheckpoint> TaskCheckpoint::Load(const TaskFilePlace& place) {
  CheckpointFile& file = File(place);
  LoadedCheckpoint loaded;
  loaded.status_name = place.Name(TaskFile::kCheckpoint);
  loaded.data_name = loaded.status_name;
  // A record in the checkpoint file wins; the status and data pair is looked at only when there is
  // none.
  if (std::optional<CheckpointRecord> record = file.Load()) {
    loaded.status = std::move(record->status);
    loaded.data = std::move(record->data);
    loaded.side_files = std::move(record->side_files);
    loaded.block_formats = record->block_formats.has_value();
    return loaded;
  }
  // A run paused by an earlier build.
  loaded.status_name = place.Name(TaskFile::kStatus);
  loaded.data_name = place.Name(TaskFile::kData);
  const std::string status_path = ResolvedPath(loaded.status_name);
  const std::string data_path = ResolvedPath(loaded.data_name);
  RecoverCheckpointPair(data_path, status_path);
  // A missing status file means there is no run to resume. Once it has been read, a missing data
  // file is an error, because half a pair cannot be restored.
  if (!platform::ReadWholeFile(status_path, loaded.status)) {
    if (errno == ENOENT) return std::nullopt;
    throw VornError(
        Utf8Text{"Cannot resume the session: " + core::ShownFileName(loaded.status_name) +
                 " cannot be read: " + std::strerror(errno)});
  }
  DecodeStatusFile(loaded.status, loaded.status_name);
  if (!platform::ReadWholeFile(data_path, loaded.data)) {
    throw VornError(Utf8Text{"Cannot resume the session: " + core::ShownFileName(loaded.data_name) +
                             " cannot be read: " + std::strerror(errno)});
  }
  loaded.two_files = true;
  return loaded;
}

void TaskCheckpoint::BeginRestore(const TaskFilePlace& place, const LoadedCheckpoint& loaded,
                                  JournalBlockFormat assumed) {
  CutSideFiles(place, loaded.side_files);
  // A run from the two-file form has no record here to which a format could apply; its journal
  // comes in through EndRestore.
  if (!loaded.two_files && !loaded.block_formats) File(place).AssumeBlockFormat(assumed);
}

void TaskCheckpoint::EndRestore(const TaskFilePlace& place, const LoadedCheckpoint& loaded) {
  if (!loaded.two_files) return;
  std::optional<JournalImage> journal =
      ReadJournalFiles(ResolvedPath(place.Name(TaskFile::kAnswersJournal)),
                       ResolvedPath(place.Name(TaskFile::kAnswersIndex)));
  if (journal) File(place).ImportJournal(*journal);
  // Set even when no journal could be read, so the next successful Save removes the earlier files
  // either way. Until then they remain the copy to resume from.
  restored_two_files_ = true;
}

// ---- Side files ----

std::array<std::string, 2> TaskCheckpoint::SideFileNames(const TaskFilePlace& place) const {
  const std::string base = core::StripExtension(place.SessionFileName);
  return {base + ".BLB", base + ".TXB"};
}

// Afterwards side_files_ has an entry for both names, with length 0 for a file that is missing or
// not a regular file. The flag is set last, so a measurement that throws is started afresh by the
// next call.
void TaskCheckpoint::MeasureSideFiles(const TaskFilePlace& place) {
  if (side_files_measured_) return;
  side_files_.clear();
  for (const std::string& name : SideFileNames(place)) {
    struct stat st {};
    std::optional<std::string> path = core::ResolveDataFileName(name, false);
    const bool there = path && platform::LookAt(*path, st);
    // A length the system would not tell is never counted as none: a resume cuts a side
    // file back to its count.
    if (const int error = errno; !there && !platform::NothingThere(error)) {
      throw VornError(Utf8Text{"Cannot record the answers of " + core::ShownFileName(name) + ": " +
                               std::strerror(error)});
    }
    side_files_.push_back(
        {FileNamePart(name), there && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0});
  }
  side_files_measured_ = true;
}

// The given end replaces the recorded length instead of being added to it, so the result is right
// even if the measurement made here already saw the new bytes.
void TaskCheckpoint::SideFileAppended(const TaskFilePlace& place, const std::string& name,
                                      int64_t end) {
  MeasureSideFiles(place);
  for (CheckpointRecord::SideFile& f : side_files_) {
    if (f.name == FileNamePart(name)) f.length = uint64_t(end);
  }
  if (!SideFileNamed(name)) named_side_files_.push_back(FileNamePart(name));
}

// Pending cuts come first; otherwise the length remembered here would include bytes of a dropped
// reply. Only the first append to a file is noted: if it held 500 bytes and the reply adds 40 and
// then 60, the note stays at 500 and a drop cuts back to that.
void TaskCheckpoint::SideFileAppending(const TaskFilePlace& place, const std::string& name) {
  CutDroppedAppends();
  MeasureSideFiles(place);
  const std::string file = FileNamePart(name);
  for (const ReplyAppend& a : reply_appends_) {
    if (a.name == file) return;
  }
  ReplyAppend a;
  a.name = file;
  a.path = ResolvedPath(name);
  struct stat st {};
  if (platform::LookAt(a.path, st)) {
    // Left unset when the file does not exist, which tells CutDroppedAppends to remove the file
    // instead of shortening it.
    a.length = uint64_t(st.st_size);
  } else if (const int error = errno; !platform::NothingThere(error)) {
    throw VornError(Utf8Text{"Cannot write the answers of " + core::ShownFileName(name) + ": " +
                             std::strerror(error)});
  }
  for (const CheckpointRecord::SideFile& f : side_files_) {
    if (f.name == file) a.counted = f.length;
  }
  reply_appends_.push_back(std::move(a));
}

void TaskCheckpoint::KeepReplyAppends() {
  reply_appends_.clear();
}

void TaskCheckpoint::DropReplyAppends() noexcept {
  for (ReplyAppend& a : reply_appends_) {
    // The recorded lengths go back before any file is touched, so the next checkpoint does not
    // count the dropped answers even when a cut fails.
    for (CheckpointRecord::SideFile& f : side_files_) {
      if (f.name == a.name) f.length = a.counted;
    }
    cuts_.push_back(std::move(a));
  }
  reply_appends_.clear();
  try {
    CutDroppedAppends();
  } catch (const std::exception& e) {
    // Made again before the next reply, which fails, and is told, while it cannot be.
    core::WriteDebugLogUtf8(MessageUtf8(e));
  }
}

void TaskCheckpoint::CutDroppedAppends() {
  // An entry leaves the queue only after its cut is done. An exception therefore keeps that entry
  // and those behind it for the next call.
  while (!cuts_.empty()) {
    const ReplyAppend& a = cuts_.front();
    if (!a.length) {
      // The reply made the file: it goes, and a file made again has its name synced.
      if (!platform::RemoveFile(a.path) && errno != ENOENT) {
        throw VornError(
            Utf8Text{"Cannot remove " + core::ShownPath(a.path) +
                     ", which holds only answers of a failed reply: " + std::strerror(errno)});
      }
      std::erase(named_side_files_, a.name);
    } else {
      const int fd = platform::OpenFile(a.path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st {};
      // A file already at or below the remembered length needs no cut, so repeating the step does
      // no harm.
      const bool cut =
          fd >= 0 && platform::LookAtOpen(fd, st) &&
          (uint64_t(st.st_size) <= *a.length ||
           (platform::TruncateFile(fd, int64_t(*a.length)) && platform::FsyncFile(fd)));
      // Copied before close, which may change errno.
      const int error = errno;
      if (fd >= 0) ::close(fd);
      // A file that has since disappeared has nothing left to cut and counts as done.
      if (!cut && !(fd < 0 && error == ENOENT)) {
        throw VornError(Utf8Text{"Cannot cut " + core::ShownPath(a.path) + " back to the " +
                                 std::to_string(*a.length) +
                                 " bytes it held before a failed reply: " + std::strerror(error)});
      }
    }
    cuts_.erase(cuts_.begin());
  }
}

bool TaskCheckpoint::SideFileNamed(const std::string& name) const {
  return std::find(named_side_files_.begin(), named_side_files_.end(), FileNamePart(name)) !=
         named_side_files_.end();
}

// Works in two passes: the first checks each recorded file and collects the cuts, the second makes
// them. With a count of 800, a file of 800 bytes is left alone, one of 900 is cut to 800, and one
// of 740 refuses the resume.
void TaskCheckpoint::CutSideFiles(
    const TaskFilePlace& place,
    const std::optional<std::vector<CheckpointRecord::SideFile>>& committed) {
  // Measured again at the next save.
  side_files_measured_ = false;
  // What was noted about names and appends belongs to the state before the restore; a cut kept
  // from then could shorten a file the restored run relies on.
  named_side_files_.clear();
  reply_appends_.clear();
  cuts_.clear();
  // A checkpoint of an earlier build carries no lengths: its side files stay as they are.
  if (!committed) return;
  const std::string folder = place.Folder();
  const std::array<std::string, 2> own = SideFileNames(place);
  // Every file is looked at before one is cut: a refused resume changes none.
  std::vector<std::pair<std::string, const CheckpointRecord::SideFile*>> cuts;
  for (const CheckpointRecord::SideFile& f : *committed) {
    // Only this session's own side files, whatever the file says.
    if (std::find(own.begin(), own.end(), folder + f.name) == own.end()) continue;
    std::optional<std::string> path = core::ResolveDataFileName(folder + f.name, false);
    struct stat st {};
    const bool there = path && platform::LookAt(*path, st);
    if (const int error = errno; !there && !platform::NothingThere(error)) {
      throw VornError(Utf8Text{"Cannot resume the session: " +
                               core::ShownFileName(folder + f.name) + ": " + std::strerror(error)});
    }
    if (!there || uint64_t(st.st_size) < f.length) {
      // An append and its name are on the disk before a checkpoint counts them: a file
      // shorter than its count lost answers the results row points into, and the run
      // cannot give them back by going on.
      if (f.length == 0) continue;
      throw VornError(Utf8Text{
          "Cannot resume the session: " + core::ShownFileName(folder + f.name) +
          (there ? " holds " + std::to_string(st.st_size) + " bytes" : std::string(" is missing")) +
          " where its checkpoint counts " + std::to_string(f.length) +
          ": answers recorded in it are lost"});
    }
    if (uint64_t(st.st_size) > f.length) cuts.emplace_back(*path, &f);
  }
  for (const auto& [path, f] : cuts) {
    const int fd = platform::OpenFile(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool cut =
        fd >= 0 && platform::TruncateFile(fd, int64_t(f->length)) && platform::FsyncFile(fd);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // A file missing at this point is an error, unlike in CutDroppedAppends, since the first pass
    // found it longer than its count.
    if (!cut) {
      throw VornError(
          Utf8Text{"Cannot resume the session: " + core::ShownFileName(folder + f->name) +
                   " cannot be cut back to its checkpoint: " + std::strerror(error)});
    }
  }
}

// ---- Answers journal ----

void TaskCheckpoint::ResetJournal(const TaskFilePlace& place) {
  File(place).ResetJournal();
}

// The page must lie between 1 and kJournalIndexEntries; a refused page leaves the block state
// unchanged. Bytes of a block still open are discarded. The index is only read here, so the page's
// earlier reply stays in place until CloseBlock.
bool TaskCheckpoint::OpenBlock(const TaskFilePlace& place, uint8_t page) {
  CheckpointFile& file = File(place);
  if (page < 1 || page > kJournalIndexEntries) {
    throw VornError(Utf8Text{"Page " + std::to_string(page) +
                             " has no place in the answers index of " +
                             core::ShownPath(file.Path())});
  }
  block_page_ = page;
  block_.clear();
  return file.IndexEntry(page) < 0;
}

// Does nothing when no block is open. The page is cleared before the append, so if that throws, no
// block is left open and later bytes are ignored.
void TaskCheckpoint::CloseBlock() {
  if (block_page_ == 0) return;
  const int32_t page = block_page_;
  block_page_ = 0;
  // A block is begun on the open file (OpenBlock).
  file_->AppendBlock(page, block_);
  block_.clear();
}

void TaskCheckpoint::AbandonBlock() {
  block_page_ = 0;
  block_.clear();
}

// Bytes arriving outside a block are dropped, so callers need not check JournalActive first. A
// count of zero or less adds nothing.
void TaskCheckpoint::WriteJournalBytes(const uint8_t* buffer, int32_t n) {
  if (block_page_ != 0 && n > 0) block_.insert(block_.end(), buffer, buffer + n);
}

std::unique_ptr<JournalReader> TaskCheckpoint::Replay(const TaskFilePlace& place, int32_t page) {
  CheckpointFile& file = File(place);
  const int32_t offset = file.IndexEntry(page);
  // A negative entry means the page has no stored reply, and an offset beyond the journal's end is
  // treated the same way.
  if (offset < 0 || offset > file.JournalSize()) return nullptr;
  return std::make_unique<JournalReader>(file, offset, file.BlockFormat(page));
}

}  // namespace vorn::session
