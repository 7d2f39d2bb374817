#pragma once
// A session task reduced to what the reply reader uses: a results row laid out by a
// header made with the table builder, session variables and value slots kept by name
// and number, design tables and page-table texts in memory, an answers journal in
// memory with the index rules of the real one, and the real in-process channel. Shared
// by the reply tests and the reply fuzz target.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "core/tables.h"
#include "link/exchange.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "session/productrule.h"
#include "session/protocol.h"
#include "session/recording_internal.h"
#include "session/reply.h"
#include "support/mailbox_fixtures.h"
#include "support/table_builder.h"

namespace vorn::session::testing {

// The task's fields are the host's own (host.Block), as in the session task.
class FakeReplyHost : public TaskFields, public ReplyHost {
 public:
  // `line`: the terminal's end of the page exchange the replies come in.
  explicit FakeReplyHost(core::TerminalLine& line)
      : ReplyHost(static_cast<TaskFields&>(*this)), protocol_(0, messages_, &line) {
    Block = 1;
    SentSequenceNumber = 4242;
    OrderIndex = 0;
    SessionFileName = "session.sea";
    JudgeCode = "J1";
    StatusText = "NOPASS";
  }

  // ---- Set-up ----
  // The results table's columns (single-byte texts of the given width).
  void SetResultColumns(const std::vector<std::string>& names, int width = 20) {
    testkit::TableBuilder b;
    for (const auto& n : names) b.Column(n, 'C', width);
    SetResultsTable(b);
  }
  void SetResultsTable(const testkit::TableBuilder& b) {
    results_header.Clear();
    std::vector<uint8_t> h = b.HeaderBytes();
    std::memcpy(results_header.Data(), h.data(), h.size());
    record.Clear();
  }
  // A design table of one record (the run's), read when the page table names it.
  void AddDesignTable(const std::string& name, const std::vector<std::string>& columns,
                      const std::vector<std::string>& values) {
    testkit::TableBuilder b;
    for (const auto& c : columns) b.Column(c, 'C', 30);
    design_tables[name] = {b.HeaderBytes(), b.RecordBytes(values)};
  }
  void SetPageTableText(const std::string& field, const std::string& text) {
    page_table[field] = platform::Utf8ToUtf16(text);
  }
  // The page the reply answers: what OpenAnswersJournal "loads".
  core::pagerec page;

  // ---- Observations ----
  std::string Field(const std::string& column) { return ResultField(column); }
  std::map<std::string, double> variables;
  std::map<int32_t, double> slots;
  std::vector<uint8_t> journal;
  std::map<int32_t, size_t> journal_index;
  int writes = 0, saves = 0, abandoned = 0;

  // ---- Run state ----
  core::searec session;
  core::tableheader results_header;
  core::tablerecord record;
  ProductRule rule;
  bool identification = false;
  int32_t launch = 7;
  std::map<std::string, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> design_tables;
  std::map<std::string, std::u16string> page_table;

  // ---- ReplyHost ----
  core::SharedState& Shared() override { return core::State(); }
  core::pagerec& CurrentPage() override { return current_; }
  const core::pagerec& SparePage() override { return spare_; }
  int32_t LimitProductCount(int32_t n) override { return session::LimitProductCount(rule, n); }
  int32_t SelectProductColumnOffset(int32_t n) override { return ProductColumnOffsetFor(rule, n); }
  std::u16string GetPageTableText(std::string_view field_name) override {
    auto it = page_table.find(std::string(field_name));
    return it == page_table.end() ? std::u16string() : it->second;
  }
  bool ReadCurrentRecord(const std::string& table_name) override {
    auto it = design_tables.find(table_name);
    current_header_.Clear();
    if (it == design_tables.end()) {
      last_read_ok_ = false;
      return false;
    }
    std::memcpy(current_header_.Data(), it->second.first.data(), it->second.first.size());
    current_record_.Clear();
    std::memcpy(current_record_.Data(), it->second.second.data(), it->second.second.size());
    last_read_ok_ = true;
    return true;
  }
  bool LastReadOk() override { return last_read_ok_; }
  const core::tableheader& CurrentTableHeader() override { return current_header_; }
  const core::tablerecord& CurrentTableRecord() override { return current_record_; }
  void ParseSlashTriple(std::string_view text, char, int32_t& first, int32_t& b, int32_t& c,
                        int32_t& d, uint8_t& flag) override {
    // The fields the tests use: type / categories / - / lower / upper / ... / spread.
    std::vector<std::string> fields(1);
    for (char ch : text) {
      if (ch == '/') {
        fields.emplace_back();
      } else {
        fields.back().push_back(ch);
      }
    }
    auto at = [&](size_t i, int32_t& out) {
      if (i < fields.size() && !fields[i].empty()) out = std::stoi(fields[i]);
    };
    at(0, first);
    at(1, d);
    at(3, c);
    at(4, b);
    if (fields.size() > 8 && !fields[8].empty()) flag = fields[8] == "0" ? 0 : 1;
  }

