// The configuration dialog driven offscreen: what it shows, what its buttons do, and
// what OK and Cancel leave in the files and the settings store. The font, colour and
// folder dialogs and the message box are replaced by recorders.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/qt/cfgdlg.h"
#include "config/qt/dirdlg.h"
#include "controls/qt/winqt.h"
#include "core/appdirs.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/filetypes.h"
#include "platform/ini.h"
#include "platform/secret.h"
#include "platform/settings_store.h"
#include "support/qt_app.h"
#include "testutil.h"

namespace vorn::config {
namespace {

using platform::SettingsStore;

void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::EnsureQtApp();
    core::ResetAppDirsForTesting();
    std::filesystem::create_directories(dir_ / "prog");
    places_.program_folder = dir_ / "prog/";
    places_.store_folder = dir_ / "registry";
    places_.data_folder = dir_ / "share/";
    places_.secret_key = dir_ / "key/secret.key";
    places_.terminal_program = dir_ / "prog/vornp";
    platform::SetMimeRefreshForTesting([this](const std::string&) { ++refreshes_; });

    hooks_.choose_font = [this](QWidget*, const core::FontSpec& start) {
      font_starts_.push_back(start);
      return ok_on_start_ ? std::optional(start) : next_font_;
    };
    hooks_.choose_color = [this](QWidget*, int32_t) { return next_color_; };
    hooks_.pick_directory = [this](std::string& folder, size_t max, const std::string& caption,
                                   QWidget*) -> int16_t {
      picker_captions_.push_back(caption);
      EXPECT_EQ(max, 255u);
      if (next_folder_) folder = *next_folder_;
      return next_folder_ ? 1 : 2;
    };
    hooks_.show_message = [this](QWidget*, const std::string& text, const std::string&) {
      messages_.push_back(text);
    };
    hooks_.make_terminal_code = [] { return std::string("0000ABCDEF012345"); };
  }
  void TearDown() override {
    platform::SetMimeRefreshForTesting({});
    core::ResetAppDirsForTesting();
  }

  template <typename T>
  T* Child(QWidget& dialog, const char* name) {
    T* w = dialog.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  SettingsStore Key(const char* key = kPortableKey) {
    auto s =
        SettingsStore::Open(key, SettingsStore::Mode::kReadWrite, nullptr, places_.store_folder);
    if (!s) std::abort();
    return std::move(*s);
  }
  std::string Ini(const char* section, const char* key) {
    return platform::ProfileFile::Load(places_.program_folder + kTerminalIni)
        .value()
        .GetString(section, key, "<absent>");
  }
  // Typed key by key; characters beyond ASCII arrive as key events that carry their text.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    for (QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(edit, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  test::TempDir dir_;
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_ / "xdg-config"};
  test::ScopedEnv documents_{"XDG_DOCUMENTS_DIR", dir_ / "Documents"};
  ConfigPlaces places_;
  CfgDialogHooks hooks_;
  int refreshes_ = 0;
  std::optional<core::FontSpec> next_font_;
  std::vector<core::FontSpec> font_starts_;
  bool ok_on_start_ = false;  // the font picker's OK without a change
  std::optional<int32_t> next_color_;
  std::optional<std::string> next_folder_;
  std::vector<std::string> picker_captions_;
  std::vector<std::string> messages_;
};

