/*
 * Builds the bytes of a page message from specs whose defaults fill in every field, so a test sets
 * just what it cares about. The buffer's writers return the buffer itself, which lets calls chain
 * in wire order. Header and Body walk their specs in a fixed order, and where a spec holds a
 * function, that function appends its own bytes at that point. FullPage joins the two results.
 * Fields carry no tags, so a part of the wrong length shifts everything after it.
 */
#pragma once
// Page messages written by hand for the tests, field by field in the wire forms of the
// message (length-prefixed texts, wide texts low byte first, int32 least significant
// first, two-byte values first x 128 or x 256 + second). A FullPage is the header, the
// mode byte and a body whose every section is empty unless a test gives its bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::testkit {

class Bytes {
 public:
  Bytes& Byte(int v) {
    b_.push_back(uint8_t(v));
    return *this;
  }
  Bytes& Many(std::initializer_list<int> values) {
    for (int v : values) Byte(v);
    return *this;
  }
  Bytes& Repeat(int v, size_t n) {
    b_.insert(b_.end(), n, uint8_t(v));
    return *this;
  }
  Bytes& Chars(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // The length goes out as one byte, so a text must stay within 255 bytes for the prefix to match
  // it.
  Bytes& Short(const std::string& s) { return Byte(int(s.size())).Chars(s); }
  // The prefix counts 16-bit units, not bytes: u"YES " gives 4, then the eight bytes 59 00 45 00
  // 53 00 20 00.
  Bytes& Wide(const std::u16string& s) {
    Byte(int(s.size()));
    for (char16_t c : s) Byte(c & 0xFF).Byte(c >> 8);
    return *this;
  }
  Bytes& Int32(int32_t v) {
    // The cast to unsigned keeps the sign out of the shifts; -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) Byte(int((uint32_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  // 300 becomes 2, 44. Values from 0 to 32767 fit, since the first byte then stays within 255.
  Bytes& Hi128(int v) { return Byte(v / 128).Byte(v % 128); }
  Bytes& HighFirst(int v) { return Byte((v >> 8) & 0xFF).Byte(v & 0xFF); }
  Bytes& LowFirst(int v) { return Byte(v & 0xFF).Byte((v >> 8) & 0xFF); }
  Bytes& Append(const Bytes& other) {
    b_.insert(b_.end(), other.b_.begin(), other.b_.end());
    return *this;
  }
  const std::vector<uint8_t>& Data() const { return b_; }
  std::vector<uint8_t>& Data() { return b_; }
  size_t Size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

struct HeaderSpec {
  int32_t sequence = 123456789;
  std::string version = "2.51A";
  int32_t launch = -1;
  std::string session = "C:\\SESS\\TEST.SEA";
  // The default is the character '0' (0x30), not a zero byte. A replacement must hold a callable,
  // as Header calls it unchecked.
  std::function<void(Bytes&)> notice = [](Bytes& b) { b.Byte('0'); };
  int answers_optional = 0;
  int orc = 0;
  int timed = 0;
  int time_limit = 0;
  std::vector<int> presence = {0, 10, 0, 3, 0, 3};
  std::function<void(Bytes&)> reply_mode = [](Bytes& b) { b.Byte(0); };
  int mode = 0;
};

inline Bytes Header(const HeaderSpec& h = {}) {
  Bytes b;
  b.Int32(h.sequence).Short(h.version).Int32(h.launch).Short(h.session);
  h.notice(b);
  b.Byte(h.answers_optional).Short("").Byte(h.orc).Byte(h.timed).Hi128(h.time_limit);
  for (int v : h.presence) b.Byte(v);
  h.reply_mode(b);
  b.Byte(h.mode);
  return b;
}

using Section = std::function<void(Bytes&)>;
inline Section Empty(int bytes = 1) {
  return [bytes](Bytes& b) { b.Repeat(0, size_t(bytes)); };
}

// The body of a full page, large set unless `small_set`.
struct BodySpec {
  // Body writes these one after another without a count, so changing how many there are moves
  // every later field.
  std::vector<std::string> texts = std::vector<std::string>(24, "");
  int start_page = 1;
  std::u16string caption_yes = u"YES ";
  uint32_t scale_factor_bits = 0x3DCCCCCD;  // 0.1
  bool small_set = false;
  std::u16string must_caption = u" WARNING ";
  std::u16string must_text = u"You must answer to all questions";
  std::u16string caption_axis = u"Axis";
  std::u16string caption_group = u"Group";
  Section text_items = Empty(), info_items = Empty(), code_items = Empty(), scales = Empty(),
          scale_cells = Empty(), pairs = Empty(), scale_block = Empty(), tests = Empty(),
          round_robin = Empty(), rankings = Empty(), rich_texts = Empty(2), cata_blocks = Empty(),
          choice_list = Empty(), text_inputs = Empty(2), labels = Empty(),
          vertical_labels = Empty(), buttons = Empty(), yes_no = Empty(), media = Empty(),
          answer_order = Empty(), chrono = Empty(), delays = Empty(), timed = Empty(),
          code_lists = Empty();
};

inline Bytes Body(const BodySpec& s = {}) {
  Bytes b;
  for (const auto& t : s.texts) b.Short(t);
  b.Byte(s.start_page);
  b.Wide(s.caption_yes);
  for (int i = 1; i < 8; ++i) b.Wide(u"c" + std::u16string(1, char16_t(u'0' + i)));
  b.Int32(int32_t(s.scale_factor_bits));
  b.Int32(0);
  // Together with the zero just before, this makes 256 four-byte values.
  for (int i = 0; i < 255; ++i) b.Int32(0);
  if (s.small_set) {
    b.Byte('4');
  } else {
    b.Byte('8').Byte(0);
  }
  b.Wide(s.must_caption).Wide(s.must_text);
  b.Wide(s.caption_axis).Wide(s.caption_group);
  for (int i = 0; i < 10; ++i) b.Wide(u"");
  for (int i = 0; i < 9; ++i) b.Wide(u"");
  if (!s.small_set) b.Byte(7).Chars("OPC");
  s.text_items(b);
  s.info_items(b);
  s.code_items(b);
  s.scales(b);
  s.scale_cells(b);
  s.pairs(b);
  s.scale_block(b);
  s.tests(b);
  s.round_robin(b);
  s.rankings(b);
  s.rich_texts(b);
  s.cata_blocks(b);
  s.choice_list(b);
  s.text_inputs(b);
  s.labels(b);
  s.vertical_labels(b);
  s.buttons(b);
  s.yes_no(b);
  s.media(b);
  s.answer_order(b);
  s.chrono(b);
  // Like the "OPC" bytes above, this exists in the large set alone; with small_set a test's delays
  // are never written.
  if (!s.small_set) s.delays(b);
  s.timed(b);
  s.code_lists(b);
  return b;
}

inline std::vector<uint8_t> FullPage(const BodySpec& body = {}, const HeaderSpec& header = {}) {
  return Header(header).Append(Body(body)).Data();
}

}  // namespace vorn::testkit
