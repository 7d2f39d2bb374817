// The built-ins that reach the user through ScriptUi: boxes, the cursor, EXECUTE,
// SENDMAIL, the script dialog with its snapshot and callbacks, and published properties
// by name.
#include "../builtins/builtin_fixture.h"
#include "script/script_ui.h"
#include "script/ttrxdlg.h"

namespace vorn::script {
namespace {

using Window = RecordingScriptUi::Window;

// Puts sui_ in place as the script host for one test. A test queues the user's answers in it
// (box_answers, input_answers, runs), calls the built-in, then reads what was recorded.
class DialogTest : public ScriptTest {
 protected:
  DialogTest() { SetScriptUi(&sui_); }
  ~DialogTest() override {
    // The dialogs' windows report to sui_: free them first.
    scheduler_.Tables().Handles.ReleaseOwnedBy(&task_);
    // The release above is keyed by the address of task_, so it runs before the task list is
    // emptied.
    scheduler_.Tasks().clear();
    // sui_ is destroyed only after this body, so the global host pointer is dropped while it still
    // points to a live object.
    SetScriptUi(nullptr);
  }
  RecordingScriptUi sui_;
};

TEST_F(DialogTest, MessageBoxPadsTheTextAndMapsTheKind) {
  struct Case {
    std::string text, caption;
    double kind;
    int answer;
    std::string shown;
    platform::MessageButtons buttons;
  };
  // The text is padded with blanks to the length of the caption, but to no more than 69: "Hi"
  // under a ten-character caption becomes ten characters, and an empty text under a hundred gives
  // 69 blanks. A text longer than the caption is left as it is.
  const Case cases[] = {
      {"Hi", "0123456789", 0, 1, "Hi        ", platform::MessageButtons::kOk},
      {"Longer text", "Cap", 1, 2, "Longer text", platform::MessageButtons::kOkCancel},
      {"Q", "", 2, 7, "Q", platform::MessageButtons::kYesNo},
      {"Q", "AB", 3, 6, "Q ", platform::MessageButtons::kYesNoCancel},
      {"", std::string(100, 'c'), 0, 1, std::string(69, ' '), platform::MessageButtons::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + "/" + c.caption);
    sui_.boxes.clear();
    sui_.cursors.clear();
    sui_.box_answers = {c.answer};
    EXPECT_EQ(Num(NumFn(21), {c.text, c.caption, c.kind}), c.answer);
    ASSERT_EQ(sui_.boxes.size(), 1u);
    EXPECT_EQ(sui_.boxes[0].text, c.shown);
    EXPECT_EQ(sui_.boxes[0].caption, c.caption);
    EXPECT_EQ(sui_.boxes[0].buttons, c.buttons);
    // One box leaves two cursor entries, the default one and then the hourglass. The list is
    // cleared for each case, so entries do not add up.
    EXPECT_EQ(sui_.cursors, (std::vector<int>{kCursorDefault, kCursorHourGlass}));
  }
  // Another kind shows nothing and leaves A alone.
  sui_.boxes.clear();
  // Num gives -777 when the built-in stores no number. The kinds 5 and -1 lie on either side of
  // the accepted range 0 to 3.
  EXPECT_EQ(Num(NumFn(21), {std::string("Hi"), std::string("C"), 5.0}), -777);
  EXPECT_EQ(Num(NumFn(21), {std::string("Hi"), std::string("C"), -1.0}), -777);
  EXPECT_TRUE(sui_.boxes.empty());
}

TEST_F(DialogTest, InputGivesTheEditedTextOrCanceled) {
  sui_.input_answers = {"typed"};
  EXPECT_EQ(Str(StrFn(16), {std::string("Your name?"), std::string("Who"), std::string("dflt")}),
            "typed");
  ASSERT_EQ(sui_.inputs.size(), 1u);
  EXPECT_EQ(sui_.inputs[0].caption, "Who       ");  // padded to the prompt's length
  EXPECT_EQ(sui_.inputs[0].prompt, "Your name?");
  EXPECT_EQ(sui_.inputs[0].value, "dflt");
  // The single queued answer was used up by the first call, so this one finds none and counts as
  // canceled; the default "x" is not returned.
  EXPECT_EQ(Str(StrFn(16), {std::string("P"), std::string("Caption"), std::string("x")}),
            "!CANCELED");
  EXPECT_EQ(sui_.inputs[1].caption, "Caption");
  EXPECT_EQ(sui_.cursors, (std::vector<int>{0, -11, 0, -11}));
}

TEST_F(DialogTest, CursorAndMainFormMessages) {
  // The script's cursor number is negated for the host: 11 becomes -11, and 0 stays 0.
  Call(Proc(69), {11.0});
  Call(Proc(69), {0.0});
  EXPECT_EQ(sui_.cursors, (std::vector<int>{-11, 0}));
  Call(Proc(56), {std::string("edit me")});
  // Only the first string travels with the message; "second" does not reach the main form.
  Call(Proc(57), {std::string("query"), std::string("second")});
  ASSERT_EQ(sui_.main_form_messages.size(), 2u);
  EXPECT_EQ(sui_.main_form_messages[0], std::make_pair(0x062Bu, std::string("edit me")));
  EXPECT_EQ(sui_.main_form_messages[1], std::make_pair(0x062Cu, std::string("query")));
}

TEST_F(DialogTest, ExecuteOpensFilesOfTheSessionAndWebAddresses) {
  Write("doc.pdf", "%PDF");
  // This file does exist, so the call with "..\\outside.sh" is turned down for its place and not,
  // like missing.pdf, for being absent.
  dir_.Write("outside.sh", "#!/bin/sh\n");
  Call(Proc(80), {std::string("DOC.PDF"), std::string("-p 2")});
  Call(Proc(80), {std::string("https://example.org/a b"), std::string("")});
  Call(Proc(80), {std::string("..\\outside.sh"), std::string("")});  // outside the session
  Call(Proc(80), {std::string("missing.pdf"), std::string("")});
  ASSERT_EQ(sui_.opened.size(), 2u);
  // The script wrote DOC.PDF: the name is matched without regard to case, and the host gets the
  // full path with the spelling on disk.
  EXPECT_EQ(sui_.opened[0].target, InSession("doc.pdf"));
  EXPECT_FALSE(sui_.opened[0].is_url);
  EXPECT_EQ(sui_.opened[0].parameters, "-p 2");
  // A web address is passed on unchanged, with its blank not encoded.
  EXPECT_EQ(sui_.opened[1].target, "https://example.org/a b");
  EXPECT_TRUE(sui_.opened[1].is_url);
  EXPECT_NE(DebugLog().find("EXECUTE"), std::string::npos);
}

TEST_F(DialogTest, SendMailBuildsTheMessageAndShowsFailures) {
  core::PortableSettings config;
  config.MapiEmail = "me@example.org";
  // The originator is set apart from the mail call, so it has to be in place before SENDMAIL runs.
  SetScriptMailOriginator(config);
  Write("results.zip", "PK");
  Call(Proc(79), {std::string("you@example.org"), std::string("Subj"), std::string("Body"),
                  std::string("RESULTS.ZIP")});
  ASSERT_EQ(sui_.mails.size(), 1u);
  EXPECT_EQ(sui_.mails[0].Recipient, "you@example.org");
  EXPECT_EQ(sui_.mails[0].Subject, "Subj");
  EXPECT_EQ(sui_.mails[0].Body, "Body");
  EXPECT_EQ(sui_.mails[0].Attachment, InSession("results.zip"));
  EXPECT_EQ(sui_.mails[0].OriginatorName, "me@example.org");  // no MapiUser: the address
  EXPECT_EQ(sui_.mails[0].OriginatorAddress, "me@example.org");
  EXPECT_TRUE(ui_.messages.empty());

  struct Case {
    std::string attachment;
    int32_t service_result;
    std::string shown;
  };
  // The first case has no attachment, and the service's own result 3 is shown. In the second the
  // service would report success with 0, yet 11 is shown, because the attachment cannot be found.
  const Case failures[] = {
      {"", 3, "Error sending mail (3)."},
      {"missing.zip", 0, "Error sending mail (11)."},  // as the mail interface: not found
  };
  for (const Case& c : failures) {
    ui_.messages.clear();
    sui_.mail_result = c.service_result;
    Call(Proc(79), {std::string("a@b"), std::string("s"), std::string("b"), c.attachment});
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, c.shown);
    EXPECT_EQ(ui_.messages[0].kind, platform::MessageKind::kError);
  }
  // Without a host there is no mail service.
  SetScriptUi(nullptr);
  ui_.messages.clear();
  Call(Proc(79), {std::string("a@b"), std::string("s"), std::string("b"), std::string("")});
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Error sending mail (-1).");
  SetScriptUi(&sui_);
}

// A routine for callbacks, and a main part.
constexpr const char* kCallbackProgram = R"(
  routine:
    LOAD_CONST 5
    STORE_VAR 0 8 8
    RETURN
  past_end:
    LOAD_CONST 6
    STORE_VAR 0 8 8
  main:
    LOAD_CONST 1
    STORE_VAR 0 8 0
)";

