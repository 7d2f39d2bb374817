#pragma once
// What a web run belongs to: the service it came from, the server's whole name of its
// package and the reference code of its link. Each web start that takes a session folder
// writes it there (run_owner.txt); a paused or interrupted run is resumed only by the link
// it names, and a session of another name never takes the folder over. Once the service
// has given the run its panelist order, the record keeps that too, before the run starts:
// a resumed run uploads its results under the order it was given, never under another
// panelist's.
//
// A file-mode run writes its own record into the same file, under a first line of its own
// (FileRunOwner below), so that neither mode takes the other's run for its own.
//
// run_owner.txt is a text of our own, written like unsent.txt: a first line naming it,
// then one "key=value" line each (server, sponame, code, and order once there is one; a
// file-mode run's package, digest, block, repetition), the bytes below 0x20, 0x7F and "%"
// of a value written "%HH".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::portable {

constexpr const char* kRunOwnerFileName = "run_owner.txt";

struct WebRunOwner {
  std::string server;   // the service description's address
  std::string sponame;  // the server's whole name of the package (UTF-8)
  std::string code;     // the link's reference code (1252)
  bool operator==(const WebRunOwner&) const = default;
};

// `order` 0: the service has given the run none yet (no line for it).
std::string FormatRunOwner(const WebRunOwner& owner, int32_t order = 0);
std::optional<WebRunOwner> ParseRunOwner(std::string_view text, int32_t* order = nullptr);

// What a file-mode run belongs to: the package it was started from, told from another
// package of the same file name by a digest of its bytes (its path only names it in a
// message: the same package copied elsewhere is the same package), and the block and
// repetition it runs, which its checkpoint does not hold.
struct FileRunOwner {
  std::string package;  // the package's path as the start was given it (UTF-8)
  std::string digest;   // of the package's bytes, in hexadecimal
  int32_t block = 0, repetition = 0;
  bool operator==(const FileRunOwner&) const = default;
};

std::string FormatFileRunOwner(const FileRunOwner& owner);
std::optional<FileRunOwner> ParseFileRunOwner(std::string_view text);

// The record of a session folder (with its trailing '/'). `present` is false only for a
// folder without one (one left by a start made before runs recorded their owner); a
// record that cannot be read is present without an owner. A web run's owner is `owner`,
// a file-mode run's `file_owner`.
struct RunOwnerRecord {
  bool present = false;
  std::optional<WebRunOwner> owner;
  // The order the service gave a web run; 0 when the record has none (written before the
  // order was given, or by a build that did not keep it).
  int32_t order = 0;
  std::optional<FileRunOwner> file_owner;
};
RunOwnerRecord ReadRunOwner(const std::string& folder);
bool WriteRunOwner(const std::string& folder, const WebRunOwner& owner, int32_t order,
                   std::string* error = nullptr);

bool WriteFileRunOwner(const std::string& folder, const FileRunOwner& owner,
                       std::string* error = nullptr);

// The digest of the bytes of the package `path`; nothing, with `error` naming the file
// and the system's reason, when it cannot be read.
std::optional<std::string> PackageDigest(const std::string& path, std::string* error = nullptr);

// A file-mode start's look at its session folder (with its trailing '/'), made under the
// folder's lock before it asks, resumes or unpacks anything: `package` may go on in the
// folder when the folder's record is its own, or when the folder has none (a first start,
// or a folder from before runs recorded their owner). `owner` is the record this start
// writes (its block and repetition still to be chosen); `kept` the folder's, when it is
// this package's.
struct FileRunStart {
  FileRunOwner owner;
  std::optional<FileRunOwner> kept;
};
// Nothing, with `error` (UTF-8, to show), when the package or the record cannot be read,
// or when the folder holds the run of another package, of a web session, or of an owner
// its record no longer tells: that run is neither resumed nor erased, and the start
// changes nothing.
std::optional<FileRunStart> CheckFileRunOwner(const std::string& folder, const std::string& package,
                                              std::string* error);

// "Send results" for `package`, whose session folder is `folder` (with its trailing '/'):
// true when the folder's run is this package's (its record names the package's bytes), or
// when the folder has no record (one from before runs recorded their owner). False, with
// `error` (UTF-8, to show), when the record, or the package it must be told from, cannot
// be read, or when the folder holds the run of another package of the same file name, of
// a web session, or of an owner its record no longer tells: those answers are never sent
// under this package's name.
[[nodiscard]] bool FileRunBelongsTo(const std::string& folder, const std::string& package,
                                    std::string* error);

// Why a start whose link is not `owner` leaves the run kept in `folder` alone, and how
// that run is finished (UTF-8). `owner` empty: a record that cannot be read.
std::string RunHeldByAnotherMessage(const std::string& folder,
                                    const std::optional<WebRunOwner>& owner);

}  // namespace vorn::portable
