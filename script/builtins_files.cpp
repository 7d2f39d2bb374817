// The script's text file, byte streams, files and folders, and file-name texts.
// Every name goes through the task's resolver (script_files.h): a name it refuses
// fails as a missing file does.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/log.h"
#include "core/txfilestream.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "script/builtins_internal.h"
#include "script/handles.h"
#include "script/script_files.h"

namespace vorn::script {
namespace {

using namespace builtins;

// ---- The text file (FOPEN ... FCLOSE) ----

// The file's own answers have no effect and raise nothing: a name not there, refused
// or naming a folder, a read-only file, a read past the end, a write to a file opened
// for reading. A failure of the system's (a disk that fails an open, a read, a write or
// the close of a written file) is another matter: taken for a missing or ended file, it
// would have the script go on with part of its data, and a lost write would pass for
// one made. It stops the run as a failing table read or write does, naming the file and
// the system's reason, and the file gives nothing more.
class ScriptTextFile : public ScriptObject {
 public:
  ScriptTextFile(int fd, bool output, std::string path)
      : fd_(fd), output_(output), path_(std::move(path)) {}
  // A file the script left open: closed with its task, where nothing is left to stop, so
  // a written file whose close fails is logged.
  ~ScriptTextFile() override {
    if (const int error = CloseFd(); error != 0) {
      const std::string text = WriteFailure(error);
      core::WriteDebugLogUtf8(text);
      core::ReportEventLog(platform::Utf8ToCp1252(text));
    }
  }
  ScriptTextFile(const ScriptTextFile&) = delete;
  ScriptTextFile& operator=(const ScriptTextFile&) = delete;

  bool Output() const { return output_; }

  // The whole text (platform::WriteAll goes on after a short write and on EINTR).
  void Write(std::string_view text) {
    if (failure_ == 0 && !platform::WriteAll(fd_, text.data(), text.size())) failure_ = errno;
    if (failure_ != 0) throw VornError(Utf8Text{WriteFailure(failure_)});
  }

  // The next byte without taking it; -1 at the end of the file.
  int Peek() {
    if (failure_ != 0) FailRead();
    if (at_ == end_) {
      const long n = platform::ReadNext(fd_, buffer_, sizeof buffer_);
      if (n < 0) {
        failure_ = errno;
        FailRead();
      }
      at_ = 0;
      end_ = size_t(n);
      if (end_ == 0) return -1;
    }
    return uint8_t(buffer_[at_]);
  }
  int Get() {
    int c = Peek();
    if (c >= 0) ++at_;
    return c;
  }

  // The system may tell a write it could not make only at the close (a network file
  // system, a quota): the run stops for it as for the write.
  void Close() {
    if (const int error = CloseFd(); error != 0) {
      throw VornError(Utf8Text{WriteFailure(error)});
    }
  }

 private:
  // Closes the descriptor once: the errno of a written file's failed close, else 0. A
  // close cut short by a signal has released the descriptor all the same and is not
  // repeated; nothing says the data was lost.
  int CloseFd() {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0 || errno == EINTR || !output_) return 0;
    return errno;
  }
  std::string WriteFailure(int error) const {
    return "Cannot write file \"" + core::ShownPath(path_) + "\": " + std::strerror(error);
  }
  [[noreturn]] void FailRead() const {
    throw EFileFault(
        Utf8Text{"Cannot read file \"" + core::ShownPath(path_) + "\". " + std::strerror(failure_)},
        failure_);
  }

