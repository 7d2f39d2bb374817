// The RTF reader: one pass over the bytes with a stack of group states.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "controls/rtf_document.h"
#include "platform/codepage.h"
#include "platform/cp1252.h"

namespace vorn::controls {

const RtfFont* RtfDocument::FindFont(int32_t number) const {
  for (const auto& f : fonts) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

const RtfColor* RtfDocument::FindColor(int32_t index) const {
  if (index <= 0 || size_t(index) >= colors.size()) return nullptr;
  const RtfColor& c = colors[size_t(index)];
  return c.automatic ? nullptr : &c;
}

std::u16string RtfDocument::PlainText() const {
  std::u16string text;
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    if (p > 0) text += u"\r\n";
    for (const auto& r : paragraphs[p].runs) text += r.text;
  }
  return text;
}

bool IsRtfText(std::string_view bytes) {
  return bytes.substr(0, 5) == "{\\rtf";
}

const platform::CodePageDecoder& RtfTextDecoder(const RtfDocument& doc, int32_t font,
                                                int32_t ansi_code_page) {
  const RtfFont* f = doc.FindFont(font >= 0 ? font : doc.default_font);
  // Charset 0 is the Western one, not "the document's": WordPad on a Cyrillic system
  // writes Latin words in a \fcharset0 font of an \ansicpg1251 document.
  const int32_t own = !f ? 0 : f->charset == 0 ? 1252 : platform::CodePageOfCharset(f->charset);
  if (own != 0) {
    if (auto* d = platform::CodePageDecoder::Find(own)) return *d;
  }
  if (auto* d = platform::CodePageDecoder::Find(ansi_code_page)) return *d;
  return *platform::CodePageDecoder::Find(1252);
}

RtfDocument ReadRichText(std::string_view bytes) {
  return IsRtfText(bytes) ? ReadRtf(bytes) : ReadPlainText(bytes);
}

void AssignStringsByStream(const link::StringList& source, link::StringList& destination) {
  std::string text = link::StringListText(source);
  destination = link::LoadStringList(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

// Builds paragraphs and runs within the limits.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(RtfDocument& doc) : doc_(doc) { doc_.paragraphs.emplace_back(); }

  // A limit was reached: nothing more is taken.
  bool Full() const { return full_; }

  // False when a limit refused the character.
  bool Append(char16_t c, const RtfCharFormat& format) {
    if (full_) return false;
    if (characters_ >= kRtfMaxCharacters) return Cut();
    auto& runs = doc_.paragraphs.back().runs;
    if (runs.empty() || !(runs.back().format == format)) {
      if (runs_ >= kRtfMaxRuns) return Cut();
      runs.push_back({format, {}});
      ++runs_;
    }
    runs.back().text.push_back(c);
    ++characters_;
    return true;
  }

  // Ends the current paragraph with the given paragraph format.
  void EndParagraph(const RtfParagraph& format) {
    if (full_) return;
    if (doc_.paragraphs.size() >= kRtfMaxParagraphs) {
      Cut();
      return;
    }
    SetFormat(format);
    doc_.paragraphs.emplace_back();
  }

  void Finish(const RtfParagraph& format) {
    if (!full_) SetFormat(format);
  }

 private:
  void SetFormat(const RtfParagraph& format) {
    auto& p = doc_.paragraphs.back();
    p.align = format.align;
    p.left_indent = format.left_indent;
    p.right_indent = format.right_indent;
    p.first_indent = format.first_indent;
  }
  bool Cut() {
    full_ = true;
    doc_.truncated = true;
    return false;
  }

  RtfDocument& doc_;
  bool full_ = false;
  size_t characters_ = 0;
  size_t runs_ = 0;
};

// kObject: an OLE object, whose own words and data are skipped but whose result (the
// picture that shows it) is read as text.
enum class Destination : uint8_t { kText, kSkip, kFontTable, kColorTable, kPicture, kObject };

struct GroupState {
  Destination destination = Destination::kText;
  RtfCharFormat chars;
  RtfParagraph para;  // format only; runs unused
  int32_t unicode_skip = 1;
  // \v: the text is not shown, nor its paragraph marks (as word processors hide them,
  // the paragraphs around a hidden mark become one).
  bool hidden = false;
};

// The destinations whose text is never shown.
constexpr std::array<std::string_view, 48> kSkippedDestinations = {
    "stylesheet",   "info",
    "header",       "headerl",
    "headerr",      "headerf",
    "footer",       "footerl",
    "footerr",      "footerf",
    "footnote",     "annotation",
    "atnid",        "atnauthor",
    "atndate",      "atnref",
    "listtable",    "listoverridetable",
    "revtbl",       "rsidtbl",
    "xe",           "tc",
    "txe",          "fldinst",
    "datafield",    "template",
    "nonshppict",   "shppict",
    "pn",           "pntxta",
    "pntxtb",       "filetbl",
    "bkmkstart",    "bkmkend",
    "private",      "generator",
    "themedata",    "colorschememapping",
    "latentstyles", "datastore",
    "xmlnstbl",     "fchars",
    "lchars",       "userprops",
    "docvar",       "objdata",
    "objclass",     "nonesttables"};

struct NamedCharacter {
  std::string_view word;
  char16_t c;
};
// Cells of nested tables are separated as those of the outer table.
constexpr std::array<NamedCharacter, 13> kNamedCharacters = {{
    {"tab", u'\t'},
    {"cell", u'\t'},
    {"nestcell", u'\t'},
    {"line", u'\u2028'},
    {"emdash", u'\u2014'},
    {"endash", u'\u2013'},
    {"emspace", u'\u2003'},
    {"enspace", u'\u2002'},
    {"bullet", u'\u2022'},
    {"lquote", u'\u2018'},
    {"rquote", u'\u2019'},
    {"ldblquote", u'\u201C'},
    {"rdblquote", u'\u201D'},
}};

class RtfParser {
 public:
  RtfParser(std::string_view in, RtfDocument& doc) : in_(in), doc_(doc), out_(doc) {}

  void Run() {
    doc_.rich = true;
    stack_.reserve(64);
    // The first "{" opens the document group.
    while (pos_ < in_.size() && !out_.Full()) {
      char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        OpenGroup();
      } else if (c == '}') {
        ++pos_;
        skip_ = 0;
        if (!CloseGroup()) break;  // the document group is closed: the rest is ignored
      } else if (c == '\\') {
        ++pos_;
        ControlSequence();
      } else {
        ++pos_;
        Character(static_cast<uint8_t>(c));
      }
    }
    // The last paragraph takes the format in force where the document ends.
    out_.Finish(stack_.empty() ? final_para_ : Current().para);
    // A font still being named when the table ended.
    CommitFont();
  }

 private:
  GroupState& Current() { return stack_.empty() ? root_ : stack_.back(); }

  void OpenGroup() {
    skip_ = 0;
    lead_ = 0;
    if (overflow_ > 0 || stack_.size() >= size_t(kRtfMaxDepth)) {
      // Too deep: the group is counted but nothing in it is read; the text after it is.
      ++overflow_;
      doc_.truncated = true;
      return;
    }
    GroupState next = Current();
    stack_.push_back(next);
    ignorable_ = false;
  }

  // False when the outermost group has been closed.
  bool CloseGroup() {
    lead_ = 0;
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    if (stack_.empty()) return false;
    if (stack_.back().destination == Destination::kFontTable) CommitFont();
    if (stack_.size() == picture_level_) CommitPicture();
    if (stack_.size() == object_level_) {
      if (doc_.pictures.size() > object_pictures_) --doc_.skipped_objects;
      object_level_ = 0;
    }
    if (stack_.size() == nested_row_level_) nested_row_level_ = 0;
    if (stack_.size() == 1) final_para_ = stack_.back().para;
    stack_.pop_back();
    return !stack_.empty();
  }

  bool Skipping() const {
    const Destination d = (stack_.empty() ? root_ : stack_.back()).destination;
    return overflow_ > 0 || d == Destination::kSkip || d == Destination::kObject;
  }

  // Fallback characters after \uN are dropped one by one.
  bool ConsumeFallback() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    return false;
  }

