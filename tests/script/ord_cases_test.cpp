// Script sources that carry their own expectations (tests/script/data/ord/*.ord): each
// file holds cases that start with a line "|--- name". Expectations are comments:
//   "| error: TEXT"            the last compile error is TEXT, reported at this line;
//   "| error at end: TEXT"     reported at the line after the last one (end checks);
//   "| error at line N: TEXT"  reported at line N (of an included file);
//   "| expect: NAME = VALUE"   the variable's value after the case has run on the task
//                              machine (NAME: X, X$, X(3), X(2,1), .P:X for routine P's X);
//   "| run error: TITLE: TEXT" the run stops with that run-time error.
// Without an error expectation the case must compile (and run without error).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/ui.h"
#include "script/compiler.h"
#include "script/tskdat2.h"
#include "support/generic_builtins.h"

namespace vorn::script {
namespace {

const std::string kDataFolder = std::string(VORN_SOURCE_DIR) + "/tests/script/data/ord";

struct Expectation {
  std::string name;   // X, X$, X(3), .P:X
  std::string value;  // a number or a quoted text
};

struct OrdCase {
  std::string file;
  std::string name;
  std::string source;
  bool expects_error = false;
  std::string error;
  int error_line = 0;
  std::vector<Expectation> expectations;
  std::string run_error;  // "TITLE: TEXT"
};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

std::vector<OrdCase> LoadCases() {
  std::vector<OrdCase> cases;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kDataFolder)) {
    // Included files have no cases of their own.
    if (entry.path().extension() == ".ord" && !entry.path().stem().string().starts_with("inc_"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    OrdCase* current = nullptr;
    int line_number = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("|---")) {
        cases.push_back(OrdCase{});
        current = &cases.back();
        current->file = path.stem().string();
        current->name = Trimmed(line.substr(4));
        line_number = 0;
        continue;
      }
      if (!current) continue;
      ++line_number;
      current->source += line + "\n";
      size_t bar = line.find("| ");
      if (bar == std::string::npos) continue;
      std::string directive = line.substr(bar + 2);
      auto take = [&](const std::string& prefix, std::string* rest) {
        if (!directive.starts_with(prefix)) return false;
        *rest = Trimmed(directive.substr(prefix.size()));
        return true;
      };
      std::string rest;
      if (take("error at end:", &rest)) {
        current->expects_error = true;
        current->error = rest;
        current->error_line = -1;  // the line count + 1, known at the end
      } else if (take("error at line ", &rest)) {
        current->expects_error = true;
        size_t colon = rest.find(':');
        current->error_line = std::stoi(rest.substr(0, colon));
        current->error = Trimmed(rest.substr(colon + 1));
        size_t note = current->error.find(" (");
        if (note != std::string::npos) current->error.resize(note);
      } else if (take("error:", &rest)) {
        current->expects_error = true;
        current->error = rest;
        current->error_line = line_number;
      } else if (take("run error:", &rest)) {
        current->run_error = rest;
      } else if (take("expect:", &rest)) {
        size_t eq = rest.find(" = ");
        current->expectations.push_back(
            {Trimmed(rest.substr(0, eq)), Trimmed(rest.substr(eq + 3))});
      }
    }
    for (OrdCase& c : cases) {
      if (c.file == path.stem().string() && c.error_line == -1) {
        c.error_line = int(std::count(c.source.begin(), c.source.end(), '\n')) + 1;
      }
    }
  }
  return cases;
}

// A few task-level built-ins with the argument letters the base set lacks, registered
// after it as a task would.
void RegisterTestBuiltins(Bcomp& compiler) {
  compiler.AddBuiltinProcedure(29, "ONCHANGE", "NP");
  compiler.AddBuiltinProcedure(40, "STREAMREAD", "NVN");
  compiler.AddNumericFunction(35, "CREATEEDIT", "NNNcN");
  compiler.AddNumericFunction(36, "CREATECHECKB", "NNNCnN");
  compiler.AddNumericFunction(46, "CREATEGRID", "NNNN2N");
  compiler.AddNumericFunction(66, "CREATEMEMO", "NNNN1NN");
}