  int fd_;
  bool output_;
  std::string path_;  // as the resolver gave it, for the messages
  int failure_ = 0;   // errno of the read or write that failed; later calls fail alike
  char buffer_[4096];
  size_t at_ = 0, end_ = 0;
};

ScriptTextFile* TextFile(tskdat2& t) {
  return dynamic_cast<ScriptTextFile*>(t.ScriptFile.get());
}

// The text file unbound from the task first, so that a failing close leaves none.
void CloseTextFile(tskdat2& t) {
  std::unique_ptr<ScriptObject> file = std::move(t.ScriptFile);
  if (auto* text_file = dynamic_cast<ScriptTextFile*>(file.get())) text_file->Close();
}

// An open refused by the file's own state, which has no effect: nothing has the name (or
// a folder has it), or access is refused. Any other reason is the system's, and told.
bool OpenRefusedByTheName(int error) {
  return platform::NothingThere(error) || error == EISDIR || error == EACCES || error == EPERM ||
         error == EROFS;
}

// As the stream tells them (core/txfilestream.h).
[[noreturn]] void FailOpen(const std::string& path, bool create, int error) {
  const std::string why = "file \"" + core::ShownPath(path) + "\". " + std::strerror(error);
  if (create) {
    throw EFCreateError(Utf8Text{"Cannot create " + why}, platform::WindowsErrorFromErrno(error));
  }
  throw EFileFault(Utf8Text{"Cannot open " + why}, error);
}

// Mode exactly "W" creates or empties the file, exactly "A" appends to an existing
// one, anything else reads it. A file open before is closed first.
void FOpen(tskdat2& t) {
  CloseTextFile(t);
  const std::string name = StringArg(t, 1);
  const std::string_view mode = t.ArgStrings[2].Text();
  const bool create = mode == "W";
  const bool append = mode == "A";
  auto path =
      ResolveScriptPath(t, name, create ? NameWant::kCreatable : NameWant::kExisting, "FOPEN");
  if (!path) return;
  const uint32_t attributes = platform::GetFileAttributes(*path);
  if ((create || append) && attributes != platform::kInvalidFileAttributes &&
      (attributes & platform::kAttrReadOnly)) {
    return;  // a read-only file cannot be written, as on Windows
  }
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  } else if (append) {
    flags |= O_WRONLY | O_APPEND;
  } else {
    flags |= O_RDONLY;
  }
  const int fd = platform::OpenFile(*path, flags, 0666);
  if (fd < 0) {
    const int error = errno;
    if (OpenRefusedByTheName(error)) return;
    FailOpen(*path, create, error);
  }
  struct stat st {};
  if (!platform::LookAtOpen(fd, st)) {
    const int error = errno;
    ::close(fd);
    FailOpen(*path, create, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  t.ScriptFile = std::make_unique<ScriptTextFile>(fd, create || append, *path);
}

void FWrite(tskdat2& t) {
  ScriptTextFile* file = TextFile(t);
  if (!file || !file->Output()) return;
  const std::string_view text = t.ArgStrings[1].Text();
  ChargeScriptFileOutput(t, text.size());
  file->Write(text);
}

// The next number: blanks and line ends skipped, then the characters up to the next
// blank or line end; 0 at the end of the file; a word that is no number changes nothing.
void FRead(tskdat2& t) {
  ScriptTextFile* file = TextFile(t);
  if (!file || file->Output()) return;
  while (file->Peek() >= 0 && file->Peek() <= ' ') file->Get();
  std::string word;
  while (file->Peek() > ' ') word += char(file->Get());
  if (word.empty()) {
    SetResult(t, 0.0);
    return;
  }
  std::string_view digits = word;
  if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size()) SetResult(t, value);
}

// The rest of the line (at most 255 characters kept), then past its end: CR LF, LF or
// a lone CR. Empty at the end of the file.
void FReadLn(tskdat2& t) {
  ScriptTextFile* file = TextFile(t);
  if (!file || file->Output()) return;
  std::string line;
  for (int c = file->Peek(); c >= 0 && c != '\r' && c != '\n'; c = file->Peek()) {
    file->Get();
    if (line.size() < 255) line += char(c);
  }
  if (file->Peek() == '\r') file->Get();
  if (file->Peek() == '\n') file->Get();
  SetResult(t, line);
}

void FClose(tskdat2& t) {
  CloseTextFile(t);
}

// ---- Byte streams ----

class ScriptStream : public ScriptObject {
 public:
  explicit ScriptStream(std::unique_ptr<core::txfilestream> s) : stream(std::move(s)) {}
  std::unique_ptr<core::txfilestream> stream;
};

core::txfilestream& Stream(const tskdat2& t) {
  return *t.Tables().Handles.Get<ScriptStream>(t.ArgNumbers[1], HandleKind::kStream).stream;
}

// "W" reads and writes (mode 2), "R" reads (mode 0), "C" creates (mode $FFFF); any
// other mode gives 0. A file that cannot be opened or created raises.
void CreateStream(tskdat2& t) {
  const std::string_view mode = t.ArgStrings[2].Text();
  uint16_t open_mode;
  if (mode == "W") {
    open_mode = core::kOpenReadWrite;
  } else if (mode == "R") {
    open_mode = core::kOpenRead;
  } else if (mode == "C") {
    open_mode = core::kOpenCreate;
  } else {
    SetResult(t, 0.0);
    return;
  }
  const std::string name = StringArg(t, 1);
  auto file = ResolveScriptFileName(
      t, name, open_mode == core::kOpenCreate ? NameWant::kCreatable : NameWant::kExisting,
      "CREATESTREAM");
  if (!file) {
    // As the stream fails for a missing file.
    const uint32_t not_found = 2;
    const std::string why = "file \"" + name + "\". " + core::WindowsErrorText(not_found);
    if (open_mode == core::kOpenCreate) throw EFCreateError("Cannot create " + why, not_found);
    throw EFOpenError("Cannot open " + why, not_found);
  }
  auto stream = std::make_unique<core::txfilestream>(*file, open_mode);
  SetResult(t, double(t.Tables().Handles.Add(HandleKind::kStream, &t,
                                             std::make_unique<ScriptStream>(std::move(stream)))));
}

// The bytes of the variable a by-reference argument names, from `offset` on, never
// beyond that variable: a DYNAMIC array up to the end of its block; a variable of the
// variable area up to its own end (an array's last element) as the compilation laid it
// out, or one element (the argument's element size) for a script loaded compiled.
std::span<uint8_t> VariableBytes(tskdat2& t, int slot, int64_t offset) {
  std::span<uint8_t> bytes = t.ResolveReference(t.ArgNumbers[size_t(slot)]);
  const uint8_t* area = t.VariableArea.data();
  if (!bytes.empty() && bytes.data() >= area && bytes.data() < area + t.VariableArea.size()) {
    const int64_t at = bytes.data() - area;
    int64_t end = at + t.ArgSizes[size_t(slot)];
    const auto& extents = t.VariableExtents;
    auto after = std::upper_bound(extents.begin(), extents.end(), at,
                                  [](int64_t place, const auto& e) { return place < e.offset; });
    if (after != extents.begin()) {
      const auto& holder = *std::prev(after);
      if (at < int64_t(holder.offset) + holder.size) end = int64_t(holder.offset) + holder.size;
    }
    bytes = bytes.first(size_t(std::clamp<int64_t>(end - at, 0, int64_t(bytes.size()))));
  }
  if (offset < 0 || uint64_t(offset) >= bytes.size()) return {};
  return bytes.subspan(size_t(offset));
}

int32_t ByteCount(const tskdat2& t, std::span<uint8_t> bytes) {
  const int32_t count = RoundedArg(t, 3);
  if (count <= 0) return 0;
  return bytes.size() < size_t(count) ? int32_t(bytes.size()) : count;
}

void StreamRead(tskdat2& t, int64_t offset) {
  core::txfilestream& s = Stream(t);
  std::span<uint8_t> bytes = VariableBytes(t, 2, offset);
  if (int32_t n = ByteCount(t, bytes); n > 0) s.Read(bytes.data(), n);
}

void StreamWrite(tskdat2& t, int64_t offset) {
  core::txfilestream& s = Stream(t);
  std::span<uint8_t> bytes = VariableBytes(t, 2, offset);
  if (int32_t n = ByteCount(t, bytes); n > 0) {
    ChargeScriptFileOutput(t, uint64_t(n));
    // A write the disk cut short stops the run as a failing table write does: the script
    // would go on as if its bytes were in the file.
    s.WriteWhole(bytes.data(), n);
  }
}

void StreamReadAt(tskdat2& t) {
  StreamRead(t, 0);
}
void StreamWriteAt(tskdat2& t) {
  StreamWrite(t, 0);
}
void StreamReadOfs(tskdat2& t) {
  StreamRead(t, RoundedArg(t, 4));
}
void StreamWriteOfs(tskdat2& t) {
  StreamWrite(t, RoundedArg(t, 4));
}

void StreamSeek(tskdat2& t) {
  Stream(t).Seek(RoundedArg(t, 2), core::SeekOrigin::kBeginning);
}

void StreamSize(tskdat2& t) {
  SetResult(t, double(Stream(t).Size()));
}

void StreamClose(tskdat2& t) {
  if (!t.Tables().Handles.Release(t.ArgNumbers[1], HandleKind::kStream)) {
    throw ScriptRunTimeError(kBadObjectText);
  }
}

// ---- Files and folders ----

// What `path` names, links followed; nothing when nothing has the name. A look the
// system fails for a reason of its own is no name not there: a file there would be called
// absent, or be neither deleted nor copied, unseen. It stops the run as a failing open
// does, naming the file and the reason.
std::optional<struct stat> Look(const std::string& path) {
  struct stat st {};
  if (platform::LookAt(path, st)) return st;
  const int error = errno;
  if (platform::NothingThere(error)) return std::nullopt;
  throw EFileFault(
      Utf8Text{"Cannot look at \"" + core::ShownPath(path) + "\". " + std::strerror(error)}, error);
}

bool IsFolder(const std::string& path) {
  const std::optional<struct stat> st = Look(path);
  return st && S_ISDIR(st->st_mode);
}

bool IsFile(const std::string& path) {
  const std::optional<struct stat> st = Look(path);
  return st && S_ISREG(st->st_mode);
}

bool ReadOnly(const std::string& path) {
  return (platform::GetFileAttributes(path) & platform::kAttrReadOnly) != 0;
}

// A read-only file is not deleted, as on Windows.
void DeleteFile(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "DELETEFILE");
  if (path && IsFile(*path) && !ReadOnly(*path)) platform::RemoveFile(*path);
}

