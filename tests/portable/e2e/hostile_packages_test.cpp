// Damaged and hostile session packages, written from the demonstration package by the
// independent fixture writer tests/tools/make_hostile_packages.py, run by the autorun
// tool with small caps. Each ends with its clear message and exit status 1, never as an
// empty run reported as success, or, where the package only looks hostile, runs to its
// result package; no message carries a raw control character or a whole file; no file
// grows past the package cap (the kernel's file-size limit would end the run with
// SIGXFSZ), the work folder stays within the caps at every sample taken while the run
// lasts, and nothing is written outside it. A package refused at its start (at its
// unpacking or after it) leaves the work folder as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scope_guard.h"
#include "portable/e2e/autorun_child.h"
#include "portable/packages/package_fixtures.h"
#include "support/tempdir.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

// --max-package-mb 4; the scripts may write 1 MB more (--script-file-mb 1), which the
// demonstration package's half megabyte leaves within the same bound.
constexpr uint64_t kPackageCap = uint64_t(4) << 20;

// Bytes of the regular files below `root` now (files come and go meanwhile).
uint64_t BytesBelow(const std::string& root) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    const uintmax_t size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
    if (!size_ec) total += size;
  }
  return total;
}

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

std::string Repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(HostilePackages, EachEndsWithItsMessageWithinTheCaps) {
  struct Case {
    const char* name;   // the fixture writer's case
    std::string error;  // a part of what autorun reports; with exit status 0, of its output
    bool refused;       // refused at its start: the work folder stays as it was
    int exit_code = 1;
    const char* max_seconds = "2";
  };
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      {"bomb", "\"FILM.AVI\" holds more than its declared size of 1000 bytes", true},
      {"shared_stream", "\"FILM.AVI\" and \"FILM0000.AVI\" share their bytes", true},
      {"over_cap", "unpacks to more than the 4194304 bytes allowed", true},
      {"cut_session", "DEMO.SEA\": Fichier endommag\xC3\xA9", true},
      // Named with what is wrong, not read as a record of the oldest programs.
      {"compressed_session",
       "DEMO.SEA (compress\xC3\xA9 par gzip : ce n'est pas un fichier de s\xC3\xA9"
       "ance)",
       true},
      {"folder_page", "The page file \"P1.PAG\" is a folder: the package cannot run", true},
      {"negative_judges", "cannot run: its number of judges is -1", true},
      {"negative_reps", "cannot run: its number of repetitions is -1", true},
      {"huge_param", "param.dat, line 3 (first repetition): 2147483647 is outside 1 to 99", true},
      {"negative_param", "param.dat, line 1 (first panelist): -1 is outside 0 to 32767", true},
      {"dialog_loop", "TROP D'OBJETS CREES", false},
      {"fwrite_loop", "LIMITE D'ECRITURE DES FICHIERS ATTEINTE", false},
      {"endless_loop", "stopped after 2 seconds (--max-seconds)", false},
      {"stream_overrun", "The run showed a message: Y=2", false},
      {"no_script", "The session script \"DEMO.ord\" is not in the package", true},
      {"empty_script", "The session script \"DEMO.ord\" is empty", true},
      {"blank_script", "The session script \"DEMO.ord\" is empty", true},
      {"encrypted_script", "The session script \"DEMO.ord\" is encrypted", true},
      {"encrypted_session", "The session file \"DEMO.SEA\" is encrypted", true},
      {"folder_script", "The session script \"DEMO.ord\" is a folder", true},
      {"bad_script", "\"DEMO.ord\" cannot be compiled: NEXT ATTENDU (line 2)", true},
      {"no_row_column", "The results template \"DEMO.frs\" has no column NS", true},
      {"used_template", "The results template \"DEMO.frs\" already holds 3 records", true},
      // A valid Windows name that no file can have here is refused before anything is
      // written, the name cut in the message.
      {"long_name",
       "the member \"" + Repeated(e_acute, 60) + "..." + Repeated(e_acute, 56) +
           ".BMP (264 bytes)\" has a name of 264 bytes, and a file name has at most 255 bytes",
       true},
      // The session file run is the one param.dat names, not a look-alike listed first.
      {"look_alike", "/work-look_alike/look_alike_1_1_AUTORUN.rpo", false, 0, "60"},
      // Text files saved with the UTF-8 byte-order mark are read past it.
      {"byte_order_marks", "/work-byte_order_marks/byte_order_marks_1_1_AUTORUN.rpo", false, 0,
       "60"},
      // Names and bytes of damaged files escaped and cut, the file and the field named.
      // How much of the path the cut keeps depends on the temporary folder's length.
      {"control_names", "\\x02\\x03\\x04\\x05", false},
      {"rtf_hex_text",
       "/P1.PAG\" cannot be sent: rich text 1, HexText: '$\\xFF\\xFF\\xFF\\xFF' is not a valid "
       "integer value",
       false},
  };
  ASSERT_TRUE(fs::exists(test::kAutorun)) << test::kAutorun;
  test::TempDir root;
  const std::string packages = root.Path() + "/packages/";
  ASSERT_TRUE(test::WriteHostilePackages(test::kDemo, packages, kPackageCap));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = root.Path() + "/work-" + c.name + "/";
    const std::string logs = root.Path() + "/logs-" + c.name + "/";
    fs::create_directories(work);
    fs::create_directories(logs);
    const std::set<std::string> before = Tree(root.Path());
    const pid_t pid =
        test::SpawnAutorun({packages + c.name + ".spo", "--work", work, "--max-package-mb", "4",
                            "--script-file-mb", "1", "--max-seconds", c.max_seconds},
                           logs, {}, kPackageCap);
    ASSERT_GT(pid, 0);
    uint64_t peak = 0;
    int wait_status = 0;
    struct rusage usage {};
    for (;;) {
      const pid_t done = ::wait4(pid, &wait_status, WNOHANG, &usage);
      ASSERT_GE(done, 0);
      if (done == pid) break;
      peak = std::max(peak, BytesBelow(work));
      sched_yield();
    }
    const test::ChildEnd end = test::EndOf(wait_status, usage, logs);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_code, c.exit_code) << end.err;
    const std::string& told = c.exit_code == 0 ? end.out : end.err;
    EXPECT_NE(told.find(c.error), std::string::npos) << told;
    // Messages readable: no raw control character, no line that carries a whole file.
    for (const char ch : end.err) {
      EXPECT_TRUE(uint8_t(ch) >= 0x20 || ch == '\n' || ch == '\r' || ch == '\t')
          << "a raw byte " << int(uint8_t(ch)) << " in: " << end.err;
    }
    for (size_t start = 0, eol; start < end.err.size(); start = eol + 1) {
      eol = std::min(end.err.find('\n', start), end.err.size());
      EXPECT_LT(eol - start, 1000u) << end.err.substr(start, 200);
    }
    EXPECT_LE(peak, kPackageCap);
    EXPECT_LE(BytesBelow(work), kPackageCap);
    for (const std::string& p : Tree(root.Path())) {
      const bool inside = p.rfind("work-", 0) == 0 || p.rfind("logs-", 0) == 0;
      EXPECT_TRUE(inside || before.count(p)) << "written outside the work folder: " << p;
    }
    if (c.refused) {
      const std::set<std::string> left = Tree(work);
      EXPECT_TRUE(left.empty()) << "left in the work folder: " << *left.begin();
    }
  }
}

