#pragma once
// A small assembler for script code, for tests, benchmarks and fuzz seeds: one
// instruction per line by name, labels, string constants, raw bytes. It writes the
// compiled script file around the code (format byte and entry jump).
//
//   ScriptAssembler as;
//   as.Assemble(R"(
//     LOAD_CONST 1
//     STORE_VAR 0 8 0
//   loop:
//     JUMP loop
//   )");
//   std::vector<uint8_t> file = as.File(8);
//
// Operands, by instruction: type size offset (LOAD_VAR, STORE_VAR, LOAD_ELEM,
// STORE_ELEM); a number (LOAD_CONST); a slot, a dispatch code or a type (one byte);
// a label or a number (the raw offset) for jumps; a "quoted text" (added to the
// string pool) or a number (raw pool offset) for LOAD_STR_CONST; bound line
// (CHECK_INDEX); type size offset block-size (LOAD_DYN, STORE_DYN); type size
// (LOAD_IND, STORE_IND); offset block-size (DYN_ADDR). Directives: ".byte n ...",
// ".word n ...", ".long n ...", ".double x ..." emit raw values. "| ..." is a comment.
// A label "main:" becomes the entry jump's target (else the first instruction).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script/codfile.h"
#include "script/opcodes.h"

namespace vorn::testkit {

class ScriptAssembler {
 public:
  explicit ScriptAssembler(bool long_jumps = true) : long_jumps_(long_jumps) {
    code_ = {0, uint8_t(script::kCodeVersion | (long_jumps ? script::kLongJumpsBit : 0)),
             script::JUMP};
    entry_operand_ = int32_t(code_.size());
    Offset(0);
    main_ = int32_t(code_.size());
  }

  // Assembles the lines of `text` after what is there already.
  ScriptAssembler& Assemble(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) Line(line);
    return *this;
  }

  int32_t Here() const { return int32_t(code_.size()); }
  int32_t Label(const std::string& name) const { return labels_.at(name); }

  // The code bytes (address 0 first) with every label resolved.
  std::vector<uint8_t> Code() {
    Resolve();
    return code_;
  }

  const std::vector<uint8_t>& Pool() const { return pool_; }

  // The compiled script file.
  std::vector<uint8_t> File(int16_t variable_area_size) {
    script::CompiledScript s;
    s.Code = Code();
    s.StringPool = pool_;
    s.VariableAreaSize = variable_area_size;
    return script::EncodeCompiledScript(s);
  }

 private:
  void Fail(const std::string& why) const {
    throw std::runtime_error("assembler: " + why + " in «" + current_ + "»");
  }

  void Byte(int64_t v) { code_.push_back(uint8_t(v)); }
  void Word(int64_t v) {
    Byte(v);
    Byte(v >> 8);
  }
  void Long(int64_t v) {
    Word(v);
    Word(v >> 16);
  }
  void Double(double v) {
    uint8_t b[8];
    PutF64(b, v);
    code_.insert(code_.end(), b, b + 8);
  }
  void Offset(int64_t v) {
    if (long_jumps_) {
      Long(v);
    } else {
      Word(v);
    }
  }