// The folders are shown and saved as they are named, in letters 1252 lacks too: as
// stored, as picked and as typed.
TEST_F(DialogTest, FoldersInAnyLettersAreShownAndSavedWhole) {
  const std::string stored = "/home/\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9/";
  const std::string picked = "/d/\xE6\x96\x87\xE6\xA1\xA3";
  const QString typed = QString::fromUtf8("/\u0388\u03B3\u03B3\u03C1\u03B1\u03C6\u03B1");
  ASSERT_TRUE(Key().WriteTextUtf8("PORTABLEWORKDIR", stored));
  ASSERT_TRUE(Key().WriteTextUtf8("PORTABLEDESTDIR", stored + "out/"));
  {
    TCfgdlgf d(places_, hooks_);
    d.show();
    EXPECT_EQ(d.Edit1->text(), QString::fromStdString(stored));
    EXPECT_EQ(d.Edit12->text(), QString::fromStdString(stored + "out/"));
    next_folder_ = picked;
    Click(d.BitBtn11);
    EXPECT_EQ(d.Edit1->text(), QString::fromStdString(picked));
    Type(d.Edit12, typed);
    Click(d.OKBtn);
    EXPECT_TRUE(messages_.empty());
  }
  EXPECT_EQ(Key().ReadTextUtf8("PORTABLEWORKDIR").value, picked + "/");  // the French build's '/'
  EXPECT_EQ(Key().ReadTextUtf8("PORTABLEDESTDIR").value, typed.toStdString() + "/");
}

TEST_F(DialogTest, FirstStartOfEachBuild) {
  struct Case {
    bool french;
    const char* caption;
    QSize size;
    int font_buttons;
    const char* first_tab;
  };
  const Case cases[] = {
      {true, "Utilitaire de configuration Vorn portable", QSize(497, 597), 13, "Param\u00E8tres"},
      {false, "Vorn portable configuration utility", QSize(484, 571), 9, "Parameters"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CfgDialog> d;
    if (c.french) {
      d = std::make_unique<TCfgdlgf>(places_, hooks_);
    } else {
      d = std::make_unique<TCfgdlg>(places_, hooks_);
    }
    d->show();
    ASSERT_FALSE(d->Stopped());
    EXPECT_EQ(d->windowTitle(), QString(c.caption));
    // The designed width, wider where the texts need it; the whole window, its title bar
    // and frame (40 pixels) included, on an 800 x 600 screen.
    EXPECT_GE(d->width(), c.size.width());
    EXPECT_LE(d->width(), 800);
    EXPECT_LE(d->height() + 40, 600);
    EXPECT_EQ(d->TabSet->count(), 3);
    EXPECT_EQ(d->TabSet->tabText(0), QString::fromUtf8(c.first_tab));
    EXPECT_EQ(d->Label14->text(), "0000ABCDEF012345");
    // The terminal's own folders.
    EXPECT_EQ(d->Edit1->text(), QString::fromStdString(dir_ / "Documents/Vorn Portable/data"));
    EXPECT_EQ(d->Edit12->text(), QString::fromStdString(dir_ / "Documents/Vorn Portable/outdata"));
    EXPECT_EQ(d->Edit29->text(), "");
    EXPECT_EQ(d->SpinEdit1->value(), 25);
    EXPECT_FALSE(d->CheckBox4->isChecked());
    for (QWidget* w :
         {(QWidget*)d->Label26, (QWidget*)d->RadioButton1, d->Panel1, d->Panel3, d->Panel4}) {
      EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_EQ(d->Edit31->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->Edit25->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->findChildren<QPushButton*>(QRegularExpression("^BitBtn")).size(),
              qsizetype(c.font_buttons + 3 + 2));  // fonts, colours, folders
    EXPECT_EQ(d->findChild<QPushButton*>("BitBtn15") != nullptr, c.french);
    EXPECT_EQ(d->findChild<QPushButton*>("BitBtn18") != nullptr, c.french);
    EXPECT_EQ(d->ColorButtons[kButtonColor]->objectName(), c.french ? "BitBtn15" : "BitBtn14");
    EXPECT_EQ(d->TextEdits[0]->text(), c.french ? "Attendez S.V.P." : "Please wait");
    EXPECT_EQ(d->CancelBtn->text(), c.french ? "Annuler" : "Cancel");

    QTest::mouseClick(d->TabSet, Qt::LeftButton, {}, d->TabSet->tabRect(2).center());
    EXPECT_EQ(d->Notebook->currentIndex(), 2);
    QTest::mouseClick(d->TabSet, Qt::LeftButton, {}, d->TabSet->tabRect(1).center());
    EXPECT_EQ(d->Notebook->currentIndex(), 1);
    // Every default text shows whole in its box, inside the window.
    for (QLineEdit* edit : d->TextEdits) {
      EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()))
          << edit->text().toStdString();
      EXPECT_LE(edit->mapTo(d.get(), QPoint(edit->width(), 0)).x(), d->width());
    }
    // Each page's last control above the tab set, the tallest mail panel shown.
    Click(d->CheckBox4);
    Click(d->RadioButton1);
    for (int tab = 0; tab < 3; ++tab) {
      QTest::mouseClick(d->TabSet, Qt::LeftButton, {}, d->TabSet->tabRect(tab).center());
      QApplication::processEvents();
      QWidget* last = tab == 0   ? static_cast<QWidget*>(d->Edit29)
                      : tab == 1 ? static_cast<QWidget*>(d->CheckBox2)
                                 : static_cast<QWidget*>(d->ColorButtons[kButtonColor]);
      EXPECT_LE(last->mapTo(d.get(), QPoint(0, last->height())).y(), d->TabSet->y()) << tab;
    }
    EXPECT_FALSE(d->Panel3->isHidden());
  }
  // The code made at the first start is kept for the next.
  EXPECT_EQ(Key(kProgramKey).ReadText("TERMINALCODE").value, "0000ABCDEF012345");
}

