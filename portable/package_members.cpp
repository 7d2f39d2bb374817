#include "portable/package_members.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/log.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "platform/winpath.h"
#include "portable/session_lock.h"

namespace vorn::portable {
namespace {

// C0 and C1 controls and DEL; a valid UTF-8 text is expected.
bool HasControlCharacter(std::string_view utf8) {
  size_t i = 0;
  char32_t cp = 0;
  while (i < utf8.size()) {
    if (!platform::NextUtf8Strict(utf8, i, cp)) return true;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

bool IsDecimalSuffix(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s) {
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// Whether the stored name of entry `index` (`raw`, its bytes) is UTF-8. libzip has put
// the name of Info-ZIP's Unicode path field, when its CRC matches the stored name, in
// place of the stored one, and reads it as UTF-8 like a name with the UTF-8 flag: its
// strict reading leaves either as it is. Info-ZIP's zip on Unix and macOS stores the
// names as the file system gives them, UTF-8, with neither: a name from a Unix host
// that is valid UTF-8 is taken as that. Every other name is 1252, as the system's own
// packages store them; the format's code page 437 is what DOS tools wrote, but
// Windows packagers store their ANSI code page under the same DOS host, and nothing in
// the entry tells the two apart.
bool StoredNameIsUtf8(zip_t* za, zip_uint64_t index, const std::string& raw) {
  if (platform::IsAscii(raw)) return false;
  const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
  if (strict && raw == strict) return true;
  zip_uint8_t opsys = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, nullptr) != 0) return false;
  return (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) && platform::IsValidUtf8(raw);
}

// A stored name in UTF-8, escaped and cut for a message.
std::string ShownStoredName(const std::string& raw, bool utf8) {
  return core::ShownText(utf8 ? raw : platform::Cp1252ToUtf8(raw), core::ShownAs::kUtf8);
}

std::string ShownEntryName(zip_t* za, zip_uint64_t index) {
  const char* raw_name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  const std::string raw = raw_name ? raw_name : "";
  return ShownStoredName(raw, StoredNameIsUtf8(za, index, raw));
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

// Where a member's bytes lie in the archive file: its local header up to the end of
// its compressed data.
struct MemberSpan {
  uint64_t begin = 0, end = 0;
  zip_uint64_t index = 0;
};

// The package file: open as `fd`, of `size` bytes, and its bytes when they are held in
// memory (`held`, else null).
struct PackageFile {
  int fd;
  uint64_t size;
  const uint8_t* held;
};

// The spans of the `count` members that the central directory of the package describes,
// in directory order (the order libzip numbers them in). Nothing when the directory cannot
// be read or does not hold `count` members; `read_error` is then the errno of a read the
// system failed (0 when the bytes read were not a directory).
std::optional<std::vector<MemberSpan>> ReadMemberSpans(const PackageFile& package, uint64_t count,
                                                       int& read_error) {
  read_error = 0;
  const uint64_t file_size = package.size;
  auto read_at = [&](uint64_t offset, uint8_t* out, size_t n) {
    if (package.held) {
      // Past the end, as a read of the file would come back short.
      if (offset > file_size || n > file_size - offset) return false;
      std::copy_n(package.held + offset, n, out);
      return true;
    }
    if (platform::ReadAllAt(package.fd, out, n, int64_t(offset))) return true;
    read_error = errno;
    return false;
  };
  if (file_size < 22) return std::nullopt;
  // The end record lies within the last 22 + 65,535 bytes (its comment at most).
  const uint64_t tail_size = std::min<uint64_t>(file_size, 22 + 65535);
  std::vector<uint8_t> tail(tail_size);
  if (!read_at(file_size - tail_size, tail.data(), tail.size())) return std::nullopt;
  size_t end_at = tail.size() - 22 + 1;
  do {
    --end_at;
  } while (end_at > 0 && GetU32(tail.data() + end_at) != 0x06054B50);
  if (GetU32(tail.data() + end_at) != 0x06054B50) return std::nullopt;
  const uint64_t end_record = file_size - tail_size + end_at;
  uint64_t entries = GetU16(tail.data() + end_at + 10);
  uint64_t directory_size = GetU32(tail.data() + end_at + 12);
  uint64_t directory_at = GetU32(tail.data() + end_at + 16);
  uint8_t locator[20];
  if (end_record >= 20 && read_at(end_record - 20, locator, sizeof locator) &&
      GetU32(locator) == 0x07064B50) {
    uint8_t end64[56];
    if (!read_at(GetU64(locator + 8), end64, sizeof end64) || GetU32(end64) != 0x06064B50) {
      return std::nullopt;
    }
    entries = GetU64(end64 + 32);
    directory_size = GetU64(end64 + 40);
    directory_at = GetU64(end64 + 48);
  }
  if (entries != count || directory_size > file_size || directory_at > file_size - directory_size) {
    return std::nullopt;
  }
  std::vector<uint8_t> directory(static_cast<size_t>(directory_size));
  if (!read_at(directory_at, directory.data(), directory.size())) return std::nullopt;

  std::vector<MemberSpan> spans;
  spans.reserve(size_t(count));
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (directory.size() - at < 46 || GetU32(directory.data() + at) != 0x02014B50) {
      return std::nullopt;
    }
    const uint8_t* h = directory.data() + at;
    uint64_t packed = GetU32(h + 20);
    const uint64_t size = GetU32(h + 24);
    const size_t name_length = GetU16(h + 28);
    const size_t extra_length = GetU16(h + 30);
    const size_t comment_length = GetU16(h + 32);
    uint64_t local = GetU32(h + 42);
    if (directory.size() - at - 46 < name_length + extra_length + comment_length) {
      return std::nullopt;
    }
    // Zip64: the fields that hold 0xFFFFFFFF follow in the extra field 1, in order.
    const uint8_t* extra = h + 46 + name_length;
    for (size_t e = 0; e + 4 <= extra_length;) {
      const uint16_t id = GetU16(extra + e);
      const size_t length = GetU16(extra + e + 2);
      if (e + 4 + length > extra_length) break;
      if (id == 1) {
        const uint8_t* field = extra + e + 4;
        size_t left = length;
        auto next = [&](uint64_t& value) {
          if (value != 0xFFFFFFFF) return;
          if (left < 8) return;
          value = GetU64(field);
          field += 8;
          left -= 8;
        };
        uint64_t unpacked = size;
        next(unpacked);
        next(packed);
        next(local);
      }
      e += 4 + length;
    }
    uint8_t header[30];
    if (local > file_size - 30 || !read_at(local, header, sizeof header) ||
        GetU32(header) != 0x04034B50) {
      return std::nullopt;
    }
    const uint64_t data_at = local + 30 + GetU16(header + 26) + GetU16(header + 28);
    if (packed > file_size || data_at + packed > file_size) return std::nullopt;
    spans.push_back({local, data_at + packed, i});
    at += 46 + name_length + extra_length + comment_length;
  }
  return spans;
}

// The first two members whose bytes overlap (or a member that runs into the
// directory): one compressed stream named by many entries would unpack many times.
std::optional<std::pair<zip_uint64_t, zip_uint64_t>> FirstOverlap(std::vector<MemberSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const MemberSpan& a, const MemberSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.index < b.index;
  });
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) return std::pair(spans[i - 1].index, spans[i].index);
  }
  return std::nullopt;
}