// Moves or renames a file or folder; an existing destination is not replaced. As the
// procedure gives the script no result, a rename not done goes to the debug log.
void RenameFile(tskdat2& t) {
  auto from = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "RENAMEFILE");
  if (!from) return;
  auto to = ResolveScriptPath(t, StringArg(t, 2), NameWant::kCreatable, "RENAMEFILE");
  if (!to) return;
  if (const int error = platform::RenameUnlessTaken(*from, *to); error != 0) {
    core::WriteDebugLogUtf8("RENAMEFILE " + core::ShownPath(*from) + " -> " + core::ShownPath(*to) +
                            ": " + std::strerror(error));
  }
}

void FCopy(tskdat2& t) {
  auto from = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "FCOPY");
  auto to =
      from ? ResolveScriptPath(t, StringArg(t, 2), NameWant::kCreatable, "FCOPY") : std::nullopt;
  bool copied = false;
  const std::optional<struct stat> st = from && to ? Look(*from) : std::nullopt;
  if (st && S_ISREG(st->st_mode)) {
    ChargeScriptFileOutput(t, uint64_t(st->st_size));
    copied = core::CopyFileUnlessSame(*from, *to);
  }
  SetResult(t, Truth(copied));
}

void FSize(tskdat2& t) {
  double size = 0;
  if (auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "FSIZE")) {
    // Only a file that is not there, or not to be read, has no size: one the system
    // could not open or look at stops the run, as FOPEN's does, not taken for empty.
    const int fd = platform::OpenFile(*path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !OpenRefusedByTheName(errno)) FailOpen(*path, false, errno);
    struct stat st {};
    if (fd >= 0 && !platform::LookAtOpen(fd, st)) {
      const int error = errno;
      ::close(fd);
      FailOpen(*path, false, error);
    }
    if (fd >= 0 && S_ISREG(st.st_mode)) size = double(st.st_size);
    if (fd >= 0) ::close(fd);
  }
  SetResult(t, size);
}

