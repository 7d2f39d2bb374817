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

void PutDelta(PayloadWriter& out, const ImageDelta& delta) {
  out.U32(delta.size);
  out.U32(uint32_t(delta.runs.size()));
  for (const ImageDelta::Run& run : delta.runs) {
    out.U32(run.offset);
    out.U32(uint32_t(run.bytes.size()));
    out.Bytes(run.bytes.data(), run.bytes.size());
  }
}

bool ReadDelta(PayloadReader& in, ImageDelta& delta) {
  uint32_t runs = 0;
  if (!in.U32(delta.size) || !in.U32(runs)) return false;
  delta.runs.clear();
  for (uint32_t k = 0; k < runs; ++k) {
    ImageDelta::Run run;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!in.U32(run.offset) || !in.U32(length) || !in.Bytes(length, bytes) ||
        run.offset > delta.size || length > delta.size - run.offset) {
      return false;
    }
    run.bytes.assign(bytes, bytes + length);
    delta.runs.push_back(std::move(run));
  }
  return true;
}

constexpr char kHistoryMagic[8] = {'V', 'o', 'r', 'n', 'B', 'a', 'c', 'k'};

}  // namespace

size_t CheckpointHistoryStart(std::span<const uint8_t> data) {
  if (data.size() < 12 || std::memcmp(data.data() + data.size() - 8, kHistoryMagic, 8) != 0) {
    return data.size();
  }
  const uint32_t length = GetU32(data.data() + data.size() - 12);
  return length <= data.size() - 12 ? data.size() - 12 - length : data.size();
}

void AppendCheckpointHistory(std::vector<uint8_t>& data, std::span<const uint8_t> history) {
  PayloadWriter w;
  w.bytes = std::move(data);
  w.Bytes(history.data(), history.size());
  w.U32(uint32_t(history.size()));
  w.Bytes(kHistoryMagic, 8);
  data = std::move(w.bytes);
}

ImageDelta DiffImages(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  ImageDelta delta;
  delta.size = uint32_t(to.size());
  const size_t common = std::min(from.size(), to.size());
  size_t i = 0;
  while (i < common) {
    if (from[i] == to[i]) {
      ++i;
      continue;
    }
    // The run goes on until kJoinGap equal bytes follow its last differing one.
    size_t end = i + 1;
    for (size_t j = end; j < common && j - end < kJoinGap; ++j) {
      if (from[j] != to[j]) end = j + 1;
    }
    delta.runs.push_back({uint32_t(i), std::vector<uint8_t>(to.begin() + std::ptrdiff_t(i),
                                                            to.begin() + std::ptrdiff_t(end))});
    i = end;
  }
  if (to.size() > common) {
    delta.runs.push_back(
        {uint32_t(common), std::vector<uint8_t>(to.begin() + std::ptrdiff_t(common), to.end())});
  }
  return delta;
}

void ApplyDelta(const ImageDelta& delta, std::vector<uint8_t>& image) {
  image.resize(delta.size);
  for (const ImageDelta::Run& run : delta.runs) {
    std::copy(run.bytes.begin(), run.bytes.end(), image.begin() + std::ptrdiff_t(run.offset));
  }
}

void PageHistory::Push(Statement statement) {
  encoded_.reset();
  if (newest_) {
    older_.push_back({newest_->pc, DiffImages(statement.image, newest_->image)});
    if (older_.size() >= kPageHistoryDepth) older_.pop_front();
  }
  newest_ = std::move(statement);
}

std::optional<PageHistory::Statement> PageHistory::Newest() const {
  return newest_;
}

std::optional<PageHistory::Statement> PageHistory::Back() {
  if (!newest_) return std::nullopt;
  if (!older_.empty()) {
    encoded_.reset();
    ApplyDelta(older_.back().delta, newest_->image);
    newest_->pc = older_.back().pc;
    older_.pop_back();
  }
  return newest_;
}

void PageHistory::Clear() {
  encoded_.reset();
  newest_.reset();
  older_.clear();
}

std::vector<uint8_t> PageHistory::Encode(
    std::span<const uint8_t> base, const std::function<void(std::vector<uint8_t>&)>& keep) const {
  PayloadWriter out;
  out.U32(uint32_t(Size()));
  if (!newest_) return std::move(out.bytes);
  if (!encoded_) {
    Encoded e;
    std::vector<uint8_t> image = newest_->image;
    e.kept_newest = image;
    keep(e.kept_newest);
    std::vector<uint8_t> kept_newer = e.kept_newest;
    for (auto older = older_.rbegin(); older != older_.rend(); ++older) {
      ApplyDelta(older->delta, image);
      std::vector<uint8_t> kept = image;
      keep(kept);
      e.older.U32(uint32_t(older->pc));
      PutDelta(e.older, DiffImages(kept_newer, kept));
      kept_newer = std::move(kept);
    }
    encoded_ = std::move(e);
  }
  out.U32(uint32_t(newest_->pc));
  PutDelta(out, DiffImages(base, encoded_->kept_newest));
  out.Bytes(encoded_->older.bytes.data(), encoded_->older.bytes.size());
  return std::move(out.bytes);
}

bool PageHistory::Decode(std::span<const uint8_t> bytes, std::span<const uint8_t> base,
                         size_t image_size) {
  Clear();
  PayloadReader in(bytes);
  uint32_t count = 0;
  if (!in.U32(count) || count > kPageHistoryDepth) return false;
  PageHistory history;
  std::vector<uint8_t> image(base.begin(), base.end());
  std::vector<Older> older;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t pc = 0;
    ImageDelta delta;
    if (!in.U32(pc) || !ReadDelta(in, delta) || delta.size != image_size) return false;
    ApplyDelta(delta, image);
    if (k == 0) {
      history.newest_ = Statement{int32_t(pc), image};
    } else {
      older.push_back({int32_t(pc), std::move(delta)});
    }
  }
  if (!in.AtEnd()) return false;
  // Read newest first; kept oldest first.
  history.older_.assign(std::make_move_iterator(older.rbegin()),
                        std::make_move_iterator(older.rend()));
  *this = std::move(history);
  return true;
}

}  // namespace vorn::session
