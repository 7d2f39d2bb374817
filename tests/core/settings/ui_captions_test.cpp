// ReadUiCaptions: [UI] of the program folder's VORNP.INI, then [TERMINALS] of the
// session's RORERIRI.INI, with the in-memory reader (quotes kept, then stripped once).
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "core/errors.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/files.h"
#include "testutil.h"

namespace vorn::core {
namespace {

class UiCaptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTesting();
    State().ProgramDir = dir_.Path() + "/";
    State().TerminalIniDir = dir_.Path() + "/session/";
  }
  void TearDown() override { ResetStateForTesting(); }

  const std::u16string& Caption(int i) { return State().UiCaptions[size_t(i)]; }

  test::TempDir dir_;
};

// The terminal's settings readers never take a file that is there but cannot be opened
// or read for a missing one: each raises EFileFault naming the file with the system's
// reason, and the settings stay as they were. A missing file gives the defaults.
TEST_F(UiCaptionsTest, AnUnreadableSettingsFileIsToldNeverTakenForMissing) {
  const std::string vornp = dir_.Write("VORNP.INI", "[UI]\r\nPLEASEW=Attendez\r\n");
  const std::string session =
      dir_.Write("session/RORERIRI.INI", "[TERMINALS]\r\nPLEASEW=Patientez\r\n");
  struct Case {
    const char* reader;
    std::function<void()> read;
    uint64_t n;  // the n-th open, or read, of the reader fails
    std::string file;
  } cases[] = {
      {"ReadTerminalIni", [&] { ReadTerminalIni(session, 1); }, 1, session},
      {"ReadUiCaptions, its VORNP.INI", [] { ReadUiCaptions(); }, 1, vornp},
      {"ReadUiCaptions, the session's file", [] { ReadUiCaptions(); }, 2, session},
  };
  for (const Case& c : cases) {
    for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
      SCOPED_TRACE(std::string(c.reader) + ", " + platform::FileCallName(kind));
      // Each whole file is read with two reads: its bytes, then its end.
      const uint64_t n = kind == platform::FileCall::kRead ? 2 * c.n - 1 : c.n;
      State().Settings.ColorCursor = 7;
      std::string told;
      int error = 0;
      platform::FailFileCallForTesting(kind, n, EIO);
      try {
        c.read();
      } catch (const EFileFault& e) {
        told = e.Utf8();
        error = e.SystemError;
      }
      platform::FailFileCallForTesting(kind, 0, 0);
      EXPECT_EQ(told, "The settings file \"" + c.file + "\" cannot be read: Input/output error");
      EXPECT_EQ(error, EIO);
      EXPECT_EQ(State().Settings.ColorCursor, 7);
    }
  }
  ReadTerminalIni(dir_ / "absent/RORERIRI.INI", 1);
  EXPECT_EQ(State().Settings.ColorCursor, 255);
}

TEST(DecodeWideShortText, Table) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {"!W00C900E9", u"\u00C9\u00E9"},
      {"!W00c9", u"\u00C9"},
      {"!W00C", u""},      // a rest shorter than a group
      {"!W004100", u"A"},  // trailing digits that do not fill a group
      {"!W", u""},
      {"!w0041", u"!w0041"},  // only the upper-case marker is special
      {"Caf\xE9 \x80", u"Caf\u00E9 \u20AC"},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWideShortText(c.text), c.expected) << c.text;
  EXPECT_THROW(DecodeWideShortText("!W00C9ZZZZ"), VornError);
}

TEST(StripQuotesW, OneQuoteEachEnd) {
  EXPECT_EQ(StripQuotesW(u"\"Oui\""), u"Oui");
  EXPECT_EQ(StripQuotesW(u"\"\"Oui\"\""), u"\"Oui\"");
  EXPECT_EQ(StripQuotesW(u"\"Oui"), u"Oui");
  EXPECT_EQ(StripQuotesW(u"\""), u"");
  EXPECT_EQ(StripQuotesW(u""), u"");
}

