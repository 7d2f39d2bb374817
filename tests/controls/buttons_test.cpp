// The answer buttons and the numeric edit.
#include <gtest/gtest.h>
#include <QApplication>
#include <QIcon>
#include <QImage>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "controls/buttons.h"
#include "controls/qt/buttons_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/winqt.h"
#include "core/state.h"
#include "platform/ui.h"
#include "tests/support/qt_app.h"

namespace vorn::controls {
namespace {

TEST(SpinAcceptKey, KeysThatKeepANumber) {
  struct Case {
    const char* text;
    char key;
    bool accepted;
  } cases[] = {
      {"", '3', true},
      {"3276", '7', true},
      {"3276", '8', false},  // 32768 > 32767
      {"", 'a', false},
      {"12", '\b', true},
      {"12", '\r', false},  // CR is refused
      {"", '-', true},
      {"-", '5', true},
      {"-", '-', false},
      {"-99", '-', false},  // a second minus sign
      {"12", '.', true},    // the decimal separator
      {"12", ',', false},
      {"12", '\0', false},
      {"40000", '\b', false},  // the text as it would read
      {"-99999", '9', true},
      // Keys that would make a text that is no number.
      {"12.5", '-', false},  // a minus sign after the first place
      {"5", '-', false},
      {"12.5", '.', false},  // a second separator
      {"-", '.', true},
      {"-.", '5', true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpinAcceptKey(c.text, c.key), c.accepted) << c.text << " + " << int(c.key);
  }
}

TEST(ClampSpinValue, HeldBetweenTheLimits) {
  struct Case {
    const char* text;
    const char* result;
    bool black;
  } cases[] = {
      {"-40000", "-32767", true},
      {"40000", "32767", true},
      {"", "", false},
      {"50", "50", false},
      {"12.5", "12.5", false},
      // Not a number: no answer, never 0.
      {"abc", "", false},
      {"-", "", false},
      {".", "", false},
  };
  for (const Case& c : cases) {
    SpinClamp r = ClampSpinValue(c.text, -32767, 32767);
    EXPECT_EQ(r.text, c.result) << c.text;
    EXPECT_EQ(r.black, c.black) << c.text;
    EXPECT_EQ(r.not_a_number, *c.text != 0 && *c.result == 0) << c.text;
  }
  EXPECT_EQ(ClampSpinValue("x", 1, 9).text, "");  // not a number: not the minimum either
}

class ButtonWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::EnsureQtApp();
    core::ResetStateForTesting();
    platform::SetUserInterface(&ui_);
    form_ = std::make_unique<QWidget>();
    form_->resize(400, 200);
  }
  void TearDown() override {
    form_.reset();
    platform::SetUserInterface(nullptr);
  }
  // The button's pictures without the focus (another button of the form holds it) and
  // with it.
  std::pair<QImage, QImage> FocusPictures(tpb4* button) {
    tpb4 other(form_.get());
    other.Setup(core::State().Settings, 0x0C0F01, u"Other", 20, 60, 150, 10);
    other.show();
    other.setFocus();
    QApplication::processEvents();
    const QImage unfocused = button->grab().toImage();
    button->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(button->hasFocus());
    return {unfocused, button->grab().toImage()};
  }
  std::unique_ptr<QWidget> form_;
  platform::RecordingUserInterface ui_;
};

TEST_F(ButtonWidgetTest, SpinEditRefusesKeysWithABeep) {
  auto* edit = new tspin(form_.get());
  QTest::keyClicks(edit, "32768");
  EXPECT_EQ(edit->text(), "3276");
  EXPECT_EQ(ui_.beeps.size(), 1u);
  QTest::keyClick(edit, Qt::Key_A);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(ui_.beeps.size(), 3u);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "327");
  EXPECT_EQ(ui_.beeps.size(), 3u);
}

TEST_F(ButtonWidgetTest, SpinEditClampedWhenLeft) {
  auto* edit = new tspin(form_.get());
  edit->Minimum = -32767;
  edit->Maximum = 32767;
  int exits = 0;
  edit->OnExit = [&](tspin* sender) {
    ++exits;
    ClampSpinText(sender);
  };
  QPalette red = edit->palette();
  red.setColor(QPalette::Text, Qt::red);
  edit->setPalette(red);
  edit->setText("-40000");  // pasted
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(edit, &out);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(edit->text(), "-32767");
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
  const size_t beeps = ui_.beeps.size();
  // A field wide enough for the words, and one of six narrow cells, where they would be
  // cut: the question mark alone.
  for (const auto& [width, hint] : {std::pair{400, "Nombre ? / Number ?"}, std::pair{60, "?"}}) {
    edit->resize(width, 30);
    edit->setText("-");  // a sign alone: no number
    ClampSpinText(edit);
    EXPECT_EQ(edit->text(), "") << "no number: no answer";
    EXPECT_EQ(edit->placeholderText(), hint) << "and the panelist sees it, whole";
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()),
              LineEditTextRoom(*edit));
    EXPECT_EQ(edit->palette().color(QPalette::PlaceholderText), QColor(Qt::red));
    QTest::keyClicks(edit, "-5");
    EXPECT_EQ(edit->placeholderText(), "") << "typing brings the field's own look back";
    ClampSpinText(edit);
    EXPECT_EQ(edit->text(), "-5");
  }
  EXPECT_EQ(ui_.beeps.size(), beeps + 2) << "and hears it each time";
}

