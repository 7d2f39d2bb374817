// The page, session and questionnaire readers over damaged files. The first byte
// chooses the reader, the rest is the file. A file that reads is written back, and
// what is written must read again and write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/pagefile.h"
#include "core/questfile.h"
#include "core/recordfile.h"
#include "core/sessionfile.h"

namespace {

using vorn::ByteWriter;
using vorn::core::FileInput;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> RewritePage(vorn::core::pagerec& page, const std::vector<uint8_t>& file) {
  FileInput in(file);
  Check(vorn::core::ReadPageFile(in, page, 0.1f));
  ByteWriter out;
  vorn::core::WritePageFile(out, page);
  return out.Bytes();
}

void FuzzPage(std::span<const uint8_t> file) {
  static vorn::core::pagerec page;
  FileInput in(file);
  if (!vorn::core::ReadPageFile(in, page, 0.1f)) return;
  ByteWriter written;
  vorn::core::WritePageFile(written, page);
  std::vector<uint8_t> first = written.Bytes();
  std::vector<uint8_t> second = RewritePage(page, first);
  // An older version is converted first; reading the converted page applies the steps
  // of every version once more (a rich text's entry code above 80 becomes 5), so it is
  // stable from the second writing on.
  if (file.size() >= 7 && vorn::GetI16(file.data() + 5) < vorn::core::pagerec::kVersion) {
    first = std::move(second);
    second = RewritePage(page, first);
  }
  Check(first == second);
}

void FuzzSession(std::span<const uint8_t> file) {
  vorn::core::searec rec;
  FileInput in(file);
  vorn::core::ReadSessionFile(in, rec);
  ByteWriter first;
  vorn::core::WriteSessionFile(first, rec);
  vorn::core::searec again;
  FileInput second_in(first.Bytes());
  vorn::core::ReadSessionFile(second_in, again);
  ByteWriter second;
  vorn::core::WriteSessionFile(second, again);
  Check(first.Bytes() == second.Bytes());
}

void FuzzQuestionnaire(std::span<const uint8_t> file) {
  static vorn::core::questrec rec;
  rec.Clear();
  rec.SetDefaults();
  FileInput in(file);
  bool ok = false;
  vorn::core::ReadQuestionnaireFile(in, rec, ok);
  if (ok) Check(rec.JudgeCount() != 0 && rec.RepetitionCount() != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> file(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        FuzzPage(file);
        break;
      case 1:
        FuzzSession(file);
        break;
      default:
        FuzzQuestionnaire(file);
        break;
    }
  } catch (const vorn::VornError&) {
    // Refused files (damaged, newer or unconverted versions) are the expected outcome.
  }
  return 0;
}
