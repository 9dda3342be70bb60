/*
 * Checks the about box: conversion of dialog units to pixels, the look and place of its controls,
 * keyboard use, and the ways it closes. Expected geometry is computed from the dialog's own font
 * through DialogUnits, so the layout tests rest on the conversion table being right. DoModal
 * blocks until the box closes. Tests that act on the open box therefore queue a timer beforehand,
 * and its callback runs inside the modal loop, notes what it sees and closes the box.
 */
#include "shell/about_dialog.h"

#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "shell/qt_test_app.h"
#include "support/case_names.h"

namespace {

class AboutDialogTest : public ::testing::Test {
 protected:
  // Qt widgets cannot be created before the application object exists.
  void SetUp() override { kt_test::EnsureQtApplication(); }

  // Looks a control up by type and object name. A missing one is recorded as a failure, but EXPECT
  // does not end the calling test, so callers assert on the pointer before they use it.
  template <typename T>
  static T* Child(const QDialog& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << "no control " << name;
    return child;
  }

  // sendEvent delivers at once and does not take ownership, so the events can live on the stack
  // and the effect can be checked right after the call.
  static void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
};


// A pixel value is units times base width over 4 horizontally and units times base height over 8
// vertically.
struct UnitCase {
  int baseWidth, baseHeight;
  int duX, duY, duWidth, duHeight;
  QRect pixels;
};
void PrintTo(const UnitCase& c, std::ostream* os) {
  *os << "base " << c.baseWidth << "x" << c.baseHeight << " units " << c.duX << " " << c.duY << " " << c.duWidth
      << "x" << c.duHeight;
}

class DialogUnitsTest : public ::testing::TestWithParam<UnitCase> {};

// Quarter and eighth units, rounded half away from zero as the dialog manager's MulDiv does.
TEST_P(DialogUnitsTest, ConvertsTemplateUnitsToPixels) {
  const UnitCase& c = GetParam();
  const DialogUnits units(c.baseWidth, c.baseHeight);
  const QRect got = units.Rect(c.duX, c.duY, c.duWidth, c.duHeight);
  EXPECT_EQ(got, c.pixels) << "base " << c.baseWidth << "x" << c.baseHeight << ", units (" << c.duX << ", "
                           << c.duY << ") " << c.duWidth << "x" << c.duHeight << " gave (" << got.x() << ", "
                           << got.y() << ") " << got.width() << "x" << got.height();
}

// Position and size are rounded separately. The field at base 6 x 12 starts at 35 * 12 / 8 = 52.5,
// so 53, and is 13 * 12 / 8 = 19.5, so 20 high. It ends at 73, although its lower edge of 48 units
// converts to 72.
INSTANTIATE_TEST_SUITE_P(
    TemplateControls, DialogUnitsTest,
    ::testing::Values(
        // 6 x 12: the template font's base units on the system it was designed on.
        UnitCase{6, 12, 178, 7, 32, 14, QRect(267, 11, 48, 21)},   // OK: 10.5 rounds up to 11
        UnitCase{6, 12, 42, 35, 168, 13, QRect(63, 53, 252, 20)},  // field: 52.5 -> 53, 19.5 -> 20
        UnitCase{6, 12, 0, 0, 217, 55, QRect(0, 0, 326, 83)},      // box: 325.5 -> 326, 82.5 -> 83
        // 7 x 13: IPAPGothic 9 pt at 96 dpi.
        UnitCase{7, 13, 0, 0, 217, 55, QRect(0, 0, 380, 89)},      // 379.75 -> 380, 89.375 -> 89
        UnitCase{7, 13, 40, 10, 119, 8, QRect(70, 16, 208, 13)},   // 16.25 -> 16, 208.25 -> 208
        UnitCase{7, 13, 41, 21, 119, 8, QRect(72, 34, 208, 13)}),  // 71.75 -> 72, 34.125 -> 34
    kt_test::CaseName());

TEST_F(AboutDialogTest, HasTheTemplatesCaptionFontAndFixedSize) {
  CAboutDlg dialog;
  EXPECT_EQ(dialog.windowTitle().toStdString(), "ﾊﾞｰｼﾞｮﾝ情報(kelvane_tezusdi)");
  // QFontInfo names the font that was really matched, while the dialog's font() may just repeat
  // the family that was asked for.
  const QString family = QFontInfo(dialog.font()).family();
  EXPECT_TRUE(family == QStringLiteral("ＭＳ Ｐゴシック") || family == QStringLiteral("IPAPGothic"))
      << "font family " << family.toStdString();
  EXPECT_EQ(dialog.font().pointSize(), 9);
  const DialogUnits units(dialog.font());
  // Sanity of the font's base units: a Japanese proportional face at 9 pt on a 96 dpi screen.
  EXPECT_GE(units.BaseWidth(), 5);
  EXPECT_LE(units.BaseWidth(), 8);
  EXPECT_GE(units.BaseHeight(), 11);
  EXPECT_LE(units.BaseHeight(), 16);
  // Equal minimum and maximum sizes are what keeps the user from resizing the box.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the box cannot be resized";
  EXPECT_EQ(dialog.size(), units.Rect(0, 0, 217, 55).size());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint) << "a close box only";
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint) << "a close box only";
  EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint) << "the buttons as asked, not the defaults";
}

