/*
 * Builds a code page's decoding tables by trying each byte value on iconv, and each pair behind a
 * byte that iconv calls incomplete. Find is the way in: it makes a decoder on the first request
 * and keeps it for the life of the process. From then on decoding is table lookup, without iconv.
 */
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/cp1252.h"

namespace vorn::platform {

int32_t CodePageOfCharset(int32_t charset) {
  struct Entry {
    int32_t charset, code_page;
  };
  static constexpr Entry kTable[] = {
      {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
      {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
      {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
  };
  for (const Entry& e : kTable) {
    if (e.charset == charset) return e.code_page;
  }
  return 0;
}

namespace {

// Two pages go by names of their own; the others are spelled from the number, 932 as "CP932".
std::string IconvName(int32_t code_page) {
  switch (code_page) {
    case 10000:
      return "MACINTOSH";
    case 1361:
      return "JOHAB";
    default:
      return "CP" + std::to_string(code_page);
  }
}

// One handle serves all the trials of a page, so Convert resets its state before each. Copying is
// deleted because two owners would close the handle twice.
class Iconv {
 public:
  // Naming the byte order keeps iconv from writing a byte order mark, which would upset Convert's
  // two-byte check.
  explicit Iconv(const std::string& from) : cd_(::iconv_open("UTF-16LE", from.c_str())) {}
  ~Iconv() {
    if (ok()) ::iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum class Outcome { kCharacter, kIncomplete, kInvalid };
  // One character from `bytes`, all of them used; a character outside the BMP is invalid
  // here, as no code page of this kind has one.
  Outcome Convert(const uint8_t* bytes, size_t size, char16_t& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t in_left = size;
    char buffer[16];
    char* put = buffer;
    size_t put_left = sizeof buffer;
    if (::iconv(cd_, &in, &in_left, &put, &put_left) == size_t(-1)) {
      // EINVAL means the input ended inside a character; this is how Make recognises a lead byte.
      return errno == EINVAL ? Outcome::kIncomplete : Outcome::kInvalid;
    }
    // Pages that combine accents (1258) hold a letter back until the end.
    if (::iconv(cd_, nullptr, nullptr, &put, &put_left) == size_t(-1)) return Outcome::kInvalid;
    // Two output bytes are one UTF-16 unit; four would be a surrogate pair or two characters.
    if (in_left != 0 || sizeof buffer - put_left != 2) return Outcome::kInvalid;
    out = char16_t(uint8_t(buffer[0]) | uint8_t(buffer[1]) << 8);
    return Outcome::kCharacter;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::unique_ptr<CodePageDecoder> CodePageDecoder::Make(int32_t code_page) {
  std::unique_ptr<CodePageDecoder> d(new CodePageDecoder(code_page));
  if (code_page == 1252) {
    for (int b = 0; b < 256; ++b) d->single_[size_t(b)] = Cp1252ToChar(uint8_t(b));
    return d;
  }
  if (code_page <= 0 || code_page > 65535) return nullptr;
  Iconv iconv(IconvName(code_page));
  if (!iconv.ok()) return nullptr;
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    char16_t c = 0;
    switch (iconv.Convert(&byte, 1, c)) {
      case Iconv::Outcome::kCharacter:
        d->single_[byte] = c;
        break;
      case Iconv::Outcome::kInvalid:
        d->single_[byte] = char16_t(byte);
        break;
      case Iconv::Outcome::kIncomplete: {
        // A lead byte has no meaning alone. In 932, byte 0x82 gets a row whose slot 0xA0 holds
        // U+3042.
        d->single_[byte] = u'\uFFFD';
        auto row = std::make_unique<std::array<char16_t, 256>>();
        for (int t = 0; t < 256; ++t) {
          const uint8_t pair[2] = {byte, uint8_t(t)};
          char16_t p = 0;
          (*row)[size_t(t)] =
              iconv.Convert(pair, 2, p) == Iconv::Outcome::kCharacter ? p : u'\uFFFD';
        }
        d->pairs_[byte] = std::move(row);
        break;
      }
    }
  }
  return d;
}

const CodePageDecoder* CodePageDecoder::Find(int32_t code_page) {
  static std::mutex mutex;
  static std::map<int32_t, std::unique_ptr<CodePageDecoder>> made;
  std::lock_guard lock(mutex);
  auto it = made.find(code_page);
  // A page that cannot be made is stored as null, so it is not tried again. The lock covers Make
  // too, so two threads never build the same page.
  if (it == made.end()) it = made.emplace(code_page, Make(code_page)).first;
  return it->second.get();
}

}  // namespace vorn::platform
