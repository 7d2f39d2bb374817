#include "portable/run_owner.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "portable/unsent_results.h"

namespace vorn::portable {

namespace {

constexpr std::string_view kHeader = "Vorn web run owner 1";
constexpr std::string_view kFileHeader = "Vorn file run owner 1";
constexpr size_t kDigestBytes = 32;

// The values of `keys`, in their order, of a record whose first line is `header` and
// whose every other line gives one of them, each once, the first `required` of them
// always (all when 0); nothing for any other text. A key not given has an empty value;
// `given`, when asked for, tells which were.
std::optional<std::vector<std::string>> ParseRecord(std::string_view text, std::string_view header,
                                                    std::initializer_list<std::string_view> keys,
                                                    size_t required = 0,
                                                    std::vector<bool>* given = nullptr) {
  std::vector<std::string> values(keys.size());
  std::vector<bool> seen(keys.size());
  size_t start = 0;
  for (int n = 0; start < text.size(); ++n) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (n == 0) {
      if (line != header) return std::nullopt;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const auto known = std::find(keys.begin(), keys.end(), key);
    if (known == keys.end()) return std::nullopt;
    const size_t i = size_t(known - keys.begin());
    auto value = platform::UnescapeStoreText(line.substr(equals + 1));
    if (!value || seen[i]) return std::nullopt;
    seen[i] = true;
    values[i] = std::move(*value);
  }
  const auto needed = seen.begin() + long(required == 0 ? seen.size() : required);
  if (std::find(seen.begin(), needed, false) != needed) return std::nullopt;
  if (given) *given = seen;
  return values;
}

}  // namespace

std::string FormatRunOwner(const WebRunOwner& owner, int32_t order) {
  std::string out(kHeader);
  out += '\n';
  AppendRecordLine(out, "server", owner.server);
  AppendRecordLine(out, "sponame", owner.sponame);
  AppendRecordLine(out, "code", owner.code);
  if (order > 0) AppendRecordLine(out, "order", std::to_string(order));
  return out;
}

std::optional<WebRunOwner> ParseRunOwner(std::string_view text, int32_t* order) {
  std::vector<bool> given;
  auto values = ParseRecord(text, kHeader, {"server", "sponame", "code", "order"}, 3, &given);
  if (!values) return std::nullopt;
  // A record without an order is one written before the service gave it.
  int32_t kept = 0;
  if (given[3]) {
    const std::optional<int32_t> number = platform::ParseStoreInt32((*values)[3]);
    if (!number || *number < 1) return std::nullopt;
    kept = *number;
  }
  if (order) *order = kept;
  return WebRunOwner{std::move((*values)[0]), std::move((*values)[1]), std::move((*values)[2])};
}

std::string FormatFileRunOwner(const FileRunOwner& owner) {
  std::string out(kFileHeader);
  out += '\n';
  AppendRecordLine(out, "package", owner.package);
  AppendRecordLine(out, "digest", owner.digest);
  AppendRecordLine(out, "block", std::to_string(owner.block));
  AppendRecordLine(out, "repetition", std::to_string(owner.repetition));
  return out;
}

std::optional<FileRunOwner> ParseFileRunOwner(std::string_view text) {
  auto values = ParseRecord(text, kFileHeader, {"package", "digest", "block", "repetition"});
  if (!values) return std::nullopt;
  const std::optional<int32_t> block = platform::ParseStoreInt32((*values)[2]);
  const std::optional<int32_t> repetition = platform::ParseStoreInt32((*values)[3]);
  if (!block || !repetition || (*values)[1].empty()) return std::nullopt;
  return FileRunOwner{std::move((*values)[0]), std::move((*values)[1]), *block, *repetition};
}

namespace {

// A session folder's owner record as read: `there` false when the folder has none.
struct OwnerRecord {
  bool there = false;
  std::string text;
};

// Nothing, with `why` naming the record and the system's reason, when the record cannot
// be read: it may be there, and is never taken for none.
std::optional<OwnerRecord> ReadOwnerRecord(const std::string& folder, std::string& why) {
  OwnerRecord record;
  if (platform::ReadWholeFile(folder + kRunOwnerFileName, record.text)) {
    record.there = true;
    return record;
  }
  const int reason = errno;  // before the message's strings are made
  if (reason == ENOENT || reason == ENOTDIR) return OwnerRecord{};
  why = "\"" + folder + kRunOwnerFileName + "\" cannot be read: " + std::strerror(reason) + ".";
  return std::nullopt;
}

}  // namespace

RunOwnerRecord ReadRunOwner(const std::string& folder) {
  RunOwnerRecord record;
  std::string why;
  const std::optional<OwnerRecord> read = ReadOwnerRecord(folder, why);
  // A record that cannot be read is no record of nobody.
  record.present = !read || read->there;
  if (!read || !read->there) return record;
  record.owner = ParseRunOwner(read->text, &record.order);
  record.file_owner = ParseFileRunOwner(read->text);
  return record;
}

bool WriteRunOwner(const std::string& folder, const WebRunOwner& owner, int32_t order,
                   std::string* error) {
  return platform::WriteFileAtomic(folder + kRunOwnerFileName, FormatRunOwner(owner, order), error);
}

bool WriteFileRunOwner(const std::string& folder, const FileRunOwner& owner, std::string* error) {
  return platform::WriteFileAtomic(folder + kRunOwnerFileName, FormatFileRunOwner(owner), error);
}

std::optional<std::string> PackageDigest(const std::string& path, std::string* error) {
  auto fail = [&] {
    if (error)
      *error = "The session package \"" + path + "\" cannot be read: " + std::strerror(errno);
    return std::nullopt;
  };
  if (sodium_init() < 0) {
    errno = ENOSYS;
    return fail();
  }
  const int fd = platform::OpenFile(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kDigestBytes);
  std::vector<unsigned char> buffer(size_t(1) << 16);
  for (;;) {
    const long got = platform::ReadNext(fd, buffer.data(), buffer.size());
    if (got < 0) {
      const int why = errno;
      ::close(fd);
      errno = why;
      return fail();
    }
    if (got == 0) break;
    crypto_generichash_update(&state, buffer.data(), size_t(got));
  }
  ::close(fd);
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&state, digest, sizeof digest);
  return platform::LowerHex(digest, sizeof digest);
}