TEST_F(DialogTest, MailControlsFollowTheCheckBoxAndTheRadioButtons) {
  TCfgdlgf d(places_, hooks_);
  d.show();
  auto shown = [&](QWidget* w) { return !w->isHidden(); };
  Click(d.CheckBox4);
  EXPECT_TRUE(shown(d.Label26) && shown(d.RadioButton2));
  EXPECT_TRUE(d.RadioButton3->isChecked());  // the French design: MAPI
  EXPECT_TRUE(shown(d.Panel1) && !shown(d.Panel3) && !shown(d.Panel4));
  Click(d.RadioButton2);
  EXPECT_TRUE(shown(d.Panel4) && !shown(d.Panel1) && !shown(d.Panel3));
  Click(d.RadioButton1);
  EXPECT_TRUE(shown(d.Panel3) && !shown(d.Panel1) && !shown(d.Panel4));
  // A click on the caption clicks the box.
  QLabel* caption = nullptr;
  for (QLabel* l : d.findChildren<QLabel*>()) {
    if (l->text() == "La destination est une adresse e-mail") caption = l;
  }
  ASSERT_NE(caption, nullptr);
  QTest::mouseClick(caption, Qt::LeftButton);
  EXPECT_FALSE(d.CheckBox4->isChecked());
  EXPECT_FALSE(shown(d.Panel3) || shown(d.Label26) || shown(d.RadioButton1));
}