void FileExists(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "FILEEXISTS");
  SetResult(t, Truth(path && IsFile(*path)));
}

bool FolderExists(const tskdat2& t, std::string_view name, std::string_view builtin) {
  auto path = ResolveScriptPath(t, name, NameWant::kExisting, builtin);
  return path && IsFolder(*path);
}

void DirectoryExists(tskdat2& t) {
  SetResult(t, Truth(FolderExists(t, t.ArgStrings[1].Text(), "DIRECTORYEXISTS")));
}

bool MakeFolder(const tskdat2& t, std::string_view name, std::string_view builtin) {
  auto path = ResolveScriptPath(t, name, NameWant::kCreatable, builtin);
  return path && platform::MakeFolder(*path, 0777);
}

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

std::string_view WithoutTrailingDelimiters(std::string_view name) {
  while (!name.empty() && IsDelimiter(name.back())) name.remove_suffix(1);
  return name;
}

// The folder part of a name without its final delimiter; empty for a name without one.
std::string_view ParentOf(std::string_view name) {
  size_t at = name.find_last_of("\\/:");
  if (at == std::string_view::npos) return {};
  return WithoutTrailingDelimiters(name.substr(0, at + (name[at] == ':' ? 1 : 0)));
}

// A drive, a lone delimiter or nothing: the top of a name, which is there already.
bool IsTop(std::string_view name) {
  return name.empty() || (name.size() == 2 && name[1] == ':');
}

