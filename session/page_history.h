#pragma once
// The PAGE and SYNC statements of the run in progress, newest last, that "Previous page"
// goes back through. Each is kept with the code address of its call and an image of the
// task's memory as it stood when the statement began (the task makes and reads the
// images: value array, registers, variables, DYNAMIC blocks). Going back puts the image
// of the statement before the newest one back and runs that statement again: it shows
// its own page whatever its argument was made of (a literal, a variable, an expression),
// and the code after it runs as it ran the first time, so the next PAGE shows the page
// the panelist went back from.
//
// The newest image is kept whole; each older one as the bytes in which it differs from
// the next newer one, which between two pages is little.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "session/payload.h"

namespace vorn::session {

// Statements kept: going back further than this many pages finds the oldest one.
constexpr size_t kPageHistoryDepth = 250;

// How an image differs from another one: its size and the runs of bytes that differ.
struct ImageDelta {
  uint32_t size = 0;
  struct Run {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Run> runs;
};
// What turns `from` into `to`.
ImageDelta DiffImages(std::span<const uint8_t> from, std::span<const uint8_t> to);
// `image` turned by `delta` (made from an image of the same bytes).
void ApplyDelta(const ImageDelta& delta, std::vector<uint8_t>& image);

// A checkpoint's data bytes end with the history of Encode, followed by its length
// (uint32) and "VornBack". Where that history begins in `data` (data.size() when it ends
// with none).
size_t CheckpointHistoryStart(std::span<const uint8_t> data);
// The history's bytes with that ending added.
void AppendCheckpointHistory(std::vector<uint8_t>& data, std::span<const uint8_t> history);

class PageHistory {
 public:
  struct Statement {
    int32_t pc = 0;              // the statement's CALL_BUILTIN
    std::vector<uint8_t> image;  // the task's memory when the statement began
  };

  // A statement began: it becomes the newest (the oldest goes past kPageHistoryDepth).
  void Push(Statement statement);
  // The newest statement, again (its page is sent once more); nothing when none is kept.
  std::optional<Statement> Newest() const;
  std::optional<int32_t> NewestPc() const {
    return newest_ ? std::optional<int32_t>(newest_->pc) : std::nullopt;
  }
  // Going back: the newest statement is dropped and the one before it, which becomes the
  // newest, is given. With a single statement kept (nothing before it) that statement is
  // given again; with none, nothing.
  std::optional<Statement> Back();
  void Clear();
  size_t Size() const { return newest_ ? older_.size() + 1 : 0; }

  // The history as a checkpoint keeps it. `keep` turns each image into what a later
  // process can use (what does not outlive this one removed); the newest is then stored
  // as its difference from `base`, the task's memory saved beside it (turned the same
  // way).
  std::vector<uint8_t> Encode(std::span<const uint8_t> base,
                              const std::function<void(std::vector<uint8_t>&)>& keep) const;
  // Takes Encode's bytes back against the same base. False, with the history left empty,
  // when they do not hold together or an image is not `image_size` bytes.
  bool Decode(std::span<const uint8_t> bytes, std::span<const uint8_t> base, size_t image_size);

 private:
  struct Older {
    int32_t pc = 0;
    ImageDelta delta;  // turns the next newer image into this one
  };
  std::optional<Statement> newest_;
  std::deque<Older> older_;  // oldest first
  // Encode's work that depends on the history alone, kept until the history changes:
  // the newest image turned by `keep`, and the encoded older statements.
  struct Encoded {
    std::vector<uint8_t> kept_newest;
    PayloadWriter older;
  };
  mutable std::optional<Encoded> encoded_;
};

}  // namespace vorn::session