  void Character(uint8_t b) {
    if (b == '\r' || b == '\n' || b == 0) return;
    if (b < 0x20) lead_ = 0;
    if (ConsumeFallback()) return;
    if (Skipping()) return;
    GroupState& g = Current();
    switch (g.destination) {
      case Destination::kFontTable:
        if (b == ';') {
          CommitFont();
        } else if (font_name_.size() < 255) {
          font_name_.push_back(char(b));
          font_pending_ = true;
        }
        return;
      case Destination::kColorTable:
        if (b == ';') {
          if (doc_.colors.size() < kRtfMaxTableEntries) doc_.colors.push_back(color_);
          color_ = RtfColor{};
        }
        return;
      case Destination::kPicture:
        if (stack_.size() == picture_level_) PictureHexDigit(HexValue(char(b)));
        return;
      default:
        break;
    }
    if (b == '\t') return Emit(u'\t');
    if (b < 0x20) return;
    TextByte(b);
  }

  // A byte of text, from the file or from \'hh, in the code page of the current font:
  // the font's charset, else \ansicpg, else 1252. A lead byte of a double-byte page
  // waits for the byte after it.
  void TextByte(uint8_t b) {
    if (Skipping() || Current().destination != Destination::kText) return;
    if (lead_ != 0) {
      const uint8_t lead = lead_;
      lead_ = 0;
      char16_t c = lead_decoder_->Pair(lead, b);
      Emit(c);
      // A lone lead byte: the byte after it is still read as itself.
      if (c == u'\uFFFD' && b < 0x80) Emit(char16_t(b));
      return;
    }
    if (b < 0x80) return Emit(char16_t(b));
    const platform::CodePageDecoder& d = Decoder();
    if (d.IsLeadByte(b)) {
      lead_ = b;
      lead_decoder_ = &d;
      return;
    }
    Emit(d.Byte(b));
  }