// Where the focus is can be seen: measured as the focus-appearance rule of WCAG 2.2
// (2.4.13) measures it, the pixels whose colour changes between the unfocused and the
// focused button by a contrast ratio of at least 3:1 cover at least the area of a
// two-pixel perimeter of the button.
TEST_F(ButtonWidgetTest, TheFocusedButtonDiffersByAClearContrast) {
  auto luminance = [](QRgb c) {
    auto channel = [](int v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  auto contrast = [&](QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  form_->show();
  QApplication::setActiveWindow(form_.get());
  for (const QSize size : {QSize(140, 70), QSize(80, 24)}) {
    auto* button = new tpb4(form_.get());
    button->Setup(core::State().Settings, 0x0C0001, u"Next page", size.height(), size.width(), 10,
                  10);
    button->show();
    const auto [unfocused, focused] = FocusPictures(button);
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y) {
      for (int x = 0; x < focused.width(); ++x) {
        if (contrast(focused.pixel(x, y), unfocused.pixel(x, y)) >= 3.0) ++changed;
      }
    }
    const int w = size.width(), h = size.height();
    EXPECT_GE(changed, 4 * w + 4 * h - 16) << w << "x" << h;
    delete button;
  }
}

// A sample-code button one page cell high (a small window's cells are about 20 pixels)
// keeps its caption whole when it takes the focus: every pixel the caption inks unfocused
// is the same focused, the ring standing nearer the edge. A roomy button keeps its ring
// 4 pixels inside.
TEST_F(ButtonWidgetTest, TheFocusRingLeavesTheCaptionWhole) {
  form_->show();
  QApplication::setActiveWindow(form_.get());
  QFont font = form_->font();
  font.setPixelSize(16);
  font.setBold(true);
  for (const QSize size : {QSize(45, 20), QSize(45, 22), QSize(60, 26), QSize(90, 44)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    auto* button = new tpb4(form_.get());
    button->Setup(core::State().Settings, 0x0A0101, u" 582", size.height(), size.width(), 10, 10);
    button->setFont(font);
    button->show();
    const auto [unfocused, focused] = FocusPictures(button);
    const QRgb ink = button->palette().color(QPalette::ButtonText).rgb();
    int caption = 0;
    // Inside the frame, whose edges darken with the focus.
    for (int y = 2; y < focused.height() - 2; ++y) {
      for (int x = 2; x < focused.width() - 2; ++x) {
        if (unfocused.pixel(x, y) != ink) continue;
        ++caption;
        EXPECT_EQ(focused.pixel(x, y), ink) << "the ring crosses the caption at " << x << "," << y;
      }
    }
    EXPECT_GT(caption, 20) << "the caption is drawn";
    if (size.height() >= 44) {
      EXPECT_EQ(button->FocusRing(), button->rect().adjusted(4, 4, -4, -4));
    }
    delete button;
  }
}

TEST_F(ButtonWidgetTest, SpeedButtonGroups) {
  tpb* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new tpb(form_.get());
    buttons[i]->setText(QString::number(i + 1));
    buttons[i]->SetGroupIndex(1);  // one-character captions form one group
    buttons[i]->AllowAllUp = false;
  }
  buttons[1]->SetDown(true);
  EXPECT_TRUE(buttons[1]->Down());
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_TRUE(buttons[2]->Down());
  EXPECT_FALSE(buttons[1]->Down());
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_TRUE(buttons[2]->Down());  // one stays down

  auto* page = new tpb(form_.get());
  page->setText("<<");
  page->SetGroupIndex(0);
  page->AllowAllUp = true;
  page->SetDown(true);
  EXPECT_FALSE(page->Down());  // a button of group 0 cannot stay down
  int clicks = 0;
  QObject::connect(page, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(page, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(page->Down());
  page->ButtonStateMessage(1);
  EXPECT_EQ(page->Selected, 1);
}

// The numeric edit never holds a text that is no number, however it is typed: keys at
// the cursor, a paste, the on-screen keyboard's keys at the end.
TEST_F(ButtonWidgetTest, TheNumericEditRefusesWhatWouldMakeItNoNumber) {
  auto* spin = new tspin(form_.get());
  form_->show();
  spin->setFocus();
  QTest::keyClicks(spin, "12.5-3");
  EXPECT_EQ(spin->text(), "12.53");
  QTest::keyClicks(spin, ".");
  EXPECT_EQ(spin->text(), "12.53");
  spin->setText("5");
  spin->setCursorPosition(0);
  QTest::keyClicks(spin, "-");
  EXPECT_EQ(spin->text(), "-5");
  EXPECT_FALSE(spin->AcceptKey(u'-'));  // at the end: "-5-"
  spin->selectAll();
  spin->insert("3-4");  // as a paste or a drop puts it
  EXPECT_EQ(spin->text(), "-5");
  spin->selectAll();
  spin->insert("7.25");
  EXPECT_EQ(spin->text(), "7.25");
}

class Tpb4Test : public ButtonWidgetTest {
 protected:
  tpb4* Make(int style) {
    core::TerminalSettings settings;
    settings.ProfileButtonStyle = style;
    auto* b = new tpb4(form_.get());
    b->Setup(settings, 0xA0102, u"Sweet", 30, 120, 10, 20);
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    b->setPalette(palette);
    form_->show();
    return b;
  }
  QColor Pixel(tpb4* b, int x, int y) { return b->grab().toImage().pixelColor(x, y); }
};

TEST_F(Tpb4Test, SetupAndTheSelectedState) {
  tpb4* b = Make(1);
  EXPECT_EQ(Tag(b), 0xA0102);
  EXPECT_EQ(b->geometry(), QRect(20, 10, 120, 30));
  EXPECT_EQ(b->text(), "Sweet");
  EXPECT_EQ(b->ButtonStyle, 1);
  EXPECT_TRUE(b->KeepFontStyle);
  EXPECT_FALSE(b->Selected);
  b->ButtonStyle = 0;
  EXPECT_EQ(Pixel(b, 0, 0), SystemColor(20));  // raised: the highlight edge
  b->ButtonStateMessage(1);
  EXPECT_TRUE(b->Selected);
  EXPECT_EQ(Pixel(b, 0, 0), SystemColor(16));  // pressed without the mouse
  b->ButtonStateMessage(0);
  EXPECT_EQ(Pixel(b, 0, 0), SystemColor(20));
}

TEST_F(Tpb4Test, InvertedStyleTurnsTheFaceIntoTheTextColour) {
  tpb4* b = Make(1);
  EXPECT_EQ(Pixel(b, 6, 6), SystemColor(15));
  b->Selected = true;
  EXPECT_EQ(Pixel(b, 6, 6), QColor(Qt::black));
  EXPECT_EQ(Pixel(b, 1, 1), SystemColor(15));  // outside the inner rectangle
}

TEST_F(Tpb4Test, TabStyleFramesTheSelectedButtonOpenToTheLeft) {
  tpb4* b = Make(2);
  const QColor tab = WinColorToQColor(16711680);
  EXPECT_EQ(Pixel(b, 1, 15), tab);  // a bar at the left edge
  EXPECT_NE(Pixel(b, 60, 1), tab);
  b->Selected = true;
  EXPECT_EQ(Pixel(b, 60, 1), tab);    // top
  EXPECT_EQ(Pixel(b, 118, 15), tab);  // right
  EXPECT_EQ(Pixel(b, 60, 29), tab);   // bottom
  EXPECT_NE(Pixel(b, 0, 15), tab);    // open on the left
}

// What a button's picture depends on, each changed alone.
using ButtonChange = std::pair<const char*, std::function<void(tpb4*)>>;
std::vector<ButtonChange> ButtonChanges() {
  return {
      {"caption", [](tpb4* b) { b->setText("Salty"); }},
      {"selected", [](tpb4* b) { b->Selected = true; }},
      {"disabled", [](tpb4* b) { b->setEnabled(false); }},
      {"size", [](tpb4* b) { b->resize(90, 40); }},
      {"bold",
       [](tpb4* b) {
         QFont f = b->font();
         f.setBold(true);
         b->setFont(f);
       }},
      {"caption colour",
       [](tpb4* b) {
         QPalette palette = b->palette();
         palette.setColor(QPalette::ButtonText, Qt::red);
         b->setPalette(palette);
       }},
      {"tab style", [](tpb4* b) { b->ButtonStyle = 2; }},
      {"tab colour", [](tpb4* b) { b->TabColor = 0x00FF00; }},
      {"bold while pressed",
       [](tpb4* b) {
         b->KeepFontStyle = false;
         b->Selected = true;
       }},
      {"focused",
       [](tpb4* b) {
         b->show();
         QApplication::setActiveWindow(b->window());
         b->setFocusPolicy(Qt::StrongFocus);
         b->setFocus();
         QApplication::processEvents();
         EXPECT_TRUE(b->hasFocus());
       }},
      {"glyph",
       [](tpb4* b) {
         QPixmap glyph(8, 8);
         glyph.fill(Qt::blue);
         b->setIcon(QIcon(glyph));
       }},
  };
}

// A button drawn once and then changed shows what a button made in the changed state
// shows: the image kept between repaints follows every change of what it shows.
TEST_F(Tpb4Test, ARepaintAfterAChangeDrawsTheNewState) {
  for (const auto& [name, change] : ButtonChanges()) {
    SCOPED_TRACE(name);
    for (int style : {0, 1, 2}) {
      std::unique_ptr<tpb4> drawn(Make(style));
      (void)drawn->grab();
      change(drawn.get());
      const QImage changed = drawn->grab().toImage();
      std::unique_ptr<tpb4> fresh(Make(style));
      change(fresh.get());
      EXPECT_EQ(changed, fresh->grab().toImage()) << "style " << style;
    }
  }
}

// Buttons that share their pictures (those of a page and the next) show a picture kept
// for another button only where that button was in the same state: one that differs in
// anything it shows draws its own.
TEST_F(Tpb4Test, AKeptPictureIsShownOnlyInTheSameState) {
  for (const auto& [name, change] : ButtonChanges()) {
    SCOPED_TRACE(name);
    for (int style : {0, 1, 2}) {
      auto pictures = std::make_shared<ButtonPictures>();
      std::unique_ptr<tpb4> earlier(Make(style));
      earlier->SetPictures(pictures);
      const QImage unchanged = earlier->grab().toImage();
      std::unique_ptr<tpb4> same(Make(style));
      same->SetPictures(pictures);
      EXPECT_EQ(same->grab().toImage(), unchanged);
      ASSERT_EQ(pictures->Count(), 1U);  // the equal button drew nothing of its own
      std::unique_ptr<tpb4> sharing(Make(style));
      sharing->SetPictures(pictures);
      change(sharing.get());
      const QImage shared = sharing->grab().toImage();
      std::unique_ptr<tpb4> alone(Make(style));
      change(alone.get());
      EXPECT_EQ(shared, alone->grab().toImage()) << "style " << style;
    }
  }
}

// The button with the focus is worked by Enter (either key) and by Space.
TEST_F(Tpb4Test, EnterAndSpaceWorkTheButton) {
  tpb4* b = Make(0);
  int clicks = 0;
  QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::keyClick(b, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 2);
  QTest::keyClick(b, Qt::Key_Space);
  EXPECT_EQ(clicks, 3);
  QTest::keyClick(b, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks, 3);
}

// Where the dark pixels of an image lie inside `inside`.
QRect Ink(const QImage& image, const QRect& inside) {
  QRect ink;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// A configured caption is a mnemonic one: "&&" draws one ampersand, "&N" makes N the
// accelerator and draws no ampersand. The caption's ink stands where the text shown
// alone would stand (an underlined accelerator only adds ink below it).
TEST_F(Tpb4Test, CaptionsAreDrawnAsMnemonicTexts) {
  const std::pair<std::u16string, QString> cases[] = {
      {u"&Next page", "Next page"},
      {u"Salt && pepper", "Salt & pepper"},
      {u"&&&Save", "&Save"},
      {u"Plain", "Plain"},
  };
  for (const auto& [caption, shown] : cases) {
    SCOPED_TRACE(QString::fromStdU16String(caption).toStdString());
    tpb4* b = Make(0);
    b->Setup(core::TerminalSettings(), 0xC0100, caption, 30, 160, 10, 20);
    const QImage drawn = b->grab().toImage();
    QImage alone(b->size(), QImage::Format_ARGB32);
    alone.fill(SystemColor(15));
    {
      QPainter painter(&alone);
      painter.setFont(b->font());
      painter.setPen(Qt::black);
      painter.drawText(b->rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, shown);
    }
    const QRect inside = b->rect().adjusted(3, 3, -3, -3);
    const QRect want = Ink(alone, inside), got = Ink(drawn, inside);
    ASSERT_FALSE(want.isEmpty());
    // Within a pixel of centring; an ampersand drawn would move both ends by half its
    // width and more.
    EXPECT_NEAR(got.left(), want.left(), 1);
    EXPECT_NEAR(got.right(), want.right(), 1);
    EXPECT_EQ(got.top(), want.top());
    delete b;
  }
  // "&N" is the button's accelerator.
  tpb4* b = Make(0);
  b->Setup(core::TerminalSettings(), 0xC0100, u"&Next page", 30, 160, 10, 20);
  EXPECT_EQ(b->shortcut(), QKeySequence(Qt::ALT | Qt::Key_N));
}

}  // namespace
}  // namespace vorn::controls
