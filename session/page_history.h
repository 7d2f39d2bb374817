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
// the next newer one, which between two pages is little. An older statement is encoded
// once, when a newer one is pushed over it, in the form a checkpoint stores it: a page
// adds or drops one entry, and a checkpoint copies the entries as they are.
#include <cstddef>
#include <cstdint>
#include <deque>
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

// A checkpoint's data bytes may end with sections of their own, each followed by its
// length (uint32) and its 8-character name, the last one written last.
constexpr char kHistorySection[8] = {'V', 'o', 'r', 'n', 'B', 'a', 'c', 'k'};
constexpr char kMachineSection[8] = {'V', 'o', 'r', 'n', 'M', 'a', 'c', 'h'};
// Where the section `name` that ends `data` begins, or nothing when `data` does not end
// with one.
std::optional<size_t> CheckpointSectionStart(std::span<const uint8_t> data, const char* name);
// The size of `data` without the sections that end it.
size_t CheckpointDataSize(std::span<const uint8_t> data);
// `section` appended to `data` with its length and name.
void AppendCheckpointSection(std::vector<uint8_t>& data, std::span<const uint8_t> section,
                             const char* name);
// The bytes of `data` from `start` on made a section: its length and name appended.
void EndCheckpointSection(std::vector<uint8_t>& data, size_t start, const char* name);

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
  // The newest statement's memory replaced by `image` (what its page sender set that the
  // statement keeps when its page is sent again).
  void ReplaceNewestImage(std::vector<uint8_t> image);
  void Clear();
  size_t Size() const { return newest_ ? older_.size() + 1 : 0; }
  // The newest statement's memory was made by the process that saved the checkpoint this
  // history was decoded from: what names things of that process (object handles) names
  // nothing here.
  bool NewestFromEarlierProcess() const { return newest_ && Size() <= from_earlier_process_; }

  // The history as a checkpoint keeps it: the count, the newest statement as its
  // difference from `base` (the task's memory saved beside it), then the older ones,
  // newest first, each as its difference from the next newer one.
  std::vector<uint8_t> Encode(std::span<const uint8_t> base) const;
  // The same bytes appended to `out` (`base` may lie in it); gives where in `out` the
  // older statements begin (a page adds or drops one before them, the rest move along).
  size_t EncodeTo(std::vector<uint8_t>& out, std::span<const uint8_t> base) const;
  // Takes Encode's bytes back against the same base. False, with the history left empty,
  // when they do not hold together or an image is shorter than `least_image_size`.
  bool Decode(std::span<const uint8_t> bytes, std::span<const uint8_t> base,
              size_t least_image_size);

 private:
  struct Older {
    int32_t pc = 0;
    // The statement's pc and its image's difference from the next newer image, as
    // Encode writes them.
    std::vector<uint8_t> encoded;
  };
  std::optional<Statement> newest_;
  std::deque<Older> older_;          // oldest first
  size_t from_earlier_process_ = 0;  // the oldest statements Decode gave
};

}  // namespace vorn::session