  std::vector<std::string> Split(const std::string& rest) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < rest.size()) {
      if (rest[i] == ' ' || rest[i] == '\t') {
        ++i;
        continue;
      }
      size_t j = i;
      if (rest[i] == '"') {
        j = rest.find('"', i + 1);
        if (j == std::string::npos) Fail("unclosed text");
        out.push_back(rest.substr(i, j + 1 - i));
        i = j + 1;
        continue;
      }
      while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
      out.push_back(rest.substr(i, j - i));
      i = j;
    }
    return out;
  }

  int64_t Int(const std::string& s) {
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end) Fail("not a whole number: " + s);
    return v;
  }
  double Real(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end) Fail("not a number: " + s);
    return v;
  }

  void Line(std::string line) {
    current_ = line;
    if (size_t bar = line.find('|'); bar != std::string::npos) line.resize(bar);
    std::vector<std::string> words = Split(line);
    if (words.empty()) return;
    if (words.size() == 1 && words[0].back() == ':') {
      std::string name = words[0].substr(0, words[0].size() - 1);
      labels_[name] = Here();
      if (name == "main") main_ = Here();
      return;
    }
    const std::string& name = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (name[0] == '.') {
      for (const std::string& a : args) {
        if (name == ".byte") {
          Byte(Int(a));
        } else if (name == ".word") {
          Word(Int(a));
        } else if (name == ".long") {
          Long(Int(a));
        } else if (name == ".double") {
          Double(Real(a));
        } else {
          Fail("unknown directive");
        }
      }
      return;
    }
    int op = script::OpcodeFromName(name);
    if (op < 0) Fail("unknown instruction");
    auto want = [&](size_t n) {
      if (args.size() != n) Fail("expected " + std::to_string(n) + " operands");
    };
    Byte(op);
    switch (op) {
      case script::LOAD_VAR:
      case script::STORE_VAR:
      case script::LOAD_ELEM:
      case script::STORE_ELEM:
        want(3);
        Byte(Int(args[0]));
        Byte(Int(args[1]));
        Word(Int(args[2]));
        break;
      case script::LOAD_CONST:
        want(1);
        Double(Real(args[0]));
        break;
      case script::POP_ARG:
      case script::CALL_BUILTIN:
      case script::PRINT_NUM:
      case script::STR_TO_ARG:
      case script::FPRINT_NUM:
      case script::POP_STR_ARG:
      case script::SET_ARG_DESC:
        want(1);
        Byte(Int(args[0]));
        break;
      case script::JUMP_IF_NOT_POS:
      case script::JUMP_IF_ZERO:
      case script::JUMP:
        want(1);
        if (std::isdigit(static_cast<unsigned char>(args[0][0])) || args[0][0] == '-') {
          Offset(Int(args[0]));
        } else {
          fixups_.push_back({Here(), args[0], current_});
          Offset(0);
        }
        break;
      case script::LOAD_STR_CONST:
        want(1);
        if (args[0][0] == '"') {
          std::string text = args[0].substr(1, args[0].size() - 2);
          Word(int64_t(pool_.size()));
          pool_.push_back(uint8_t(text.size()));
          pool_.insert(pool_.end(), text.begin(), text.end());
        } else {
          Word(Int(args[0]));
        }
        break;
      case script::CHECK_INDEX:
        want(2);
        Double(Real(args[0]));
        Word(Int(args[1]));
        break;
      case script::LOAD_DYN:
      case script::STORE_DYN:
        want(4);
        Byte(Int(args[0]));
        Byte(Int(args[1]));
        Word(Int(args[2]));
        Long(Int(args[3]));
        break;
      case script::LOAD_IND:
      case script::STORE_IND:
        want(2);
        Byte(Int(args[0]));
        Byte(Int(args[1]));
        break;
      case script::DYN_ADDR:
        want(2);
        Word(Int(args[0]));
        Long(Int(args[1]));
        break;
      default:
        want(0);
        break;
    }
  }

  void Resolve() {
    auto put = [&](int32_t at, int64_t offset) {
      if (long_jumps_) {
        PutI32(code_.data() + at, int32_t(offset));
      } else {
        PutI16(code_.data() + at, int16_t(offset));
      }
    };
    put(entry_operand_, main_ - entry_operand_);
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) {
        current_ = f.line;
        Fail("unknown label " + f.label);
      }
      put(f.at, it->second - f.at);
    }
  }

  struct Fixup {
    int32_t at;
    std::string label;
    std::string line;
  };

  bool long_jumps_;
  std::vector<uint8_t> code_;
  std::vector<uint8_t> pool_;
  std::map<std::string, int32_t> labels_;
  std::vector<Fixup> fixups_;
  int32_t entry_operand_ = 0;
  int32_t main_ = 0;
  std::string current_;
};

}  // namespace vorn::testkit