// The value of a variable or element after the run, as text: a number as %.10g, a
// string between double quotes.
std::string ValueAfterRun(const Bcomp& compiler, tskdat2& task, const std::string& reference) {
  std::string owner;
  std::string name = reference;
  if (name.starts_with(".")) {
    size_t colon = name.find(':');
    owner = name.substr(0, colon);
    name = name.substr(colon + 1);
  }
  std::vector<int> subscripts;
  size_t open = name.find('(');
  if (open != std::string::npos) {
    std::stringstream list(name.substr(open + 1, name.size() - open - 2));
    for (std::string item; std::getline(list, item, ',');) subscripts.push_back(std::stoi(item));
    name.resize(open);
  }
  const tvar* v = nullptr;
  for (const tvar& candidate : compiler.Variables()) {
    if (candidate.Name == name && candidate.Owner == owner) v = &candidate;
  }
  if (!v) return "<no variable " + reference + ">";
  size_t element = 0;
  for (size_t i = subscripts.size(); i-- > 0;) {
    element = element * size_t(v->Dimensions[i]) + size_t(subscripts[i] - 1);
  }
  const uint8_t* at = nullptr;
  if (v->Dynamic) {
    int32_t block = GetI32(task.VariableArea.data() + v->Offset);
    if (block < 1) return "<no block>";
    at = task.DynamicBlocks[size_t(block - 1)].Block.data() + element * v->ElementSize;
  } else {
    at = task.VariableArea.data() + v->Offset + element * v->ElementSize;
  }
  double number = 0;
  switch (v->Type) {
    case kTypeString:
      return "\"" + std::string(reinterpret_cast<const char*>(at + 1), at[0]) + "\"";
    case kTypeInt16:
      number = GetI16(at);
      break;
    case kTypeByte:
      number = at[0];
      break;
    case kTypeInt32:
      number = GetI32(at);
      break;
    case kTypeSingle:
      number = GetF32(at);
      break;
    default:
      number = GetF64(at);
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", number);
  return text;
}

// The cases run with the generic built-ins the product always installs.
class OrdCases : public testing::TestWithParam<OrdCase> {
 protected:
  OrdCases() { platform::SetUserInterface(&ui_); }
  ~OrdCases() override { platform::SetUserInterface(nullptr); }
  platform::RecordingUserInterface ui_;
  testkit::GenericBuiltinsInstalled builtins_;
};

TEST_P(OrdCases, CompilesAndRunsAsExpected) {
  const OrdCase& c = GetParam();
  Bcomp compiler;
  RegisterTestBuiltins(compiler);
  CompiledScript out;
  bool ok = compiler.CompileText(c.source, out, kDataFolder);
  if (c.expects_error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(compiler.LastScriptError(), c.error);
    EXPECT_EQ(compiler.LastScriptErrorLine(), c.error_line);
    return;
  }
  ASSERT_TRUE(ok) << compiler.LastScriptError() << " at line " << compiler.LastScriptErrorLine();

  tskdat2 task;
  ASSERT_TRUE(task.LoadCompiled(EncodeCompiledScript(out), c.name + ".cod"));
  for (int steps = 0; task.Running && steps < 1000000; ++steps) task.Step();
  EXPECT_FALSE(task.Running) << "still running";
  std::string shown;
  for (const auto& m : ui_.messages) shown += m.title + ": " + m.text;
  EXPECT_EQ(shown, c.run_error);
  for (const Expectation& e : c.expectations) {
    EXPECT_EQ(ValueAfterRun(compiler, task, e.name), e.value) << e.name;
  }
}

std::string CaseName(const testing::TestParamInfo<OrdCase>& info) {
  std::string name = info.param.file + "_" + std::to_string(info.index) + "_";
  for (char ch : info.param.name) {
    name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Ord, OrdCases, testing::ValuesIn(LoadCases()), CaseName);

}  // namespace
}  // namespace vorn::script