  core::searec& SessionRecord() override { return session; }
  int16_t TerminalNumber() override { return 0; }
  bool IsIdentificationTask() override { return identification; }
  int32_t LaunchNumber() override { return launch; }

  const core::tableheader& ResultsHeader() override { return results_header; }
  int32_t ResultRow() override { return 0; }
  bool ReadResultRecord(int32_t) override { return true; }
  std::string ResultField(std::string_view column) override {
    std::string text;
    core::GetRecordFieldStr(results_header, record, column.substr(0, 15), text);
    return text;
  }
  int32_t PutResultText(std::string_view column, std::string_view text) override {
    return core::PutRecordFieldStr(results_header, record, column.substr(0, 15), text).column;
  }
  int32_t PutResultWide(std::string_view column, std::u16string_view text) override {
    return core::PutRecordFieldWide(results_header, record, column.substr(0, 15), text).column;
  }
  void WriteResults() override { ++writes; }
  void SetVariable(std::string_view name, double value) override {
    variables[std::string(name.substr(0, 15))] = value;
  }
  void SetValueSlot(int32_t n, double value) override { slots[n] = value; }

  void CreateAnswersJournal() override {}
  bool OpenAnswersJournal(const std::string&, uint8_t p) override {
    current_ = page;
    spare_ = page;
    active_ = true;
    auto it = journal_index.find(p);
    if (it == journal_index.end()) {
      journal_index[p] = journal_pos_ = journal.size();
      return true;
    }
    journal_pos_ = it->second;
    return false;
  }
  bool JournalActive() override { return active_; }
  void WriteJournalBytes(const uint8_t* bytes, int32_t n) override {
    for (int32_t i = 0; i < n; ++i) {
      if (journal_pos_ < journal.size()) {
        journal[journal_pos_] = bytes[i];
      } else {
        journal.push_back(bytes[i]);
      }
      ++journal_pos_;
    }
  }
  void CloseAnswersJournal() override { active_ = false; }
  void AbandonAnswersJournal() override {
    active_ = false;
    ++abandoned;
  }
  void SaveState() override { ++saves; }
  int64_t AppendSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts) override {
    return recording::AppendToSideFile(name, parts);
  }
  void KeepSideFileAppends() override {}
  Tbaseprotocol& Protocol() override { return protocol_; }
  MessageArea& Messages() { return messages_; }

 private:
  core::pagerec current_, spare_;
  core::tableheader current_header_;
  core::tablerecord current_record_;
  bool last_read_ok_ = false;
  bool active_ = false;
  size_t journal_pos_ = 0;
  MessageArea messages_{core::LargeBuffer(1 << 20), 0};
  Tlocalprotocol protocol_;
};

// A reply as the terminal writes it: the header, then whatever the test appends.
class ReplyBytes {
 public:
  ReplyBytes(int32_t sequence = 4242, int32_t launch = 7, int32_t milliseconds = 1000,
             std::string version = core::kProtocolVersion) {
    I32(sequence);
    U8(uint8_t(version.size()));
    for (char c : version) U8(uint8_t(c));
    I32(launch);
    I32(milliseconds);
    U8(1);  // the screen
  }
  ReplyBytes& U8(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  ReplyBytes& Bytes(std::initializer_list<int> list) {
    for (int b : list) U8(uint8_t(b));
    return *this;
  }
  ReplyBytes& HighFirst(int32_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
  ReplyBytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  ReplyBytes& Wide(std::u16string_view text) {
    U8(uint8_t(text.size()));
    for (char16_t c : text) U8(uint8_t(c)).U8(uint8_t(c >> 8));
    return *this;
  }
  // The page's trailing media byte (no timed scales follow).
  ReplyBytes& Media(uint8_t b = 0) { return U8(b); }
  std::vector<uint8_t> bytes;
};

// Puts a reply and its sum into the terminal's exchange buffer and raises the flag.
inline void DeliverReply(const std::vector<uint8_t>& reply, link::Exchange& x) {
  std::memcpy(x.Data(), reply.data(), reply.size());
  PutU32(x.Data() + reply.size(), WrapSum({reply.data(), reply.size()}));
  x.Length = int32_t(reply.size() + 4);
  testkit::HandOverReply(x.Mailbox);
}

}  // namespace vorn::session::testing