TEST_F(DialogTest, ButtonsEditAndOkSavesEverything) {
  {
    TCfgdlgf d(places_, hooks_);
    d.show();
    QPushButton* groups = Child<QPushButton>(d, "BitBtn16");  // "Groupes d'attrib. profils"
    next_font_ = core::FontSpec{"Arial", 12, 255, core::FontSpec::kBold};
    Click(groups);
    ASSERT_EQ(font_starts_.size(), 1u);
    EXPECT_EQ(font_starts_[0].face, "Courier new");
    EXPECT_EQ(groups->font().family(), "Arial");
    next_font_.reset();
    Click(Child<QPushButton>(d, "BitBtn3"));  // Cancel in the font dialog changes nothing

    next_color_ = 255;
    Click(Child<QPushButton>(d, "BitBtn10"));
    EXPECT_EQ(d.Swatches[kBackground]->Color(), 255);
    next_color_ = 65280;
    Click(Child<QPushButton>(d, "BitBtn15"));
    EXPECT_EQ(d.Swatches[kButtonColor]->Color(), 65280);

    next_folder_ = "/chosen/work";
    Click(d.BitBtn11);
    EXPECT_EQ(d.Edit1->text(), "/chosen/work");
    next_folder_.reset();
    Type(d.Edit12, "/out");
    Click(d.BitBtn12);  // Cancel in the picker
    EXPECT_EQ(d.Edit12->text(), "/out");
    EXPECT_EQ(picker_captions_, (std::vector<std::string>{"R\xE9pertoire de travail",
                                                          "R\xE9pertoire de destination"}));

    Type(Child<QLineEdit>(d, "Edit13"), QString::fromUtf8("Oui \u00E9t\u00E9"));
    Type(d.Edit2, "Poste 3");
    Type(d.Edit29, "abc");
    QTest::mouseClick(d.TabSet, Qt::LeftButton, {}, d.TabSet->tabRect(1).center());
    Click(d.CheckBox1);  // right click off
    QTest::mouseClick(d.TabSet, Qt::LeftButton, {}, d.TabSet->tabRect(0).center());
    Click(d.CheckBox4);
    Click(d.RadioButton1);
    Type(d.Edit31, "pw");
    d.SpinEdit1->setValue(587);
    Click(d.OKBtn);
    EXPECT_EQ(d.result(), 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(messages_.empty());
  }
  EXPECT_EQ(Ini("FONTS", "GROUPS"), "Arial,12,255,fsbold");
  EXPECT_EQ(Ini("FONTS", "GRADUATIONS3"), "<absent>");  // untouched: the terminal's own
  EXPECT_EQ(Ini("COLORS", "BACKGROUND"), "255");
  EXPECT_EQ(Ini("SCALES", "BUTTONCOLOR"), "65280");
  EXPECT_EQ(Ini("UI", "YES"), "Oui \xE9t\xE9");
  EXPECT_EQ(Ini("UI", "RIGHTCLICK"), "0");
  SettingsStore key = Key();
  EXPECT_EQ(key.ReadText("PORTABLEWORKDIR").value, "/chosen/work/");
  EXPECT_EQ(key.ReadText("PORTABLEDESTDIR").value, "/out");  // a mail address: as typed
  EXPECT_EQ(key.ReadText("TERMINALNAME").value, "Poste 3");
  EXPECT_EQ(key.ReadText("TERMINALCODE").value, "0000ABCDEF012345");
  EXPECT_EQ(key.ReadInt32("MAILTYPE").value, 1);
  EXPECT_EQ(key.ReadInt32("SMTPPORT").value, 587);
  EXPECT_EQ(key.ReadText("SessionExt").value, "abc");
  EXPECT_EQ(
      platform::UnprotectSecret(key.ReadText("Outlookpass").value, nullptr, places_.secret_key),
      std::string("pw"));
  EXPECT_EQ(refreshes_, 1);

  // The next start shows it all again; OK without a change writes no association.
  TCfgdlgf again(places_, hooks_);
  EXPECT_EQ(Child<QPushButton>(again, "BitBtn16")->font().family(), "Arial");
  EXPECT_EQ(Child<QPushButton>(again, "BitBtn3")->font().family(), "Courier new");
  EXPECT_EQ(again.Edit31->text(), "pw");
  EXPECT_EQ(again.Edit25->text(), "pw");
  EXPECT_TRUE(again.CheckBox4->isChecked() && again.RadioButton1->isChecked());
  EXPECT_EQ(again.Edit29->text(), "abc");
  Click(again.OKBtn);
  EXPECT_EQ(again.result(), 1);
  EXPECT_EQ(refreshes_, 1);
}

// A font button is drawn in the font its picker starts from, a key with no font
// ("Courier new" 8) included; OK in the picker on that font, then OK in the dialog,
// leave the files as they were.
TEST_F(DialogTest, FontButtonsShowWhereTheirPickerStartsAndAnUnchangedPickStoresNothing) {
  std::ofstream(places_.program_folder + kTerminalIni)
      << "[FONTS]\r\nGRADUATIONS=Arial,10,0\r\nBUTTONS=Tahoma,12,255,fsbold\r\n";
  struct Case {
    const char* button;
    const char* face;
    int size;
    bool bold;
  };
  const Case cases[] = {
      {"BitBtn2", "Courier new", 8, false},   // CODES: no font
      {"BitBtn16", "Courier new", 8, false},  // GROUPS: no font
      {"BitBtn9", "Arial", 10, false},        // GRADUATIONS as stored
      {"BitBtn17", "Arial", 10, false},       // GRADUATIONS2, which follows it
      {"BitBtn14", "Courier new", 8, false},  // ATTRIBUTES: the terminal's own
      {"BitBtn5", "Tahoma", 12, true},        // BUTTONS as stored
  };
  {
    TCfgdlgf first(places_, hooks_);
    Click(first.OKBtn);
  }
  const std::string ini = test::ReadFile(places_.program_folder + kTerminalIni);
  ok_on_start_ = true;
  TCfgdlgf d(places_, hooks_);
  d.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QPushButton* button = Child<QPushButton>(d, c.button);
    EXPECT_EQ(button->font().family(), c.face);
    EXPECT_EQ(button->font().pixelSize(), controls::FontPixelHeight(c.size, 96));
    EXPECT_EQ(button->font().bold(), c.bold);
    font_starts_.clear();
    Click(button);
    ASSERT_EQ(font_starts_.size(), 1u);
    EXPECT_EQ(font_starts_[0].face, c.face);
    EXPECT_EQ(font_starts_[0].size, c.size);
    EXPECT_EQ(button->font().family(), c.face);
  }
  Click(d.OKBtn);
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(test::ReadFile(places_.program_folder + kTerminalIni), ini);
}