// Every entry below `root` with its size and modification time.
std::set<std::string> Snapshot(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::error_code ec;
    const auto size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
    const auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    out.insert(fs::relative(e.path(), root).string() + " " + std::to_string(size) + " " +
               std::to_string(time));
  }
  return out;
}

// True while process `pid` holds a lock (flock) on the file `path` (/proc/locks names the
// holder and the file's device and inode; looking takes no lock of its own).
bool HoldsLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, holder, file;
    words >> number >> kind >> mode >> access >> holder >> file;
    if (kind == "FLOCK" && holder == std::to_string(pid) &&
        (file + " ").find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Two starts of one package at once: the first holds its session folder while its run
// lasts (a script that loops, its process frozen once it holds the folder); the second
// says the session is already running, ends with exit status 1 and changes nothing in
// the work folder. Once the first is gone, its folder is free for the next start.
TEST(HostilePackages, ASecondStartOfARunningSessionChangesNothing) {
  ASSERT_TRUE(fs::exists(test::kAutorun)) << test::kAutorun;
  test::TempDir root;
  const std::string packages = root.Path() + "/packages/";
  ASSERT_TRUE(test::WriteHostilePackages(test::kDemo, packages, kPackageCap));
  const std::string package = packages + "endless_loop.spo";
  const std::string work = root.Path() + "/work/";
  std::vector<std::string> logs;
  for (const char* name : {"/first/", "/second/", "/third/"}) {
    logs.push_back(root.Path() + name);
    fs::create_directories(logs.back());
  }
  fs::create_directories(work);

  const pid_t first =
      test::SpawnAutorun({package, "--work", work, "--max-seconds", "600"}, logs[0]);
  ASSERT_GT(first, 0);
  // Whatever happens, the first start does not outlive the test.
  platform::ScopeGuard end_first([first] {
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
  });
  bool held = false;
  for (int look = 0; look < 1'000'000 && !held; ++look) {
    held = HoldsLock(first, work + "endless_loop/running.lock");
    if (!held && ::waitpid(first, nullptr, WNOHANG) != 0) break;  // it ended
    sched_yield();
  }
  ASSERT_TRUE(held) << "the first start never held its session folder";
  // Frozen before the folder is looked at: a signal sent is not yet a process stopped,
  // and one still unpacking would change the folder between the two looks.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::set<std::string> before = Snapshot(work);

  const test::ChildEnd second = test::RunAutorun({package, "--work", work}, logs[1]);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.err.find("This session is already running"), std::string::npos) << second.err;
  EXPECT_EQ(Snapshot(work), before);

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);
  end_first.Dismiss();
  const test::ChildEnd third =
      test::RunAutorun({package, "--work", work, "--max-seconds", "1"}, logs[2]);
  EXPECT_EQ(third.exit_code, 1);
  EXPECT_NE(third.err.find("stopped after 1 seconds"), std::string::npos) << third.err;
}

}  // namespace
}  // namespace vorn::portable