// Both passes use the same loaded program. Its routine stores 5 in the number at byte 8 of the
// variable area: Cancel brings back the 0 from before the dialog, while OK leaves the 5.
TEST_F(DialogTest, CancelRestoresTheVariablesAndOkKeepsThem) {
  testkit::ScriptAssembler as;
  as.Assemble(kCallbackProgram);
  ASSERT_TRUE(task_.LoadCompiled(as.File(64), "test.cod"));
  task_.pc = as.Label("main");
  struct Case {
    int result;
    double expected;
  };
  for (const Case c : {Case{platform::kResultCancel, 0}, Case{platform::kResultOk, 5}}) {
    SCOPED_TRACE(c.result);
    // Back to 0, so that the 5 seen inside the dialog can only come from this pass's callback.
    PutF64(task_.VariableArea.data() + 8, 0);
    int32_t block = 0;
    // This function stands for the time the dialog is on screen. It is queued here, runs inside
    // the NumFn(24) call below, and what it returns becomes the dialog's result.
    sui_.runs.push_back([&](TtrxDlg& dialog, Window&) {
      // The tag holds the code position of the routine to run. The timer runs it up to its RETURN
      // and then puts pc back, so the interrupted script still stands at main.
      dialog.TimerTag = as.Label("routine");
      dialog.Timer1Timer();
      EXPECT_EQ(GetF64(task_.VariableArea.data() + 8), 5);
      EXPECT_EQ(task_.pc, as.Label("main"));
      // A DYNAMIC block made while the dialog is shown survives the restore.
      block = task_.AllocDynamicBlock(32, 16);
      return c.result;
    });
    const double dialog = Num(NumFn(34), {100.0, 50.0, 300.0, 200.0, std::string("Cap")});
    EXPECT_EQ(task_.ScriptDialog, int32_t(dialog));
    EXPECT_EQ(Num(NumFn(24)), c.result);
    EXPECT_EQ(GetF64(task_.VariableArea.data() + 8), c.expected);
    // The block's number is kept in the variable at byte 32, which was 0 when the dialog opened. A
    // plain restore on Cancel would wipe it and the script would lose its block.
    EXPECT_EQ(GetI32(task_.VariableArea.data() + 32), block);
    // Closing clears the current dialog, its snapshot and its handle, so the next pass has to
    // create a dialog of its own.
    EXPECT_EQ(task_.ScriptDialog, 0);
    EXPECT_EQ(task_.DialogSnapshot, nullptr);
    EXPECT_EQ(scheduler_.Tables().Handles.Find(dialog, HandleKind::kDialog), nullptr);  // freed
    PutI32(task_.VariableArea.data() + 32, 0);
  }
  EXPECT_TRUE(sui_.windows.empty());
  EXPECT_EQ(sui_.destroyed_windows, 2);
  // RUNDIALOG without a dialog leaves A alone.
  EXPECT_EQ(Num(NumFn(24)), -777);
}