TEST_F(DialogTest, CancelAndTheCloseBoxLeaveEverythingAsItWas) {
  {
    TCfgdlg first(places_, hooks_);
    Click(first.OKBtn);
  }
  std::string ini = test::ReadFile(places_.program_folder + kTerminalIni);
  std::string store = test::ReadFile(Key().FilePath());
  for (bool close_box : {false, true}) {
    TCfgdlg d(places_, hooks_);
    d.show();
    Type(d.Edit2, "changed");
    Type(d.TextEdits[0], "changed");
    next_color_ = 12345;
    Click(Child<QPushButton>(d, "BitBtn14"));
    if (close_box) {
      d.close();
    } else {
      Click(d.CancelBtn);
    }
    EXPECT_EQ(d.result(), 2);
    EXPECT_EQ(test::ReadFile(places_.program_folder + kTerminalIni), ini);
    EXPECT_EQ(test::ReadFile(Key().FilePath()), store);
  }
}

TEST_F(DialogTest, WhatCannotBeSavedIsShownAndTheDialogStaysOpen) {
  places_.program_folder = dir_ / "missing/";
  TCfgdlgf d(places_, hooks_);
  d.show();
  Click(d.OKBtn);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind(platform::Cp1252ToUtf8(TextsOf(Build::kFrench).not_saved), 0), 0u)
      << messages_[0];
  EXPECT_NE(messages_[0].find("VORNP.INI"), std::string::npos);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Key().ReadText("TERMINALCODE").value, "0000ABCDEF012345");  // the rest was saved
}

TEST_F(DialogTest, NoTerminalCodeStopsTheProgram) {
  hooks_.make_terminal_code = [] { return std::string(); };
  TCfgdlg d(places_, hooks_);
  EXPECT_TRUE(d.Stopped());
  EXPECT_EQ(messages_, std::vector<std::string>{"Unable to get a valid terminal code"});
}

