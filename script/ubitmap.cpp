#include "script/ubitmap.h"

#include <algorithm>
#include <fstream>

#include "platform/bytes.h"
#include "platform/files.h"

namespace vorn::script {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

bool KnownDepth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The bytes of a bitmap's rows, 0 when the size cannot be a bitmap in memory.
size_t ImageSize(uint32_t bits, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > 0x7FFFFFF || height > 0x7FFFFFF) return 0;
  const int64_t size = int64_t(BytesPerScanLine(int32_t(bits * width))) * height;
  return size > 0 && size <= (int64_t(1) << 31) ? size_t(size) : 0;
}

}  // namespace

int32_t BytesPerScanLine(int32_t bits) {
  return int32_t((int64_t(bits) + 31) / 32 * 4);
}

bool SaveBitmapFile(const std::string& path, const DeviceBitmap* bitmap) {
  if (!bitmap) return false;
  const uint32_t bits = uint32_t(bitmap->Planes) * bitmap->BitsPerPixel;
  // The colour table the file header counts: none at 24 bits, else 2^bits entries,
  // the shift taken modulo 32 as the platform's shift does (32 bits: one entry).
  const size_t table_size = bits == 24 ? 0 : size_t(4) << (bits % 32);
  const size_t image_size = ImageSize(bits, bitmap->Width, bitmap->Height);
  const bool readable = bitmap->Planes == 1 && KnownDepth(bits) && image_size > 0 &&
                        bitmap->Rows.size() >= image_size;
  if (!readable) {
    // The file is made (or emptied) before the rows are read; the call fails either way.
    (void)platform::WriteFileAtomic(path, std::string_view());
    return false;
  }
  std::vector<uint8_t> out(kFileHeaderSize + kInfoHeaderSize + table_size + 4 + image_size, 0);
  uint8_t* p = out.data();
  PutU16(p, 19778);  // "BM"
  PutU32(p + 2, uint32_t(table_size + 58 + image_size));
  PutU32(p + 10, uint32_t(table_size + 58));
  uint8_t* info = p + kFileHeaderSize;
  PutU32(info, kInfoHeaderSize);
  PutI32(info + 4, bitmap->Width);
  PutI32(info + 8, bitmap->Height);
  PutU16(info + 12, 1);
  PutU16(info + 14, uint16_t(bits));
  PutU32(info + 16, 0);
  PutU32(info + 20, uint32_t(image_size));
  // The row read fills the colour table of a palette bitmap; the rest stays 0.
  std::copy_n(bitmap->ColorTable.begin(), std::min(bitmap->ColorTable.size(), table_size),
              info + kInfoHeaderSize);
  std::copy_n(bitmap->Rows.begin(), image_size, info + kInfoHeaderSize + table_size + 4);
  return platform::WriteFileAtomic(path, out.data(), out.size());
}

std::unique_ptr<DeviceBitmap> LoadDibFromStream(std::istream& stream, int16_t& width,
                                                int16_t& height, int32_t offset) {
  try {
    if (offset < 0) return nullptr;
    stream.seekg(0, std::ios::end);
    const int64_t size = int64_t(stream.tellg());
    if (!stream || size < int64_t(offset) + 13) return nullptr;
    uint8_t file_header[kFileHeaderSize];
    stream.seekg(offset);
    if (!stream.read(reinterpret_cast<char*>(file_header), kFileHeaderSize)) return nullptr;
    const uint32_t n = GetU32(file_header + 2);
    const uint32_t rows_at_in_file = GetU32(file_header + 10);
    if (size < int64_t(offset) + int64_t(n)) return nullptr;
    // n bytes from right after the file header; the part the stream does not hold
    // stays 0.
    std::vector<uint8_t> block(n, 0);
    stream.read(reinterpret_cast<char*>(block.data()), std::streamsize(n));
    stream.clear();
    if (block.size() < kInfoHeaderSize || GetU32(block.data()) != kInfoHeaderSize) return nullptr;
    const int32_t info_width = GetI32(block.data() + 4);
    const int32_t info_height = GetI32(block.data() + 8);
    width = int16_t(uint16_t(uint32_t(info_width)));
    height = int16_t(uint16_t(uint32_t(info_height)));
    const uint16_t planes = GetU16(block.data() + 12);
    const uint16_t bits = GetU16(block.data() + 14);
    const uint32_t compression = GetU32(block.data() + 16);
    const uint32_t colors_used = GetU32(block.data() + 32);
    // Only what the header and block really hold becomes a bitmap: a header that
    // points outside the block fails instead of reading beyond it.
    if (planes != 1 || !KnownDepth(bits) || compression != 0 || info_height == INT32_MIN) {
      return nullptr;
    }
    const int32_t rows = info_height < 0 ? -info_height : info_height;
    const size_t image_size = ImageSize(bits, info_width, rows);
    if (image_size == 0 || rows_at_in_file < kFileHeaderSize) return nullptr;
    const size_t rows_at = rows_at_in_file - kFileHeaderSize;
    if (rows_at > block.size() || block.size() - rows_at < image_size) return nullptr;

    auto bitmap = std::make_unique<DeviceBitmap>();
    bitmap->Width = info_width;
    bitmap->Height = rows;
    bitmap->BitsPerPixel = bits;
    if (bits <= 8) {
      const size_t full = size_t(1) << bits;
      const size_t entries = colors_used == 0 || colors_used > full ? full : colors_used;
      const size_t table_end = kInfoHeaderSize + 4 * entries;
      if (table_end > block.size()) return nullptr;
      bitmap->ColorTable.assign(block.begin() + kInfoHeaderSize,
                                block.begin() + ptrdiff_t(table_end));
    }
    const size_t line = size_t(BytesPerScanLine(int32_t(bits) * info_width));
    bitmap->Rows.resize(image_size);
    for (int32_t r = 0; r < rows; ++r) {
      // A negative height stores the top row first.
      const size_t from = rows_at + line * size_t(info_height < 0 ? rows - 1 - r : r);
      std::copy_n(block.begin() + ptrdiff_t(from), line,
                  bitmap->Rows.begin() + ptrdiff_t(line * size_t(r)));
    }
    return bitmap;
  } catch (...) {
    // A stream that fails, or a block too large to hold: the bitmap is not shown, as
    // with any other unreadable file.
    return nullptr;
  }
}

std::unique_ptr<DeviceBitmap> LoadDibFromFile(const std::string& path, int16_t& width,
                                              int16_t& height, int32_t offset) {
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    return LoadDibFromStream(file, width, height, offset);
  } catch (...) {
    // The same for a name the stream cannot open: no bitmap.
    return nullptr;
  }
}

}  // namespace vorn::script
