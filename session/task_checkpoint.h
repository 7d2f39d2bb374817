#pragma once
// The session task's checkpoint: the checkpoint file (its two slots, the answers journal
// and its index), the reply block being written into the journal, the replay of a stored
// reply, the side files' lengths a checkpoint commits, and the files of an earlier build
// that a restore takes over. The task hands it what it saves (the status record, the
// data bytes made in DataRoom) and where its files lie (TaskFilePlace); what those bytes
// mean, and the machine they come from, stay with the task.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/checkpoint.h"

namespace vorn::session {

// Where a task's files lie: in the session file's folder, named for the terminal and
// for whether the task is an identification task.
struct TaskFilePlace {
  std::string SessionFileName;
  bool Identification = false;
  int32_t Terminal = 0;

  // The folder of SessionFileName with its separator ("" for a bare name).
  std::string Folder() const;
  // checkpoint.NNN (_checkpoint.NNN) and the files of earlier builds, in Folder().
  std::string Name(TaskFile file) const;
};

// The run's checkpoint as a restore reads it: from the checkpoint file, or from the two
// files of an earlier build.
struct LoadedCheckpoint {
  std::string status;  // the status file's text
  std::vector<uint8_t> data;
  // The committed lengths of the side files (none in a checkpoint of an earlier build).
  std::optional<std::vector<CheckpointRecord::SideFile>> side_files;
  std::string status_name, data_name;  // the names a refusal gives
  bool two_files = false;              // an earlier build's status and data files
  bool block_formats = false;          // the record says how its journal blocks are made
};

class TaskCheckpoint {
 public:
  TaskCheckpoint();
  ~TaskCheckpoint();

  // The checkpoint file at `place`, opened again when the place changed.
  CheckpointFile& File(const TaskFilePlace& place);

  // ---- Save and restore ----
  // The data bytes of a save are made here, in room kept from one save to the next.
  std::vector<uint8_t>& DataRoom() { return data_; }
  // Saves `status` and DataRoom() with the side files' lengths. Once the checkpoint file
  // holds a run taken over from an earlier build, that build's files go.
  // `moving_from`: see CheckpointFile::Save.
  void Save(const TaskFilePlace& place, std::string_view status, CheckpointFile::Sync sync,
            size_t moving_from = SIZE_MAX);
  // The run's checkpoint; nothing when neither the checkpoint file nor an earlier
  // build's status file is there.
  std::optional<LoadedCheckpoint> Load(const TaskFilePlace& place);
  // The saves that succeeded in this process.
  uint64_t Saves() const { return saves_; }
  // A restore accepted `loaded`: the side files are cut back to its lengths (raising,
  // with nothing cut, when one is shorter than committed), and a record that does not
  // say how its journal blocks are made is taken as `assumed`.
  void BeginRestore(const TaskFilePlace& place, const LoadedCheckpoint& loaded,
                    JournalBlockFormat assumed);
  // The restore is done: an earlier build's journal is taken over whole (an unreadable
  // one leaves the run's journal empty), and its files removed at the next save.
  void EndRestore(const TaskFilePlace& place, const LoadedCheckpoint& loaded);

  // ---- Side files ----
  // The reply being processed is about to append an answer to the side file `name` (the
  // session file's name with ".BLB" or ".TXB"). Cuts left by a reply dropped before are
  // made first (raising when one cannot be); the first append of a reply to a file
  // remembers where the file ended, for DropReplyAppends.
  void SideFileAppending(const TaskFilePlace& place, const std::string& name);
  // An answer was appended to the side file `name`, which now ends at `end`, its name on
  // the disk: the next checkpoint records that length.
  void SideFileAppended(const TaskFilePlace& place, const std::string& name, int64_t end);
  // The reply's appends stay: its results row is written and its checkpoint is about to
  // count them (a save counts them too).
  void KeepReplyAppends();
  // The reply failed before its row or a checkpoint counted its appends: they are taken
  // back, the lengths to be recorded and the files themselves, cut back to where they
  // ended before it (a file the reply made is removed), so that the page answered again
  // writes its answers where a run without the failure writes them. Never raises: a cut
  // that fails is made again before the next reply (CutDroppedAppends).
  void DropReplyAppends() noexcept;
  // Makes the cuts a dropped reply could not make; raises when one still cannot be made.
  void CutDroppedAppends();
  // Whether this process has synced the folder of the side file `name` since it may
  // have been made: a later append need not sync it again.
  bool SideFileNamed(const std::string& name) const;

  // ---- Answers journal ----
  // Empties the journal (a new run's).
  void ResetJournal(const TaskFilePlace& place);
  // Begins a new reply block for page p at the end of the journal; true when the page
  // had no stored reply before.
  [[nodiscard]] bool OpenBlock(const TaskFilePlace& place, uint8_t page);
  bool JournalActive() const { return block_page_ != 0; }
  // The reply is complete: its block becomes the page's, saved with the next checkpoint.
  void CloseBlock();
  // The reply failed: the page keeps its earlier block.
  void AbandonBlock();
  // Bytes of the reply block being written (nothing when none is open).
  void WriteJournalBytes(const uint8_t* buffer, int32_t n);
  // A reader of page p's stored reply from its start; nothing when it has none.
  std::unique_ptr<JournalReader> Replay(const TaskFilePlace& place, int32_t page);

 private:
  std::array<std::string, 2> SideFileNames(const TaskFilePlace& place) const;
  // Measured once, then kept as answers are appended.
  void MeasureSideFiles(const TaskFilePlace& place);
  void CutSideFiles(const TaskFilePlace& place,
                    const std::optional<std::vector<CheckpointRecord::SideFile>>& committed);

  std::unique_ptr<CheckpointFile> file_;
  std::string file_name_;            // the name file_ was opened under
  bool restored_two_files_ = false;  // removed once the checkpoint file holds the run
  std::vector<uint8_t> data_;
  uint64_t saves_ = 0;
  std::vector<CheckpointRecord::SideFile> side_files_;
  bool side_files_measured_ = false;
  std::vector<std::string> named_side_files_;  // file names (see SideFileNamed)
  // A side file as the reply being processed found it: its path, the length it had
  // (nothing: the reply made it) and the length the checkpoint counted then.
  struct ReplyAppend {
    std::string name;  // file name, as in side_files_
    std::string path;
    std::optional<uint64_t> length;
    uint64_t counted = 0;
  };
  std::vector<ReplyAppend> reply_appends_;  // the reply's first append to each file
  std::vector<ReplyAppend> cuts_;           // dropped, not yet cut back
  int32_t block_page_ = 0;                  // the page whose reply block is being written (0: none)
  std::vector<uint8_t> block_;
};

}  // namespace vorn::session