  const platform::CodePageDecoder& Decoder() {
    const int32_t font = Current().chars.font;
    auto found = decoders_.find(font);
    if (found == decoders_.end()) {
      if (decoders_.size() > kRtfMaxTableEntries) decoders_.clear();
      found = decoders_.emplace(font, &RtfTextDecoder(doc_, font, ansi_code_page_)).first;
    }
    return *found->second;
  }

  void Emit(char16_t c) {
    if (Skipping()) return;
    GroupState& g = Current();
    if (g.destination == Destination::kFontTable) {
      // A character given by \'hh or \u inside a font name.
      if (font_name_.size() < 255) {
        font_name_.push_back(char(platform::CharToCp1252(c)));
        font_pending_ = true;
      }
      return;
    }
    if (g.destination != Destination::kText || g.hidden) return;
    if ((c < 0x20 && c != u'\t') || c == kRtfPictureMark) return;
    out_.Append(c, g.chars);
  }

  void CommitFont() {
    // Blanks around the name belong to the layout of the table, not to the name.
    while (!font_name_.empty() && font_name_.back() == ' ') font_name_.pop_back();
    size_t first = font_name_.find_first_not_of(' ');
    font_name_.erase(0, first == std::string::npos ? font_name_.size() : first);
    if (font_pending_ && !font_name_.empty() && doc_.fonts.size() < kRtfMaxTableEntries) {
      decoders_.clear();
      bool known = false;
      for (auto& f : doc_.fonts) {
        if (f.number == font_number_) {
          f = {font_number_, font_charset_, font_name_};
          known = true;
        }
      }
      if (!known) doc_.fonts.push_back({font_number_, font_charset_, font_name_});
    }
    font_pending_ = false;
    font_name_.clear();
    font_charset_ = kRtfNoCharset;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    char word_buffer[33];
    size_t length = 0;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) {
      if (length < 32) word_buffer[length++] = in_[pos_];
      ++pos_;
    }
    std::string_view word(word_buffer, length);
    bool has_param = false;
    int64_t value = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' &&
        in_[pos_ + 1] <= '9') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
      if (digits < 10) value = value * 10 + (in_[pos_] - '0');
      ++digits;
      ++pos_;
      has_param = true;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    value = std::clamp<int64_t>(negative ? -value : value, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
    ControlWord(word, has_param, int32_t(value));
  }

  void ControlSymbol(char c) {
    if (c != '\'' && c != '\\' && c != '{' && c != '}') lead_ = 0;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        if (ConsumeFallback()) return;
        if (lead_ != 0) return TextByte(uint8_t(c));  // the second byte of a pair
        Emit(char16_t(c));
        return;
      case '\'': {
        int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
        int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
        if (hi < 0) return;
        ++pos_;
        int value = hi;
        if (lo >= 0) {
          ++pos_;
          value = hi * 16 + lo;
        }
        if (ConsumeFallback()) return;
        if (Current().destination == Destination::kFontTable && !Skipping()) {
          if (font_name_.size() < 255) {
            font_name_.push_back(char(value));
            font_pending_ = true;
          }
          return;
        }
        TextByte(uint8_t(value));
        return;
      }
      case '*':
        ignorable_ = true;
        return;
      case '~':
        if (ConsumeFallback()) return;
        Emit(u'\u00A0');
        return;
      case '_':
        if (ConsumeFallback()) return;
        Emit(u'\u2011');
        return;
      case '-':  // optional hyphen: nothing to show
        ConsumeFallback();
        return;
      case '\r':
      case '\n':  // a backslash before a line end is a paragraph mark
        if (ConsumeFallback()) return;
        Paragraph();
        return;
      default:
        ConsumeFallback();
        return;
    }
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void Paragraph() {
    if (Skipping()) return;
    EndParagraphOf(Current());
  }

  void EndParagraphOf(const GroupState& g) {
    if (g.destination == Destination::kText && !g.hidden) out_.EndParagraph(g.para);
  }

  // A nested table's row ends a line of text as the outer table's does; word processors
  // write it last in the row's properties (\*\nesttableprops), which are not text.
  void NestedRowEnd() {
    if (nested_row_level_ != 0 && stack_.size() == nested_row_level_) {
      EndParagraphOf(stack_[stack_.size() - 2]);
    } else {
      Paragraph();
    }
  }

  void SkipBinary(int32_t count) {
    const size_t n = std::min(count > 0 ? size_t(count) : 0, in_.size() - pos_);
    if (Current().destination == Destination::kPicture && stack_.size() == picture_level_) {
      picture_nibble_ = -1;
      PictureBytes(in_.substr(pos_, n));
    }
    pos_ += n;
  }

  // Pictures: the bytes of the one being read, within what is left of the budget.
  void PictureBytes(std::string_view bytes) {
    if (picture_refused_) return;
    if (picture_bytes_ + picture_.data.size() + bytes.size() > kRtfMaxPictureBytes) {
      picture_refused_ = true;
      picture_.data.clear();
      return;
    }
    picture_.data.append(bytes);
  }

  void PictureHexDigit(int digit) {
    if (digit < 0) return;
    if (picture_nibble_ < 0) {
      picture_nibble_ = digit;
      return;
    }
    const char byte = char(picture_nibble_ * 16 + digit);
    picture_nibble_ = -1;
    PictureBytes(std::string_view(&byte, 1));
  }

  void StartPicture() {
    picture_ = RtfPicture{};
    picture_level_ = stack_.size();
    picture_nibble_ = -1;
    picture_format_known_ = false;
    picture_refused_ = false;
  }

  // The picture group ends: the picture takes its place in the text, unless its format
  // is not one we show, it has no data, a limit refuses it or it stands outside the text.
  void CommitPicture() {
    picture_level_ = 0;
    const bool in_text =
        stack_.size() >= 2 && stack_[stack_.size() - 2].destination == Destination::kText;
    if (picture_format_known_ && !picture_refused_ && !picture_.data.empty() && in_text &&
        doc_.pictures.size() < kRtfMaxPictures &&
        out_.Append(kRtfPictureMark, stack_.back().chars)) {
      picture_bytes_ += picture_.data.size();
      doc_.pictures.push_back(std::move(picture_));
    } else {
      ++doc_.skipped_pictures;
    }
    picture_ = RtfPicture{};
  }

  void PictureWord(std::string_view word, bool has_param, int32_t value) {
    auto size = [&] { return has_param ? std::clamp(value, 0, kMaxPictureMeasure) : 0; };
    auto scale = [&] { return has_param && value > 0 ? std::min(value, 1000) : 100; };
    auto crop = [&] {
      return has_param ? std::clamp(value, -kMaxPictureMeasure, kMaxPictureMeasure) : 0;
    };
    // The last format word of the group holds; a metafile's mapping mode goes with its word.
    auto format = [&](RtfPictureFormat f) {
      picture_.format = f;
      picture_.metafile_mapping = 0;
      picture_format_known_ = true;
    };
    if (word == "pngblip") {
      format(RtfPictureFormat::kPng);
    } else if (word == "jpegblip") {
      format(RtfPictureFormat::kJpeg);
    } else if (word == "dibitmap") {
      format(RtfPictureFormat::kBitmap);
    } else if (word == "wmetafile") {
      format(RtfPictureFormat::kWindowsMetafile);
      picture_.metafile_mapping = has_param ? std::clamp(value, 0, 8) : 0;
    } else if (word == "emfblip") {
      format(RtfPictureFormat::kEnhancedMetafile);
    } else if (word == "wbitmap" || word == "macpict" || word == "pmmetafile") {
      picture_format_known_ = false;  // formats we do not show
    } else if (word == "picw") {
      picture_.width = size();
    } else if (word == "pich") {
      picture_.height = size();
    } else if (word == "picwgoal") {
      picture_.goal_width = size();
    } else if (word == "pichgoal") {
      picture_.goal_height = size();
    } else if (word == "picscalex") {
      picture_.scale_x = scale();
    } else if (word == "picscaley") {
      picture_.scale_y = scale();
    } else if (word == "piccropl") {
      picture_.crop_left = crop();
    } else if (word == "piccropt") {
      picture_.crop_top = crop();
    } else if (word == "piccropr") {
      picture_.crop_right = crop();
    } else if (word == "piccropb") {
      picture_.crop_bottom = crop();
    }
  }

  // A destination word starts a group whose content is read differently.
  bool StartDestination(std::string_view word) {
    GroupState& g = Current();
    if (word == "fonttbl") {
      g.destination = Destination::kFontTable;
      return true;
    }
    if (word == "colortbl") {
      g.destination = Destination::kColorTable;
      color_ = RtfColor{};
      return true;
    }
    if (word == "nesttableprops") {
      g.destination = Destination::kSkip;
      if (stack_.size() >= 2) nested_row_level_ = stack_.size();
      return true;
    }
    if (word == "pict") {
      if (Skipping() || g.destination == Destination::kPicture || g.hidden) {
        // A picture inside a skipped group, inside another picture or in hidden text.
        g.destination = Destination::kSkip;
      } else {
        g.destination = Destination::kPicture;
        StartPicture();
      }
      return true;
    }
    if (word == "shppict") return true;  // the picture inside is read as it stands
    if (word == "object") {
      // Counted as skipped until its result brings a picture.
      if (Skipping() || g.hidden) {
        g.destination = Destination::kSkip;
      } else {
        ++doc_.skipped_objects;
        g.destination = Destination::kObject;
        object_level_ = stack_.size();
        object_pictures_ = doc_.pictures.size();
      }
      return true;
    }
    if (word == "result") {
      // An object's result stands in the text in the object's place; any other result
      // (a field's \result is its \fldrslt) is skipped.
      g.destination = g.destination == Destination::kObject && stack_.size() == object_level_ + 1
                          ? Destination::kText
                          : Destination::kSkip;
      return true;
    }
    for (auto d : kSkippedDestinations) {
      if (word == d) {
        g.destination = Destination::kSkip;
        return true;
      }
    }
    return false;
  }

  void ControlWord(std::string_view word, bool has_param, int32_t value) {
    lead_ = 0;
    if (word == "bin") {
      SkipBinary(has_param ? value : 0);
      ConsumeFallback();
      return;
    }
    if (word == "u" && has_param) {
      if (ConsumeFallback()) return;
      Emit(char16_t(uint16_t(int16_t(value))));
      skip_ = Current().unicode_skip;
      return;
    }
    if (ConsumeFallback()) return;
    if (overflow_ > 0) return;
    if (word == "nestrow") {
      ignorable_ = false;
      NestedRowEnd();
      return;
    }
    bool ignorable = ignorable_;
    ignorable_ = false;
    if (StartDestination(word)) return;
    if (ignorable) {
      // An unknown destination marked \*: skipped whole.
      Current().destination = Destination::kSkip;
      return;
    }
    GroupState& g = Current();
    if (g.destination == Destination::kFontTable) {
      if (word == "f" && has_param) {
        CommitFont();
        font_number_ = value;
      } else if (word == "fcharset" && has_param) {
        font_charset_ = value;
      }
      return;
    }
    if (g.destination == Destination::kColorTable) {
      uint8_t channel = uint8_t(std::clamp(value, 0, 255));
      if (word == "red") {
        color_.red = channel;
        color_.automatic = false;
      } else if (word == "green") {
        color_.green = channel;
        color_.automatic = false;
      } else if (word == "blue") {
        color_.blue = channel;
        color_.automatic = false;
      }
      return;
    }
    if (word == "uc") {
      g.unicode_skip = std::clamp(has_param ? value : 1, 0, 16);
      return;
    }
    if (word == "deff") {
      if (has_param && value >= 0) doc_.default_font = value;
      decoders_.clear();
      return;
    }
    if (word == "ansicpg") {
      if (has_param) ansi_code_page_ = value;
      decoders_.clear();
      return;
    }
    if (g.destination == Destination::kPicture) {
      // As with its data, the words of a group inside the picture are no part of it.
      if (stack_.size() == picture_level_) PictureWord(word, has_param, value);
      return;
    }
    if (g.destination == Destination::kSkip || g.destination == Destination::kObject) return;
    CharacterOrParagraphWord(g, word, has_param, value);
  }

  void CharacterOrParagraphWord(GroupState& g, std::string_view word, bool has_param,
                                int32_t value) {
    bool on = !has_param || value != 0;
    RtfCharFormat& f = g.chars;
    for (const auto& n : kNamedCharacters) {
      if (word == n.word) return Emit(n.c);
    }
    if (word == "par" || word == "sect" || word == "page" || word == "row") return Paragraph();
    if (word == "b") {
      f.bold = on;
    } else if (word == "i") {
      f.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldash" || word == "uldashd" ||
               word == "uldashdd" || word == "uldb" || word == "ulth" || word == "ulw" ||
               word == "ulwave") {
      f.underline = on;
    } else if (word == "ulnone") {
      f.underline = false;
    } else if (word == "strike" || word == "striked") {
      f.strike = on;
    } else if (word == "caps") {
      f.caps = on;
    } else if (word == "v") {
      g.hidden = on;
    } else if (word == "fs") {
      f.half_points = has_param ? std::clamp(value, 1, 3276) : 24;
    } else if (word == "f") {
      if (has_param && value >= 0) f.font = value;
    } else if (word == "cf") {
      f.color = has_param ? std::max(value, 0) : 0;
    } else if (word == "highlight" || word == "cb") {
      f.highlight = has_param ? std::max(value, 0) : 0;
    } else if (word == "super") {
      f.vertical = 1;
    } else if (word == "sub") {
      f.vertical = -1;
    } else if (word == "nosupersub") {
      f.vertical = 0;
    } else if (word == "plain") {
      f = RtfCharFormat{};
      g.hidden = false;
    } else if (word == "pard") {
      g.para = RtfParagraph{};
    } else if (word == "ql") {
      g.para.align = RtfAlign::kLeft;
    } else if (word == "qr") {
      g.para.align = RtfAlign::kRight;
    } else if (word == "qc") {
      g.para.align = RtfAlign::kCenter;
    } else if (word == "qj") {
      g.para.align = RtfAlign::kJustify;
    } else if (word == "li") {
      g.para.left_indent = Indent(has_param, value);
    } else if (word == "ri") {
      g.para.right_indent = Indent(has_param, value);
    } else if (word == "fi") {
      g.para.first_indent = Indent(has_param, value);
    }
  }

  // Indents beyond 22 inches are layout noise; they would only push the text away.
  static int32_t Indent(bool has_param, int32_t value) {
    return has_param ? std::clamp(value, -31680, 31680) : 0;
  }

  std::string_view in_;
  size_t pos_ = 0;
  RtfDocument& doc_;
  DocumentBuilder out_;
  GroupState root_;
  RtfParagraph final_para_;
  std::vector<GroupState> stack_;
  int overflow_ = 0;
  // The depth of the nested table row properties being read (0: none).
  size_t nested_row_level_ = 0;
  int32_t skip_ = 0;
  bool ignorable_ = false;
  // The code page of the text bytes, found again when the font or the tables change.
  int32_t ansi_code_page_ = 1252;
  std::unordered_map<int32_t, const platform::CodePageDecoder*> decoders_;  // by font
  uint8_t lead_ = 0;  // a lead byte waiting for the byte after it
  const platform::CodePageDecoder* lead_decoder_ = nullptr;
  // Font and colour table entries being read.
  int32_t font_number_ = 0, font_charset_ = kRtfNoCharset;
  std::string font_name_;
  bool font_pending_ = false;
  RtfColor color_;
  // The picture being read: its group's depth (0: none), a pending hex digit, the bytes
  // of the pictures already kept.
  static constexpr int32_t kMaxPictureMeasure = 1 << 20;
  RtfPicture picture_;
  size_t picture_level_ = 0;
  // The group of the object being read (0: none), and the pictures before it.
  size_t object_level_ = 0, object_pictures_ = 0;
  int picture_nibble_ = -1;
  bool picture_format_known_ = false;
  bool picture_refused_ = false;
  size_t picture_bytes_ = 0;
};

}  // namespace

RtfDocument ReadRtf(std::string_view bytes) {
  RtfDocument doc;
  RtfParser(bytes, doc).Run();
  return doc;
}

RtfDocument ReadPlainText(std::string_view bytes) {
  RtfDocument doc;
  DocumentBuilder out(doc);
  RtfParagraph plain;
  RtfCharFormat format;
  for (size_t i = 0; i < bytes.size() && !out.Full(); ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out.EndParagraph(plain);
    } else if (b == '\t' || b >= 0x20) {
      out.Append(platform::Cp1252ToChar(b), format);
    }
  }
  return doc;
}

}  // namespace vorn::controls