bool ForceFolders(const tskdat2& t, std::string_view name, int depth) {
  name = WithoutTrailingDelimiters(name);
  if (IsTop(name) || depth > 255) return false;
  if (FolderExists(t, name, "FORCEDIRECTORIES")) return true;
  std::string_view parent = ParentOf(name);
  if (!IsTop(parent) && !ForceFolders(t, parent, depth + 1)) return false;
  return MakeFolder(t, name, "FORCEDIRECTORIES");
}

void ForceDirectories(tskdat2& t) {
  SetResult(t, Truth(ForceFolders(t, t.ArgStrings[1].Text(), 0)));
}

void FileGetAttr(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "FILEGETATTR");
  const uint32_t attributes =
      path ? platform::GetFileAttributes(*path) : platform::kInvalidFileAttributes;
  // -1 says that nothing has the name: the look that tells why raises when the system
  // failed it.
  if (path && attributes == platform::kInvalidFileAttributes) (void)Look(*path);
  SetResult(t, double(int32_t(attributes)));
}

// 0 on success, else the system's error code (2 for a name that cannot be found).
void FileSetAttr(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "FILESETATTR");
  if (!path) {
    SetResult(t, 2.0);
    return;
  }
  errno = 0;
  const bool ok = platform::SetFileAttributes(*path, uint32_t(RoundedArg(t, 2)));
  SetResult(t, ok ? 0.0 : double(platform::WindowsErrorFromErrno(errno ? errno : EACCES)));
}

void SetCurrentDir(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "SETCURRENTDIR");
  const bool ok = path && IsFolder(*path);
  if (ok) t.CurrentFolder = *path;
  SetResult(t, Truth(ok));
}

void CreateDir(tskdat2& t) {
  SetResult(t, Truth(MakeFolder(t, t.ArgStrings[1].Text(), "CREATEDIR")));
}

void RemoveDir(tskdat2& t) {
  auto path = ResolveScriptPath(t, StringArg(t, 1), NameWant::kExisting, "REMOVEDIR");
  SetResult(t, Truth(path && IsFolder(*path) && platform::RemoveFolder(*path)));
}

void GetCurrentDir(tskdat2& t) {
  SetResult(t, platform::Utf8ToCp1252(TaskCurrentFolder(t)));
}

// ---- File-name texts (no file access). Either slash separates folders, so that the
// folder names GETCURRENTDIR gives work with them as Windows names do. ----

size_t LastOf(std::string_view name, std::string_view chars) {
  return name.find_last_of(chars);
}

std::string_view FilePath(std::string_view name) {
  size_t at = LastOf(name, "\\/:");
  return at == std::string_view::npos ? std::string_view() : name.substr(0, at + 1);
}