// A VORNP.INI that cannot be opened or read when the program starts is told, naming the
// file with the system's reason, and the program stops without its dialog: the dialog
// would show the defaults, and OK would write them over the user's settings once the
// file reads again. A missing file still opens the dialog with the defaults.
TEST_F(DialogTest, AnUnreadableTerminalIniStopsTheProgramAndIsNotOverwritten) {
  const std::string ini = "[UI]\r\nYES=Oui !\r\n[COLORS]\r\nBACKGROUND=4210752\r\n";
  const std::string path = places_.program_folder + kTerminalIni;
  for (platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    SCOPED_TRACE(platform::FileCallName(kind));
    std::ofstream(path, std::ios::binary) << ini;
    messages_.clear();
    platform::FailFileCallForTesting(kind, 1, EIO);
    TCfgdlg d(places_, hooks_);
    platform::FailFileCallForTesting(kind, 0, 0);
    if (!d.Stopped()) {
      d.show();
      Click(d.OKBtn);
    }
    EXPECT_TRUE(d.Stopped());
    EXPECT_EQ(messages_, std::vector<std::string>{"The settings file \"" + path +
                                                  "\" cannot be read: Input/output error"});
    EXPECT_EQ(test::ReadFile(path), ini);
  }
  std::filesystem::remove(path);
  messages_.clear();
  TCfgdlg d(places_, hooks_);
  EXPECT_FALSE(d.Stopped());
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Child<QLineEdit>(d, "Edit3")->text(),
            QString::fromLatin1(kTextKeys[0].english_default));
}

class FolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::EnsureQtApp();
    for (const char* sub : {"b", "A", "c/d", ".hidden"})
      std::filesystem::create_directories(dir_ / sub);
  }
  test::TempDir dir_;
};

TEST_F(FolderPickerTest, ListOpensTheActivatedFolder) {
  Tdirdlg d;
  d.show();
  EXPECT_EQ(d.windowTitle(), QString::fromUtf8("R\u00E9pertoire"));
  EXPECT_EQ(d.size(), QSize(292, 330));
  EXPECT_EQ(d.Directory(), QDir::currentPath());  // starts at the current folder
  d.SetDirectory(QString::fromStdString(dir_.Path()));
  QStringList names;
  for (int i = 0; i < d.DirectoryListBox1->count(); ++i) {
    names << d.DirectoryListBox1->item(i)->text().trimmed();
  }
  ASSERT_GE(names.size(), 4);
  EXPECT_EQ(names.first(), "/");
  EXPECT_EQ(names.mid(names.size() - 3), (QStringList{"A", "b", "c"}));
  d.DirectoryListBox1->setCurrentRow(d.DirectoryListBox1->count() - 1);
  QTest::keyClick(d.DirectoryListBox1, Qt::Key_Return);  // as a double click opens it
  QApplication::processEvents();
  EXPECT_EQ(d.Directory(), QString::fromStdString(dir_ / "c"));
  EXPECT_EQ(d.PathLabel->text(), d.Directory());
  EXPECT_EQ(d.DirectoryListBox1->item(d.DirectoryListBox1->count() - 1)->text().trimmed(), "d");

  // A path longer than the picker is wide is shown whole, on several lines.
  std::filesystem::path deep = dir_.Path();
  for (const char* name : {"a folder with a long name", "another_folder_with_a_long_name",
                           "Sous-dossier \u00E0 nom long"}) {
    deep /= name;
  }
  std::filesystem::create_directories(deep);
  d.show();
  d.SetDirectory(QString::fromStdString(deep.string()));
  QApplication::processEvents();
  EXPECT_EQ(d.size(), QSize(292, 330));
  EXPECT_GT(d.PathLabel->fontMetrics().horizontalAdvance(d.PathLabel->text()), d.width());
  EXPECT_LE(d.PathLabel->geometry().right(), d.width());
  EXPECT_LE(d.PathLabel->heightForWidth(d.PathLabel->width()), d.PathLabel->height());
}