namespace {

// "The session folder ... holds the run of ...", for a folder whose record `text` is not
// that of the package in hand (`kept`: its file-mode owner, when it names one), with how
// that run is finished.
std::string FileRunHeldMessage(const std::string& folder, std::string_view text,
                               const std::optional<FileRunOwner>& kept) {
  std::string held = "The session folder \"" + folder + "\" holds the run ";
  if (kept) {
    held += "of another package of the same name, started from \"" + kept->package +
            "\". Its answers stay there: start that package again to go on with its run or "
            "to send its results.";
  } else if (std::optional<WebRunOwner> web = ParseRunOwner(text)) {
    held += "of the web session \"" + web->sponame + "\", code " +
            platform::Cp1252ToUtf8(web->code) + ", server " + web->server +
            ". Its answers stay there: open that session's own link again to finish it.";
  } else {
    held +=
        "of a package whose record cannot be read, so that no start resumes it: the "
        "technician keeps or removes the folder.";
  }
  return held;
}

}  // namespace

std::optional<FileRunStart> CheckFileRunOwner(const std::string& folder, const std::string& package,
                                              std::string* error) {
  FileRunStart start;
  start.owner.package = package;
  std::string why;
  auto digest = PackageDigest(package, &why);
  if (!digest) {
    if (error) *error = why;
    return std::nullopt;
  }
  start.owner.digest = std::move(*digest);
  const std::optional<OwnerRecord> record = ReadOwnerRecord(folder, why);
  if (!record) {
    if (error) *error = why + " This package was not started and nothing was changed.";
    return std::nullopt;
  }
  // Only a record that is not there leaves the folder to this package.
  if (!record->there) return start;
  const std::string& text = record->text;
  std::optional<FileRunOwner> kept = ParseFileRunOwner(text);
  if (kept && kept->digest == start.owner.digest) {
    start.kept = std::move(kept);
    return start;
  }
  // The answers there are another's: kept, and this package does not start.
  if (!error) return std::nullopt;
  *error = FileRunHeldMessage(folder, text, kept) + " This package (\"" + package +
           "\") was not started and nothing was changed; to run it, move that folder out of "
           "the work folder first.";
  return std::nullopt;
}

bool FileRunBelongsTo(const std::string& folder, const std::string& package, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + " Nothing was sent for this package (\"" + package + "\").";
    return false;
  };
  std::string why;
  const std::optional<OwnerRecord> record = ReadOwnerRecord(folder, why);
  if (!record) return fail(why);
  // A folder from before runs recorded their owner is the package's, as it always was.
  if (!record->there) return true;
  const std::string& text = record->text;
  std::optional<FileRunOwner> kept = ParseFileRunOwner(text);
  if (kept) {
    const std::optional<std::string> digest = PackageDigest(package, &why);
    if (!digest) return fail(why + ".");
    if (*digest == kept->digest) return true;
  }
  return fail(FileRunHeldMessage(folder, text, kept));
}

std::string RunHeldByAnotherMessage(const std::string& folder,
                                    const std::optional<WebRunOwner>& owner) {
  std::string text = "The folder \"" + folder + "\" holds a run that was paused or interrupted";
  if (owner) {
    text += ": session \"" + owner->sponame + "\", code " + platform::Cp1252ToUtf8(owner->code) +
            ", server " + owner->server + ". Open that session's own link again to finish it.";
  } else {
    text +=
        ", and the record of the session it belongs to cannot be read, so that no link "
        "resumes it: the technician keeps or removes the folder.";
  }
  return text + " This link was not started and nothing was changed.";
}

}  // namespace vorn::portable
