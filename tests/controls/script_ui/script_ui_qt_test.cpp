// The Qt ScriptUi offscreen: boxes and the input dialog driven inside their modal
// loops, the script dialog's window with its snapshot, cell message and published
// properties, the cursor and the desktop opener.
#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>

#include "controls/qt/keyboards.h"
#include "controls/qt/message_details.h"
#include "controls/qt/script_ui_qt.h"
#include "controls/qt/ttrxdlg_window.h"
#include "controls/qt/winqt.h"
#include "support/qt_app.h"
#include "tests/script/builtins/builtin_fixture.h"

namespace vorn::script {
namespace {

class QtScriptUiTest : public BuiltinTest {
 protected:
  QtScriptUiTest() {
    testkit::EnsureQtApp();
    SetScriptUi(&qui_);
  }
  ~QtScriptUiTest() override {
    // Dialogs still owned by the task are released while the Qt interface is registered. Their
    // deferred deletes are then run by hand, since no event loop follows, and the pointer to qui_
    // is cleared before the member dies.
    scheduler_.Tables().Handles.ReleaseOwnedBy(&task_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetScriptUi(nullptr);
  }
  // Runs `action` on the modal widget once the modal loop runs.
  template <class W>
  void WhenModal(std::function<void(W&)> action) {
    // The action is copied into the timer's callback because WhenModal returns before it runs. The
    // zero timer fires inside the dialog's own loop; locals the action captures by reference are
    // still alive, as the test is waiting in that call.
    QTimer::singleShot(0, [action] {
      auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      action(*w);
    });
  }
  QtScriptUi qui_;
};

TEST_F(QtScriptUiTest, MessageBoxAnswersWithTheButtonPressed) {
  std::string shown;
  bool details_hidden = false;
  WhenModal<controls::TMessageDetailsForm>([&](controls::TMessageDetailsForm& form) {
    shown = controls::QStringTo1252(form.Message()->text());
    details_hidden = form.DetailsButton()->isHidden();
    ASSERT_EQ(form.Buttons().size(), 3u);  // Yes, No, Cancel
    QTest::mouseClick(form.Buttons()[1], Qt::LeftButton);
  });
  EXPECT_EQ(Num(NumFn(21), {std::string("Hi"), std::string("0123456789"), 3.0}),
            platform::kResultNo);
  // The message is padded with blanks to the length of the second argument, ten characters.
  EXPECT_EQ(shown, "Hi        ");
  EXPECT_TRUE(details_hidden);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);  // hourglass after
  // The override cursor belongs to the whole application, so it is taken off again before the next
  // test.
  qui_.SetCursor(kCursorDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtScriptUiTest, InputTakesTheEditedTextOrCancels) {
  WhenModal<controls::Tinputq>([](controls::Tinputq& dialog) {
    // The default arrives as a single 1252 byte, E9, and must show as the Unicode letter; the
    // edited text makes the way back.
    EXPECT_EQ(dialog.Edit1->text(), QString("d\u00e9faut"));
    dialog.Edit1->setText("r\u00e9ponse");
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  });
  // The literal is split because a hex escape takes in every hex digit that follows, and the f and
  // a of "faut" are such digits.
  EXPECT_EQ(Str(StrFn(16), {std::string("Prompt"), std::string("Caption"),
                            std::string("d\xE9"
                                        "faut")}),
            "r\xE9ponse");
  WhenModal<controls::Tinputq>(
      [](controls::Tinputq& dialog) { QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton); });
  EXPECT_EQ(Str(StrFn(16), {std::string("P"), std::string("C"), std::string("x")}), "!CANCELED");
  qui_.SetCursor(kCursorDefault);
}

TEST_F(QtScriptUiTest, ScriptDialogWindowKeepsOrRestoresTheVariables) {
  LoadProgram(task_, "END", 64);
  struct Case {
    const char* how;
    int result;
    double kept;
  };
  const Case cases[] = {{"ok", 1, 7}, {"cancel", 2, 0}, {"close", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PutF64(task_.VariableArea.data(), 0);
    const double number = Num(NumFn(34), {100.0, 50.0, 300.0, 200.0, std::string("Titre")});
    // Published properties by name, Qt's own and the script names.
    EXPECT_EQ(Num(NumFn(51), {number, std::string("WIDTH")}), 300);
    // The script asked for 200; the window adds the 41 pixels of Panel1 below that area.
    EXPECT_EQ(Num(NumFn(51), {number, std::string("height")}), 241);
    EXPECT_EQ(Str(StrFn(21), {number, std::string("CAPTION")}), "Titre");
    EXPECT_EQ(Str(StrFn(21), {number, std::string("windowtitle")}), "Titre");
    Call(Proc(31), {number, std::string("Caption"), std::string("Nouveau")});
    Call(Proc(32), {number, std::string("tag"), 4.0});
    EXPECT_EQ(Num(NumFn(51), {number, std::string("TAG")}), 4);
    // An unknown property reads as 0 and does not fail.
    EXPECT_EQ(Num(NumFn(51), {number, std::string("nosuchproperty")}), 0);
    WhenModal<TtrxDlgWindow>([&](TtrxDlgWindow& w) {
      EXPECT_EQ(w.windowTitle(), "Nouveau");
      EXPECT_EQ(w.size(), QSize(300, 241));
      EXPECT_EQ(w.OKBtn->parentWidget(), w.Panel2);
      EXPECT_EQ(w.Panel1->geometry(), QRect(0, 200, 300, 41));
      // sendEvent delivers at once and does not take ownership, so the event can live on the
      // stack.
      CellChangedEvent cell(3, 9);
      QCoreApplication::sendEvent(&w, &cell);
      // Changed while the dialog is open: OK keeps the 7, whereas Cancel and closing bring back
      // the 0 from the snapshot.
      PutF64(task_.VariableArea.data(), 7);
      if (std::string(c.how) == "ok") QTest::mouseClick(w.OKBtn, Qt::LeftButton);
      if (std::string(c.how) == "cancel") QTest::mouseClick(w.CancelBtn, Qt::LeftButton);
      if (std::string(c.how) == "close") w.close();
    });
    EXPECT_EQ(Num(NumFn(24)), c.result);
    EXPECT_EQ(GetF64(task_.VariableArea.data()), c.kept);
    EXPECT_EQ(task_.ChangedColumn, 3);
    EXPECT_EQ(task_.ChangedRow, 9);
    EXPECT_EQ(task_.DialogSnapshot, nullptr);
  }
  qui_.SetCursor(kCursorDefault);
}

TEST_F(QtScriptUiTest, ATimerCallbackThatRunsPastTheEndClosesTheWindowWithSix) {
  testkit::ScriptAssembler as;
  // The routine stores 6 at offset 8 and has no return, so execution runs off the end of the code.
  as.Assemble(R"(
  routine:
    LOAD_CONST 6
    STORE_VAR 0 8 8
  )");
  ASSERT_TRUE(task_.LoadCompiled(as.File(64), "test.cod"));
  const double number = Num(NumFn(34), {0.0, 0.0, 200.0, 100.0, std::string("")});
  auto& dialog = scheduler_.Tables().Handles.Get<TtrxDlg>(number, HandleKind::kDialog);
  dialog.TimerTag = as.Label("routine");
  // With an interval of 0 the timer fires as soon as the modal loop runs, so no click is needed to
  // end the dialog.
  dialog.Window().SetTimerEnabled(true, 0);
  EXPECT_EQ(Num(NumFn(24)), kCallbackEndedResult);
  EXPECT_EQ(GetF64(task_.VariableArea.data() + 8), 0);  // not OK: restored
  EXPECT_EQ(task_.Running, 0);
  qui_.SetCursor(kCursorDefault);
}

TEST_F(QtScriptUiTest, DocumentsGoToTheDesktopOpenerAsOneArgument) {
  std::vector<std::pair<QString, QStringList>> started;
  // Records the call instead of starting a process.
  qui_.StartDetached = [&](const QString& program, const QStringList& arguments) {
    started.emplace_back(program, arguments);
    return true;
  };
  // The file has a lower-case name while the script asks in capitals; the opener must get the name
  // as it is on disk. The blank and the semicolon stay inside one list entry.
  Write("a b;rm x.pdf", "%PDF");
  Call(Proc(80), {std::string("A B;RM X.PDF"), std::string("--print")});
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "xdg-open");
  EXPECT_EQ(started[0].second, QStringList{QString::fromStdString(InSession("a b;rm x.pdf"))});
  EXPECT_NE(DebugLog().find("parameters not passed: --print"), std::string::npos);
}

TEST_F(QtScriptUiTest, MailGoesToTheHostsSender) {
  // Checked before a sender is set: without one the answer is kNoMailService. The sender below
  // returns 0, after which no message is expected.
  EXPECT_EQ(qui_.SendMail({}), kNoMailService);
  std::string to;
  qui_.MailSender = [&](const ScriptMail& mail) {
    to = mail.Recipient;
    return 0;
  };
  Call(Proc(79), {std::string("x@y.org"), std::string("s"), std::string("b"), std::string("")});
  EXPECT_EQ(to, "x@y.org");
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace vorn::script