// The picker opens at the configured folder when it is one (else at the current
// folder), and leaves the current folder as it was.
TEST_F(FolderPickerTest, PickDirectoryStartsAtTheFolderCutsAndKeepsTheCurrentFolder) {
  const QString current = QDir::currentPath();
  struct Case {
    std::string given;
    QString opens_at;
    bool ok;
    size_t max;
    std::string expected;
  };
  const std::string chosen = dir_ / "c/d";
  const Case cases[] = {
      {dir_ / "b/", QString::fromStdString(dir_ / "b"), true, 255, chosen},
      {dir_ / "A", QString::fromStdString(dir_ / "A"), true, 10, chosen.substr(0, 10)},
      {"kept", current, false, 255, "kept"},
      {dir_ / "gone/", current, false, 255, dir_ / "gone/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    QTimer::singleShot(0, [&] {
      auto* picker = qobject_cast<Tdirdlg*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->windowTitle(), "Working directory");
      EXPECT_EQ(picker->Directory(), c.opens_at);
      picker->SetDirectory(QString::fromStdString(chosen));
      Click(c.ok ? picker->BitBtn1 : picker->BitBtn2);
    });
    std::string folder = c.given;
    EXPECT_EQ(PickDirectory(folder, c.max, "Working directory"), c.ok ? 1 : 2);
    EXPECT_EQ(folder, c.expected);
    EXPECT_EQ(QDir::currentPath(), current);
  }
}

// A folder named in letters 1252 lacks opens the picker where it is and comes back
// whole, cut at a whole character when it is longer than the box may hold.
TEST_F(FolderPickerTest, PickDirectoryTakesFoldersInAnyLetters) {
  const std::string given =
      dir_ / "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";
  const std::string chosen = given + "/\xE6\x96\x87\xE6\xA1\xA3 \xCE\x88\xCE\xB3";
  std::filesystem::create_directories(chosen);
  const QString whole = QString::fromStdString(chosen);
  for (size_t max : {size_t(255), size_t(whole.size() - 4)}) {
    SCOPED_TRACE(max);
    QTimer::singleShot(0, [&] {
      auto* picker = qobject_cast<Tdirdlg*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->Directory(), QString::fromStdString(given));
      picker->SetDirectory(whole);
      Click(picker->BitBtn1);
    });
    std::string folder = given;
    EXPECT_EQ(PickDirectory(folder, max, "Working directory"), 1);
    EXPECT_EQ(folder, whole.left(qsizetype(max)).toStdString());
  }
}

// Runs `act` on the next modal window to show, once it shows.
void WhenShown(const std::function<void(QWidget*)>& act) {
  QWidget* before = QApplication::activeModalWidget();
  auto* poll = new QTimer;
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, [poll, before, act] {
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown || shown == before || !shown->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(shown);
  });
  poll->start();
}

QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

QAbstractButton* ButtonNamed(QWidget* window, const QString& text) {
  for (auto* b : window->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(window) && Plain(b->text()) == text) return b;
  }
  return nullptr;
}

std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) shown.push_back(w);
  }
  return shown;
}