// A package up to this size is held in memory while it is unpacked.
constexpr uint64_t kHeldPackageBytes = uint64_t(16) << 20;

struct MemberWriter {
  zip_t* za;
  int dir;
  uint64_t max_total;
  ProgressScope* progress;
  uint64_t declared_total;  // what the progress counts towards
  uint64_t total = 0;       // bytes on disk so far, every member's written bytes counted
  // Where members are inflated before they are written: room for a whole member (and the
  // byte that tells one holding more) up to kCopyChunk, so that one write stores it.
  std::unique_ptr<char[]> buffer;
  size_t buffer_size = 0;

  static constexpr size_t kCopyChunk = size_t(1) << 20;
  static constexpr size_t kLeastChunk = size_t(64) << 10;

  char* Room(uint64_t declared) {
    const size_t want = size_t(std::clamp<uint64_t>(
        declared == UINT64_MAX ? kCopyChunk : declared + 1, kLeastChunk, kCopyChunk));
    if (want > buffer_size) {
      // Left uninitialised: only what a member fills is touched.
      buffer = std::make_unique_for_overwrite<char[]>(want);
      buffer_size = want;
    }
    return buffer.get();
  }

  // Writes entry `index` under the temporary name `temp` of the folder; empty on
  // success, else the reason. A member that fails leaves nothing behind.
  std::string Write(zip_uint64_t index, const std::string& temp, const zip_stat_t& st) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = platform::OpenInFolder(dir, temp, kFlags, 0600);
    if (fd < 0 && errno == EEXIST) {
      unlinkat(dir, temp.c_str(), 0);  // a leftover of an interrupted unpacking
      fd = platform::OpenInFolder(dir, temp, kFlags, 0600);
    }
    Fd out(fd);
    if (out.get() < 0) return std::string("cannot be created: ") + strerror(errno);
    const uint64_t before = total;
    // Synced all together once every member is written.
    std::string why = Copy(index, out.get(), st);
    if (::close(out.release()) != 0 && why.empty()) {
      why = std::string("cannot be written to disk: ") + strerror(errno);
    }
    if (!why.empty()) {
      unlinkat(dir, temp.c_str(), 0);
      total = before;
    }
    return why;
  }

  // Copies the member, counting bytes as they come: it stops at its declared size and
  // at the package's cap before writing a byte beyond either. Its CRC is libzip's to
  // check: reading a member to its end checks it, and the last read fails when it does
  // not match.
  std::string Copy(zip_uint64_t index, int out, const zip_stat_t& st) {
    zip_file_t* in = zip_fopen_index(za, index, 0);
    if (!in) return std::string("cannot be read: ") + zip_strerror(za);
    const uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX;
    std::string why;
    uint64_t written = 0;
    char* const chunk = Room(declared);
    for (;;) {
      // One byte more than the declared size tells a member that holds more.
      const uint64_t room = declared - written;
      const size_t ask = room >= buffer_size ? buffer_size : size_t(room) + 1;
      zip_int64_t n = zip_fread(in, chunk, ask);
      if (n < 0) {
        why = std::string("cannot be read: ") + zip_file_strerror(in);
        break;
      }
      if (n == 0) break;
      if (uint64_t(n) > room) {
        why = "holds more than its declared size of " + std::to_string(declared) + " bytes";
        break;
      }
      if (uint64_t(n) > max_total - total) {
        why = "makes the unpacked package larger than the " + std::to_string(max_total) +
              " bytes allowed";
        break;
      }
      if (!platform::WriteAll(out, chunk, size_t(n))) {
        why = std::string("cannot be written: ") + strerror(errno);
        break;
      }
      written += uint64_t(n);
      total += uint64_t(n);
      if (progress && !progress->Report(total, declared_total)) {
        why = kStoppedByUser;
        break;
      }
    }
    zip_fclose(in);
    if (!why.empty()) return why;
    if (written != declared && declared != UINT64_MAX) return "is shorter than its declared size";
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
    if (!platform::IsValidUtf8(raw)) return refuse("has a name that is not valid UTF-8");
    // Composed, as the session's own names are (macOS tools write "e" and a combining
    // accent where Windows writes "é").
    name = platform::ComposedUtf8(raw);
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
  static const char* const kFiles[] = {"paused.txt",    "unsent.txt", "lastrep.txt",
                                       "processid.txt", "guid.txt",   kRunLockFileName};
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

namespace {

// A member of the package that will be written, and under which name.
struct PlannedMember {
  zip_uint64_t index;
  std::string name, shown;
  zip_stat_t st;
};

// A member written under its temporary name, and the name it takes.
struct StagedMember {
  std::string temp, name;
};

// The names of the folder's entries that may be folders (a listing that does not tell
// names them too), read once instead of a look at every member's name; nothing when the
// folder cannot be listed.
std::optional<std::set<std::string>> EntriesThatMayBeFolders(int dir) {
  // A descriptor of its own: the listing moves its position, not that of `dir`. A listing
  // that fails costs only the looks it spares.
  const int own = platform::OpenInFolder(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::nullopt;
  DIR* listing = ::fdopendir(own);
  if (!listing) {
    ::close(own);
    return std::nullopt;
  }
  std::set<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) names.insert(entry->d_name);
  }
  const bool whole = errno == 0;
  ::closedir(listing);
  if (!whole) return std::nullopt;
  return names;
}

// The members to write, each name checked: a member this terminal does not take (an
// encrypted one, a link, a name no file can have here, a control file's name) is refused
// in the report; a name that two members share, or that cannot be made in the folder
// (`dir`), damages the whole package: why, then.
std::optional<std::string> PlanMembers(zip_t* za, int dir, ExtractReport& report,
                                       std::vector<PlannedMember>& planned) {
  long name_max = ::fpathconf(dir, _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  // The names written, as FileNameKey (the folder is flat), with the member of each.
  std::map<std::string, std::string> taken;
  const std::optional<std::set<std::string>> may_be_folders = EntriesThatMayBeFolders(dir);
  for (zip_uint64_t i = 0; i < report.entry_count; ++i) {
    const char* raw_name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    std::string raw = raw_name ? raw_name : "";
    const bool utf8 = StoredNameIsUtf8(za, i, raw);
    const std::string shown = ShownStoredName(raw, utf8);
    auto refuse = [&](const std::string& why) { report.refused.push_back({shown, why}); };

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) {
      return "is damaged: the member \"" + shown + "\" cannot be read";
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
    // Two members of one file name (in another case, or another Unicode form): neither
    // is taken for the other's.
    if (auto [earlier, first] = taken.emplace(platform::FileNameKey(*name), shown); !first) {
      return "holds two members of one file name, \"" + earlier->second + "\" and \"" + shown +
             "\" (names that differ in case or Unicode form only name one file)";
    }
    if (name->size() > size_t(name_max)) {
      return "cannot be unpacked here: the member \"" + shown + "\" has a name of " +
             std::to_string(name->size()) + " bytes, and a file name has at most " +
             std::to_string(name_max) + " bytes on this system";
    }
    struct stat in_the_way {};
    if ((!may_be_folders || may_be_folders->count(*name) != 0) &&
        fstatat(dir, name->c_str(), &in_the_way, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(in_the_way.st_mode)) {
      return "cannot be unpacked: a folder of the session folder has the name of the member \"" +
             shown + "\"";
    }
    planned.push_back({i, *name, shown, st});
  }
  return std::nullopt;
}

// The written members take their names (each replacing the files of its name in another
// case); one that cannot is told in the report, and it and those after it are removed.
void NameStagedMembers(int dir, const std::string& folder, const std::vector<StagedMember>& staged,
                       ExtractReport& report) {
  // Files already there by name without case: a member replaces its other-case twins,
  // as it would on the Windows file system, so no stale copy is found instead.
  // A listing the system cut short could miss a twin, found later in the member's place:
  // nothing takes its name then.
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, entries)) {
    const int unread = errno;
    report.error = "the names of the files in \"" + core::ShownText(folder, core::ShownAs::kUtf8) +
                   "\" cannot be read: " + strerror(unread);
    for (const StagedMember& s : staged) unlinkat(dir, s.temp.c_str(), 0);
    return;
  }
  std::map<std::string, std::vector<std::string>> existing;
  for (platform::FolderEntry& e : entries) {
    existing[platform::FileNameKey(e.name)].push_back(std::move(e.name));
  }
  for (size_t k = 0; k < staged.size(); ++k) {
    const StagedMember& s = staged[k];
    if (!platform::RenameInFolder(dir, s.temp, s.name)) {
      report.error = "\"" + core::ShownText(s.name, core::ShownAs::kUtf8) +
                     "\" cannot replace the file of that name in \"" +
                     core::ShownText(folder, core::ShownAs::kUtf8) + "\": " + strerror(errno);
      for (size_t rest = k; rest < staged.size(); ++rest) {
        unlinkat(dir, staged[rest].temp.c_str(), 0);
      }
      break;
    }
    for (const auto& twin : existing[platform::FileNameKey(s.name)]) {
      struct stat tst {};
      if (twin != s.name && fstatat(dir, twin.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(tst.st_mode)) {
        unlinkat(dir, twin.c_str(), 0);
      }
    }
    report.members.push_back(s.name);
  }
}

}  // namespace

ExtractReport ExtractPackageMembers(const std::string& package, const std::string& folder,
                                    const PackageLimits& limits, ProgressScope* progress) {
  ExtractReport report;
  Fd dir(platform::OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    report.error = "the folder \"" + core::ShownText(folder, core::ShownAs::kUtf8) +
                   "\" cannot be opened: " + strerror(errno);
    return report;
  }
  Fd archive(platform::OpenFile(package, O_RDONLY | O_CLOEXEC));
  if (archive.get() < 0) {
    report.error = "\"" + core::ShownText(package, core::ShownAs::kUtf8) +
                   "\" cannot be opened: " + strerror(errno);
    return report;
  }
  // A package of a few megabytes is read once, whole: libzip reads its members from
  // memory, not with seeks and reads of its own for each of them.
  PackageFile file{archive.get(), 0, nullptr};
  std::unique_ptr<uint8_t[]> held;
  struct stat package_stat {};
  const bool stated = ::fstat(archive.get(), &package_stat) == 0;
  if (stated) file.size = uint64_t(package_stat.st_size);
  zip_error_t error;
  zip_error_init(&error);
  auto unreadable = [&]() {
    report.error = "\"" + core::ShownText(package, core::ShownAs::kUtf8) +
                   "\" cannot be read as a package: " + zip_error_strerror(&error);
    zip_error_fini(&error);
    return report;
  };
  zip_t* za = nullptr;
  if (stated && S_ISREG(package_stat.st_mode) && file.size > 0 && file.size <= kHeldPackageBytes) {
    held = std::make_unique_for_overwrite<uint8_t[]>(size_t(file.size));
    if (!platform::ReadAllAt(archive.get(), held.get(), size_t(file.size), 0)) {
      // A file that came back shorter than it was: cut while it was read.
      if (errno == 0) {
        zip_error_set(&error, ZIP_ER_EOF, 0);
      } else {
        zip_error_set(&error, ZIP_ER_READ, errno);
      }
      return unreadable();
    }
    file.held = held.get();
    zip_source_t* source = zip_source_buffer_create(held.get(), file.size, 0, &error);
    if (source) {
      za = zip_open_from_source(source, ZIP_RDONLY, &error);
      if (!za) zip_source_free(source);
    }
  } else {
    int code = ZIP_ER_OPEN;
    // libzip keeps a descriptor of its own; ours reads the directory.
    Fd own(::fcntl(archive.get(), F_DUPFD_CLOEXEC, 0));
    if (own.get() >= 0) za = zip_fdopen(own.get(), ZIP_RDONLY, &code);
    if (za) {
      own.release();
    } else {
      zip_error_fini(&error);
      zip_error_init_with_code(&error, code);
    }
  }
  if (!za) return unreadable();
  zip_error_fini(&error);
  report.opened = true;
  zip_int64_t count = zip_get_num_entries(za, 0);
  report.entry_count = count > 0 ? uint64_t(count) : 0;
  auto damaged = [&](const std::string& why) {
    report.error = "the package \"" + core::ShownText(package, core::ShownAs::kUtf8) + "\" " + why;
    zip_discard(za);
    return report;
  };
  if (report.entry_count > limits.max_entries) {
    return damaged("holds " + std::to_string(report.entry_count) + " members, more than the " +
                   std::to_string(limits.max_entries) + " allowed");
  }
  int read_error = 0;
  auto spans = ReadMemberSpans(file, report.entry_count, read_error);
  if (!spans && read_error != 0)
    return damaged(std::string("cannot be read: ") + strerror(read_error));
  if (!spans) return damaged("is damaged: its directory cannot be read");
  if (auto overlap = FirstOverlap(*spans)) {
    return damaged("is damaged: the members \"" + ShownEntryName(za, overlap->first) + "\" and \"" +
                   ShownEntryName(za, overlap->second) + "\" share their bytes");
  }

  // Every name is checked before a byte is written: a name this system cannot give a
  // file, or a folder in the way, would otherwise fail at rename time, when earlier
  // members already have their names.
  std::vector<PlannedMember> planned;
  if (std::optional<std::string> why = PlanMembers(za, dir.get(), report, planned)) {
    return damaged(*why);
  }

  // Every member is first written under a temporary name; only when all of them are
  // whole do they take their names, so a damaged package leaves the folder as it was.
  std::vector<StagedMember> staged;
  auto remove_staged = [&] {
    for (const auto& s : staged) unlinkat(dir.get(), s.temp.c_str(), 0);
  };
  // The progress counts towards the sizes the members declare.
  uint64_t declared_total = 0;
  for (const PlannedMember& member : planned) {
    if (member.st.valid & ZIP_STAT_SIZE) {
      declared_total += std::min<uint64_t>(member.st.size, limits.max_total_bytes);
    }
  }
  MemberWriter writer{za, dir.get(), limits.max_total_bytes, progress, declared_total};
  const std::string temp_prefix = ".vorn-unpack-" + std::to_string(getpid()) + "-";
  for (const PlannedMember& member : planned) {
    if ((member.st.valid & ZIP_STAT_SIZE) &&
        member.st.size > limits.max_total_bytes - writer.total) {
      remove_staged();
      return damaged("unpacks to more than the " + std::to_string(limits.max_total_bytes) +
                     " bytes allowed (member \"" + member.shown + "\")");
    }
    const std::string temp = temp_prefix + std::to_string(member.index);
    const std::string why = writer.Write(member.index, temp, member.st);
    if (!why.empty() && !(progress && progress->Stopped())) {
      remove_staged();
      return damaged("cannot be unpacked: the member \"" + member.shown + "\" " + why);
    }
    if (why.empty()) staged.push_back({temp, member.name});
    if (progress && progress->Stopped()) break;
  }
  // Every member written (refused ones count as done); the last chance to stop.
  if (progress && !progress->Report(declared_total, declared_total)) {
    remove_staged();
    report.stopped = true;
    return damaged(std::string("was not unpacked: ") + kStoppedByUser);
  }
  zip_discard(za);
  // Every member's bytes reach the disk, in one sync for them all, before any takes its
  // name: a crash leaves no named member without its bytes.
  if (!staged.empty() && !platform::SyncFileSystem(folder)) {
    const std::string why = strerror(errno);
    remove_staged();
    // The archive is closed already: not through damaged().
    report.error = "the package \"" + core::ShownText(package, core::ShownAs::kUtf8) +
                   "\" cannot be unpacked: its members cannot be written to disk in \"" +
                   core::ShownText(folder, core::ShownAs::kUtf8) + "\": " + why;
    return report;
  }
  // The members now take their names: from here the unpacking goes to its end.
  if (progress) progress->CannotStop();

  NameStagedMembers(dir.get(), folder, staged, report);
  // The members are in place; their names reach the disk with the unpacking's last sync
  // (should a crash lose them first, the package is unpacked again).
  return report;
}

}  // namespace vorn::portable
