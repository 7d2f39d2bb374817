/*
 * Turns compiled script bytes into a CompiledScript and back, and derives or recognises the names
 * of such files. The parser accepts two header layouts and tells them apart by the first word; the
 * encoder writes the long one, with a zero first word, so its output takes the parser's second
 * branch.
 */
#include "script/codfile.h"

#include "core/errors.h"
#include "core/log.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::script {

// The encoder writes the header fields one after another while the parser reads them by offset, so
// the offsets must match the field widths.
static_assert(kCodCodeSize == kCodShortCodeSize + 2);
static_assert(kCodVariableAreaSize == kCodCodeSize + 4);
static_assert(kCodStringPoolSize == kCodVariableAreaSize + 2);
static_assert(kCodCode == kCodStringPoolSize + 2);

CompiledScript ParseCompiledScript(std::span<const uint8_t> bytes, const std::string& file_name) {
  auto need = [&](size_t end, const char* what) {
    if (bytes.size() < end) {
      throw VornError("Compiled script " + file_name + ": the file ends inside the " + what + " (" +
                      std::to_string(bytes.size()) + " bytes, " + std::to_string(end) +
                      " expected)");
    }
  };
  need(kCodShortCodeSize + 2, "header");
  int64_t code_size = GetI16(bytes.data() + kCodShortCodeSize);
  size_t shift = kCodShortFormShift;
  if (code_size == 0) {
    need(kCodCodeSize + 4, "header");
    code_size = GetI32(bytes.data() + kCodCodeSize);
    shift = 0;
  }
  // The whole header must be there before the remaining fields are read: 10 bytes in the long
  // form, 6 in the short.
  need(kCodCode - shift, "header");
  CompiledScript script;
  script.VariableAreaSize = GetI16(bytes.data() + kCodVariableAreaSize - shift);
  int16_t pool_size = GetI16(bytes.data() + kCodStringPoolSize - shift);
  // Checked before the casts to size_t, where -1 would become a huge length.
  if (script.VariableAreaSize < 0 || pool_size < 0 || code_size < 0) {
    throw VornError("Compiled script " + file_name + ": negative size in the header");
  }
  size_t code_at = kCodCode - shift;
  need(code_at + size_t(code_size), "code");
  need(code_at + size_t(code_size) + size_t(pool_size), "string pool");
  const auto code = bytes.subspan(code_at, size_t(code_size));
  script.Code.assign(code.begin(), code.end());
  const auto pool = bytes.subspan(code_at + size_t(code_size), size_t(pool_size));
  script.StringPool.assign(pool.begin(), pool.end());
  return script;
}

std::vector<uint8_t> EncodeCompiledScript(const CompiledScript& script) {
  // The parser reads the pool size as an int16; 40,000 would come back negative.
  if (script.StringPool.size() > 32767) {
    throw VornError("Compiled script: the string pool holds more than 32,767 bytes");
  }
  if (script.Code.size() > size_t(INT32_MAX)) {
    throw VornError("Compiled script: the code is too large");
  }
  ByteWriter w;
  w.U16(0);
  w.I32(int32_t(script.Code.size()));
  w.U16(uint16_t(script.VariableAreaSize));
  w.U16(uint16_t(script.StringPool.size()));
  w.Raw(script.Code.data(), script.Code.size());
  w.Raw(script.StringPool.data(), script.StringPool.size());
  return std::move(w.Bytes());
}

std::string CompiledFileName(const std::string& file_name) {
  return core::StripExtension(file_name) + ".cod";
}

bool HasCompiledExtension(const std::string& file_name) {
  std::string base = core::StripExtension(file_name);
  // An equal length means nothing was stripped, so the name has no extension.
  if (base.size() == file_name.size()) return false;
  return platform::Cp1252UpperCase(file_name.substr(base.size())) == ".COD";
}

}  // namespace vorn::script