TEST_F(UiCaptionsTest, UiThenTerminalsOverrides) {
  std::string vornp =
      "[GENERAL]\n"
      "DEBUG=1\n"
      "[UI]\n"
      "YES=\"Oui\"\n"
      "NO=!W004E006F006E\n"
      "NEXT=Suivant\n"
      "PREVIOUS=Pr\xE9"
      "c\xE9"
      "dent\n"
      "OPCALL='Appel'\n"
      "AXE=\"\"\n"
      "MUSTANSWER=" +
      std::string(300, 'r') +
      "\n"
      "CHANGECAPTION?=Nouveau nom ?\n";
  // Upper and lower case file names: found either way.
  dir_.Write("vornp.ini", vornp);
  dir_.Write("session/RORERIRI.INI",
             "[TERMINALS]\r\n"
             "NEXTPAGE=\"Page suivante\"\r\n"
             "CALL=Op\xE9rateur\r\n"
             "NEXT=ignored here\r\n"
             "GROUP=!W03A9\r\n");
  ReadUiCaptions();
  EXPECT_EQ(State().DebugEnabled, 1);
  EXPECT_EQ(Caption(3), u"Oui");
  EXPECT_EQ(Caption(4), u"Non");
  EXPECT_EQ(Caption(11), u"Pr\u00E9c\u00E9dent");
  EXPECT_EQ(Caption(12), u"Page suivante");   // [TERMINALS] NEXTPAGE over [UI] NEXT
  EXPECT_EQ(Caption(14), u"Op\u00E9rateur");  // [TERMINALS] CALL over [UI] OPCALL
  EXPECT_EQ(Caption(16), std::u16string(255, u'r'));
  EXPECT_EQ(Caption(17), u"");
  EXPECT_EQ(Caption(18), u"\u03A9");
  EXPECT_EQ(Caption(22), u"Nouveau nom ?");
  // Absent keys keep their captions; the readers never touch 1, 2 and 29 on.
  EXPECT_EQ(Caption(5), u"Certainly yes");
  EXPECT_EQ(Caption(13), u"  GUIDE PAGE   ");
  EXPECT_EQ(Caption(1), u"Please wait");
  EXPECT_EQ(Caption(29), u"&Run session");
}

TEST_F(UiCaptionsTest, OpCallKeepsItsSingleQuotes) {
  dir_.Write("VORNP.INI", "[UI]\nOPCALL='Appel'\n");
  ReadUiCaptions();
  EXPECT_EQ(Caption(14), u"'Appel'");
}

TEST_F(UiCaptionsTest, DebugSwitch) {
  struct Case {
    const char* value;  // nullptr: no key
    uint8_t before, after;
  };
  const Case cases[] = {
      {"1", 0, 1},   {"0", 1, 0}, {"$10", 0, 1},   {"oui", 1, 1},
      {"oui", 0, 0}, {"", 1, 1},  {nullptr, 1, 1},
  };
  for (const auto& c : cases) {
    dir_.Write("VORNP.INI",
               c.value ? std::string("[GENERAL]\nDEBUG=") + c.value + "\n" : std::string());
    State().DebugEnabled = c.before;
    ReadUiCaptions();
    EXPECT_EQ(State().DebugEnabled, c.after) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(UiCaptionsTest, BadHexGroupStopsTheRead) {
  dir_.Write("VORNP.INI", "[UI]\nYES=!W0059\nNO=!W00G1\nCERTAINLYYES=Oui\n");
  EXPECT_THROW(ReadUiCaptions(), VornError);
  EXPECT_EQ(Caption(3), u"Y");              // read before the bad value
  EXPECT_EQ(Caption(4), u" NO ");           // the bad one
  EXPECT_EQ(Caption(5), u"Certainly yes");  // after it: not read
}

TEST_F(UiCaptionsTest, NoSessionFolderYet) {
  State().TerminalIniDir.clear();  // "RORERIRI.INI" in the current folder, usually absent
  dir_.Write("VORNP.INI", "[UI]\nYES=Ja\n");
  ReadUiCaptions();
  EXPECT_EQ(Caption(3), u"Ja");
}

}  // namespace
}  // namespace vorn::core
