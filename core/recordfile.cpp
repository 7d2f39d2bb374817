/*
 * Keeps a cursor over the bytes of one file and copies parts of it into record images, loads a
 * whole stream into memory for such a cursor, and replaces a file on disk. The cursor is held at
 * or before the end, so Remaining cannot wrap below zero. Read accepts a short file, while
 * ReadElements runs CheckCount and then Require before it copies anything.
 */
#include "core/recordfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/txfilestream.h"
#include "platform/files.h"

namespace vorn::core {

size_t FileInput::Read(uint8_t* dst, size_t n) {
  size_t take = n < Remaining() ? n : Remaining();
  // An empty file can have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (take) std::memcpy(dst, file_.data() + pos_, take);
  pos_ += take;
  return take;
}

void FileInput::CheckCount(int64_t count, int64_t capacity, std::string_view what) {
  if (count < 0 || count > capacity) {
    Damaged(std::string(what) + " : " + std::to_string(count) + " \xE9l\xE9ments, " +
            std::to_string(capacity) + " au plus");
  }
}

void FileInput::Require(uint64_t bytes, std::string_view what) {
  if (bytes > Remaining()) {
    Damaged(std::string(what) + " : " + std::to_string(bytes) + " octets annonc\xE9s, " +
            std::to_string(Remaining()) + " restants");
  }
}

void FileInput::ReadElements(uint8_t* dst, size_t count, size_t stored, size_t stride,
                             size_t capacity, std::string_view what) {
  // The count is tested first: it bounds the destination, and keeps the product in the next check
  // small.
  CheckCount(int64_t(count), int64_t(capacity), what);
  Require(uint64_t(count) * stored, what);
  // Slots without padding lie end to end and take one copy; otherwise each record goes to the
  // start of its own slot.
  if (stored == stride) {
    Read(dst, count * stored);
    return;
  }
  for (size_t i = 0; i < count; ++i) Read(dst + i * stride, stored);
}

void FileInput::Damaged(const std::string& detail) const {
  std::string shown = name_.empty() ? std::string() : ShownFileName(name_) + " ";
  throw DamagedFileError(Utf8Text{platform::Cp1252ToUtf8("Fichier endommag\xE9 ") + shown + "(" +
                                  platform::Cp1252ToUtf8(detail) + ")"});
}

FileBytes ReadStreamBytes(txfilestream& stream) {
  int64_t start = stream.Position();
  int64_t size = stream.Size();
  // The stream's Read takes a 32-bit size, so the limit must hold before the cast below.
  if (size < 0 || size > int64_t(INT32_MAX)) {
    throw DamagedFileError(Utf8Text{platform::Cp1252ToUtf8("Fichier endommag\xE9 ") +
                                    ShownPath(stream.Path()) + " (taille " + std::to_string(size) +
                                    ")"});
  }
  FileBytes bytes(static_cast<size_t>(size));
  // Positions inside a file whose size was just read; a short read shows below.
  (void)stream.SetPosition(0);
  size_t got = size_t(stream.Read(bytes.data(), int32_t(size)));
  bytes.resize(got);
  (void)stream.SetPosition(start);
  return bytes;
}

void ReplaceFileAtomically(const std::string& file_name, const std::vector<uint8_t>& bytes) {
  // In UTF-8: the name in the user's own letters, as the resolver's and the system's
  // reasons are.
  const std::string cannot = "Cannot create file \"" + ShownFileName(file_name) + "\". ";
  std::string why;
  auto path = ResolveDataFileName(file_name, true, &why);
  if (!path) throw EFCreateError(Utf8Text{cannot + why}, 2);
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) {
    // The sharing and read-only rules of the stream: open it for writing, exclusively.
    try {
      // The probe is closed at the end of this block, before the file is replaced. A new file has
      // nothing to probe.
      txfilestream probe(file_name, kOpenReadWrite);
    } catch (const EFOpenError& e) {
      throw EFCreateError(Utf8Text{cannot + WindowsErrorText(e.WindowsError)}, e.WindowsError);
    }
  }
  std::string error;
  if (!platform::WriteFileAtomic(*path, bytes.data(), bytes.size(), &error)) {
    throw EFCreateError(Utf8Text{cannot + error}, platform::WindowsErrorFromErrno(errno));
  }
}

}  // namespace vorn::core