std::string_view FileName(std::string_view name) {
  size_t at = LastOf(name, "\\/:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::string_view FileExt(std::string_view name) {
  size_t at = LastOf(name, ".\\/:");
  if (at == std::string_view::npos || name[at] != '.') return {};
  return name.substr(at);
}

std::string IncludeDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || !IsDelimiter(s.back())) s += '\\';
  return s;
}

void ExtractFilePath(tskdat2& t) {
  SetResult(t, FilePath(t.ArgStrings[1].Text()));
}

void ExtractFileName(tskdat2& t) {
  SetResult(t, FileName(t.ArgStrings[1].Text()));
}

void ExtractFileExt(tskdat2& t) {
  SetResult(t, FileExt(t.ArgStrings[1].Text()));
}

void ChangeFileExt(tskdat2& t) {
  const std::string_view name = t.ArgStrings[1].Text();
  const std::string_view ext = FileExt(name);
  std::string s(name.substr(0, name.size() - ext.size()));
  s += t.ArgStrings[2].Text();
  SetResult(t, s);
}

void ChangeFilePath(tskdat2& t) {
  SetResult(
      t, IncludeDelimiter(t.ArgStrings[2].Text()) + std::string(FileName(t.ArgStrings[1].Text())));
}

void UncFileName(tskdat2& t) {
  SetResult(t, core::ExpandUNCName(StringArg(t, 1)));
}

void IncludeTrailingPathDelimiter(tskdat2& t) {
  SetResult(t, IncludeDelimiter(t.ArgStrings[1].Text()));
}

void ExcludeTrailingPathDelimiter(tskdat2& t) {
  std::string_view path = t.ArgStrings[1].Text();
  if (!path.empty() && IsDelimiter(path.back())) path.remove_suffix(1);
  SetResult(t, path);
}

}  // namespace

std::string_view builtins::WindowsFileExt(std::string_view name) {
  return FileExt(name);
}

void InstallFileBuiltins(BuiltinTable<tskdat2>& table) {
  table.Set(Procedure(20), FOpen);
  table.Set(Procedure(21), FWrite);
  table.Set(Procedure(22), FClose);
  table.Set(NumericFunction(12), FRead);
  table.Set(StringFunction(13), FReadLn);

  table.Set(NumericFunction(54), CreateStream);
  table.Set(Procedure(40), StreamReadAt);
  table.Set(Procedure(41), StreamClose);
  table.Set(Procedure(42), StreamWriteAt);
  table.Set(Procedure(43), StreamSeek);
  table.Set(Procedure(54), StreamReadOfs);
  table.Set(Procedure(55), StreamWriteOfs);
  table.Set(NumericFunction(55), StreamSize);

  table.Set(Procedure(66), DeleteFile);
  table.Set(Procedure(82), RenameFile);
  table.Set(NumericFunction(22), FCopy);
  table.Set(NumericFunction(45), FSize);
  table.Set(NumericFunction(78), FileExists);
  table.Set(NumericFunction(79), DirectoryExists);
  table.Set(NumericFunction(80), ForceDirectories);
  table.Set(NumericFunction(81), FileGetAttr);
  table.Set(NumericFunction(82), FileSetAttr);
  table.Set(NumericFunction(83), SetCurrentDir);
  table.Set(NumericFunction(84), CreateDir);
  table.Set(NumericFunction(85), RemoveDir);
  table.Set(StringFunction(39), GetCurrentDir);

  table.Set(StringFunction(30), ExtractFileExt);  // FILEEXT
  table.Set(StringFunction(34), ChangeFileExt);
  table.Set(StringFunction(35), ChangeFilePath);
  table.Set(StringFunction(36), ExtractFilePath);
  table.Set(StringFunction(37), ExtractFileName);
  table.Set(StringFunction(38), ExtractFileExt);
  table.Set(StringFunction(40), UncFileName);
  table.Set(StringFunction(41), IncludeTrailingPathDelimiter);
  table.Set(StringFunction(42), ExcludeTrailingPathDelimiter);
}

}  // namespace vorn::script
