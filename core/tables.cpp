/*
 * Reads and writes tables of fixed-size records that follow a header and its column descriptors in
 * one file. An open stream goes to ReadLayout, which fills a tableheader and returns the Layout
 * that places the records, so it has to run before a record is read or written. The field
 * functions then find a column through the header's index and copy text into or out of a record
 * buffer. Header bytes and indexes are shared between headers and a process-wide map guarded by a
 * mutex, and tableheader::Data copies them before a write. The Retry functions repeat a single
 * attempt, then show a message.
 */
#include "core/tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/tablefile.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::core {

using tablefile::Layout;

namespace {
// A text of the system's own (1252) in a message built in UTF-8.
std::string AsUtf8(std::string_view text) {
  return platform::Cp1252ToUtf8(text);
}
}  // namespace

// What a column lookup needs of a header, built once for its descriptors.
struct tableheader::ColumnIndex {
  // Kept as stored, not clamped, because IndexIsCurrent compares it with the header's raw count.
  int16_t count = 0;               // the stored column count it was built from
  std::vector<uint8_t> described;  // and the descriptors
  // Running sums of FieldSize, not the offsets stored in the descriptors; a lookup by name uses
  // these, GetRecordFieldByNumber the stored ones.
  std::vector<int32_t> offsets;    // of column i's field at [i - 1]
  int32_t record_size = 0;
  // Each name's last column: the stored name upper-cased (the first pass); the same
  // without its surrounding blanks (the second pass for any other name); the stored
  // name's normalised keyword (the second pass for a keyword an English name stands for).
  std::unordered_map<std::string, int32_t> exact, without_blanks, keywords;
};

namespace {

// Handed to the EFOpenError base by ETableDamaged, so a handler such as WriteTableRecord's can
// turn it into text like the code of a refused open.
constexpr uint32_t kErrorFileCorrupt = 1392;

// While the function is empty, TableWait really sleeps.
std::function<void(int32_t)>& Sleeper() {
  static std::function<void(int32_t)> sleeper;
  return sleeper;
}

// Returned by reference so that SetEngineTables can assign through it; it stays null until then,
// and CountTableRecords answers 0 for a foreign table.
EngineTables*& EnginePointer() {
  static EngineTables* engine = nullptr;
  return engine;
}

// English names and the French keywords stored in tables.
const std::pair<const char*, const char*> kColumnKeywords[] = {
    {"HOUR", "HEURE"},
    {"ATTRIBUTES", "ATTRIBUTS"},
    {"TEXT", "TEXTE"},
    {"GROUP", "GROUPE"},
    {"SCALE", "ECHELLE"},
    {"DURATION", "DUREE"},
    {"HELP", "AIDE"},
    {"HELP2", "AIDE2"},
    {"HELP3", "AIDE3"},
    {"HELP4", "AIDE4"},
    {"CONTROL", "CONTROLE"},
    {"CLASS", "CLASSE"},
    {"FORCED", "FORCE"},
    {"DEFAULT", "DEFAUT"},
    {"CATEGORY", "CATEGORIE"},
    {"COLOR", "COULEUR"},
    {"JUDGE CODE", "CODE JUGE"},
    {"SCALE LABEL", "LIBELLE ECH."},
    {"JUDGE NB", "NUM ORDRE"},
    {"NUM. ORDRE", "NUM ORDRE"},
    {"NUM JUGE", "NUM ORDRE"},
    {"NAME", "NOM"},
    {"FIRST NAME", "PRENOM"},
    {"MIDDLE NAME", "PRENOM2"},
    {"LAST NAME", "NOM DE FAMILLE"},
    {"PASSWORD", "MDP"},
    {"JUDGE", "JUGE"},
};

// The text without the blanks around it, as TrimShortStr trims, without a copy.
std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The result points into the caller's characters and must not outlive them.
  return text;
}

// A field of `size` bytes at `offset` lies inside a record buffer.
bool FieldFits(int64_t offset, int64_t size) {
  // The sum is made in 64 bits, so a large offset cannot wrap round. With the buffer of 65,501
  // bytes, offset 65,500 and size 1 fit, and size 2 does not.
  return offset >= 0 && size >= 0 && offset + size <= kRecordBufferSize;
}

// Writes the counted text cut to `width` at `p`, its length byte and characters only.
void PutCountedText(uint8_t* p, size_t width, std::string_view text) {
  // The length has one byte, hence the limit of 255. A text of 12 characters for a width of 10
  // gives the length byte 10 and 10 characters. Callers check beforehand that these n + 1 bytes
  // lie inside the buffer.
  size_t n = std::min({text.size(), width, size_t(255)});
  p[0] = uint8_t(n);
  std::memcpy(p + 1, text.data(), n);
}

// The counted text at `p` inside a field of `field_size` bytes.
std::string CountedAt(const uint8_t* p, int32_t field_size) {
  // The length byte is part of `field_size`, so at most field_size - 1 characters come back.
  return CountedText(std::span<const uint8_t>(p, size_t(field_size)));
}

// A 'U' column holds a 16-bit count followed by 16-bit characters; any other type holds a length
// byte and 1252 characters, converted here.
std::u16string WideFieldAt(const tableheader& header, const uint8_t* p, int32_t column) {
  size_t width = header.Width(column);
  if (header.Type(column) != 'U') return platform::Cp1252ToUtf16(GetCounted(p, width));
  // A stored count above the width is cut to it, so a damaged field does not make the loop read
  // into the next one: 500 in a column of width 10 reads 10 characters.
  size_t n = std::min<size_t>(GetU16(p), width);
  std::u16string text(n, u'\0');
  for (size_t i = 0; i < n; ++i) text[i] = char16_t(GetU16(p + 2 + 2 * i));
  return text;
}

// The whole field of column k at `offset`: the counted text cut to the width, zeros after.
void PutWholeField(const tableheader& header, tablerecord& record, int32_t column, int64_t offset,
                   std::string_view text) {
  int32_t size = header.FieldSize(column);
  // A field that would end beyond the buffer is left out, and the caller gets no sign of it.
  if (!FieldFits(offset, size)) return;
  uint8_t* p = record.Writable(size_t(offset + size)) + offset;
  // Cleared first so that nothing of a longer earlier text remains: "XY" over "ABCDE" leaves zeros
  // behind the Y.
  std::memset(p, 0, size_t(size));
  PutCountedText(p, header.Width(column), text);
}

// In UTF-8, as the other texts of a table message.
std::string WriteFailedText(const std::string& file_name) {
  return AsUtf8(TranslateText("Impossible d'ecrire dans le fichier ")) + ShownFileName(file_name);
}

}  // namespace

// ---- tablefile ----

