#include "portable/package_members.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/winpath.h"

namespace vorn::portable {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}

// Decodes one UTF-8 sequence at `i`; false on a malformed, overlong or surrogate one.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
  uint8_t b = uint8_t(s[i]);
  int extra = 0;
  uint32_t min = 0;
  if (b < 0x80) {
    cp = b;
  } else if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F, extra = 1, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F, extra = 2, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07, extra = 3, min = 0x10000;
  } else {
    return false;
  }
  if (i + size_t(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    uint8_t c = uint8_t(s[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += size_t(extra) + 1;
  return true;
}

// C0 and C1 controls and DEL; a valid UTF-8 text is expected.
bool HasControlCharacter(std::string_view utf8) {
  size_t i = 0;
  uint32_t cp = 0;
  while (i < utf8.size()) {
    if (!NextCodePoint(utf8, i, cp)) return true;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  uint32_t cp = 0;
  while (i < s.size()) {
    if (!NextCodePoint(s, i, cp)) return false;
  }
  return true;
}

bool IsDecimalSuffix(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s) {
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// What an entry is, from its attributes: a regular file unless told otherwise.
const char* NonFileKind(zip_t* za, zip_uint64_t index, std::string_view raw) {
  if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) return "a folder";
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return nullptr;
  if (attributes & 0x10) return "a folder";  // MS-DOS directory bit
  if (opsys == ZIP_OPSYS_UNIX) {
    unsigned type = (attributes >> 16) & S_IFMT;
    if (type == S_IFDIR) return "a folder";
    if (type == S_IFLNK) return "a link";
    if (type != 0 && type != S_IFREG) return "a device or special file";
  }
  return nullptr;
}

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct MemberWriter {
  zip_t* za;
  int dir;
  uint64_t& total;
  uint64_t max_total;

  // Writes entry `index` as `name` in the folder; empty on success, else the reason.
  std::string Write(zip_uint64_t index, const std::string& name, const zip_stat_t& st) {
    std::string temp = ".vorn-unpack-" + std::to_string(getpid()) + "-" + std::to_string(index);
    unlinkat(dir, temp.c_str(), 0);  // a leftover of an interrupted unpacking
    Fd out(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return std::string("cannot be created: ") + strerror(errno);
    std::string why = Copy(index, out.get(), st);
    if (why.empty() && !platform::FsyncFile(out.get())) why = "cannot be written to disk";
    if (::close(out.release()) != 0 && why.empty()) why = "cannot be written to disk";
    if (why.empty() && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
      why = std::string("cannot replace the file of that name: ") + strerror(errno);
    }
    if (!why.empty()) unlinkat(dir, temp.c_str(), 0);
    return why;
  }

  std::string Copy(zip_uint64_t index, int out, const zip_stat_t& st) {
    zip_file_t* in = zip_fopen_index(za, index, 0);
    if (!in) return std::string("cannot be read: ") + zip_strerror(za);
    std::string why;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t written = 0;
    char buffer[65536];
    for (;;) {
      zip_int64_t n = zip_fread(in, buffer, sizeof buffer);
      if (n < 0) {
        why = std::string("cannot be read: ") + zip_file_strerror(in);
        break;
      }
      if (n == 0) break;
      written += uint64_t(n);
      if (total + written > max_total) {
        why = "makes the unpacked package larger than allowed";
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(n));
      for (zip_int64_t done = 0; done < n;) {
        ssize_t w = ::write(out, buffer + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          why = std::string("cannot be written: ") + strerror(errno);
          break;
        }
        done += w;
      }
      if (!why.empty()) break;
    }
    zip_fclose(in);
    if (!why.empty()) return why;
    if ((st.valid & ZIP_STAT_SIZE) && written != st.size) return "has a wrong size";
    if ((st.valid & ZIP_STAT_CRC) && uint32_t(crc) != st.crc) return "fails its CRC check";
    total += written;
    return {};
  }
};

}  // namespace

std::optional<std::string> MemberFileName(std::string_view raw, bool utf8, std::string* reason) {
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (raw.find('\0') != std::string_view::npos) return refuse("has a NUL character in its name");
  std::string name;
  if (utf8) {
    if (!IsValidUtf8(raw)) return refuse("has a name that is not valid UTF-8");
    name = std::string(raw);
  } else {
    name = platform::Cp1252ToUtf8(raw);
  }
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
    return refuse("has a folder's name");
  }
  std::string last = platform::WindowsFileName(name);
  if (last.empty()) return refuse("has an empty name");
  if (last == "." || last == "..") return refuse("has a folder reference for a name");
  if (HasControlCharacter(last)) return refuse("has a control character in its name");
  return last;
}

bool IsClientControlFileName(std::string_view name_1252) {
  std::string lower = platform::Cp1252LowerCase(name_1252);
  static const char* const kFiles[] = {"paused.txt", "unsent.txt", "lastrep.txt", "processid.txt",
                                       "guid.txt"};
  for (const char* f : kFiles) {
    if (lower == f) return true;
  }
  // Checkpoint files: a stem, ".", and the terminal number's first three characters.
  static const char* const kStems[] = {"checkpoint.", "_checkpoint.", "status.",  "data.",
                                       "index.",      "reponses.",    "_status.", "_data.",
                                       "id_index.",   "id_reponses."};
  for (const char* stem : kStems) {
    std::string_view s(stem);
    if (lower.size() > s.size() && lower.compare(0, s.size(), s) == 0 &&
        IsDecimalSuffix(std::string_view(lower).substr(s.size()))) {
      return true;
    }
  }
  return false;
}

ExtractReport ExtractPackageMembers(const std::string& package, const std::string& folder,
                                    const PackageLimits& limits) {
  ExtractReport report;
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    report.error = "the folder \"" + folder + "\" cannot be opened: " + strerror(errno);
    return report;
  }
  int code = 0;
  zip_t* za = zip_open(package.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    report.error = "\"" + package + "\" cannot be read as a package: " + zip_error_strerror(&error);
    zip_error_fini(&error);
    return report;
  }
  report.opened = true;
  zip_int64_t count = zip_get_num_entries(za, 0);
  report.entry_count = count > 0 ? uint64_t(count) : 0;
  if (report.entry_count > limits.max_entries) {
    report.error = "\"" + package + "\" holds " + std::to_string(report.entry_count) +
                   " members, more than the " + std::to_string(limits.max_entries) + " allowed";
    zip_discard(za);
    return report;
  }

  uint64_t total = 0;
  MemberWriter writer{za, dir.get(), total, limits.max_total_bytes};
  std::set<std::string> taken;  // names written, upper-cased: the folder is flat
  // Files already there by upper-cased name: a member replaces its other-case
  // twins, as it would on the Windows file system, so no stale copy is found instead.
  std::map<std::string, std::vector<std::string>> existing;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string n = e.path().filename().string();
    existing[platform::Cp1252UpperCase(platform::Utf8ToCp1252(n))].push_back(n);
  }
  for (zip_uint64_t i = 0; i < report.entry_count; ++i) {
    const char* raw_name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    std::string raw = raw_name ? raw_name : "";
    // A non-ASCII name that the strict reading leaves as it is carries the UTF-8 flag.
    bool utf8 = false;
    if (!IsAscii(raw)) {
      const char* strict = zip_get_name(za, i, ZIP_FL_ENC_STRICT);
      utf8 = strict && raw == strict;
    }
    std::string shown = utf8 ? raw : platform::Cp1252ToUtf8(raw);
    auto refuse = [&](const std::string& why) { report.refused.push_back({shown, why}); };

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) {
      refuse("cannot be read");
      continue;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      refuse("is encrypted");
      continue;
    }
    if (const char* kind = NonFileKind(za, i, raw)) {
      refuse(std::string("is ") + kind);
      continue;
    }
    std::string why;
    auto name = MemberFileName(raw, utf8, &why);
    if (!name) {
      refuse(why);
      continue;
    }
    std::string name_1252 = platform::Utf8ToCp1252(*name);
    if (IsClientControlFileName(name_1252)) {
      refuse("is named like one of the terminal's own control files");
      continue;
    }
    if (!taken.insert(platform::Cp1252UpperCase(name_1252)).second) {
      refuse("has the name of an earlier member");
      continue;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_total_bytes - total) {
      refuse("makes the unpacked package larger than allowed");
      continue;
    }
    why = writer.Write(i, *name, st);
    if (!why.empty()) {
      taken.erase(platform::Cp1252UpperCase(name_1252));
      refuse(why);
      continue;
    }
    for (const auto& twin : existing[platform::Cp1252UpperCase(name_1252)]) {
      struct stat tst {};
      if (twin != *name && fstatat(dir.get(), twin.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(tst.st_mode)) {
        unlinkat(dir.get(), twin.c_str(), 0);
      }
    }
    report.members.push_back(*name);
  }
  zip_discard(za);
  platform::FsyncFolder(folder);
  return report;
}

}  // namespace vorn::portable