// Each picker of each program is a dialog of its own, titled with the program's name
// (the folder picker with its caption) and in the program's language: Escape and
// Cancel close it with no choice and leave no window behind; OK gives the choice. The
// font picker's colour button opens the colour picker over it: Escape there closes that
// one alone.
TEST_F(FolderPickerTest, PickersCloseOnEscapeAndCancelAndGiveTheirChoiceOnOk) {
  enum class Way { kEscape, kCancel, kOk };
  const Way ways[] = {Way::kEscape, Way::kCancel, Way::kOk};
  for (Build build : {Build::kFrench, Build::kEnglish}) {
    const std::unique_ptr<QTranslator> translations = UseQtTranslations(build);
    ASSERT_EQ(translations != nullptr, build == Build::kFrench)
        << "Qt's French texts (qt6-translations-l10n) are installed";
    const QString cancel = build == Build::kFrench ? "Annuler" : "Cancel";
    const QString program = controls::QStringFrom1252(TextsOf(build).caption);
    CfgDialogHooks hooks = DefaultCfgDialogHooks(build);
    for (Way way : ways) {
      SCOPED_TRACE(testing::Message() << (build == Build::kFrench ? "fr " : "en ") << int(way));
      // Looks at the picker and answers it the `way` asked, after `choose` on OK.
      auto answer = [&](const QString& title, const std::function<void(QWidget*)>& choose) {
        return [&, title, choose](QWidget* shown) {
          EXPECT_EQ(shown->windowTitle(), title);
          QStringList texts;
          for (auto* b : shown->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(shown)) texts << Plain(b->text());
          }
          if (build == Build::kFrench) {
            for (const char* english : {"Cancel", "Select Color", "Pick Screen Color"}) {
              EXPECT_FALSE(texts.contains(english)) << texts.join(",").toStdString();
            }
          }
          QAbstractButton* cancel_button = ButtonNamed(shown, cancel);
          ASSERT_NE(cancel_button, nullptr) << texts.join(",").toStdString();
          switch (way) {
            case Way::kEscape:
              QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown, Qt::Key_Escape);
              break;
            case Way::kCancel:
              Click(cancel_button);
              break;
            case Way::kOk:
              if (choose) choose(shown);
              Click(ButtonNamed(shown, "OK"));
              break;
          }
        };
      };
      const bool ok = way == Way::kOk;

      const std::string chosen_folder = dir_ / "c";
      WhenShown(answer("x", [&](QWidget* shown) {
        qobject_cast<Tdirdlg*>(shown)->SetDirectory(QString::fromStdString(chosen_folder));
      }));
      std::string folder = "kept";
      EXPECT_EQ(hooks.pick_directory(folder, 255, "x", nullptr), ok ? 1 : 2);
      EXPECT_EQ(folder, ok ? chosen_folder : "kept");
      EXPECT_TRUE(VisibleWindows().empty());

      WhenShown(answer(program, [](QWidget* shown) {
        qobject_cast<QColorDialog*>(shown)->setCurrentColor(QColor(1, 2, 3));
      }));
      EXPECT_EQ(hooks.choose_color(nullptr, 255),
                ok ? std::optional<int32_t>(0x030201) : std::nullopt);
      EXPECT_TRUE(VisibleWindows().empty());

      // The font picker: its colour picker, escaped, first; then the font picker answered.
      core::FontSpec start;
      start.face = "Courier new";
      start.size = 8;
      start.color = 255;
      WhenShown([&](QWidget* fonts) {
        WhenShown([&](QWidget* colours) {
          EXPECT_NE(qobject_cast<QColorDialog*>(colours), nullptr);
          EXPECT_EQ(colours->windowTitle(), program);
          QTest::keyClick(colours->focusWidget() ? colours->focusWidget() : colours,
                          Qt::Key_Escape);
        });
        const QString select = build == Build::kFrench
                                   ? QString::fromUtf8("Sélectionner une couleur")
                                   : QString("Select Color");
        QAbstractButton* colour = ButtonNamed(fonts, select);
        ASSERT_NE(colour, nullptr);
        Click(colour);
        EXPECT_TRUE(fonts->isVisible()) << "Escape in the colour picker closes that one alone";
        answer(program, [](QWidget* shown) {
          qobject_cast<QFontDialog*>(shown)->setCurrentFont(QFont("DejaVu Sans", 12));
        })(fonts);
      });
      const std::optional<core::FontSpec> font = hooks.choose_font(nullptr, start);
      ASSERT_EQ(font.has_value(), ok);
      if (ok) {
        EXPECT_EQ(font->face, "DejaVu Sans");
        EXPECT_EQ(font->color, 255) << "the colour picker was escaped";
      }
      EXPECT_TRUE(VisibleWindows().empty());
      if (!ok) continue;
      // OK with the face as shown keeps the face named, one this computer lacks too.
      for (const char* face : {"Courier new", "A face nobody has"}) {
        start.face = face;
        start.size = 11;
        WhenShown([&](QWidget* shown) { Click(ButtonNamed(shown, "OK")); });
        const std::optional<core::FontSpec> kept = hooks.choose_font(nullptr, start);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->face, face);
        EXPECT_EQ(kept->size, 11);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::config