namespace tablefile {

// Two columns put the data at 256 + 42 = 298; a file of 1,000 bytes with records of 100 then has
// 702 / 100 = 7 records, and the 2 bytes left over are not counted.
int64_t Layout::RecordCount(int64_t file_size) const {
  // Keeps the division away from a zero record size, and a negative size, as from a failed size
  // query, counts as no records.
  if (record_size <= 0 || file_size <= data_start) return 0;
  return (file_size - data_start) / record_size;
}

namespace {

// Headers and descriptors read before, by path, with the file they were read from and
// the kernel's stamp of it from before: a later stream of that file, still unchanged,
// takes them from here instead of reading them again.
struct KnownLayout {
  // A path can come to name another file, so the device and inode are compared beside the stamp
  // before an entry is used for a stream.
  uint64_t dev = 0, ino = 0, stamp = 0;
  tableheader::Bytes bytes;  // the header and the descriptors, shared with the headers
  // The index of their column names, shared by the headers read from here: a table read
  // for each answer is not indexed again each time.
  std::shared_ptr<const tableheader::ColumnIndex> index;
  // The file's size at the stamp (-1: not known): a table counted page after page is
  // counted again without an open.
  int64_t size = -1;
};
// Bounds the memory the map takes; KeepLayout empties the map when it is reached.
constexpr size_t kKnownLayouts = 256;

// Held for every use of the map and of a reference into it. The byte vectors may be read after it
// is released, because a shared vector is not written.
std::mutex& KnownLayoutsMutex() {
  static std::mutex m;
  return m;
}
// Filled under stream.Path() and searched by RecallTable under the path from StampDataFile, so
// both have to spell a file's path alike to meet.
std::unordered_map<std::string, KnownLayout>& KnownLayouts() {
  static std::unordered_map<std::string, KnownLayout> layouts;
  return layouts;
}

// The header (256 bytes or what the file holds of them) and the descriptors its count
// announces, read from the file's start as one read when they fit a page or four.
void ReadHeaderAndDescriptors(txfilestream& stream, tableheader& header, Layout& l) {
  // Holds the header and exactly 768 descriptors (256 + 768 × 21 = 16,384). It is not cleared,
  // since only the bytes that Read reports are copied out of it.
  std::array<uint8_t, 16384> first;
  const int32_t n = stream.Read(first.data(), int32_t(first.size()));
  l.header_bytes = std::min(n, kTableHeaderSize);
  // The part a short file does not hold stays as it was in `header`. For an empty file the count
  // is therefore the earlier one, which ReadTableHeaderStrict has set to 0.
  std::memcpy(header.Data(), first.data(), size_t(std::max(l.header_bytes, 0)));
  const int16_t count = header.ColumnCount();
  // The count sizes the copies into the header's buffer below, so it is checked before anything is
  // copied by it.
  if (count < 0 || count > kMaxTableColumns) {
    throw ETableDamaged(stream.FileName(),
                        "its column count " + std::to_string(count) + " is outside 0 to 5000");
  }
  l.columns = count;
  const int32_t wanted = count * kColumnDescriptorSize;
  // The descriptor bytes that came with the first read. Three columns want 63; a file of 300 bytes
  // gives 300 - 256 = 44 of them, and the set counts as cut.
  const int32_t in_first = std::clamp(n - kTableHeaderSize, 0, wanted);
  std::memcpy(header.Data() + kTableHeaderSize, first.data() + kTableHeaderSize, size_t(in_first));
  l.descriptor_bytes = in_first;
  // A first read that did not fill the buffer is taken as the end of the file, so no second one
  // follows. With 1,000 columns, 16,128 of the 21,000 bytes come from the first read and 4,872
  // from this one.
  if (in_first < wanted && n == int32_t(first.size())) {
    (void)stream.SetPosition(kTableHeaderSize + in_first);
    l.descriptor_bytes +=
        stream.Read(header.Data() + kTableHeaderSize + in_first, wanted - in_first);
  }
  (void)stream.SetPosition(l.header_bytes + l.descriptor_bytes);
}

// Keeps the header and descriptors of the stream's file, a whole set, as known at `stamp`:
// shared with `header`, not copied when they came from here.
void KeepLayout(const txfilestream& stream, tableheader& header, const Layout& l, uint64_t stamp) {
  // A cut set is not kept. RecallTable relies on that when it derives the column count from the
  // length of the bytes.
  if (l.header_bytes != kTableHeaderSize ||
      l.descriptor_bytes != l.columns * kColumnDescriptorSize) {
    return;
  }
  // Done before the lock, as it may copy. The vector comes out exactly as long as header and
  // descriptors, and from here on the header and the map hold the same one.
  tableheader::Bytes bytes = header.ShareBytes(l.descriptor_bytes);
  // Null when no index has been built yet; the first reader that finds the entry builds it.
  std::shared_ptr<const tableheader::ColumnIndex> index = header.CurrentIndex();
  std::lock_guard<std::mutex> lock(KnownLayoutsMutex());
  // The whole map goes at the limit, even when this path is already in it. Headers that took bytes
  // from it keep them alive through their own pointers.
  if (KnownLayouts().size() >= kKnownLayouts) KnownLayouts().clear();
  KnownLayout& k = KnownLayouts()[stream.Path()];
  // A size belongs to one file at one stamp, so it is forgotten when either differs or the entry
  // is new; a repeated keep of the same state leaves it.
  if (!k.bytes || k.stamp != stamp || k.dev != stream.Device() || k.ino != stream.Inode()) {
    k.size = -1;
  }
  k.dev = stream.Device();
  k.ino = stream.Inode();
  k.stamp = stamp;
  k.bytes = std::move(bytes);
  k.index = std::move(index);
}

// Keeps, beside the layout kept with `stamp`, the file's `size` then, as a stream that
// kept every writer but itself out read or wrote it.
void KeepSize(const txfilestream& stream, uint64_t stamp, int64_t size) {
  std::lock_guard<std::mutex> lock(KnownLayoutsMutex());
  auto it = KnownLayouts().find(stream.Path());
  if (it == KnownLayouts().end()) return;
  KnownLayout& k = it->second;
  // The size is attached only to an entry of this very file and stamp, so the layout must have
  // been kept before. A negative size is refused, because -1 means not known.
  if (k.stamp != stamp || k.dev != stream.Device() || k.ino != stream.Inode() || size < 0) return;
  k.size = size;
}

// What a stream of the table `file_name` kept of it, at the stamp the kernel gives the
// file now: nobody changed it since. Its layout (into `header`) and size; false, `header`
// untouched, when the file is to be read: not watched, changed, or its size not kept.
bool RecallTable(const std::string& file_name, tableheader& header, Layout& l, int64_t& size) {
  // Asks for the stamp without opening the table, which is what a repeated count saves.
  const std::optional<StampedDataFile> file = StampDataFile(file_name);
  if (!file) return false;
  std::lock_guard<std::mutex> lock(KnownLayoutsMutex());
  auto it = KnownLayouts().find(file->path);
  if (it == KnownLayouts().end()) return false;
  KnownLayout& k = it->second;
  if (k.stamp != file->stamp || k.size < 0) return false;
  // A stream of this process that would refuse the read refuses it still.
  if (!SharingAllowsOpen(k.dev, k.ino, kOpenRead)) return false;
  // The entry may have been kept without an index. It is built through a passing header over the
  // same bytes and stored, so that later readers share it.
  if (!k.index) {
    tableheader indexed;
    indexed.TakeShared(k.bytes, nullptr);
    k.index = indexed.SharedIndex();
  }
  header.TakeShared(k.bytes, k.index);
  l = Layout{};
  l.header_bytes = kTableHeaderSize;
  // Derived from the length alone, which KeepLayout made exact: 319 bytes give 63 of descriptors
  // and so 3 columns.
  l.descriptor_bytes = int32_t(k.bytes->size()) - kTableHeaderSize;
  l.columns = l.descriptor_bytes / kColumnDescriptorSize;
  // Not checked against the limit again: a size is kept only after ReadLayout has returned for
  // that stamp, and ReadLayout refuses larger records.
  l.record_size = k.index->record_size;
  l.data_start = kTableHeaderSize + int64_t(kColumnDescriptorSize) * l.columns;
  size = k.size;
  return true;
}

}  // namespace

void KeepLayoutThroughRecordWrites(const txfilestream& stream, tableheader& header,
                                   const Layout& l) {
  // Without a stamp the entry stays as it is, and the next reader judges it by the stamp it has.
  if (std::optional<uint64_t> stamp = stream.OwnWritesStamp())
    KeepLayout(stream, header, l, *stamp);
}

Layout ReadLayout(txfilestream& stream, tableheader& header) {
  Layout l;
  // The stream's stamp from before it was opened, unless it has written since: equal to
  // the one a header was kept with, the file is the one that header was read from.
  const std::optional<uint64_t> stamp = stream.Wrote() ? std::nullopt : stream.OpenStamp();
  // Decides further down whether the file has to be read and where the record size comes from.
  bool known = false;
  if (stamp) {
    // Covers the copying of both shared pointers and the filling in of a missing index, so two
    // readers do not change one entry at once.
    std::lock_guard<std::mutex> lock(KnownLayoutsMutex());
    auto it = KnownLayouts().find(stream.Path());
    if (it != KnownLayouts().end() && it->second.stamp == *stamp &&
        it->second.dev == stream.Device() && it->second.ino == stream.Inode()) {
      KnownLayout& k = it->second;
      // Taking the bytes without an index makes SharedIndex build one, which is then put into the
      // entry for the next reader.
      if (!k.index) {
        header.TakeShared(k.bytes, nullptr);
        k.index = header.SharedIndex();
      }
      header.TakeShared(k.bytes, k.index);
      l.header_bytes = kTableHeaderSize;
      l.columns = header.ColumnCount();
      // The position is then set behind the descriptors, where ReadHeaderAndDescriptors leaves the
      // stream as well.
      l.descriptor_bytes = int32_t(k.bytes->size()) - kTableHeaderSize;
      (void)stream.SetPosition(int64_t(k.bytes->size()));
      known = true;
    }
  }
  if (!known) {
    ReadHeaderAndDescriptors(stream, header, l);
    // Reached only when the column count was valid, as a bad one has thrown by now.
    if (stamp) KeepLayout(stream, header, l, *stamp);
  }
  // A known layout comes with its index, which holds the sum already.
  l.record_size = known ? header.Index().record_size : RecordSize(header);
  // Checked for a known layout too: the first read keeps the layout before it comes to this test,
  // so a table with oversized records can be in the map.
  if (l.record_size > kRecordBufferSize) {
    throw ETableDamaged(stream.FileName(), "its record size " + std::to_string(l.record_size) +
                                               " is above 65,501 bytes");
  }
  l.data_start = kTableHeaderSize + int64_t(kColumnDescriptorSize) * l.columns;
  return l;
}

std::string TrimUpper(std::string_view text) {
  return TrimShortStr(UpperShortStr(text));
}

// The blanks go before the cut, so leading ones do not use up the 15 characters: "  Judge code "
// becomes "JUDGE CODE".
std::string FieldName(std::string_view name) {
  return TrimUpper(name).substr(0, 15);
}

bool ParseWholeInt(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refuses an empty text, blanks alone and a sign alone. `value` is left untouched on every
  // false.
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    // Blanks are allowed only in front, so "12 " is refused.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stops long digit strings before the 64-bit value can overflow. One more than INT32_MAX is
    // let through, since it is valid behind a minus sign.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // Settles the case let through above: "-2147483648" is accepted, "2147483648" is not.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

KeptAttributes::KeptAttributes(const std::string& file_name) {
  auto path = ResolveDataFileName(file_name, false);
  struct stat st {};
  // A missing file or one that is not a regular file leaves `changed_` false, and the destructor
  // then does nothing.
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  path_ = *path;
  // Without the file type bits, in the form chmod takes back later. A table of mode 0444 becomes
  // 0644 for the time of the write; a mode with any write bit, such as 0464, is left alone.
  mode_ = st.st_mode & 07777;
  // FILE_ATTRIBUTE_ARCHIVE alone: the read-only attribute goes while we write.
  if ((mode_ & 0222) == 0) changed_ = ::chmod(path_.c_str(), mode_ | S_IWUSR) == 0;
}

KeptAttributes::~KeptAttributes() {
  // `mode_` is also filled for a table that was writable already, so `changed_` decides.
  if (changed_) ::chmod(path_.c_str(), mode_);
}

TableStream::TableStream(const std::string& file_name, uint16_t mode) {
  constexpr uint32_t kErrorAccessDenied = 5;
  // The low two bits tell the access, 0 being read only. Creation is left out by its whole value,
  // before those bits are looked at.
  const bool writes = mode != kOpenCreate && (mode & 3) != 0;
  try {
    stream_.emplace(file_name, mode);
    return;
  } catch (const EFOpenError& e) {
    // Only a refused access is worth a second open; a missing table or a plain read goes to the
    // caller as it failed.
    if (!writes || e.WindowsError != kErrorAccessDenied) throw;
  }
  // Has to come before the second open. If that one throws as well, the members already built are
  // destroyed, and the table gets its mode back.
  attributes_.emplace(file_name);
  stream_.emplace(file_name, mode);
}

void ExtendWithZeros(txfilestream& stream, int64_t end) {
  // One buffer for all calls, only read after it is made.
  static const std::vector<uint8_t> zeros(size_t(kRecordBufferSize), 0);
  int64_t size = stream.Seek(0, SeekOrigin::kEnd);
  while (size >= 0 && size < end) {
    // Adding 150,000 bytes takes pieces of 65,500, 65,500 and 19,000.
    int32_t piece = int32_t(std::min<int64_t>(end - size, 65500));
    int32_t written = stream.Write(zeros.data(), piece);
    // Ends the loop when nothing more can be written, as on a full disk; otherwise it would go
    // round for ever. The caller is not told here.
    if (written <= 0) return;
    // Counts what was really written, so a partial write is carried on from where it stopped.
    size += written;
  }
}

void ShowTableMessage(const std::string& text) {
  MessageBoxDlgUtf8(text, "", 0);
}

void TableWait(int32_t ms) {
  // A sleeper set through SetTableSleeper replaces the wait altogether.
  if (Sleeper()) {
    Sleeper()(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

EngineTables* Engine() {
  return EnginePointer();
}

std::string CannotReadText(const std::string& file_name) {
  return AsUtf8(TranslateText("Impossible de lire le fichier ")) + ShownFileName(file_name);
}

}  // namespace tablefile

using tablefile::FieldName;

// Being an EFOpenError, it is caught wherever a failed open is; a caller that must tell damage
// apart catches it by its own type, as ReadTableHeaderStrict does.
ETableDamaged::ETableDamaged(const std::string& file_name, const std::string& why)
    : EFOpenError(Utf8Text{"The table file \"" + ShownFileName(file_name) +
                           "\" is damaged: " + AsUtf8(why)},
                  kErrorFileCorrupt) {}

// ---- tableheader ----

const uint8_t* tableheader::Held() const {
  // A header that holds no bytes reads as zeros and so has 0 columns, without a buffer of its own.
  static const std::array<uint8_t, size_t(kHeaderBufferSize)> zeros{};
  return bytes_ ? bytes_->data() : zeros.data();
}

// Can be less than the full buffer once ShareBytes has cut the bytes to the columns; Descriptor
// checks against it.
size_t tableheader::HeldSize() const {
  return bytes_ ? bytes_->size() : size_t(kHeaderBufferSize);
}

uint8_t* tableheader::Data() {
  // Set for every caller, as the bytes may change through the returned pointer. Whether they did
  // is found out later by IndexIsCurrent.
  index_stale_ = true;
  // A new full-size buffer is made when there is none, when the map or another header holds the
  // same one, or when ShareBytes has cut it. The pointer must not be written through after a later
  // ShareBytes, since others then read those bytes.
  if (!bytes_ || bytes_.use_count() > 1 || bytes_->size() < size_t(kHeaderBufferSize)) {
    auto own = std::make_shared<std::vector<uint8_t>>(size_t(kHeaderBufferSize), 0);
    if (bytes_) std::copy(bytes_->begin(), bytes_->end(), own->begin());
    bytes_ = std::move(own);
  }
  return bytes_->data();
}

void tableheader::Clear() {
  bytes_.reset();
  // The index itself stays: if the next table read into this header has the same descriptors, it
  // is found current and not built again.
  index_stale_ = true;
}

tableheader::Bytes tableheader::ShareBytes(int32_t descriptor_bytes) {
  const size_t size = size_t(kTableHeaderSize + std::max(descriptor_bytes, 0));
  // Bytes of the right length are handed out as they are. Others are copied into a new vector, 319
  // bytes for 3 columns, so an earlier holder's vector keeps its length.
  if (!bytes_ || bytes_->size() != size) {
    const uint8_t* held = Held();
    bytes_ = std::make_shared<std::vector<uint8_t>>(held, held + std::min(size, HeldSize()));
    bytes_->resize(size, 0);
  }
  return bytes_;
}

void tableheader::TakeShared(Bytes bytes, std::shared_ptr<const ColumnIndex> index) {
  // Never written through while shared: Data() makes a header's own copy first.
  bytes_ = std::const_pointer_cast<std::vector<uint8_t>>(std::move(bytes));
  index_ = std::move(index);
  // The index is taken without a comparison, so the caller must pass the one built from these
  // bytes, or null. A null one counts as not current whatever this flag says.
  index_stale_ = false;
}

// The raw signed value, which may lie outside the valid range; loops use Columns instead.
int16_t tableheader::ColumnCount() const {
  return GetI16(Held() + kColumnCountOffset);
}

void tableheader::SetColumnCount(int16_t count) {
  PutI16(Data() + kColumnCountOffset, count);
}

int32_t tableheader::Columns() const {
  // A stored -1 gives 0 and 6,000 gives 5,000, so a loop over the columns stays within the
  // descriptors.
  return std::clamp<int32_t>(ColumnCount(), 0, kMaxTableColumns);
}

// Columns are numbered from 1. A number outside the range gives a descriptor of zeros, so callers
// read width 0 and an empty name instead of checking for null.
const uint8_t* tableheader::Descriptor(int32_t column) const {
  static const uint8_t kNone[kColumnDescriptorSize] = {};
  if (column < 1 || column > kMaxTableColumns) return kNone;
  const size_t at = size_t(kTableHeaderSize) + size_t(column - 1) * kColumnDescriptorSize;
  // Bytes cut by ShareBytes end with the last column, and a higher number gets the zero descriptor
  // too.
  if (at + kColumnDescriptorSize > HeldSize()) return kNone;
  return Held() + at;
}

uint8_t tableheader::Width(int32_t column) const {
  return Descriptor(column)[kDescriptorWidth];
}

uint16_t tableheader::StoredOffset(int32_t column) const {
  return GetU16(Descriptor(column) + kDescriptorOffset);
}

uint8_t tableheader::Type(int32_t column) const {
  return Descriptor(column)[kDescriptorType];
}

std::string tableheader::Name(int32_t column) const {
  return std::string(NameView(column));
}

// Points into the header's bytes, so it must not be used after the header is changed or cleared. A
// length byte above the longest name is cut to it.
std::string_view tableheader::NameView(int32_t column) const {
  const uint8_t* counted = Descriptor(column) + kDescriptorName;
  return {reinterpret_cast<const char*>(counted + 1),
          std::min<size_t>(counted[0], kMaxColumnNameLength)};
}

void tableheader::SetName(int32_t column, std::string_view name) {
  // Unlike the reading side, which falls back on zeros, a write outside the range has no place to
  // go and is dropped.
  if (column < 1 || column > kMaxTableColumns) return;
  uint8_t* p = Data() + kTableHeaderSize + size_t(column - 1) * kColumnDescriptorSize;
  PutCounted(p + kDescriptorName, kMaxColumnNameLength, name);
}

int32_t tableheader::FieldSize(int32_t column) const {
  // The 1 stands for the length in front, as wide as one character of the column. Width 10 takes
  // 11 bytes, or 22 for type 'U', and width 0 still takes one unit.
  return ColumnUnitSize(Type(column)) * (Width(column) + 1);
}

// ---- format ----

const uint8_t* tablerecord::ZeroRecord() {
  static const std::array<uint8_t, size_t(kRecordBufferSize)> zeros{};
  return zeros.data();
}

bool tablerecord::operator==(const tablerecord& other) const {
  // Compares the whole buffer, so bytes beyond the table's record size, or behind a short text,
  // can make two records differ.
  return std::memcmp(Data(), other.Data(), size_t(kRecordBufferSize)) == 0;
}

std::string CountedText(std::span<const uint8_t> element) {
  if (element.empty()) return {};
  // The count is cut to the bytes that follow it: 200 in an element of 11 bytes gives 10
  // characters.
  size_t n = std::min<size_t>(element[0], element.size() - 1);
  return std::string(reinterpret_cast<const char*>(element.data() + 1), n);
}

bool IsOwnFormatTable(std::string_view file_name) {
  // Only the file's own name counts: folders such as "~/.cache/x.f1" say nothing.
  size_t sep = file_name.find_last_of("\\/");
  if (sep != std::string_view::npos) file_name.remove_prefix(sep + 1);
  std::string upper = UpperShortStr(file_name);
  // Looked for anywhere in the name, not only at its end: both "club.f12" and "club.fr.bak" match.
  return upper.find(".F") != std::string::npos || upper.find(".PFR") != std::string::npos ||
         upper.find(".~FR") != std::string::npos;
}

int32_t ColumnUnitSize(uint8_t type) {
  return type == 'U' ? 2 : 1;
}

std::string NormalizeColumnName(std::string_view name) {
  std::string upper = UpperShortStr(name);
  // The whole name is compared and blanks are not trimmed: "First name" gives "PRENOM", while "
  // NAME" comes back only upper-cased.
  for (const auto& [english, keyword] : kColumnKeywords) {
    if (upper == english) return keyword;
  }
  return upper;
}

void NormalizeHeaderColumnNames(tableheader& header) {
  for (int32_t i = 1; i <= header.Columns(); ++i) {
    // Each SetName goes through Data, so shared bytes are copied first and the index is compared
    // or built again at the next lookup.
    header.SetName(i, NormalizeColumnName(header.Name(i)).substr(0, kMaxColumnNameLength));
  }
}

int32_t RecordSize(const tableheader& header) {
  // Cannot overflow: 5,000 columns of at most 512 bytes make 2,560,000.
  int32_t size = 0;
  for (int32_t i = 1; i <= header.Columns(); ++i) size += header.FieldSize(i);
  return size;
}

bool tableheader::IndexIsCurrent() const {
  if (!index_) return false;
  // Nothing was written since the last comparison, so the bytes need not be looked at.
  if (!index_stale_) return true;
  const uint8_t* first = Held() + kTableHeaderSize;
  const uint8_t* end = first + size_t(Columns()) * kColumnDescriptorSize;
  // Data may have been called without a real change, so the content decides. The raw counts are
  // compared too, since two different ones can clamp to the same number of columns.
  if (index_->count != ColumnCount() ||
      !std::equal(first, end, index_->described.begin(), index_->described.end())) {
    return false;
  }
  // Remembers the result, so that the next lookup skips the comparison until Data is called again.
  index_stale_ = false;
  return true;
}

std::shared_ptr<const tableheader::ColumnIndex> tableheader::CurrentIndex() const {
  // Does not build one, so keeping a layout costs no index that nobody asked for.
  return IndexIsCurrent() ? index_ : nullptr;
}

const tableheader::ColumnIndex& tableheader::Index() const {
  if (IndexIsCurrent()) return *index_;
  // index_ holds the new index as well, so the reference outlives the temporary pointer; it ends
  // when the header takes or builds another index.
  return *SharedIndex();
}

std::shared_ptr<const tableheader::ColumnIndex> tableheader::SharedIndex() const {
  if (IndexIsCurrent()) return index_;
  const int32_t columns = Columns();
  const uint8_t* first = Held() + kTableHeaderSize;
  // Built apart and then put in place, because the old index may still be shared with the map or
  // other headers.
  auto index = std::make_shared<ColumnIndex>();
  index->count = ColumnCount();
  index->described.assign(first, first + size_t(columns) * kColumnDescriptorSize);
  index->offsets.reserve(size_t(columns));
  int32_t running = 0;
  for (int32_t i = 1; i <= columns; ++i) {
    // Stored before the field's own size is added: widths 10, 5 and 3 give the offsets 0, 11 and
    // 17 and a record size of 21.
    index->offsets.push_back(running);
    running += FieldSize(i);
    const std::string_view stored = NameView(i);
    index->exact.insert_or_assign(platform::Cp1252UpperCase(stored), i);
    index->without_blanks.insert_or_assign(platform::Cp1252UpperCase(WithoutBlanks(stored)), i);
    // A column stored as "NAME" gets the key "NOM", so a lookup of either name can reach it in the
    // second pass.
    index->keywords.insert_or_assign(
        tablefile::TrimUpper(NormalizeColumnName(stored).substr(0, kMaxColumnNameLength)), i);
  }
  index->record_size = running;
  index_ = std::move(index);
  index_stale_ = false;
  return index_;
}

TableColumnPlace FindTableColumn(const tableheader& header, std::string_view name) {
  const tableheader::ColumnIndex& index = header.Index();
  TableColumnPlace place;
  // Filled in even when no column is found; callers recognise that case by column 0.
  place.record_size = index.record_size;
  auto take = [&](const std::unordered_map<std::string, int32_t>& names, const std::string& key) {
    auto it = names.find(key);
    if (it == names.end()) return false;
    place.column = it->second;
    place.offset = index.offsets[size_t(it->second - 1)];
    return true;
  };
  // The exact name ignoring case first.
  const std::string wanted = UpperShortStr(name.substr(0, kMaxColumnNameLength));
  // The key is upper-cased by the same function as the index's keys, without which the two could
  // miss each other.
  if (take(index.exact, platform::Cp1252UpperCase(wanted))) return place;

  // Then the normalised name, the stored names' surrounding blanks ignored. Only a
  // keyword that an English name stands for is compared with each stored name's own
  // keyword; any other matches a stored name that is itself that keyword.
  const std::string keyword = NormalizeColumnName(wanted);
  const bool english_stands_for_it =
      std::any_of(std::begin(kColumnKeywords), std::end(kColumnKeywords),
                  [&](const auto& k) { return keyword == k.second; });
  // "NAME" in a table with a column "NOM" fails the first pass, becomes the keyword "NOM" and is
  // found here. "CLUB" stands in no pair, so it can only match a stored name such as " CLUB ".
  if (english_stands_for_it) {
    take(index.keywords, keyword);
  } else {
    take(index.without_blanks, platform::Cp1252UpperCase(keyword));
  }
  return place;
}

// ---- record buffer fields ----

TableFieldPlace PutRecordFieldStr(const tableheader& header, tablerecord& record,
                                  std::string_view name, std::string_view text) {
  auto place = FindTableColumn(header, UpperShortStr(name));
  if (place.column == 0) return {uint16_t(place.offset), 0};
  size_t width = header.Width(place.column);
  size_t n = std::min({text.size(), width, size_t(255)});
  // Only the length byte and the characters must fit, not the whole field. The place is returned
  // even when nothing is written.
  if (FieldFits(place.offset, int64_t(n) + 1)) {
    // Bytes behind the new text keep their old values, unlike in PutWholeField: "XY" over "ABCDE"
    // leaves "CDE" behind a length of 2, which the readers do not return.
    PutCountedText(record.Writable(size_t(place.offset) + n + 1) + place.offset, width, text);
  }
  return {uint16_t(place.offset), uint16_t(place.column)};
}

TableFieldPlace PutRecordFieldWide(const tableheader& header, tablerecord& record,
                                   std::string_view name, std::u16string_view text) {
  auto place = FindTableColumn(header, FieldName(name));
  if (place.column == 0) return {uint16_t(place.offset), 0};
  size_t width = header.Width(place.column);
  if (header.Type(place.column) == 'U') {
    size_t n = std::min(text.size(), width);
    // The count takes 2 bytes and each character 2 more, so 5 characters need 12.
    if (FieldFits(place.offset, 2 + 2 * int64_t(n))) {
      uint8_t* p = record.Writable(size_t(place.offset) + 2 + 2 * n) + place.offset;
      PutU16(p, uint16_t(n));
      for (size_t i = 0; i < n; ++i) PutU16(p + 2 + 2 * i, uint16_t(text[i]));
    }
  } else {
    // Converted before the cut, so the width limits 1252 bytes and not UTF-16 units.
    std::string bytes = platform::Utf16ToCp1252(text).substr(0, 255);
    const size_t n = std::min(bytes.size(), width);
    if (FieldFits(place.offset, int64_t(n) + 1)) {
      PutCountedText(record.Writable(size_t(place.offset) + n + 1) + place.offset, width, bytes);
    }
  }
  return {uint16_t(place.offset), uint16_t(place.column)};
}

uint16_t PutRecordFieldByNumber(const tableheader& header, tablerecord& record, int32_t column,
                                std::string_view text, uint16_t& field_offset) {
  if (column < 1 || column > header.Columns()) return 0;
  int64_t offset = 0;
  for (int32_t i = 1; i < column; ++i) offset += header.FieldSize(i);
  // Receives the low 16 bits only; the write below uses the full offset and is skipped if the
  // field does not fit.
  field_offset = uint16_t(offset);
  PutWholeField(header, record, column, offset, text);
  return uint16_t(column);
}

void PutRecordFieldAt(const tableheader& header, tablerecord& record, int32_t column,
                      int32_t field_offset, std::string_view text) {
  // The offset is the caller's and is not compared with the column's own. This spares the summing
  // when PutRecordFieldByNumber has already given it.
  if (column < 1 || column > header.Columns()) return;
  PutWholeField(header, record, column, field_offset, text);
}

bool GetRecordFieldWide(const tableheader& header, const tablerecord& record, std::string_view name,
                        std::u16string& text) {
  text.clear();
  auto place = FindTableColumn(header, FieldName(name));
  if (place.column == 0) return false;
  // True with an empty text: the column exists, although its field lies beyond the buffer.
  if (!FieldFits(place.offset, header.FieldSize(place.column))) return true;
  text = WideFieldAt(header, record.Data() + place.offset, place.column);
  return true;
}

bool GetRecordFieldStr(const tableheader& header, const tablerecord& record, std::string_view name,
                       std::string& text) {
  return GetRecordFieldStrNum(header, record, name, text) != 0;
}

int32_t GetRecordFieldStrNum(const tableheader& header, const tablerecord& record,
                             std::string_view name, std::string& text) {
  text.clear();
  auto place = FindTableColumn(header, FieldName(name));
  if (place.column == 0) return 0;
  int32_t size = header.FieldSize(place.column);
  // A field beyond the buffer leaves `text` empty, and the column number is still returned, so 0
  // means only that the name is unknown.
  if (FieldFits(place.offset, size)) text = CountedAt(record.Data() + place.offset, size);
  return place.column;
}

std::string GetRecordFieldByNumber(const tableheader& header, const tablerecord& record,
                                   int32_t column) {
  if (column < 1 || column > header.Columns()) return {};
  // Taken from the descriptor and not summed from the widths as in the lookups by name, so it can
  // be any 16-bit value and is checked against the buffer before use.
  int32_t offset = header.StoredOffset(column);
  int32_t size = header.FieldSize(column);
  if (!FieldFits(offset, size)) return {};
  return CountedAt(record.Data() + offset, size);
}

// ---- headers ----

namespace {

// Opens with `mode`, reads the layout; the stream stays open in `stream`.
Layout OpenLayout(std::optional<txfilestream>& stream, const std::string& file_name, uint16_t mode,
                  tableheader& header) {
  // A failed open throws here and leaves `stream` empty.
  stream.emplace(file_name, mode);
  return tablefile::ReadLayout(*stream, header);
}

}  // namespace

void ReadTableHeader(const std::string& file_name, tableheader& header) {
  header.SetColumnCount(0);
  if (file_name.empty()) return;
  try {
    ReadTableHeaderStrict(file_name, header);
  } catch (const EFOpenError&) {
    // The header's bytes are copied in before its count is found bad, so the count is set back to
    // 0.
    header.SetColumnCount(0);
  }
}

void ReadTableHeaderStrict(const std::string& file_name, tableheader& header) {
  header.SetColumnCount(0);
  if (file_name.empty()) return;
  try {
    std::optional<txfilestream> stream;
    OpenLayout(stream, file_name, kOpenRead, header);
  } catch (const ETableDamaged&) {
    // Only damage needs this, as a refused open throws before the header is touched and leaves the
    // 0 set above.
    header.SetColumnCount(0);
    throw;
  }
}

bool TryReadTableHeader(const std::string& file_name, tableheader& header) {
  header.SetColumnCount(0);
  if (file_name.empty()) return false;
  try {
    std::optional<txfilestream> stream;
    Layout l = OpenLayout(stream, file_name, kOpenReadShareAll, header);
    // For cut descriptors the result is false, but `header` keeps what was read.
    return l.descriptor_bytes >= l.columns * kColumnDescriptorSize;
  } catch (const EFOpenError&) {
    header.SetColumnCount(0);
    return false;
  }
}

void ReadTableHeaderRetry(const std::string& file_name, tableheader& header) {
  // The attempts follow each other without a wait. An empty name fails all three and ends in the
  // message as well.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryReadTableHeader(file_name, header)) return;
  }
  std::string text = AsUtf8(TranslateText("Impossible de lire la structure du fichier ")) +
                     ShownFileName(file_name);
  tablefile::ShowTableMessage(text);
  // Thrown after the message is closed, so a caller never goes on with a header that was not read.
  throw VornError(Utf8Text{text});
}

// ---- records ----

namespace {

// Reads record n of R bytes at the stream into `record` (n < 0 reads nothing).
int32_t ReadRecordAt(txfilestream& stream, const Layout& l, int32_t n, tablerecord& record) {
  if (n < 0 || !stream.SetPosition(l.RecordStart(n))) return 0;
  // Returns the bytes read, fewer than R when the file ends inside the record; each caller decides
  // what that means.
  return stream.Read(record.Writable(size_t(l.record_size)), l.record_size);
}

}  // namespace

bool ReadTableRecord(const std::string& file_name, tableheader& header, tablerecord& record,
                     int32_t n, bool& is_last) {
  if (file_name.empty()) return false;
  try {
    txfilestream stream(file_name, kOpenRead);
    // Makes a file shorter than the header read as zeros instead of mixing with the header's
    // earlier bytes.
    header.Clear();
    Layout l = tablefile::ReadLayout(stream, header);
    // A record that is missing or cut comes back filled with zeros, and the function still returns
    // true. Bytes beyond R are not touched.
    std::memset(record.Writable(size_t(l.record_size)), 0, size_t(l.record_size));
    ReadRecordAt(stream, l, n, record);
    // With 7 records, n = 6 is the last and n = 5 is not; a number beyond the end counts as last
    // too.
    is_last = int64_t(n) + 1 >= l.RecordCount(stream.Size());
    return true;
  } catch (const EFOpenError&) {
    return false;
  }
}

bool ReadTableRecordChecked(const std::string& file_name, tableheader& header, tablerecord& record,
                            int32_t n, bool& is_last) {
  if (file_name.empty()) return false;
  txfilestream stream(file_name, kOpenRead);
  Layout l = tablefile::ReadLayout(stream, header);
  std::memset(record.Writable(size_t(l.record_size)), 0, size_t(l.record_size));
  // Unlike ReadTableRecord, a short or missing record raises an error here, and so does a failed
  // open.
  if (ReadRecordAt(stream, l, n, record) < l.record_size) {
    throw VornError(Utf8Text{tablefile::CannotReadText(file_name)});
  }
  is_last = int64_t(n) + 1 >= l.RecordCount(stream.Size());
  return true;
}

bool TryReadTableRecord(const std::string& file_name, tableheader& header, tablerecord& record,
                        int32_t n) {
  if (file_name.empty()) return false;
  try {
    txfilestream stream(file_name, kOpenRead);
    Layout l = tablefile::ReadLayout(stream, header);
    if (l.header_bytes < kTableHeaderSize) return false;
    if (l.descriptor_bytes < l.columns * kColumnDescriptorSize) return false;
    const int64_t size = stream.Size();
    // Comes after ReadLayout, which kept the layout for this stamp; TryCountTableRecords can then
    // count the table without opening it.
    if (stream.OpenStamp()) tablefile::KeepSize(stream, *stream.OpenStamp(), size);
    // A record that is not there (beyond the end, or a negative number) leaves the
    // buffer as it was.
    if (n < 0 || l.RecordStart(int64_t(n) + 1) > size) return true;
    return ReadRecordAt(stream, l, n, record) >= l.record_size;
  } catch (const EFOpenError&) {
    // Only a failed open waits, a damaged table included; a cut header or a short read returns at
    // once.
    tablefile::TableWait(500);
    return false;
  }
}

std::optional<uint64_t> TableFileStamp(const std::string& file_name) {
  if (file_name.empty()) return std::nullopt;
  const std::optional<StampedDataFile> file = StampDataFile(file_name);
  if (!file) return std::nullopt;
  return file->stamp;
}

bool ReadTableRecordRetry(const std::string& file_name, tableheader& header, tablerecord& record,
                          int32_t n) {
  // With 500 ms after each failed open, a table that stays locked holds the caller for about 5
  // seconds.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (TryReadTableRecord(file_name, header, record, n)) return true;
  }
  tablefile::ShowTableMessage(tablefile::CannotReadText(file_name));
  return false;
}

namespace {

// Extends the file with zeros when it ends before record n (n >= 0), then writes the
// record at record n, or at the end for n < 0, and flushes it to the disk (with
// `sync`). Returns whether every byte was written and flushed.
bool WriteRecordAt(txfilestream& stream, const Layout& l, const tablerecord& record, int32_t n,
                   bool sync = true) {
  // Fills up to the end of record n, not only to its start. With 5 records and n = 8 the file
  // grows to 9, and records 5 to 7 stay zero. Writing n = 5, right at the end, needs no filling.
  if (n >= 0 && stream.Size() < l.RecordStart(n)) {
    tablefile::ExtendWithZeros(stream, l.RecordStart(int64_t(n) + 1));
  }
  // An append goes to the very end of the file, even if that is not a record boundary.
  int64_t at = n < 0 ? stream.Seek(0, SeekOrigin::kEnd)
                     : stream.Seek(l.RecordStart(n), SeekOrigin::kBeginning);
  if (at < 0) return false;
  bool written = stream.Write(record.Data(), l.record_size) == l.record_size;
  // The flush runs even when the write fell short, and both must succeed for true.
  return (!sync || stream.Sync()) && written;
}

}  // namespace

void WriteTableRecord(const std::string& file_name, const tablerecord& record, int32_t n) {
  if (file_name.empty()) return;
  try {
    tablefile::TableStream table(file_name, kOpenReadWriteShareRead);
    txfilestream& stream = table.Stream();
    tableheader header;
    Layout l = tablefile::ReadLayout(stream, header);
    if (!WriteRecordAt(stream, l, record, n)) {
      // Fetched while the stream is still open, before the message box holds things up.
      const std::string reason = stream.WriteError();
      tablefile::ShowTableMessage(WriteFailedText(file_name) +
                                  AsUtf8(TranslateText(" : disque plein")) +
                                  (reason.empty() ? std::string() : " (" + AsUtf8(reason) + ")"));
    }
    // Also done after a failed write: records lie behind the descriptors, so the header read above
    // still holds. KeepLayout itself refuses a cut set.
    tablefile::KeepLayoutThroughRecordWrites(stream, header, l);
  } catch (const EFOpenError& e) {
    tablefile::ShowTableMessage(WriteFailedText(file_name) + " : " +
                                AsUtf8(WindowsErrorText(e.WindowsError)));
  }
}

bool WriteTableRecordVerified(const std::string& file_name, const tablerecord& record, int32_t n,
                              bool sync, std::string* why) {
  // An append is refused because the record is read back from the position of n.
  if (n < 0) throw VornError("Invalid order");
  if (file_name.empty()) return false;
  bool ok = false;
  std::string reason;
  {
    // The inner block closes the stream and puts the table's mode back before the beep, so a
    // further attempt starts with a fresh open.
    tablefile::TableStream table(file_name, kOpenReadWriteShareRead);
    txfilestream& stream = table.Stream();
    tableheader header;
    Layout l = tablefile::ReadLayout(stream, header);
    // With cut descriptors the records would start beyond the end of the file, and the filling
    // would put zeros where descriptors belong.
    if (l.descriptor_bytes < l.columns * kColumnDescriptorSize) {
      reason = "its column descriptors are cut";
    } else if (!WriteRecordAt(stream, l, record, n, sync)) {
      reason = stream.WriteError();
      if (reason.empty()) reason = "the record cannot be placed";
    } else {
      // The record as long as the table's, not a whole record buffer: a write a page.
      // Read over, so not cleared first.
      const size_t size = size_t(std::max(l.record_size, 0));
      const auto back = std::make_unique_for_overwrite<uint8_t[]>(size);
      // Read back through the same stream. A record size of 0 passes without a comparison.
      ok = stream.SetPosition(l.RecordStart(n)) &&
           stream.Read(back.get(), l.record_size) == l.record_size &&
           (size == 0 || std::memcmp(back.get(), record.Data(), size) == 0);
      if (!ok) reason = "the record read back differs from the one written";
    }
    tablefile::KeepLayoutThroughRecordWrites(stream, header, l);
    // Follows the line above, since KeepSize needs the entry to carry this stamp already. The size
    // is kept only for a write that was verified.
    if (const std::optional<uint64_t> stamp = stream.OwnWritesStamp(); ok && stamp) {
      tablefile::KeepSize(stream, *stamp, stream.Size());
    }
  }
  if (!ok) {
    MessageBeep(0);
    // Set only on failure; after a success `*why` may still hold the reason of an earlier attempt.
    if (why) *why = reason;
  }
  return ok;
}

bool WriteTableRecordRetry(const std::string& file_name, const tablerecord& record, int32_t n) {
  std::string why;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Failed writes and read-backs are tried again, but a refused open throws straight out of the
    // loop.
    if (WriteTableRecordVerified(file_name, record, n, true, &why)) return true;
  }
  tablefile::ShowTableMessage(WriteFailedText(file_name) + " : " + AsUtf8(why));
  return false;
}

// ---- counts ----

int32_t CountTableRecords(const std::string& file_name) {
  if (file_name.empty()) return 0;
  if (!IsOwnFormatTable(file_name)) {
    EngineTables* engine = tablefile::Engine();
    return engine ? engine->CountRecords(file_name) : 0;
  }
  try {
    txfilestream stream(file_name, kOpenRead);
    tableheader header;
    Layout l = tablefile::ReadLayout(stream, header);
    // The count is cut to the largest 32-bit value instead of wrapping.
    return int32_t(std::min<int64_t>(l.RecordCount(stream.Size()), INT32_MAX));
  } catch (const EFOpenError&) {
    // An unreadable table counts like an empty one here; TryCountTableRecords tells the two apart.
    return 0;
  }
}

bool TryCountTableRecords(const std::string& file_name, int32_t& count) {
  if (file_name.empty()) {
    // No name is a success with 0 records, so the retrying count shows no message for it.
    count = 0;
    return true;
  }
  tableheader header;
  Layout l;
  int64_t size = 0;
  // Answers from the map when the file still has the stamp it was kept with; otherwise the table
  // is opened below.
  if (tablefile::RecallTable(file_name, header, l, size)) {
    count = int32_t(std::min<int64_t>(l.RecordCount(size), INT32_MAX));
    return true;
  }
  try {
    txfilestream stream(file_name, kOpenRead);
    l = tablefile::ReadLayout(stream, header);
    if (l.header_bytes < kTableHeaderSize) return false;
    if (l.descriptor_bytes < l.columns * kColumnDescriptorSize) return false;
    size = stream.Size();
    // Completes the entry that ReadLayout has kept, so the next count of an unchanged table takes
    // the way above.
    if (stream.OpenStamp()) tablefile::KeepSize(stream, *stream.OpenStamp(), size);
    count = int32_t(std::min<int64_t>(l.RecordCount(size), INT32_MAX));
    return true;
  } catch (const EFOpenError& e) {
    tablefile::ShowTableMessage("exception sur ouverture de " + ShownFileName(file_name) + "\r" +
                                e.Utf8());
    return false;
  } catch (const EFileFault& e) {
    tablefile::ShowTableMessage("exception sur ouverture de " + ShownFileName(file_name) + "\r" +
                                e.Utf8());
    return false;
  } catch (const std::exception&) {
    // Other exceptions carry no UTF-8 text of their own, so the message ends after the file name.
    tablefile::ShowTableMessage("exception sur ouverture de " + ShownFileName(file_name) + "\r");
    return false;
  }
}

int32_t CountTableRecordsRetry(const std::string& file_name) {
  // An attempt that fails by an exception shows its own message, so up to three may appear before
  // the final one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int32_t count = 0;
    if (TryCountTableRecords(file_name, count)) return count;
  }
  std::string text =
      AsUtf8(TranslateText("Impossible de lire la taille du fichier ")) + ShownFileName(file_name);
  tablefile::ShowTableMessage(text);
  throw VornError(Utf8Text{text});
}

// ---- seams ----

void SetTableSleeper(std::function<void(int32_t ms)> sleeper) {
  // An empty function brings the real wait back.
  Sleeper() = std::move(sleeper);
}

void SetEngineTables(EngineTables* engine) {
  // Only the pointer is stored, so the object must live as long as it is set; null takes it out
  // again.
  EnginePointer() = engine;
}

}  // namespace vorn::core
