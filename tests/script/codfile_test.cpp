// The compiled script file: header forms, the two documented goldens, short files.
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "script/codfile.h"
#include "script/opcodes.h"
#include "script/tskdat2.h"
#include "tiny_scripts.h"

namespace vorn::script {
namespace {

using testkit::kAssignOne;
using testkit::kEmptyScript;

// Checks that a compiled script's bytes and its in-memory form convert into each other without
// loss, and that malformed sizes are refused. Parsing splits the file into code, variable area
// size and string pool, and encoding joins them again behind a header. The last tests cover file
// names and the opcode tables, which need no script.
TEST(CompiledFile, GoldensParseAndEncodeBackByteForByte) {
  struct Case {
    const std::vector<uint8_t>* bytes;
    size_t code_size;
    int16_t variables;
  };
  for (const Case& c : {Case{&kEmptyScript, 7, 0}, Case{&kAssignOne, 21, 8}}) {
    CompiledScript s = ParseCompiledScript(*c.bytes, "x.cod");
    EXPECT_EQ(s.Code.size(), c.code_size);
    EXPECT_EQ(s.VariableAreaSize, c.variables);
    EXPECT_TRUE(s.StringPool.empty());
    // Ends the test here if the code is too short for the fixed offsets read below.
    ASSERT_GE(s.Code.size(), 7u);
    EXPECT_EQ(s.Code[kFormatByteAddress], kFormatByte);
    EXPECT_EQ(s.Code[2], JUMP);
    EXPECT_EQ(EncodeCompiledScript(s), *c.bytes);
  }
}

// A nonzero first word is itself the code size, while the goldens start with a zero word and hold
// the size in the four bytes after it. Here 6 header bytes, 3 of code and 2 of pool make 11.
TEST(CompiledFile, ShortHeaderFormTakesTheFirstWordAsCodeSize) {
  // 03 00 = code size 3, then variable area 10, pool 2, three code bytes, the pool.
  std::vector<uint8_t> bytes = {0x03, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x82, 0x28, 0x01, 0x41};
  CompiledScript s = ParseCompiledScript(bytes, "x.cod");
  EXPECT_EQ(s.Code, (std::vector<uint8_t>{0x00, 0x82, 0x28}));
  EXPECT_EQ(s.VariableAreaSize, 10);
  EXPECT_EQ(s.StringPool, (std::vector<uint8_t>{0x01, 0x41}));
}

TEST(CompiledFile, StringPoolFollowsTheCode) {
  CompiledScript s;
  s.Code = {0x00, 0x82, 0x26, 0x04, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x00};
  s.StringPool = {0x02, 'h', 'i', 0x02, 'h', 'i'};
  s.VariableAreaSize = 251;
  std::vector<uint8_t> bytes = EncodeCompiledScript(s);
  // The pool starts right after the 10 code bytes. Its 6 bytes are two strings, each led by its
  // length, and equal strings are not merged.
  ASSERT_EQ(bytes.size(), kCodCode + 10 + 6);
  EXPECT_EQ(bytes[kCodStringPoolSize], 6);
  EXPECT_EQ(bytes[kCodCode + 10], 2);
  CompiledScript back = ParseCompiledScript(bytes, "x.cod");
  EXPECT_EQ(back.StringPool, s.StringPool);
  EXPECT_EQ(back.VariableAreaSize, 251);
}

TEST(CompiledFile, FilesShorterThanTheirHeaderOrWithNegativeSizesAreRefused) {
  std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x00},
      {0x00, 0x00, 0x07, 0x00},
      std::vector<uint8_t>(kEmptyScript.begin(), kEmptyScript.end() - 1),  // code cut
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00},        // pool missing
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},        // variables < 0
      {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},        // code < 0
  };
  // The sizes are signed, so FF FF reads as -1. The byte count in the message tells which input
  // failed, though several share a length.
  for (const auto& bytes : bad) {
    EXPECT_THROW(ParseCompiledScript(bytes, "x.cod"), VornError) << bytes.size();
  }
}

TEST(CompiledFile, NamesAndExtensions) {
  EXPECT_EQ(CompiledFileName("/s/sess.ord"), "/s/sess.cod");
  // The dot belongs to the folder name, so the extension is appended and nothing is replaced.
  EXPECT_EQ(CompiledFileName("/s.d/sess"), "/s.d/sess.cod");
  EXPECT_TRUE(HasCompiledExtension("a/b.COD"));
  EXPECT_TRUE(HasCompiledExtension("a/b.cOd"));
  EXPECT_FALSE(HasCompiledExtension("a/b.ord"));
  EXPECT_FALSE(HasCompiledExtension("a.cod/b"));
}

TEST(Opcodes, NamesAndOperandLengths) {
  EXPECT_EQ(OpcodeName(NOP), "NOP");
  EXPECT_EQ(OpcodeName(DYN_ADDR), "DYN_ADDR");
  EXPECT_EQ(OpcodeName(47), "");
  EXPECT_EQ(OpcodeFromName("CHECK_INDEX"), CHECK_INDEX);
  EXPECT_EQ(OpcodeFromName("NOPE"), -1);
  EXPECT_EQ(OperandLength(JUMP, 2), 2);
  // The second argument is the address width, so the same opcode has longer operands in the wide
  // form.
  EXPECT_EQ(OperandLength(JUMP, 4), 4);
  EXPECT_EQ(OperandLength(LOAD_DYN, 4), 8);
  EXPECT_EQ(OperandLength(CHECK_INDEX, 4), 10);
  EXPECT_EQ(OperandLength(74, 4), 0);
}

}  // namespace
}  // namespace vorn::script