// A window manager may offer to minimise any dialog (openbox does, with its owner): the box and
// its owner come back at once, so the modal box never leaves the program out of sight.
TEST_F(AboutDialogTest, AMinimisedBoxComesBackWithItsOwner) {
  QWidget mainWindow;
  mainWindow.resize(480, 200);
  mainWindow.show();
  QApplication::setActiveWindow(&mainWindow);
  CAboutDlg dialog;
  // The values start as the failing ones, so the test cannot pass if the callbacks do not run.
  bool minimisedAfter = true, ownerMinimisedAfter = true, shownAfter = false;
  QTimer::singleShot(0, &dialog, [&] {
    mainWindow.setWindowState(Qt::WindowMinimized);
    dialog.setWindowState(Qt::WindowMinimized);
    // The 50 ms give the event loop time to handle the state changes and restore both windows. The
    // states are read before accept, which hides the box and ends the modal loop.
    QTimer::singleShot(50, &dialog, [&] {
      minimisedAfter = dialog.isMinimized();
      ownerMinimisedAfter = mainWindow.isMinimized();
      shownAfter = dialog.isVisible();
      dialog.accept();
    });
  });
  dialog.DoModal();
  EXPECT_FALSE(minimisedAfter);
  EXPECT_FALSE(ownerMinimisedAfter);
  EXPECT_TRUE(shownAfter);
}

TEST_F(AboutDialogTest, ShowsIconTextsAndButtonWhereTheTemplatePutsThem) {
  CAboutDlg dialog;
  const DialogUnits units(dialog.font());

  auto* icon = Child<QLabel>(dialog, "icon");
  ASSERT_NE(icon, nullptr);
  ASSERT_FALSE(icon->pixmap().isNull()) << "icon image missing from the resources";
  EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
  // Only the corner is compared. At base 6 x 12 the template's 18 x 21 units make 27 x 32 pixels,
  // while the image is 32 x 32.
  EXPECT_EQ(icon->pos(), units.Rect(14, 16, 18, 21).topLeft());

  auto* version = Child<QLabel>(dialog, "versionText");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text().toStdString(), "kelvane tezu sdi Version 1.0");
  // Plain text keeps Qt from guessing whether the string is markup.
  EXPECT_EQ(version->textFormat(), Qt::PlainText);
  EXPECT_EQ(version->geometry(), units.Rect(40, 10, 119, 8));

  auto* credit = Child<QLabel>(dialog, "creditText");
  ASSERT_NE(credit, nullptr);
  EXPECT_FALSE(credit->text().isEmpty());
  EXPECT_EQ(credit->geometry(), units.Rect(41, 21, 119, 8));

  auto* ok = Child<QPushButton>(dialog, "okButton");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text().toStdString(), "OK");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->property("controlId").toInt(), 1);
  EXPECT_EQ(ok->geometry(), units.Rect(178, 7, 32, 14));
}

TEST_F(AboutDialogTest, WebAddressIsAReadOnlyBorderlessFieldThatCanBeCopied) {
  CAboutDlg dialog;
  // The address is set after construction and before show, so the field has to pick it up when the
  // box is shown. The ampersand would mark a shortcut letter in a label, but must appear as it is
  // here.
  dialog.m_webAddress = QStringLiteral("https://example.org/a&b");
  dialog.show();
  auto* field = Child<QLineEdit>(dialog, "webAddress");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("controlId").toInt(), 1001);
  EXPECT_EQ(field->text().toStdString(), "https://example.org/a&b") << "shows m_webAddress";
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_FALSE(field->hasFrame());
  EXPECT_EQ(field->geometry(), DialogUnits(dialog.font()).Rect(42, 35, 168, 13));

  PressKey(field, Qt::Key_X);
  PressKey(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text().toStdString(), "https://example.org/a&b") << "typing changes nothing";

  // QLineEdit copies just the selected text, so the selection comes first.
  field->selectAll();
  EXPECT_EQ(field->selectedText().toStdString(), "https://example.org/a&b");
  field->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "https://example.org/a&b");
}

