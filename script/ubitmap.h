#pragma once
// Bitmap files of the scripts: pictures stored in a table's side file are read as
// Windows device-independent bitmaps from a byte offset, and written back as a
// Windows bitmap file ("BM" file header, 40-byte information header, colour table,
// rows bottom row first, each padded to a multiple of 4 bytes).
//
// The bitmaps live in memory in that same form (our stand-in for the platform's device
// bitmaps): they keep the depth and colour table of the file they came from.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace vorn::script {

struct DeviceBitmap {
  int32_t Width = 0;
  int32_t Height = 0;  // rows; always bottom row first in Rows
  uint16_t Planes = 1;
  uint16_t BitsPerPixel = 0;        // 1, 4, 8, 16, 24 or 32
  std::vector<uint8_t> ColorTable;  // RGBQUAD entries as stored in a file
  std::vector<uint8_t> Rows;        // BytesPerScanLine(bits × width) × height bytes
};

// ((bits + 31) div 32) × 4.
int32_t BytesPerScanLine(int32_t bits);

// Writes the bitmap as a Windows bitmap file; false (the file not created) for no
// bitmap, false with the file left empty when its rows cannot be read.
[[nodiscard]] bool SaveBitmapFile(const std::string& path, const DeviceBitmap* bitmap);

// The bitmap whose file header starts `offset` bytes into the stream; nullptr on any
// failure. Width and height get the low 16 bits of the information header's fields.
std::unique_ptr<DeviceBitmap> LoadDibFromStream(std::istream& stream, int16_t& width,
                                                int16_t& height, int32_t offset);
// Opens the file for reading and loads from it; nullptr on any failure.
std::unique_ptr<DeviceBitmap> LoadDibFromFile(const std::string& path, int16_t& width,
                                              int16_t& height, int32_t offset);

}  // namespace vorn::script