// From past_end the code stores 6, falls through into main and leaves the program without meeting
// a RETURN. That ends the whole run and not just the callback.
TEST_F(DialogTest, ACallbackThatRunsPastTheEndClosesTheDialogWithSix) {
  testkit::ScriptAssembler as;
  as.Assemble(kCallbackProgram);
  ASSERT_TRUE(task_.LoadCompiled(as.File(64), "test.cod"));
  task_.pc = as.Label("main");
  sui_.runs.push_back([&](TtrxDlg& dialog, Window&) {
    dialog.TimerTag = as.Label("past_end");
    dialog.Timer1Timer();
    return platform::kResultCancel;  // the window's result set by the callback wins
  });
  const double dialog = Num(NumFn(34), {0.0, 0.0, 10.0, 10.0, std::string("")});
  // NumFn(53) is given the dialog's number, where NumFn(24) uses the task's current dialog.
  EXPECT_EQ(Num(NumFn(53), {dialog}), kCallbackEndedResult);
  EXPECT_EQ(task_.Running, 0);  // the run ended as at END
  EXPECT_EQ(task_.ScriptDialog, 0);
}

TEST_F(DialogTest, ACallbackCannotShowItsOwnDialogAgain) {
  sui_.runs.push_back([&](TtrxDlg&, Window&) {
    // The error is caught inside the callback, so the outer run goes on: it still returns OK and
    // its window is destroyed once.
    EXPECT_THROW(Call(NumFn(24)), VornError);
    return platform::kResultOk;
  });
  Num(NumFn(34), {0.0, 0.0, 10.0, 10.0, std::string("")});
  EXPECT_EQ(Num(NumFn(24)), platform::kResultOk);
  EXPECT_EQ(sui_.destroyed_windows, 1);
}

