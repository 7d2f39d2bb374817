/*
 * Keeps a stack of memory images as one whole image and a chain of binary differences, and writes
 * that chain into checkpoint bytes. DiffImages finds the changed runs, PutDelta lays them out and
 * ApplyEncodedDelta rebuilds an image from them. An older entry can be decoded only against the
 * image directly newer than it, so Back, ReplaceNewestImage and Decode start at the newest end and
 * go one step at a time. The section helpers frame blocks at the end of a checkpoint's data, which
 * are found by reading backwards from its last bytes.
 */
#include "session/page_history.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "session/payload.h"

namespace vorn::session {

namespace {

// Equal bytes shorter than this between two differing ones stay inside one run: a run's
// head costs 8 bytes.
constexpr size_t kJoinGap = 16;
// Equal stretches are skipped this many bytes at a time.
constexpr size_t kSkipStride = 64;

void PutDelta(PayloadWriter& out, const ImageDelta& delta) {
  out.U32(delta.size);
  out.U32(uint32_t(delta.runs.size()));
  for (const ImageDelta::Run& run : delta.runs) {
    out.U32(run.offset);
    out.U32(uint32_t(run.bytes.size()));
    out.Bytes(run.bytes.data(), run.bytes.size());
  }
}

// Reads a delta of PutDelta and turns `image` by it; false when the bytes do not hold
// together.
bool ApplyEncodedDelta(PayloadReader& in, std::vector<uint8_t>& image) {
  // On false, `image` may already be resized and partly overwritten, so the callers hand in a copy
  // and drop it.
  uint32_t size = 0, runs = 0;
  if (!in.U32(size) || !in.U32(runs)) return false;
  // A shorter size cuts the image. A longer one adds zeros, which the tail run made by DiffImages
  // then covers.
  image.resize(size);
  for (uint32_t k = 0; k < runs; ++k) {
    uint32_t offset = 0, length = 0;
    const uint8_t* bytes = nullptr;
    // offset > size is tested before size - offset is formed, which would otherwise wrap. With
    // size 100 and offset 90, length 10 fits and length 11 fails.
    if (!in.U32(offset) || !in.U32(length) || !in.Bytes(length, bytes) || offset > size ||
        length > size - offset) {
      return false;
    }
    std::memcpy(image.data() + offset, bytes, length);
  }
  return true;
}

std::vector<uint8_t> EncodeOlder(int32_t pc, const ImageDelta& delta) {
  PayloadWriter out;
  out.U32(uint32_t(pc));
  PutDelta(out, delta);
  return std::move(out.bytes);
}

}  // namespace

std::optional<size_t> CheckpointSectionStart(std::span<const uint8_t> data, const char* name) {
  // The trailer is 4 bytes of length, then 8 of name, compared without a terminator. With 100
  // bytes of data and a length of 30, the section begins at 100 - 12 - 30 = 58.
  if (data.size() < 12 || std::memcmp(data.data() + data.size() - 8, name, 8) != 0) {
    return std::nullopt;
  }
  const uint32_t length = GetU32(data.data() + data.size() - 12);
  if (length > data.size() - 12) return std::nullopt;
  return data.size() - 12 - length;
}

size_t CheckpointDataSize(std::span<const uint8_t> data) {
  // Each name is tried once, in this order, so both sections are stripped only when the history
  // section was written after the machine section.
  for (const char* name : {kHistorySection, kMachineSection}) {
    if (std::optional<size_t> at = CheckpointSectionStart(data, name)) {
      data = data.first(*at);
    }
  }
  return data.size();
}

// `section` must not lie in `data`, since the insert may move the bytes it is copying from.
void AppendCheckpointSection(std::vector<uint8_t>& data, std::span<const uint8_t> section,
                             const char* name) {
  const size_t at = data.size();
  data.insert(data.end(), section.begin(), section.end());
  EndCheckpointSection(data, at, name);
}

void EndCheckpointSection(std::vector<uint8_t>& data, size_t start, const char* name) {
  const size_t end = data.size();
  data.resize(end + 12);
  PutU32(data.data() + end, uint32_t(end - start));
  std::memcpy(data.data() + end + 4, name, 8);
}

ImageDelta DiffImages(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  ImageDelta delta;
  delta.size = uint32_t(to.size());
  const size_t common = std::min(from.size(), to.size());
  size_t i = 0;
  while (i < common) {
    // Most of two images between pages is equal: whole stretches are compared first.
    while (i + kSkipStride <= common && std::memcmp(&from[i], &to[i], kSkipStride) == 0) {
      i += kSkipStride;
    }
    // Skipping whole strides can land exactly on the end: two equal 128-byte images take i to 64,
    // then 128, where from[i] no longer exists.
    if (i >= common) break;
    if (from[i] == to[i]) {
      ++i;
      continue;
    }
    // The run goes on until kJoinGap equal bytes follow its last differing one.
    size_t end = i + 1;
    // Each new difference moves `end` and restarts the gap. After a difference at offset 0, one at
    // 16 (15 equal bytes between) joins the run; one at 17 starts its own.
    for (size_t j = end; j < common && j - end < kJoinGap; ++j) {
      if (from[j] != to[j]) end = j + 1;
    }
    delta.runs.push_back({uint32_t(i), std::vector<uint8_t>(to.begin() + std::ptrdiff_t(i),
                                                            to.begin() + std::ptrdiff_t(end))});
    i = end;
  }
  // Bytes past the end of `from` have nothing to be compared with and go out as one run. When `to`
  // is the shorter one, delta.size alone does the cutting.
  if (to.size() > common) {
    delta.runs.push_back(
        {uint32_t(common), std::vector<uint8_t>(to.begin() + std::ptrdiff_t(common), to.end())});
  }
  return delta;
}

// Unlike ApplyEncodedDelta this checks no ranges: each run must lie within delta.size, as those of
// DiffImages do.
void ApplyDelta(const ImageDelta& delta, std::vector<uint8_t>& image) {
  image.resize(delta.size);
  for (const ImageDelta::Run& run : delta.runs) {
    std::copy(run.bytes.begin(), run.bytes.end(), image.begin() + std::ptrdiff_t(run.offset));
  }
}

void PageHistory::Push(Statement statement) {
  if (newest_) {
    // The difference runs from the new image back to the old one, so it has to be made before
    // newest_ is overwritten.
    older_.push_back(
        {newest_->pc, EncodeOlder(newest_->pc, DiffImages(statement.image, newest_->image))});
    // older_ holds at most 249 entries, which with newest_ makes 250. Dropping the front breaks no
    // chain, because no other entry is decoded against the oldest image.
    if (older_.size() >= kPageHistoryDepth) {
      older_.pop_front();
      if (from_earlier_process_ > 0) --from_earlier_process_;
    }
  }
  newest_ = std::move(statement);
}

void PageHistory::ReplaceNewestImage(std::vector<uint8_t> image) {
  if (!newest_) return;
  if (!older_.empty()) {
    // The statement before it is kept as its difference from this image: made again.
    PayloadReader in(older_.back().encoded);
    uint32_t pc = 0;
    std::vector<uint8_t> before = newest_->image;
    // Only this one entry depends on the newest image. Those before it build on `before`, whose
    // bytes stay the same, so they need no new encoding.
    if (!in.U32(pc) || !ApplyEncodedDelta(in, before)) return;
    older_.back().encoded = EncodeOlder(int32_t(pc), DiffImages(image, before));
  }
  newest_->image = std::move(image);
}

std::optional<PageHistory::Statement> PageHistory::Newest() const {
  return newest_;
}

std::optional<PageHistory::Statement> PageHistory::Back() {
  if (!newest_) return std::nullopt;
  if (!older_.empty()) {
    PayloadReader in(older_.back().encoded);
    uint32_t pc = 0;
    std::vector<uint8_t> image = newest_->image;
    // Encoded here, so whole.
    if (!in.U32(pc) || !ApplyEncodedDelta(in, image)) return std::nullopt;
    // The rebuilt image is the one the next older entry was encoded against, so the chain still
    // holds once this entry is popped.
    newest_ = Statement{int32_t(pc), std::move(image)};
    older_.pop_back();
  }
  return newest_;
}

void PageHistory::Clear() {
  newest_.reset();
  older_.clear();
  from_earlier_process_ = 0;
}

std::vector<uint8_t> PageHistory::Encode(std::span<const uint8_t> base) const {
  std::vector<uint8_t> bytes;
  EncodeTo(bytes, base);
  return bytes;
}

size_t PageHistory::EncodeTo(std::vector<uint8_t>& out, std::span<const uint8_t> base) const {
  PayloadWriter head;
  head.U32(uint32_t(Size()));
  if (newest_) {
    head.U32(uint32_t(newest_->pc));
    PutDelta(head, DiffImages(base, newest_->image));
  }
  // `base` is not looked at again: it may lie in `out`, which grows from here on.
  size_t total = out.size() + head.bytes.size();
  for (const Older& older : older_) total += older.encoded.size();
  out.reserve(total);
  out.insert(out.end(), head.bytes.begin(), head.bytes.end());
  const size_t older_start = out.size();
  // Newest first, so that a reader can rebuild each image from the one it has just made.
  for (auto older = older_.rbegin(); older != older_.rend(); ++older) {
    out.insert(out.end(), older->encoded.begin(), older->encoded.end());
  }
  return older_start;
}

bool PageHistory::Decode(std::span<const uint8_t> bytes, std::span<const uint8_t> base,
                         size_t least_image_size) {
  // Cleared up front, and filled from a local history only at the end, so every failing return
  // leaves this one empty.
  Clear();
  PayloadReader in(bytes);
  uint32_t count = 0;
  if (!in.U32(count) || count > kPageHistoryDepth) return false;
  PageHistory history;
  std::vector<uint8_t> image(base.begin(), base.end());
  std::vector<Older> older;  // newest first
  for (uint32_t k = 0; k < count; ++k) {
    const size_t start = in.Position();
    uint32_t pc = 0;
    // `image` is carried from round to round: the first delta applies to `base`, each later one to
    // the statement just decoded.
    if (!in.U32(pc) || !ApplyEncodedDelta(in, image) || image.size() < least_image_size) {
      return false;
    }
    if (k == 0) {
      history.newest_ = Statement{int32_t(pc), image};
    } else {
      // An older statement is kept as it is stored: against the next newer image.
      older.push_back(
          {int32_t(pc), std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(start),
                                             bytes.begin() + std::ptrdiff_t(in.Position()))});
    }
  }
  if (!in.AtEnd()) return false;
  history.older_.assign(std::make_move_iterator(older.rbegin()),
                        std::make_move_iterator(older.rend()));
  history.from_earlier_process_ = count;
  *this = std::move(history);
  return true;
}

}  // namespace vorn::session
