// Fuzz target over checkpoint records and files: the input is one slot's bytes. A
// record that is read is written back byte for byte; with its checksum made right the
// payload's structure alone decides. Then a file is made of a header, the input as its
// two slots (the second a little changed) and as its journal area: a restore of it
// takes a whole record or refuses the file, and a save after it is what the next
// restore reads.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "session/checkpoint.h"
#include "support/tempdir.h"

namespace {

using namespace vorn::session;

constexpr size_t kSlotHeader = 24;
constexpr size_t kSlotSize = 4096;

void ReadBack(const std::vector<uint8_t>& slot) {
  std::optional<CheckpointRecord> r = DecodeCheckpointRecord(slot);
  if (!r) return;
  const std::vector<uint8_t> again = EncodeCheckpointRecord(*r);
  if (again.size() > slot.size() || !std::equal(again.begin(), again.end(), slot.begin())) {
    std::abort();
  }
}

void MendChecksum(std::vector<uint8_t>& slot) {
  if (slot.size() < kSlotHeader) return;
  const uint32_t length =
      uint32_t(std::min<size_t>(vorn::GetU32(slot.data() + 16), slot.size() - kSlotHeader));
  vorn::PutU32(slot.data() + 16, length);
  uint32_t crc = uint32_t(::crc32(0, slot.data() + 8, 12));
  crc = uint32_t(::crc32(crc, slot.data() + kSlotHeader, length));
  vorn::PutU32(slot.data() + 20, crc);
}

void FileOf(const std::vector<uint8_t>& slot) {
  static vorn::testkit::TempDir dir;
  const std::string path = dir.File("checkpoint.0");
  std::vector<uint8_t> file(kCheckpointHeaderBytes + 2 * kSlotSize, 0);
  std::memcpy(file.data(), "VornCkpt", 8);
  vorn::PutU32(file.data() + 8, 1);
  vorn::PutU32(file.data() + 12, kSlotSize);
  vorn::PutU32(file.data() + 16, uint32_t(::crc32(0, file.data(), 16)));
  const size_t n = std::min(slot.size(), kSlotSize);
  std::copy_n(slot.begin(), n, file.begin() + kCheckpointHeaderBytes);
  std::copy_n(slot.begin(), n, file.begin() + kCheckpointHeaderBytes + kSlotSize);
  if (n > kSlotHeader) file[kCheckpointHeaderBytes + kSlotSize + 8] ^= 1;  // its generation
  file.insert(file.end(), slot.begin(), slot.end());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

  CheckpointFile checkpoint(path);
  std::optional<CheckpointRecord> record;
  try {
    record = checkpoint.Load();
  } catch (const vorn::VornError&) {
    return;  // no whole record
  }
  if (!record) std::abort();
  for (int p = 1; p <= kJournalIndexEntries; ++p) {
    uint8_t bytes[16];
    const int32_t offset = checkpoint.IndexEntry(p);
    if (checkpoint.ReadJournal(offset, bytes, sizeof bytes) < 0) std::abort();
  }
  checkpoint.AppendBlock(1, std::vector<uint8_t>{1, 2, 3});
  try {
    checkpoint.Save("saved", record->data, CheckpointFile::Sync::kNow);
  } catch (const vorn::VornError&) {
    return;  // a record that no file can hold
  }
  CheckpointFile again(path);
  std::optional<CheckpointRecord> saved = again.Load();
  if (!saved || saved->status != "saved" || saved->data != record->data) std::abort();
  uint8_t block[3] = {};
  if (again.ReadJournal(again.IndexEntry(1), block, 3) != 3 || block[2] != 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> slot(data, data + size);
  ReadBack(slot);
  MendChecksum(slot);
  ReadBack(slot);
  FileOf(slot);
  return 0;
}