TEST_F(DialogTest, CellChangedSetsColumnAndRow) {
  sui_.runs.push_back([&](TtrxDlg& dialog, Window&) {
    dialog.WMCellChanged(3, 7);
    return platform::kResultOk;
  });
  Num(NumFn(34), {0.0, 0.0, 10.0, 10.0, std::string("")});
  Num(NumFn(24));
  // Column and row are read after the dialog has closed, so they must not be kept in the dialog
  // itself.
  EXPECT_EQ(Num(NumFn(49)), 3);
  EXPECT_EQ(Num(NumFn(50)), 7);
}

TEST_F(DialogTest, ScriptDialogGeometryAndPropertiesByName) {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::string caption;
  sui_.runs.push_back([&](TtrxDlg&, Window& w) {
    // The window is gone once RUNDIALOG returns, so its values are copied while it is shown.
    left = w.Left, top = w.Top, width = w.Width, height = w.Height, caption = w.Caption;
    return platform::kResultOk;
  });
  Run(R"(
D = CREATEDIALOG(100, 50, 300, 200.4, "Titre")
W = GETORDPROPERTY(D, "width")
SETORDPROPERTY(D, "tAg", 41.6)
T = GETORDPROPERTY(D, "TAG")
SETORDPROPERTY(D, "AlphaBlendValue", 0.25)
F = GETORDPROPERTY(D, "alphablendvalue")
U = GETORDPROPERTY(D, "NOSUCH")
M = GETORDPROPERTY(D, "ONSHOW")
SETORDPROPERTY(D, "NOSUCH", 3)
C$ = GETSTRPROPERTY(D, "CAPTION")
N$ = GETSTRPROPERTY(D, "WIDTH")
SETSTRPROPERTY(D, "caption", "Nouveau")
SETSTRPROPERTY(D, "Left", "9")
D.TOP = 7
H = D.HEIGHT
C2$ = D.CAPTION
R = RUNDIALOG
)");
  EXPECT_EQ(top, 7);
  EXPECT_EQ(Number("H"), 241);
  EXPECT_EQ(Text("C2$"), "Nouveau");
  // CREATEDIALOG takes top, left, width and height in that order. The text "9" written to Left by
  // SETSTRPROPERTY has no effect, as Left is not a string property.
  EXPECT_EQ(left, 50);  // the top of CREATEDIALOG was 100 before D.TOP
  EXPECT_EQ(width, 300);
  // 200.4 is rounded to 200, and 41 is added for the panel. The write to TAG rounds too: 41.6
  // reads back as 42.
  EXPECT_EQ(height, 241);  // room for the button panel
  EXPECT_EQ(caption, "Nouveau");
  EXPECT_EQ(Number("W"), 300);
  EXPECT_EQ(Number("T"), 42);
  EXPECT_EQ(Number("F"), 0.25);
  // An unknown name is no error: reading it gives 0, and writing to it changes nothing.
  EXPECT_EQ(Number("U"), 0);
  EXPECT_EQ(Number("M"), 0);  // methods are never read
  EXPECT_EQ(Text("C$"), "Titre");
  EXPECT_EQ(Text("N$"), "");  // not a string property
  EXPECT_EQ(Number("R"), 1);
}

TEST_F(DialogTest, ANumberThatIsNoDialogIsARunTimeError) {
  // 12345 was never handed out as a dialog number. Running, reading and writing each raise the
  // error instead of leaving A alone.
  EXPECT_THROW(Call(NumFn(53), {12345.0}), ScriptRunTimeError);
  EXPECT_THROW(Call(NumFn(51), {12345.0, std::string("WIDTH")}), ScriptRunTimeError);
  EXPECT_THROW(Call(Proc(31), {12345.0, std::string("CAPTION"), std::string("x")}),
               ScriptRunTimeError);
}

}  // namespace
}  // namespace vorn::script