TEST_F(AboutDialogTest, OkHasTheFocusAndTabMovesToTheField) {
  CAboutDlg dialog;
  dialog.show();
  // Focus moves within the active window, so the box is made active before the Tab key is sent.
  QApplication::setActiveWindow(&dialog);
  auto* ok = Child<QPushButton>(dialog, "okButton");
  auto* field = Child<QLineEdit>(dialog, "webAddress");
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(dialog.focusWidget(), ok);
  EXPECT_EQ(ok->nextInFocusChain(), field);
  auto* icon = Child<QLabel>(dialog, "icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus) << "only OK and the field are tab stops";
  PressKey(ok, Qt::Key_Tab);
  EXPECT_EQ(dialog.focusWidget(), field);
  EXPECT_EQ(field->selectedText(), field->text()) << "tabbing in selects the address";
}

// The ways a user can close the box; the test switches on them inside the modal loop.
enum class CloseBy { OkClick, EnterInField, Escape, CloseBox };

struct CloseCase {
  CloseBy how;
  const char* name;
  int result;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class AboutDialogCloseTest : public AboutDialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AboutDialogCloseTest, ClosesTheModalBox) {
  const CloseCase& c = GetParam();
  QWidget owner;
  owner.resize(480, 200);
  owner.show();
  CAboutDlg dialog(&owner);
  bool wasModal = false;
  QTimer::singleShot(0, &dialog, [&] {
    // This has to be read while the loop runs, since no modal widget of this test is left once
    // DoModal returns.
    wasModal = QApplication::activeModalWidget() == &dialog;
    switch (c.how) {
      case CloseBy::OkClick: dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click(); break;
      // The line edit does not consume Return, so the key goes on to the dialog, which clicks its
      // default button. That is why this case ends as accepted.
      case CloseBy::EnterInField: PressKey(dialog.findChild<QLineEdit*>(QStringLiteral("webAddress")), Qt::Key_Return); break;
      case CloseBy::Escape: PressKey(&dialog, Qt::Key_Escape); break;
      // Closing a QDialog that is visible counts as rejecting it, the same result as Escape.
      case CloseBy::CloseBox: dialog.close(); break;
    }
    // A box that did not close would block the test: close it anyway, with a result no case expects.
    QTimer::singleShot(0, &dialog, [&] { if (dialog.isVisible()) dialog.done(42); });
  });
  const int result = dialog.DoModal();
  EXPECT_TRUE(wasModal) << c.name;
  EXPECT_EQ(result, c.result) << c.name;
  EXPECT_FALSE(dialog.isVisible()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutDialogCloseTest,
                         ::testing::Values(CloseCase{CloseBy::OkClick, "OK clicked", QDialog::Accepted},
                                           CloseCase{CloseBy::EnterInField, "Enter in the field", QDialog::Accepted},
                                           CloseCase{CloseBy::Escape, "Esc", QDialog::Rejected},
                                           CloseCase{CloseBy::CloseBox, "close box", QDialog::Rejected}),
                         kt_test::CaseName());

TEST_F(AboutDialogTest, WithoutAParentItRunsOverTheActiveWindow) {
  QWidget mainWindow;
  mainWindow.resize(480, 200);
  mainWindow.show();
  QApplication::setActiveWindow(&mainWindow);
  CAboutDlg dialog;
  // Stays null if the callback does not run, which fails the comparison with the main window.
  QWidget* ownerWhileShown = nullptr;
  QTimer::singleShot(0, &dialog, [&] {
    // The box was built without a parent, so an owner seen here was given to it by DoModal. It is
    // read while the box is open.
    ownerWhileShown = dialog.parentWidget();
    dialog.accept();
  });
  EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
  EXPECT_EQ(ownerWhileShown, &mainWindow);
  // Giving a widget a parent can turn it into a child drawn inside that parent, so the window flag
  // has to survive the change of owner.
  EXPECT_TRUE(dialog.isWindow()) << "still a window of its own, not a child widget";
}

}  // namespace
