#!/usr/bin/env python3
"""The layer check (cmake/check_layers.py) on small trees: it passes a clean tree and
names the file, the line and the rule of every planted breach."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake',
                     'check_layers.py')
# Three layers: low, then mid and side, which both use low only; top uses all.
LAYERS = ['--layer', 'low=', '--layer', 'mid=low', '--layer', 'side=low',
          '--layer', 'top=side,mid,low']
CLEAN = {
    'low/a.h': '#pragma once\n',
    'low/a.cpp': '#include "low/a.h"\n#include <string>\n'
                 '// not std::toupper(c): it follows the locale\nchar Up(char c) { return my_toupper(c); }\n'
                 'State& low::State() { static State s; return s; }\n',
    'mid/d.h': '#pragma once\n// made with Task(low::State())\nstruct Task { explicit Task(State& s); };\n',
    # The channel holds the mailbox's fields; the others call it and name its states.
    'low/channel.cpp': 'void Channel::Post() { ReplyReady = 0; this->PageWaiting = 1; }\n',
    'mid/e.cpp': 'bool E(State& s) { return s.Mailbox.ReplyReady() && !s.Mailbox.StopRaised(); }\n'
                 'class Stop : public StopSignal {};  // not s.Mailbox.StopSignal = 1\n'
                 'bool W(Task& t) { return t.TaskState == TaskPhase::kRunning && t.n > 2; }\n',
    'top/qt/f.cpp': 'if (form.PageCycleState() != PageCycle::kIdle || steps < 2) Tick();\n'
                    '// not PageCycleState == 1\n',
    # The codes of a page are compared by name, switched on with named labels.
    'mid/k.cpp': 'if (b.Layout == CataLayout::kTable && b.Rows > 2) Grid();\n'
                 'switch (entry.TextKind) {\n  case TextInputKind::kWide: {\n    W();\n  }\n'
                 '  default:\n    break;\n}\nswitch (n) {\n  case 2:\n    break;\n}\n'
                 'bool once = AnswersOnce(t.TestKind) && t.Count > 1;  // not TestKind == 30\n'
                 'static_assert(End(1) == Layout(2).offset);\n'
                 'if (core::IsTimeIntensity(b.ScaleType()) && b.Count() > 2) Record();\n'
                 'switch (s->ScaleType) {\n  case ScaleTypeCode::kBoxRow:\n    break;\n}\n'
                 'if (ChoosesOne(list.ListMode) && b.Kind == SymbolButtonKind::kNextPage) Next();\n'
                 'if (t->Kind() == TransportKind::kFolder && n > 2) Poll();\n',
    # The lowest layer is the way to the disk; the others call its functions.
    'low/disk.cpp': 'bool Sync(int fd) { return ::fsync(fd) == 0 && rename("a", "b") == 0; }\n'
                    'int Open(const char* p) { return ::open(p, O_RDONLY); }\n',
    'mid/g.cpp': 'bool G() { return low::RenameFile(a, b) && low::FsyncFile(fd); }  // not fsync(fd)\n'
                 'Fail("Cannot rename " + a);\n'
                 'int fd = low::OpenFile(p, O_RDONLY);  // not ::open(p, O_RDONLY)\n'
                 'in.open(p); QFile::open(f); zip_fdopen(fd, 0, &e); fopen(p, "r"); open();\n',
    'mid/b.h': '#pragma once\n#include "low/a.h"\n',
    'mid/b.cpp': '#include "mid/b.h"\n#include "b.h"\n',
    'mid/qt/w.h': '#pragma once\n#include <QWidget>\n#include "mid/b.h"\n',
    'top/c.cpp': '#include "mid/b.h"\n#include "side/s.h"\n',
    'top/qt/v.cpp': '#include <QLabel>\n#include "mid/qt/w.h"\n',
    'top/app/main.cpp': '#include <QApplication>\n#include "top/qt/v.h"\n'
                        'int main() { Window w(vorn::low::State()); }\n',
    'side/s.h': '#pragma once\n',
    # The page's layer hands its controls what they need; its own defaults stay inside.
    'top/qt/h.cpp': 'namespace {\nHooks& Default() {\n  static Hooks hooks;\n  return hooks;\n}\n'
                    '}  // namespace\nconst Table& Known() { static const Table t = Load(); return t; }\n'
                    'Scale& Scale::Setup(const Args& a) { static_cast<void>(a); return *this; }\n',
    'tests/t.cpp': '#include "top/c.h"\n',
    # A record's fields are named in the lowest layer; the others use the names. A byte
    # writer's call takes a value.
    'low/rec.h': 'struct V { uint8_t Kind() const { return U8(525); } };\n',
    'mid/rec.cpp': 'if (e.Count() > 10) e.SetMode(e.U8(e.kFirst + k));\nw.U8(0);\nout->I32(1);\n',
}


class LayerCheckTest(unittest.TestCase):
    def run_check(self, extra_files, *options):
        with tempfile.TemporaryDirectory() as root:
            for name, text in {**CLEAN, **extra_files}.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w', encoding='utf-8') as out:
                    out.write(text)
            listed = os.path.join(root, 'listed.txt')
            with open(listed, 'w', encoding='utf-8') as out:
                for name in CLEAN:
                    if name.endswith('.cpp'):
                        out.write(os.path.join(root, name) + '\n')
            run = subprocess.run([sys.executable, CHECK, '--root', root, *LAYERS,
                                  *[o.replace('{listed}', listed) for o in options]],
                                 capture_output=True, text=True, check=False)
            return run.returncode, run.stdout

    def assert_each_refused(self, kept, cases, *options):
        """Each case (what, file name, text, breach) added to the kept files is refused
        with that one breach."""
        for what, name, text, expected in cases:
            with self.subTest(what):
                status, output = self.run_check({**kept, name: text}, *options)
                self.assertEqual(status, 1)
                self.assertIn(expected, output)
                self.assertEqual(len(output.splitlines()), 1, output)

    def test_clean_tree_passes(self):
        self.assertEqual(self.run_check({}, '--listed', '{listed}', '--unlisted-in', 'mid',
                                        '--unlisted-in', 'tests', '--state-owner', 'low',
                                        '--channel', 'low/channel.cpp', '--disk-layer', 'low',
                                        '--page-layer', 'top', '--record-layer', 'low'),
                         (0, ''))

    def test_each_breach_is_named(self):
        cases = [
            ('upward include', 'low/up.cpp', '#include <string>\n#include "mid/b.h"\n',
             'low/up.cpp:2: low/ includes "mid/b.h", a header of mid/; low/ may use no other'),
            ('sibling not used', 'mid/x.cpp', '#include "side/s.h"\n',
             'mid/x.cpp:1: mid/ includes "side/s.h", a header of side/; mid/ may use low'),
            ('angle brackets', 'mid/y.h', '#include <top/c.h>\n',
             'mid/y.h:1: mid/ includes "top/c.h", a header of top/'),
            ('relative path', 'mid/z.cpp', '#include "../top/c.cpp"\n',
             'mid/z.cpp:1: mid/ includes "../top/c.cpp", a header of top/'),
            ('Qt in a model', 'mid/m.cpp', '#include <QString>\n',
             'mid/m.cpp:1: the model of mid/ includes the Qt header <QString>'),
            ('widget header in a model', 'top/n.cpp', '#include "mid/qt/w.h"\n',
             'top/n.cpp:1: the model of top/ includes the widget header "mid/qt/w.h"'),
            ('std::toupper', 'mid/u.cpp', '#include <cctype>\nchar U(char c) { return std::toupper(c); }\n',
             'mid/u.cpp:2: mid/ calls toupper, which follows the C locale; use the casing of '
             'platform/text.h'),
            ('tolower of <ctype.h>', 'top/qt/l.cpp', 'int L(int c) { return ::tolower(c); }\n',
             'top/qt/l.cpp:1: top/ calls tolower, which follows the C locale'),
            ('bare tolower', 'low/b.cpp', 'int L(int c) { return tolower (c); }\n',
             'low/b.cpp:1: low/ calls tolower'),
            ('state read in a model', 'mid/s.cpp', '#include "low/a.h"\nint F() { return low::State().n; }\n',
             'mid/s.cpp:2: mid/ reads the process-wide state through low::State(); its owner hands '
             'it the state it works on'),
            ('state read in a widget', 'top/qt/s.cpp', 'auto& s = vorn::low :: State ( );\n',
             'top/qt/s.cpp:1: top/ reads the process-wide state through low::State()'),
            ('mailbox field written', 'mid/f.cpp', 'void F(State& s) { s.Mailbox.ReplyReady = 1; }\n',
             'mid/f.cpp:1: mid/ touches the Mailbox field ReplyReady; only the page channel '
             '(core::PageChannel) holds it'),
            ('mailbox field read', 'top/g.cpp', 'bool G(Flags* m) { return m -> StopSignal != 0; }\n',
             'top/g.cpp:1: top/ touches the Mailbox field StopSignal'),
            ('refusal taken', 'low/r.cpp', 'std::string R(State& s) { return s.PageRefusal; }\n',
             'low/r.cpp:1: low/ touches the Mailbox field PageRefusal'),
            ('page cycle state as a number', 'top/qt/p.cpp', 'if (form.PageCycleState == 1) Next();\n',
             'top/qt/p.cpp:1: top/ compares PageCycleState with a number; compare it with the '
             'named state'),
            ('through its accessor', 'top/q.cpp', 'if (form.PageCycleState ( ) != 0) Next();\n',
             'top/q.cpp:1: top/ compares PageCycleState with a number'),
            ('number first', 'mid/t.cpp', 'bool W(Task& t) { return 2 != t.TaskState; }\n',
             'mid/t.cpp:1: mid/ compares TaskState with a number'),
            ('through a cast', 'low/c.cpp', 'if (int(task->TaskState) >= 2) return;\n',
             'low/c.cpp:1: low/ compares TaskState with a number'),
            ('a code as a number', 'mid/c2.cpp', 'if (page.echellem.SectionKind == 11) Tree();\n',
             'mid/c2.cpp:1: mid/ compares SectionKind with a number; compare it with the named '
             'code or ask its predicate (core/page_codes.h)'),
            ('a code through a cast', 'top/qt/c.cpp', 'if (int(t.TestKind) < 30) Choose();\n',
             'top/qt/c.cpp:1: top/ compares TestKind with a number'),
            ('a code as a character', 'low/k.cpp', "return t.TestKind != ' ';\n",
             'low/k.cpp:1: low/ compares TestKind with a number'),
            ('a number first', 'side/m.cpp', 'bool B(const Ti& t) { return 1 == t.TiStartStopMode; }\n',
             'side/m.cpp:1: side/ compares TiStartStopMode with a number'),
            ('a scale type as a number', 'mid/st.cpp', 'if (s.ScaleType == 10) Row();\n',
             'mid/st.cpp:1: mid/ compares ScaleType with a number'),
            ("a record's accessor", 'low/sb.cpp', 'const bool ti = block.ScaleType() >= 50;\n',
             'low/sb.cpp:1: low/ compares ScaleType with a number'),
            ("a session test's kind", 'side/tk.cpp', 'if (test.TestKind() == 255) Share();\n',
             'side/tk.cpp:1: side/ compares TestKind with a number'),
            ("a control's set-up type", 'top/qt/su.cpp', 'if (a.TypeCode >= 30) Column();\n',
             'top/qt/su.cpp:1: top/ compares TypeCode with a number'),
            ("a symbol button's kind", 'mid/bk.cpp', 'if (button.Kind == 2 && hides) Hide();\n',
             'mid/bk.cpp:1: mid/ compares Kind with a number'),
            ("a choice list's mode", 'top/lm.cpp', 'if (list.ListMode >= 2) Sort();\n',
             'top/lm.cpp:1: top/ compares ListMode with a number'),
            ('the reply mode', 'side/rm.cpp', 'if (s.TerminalNumber > 0 && s.ReplyMode == 3) Send();\n',
             'side/rm.cpp:1: side/ compares ReplyMode with a number'),
            ('a case label of a button kind', 'mid/bs.cpp',
             'switch (button->Kind) {\n  case SymbolButtonKind::kCheckBox:\n    break;\n  case 8:\n'
             '    break;\n}\n',
             'mid/bs.cpp:4: mid/ labels a case of a switch on Kind with a number'),
            ('a case label of a scale type', 'top/sw.cpp',
             'switch (s->ScaleType) {\n  case ScaleTypeCode::kButtons:\n  case 10:\n    break;\n}\n',
             'top/sw.cpp:3: top/ labels a case of a switch on ScaleType with a number'),
            ('a case label as a number', 'mid/s3.cpp',
             'switch (static_cast<int>(block.Layout))\n{\n  case CataLayout::kTable:\n    break;\n'
             '  case 1:\n    break;\n}\n',
             'mid/s3.cpp:5: mid/ labels a case of a switch on Layout with a number; label it with '
             'the named code'),
            ('pwrite outside the disk layer', 'mid/w.cpp', 'n = ::pwrite(fd, b, 4, 0);\n',
             'mid/w.cpp:1: mid/ calls pwrite outside low/; go through the file functions of '
             'low/, where a test can make the call fail'),
            ('std::rename', 'top/qt/r.cpp', 'std::rename(from.c_str(), to.c_str());\n',
             'top/qt/r.cpp:1: top/ calls rename outside low/'),
            ('a 64-bit call', 'side/t.cpp', 'if (ftruncate64 (fd, n) != 0) return;\n',
             'side/t.cpp:1: side/ calls ftruncate outside low/'),
            ('fdatasync', 'mid/s2.cpp', 'return fdatasync(fd) == 0;\n',
             'mid/s2.cpp:1: mid/ calls fdatasync outside low/'),
            ('a removal', 'top/u.cpp', 'if (::unlink(path.c_str()) != 0) return;\n',
             'top/u.cpp:1: top/ calls unlink outside low/'),
            ('a lock', 'side/l.cpp', 'while (flock(fd, LOCK_EX) != 0) {}\n',
             'side/l.cpp:1: side/ calls flock outside low/'),
            ('a folder made', 'mid/m.cpp', 'return ::mkdir(p.c_str(), 0700) == 0;\n',
             'mid/m.cpp:1: mid/ calls mkdir outside low/'),
            ('an open', 'top/o.cpp', 'int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);\n',
             'top/o.cpp:1: top/ calls open outside low/'),
            ('a file made in a folder', 'side/o.cpp', 'Fd out(openat(dir, n, O_CREAT, 0600));\n',
             'side/o.cpp:1: side/ calls openat outside low/'),
            ('a file made empty', 'mid/o.cpp', 'fd = creat64 (p, 0600);\n',
             'mid/o.cpp:1: mid/ calls creat outside low/'),
            ('a page-wide value handed out', 'top/qt/k.cpp',
             '#include "top/qt/k.h"\n\nPageContext& PageValues() {\n  static PageContext context;\n'
             '  return context;\n}\n',
             "top/qt/k.cpp:3: top/ hands out a process-wide value through PageValues(); hand what a "
             "page's control needs to it when it is made"),
            ('on one line, in a namespace', 'top/m.h',
             'namespace vorn {\ninline std::map<int, Row>& Rows() { static std::map<int, Row> r{}; return r; }\n'
             '}  // namespace vorn\n',
             'top/m.h:2: top/ hands out a process-wide value through Rows()'),
            ('a pointer to its static', 'top/qt/p2.cpp',
             'Style* SharedStyle() {\n  static Style* style = new Style;\n  return style;\n}\n',
             'top/qt/p2.cpp:1: top/ hands out a process-wide value through SharedStyle()'),
            ('a field read by its offset', 'mid/r1.cpp', 'const uint8_t kind = e_.U8(525);\n',
             'mid/r1.cpp:1: mid/ reaches a record field by its offset (U8(525...)); name the '
             'field in the record views of low/ and use its name'),
            ('an offset and an index', 'top/r2.cpp', 'if (e->U8 (7 + size_t(j)) != 0) ++rows;\n',
             'top/r2.cpp:1: top/ reaches a record field by its offset (U8(7...))'),
            ('a field written', 'side/r3.cpp', 'if (n < 0) e.SetI16(532, 0);\n',
             'side/r3.cpp:1: side/ reaches a record field by its offset (SetI16(532...))'),
            ('a text', 'mid/r4.cpp', 'Send(b.TextAt(776, 255));\n',
             'mid/r4.cpp:1: mid/ reaches a record field by its offset (TextAt(776...))'),
            ('a read passed on', 'top/qt/r5.cpp', 'out.AppendByte(e.U8(2));\n',
             'top/qt/r5.cpp:1: top/ reaches a record field by its offset (U8(2...))'),
        ]
        for what, name, text, expected in cases:
            with self.subTest(what):
                status, output = self.run_check({name: text}, '--state-owner', 'low',
                                                '--channel', 'low/channel.cpp',
                                                '--disk-layer', 'low', '--page-layer', 'top',
                                                '--record-layer', 'low')
                self.assertEqual(status, 1)
                self.assertIn(expected, output)
                self.assertEqual(len(output.splitlines()), 1, output)

    def test_every_static_handed_out_is_named(self):
        table = ('# Run time\n\n## Process-wide state\n\n| value | where | why |\n|---|---|---|\n'
                 '| `TaskList`, `Numbers` | `mid/tasks.cpp`, `mid/numbers.cpp` | the run\'s |\n\n'
                 'Plain values:\n\n| value | where | why |\n|---|---|---|\n'
                 '| `n`, `calls`, `g` | `mid/clean.cpp` | counted |\n\n'
                 '## Next\n\n| `Later` | `mid/later.cpp` | not this table |\n')
        kept = {
            'docs/runtime.md': table,
            'mid/tasks.cpp': 'namespace {\nstd::vector<Task*>& TaskList() {\n  static std::vector<Task*> t;\n'
                             '  return t;\n}\n}  // namespace\n',
            # Not handed out: const, constexpr, a value, a static of no return, a cast.
            'mid/clean.cpp': 'const Table& Known() { static const Table t = Load(); return t; }\n'
                             'int Count() {\n  static int n = 0;\n  return ++n;\n}\n'
                             'const char* Name() { static constexpr char n[] = "x"; return n; }\n'
                             'Foo& Foo::Next() {\n  static int calls = 0;\n  ++calls;\n  return *this;\n}\n'
                             'Scale& Scale::Setup(const Args& a) { static_cast<void>(a); return *this; }\n'
                             '// Host& Old() { static Host h; return h; }\n'
                             'const char* Text() { return "Host& H() { static Host h; return h; }"; }\n'
                             'int32_t Seq() {\n  static std::mt19937 g{1};\n  return int32_t(g() % 9\'999);\n}\n',
            'top/free.cpp': 'Host& Mine() { static Host h; return h; }\n',
        }
        options = ('--process-wide-table', 'docs/runtime.md', '--process-wide-in', 'mid')
        self.assertEqual(self.run_check(kept, *options), (0, ''))
        refused = ' hands out its own static through {}(), which the table "Process-wide state" of ' \
                  'docs/runtime.md does not name with this file'
        cases = [
            ('a pointer', 'mid/p.cpp', 'Host* Installed() {\n  static Host* host = nullptr;\n  return host;\n}\n',
             'mid/p.cpp:1: mid/' + refused.format('Installed')),
            ('through a static pointer', 'mid/q.cpp',
             'Host& Current() {\n  static Host* host = new Host;\n  return *host;\n}\n', 'mid/q.cpp:1:'),
            ('a type with a sum', 'mid/f.cpp',
             'std::array<double, kScriptFlagCount + 1>& ScriptFlags() {\n'
             '  static std::array<double, kScriptFlagCount + 1> flags{};\n  return flags;\n}\n',
             'mid/f.cpp:1: mid/' + refused.format('ScriptFlags')),
            ('a function type, in an anonymous namespace', 'mid/h.cpp',
             'namespace {\n\nstd::function<void(int32_t)>& Sleeper() {\n'
             '  static std::function<void(int32_t)> sleeper;\n  return sleeper;\n}\n\n}  // namespace\n',
             'mid/h.cpp:3: mid/' + refused.format('Sleeper')),
            ('the fallback of an installed one', 'mid/s.cpp',
             'Sender& CurrentSender() {\n  static SmtpSender smtp;\n  return g_sender ? *g_sender : smtp;\n}\n',
             'mid/s.cpp:1: mid/' + refused.format('CurrentSender')),
            ('an element', 'mid/e.cpp',
             'std::unique_ptr<Rec>& Slot(int which) {\n  static std::array<std::unique_ptr<Rec>, 2> slots;\n'
             '  return slots[size_t(which)];\n}\n', 'mid/e.cpp:1: mid/' + refused.format('Slot')),
            ('a member, a header', 'mid/m.h',
             '#pragma once\ninline Table& Table::Process()\n{\n  static Table table;\n  return table;\n}\n',
             'mid/m.h:3: mid/' + refused.format('Table::Process')),
            ('named, but in another file', 'mid/other.cpp',
             'Numbers& TaskList() { static Numbers n; return n; }\n', 'mid/other.cpp:1:'),
            ('named under another heading', 'mid/later.cpp',
             'Numbers& Later() { static Numbers n; return n; }\n', 'mid/later.cpp:1:'),
        ]
        self.assert_each_refused(kept, cases, *options)

    def test_every_plain_static_and_folder_change_is_named(self):
        table = ('## Process-wide state\n\n| value | where | why |\n|---|---|---|\n'
                 '| `g_hook`, `seen` | `mid/kept.cpp` | tests |\n'
                 '| `Cache` | `mid/cache.cpp` | its statics |\n'
                 '| the current folder (`chdir`) | `mid/run.cpp` | the run\'s folder |\n')
        kept = {
            'docs/runtime.md': table,
            'mid/kept.cpp': 'namespace vorn {\nnamespace {\nHook* g_hook = nullptr;\n}  // namespace\n'
                            'void Look() {\n  static std::set<int> seen;\n  seen.insert(1);\n}\n}\n',
            'mid/cache.cpp': 'void Cache() {\n  static std::mutex m;\n  static Table t;\n}\n',
            'mid/run.cpp': 'bool Enter(const char* f) { return ::chdir(f) == 0; }\n',
            # Constant, types, declarations, members and calls are no values of the process.
            'mid/fixed.cpp': 'namespace vorn {\nstatic const int kMax = 3;\nstatic constexpr char kName[] = "x";\n'
                             'int Free = 0;\nstatic int Helper(int a);\nstatic_assert(kMax > 2);\n'
                             'namespace {\nconstexpr int kLimit = 4;\nconst char* const kText = "static int no;";\n'
                             'const std::map<int, int> kMap{{1, 2}};\nint Twice(int v);\n'
                             'enum class Mode : uint8_t { kOne, kTwo };\nusing Rows = std::vector<int>;\n'
                             'struct Row {\n  static int made;\n  int Count() const {\n'
                             '    static const int base = 2;\n    return base;\n  }\n};\n'
                             'template <typename T>\nT Zero() { return T{}; }\n'
                             'const auto kLess = [](int a, int b) { return a < b; };\n}  // namespace\n'
                             'int Twice(int v) { static_cast<void>(v); return Rows{}.size(); }\n'
                             '// static int old;\nvoid Back(Host& h) { h.chdir(1); my_chdir("x"); }\n}\n',
        }
        options = ('--process-wide-table', 'docs/runtime.md', '--process-wide-in', 'mid')
        self.assertEqual(self.run_check(kept, *options), (0, ''))
        value = ' keeps the process-wide value {}, which the table "Process-wide state" of ' \
                'docs/runtime.md does not name with this file'
        cases = [
            ('a static of a named namespace', 'mid/a.cpp',
             'namespace vorn {\n\nstatic uint64_t left = 9;\n\n}  // namespace vorn\n',
             'mid/a.cpp:3: mid/' + value.format('left')),
            ('a variable of an anonymous namespace', 'mid/b.cpp',
             'namespace vorn::script {\nnamespace {\nstruct Budget {\n  int left;\n};\n'
             'std::vector<Budget> g_budgets;\n}  // namespace\n}\n',
             'mid/b.cpp:6: mid/' + value.format('g_budgets')),
            ('a pointer to const, itself not const', 'mid/c.cpp',
             'namespace {\nconst char* g_name = "x";\n}  // namespace\n', 'mid/c.cpp:2: mid/' +
             value.format('g_name')),
            ('a function\'s static', 'mid/d.cpp',
             'void Count::Add() {\n  if (x) {\n    static int added = 0;\n    ++added;\n  }\n}\n',
             'mid/d.cpp:3: mid/' + value.format('added')),
            ('a static of a member defined in its class', 'mid/e.h',
             '#pragma once\nclass E : public B {\n  void Tick() {\n    static Clock c;\n  }\n};\n',
             'mid/e.h:4: mid/' + value.format('c')),
            ('a static after a type of the file', 'mid/f.cpp',
             'namespace {\nstruct Pair {\n  int a;\n};\n}  // namespace\nstatic Pair g_pair{1};\n',
             'mid/f.cpp:6: mid/' + value.format('g_pair')),
            ('named, but in another file', 'mid/g.cpp',
             'namespace {\nHook* g_hook = nullptr;\n}  // namespace\n', 'mid/g.cpp:2:'),
            ('a change of the current folder', 'mid/h.cpp',
             'void Go(const std::string& f) {\n  if (::chdir(f.c_str()) != 0) Fail();\n}\n',
             'mid/h.cpp:2: mid/ changes the current folder of the process (chdir), which the table '
             '"Process-wide state" of docs/runtime.md does not name with this file'),
            ('through a descriptor', 'mid/run2.cpp', 'void Back(int fd) { fchdir(fd); }\n',
             'mid/run2.cpp:1: mid/ changes the current folder of the process (fchdir)'),
        ]
        self.assert_each_refused(kept, cases, *options)

    def test_unlisted_source_is_named(self):
        status, output = self.run_check({'mid/forgotten.cpp': '', 'tests/new_test.cpp': ''},
                                        '--listed', '{listed}', '--unlisted-in', 'mid',
                                        '--unlisted-in', 'tests')
        self.assertEqual(status, 1)
        self.assertEqual(output.splitlines(), [
            'mid/forgotten.cpp: no target builds this file; add it to the source list of its folder',
            'tests/new_test.cpp: no target builds this file; add it to the source list of its '
            'folder'])

    def test_a_section_including_another_is_named(self):
        sections = {
            'top/qt/one.h': '#pragma once\nclass One {\n public:\n  One(PageCanvas& canvas, S& s);\n};\n',
            'top/qt/two.h': '#pragma once\nclass Two {\n public:\n  explicit Two(PageCanvas &canvas);\n};\n',
            'top/qt/one.cpp': '#include "top/qt/one.h"\n#include "top/qt/asks.h"\nvoid One::Build() {}\n',
            'top/qt/one_more.cpp': '#include "one.h"\nvoid One::More() { canvas_.Asks().Two(); }\n',
            'top/qt/asks.h': '#pragma once\nclass Asks {\n public:\n  void Two();\n};\n',
            # The window makes both sections and hands on what one asks of the other.
            'top/qt/window.cpp': '#include "top/qt/one.h"\n#include "top/qt/two.h"\n'
                                 'void Window::Two() { two_->Build(); }\n',
        }
        self.assertEqual(self.run_check(sections, '--sections-in', 'top/qt'), (0, ''))
        cases = [
            ('a source file', 'top/qt/two.cpp',
             '#include "top/qt/two.h"\n#include "top/qt/one.h"\nvoid Two::Build() {}\n',
             'top/qt/two.cpp:2: the section Two includes "top/qt/one.h", the header of the '
             'section One; a section asks the page view for what another section builds'),
            ('a file of members only', 'top/qt/one_more.cpp',
             '#include "two.h"\nvoid One::More() {}\n',
             'top/qt/one_more.cpp:1: the section One includes "two.h", the header of the section Two'),
            ('a header', 'top/qt/two.h',
             '#pragma once\n#include "top/qt/one.h"\nclass Two {\n  Two(PageCanvas& c);\n};\n',
             'top/qt/two.h:2: the section Two includes "top/qt/one.h", the header of the section One'),
        ]
        self.assert_each_refused(sections, cases, '--sections-in', 'top/qt')

    def test_a_tool_writing_a_field_by_its_offset_is_named(self):
        # A folder outside the layers that writes pages (a tool) names the fields too; its
        # byte writers take values, and its other rules are not asked of it.
        tool = {'tools/demo.cpp': 'b.SetMarksAllowed(1);\nb.SetAxisLow(axis, 0);\nfor (;;) {\n'
                                  '  out.U8(0);\n}\nout.U32(54);\nint s = low::State().n;\n'}
        options = ('--record-layer', 'low', '--record-offsets-in', 'tools')
        self.assertEqual(self.run_check(tool, *options), (0, ''))
        cases = [
            ('a flag written', 'tools/demo.cpp', 'b.SetU8(10541, 1);  // marks allowed\n',
             'tools/demo.cpp:1: tools/ reaches a record field by its offset (SetU8(10541...)); '
             'name the field in the record views of low/ and use its name'),
            ('an int16 of a returned view', 'tools/page.cpp',
             'ScaleItem(w, 8, 15).SetI16(532, 2);\n',
             'tools/page.cpp:1: tools/ reaches a record field by its offset (SetI16(532...))'),
            ('a read', 'tools/read.cpp', 'if (p.ScaleBlock().U8(525) == 10) Napping();\n',
             'tools/read.cpp:1: tools/ reaches a record field by its offset (U8(525...))'),
        ]
        self.assert_each_refused(tool, cases, *options)


if __name__ == '__main__':
    unittest.main()
