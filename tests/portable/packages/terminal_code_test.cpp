// Terminal code, guid.txt identifier, folders, local address and the client's
// small message boxes.
#include "portable/terminal_code.h"

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "platform/uuid.h"
#include "testutil.h"

namespace vorn::portable {
namespace {

TEST(TerminalCode, CodeAndIdentifierFromTheUuid) {
  platform::SetUuidSourceForTesting([] {
    return platform::Uuid{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                          0x01, 0x23, 0x00, 0x1b, 0x21, 0xa4, 0xc5, 0xef};
  });
  // The code is four zeros followed by the last six bytes of the identifier, 00 1b 21 a4 c5 ef.
  // The text below uses all 16 bytes in order.
  EXPECT_EQ(MakeTerminalCode(), "0000001b21a4c5ef");
  EXPECT_EQ(MakeGuidText(), "12345678-9abc-def0-0123-001b21a4c5ef");
  // Back to the system's source, which the checks below need to get differing identifiers.
  platform::SetUuidSourceForTesting(nullptr);

  // On one computer the code stays the same; every identifier is new.
  std::string code = MakeTerminalCode();
  EXPECT_EQ(code.size(), 16u);
  EXPECT_EQ(code.substr(0, 4), "0000");
  EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(MakeTerminalCode(), code);
  std::string a = MakeGuidText(), b = MakeGuidText();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
}

TEST(TerminalCode, NormalizeFolderPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:\\data\\", "C:\\data"},
      {"  D:\\x  ", "D:\\x"},
      {"\tD:\\x\\\r\n", "D:\\x"},
      {"", ""},
      {"   ", ""},
      {"/", "/"},
      {"/a/", "/a"},
      {"/home/u/Documents/", "/home/u/Documents"},
      {"ab\\", "ab\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeFolderPath(in), out) << in;
}

TEST(TerminalCode, PortableBaseFolderIsTheDocumentsFolder) {
  // The closing slash given here is expected to be gone from the result.
  test::ScopedEnv docs("XDG_DOCUMENTS_DIR", "/srv/users/ann/Documents/");
  EXPECT_EQ(GetPortableBaseFolder(), "/srv/users/ann/Documents");
}

TEST(TerminalCode, LocalIpAddress) {
  HostLookup lookup;
  lookup.host_name = [](std::string& name) {
    name = "panel-7";
    return true;
  };
  lookup.first_address = [](const std::string& name, std::string& bytes) {
    // Answers only to the name given by the first look-up, so the address proves that the name was
    // passed on.
    if (name != "panel-7") return false;
    // The length is given because the second byte is zero and would end a plain C string. The
    // bytes read 10, 0, 200 and 255.
    bytes = std::string("\x0a\x00\xc8\xff", 4);
    return true;
  };
  EXPECT_EQ(GetLocalIpAddress(lookup), "10.0.200.255");
  // The two failures differ: a known host without an address gives "Unknown", a host without a
  // name gives an empty text.
  lookup.first_address = [](const std::string&, std::string&) { return false; };
  EXPECT_EQ(GetLocalIpAddress(lookup), "Unknown");
  lookup.host_name = [](std::string&) { return false; };
  EXPECT_EQ(GetLocalIpAddress(lookup), "");
  // The system's own look-up answers with something of that form.
  std::string own = GetLocalIpAddress();
  EXPECT_TRUE(own.empty() || own == "Unknown" ||
              own.find_first_not_of("0123456789.") == std::string::npos)
      << own;
}

TEST(TerminalCode, MessageDialogAndAnswerCount) {
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  // One answer is queued, for the first box. The second box is expected to return 1 without one.
  ui.answers = {2};
  EXPECT_EQ(ShowMsgDialog("text", ""), 2);
  EXPECT_EQ(ShowAnswerCount("/p/T.spo", 3, 41), 1);
  // Cleared before the ASSERT, which may leave the test early while the global still pointed at
  // the local ui.
  platform::SetUserInterface(nullptr);
  ASSERT_EQ(ui.messages.size(), 2u);
  // The empty title passed above is replaced by this default.
  EXPECT_EQ(ui.messages[0].title, "Warning");
  EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::kOkCancel);
  EXPECT_EQ(ui.messages[1].title, "Vorn portable client");
  EXPECT_EQ(ui.messages[1].buttons, platform::MessageButtons::kOk);
  // Lines are parted by a carriage return alone.
  EXPECT_EQ(ui.messages[1].text,
            "Session :/p/T.spo\r\rAnswers for this run: 3\rTotal number of answers: 41");
}

}  // namespace
}  // namespace vorn::portable
