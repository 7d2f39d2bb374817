// The page, session and questionnaire readers over damaged files. The first byte
// chooses the reader, the rest is the file. A file that reads is written back, and
// what is written must read again and write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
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

void FuzzPage(std::span<const uint8_t> file) {
  static vorn::core::pagerec page;
  FileInput in(file);
  if (!vorn::core::ReadPageFile(in, page, 0.1f)) return;
  ByteWriter first;
  vorn::core::WritePageFile(first, page);
  FileInput again(first.Bytes());
  Check(vorn::core::ReadPageFile(again, page, 0.1f));
  ByteWriter second;
  vorn::core::WritePageFile(second, page);
  Check(first.Bytes() == second.Bytes());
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
