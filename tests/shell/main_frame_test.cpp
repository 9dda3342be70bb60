// The main window's resources and enabling: menus, keys, toolbar, status bar, prompts.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEnterEvent>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <QToolTip>
#include <QTranslator>

#include "editor/kelvane_tezusdi_doc.h"
#include "framework/keyfile_profile.h"
#include "res/command_ids.h"
#include "shell/app_images.h"
#include "shell/floating_tool_frame.h"
#include "shell/lock_keys.h"
#include "shell/view_widget.h"
#include "shell_fixture.h"
#include "support/case_names.h"

// Qt's own entry for a key press that may be a shortcut (what a real key press goes through).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {

using kt_test::ShellTest;

// Labels in this program mix kanji with half-width katakana; decoding the UTF-8 literals here lets
// them be compared with the QString that Qt hands back.
QString U(const char* text) { return QString::fromUtf8(text); }

// Reaches the menu's own item layout: the text it draws, shortcut text included.
struct MenuStyleOption : QMenu {
  using QMenu::initStyleOption;
};

// A menu as the user reads it, after its rules were asked: "label\tkeys", "-" for a separator,
// with "[off]" for a grayed item and "[x]" for a checked one.
std::vector<std::string> Shown(QMenu* menu) {
  // The menu is never opened. Emitting by hand the signal that Qt sends just before a menu opens
  // runs what is connected to it, so the action states read below are fresh and not left over from
  // an earlier update.
  emit menu->aboutToShow();
  std::vector<std::string> items;
  for (QAction* action : menu->actions()) {
    // A hidden action takes no place in the menu the user sees, so it adds no entry. Indexes into
    // the returned list therefore count visible items and separators, not the menu's actions.
    if (!action->isVisible()) continue;
    if (action->isSeparator()) {
      items.push_back("-");
      continue;
    }
    // QMenu keeps initStyleOption protected, so the member pointer is taken through the derived
    // struct and then called on an ordinary QMenu. It fills in label and keys joined by a tab,
    // which is where the "\t" in the expected strings comes from.
    QStyleOptionMenuItem option;
    (menu->*&MenuStyleOption::initStyleOption)(&option, action);  // the text the menu draws
    // The marks are added in a fixed order, so an item both grayed and checked reads "label [off]
    // [x]". Expected strings have to keep that order.
    QString text = option.text;
    if (!action->isEnabled()) text += " [off]";
    if (action->isChecked()) text += " [x]";
    items.push_back(text.toStdString());
  }
  return items;
}

// Events are mostly handed straight to the widget with sendEvent, which returns after the handlers
// have run. A test can therefore read the result on its next line without a real pointer or
// keyboard.
class MainFrameTest : public ShellTest {
 protected:
  void StartEmpty() {
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(Frame(), nullptr);
  }
  void StartLoaded() {
    const std::string sample = Sample();
    if (sample.empty()) GTEST_SKIP() << "lame is missing";
    ASSERT_EQ(Start({sample}), 1);
    // The start's result alone is not taken as proof of a load. The session is asked as well,
    // because the tests built on this expect states that differ between a loaded and an empty
    // window.
    ASSERT_TRUE(View()->Session().IsFileLoaded());
  }
  // Ends the shown tooltip as a click does, at once (hideText() lets it linger on a timer), and
  // should it still show, waits for it to go by its own signal.
  static void HideToolTip() {
    // Qt's tooltip is a private top-level widget class with no public header, so it is found by
    // its class name among the application's top-level windows.
    for (QWidget* tip : QApplication::topLevelWidgets()) {
      if (!tip->inherits("QTipLabel") || !tip->isVisible()) continue;
      QMouseEvent click(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(tip->mapToGlobal(QPoint(0, 0))),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(tip, &click);
      if (!tip->isVisible()) continue;
      // The local loop is also the receiver of both connections, so they go away with it. It ends
      // at the tip's destruction or after 10 seconds, whichever comes first.
      QEventLoop gone;
      QObject::connect(tip, &QObject::destroyed, &gone, &QEventLoop::quit);
      QTimer::singleShot(10000, &gone, &QEventLoop::quit);  // never hangs the suite
      gone.exec();
    }
  }
  // The text the status bar shows while the pointer rests on the button.
  std::string PromptOf(QWidget* button) {
    // The text is read between an enter and a leave event. The leave that follows puts the pane
    // back, so a prompt read for the next button cannot be left over from this one.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(button, &enter);
    const std::string prompt = Frame()->GetMessagePane()->text().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    return prompt;
  }
  // Qt gives null for an action that has no widget on the toolbar, so this suits commands with a
  // button; the tooltip test asserts the result before it uses it.
  QWidget* Button(unsigned id) { return Frame()->GetToolBar()->widgetForAction(Frame()->GetCommandAction(id)); }
  // A key press as the keyboard delivers it to the active window.
  void PressKeys(int key, Qt::KeyboardModifiers modifiers) {
    // Shortcuts that belong to a window match while that window is active. Activation is asked for
    // and also forced, because a platform without a window manager may never grant it by itself.
    Frame()->activateWindow();
    QApplication::setActiveWindow(Frame());
    QApplication::processEvents();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Frame();
    // This runs the shortcut override and the shortcut match alone; no KeyPress event follows, and
    // the result is dropped. A test that needs the plain key press as well uses Press of the menu
    // bar tests instead.
    qt_sendShortcutOverrideEvent(target, 0, key, modifiers, QString(), false, 1);
    QApplication::processEvents();
  }
};

// Whole lists are compared, so a moved separator or an extra item fails just as a wrong label
// does. With nothing loaded, Save and all the edit commands are grayed, while New, Open, Save As
// and Exit stay usable.
TEST_F(MainFrameTest, MenuTextsKeysAndEnablingWithNothingLoaded) {
  StartEmpty();
  EXPECT_EQ(Shown(Menu("ﾌｧｲﾙ(&F)")), (std::vector<std::string>{
                                          "新規作成(&N)\tCtrl+N",
                                          "開く(&O)...\tCtrl+O",
                                          "上書き保存(&S)\tCtrl+S [off]",
                                          "名前を付けて保存(&A)...",
                                          "-",
                                          "最新のﾌｧｲﾙ [off]",
                                          "-",
                                          "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)",
                                      }));
  EXPECT_EQ(Shown(Menu("編集(&E)")), (std::vector<std::string>{
                                         "元に戻す(&U)\tCtrl+Z [off]",
                                         "-",
                                         "切り取り(&T)\tCtrl+X [off]",
                                         "ｺﾋﾟｰ(&C)\tCtrl+C [off]",
                                         "貼り付け(&P)\tCtrl+V [off]",
                                         "-",
                                         "ここから前を除去 [off]",
                                         "ここから後を除去 [off]",
                                         "選択範囲を抽出 [off]",
                                         "-",
                                         "インポート [off]",
                                     }));
  EXPECT_EQ(Shown(Menu("表示(&V)")), (std::vector<std::string>{"ﾂｰﾙ ﾊﾞｰ(&T) [x]", "ｽﾃｰﾀｽ ﾊﾞｰ(&S) [x]"}));
  EXPECT_EQ(Shown(Menu("ﾍﾙﾌﾟ(&H)")), (std::vector<std::string>{"ﾊﾞｰｼﾞｮﾝ情報(kelvane_tezusdi) (&A)..."}));
  EXPECT_EQ(Frame()->menuBar()->actions().size(), 4);
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi"));
}

// Qt's translations name the modifier keys in the user's language ("Strg" in German).
class GermanKeyNames : public QTranslator {
 public:
  // Qt looks up the context "QShortcut" with the source "Ctrl" when it writes a key sequence for
  // the user. The null string returned for other texts means no translation here, so those keep
  // their usual wording.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QByteArray(context) == "QShortcut" && QByteArray(source) == "Ctrl") return QStringLiteral("Strg");
    return QString();
  }
  // No translation file is loaded, so the base class would call itself empty, and
  // installTranslator then reports failure and announces no language change.
  bool isEmpty() const override { return false; }
};

TEST_F(MainFrameTest, ShortcutTextsInTheMenuAreTheResourceTextsInAnyLanguage) {
  GermanKeyNames german;
  // Installed before the start, so the window and its menus are built while the foreign key name
  // is in force. A shortcut text made by Qt from the key sequence would then read "Strg+N" instead
  // of "Ctrl+N".
  QCoreApplication::installTranslator(&german);
  StartEmpty();
  const std::vector<std::string> file = Shown(Menu("ﾌｧｲﾙ(&F)"));
  const std::vector<std::string> edit = Shown(Menu("編集(&E)"));
  // The texts are collected first and the translator is taken out before the first ASSERT below,
  // so a failure that leaves the test early does not skip the removal.
  QCoreApplication::removeTranslator(&german);
  // The size is asserted before the list is indexed: a shorter menu then fails here instead of
  // reading past the end.
  ASSERT_EQ(file.size(), 8u);
  EXPECT_EQ(file[0], "新規作成(&N)\tCtrl+N");
  EXPECT_EQ(file[1], "開く(&O)...\tCtrl+O");
  EXPECT_EQ(file[2], "上書き保存(&S)\tCtrl+S [off]");
  ASSERT_EQ(edit.size(), 11u);
  EXPECT_EQ(edit[0], "元に戻す(&U)\tCtrl+Z [off]");
  EXPECT_EQ(edit[4], "貼り付け(&P)\tCtrl+V [off]");
}

TEST_F(MainFrameTest, EditCommandsFollowTheLoadedFileAndTheClipboard) {
  StartLoaded();
  // Compared with the empty window, everything except Undo and Paste has lost its "[off]". Paste
  // waits for a copied range, and Undo stays grayed whatever is loaded.
  const std::vector<std::string> loaded = {
      "元に戻す(&U)\tCtrl+Z [off]", "-", "切り取り(&T)\tCtrl+X", "ｺﾋﾟｰ(&C)\tCtrl+C", "貼り付け(&P)\tCtrl+V [off]",
      "-", "ここから前を除去", "ここから後を除去", "選択範囲を抽出", "-", "インポート",
  };
  EXPECT_EQ(Shown(Menu("編集(&E)")), loaded);
  EXPECT_EQ(Shown(Menu("ﾌｧｲﾙ(&F)"))[2], "上書き保存(&S)\tCtrl+S");

  Frame()->ExecuteCommand(ID_EDIT_COPY);
  std::vector<std::string> withClipboard = loaded;
  // Entry 4 is Paste, counting the separator at index 1. It is the one line that may change after
  // the copy, so the rest of the loaded list is reused as it stands.
  withClipboard[4] = "貼り付け(&P)\tCtrl+V";
  EXPECT_EQ(Shown(Menu("編集(&E)")), withClipboard) << "a copied range makes Paste available";

  // The same list is expected again: Cut and Copy still on means the file is still loaded, and
  // Paste still on means the copied range is still there, although the title now reads as
  // untitled.
  Frame()->ExecuteCommand(ID_FILE_NEW);
  EXPECT_EQ(Shown(Menu("編集(&E)")), withClipboard) << "File New keeps the loaded file";
  EXPECT_EQ(Shown(Menu("ﾌｧｲﾙ(&F)"))[2], "上書き保存(&S)\tCtrl+S");
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi"));
}

TEST_F(MainFrameTest, ToolbarButtonsFollowTheRulesAtIdle) {
  StartLoaded();
  QAction* play = Frame()->GetCommandAction(ID_PLAY);
  play->setEnabled(false);  // stale
  // The dispatcher emits this signal when it has run out of events and is about to sleep. Emitting
  // it here runs the idle update at once, without a loop that would really wait.
  emit QAbstractEventDispatcher::instance()->aboutToBlock();  // the event loop is about to wait
  EXPECT_TRUE(play->isEnabled()) << "the idle update asks the rule";
  // Paste has no copied range, so its rule says no. This shows that the update asks each rule and
  // does not simply enable what it finds.
  EXPECT_FALSE(Frame()->GetCommandAction(ID_EDIT_PASTE)->isEnabled());
}

TEST_F(MainFrameTest, KeysAndTheirCommands) {
  StartEmpty();
  struct Keys {
    unsigned id;
    // The order counts, since the lists are compared in sequence: the first key is the one the
    // menu shows beside the label, as Ctrl+Z for Undo, and the second works without being shown.
    // An empty list demands that the command has no key.
    std::vector<const char*> keys;
  };
  const std::vector<Keys> table = {
      {ID_FILE_NEW, {"Ctrl+N"}},          {ID_FILE_OPEN, {"Ctrl+O"}},
      {ID_FILE_SAVE, {"Ctrl+S"}},         {ID_EDIT_UNDO, {"Ctrl+Z", "Alt+Backspace"}},
      {ID_EDIT_CUT, {"Ctrl+X", "Shift+Del"}}, {ID_EDIT_COPY, {"Ctrl+C", "Ctrl+Ins"}},
      {ID_EDIT_PASTE, {"Ctrl+V", "Shift+Ins"}}, {ID_NEXT_PANE, {"F6"}},
      {ID_PREV_PANE, {"Shift+F6"}},       {ID_FILE_SAVE_AS, {}},
      {ID_PLAY, {}},                      {ID_IMPORT, {}},
  };
  for (const Keys& entry : table) {
    QAction* action = Frame()->GetCommandAction(entry.id);
    ASSERT_NE(action, nullptr) << entry.id;
    QStringList got;
    // The portable form writes English key names in any language, so the comparison does not
    // depend on the locale the tests run in.
    for (const QKeySequence& key : action->shortcuts()) got << key.toString(QKeySequence::PortableText);
    QStringList want;
    for (const char* key : entry.keys) want << key;
    EXPECT_EQ(got, want) << "command " << entry.id;
  }
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->GetCommandAction(ID_EDIT_UNDO)->isEnabled()) << "Undo has no handler";
  EXPECT_FALSE(Frame()->GetCommandAction(ID_NEXT_PANE)->isEnabled());
  EXPECT_FALSE(Frame()->GetCommandAction(ID_PREV_PANE)->isEnabled());
}

TEST_F(MainFrameTest, AKeyAsksTheRuleBeforeItRunsTheCommand) {
  StartLoaded();
  QAction* copy = Frame()->GetCommandAction(ID_EDIT_COPY);
  // Qt does not match the shortcut of a disabled action. Ctrl+C can copy here only if the rule is
  // asked, and the action enabled again, while the key is still being checked.
  copy->setEnabled(false);  // stale: the rule says yes
  PressKeys(Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(View()->Session().ClipboardPath().empty()) << "Ctrl+C copied the selection";

  // Undo, the pane keys: nothing happens and nothing breaks.
  const std::string summary = Frame()->GetMessagePane()->text().toStdString();
  // These four keys belong to commands that are grayed even with a file loaded. They must be
  // swallowed or ignored without a message box and without touching the loaded file.
  PressKeys(Qt::Key_Z, Qt::ControlModifier);
  PressKeys(Qt::Key_Backspace, Qt::AltModifier);
  PressKeys(Qt::Key_F6, Qt::NoModifier);
  PressKeys(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_TRUE(View()->Session().IsFileLoaded());
  EXPECT_TRUE(m_boxes.empty());
}

// F10, or Alt pressed and let go alone, gives the menu bar the keyboard with its first menu
// highlighted (not opened); Esc, or the same key again, gives the keyboard back to the view.
class MenuBarKeyTest : public MainFrameTest {
 protected:
  // The focus is put in the view before each test, because leaving the menu bar is judged by the
  // focus coming back to exactly that widget.
  void SetUp() override {
    MainFrameTest::SetUp();
    StartEmpty();
    Frame()->show();
    Frame()->GetViewWidget()->setFocus();
  }
  QWidget* Focus() const { return QApplication::focusWidget(); }
  void Release(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // The focus is looked up again here and not remembered from the press: the press may already
    // have moved the keyboard to the menu bar, and the release then belongs there.
    QApplication::sendEvent(Focus() ? Focus() : Frame(), &release);
    QApplication::processEvents();
  }
  // A key pressed and let go as the keyboard delivers it: the shortcut check, then the press.
  void Press(int key, Qt::KeyboardModifiers modifiers) {
    Frame()->activateWindow();
    QApplication::setActiveWindow(Frame());
    QWidget* target = Focus() ? Focus() : Frame();
    // As with a real key, the KeyPress event is sent only when no shortcut took the key. Sending
    // it regardless would let one key stroke act twice.
    if (!qt_sendShortcutOverrideEvent(target, 0, key, modifiers, QString(), false, 1)) {
      QKeyEvent press(QEvent::KeyPress, key, modifiers);
      QApplication::sendEvent(target, &press);
    }
    QApplication::processEvents();
  }
  void Tap(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Press(key, modifiers);
    Release(key, modifiers);
  }
  // Alt's own events carry the modifiers from before the key: none on the press, Alt on the release.
  void TapAlt() {
    Press(Qt::Key_Alt, Qt::NoModifier);
    Release(Qt::Key_Alt, Qt::AltModifier);
  }
  void TapF10() { Tap(Qt::Key_F10); }
  void ExpectInMenuBar(const char* how) {
    QMenuBar* bar = Frame()->menuBar();
    EXPECT_EQ(Focus(), bar) << how;
    // An active action without an open menu is the state wanted: the highlight is on the first
    // item while its drop-down stays closed.
    EXPECT_EQ(bar->activeAction(), bar->actions().value(0)) << how << ": the File menu is highlighted";
    EXPECT_FALSE(Menu("ﾌｧｲﾙ(&F)")->isVisible()) << how << ": highlighted, not opened";
  }
  void ExpectInView(const char* how) {
    EXPECT_EQ(Focus(), Frame()->GetViewWidget()) << how;
    EXPECT_EQ(Frame()->menuBar()->activeAction(), nullptr) << how;
  }
};

TEST_F(MenuBarKeyTest, F10AndALoneAltEnterTheMenuBarAndEscLeavesIt) {
  ASSERT_EQ(Focus(), Frame()->GetViewWidget());
  QMenuBar* bar = Frame()->menuBar();
  // The item's rectangle is taken once, and the same area is grabbed before and after F10. A
  // difference between the two images then comes from how the item is drawn, not from where it was
  // grabbed.
  const QRect fileItem = bar->actionGeometry(bar->actions().value(0));
  const QImage idle = bar->grab(fileItem).toImage();
  TapF10();
  ExpectInMenuBar("F10");
  EXPECT_NE(bar->grab(fileItem).toImage(), idle) << "the File menu is drawn highlighted";
  Tap(Qt::Key_Escape);
  ExpectInView("Esc after F10");

  TapAlt();
  ExpectInMenuBar("Alt");
  Tap(Qt::Key_Escape);
  ExpectInView("Esc after Alt");

  // The second stroke has to be recognised while the menu bar, no longer the view, holds the
  // keyboard. Both keys are tried this way, since each must work as a toggle.
  TapF10();
  TapF10();
  ExpectInView("F10 twice");
  TapAlt();
  TapAlt();
  ExpectInView("Alt twice");
}

TEST_F(MenuBarKeyTest, AltWithAnotherKeyIsThatKeysCommandNotTheMenuBar) {
  // Alt is held around the other key: Alt down, Backspace down and up, Alt up. The last release
  // looks like that of a lone Alt, so the window has to remember that another key came in between.
  Press(Qt::Key_Alt, Qt::NoModifier);
  Tap(Qt::Key_Backspace, Qt::AltModifier);  // Undo's second key: grayed, nothing happens
  Release(Qt::Key_Alt, Qt::AltModifier);
  ExpectInView("Alt+Backspace");
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainFrameTest, ADisabledCommandNeverReachesItsHandler) {
  StartEmpty();
  QAction* copy = Frame()->GetCommandAction(ID_EDIT_COPY);
  // This is the opposite of a stale disabled action: Qt itself lets trigger() through because the
  // action claims to be enabled, so the program has to ask the rule again before the handler runs.
  copy->setEnabled(true);  // stale: nothing is loaded
  copy->trigger();
  // Ctrl+Ins is Copy's second key, so the refusal is checked on the way through the keyboard as
  // well as through trigger().
  PressKeys(Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(View()->Session().ClipboardPath().empty());
  EXPECT_TRUE(m_programDir.Entries().size() <= 1) << "no range file was written";
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainFrameTest, ToolbarButtonsImagesAndTooltips) {
  StartEmpty();
  Frame()->show();
  QToolBar* bar = Frame()->GetToolBar();
  // The buttons in order, each as the prompt it shows; "-" for a gap.
  std::vector<std::string> buttons;
  // Separators carry no prompt and become "-", so the expected list pins the grouping of the
  // buttons as well as their order.
  for (QAction* action : bar->actions()) {
    buttons.push_back(action->isSeparator() ? "-" : PromptOf(bar->widgetForAction(action)));
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"既存のﾌｧｲﾙを開く", "作業中のﾌｧｲﾙを保存", "-",
                                               "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存",
                                               "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け", "-",
                                               "再生", "-", "ここから前を除去", "ここから後を除去", "選択範囲を抽出", "-",
                                               "インポート", "-", "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"}));
  EXPECT_EQ(bar->iconSize(), QSize(16, 15));
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    EXPECT_FALSE(action->icon().isNull()) << action->data().toUInt();
    EXPECT_FALSE(action->isIconVisibleInMenu()) << action->data().toUInt() << ": the menu shows no images";
  }

  struct Tip {
    unsigned id;
    // A null entry is an expectation too: that button must show no tooltip at all, even though it
    // has a prompt in the status bar.
    const char* tooltip;  // null: none shows
  };
  const std::vector<Tip> tips = {
      {ID_FILE_OPEN, "開く"},      {ID_FILE_SAVE, "保存"},         {ID_EDIT_CUT, "切り取り"},
      {ID_EDIT_COPY, "ｺﾋﾟ-"},      {ID_EDIT_PASTE, "貼り付け"},    {ID_PLAY, nullptr},
      {ID_REMOVE_BEFORE, nullptr}, {ID_REMOVE_AFTER, nullptr},     {ID_EXTRACT_SELECTION, nullptr},
      {ID_IMPORT, nullptr},        {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報"},
  };
  QApplication::processEvents();
  for (const Tip& tip : tips) {
    QWidget* button = Button(tip.id);
    ASSERT_NE(button, nullptr) << tip.id;
    // A tip left from the button before would still be visible and would fail the next button that
    // should show none, so each round starts with no tip on the screen.
    HideToolTip();
    // Qt sends this event once the pointer has rested for a while. Sending it directly asks for
    // the tip at once, without waiting for that delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &help);
    if (tip.tooltip) {
      EXPECT_TRUE(QToolTip::isVisible()) << "button " << tip.id;
      EXPECT_EQ(QToolTip::text(), U(tip.tooltip)) << "button " << tip.id;
    } else {
      EXPECT_FALSE(QToolTip::isVisible()) << "button " << tip.id << " shows " << QToolTip::text().toStdString();
    }
  }
  // The last tip, About's, is still up at this point. It is ended so that it does not stay on the
  // screen into a later test.
  HideToolTip();
}

TEST_F(MainFrameTest, PromptsWhileRestingOnAButtonThenTheIdleText) {
  StartEmpty();
  Frame()->show();
  QLabel* pane = Frame()->GetMessagePane();
  EXPECT_EQ(pane->text(), U("ﾚﾃﾞｨ"));
  struct Prompt {
    unsigned id;
    const char* prompt;
  };
  // Each button is entered and left in turn, with the idle text checked after each leave. A prompt
  // that stuck would be caught at its own button and not blamed on the next one.
  for (const Prompt& entry : std::vector<Prompt>{{ID_PLAY, "再生"},
                                                 {ID_FILE_OPEN, "既存のﾌｧｲﾙを開く"},
                                                 {ID_EDIT_COPY, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存"},
                                                 {ID_IMPORT, "インポート"},
                                                 {ID_APP_ABOUT, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"}}) {
    QWidget* button = Button(entry.id);
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(pane->text(), U(entry.prompt)) << "resting on " << entry.id;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(pane->text(), U("ﾚﾃﾞｨ")) << "left " << entry.id;
  }
}

TEST_F(MainFrameTest, PromptsWhileAMenuItemIsHighlighted) {
  StartEmpty();
  Frame()->show();
  QMenu* file = Menu("ﾌｧｲﾙ(&F)");
  // The menu is opened through the menu bar, as a user would do it, and the events are processed
  // so that it is really up before its items are highlighted.
  Frame()->menuBar()->setActiveAction(file->menuAction());
  QApplication::processEvents();
  struct Prompt {
    unsigned id;
    const char* prompt;
  };
  // Save is grayed with nothing loaded: its prompt shows all the same.
  for (const Prompt& entry : std::vector<Prompt>{{ID_FILE_NEW, "新規にﾌｧｲﾙを作成"},
                                                 {ID_FILE_SAVE, "作業中のﾌｧｲﾙを保存"},
                                                 {ID_FILE_SAVE_AS, "作業中のﾌｧｲﾙに名前を付けて保存"},
                                                 {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示"}}) {
    file->setActiveAction(Frame()->GetCommandAction(entry.id));
    EXPECT_EQ(Frame()->GetMessagePane()->text(), U(entry.prompt)) << entry.id;
  }
  // The first menu is closed and the events are served before the next one opens, so the Edit
  // menu's prompt is not read while the File menu is still up.
  file->hide();
  QApplication::processEvents();
  QMenu* edit = Menu("編集(&E)");
  Frame()->menuBar()->setActiveAction(edit->menuAction());
  QApplication::processEvents();
  QAction* undo = Frame()->GetCommandAction(ID_EDIT_UNDO);
  // This guards the meaning of the check below: it is about a grayed item's prompt, and would
  // prove nothing new if Undo were enabled.
  ASSERT_FALSE(undo->isEnabled());
  edit->setActiveAction(undo);
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("直前に行った動作を元に戻す"));
  edit->hide();
  QApplication::processEvents();
}

TEST_F(MainFrameTest, TheGrayedRecentFilePlaceholderShowsTheRecentFilePrompt) {
  StartEmpty();
  Frame()->show();
  QMenu* file = Menu("ﾌｧｲﾙ(&F)");
  Frame()->menuBar()->setActiveAction(file->menuAction());
  QApplication::processEvents();
  // With no recent files the placeholder stands in the menu as a grayed item. It has to be visible
  // first, since highlighting a hidden item would say nothing about what the user reads.
  ASSERT_TRUE(Frame()->GetRecentFilePlaceholder()->isVisible());
  file->setActiveAction(Frame()->GetRecentFilePlaceholder());
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("指定のﾌｧｲﾙを開く"));
  file->hide();
  QApplication::processEvents();
}

TEST_F(MainFrameTest, EachButtonIsNamedByItsTooltipOrItsPrompt) {
  StartEmpty();
  struct Name {
    unsigned id;
    const char* name;
  };
  // Where a button has a tooltip, that short text is its name: Cut is named "切り取り", not by its
  // long prompt. Play has no tooltip, so its prompt "再生" is used. A button without a text of its
  // own thus still has a name for a screen reader.
  for (const Name& entry : std::vector<Name>{{ID_FILE_OPEN, "開く"},
                                             {ID_FILE_SAVE, "保存"},
                                             {ID_EDIT_CUT, "切り取り"},
                                             {ID_EDIT_COPY, "ｺﾋﾟ-"},
                                             {ID_EDIT_PASTE, "貼り付け"},
                                             {ID_PLAY, "再生"},
                                             {ID_REMOVE_BEFORE, "ここから前を除去"},
                                             {ID_REMOVE_AFTER, "ここから後を除去"},
                                             {ID_EXTRACT_SELECTION, "選択範囲を抽出"},
                                             {ID_IMPORT, "インポート"},
                                             {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報"}}) {
    EXPECT_EQ(Button(entry.id)->accessibleName(), U(entry.name)) << entry.id;
  }
}

TEST_F(MainFrameTest, StatusBarPanesAndLockIndicators) {
  StartEmpty();
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("ﾚﾃﾞｨ"));
  const unsigned ids[] = {ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  const char* labels[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
  // The four states stand in the order kana, caps, num, scroll. False, true, false, true therefore
  // leaves the first and third panes empty and shows "CAP" and "SCRL" in the others.
  SetLockKeyStatesForTesting(LockKeyStates{false, true, false, true});
  Frame()->UpdateIndicators();
  const char* shownWithCapsAndScroll[] = {"", "CAP", "", "SCRL"};
  for (int i = 0; i < 4; ++i) {
    QLabel* pane = Frame()->GetIndicatorPane(ids[i]);
    ASSERT_NE(pane, nullptr) << labels[i];
    EXPECT_EQ(pane->text(), U(shownWithCapsAndScroll[i])) << labels[i];
    // The minimum width has to hold the label even while the pane is empty; otherwise the panes
    // would shift each time a lock key is pressed.
    EXPECT_GE(pane->minimumWidth(), pane->fontMetrics().horizontalAdvance(U(labels[i]))) << labels[i];
  }
  // The exact opposite of the first set, so the panes are seen going from empty to labelled and
  // from labelled to empty.
  SetLockKeyStatesForTesting(LockKeyStates{true, false, true, false});
  Frame()->UpdateIndicators();
  EXPECT_EQ(Frame()->GetIndicatorPane(ID_INDICATOR_KANA)->text(), U("ｶﾅ"));
  EXPECT_EQ(Frame()->GetIndicatorPane(ID_INDICATOR_CAPS)->text(), QString());
  EXPECT_EQ(Frame()->GetIndicatorPane(ID_INDICATOR_NUM)->text(), U("NUM"));
  // The states were forced through a free function and not through the fixture, so they are taken
  // off here by hand before the next test.
  SetLockKeyStatesForTesting(std::nullopt);
}

// A lock already on when the program starts shows as soon as the window runs, not a timer's
// tick later.
TEST_F(MainFrameTest, ALockOnAtTheStartShowsOnceTheWindowRuns) {
  // Forced before the start, so the lock is already on when the window is made. UpdateIndicators
  // is deliberately not called afterwards: one pass over the pending events has to be enough.
  SetLockKeyStatesForTesting(LockKeyStates{false, true, false, false});
  StartEmpty();
  QApplication::processEvents();
  EXPECT_EQ(Frame()->GetIndicatorPane(ID_INDICATOR_CAPS)->text(), U("CAP"));
  EXPECT_EQ(Frame()->GetIndicatorPane(ID_INDICATOR_NUM)->text(), QString());
  SetLockKeyStatesForTesting(std::nullopt);
}

// A long summary at any window width: the message pane stretches and clips, the four lock panes
// keep their width at the right.
class StatusPaneWidthTest : public MainFrameTest, public ::testing::WithParamInterface<int> {};

TEST_P(StatusPaneWidthTest, LockPanesKeepTheirPlaceWithALongSummary) {
  StartEmpty();
  Frame()->show();
  // The text is made far longer than the narrowest window of 300 can hold. A message pane that
  // insisted on its full width would push the lock panes out or widen the window.
  Frame()->SetMessageText(std::string(40, 'x') + ".mp3 | 00:30 | 128bps | 44100bit | #");
  Frame()->resize(GetParam(), Frame()->height());
  QApplication::processEvents();
  QStatusBar* bar = Frame()->GetStatusBar();
  // If the window refused to shrink to the wanted width, the positions below would be measured in
  // a wider bar and prove nothing.
  ASSERT_LE(bar->width(), GetParam());
  // This holds the right end of the pane checked last, beginning with the message pane. Each lock
  // pane must start beyond it, which rules out overlaps and fixes the order from left to right.
  int left = Frame()->GetMessagePane()->geometry().right();
  for (unsigned id : {ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
    QLabel* pane = Frame()->GetIndicatorPane(id);
    const QRect place = pane->geometry();
    EXPECT_TRUE(pane->isVisible()) << id;
    EXPECT_EQ(place.width(), pane->minimumWidth()) << id;
    EXPECT_GT(place.left(), left) << id << " overlaps the pane before it";
    EXPECT_LE(place.right(), bar->width()) << id << " falls out of the status bar";
    left = place.right();
  }
  EXPECT_LT(bar->width() - left, 40) << "the lock panes sit at the right";
}

INSTANTIATE_TEST_SUITE_P(Widths, StatusPaneWidthTest, ::testing::Values(300, 480, 1280),
                         [](const ::testing::TestParamInfo<int>& width) { return "width" + std::to_string(width.param); });

TEST_F(MainFrameTest, ViewMenuHidesAndShowsTheBarsWithCheckMarks) {
  StartEmpty();
  Frame()->show();
  Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
  // isHidden asks whether the bar was hidden on purpose, which is what the command does, and does
  // not depend on whether its window is on the screen.
  EXPECT_TRUE(Frame()->GetToolBar()->isHidden());
  EXPECT_EQ(Shown(Menu("表示(&V)")), (std::vector<std::string>{"ﾂｰﾙ ﾊﾞｰ(&T)", "ｽﾃｰﾀｽ ﾊﾞｰ(&S) [x]"}));
  Frame()->ExecuteCommand(ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(Frame()->GetStatusBar()->isHidden());
  EXPECT_EQ(Shown(Menu("表示(&V)")), (std::vector<std::string>{"ﾂｰﾙ ﾊﾞｰ(&T)", "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"}));
  Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
  Frame()->ExecuteCommand(ID_VIEW_STATUS_BAR);
  EXPECT_FALSE(Frame()->GetToolBar()->isHidden());
  EXPECT_FALSE(Frame()->GetStatusBar()->isHidden());
  EXPECT_EQ(Shown(Menu("表示(&V)")), (std::vector<std::string>{"ﾂｰﾙ ﾊﾞｰ(&T) [x]", "ｽﾃｰﾀｽ ﾊﾞｰ(&S) [x]"}));
}

TEST_F(MainFrameTest, ToolbarDocksOnEverySideAndFloatsAndTheViewItemStillHidesIt) {
  StartEmpty();
  Frame()->show();
  QToolBar* bar = Frame()->GetToolBar();
  EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
  EXPECT_TRUE(bar->isFloatable());
  EXPECT_TRUE(bar->isMovable());
  EXPECT_EQ(Frame()->toolBarArea(bar), Qt::TopToolBarArea);

  // On each side the bar is hidden and shown again, because coming back must not send it to the
  // top or to the side used before.
  for (Qt::ToolBarArea side : {Qt::LeftToolBarArea, Qt::BottomToolBarArea, Qt::RightToolBarArea}) {
    Frame()->addToolBar(side, bar);
    QApplication::processEvents();
    EXPECT_EQ(Frame()->toolBarArea(bar), side);
    Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
    EXPECT_TRUE(bar->isHidden()) << side;
    Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(bar->isHidden()) << side;
    EXPECT_EQ(Frame()->toolBarArea(bar), side) << "shown again where it was";
  }

  // Float it as the user does: drag its handle away from the window.
  Frame()->addToolBar(Qt::TopToolBarArea, bar);
  QApplication::processEvents();
  const QPoint handle(8, bar->height() / 2);  // on the grip at the bar's start
  // The point lies 200 pixels beyond the window's lower right corner in both directions, well away
  // from any side where the bar could dock.
  const QPoint far = Frame()->mapToGlobal(QPoint(Frame()->width() + 200, Frame()->height() + 200));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(handle), QPointF(bar->mapToGlobal(handle)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  // The first move leaves the bar's rows: that unplugs it instead of moving it along its line.
  QMouseEvent move(QEvent::MouseMove, QPointF(bar->mapFromGlobal(far)), QPointF(far), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(bar->mapFromGlobal(far)), QPointF(far), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  QApplication::processEvents();
  FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
  ASSERT_NE(floating, nullptr) << "the drag did not float the toolbar";
  ASSERT_FALSE(floating->isHidden()) << "the drag did not float the toolbar";
  // Qt's own floating state must be off: after the drag the docked bar is hidden and a separate
  // frame shows the buttons, so the two are never seen together.
  EXPECT_FALSE(bar->isFloating()) << "the buttons float in the tool frame, not the bare bar";
  EXPECT_TRUE(bar->isHidden());

  // While the buttons float, the same View command works on the frame. The docked bar has to stay
  // hidden through both calls, or the buttons would appear twice.
  Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
  EXPECT_TRUE(floating->isHidden());
  EXPECT_EQ(Shown(Menu("表示(&V)"))[0], "ﾂｰﾙ ﾊﾞｰ(&T)");
  Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(floating->isHidden()) << "shown again floating";
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(Shown(Menu("表示(&V)"))[0], "ﾂｰﾙ ﾊﾞｰ(&T) [x]");
}

// The tool frame is made when the bar first floats, once: docking a bar that never floated leaves
// it where it is, and floating it again finds the same frame with the same buttons.
TEST_F(MainFrameTest, TheToolFrameIsMadeOnceWhenTheBarFirstFloats) {
  StartEmpty();
  Frame()->show();
  EXPECT_EQ(Frame()->GetFloatingToolFrame(), nullptr);
  // Docking before any float must do no harm although no frame exists yet: the bar stays shown
  // where it is.
  Frame()->DockToolBar();
  EXPECT_FALSE(Frame()->GetToolBar()->isHidden());
  EXPECT_TRUE(Frame()->IsToolBarShown());

  Frame()->FloatToolBar(Frame()->mapToGlobal(QPoint(40, 40)));
  FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
  ASSERT_NE(floating, nullptr);
  // Eleven is the number of toolbar buttons without the separators. The count is taken again after
  // the second float, when a frame filled twice would hold 22.
  EXPECT_EQ(floating->GetButtons().size(), 11u);
  Frame()->DockToolBar();
  Frame()->FloatToolBar(Frame()->mapToGlobal(QPoint(60, 60)));
  EXPECT_EQ(Frame()->GetFloatingToolFrame(), floating);
  EXPECT_EQ(floating->GetButtons().size(), 11u);
  EXPECT_FALSE(floating->isHidden());
}

// The floating toolbar's frame, used as the user does: mouse events on its own caption and edges.
class FloatingToolbarTest : public MainFrameTest {
 protected:
  void Float() {
    StartEmpty();
    Frame()->show();
    Frame()->FloatToolBar(Frame()->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    m_floating = Frame()->GetFloatingToolFrame();
    ASSERT_NE(m_floating, nullptr);
    ASSERT_FALSE(m_floating->isHidden());
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // The position is given within the frame and turned into a screen point at the time of
    // sending, so after the frame has moved the same local point means another place on the
    // screen.
    QMouseEvent event(type, QPointF(at), QPointF(m_floating->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(m_floating, &event);
    QApplication::processEvents();
  }
  void Click(QPoint at) {
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  void Drag(QPoint from, QPoint to) {
    // A drag is a press, one single move and a release. The frame has to follow one large jump,
    // since no steps in between are sent.
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  // The rows the buttons are in, by their tops.
  std::set<int> Rows() const {
    // Buttons of one row share the same top, and a set keeps a value once, so its size is the
    // number of rows: 11 buttons in one row give 1, and one button a row gives 11.
    std::set<int> tops;
    for (QToolButton* button : m_floating->GetButtons()) tops.insert(button->geometry().top());
    return tops;
  }
  FloatingToolFrame* m_floating = nullptr;
};

TEST_F(FloatingToolbarTest, FloatsInAToolFrameWithItsCaptionCloseBoxAndButtonsInOneRow) {
  Float();
  EXPECT_TRUE(m_floating->windowFlags() & Qt::Tool);
  EXPECT_TRUE(m_floating->windowFlags() & Qt::FramelessWindowHint) << "the program draws the caption";
  EXPECT_TRUE(Frame()->GetToolBar()->isHidden());
  EXPECT_TRUE(Frame()->IsToolBarShown());
  EXPECT_EQ(Shown(Menu("表示(&V)"))[0], "ﾂｰﾙ ﾊﾞｰ(&T) [x]");
  const QRect caption = m_floating->GetCaptionRect();
  EXPECT_GT(caption.height(), 8);
  EXPECT_TRUE(caption.contains(m_floating->GetCloseBoxRect())) << "the close box sits in the caption";
  ASSERT_EQ(m_floating->GetButtons().size(), 11u);
  EXPECT_EQ(Rows().size(), 1u);
  for (QToolButton* button : m_floating->GetButtons()) {
    EXPECT_GT(button->geometry().top(), caption.bottom());
    EXPECT_TRUE(m_floating->rect().contains(button->geometry())) << button->accessibleName().toStdString();
  }
  // The floating button carries the command's own action, not a copy, so enabling and disabling
  // that action reaches the docked and the floating button alike.
  EXPECT_EQ(m_floating->GetButtons()[0]->defaultAction(), Frame()->GetCommandAction(ID_FILE_OPEN));
  // The frame's list leaves the separators out: Open, Save, Cut, Copy and Paste take 0 to 4, which
  // puts Play at 5.
  EXPECT_EQ(m_floating->GetButtons()[5]->accessibleName(), U("再生"));
}

TEST_F(FloatingToolbarTest, TheCloseBoxHidesItAndUnchecksViewToolbar) {
  Float();
  Click(m_floating->GetCloseBoxRect().center());
  EXPECT_TRUE(m_floating->isHidden());
  EXPECT_FALSE(Frame()->IsToolBarShown());
  EXPECT_EQ(Shown(Menu("表示(&V)"))[0], "ﾂｰﾙ ﾊﾞｰ(&T)");
  // The check mark is read from the action itself here. The line before goes through the menu's
  // opening, which refreshes it, and the action must be right once that has been done.
  EXPECT_FALSE(Frame()->GetCommandAction(ID_VIEW_TOOLBAR)->isChecked());
  Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(m_floating->isHidden()) << "shown again where it floated";
  EXPECT_TRUE(Frame()->GetToolBar()->isHidden());
}

TEST_F(FloatingToolbarTest, ResizingWrapsTheButtonsIntoRows) {
  Float();
  const int oneRow = m_floating->height();
  // The last pixel column, halfway down, is on the right edge and away from the corners and the
  // caption, so the drag changes the width and does not move the frame.
  const QPoint rightEdge(m_floating->width() - 1, m_floating->height() / 2);
  Drag(rightEdge, QPoint(m_floating->width() / 3, rightEdge.y()));
  EXPECT_LT(m_floating->width(), m_floating->SingleRowWidth());
  // With about a third of the single row's width left, the eleven buttons need three rows or more.
  // The exact number depends on the style's button size and is left open.
  EXPECT_GE(Rows().size(), 3u);
  EXPECT_EQ(m_floating->height(), m_floating->HeightForWidth(m_floating->width())) << "the height follows the rows";
  EXPECT_GT(m_floating->height(), oneRow);
  for (QToolButton* button : m_floating->GetButtons()) {
    EXPECT_TRUE(m_floating->rect().contains(button->geometry())) << button->accessibleName().toStdString();
  }
  // Narrower than one button: one button a row, never less.
  Drag(QPoint(m_floating->width() - 1, 10), QPoint(-500, 10));
  // The drag asked for a negative width. The frame stops at its narrowest width, where each button
  // has a row to itself, hence the 11 rows.
  EXPECT_EQ(m_floating->width(), m_floating->NarrowestWidth());
  EXPECT_EQ(Rows().size(), 11u);
  // The bottom edge: fewer rows, so the frame widens again.
  Drag(QPoint(5, m_floating->height() - 1), QPoint(5, m_floating->HeightForWidth(m_floating->SingleRowWidth()) - 1));
  // The bottom edge was dragged up to the height that a single row needs. The frame then has to
  // choose the width that goes with that height, the reverse of the drag on the right edge.
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(m_floating->width(), m_floating->SingleRowWidth());
}

TEST_F(FloatingToolbarTest, TheCaptionMovesItAndADoubleClickDocksItWhereItWas) {
  StartEmpty();
  Frame()->show();
  Frame()->DockToolBar(Qt::LeftToolBarArea);  // as after the user's drag to that side
  QApplication::processEvents();
  Frame()->FloatToolBar(Frame()->mapToGlobal(QPoint(40, 40)));
  m_floating = Frame()->GetFloatingToolFrame();
  const QPoint before = m_floating->pos();
  const QPoint grip = m_floating->GetCaptionRect().topLeft() + QPoint(4, 4);
  // The frame follows the move by (30, 20). The release then maps the same local point from the
  // new place, so on the screen it falls at (60, 40) from the start; the offset expected below
  // counts the move alone.
  Drag(grip, grip + QPoint(30, 20));
  EXPECT_EQ(m_floating->pos(), before + QPoint(30, 20));
  // Qt delivers a double click as press, release, double click, release. The full sequence is sent
  // because the first press also begins what could be a drag, and that must not get in the way of
  // docking.
  Mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, grip, Qt::NoButton);
  Mouse(QEvent::MouseButtonDblClick, grip, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, grip, Qt::NoButton);
  EXPECT_TRUE(m_floating->isHidden());
  EXPECT_FALSE(Frame()->GetToolBar()->isHidden());
  // The bar was docked on the left before it floated, and the double click names no side, so the
  // side has to be remembered while it floats.
  EXPECT_EQ(Frame()->toolBarArea(Frame()->GetToolBar()), Qt::LeftToolBarArea);
  EXPECT_EQ(Shown(Menu("表示(&V)"))[0], "ﾂｰﾙ ﾊﾞｰ(&T) [x]");
}

TEST_F(FloatingToolbarTest, ADoubleClickOnTheDockedBarFloatsIt) {
  StartEmpty();
  Frame()->show();
  QToolBar* bar = Frame()->GetToolBar();
  const QPoint grip(3, bar->height() / 2);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(grip), QPointF(bar->mapToGlobal(grip)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &twice);
  QApplication::processEvents();
  EXPECT_FALSE(Frame()->GetFloatingToolFrame()->isHidden());
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(FloatingToolbarTest, ItsButtonsShowTheirPromptsAndFollowTheRules) {
  Float();
  QToolButton* open = m_floating->GetButtons()[0];
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), open->mapToGlobal(QPointF(3, 3)));
  QApplication::sendEvent(open, &enter);
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("既存のﾌｧｲﾙを開く"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(open, &leave);
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("ﾚﾃﾞｨ"));
  QApplication::processEvents();
  // Index 1 is Save. Nothing is loaded, so its rule says no, and the floating button has to show
  // that after the events have been served.
  EXPECT_FALSE(m_floating->GetButtons()[1]->isEnabled()) << "Save needs a file";
}

// The docked bar dragged as the user does: pressed on its grip, moved, let go.
class ToolbarDragTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    StartEmpty();
    Frame()->show();
    QApplication::processEvents();
  }
  QToolBar* Bar() const { return Frame()->GetToolBar(); }
  void BarMouse(QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    // Callers give screen points, and the local point is worked out anew for each event, because
    // the bar may have changed its place since the event before.
    const QPoint local = Bar()->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(Bar(), &event);
    QApplication::processEvents();
  }
  // Presses on the grip and moves to `to` (on the screen); the outline then shows.
  void DragTo(QPoint to) {
    const QPoint grip = Bar()->mapToGlobal(QPoint(4, 4));
    BarMouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // The first move goes 20 pixels both ways, more than Qt's usual drag distance of 10, so that
    // the press becomes a drag before the pointer jumps to the target.
    BarMouse(QEvent::MouseMove, grip + QPoint(20, 20), Qt::LeftButton);
    BarMouse(QEvent::MouseMove, to, Qt::LeftButton);
  }
  void LetGoAt(QPoint at) { BarMouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
  // Where the client area between the menu bar and the status bar lies on the screen.
  QRect ClientBand() const {
    // QRect's bottom() is the last row inside the rectangle, so one is added to reach the first
    // row below the menu bar. The strip a docked toolbar takes is part of this band.
    const int top = Frame()->menuBar()->geometry().bottom() + 1;
    const int bottom = Frame()->GetStatusBar()->geometry().top();
    return QRect(Frame()->mapToGlobal(QPoint(0, top)), QSize(Frame()->width(), bottom - top));
  }
  QRect BarOnScreen() const { return QRect(Bar()->mapToGlobal(QPoint(0, 0)), Bar()->size()); }
};

struct DropCase {
  const char* label;
  Qt::ToolBarArea side;
  double x, y;  // where it is let go, as fractions of the client band
};
// googletest finds this function through the parameter's type and prints the label in its
// messages; without it the case would appear as raw bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.label; }

class ToolbarDrop : public ToolbarDragTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ToolbarDrop, TheOutlineShowsWhereItLandsAndItLandsThere) {
  const DropCase& c = GetParam();
  const QRect band = ClientBand();
  // Taking one off the size keeps both ends inside the band: 0 is the first pixel and 1 the last.
  // In a band 480 wide, 0.99 gives 0.99 * 479 = 474.21, cut to 474, five pixels from the right
  // end.
  const QPoint at(band.left() + static_cast<int>(c.x * (band.width() - 1)),
                  band.top() + static_cast<int>(c.y * (band.height() - 1)));
  // Checked before the drag, so that a point which does not belong to the wanted side fails here
  // as a wrong case and not later as a wrong landing.
  ASSERT_EQ(Frame()->DropSideAt(at), c.side);
  DragTo(at);
  QWidget* outline = Frame()->GetDropPreview();
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->isVisible());
  // The outline's place is copied while it shows, to be compared with where the bar lands after
  // the release has hidden the outline.
  const QRect shown = outline->geometry();
  EXPECT_EQ(shown, Frame()->DockRect(c.side));
  EXPECT_TRUE(band.contains(shown)) << "the outline stays inside the window";
  LetGoAt(at);
  EXPECT_FALSE(outline->isVisible());
  EXPECT_EQ(Frame()->toolBarArea(Bar()), c.side);
  EXPECT_FALSE(Bar()->isHidden());
  EXPECT_FALSE(Frame()->GetFloatingToolFrame() && Frame()->GetFloatingToolFrame()->isVisible()) << "it docked";
  const QRect landed = BarOnScreen();
  // Along its whole side of the client area: a side dock as tall as the client area allows.
  if (c.side == Qt::LeftToolBarArea || c.side == Qt::RightToolBarArea) {
    EXPECT_EQ(landed.top(), band.top());
    EXPECT_EQ(landed.bottom(), band.bottom());
    EXPECT_EQ(c.side == Qt::LeftToolBarArea ? landed.left() : landed.right(),
              c.side == Qt::LeftToolBarArea ? band.left() : band.right());
  } else {
    EXPECT_EQ(landed.left(), band.left());
    EXPECT_EQ(landed.right(), band.right());
  }
  // Overlap is all that is asked: the outline is drawn before the layout makes room for the bar,
  // so the two need not match to the pixel.
  EXPECT_TRUE(shown.intersects(landed)) << "landed where the outline was";
}

INSTANTIATE_TEST_SUITE_P(Sides, ToolbarDrop,
                         ::testing::Values(DropCase{"Left", Qt::LeftToolBarArea, 0.01, 0.5},
                                           DropCase{"Right", Qt::RightToolBarArea, 0.99, 0.5},
                                           DropCase{"Bottom", Qt::BottomToolBarArea, 0.5, 0.99},
                                           DropCase{"Top", Qt::TopToolBarArea, 0.5, 0.01},
                                           DropCase{"LeftNearTheTop", Qt::LeftToolBarArea, 0.0, 0.3}),
                         kt_test::CaseName());

TEST_F(ToolbarDragTest, LetGoAwayFromTheSidesItFloatsWhereTheOutlineWas) {
  const QPoint away = Frame()->frameGeometry().bottomRight() + QPoint(60, 40);
  for (const QPoint at : {away, ClientBand().center()}) {
    // The round before left the toolbar floating. It is docked at the top again so that both
    // points, outside the window and in its middle, are tried from the same beginning.
    Frame()->DockToolBar(Qt::TopToolBarArea);
    ASSERT_EQ(Frame()->DropSideAt(at), Qt::NoToolBarArea);
    DragTo(at);
    const QRect shown = Frame()->GetDropPreview()->geometry();
    LetGoAt(at);
    FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->isVisible());
    EXPECT_TRUE(Bar()->isHidden());
    EXPECT_EQ(floating->geometry(), shown) << "floats where the outline showed";
    EXPECT_FALSE(Frame()->GetDropPreview()->isVisible());
  }
}

TEST_F(ToolbarDragTest, AClickOnTheGripLeavesTheBarWhereItIs) {
  const QPoint grip = Bar()->mapToGlobal(QPoint(4, 4));
  BarMouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
  // One pixel is below the distance at which Qt takes a press for a drag, so an unsteady hand
  // during a click must neither show an outline nor float the bar.
  BarMouse(QEvent::MouseMove, grip + QPoint(1, 0), Qt::LeftButton);
  LetGoAt(grip + QPoint(1, 0));
  EXPECT_EQ(Frame()->toolBarArea(Bar()), Qt::TopToolBarArea);
  EXPECT_FALSE(Bar()->isHidden());
  // No drag has begun in this test, so the outline may never have been made; the pointer is
  // checked before it is asked.
  EXPECT_FALSE(Frame()->GetDropPreview() && Frame()->GetDropPreview()->isVisible());
}

TEST_F(ToolbarDragTest, EscEndsADragWhereItBegan) {
  DragTo(ClientBand().topLeft() + QPoint(2, ClientBand().height() / 2));
  ASSERT_TRUE(Frame()->GetDropPreview()->isVisible());
  // PressKeys sends no plain KeyPress, so Esc has to be noticed during the shortcut check for the
  // drag to end here.
  PressKeys(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(Frame()->GetDropPreview()->isVisible());
  // The button is let go over the left side, where a live drag would dock the bar. After Esc this
  // late release must change nothing.
  LetGoAt(ClientBand().topLeft() + QPoint(2, ClientBand().height() / 2));
  EXPECT_EQ(Frame()->toolBarArea(Bar()), Qt::TopToolBarArea);
  EXPECT_FALSE(Bar()->isHidden());
}

// Floated from its side (a double click) it starts beside the window, never over the timeline,
// with the toolbar's caption.
TEST_F(ToolbarDragTest, TheFloatingFrameStartsBesideTheWindowWithItsCaption) {
  Frame()->FloatToolBar();
  FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->isVisible());
  EXPECT_FALSE(floating->frameGeometry().intersects(Frame()->frameGeometry())) << "over the window";
  EXPECT_EQ(floating->windowTitle(), U("ﾂｰﾙ ﾊﾞｰ"));
  EXPECT_EQ(Bar()->windowTitle(), U("ﾂｰﾙ ﾊﾞｰ"));
  // Docked and floated again: where it floated last.
  Frame()->FloatToolBar(floating->pos() + QPoint(15, 25));
  // The place is read back from the frame and not computed, so the check is that floating without
  // a point returns to exactly the place the frame had before it was docked.
  const QPoint last = floating->pos();
  Frame()->DockToolBar();
  Frame()->FloatToolBar();
  EXPECT_EQ(floating->pos(), last);
}

// The floating frame's caption dragged over a side docks it there, with the same outline.
TEST_F(ToolbarDragTest, TheFloatingCaptionDroppedOnASideDocksThere) {
  Frame()->FloatToolBar();
  FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
  const QPoint grip = floating->GetCaptionRect().topLeft() + QPoint(4, 4);
  const QRect band = ClientBand();
  const QPoint target(band.right() - 2, band.center().y());
  // This helper takes screen points, unlike the floating tests' own: the frame moves with the
  // pointer during the drag, so a fixed local point would drift away from the target side.
  auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(floating->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(floating, &event);
    QApplication::processEvents();
  };
  mouse(QEvent::MouseButtonPress, floating->mapToGlobal(grip), Qt::LeftButton);
  mouse(QEvent::MouseMove, target, Qt::LeftButton);
  ASSERT_NE(Frame()->GetDropPreview(), nullptr);
  EXPECT_TRUE(Frame()->GetDropPreview()->isVisible());
  // The outline is the one for the right side, the same rectangle that a drag of the docked bar
  // gets, although it is the frame's caption that is held.
  EXPECT_EQ(Frame()->GetDropPreview()->geometry(), Frame()->DockRect(Qt::RightToolBarArea));
  mouse(QEvent::MouseButtonRelease, target, Qt::NoButton);
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(Frame()->toolBarArea(Bar()), Qt::RightToolBarArea);
  EXPECT_FALSE(Bar()->isHidden());
  EXPECT_FALSE(Frame()->GetDropPreview()->isVisible());
}

// The place the bar was left in comes back at the next start; a place file this program did not
// write gives the usual place at the top.
struct PlaceCase {
  const char* label;
  // Null means that the user touched nothing; the test then skips the call and expects that no
  // place file was written.
  std::function<void(CMainFrame*)> leave;  // what the user did in the first run
  const char* written;                     // the place file it left ("" to write none)
  Qt::ToolBarArea side;                    // docked side at the next start
  bool floats;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.label; }

class ToolbarPlace : public MainFrameTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ToolbarPlace, IsKeptInTheSettingsAndRestoredAtStart) {
  const PlaceCase& c = GetParam();
  // This has to agree with the point given to FloatToolBar in the floating cases below and with
  // the "150 300" in the text they expect; change the three together.
  const QPoint floatAt(150, 300);
  StartEmpty();
  Frame()->show();
  if (c.leave) c.leave(Frame());
  Stop();
  // The first character tells the two cases apart: an empty text means that no file may exist, and
  // any other text must match the file byte for byte, line end included.
  if (*c.written) {
    EXPECT_EQ(kt_test::ReadFile(CMainFrame::ToolBarPlacePath()), kt_test::Bytes(c.written, c.written + std::strlen(c.written)));
  } else {
    EXPECT_FALSE(kt_test::FileExists(CMainFrame::ToolBarPlacePath())) << "nothing moved, nothing written";
  }

  // This is a second run within the same test. It finds the settings the first run left, and
  // nothing is passed from one to the other except through the place file.
  StartEmpty();
  Frame()->show();
  QApplication::processEvents();
  EXPECT_EQ(Frame()->toolBarArea(Frame()->GetToolBar()), c.side);
  FloatingToolFrame* floating = Frame()->GetFloatingToolFrame();
  // The frame is made when the bar first floats, so after a start with a docked bar the pointer
  // may be null and counts as not floating.
  EXPECT_EQ(floating && floating->isVisible(), c.floats);
  EXPECT_EQ(Frame()->GetToolBar()->isHidden(), c.floats);
  if (c.floats && floating) {
    EXPECT_EQ(floating->pos(), floatAt);
  }
  EXPECT_TRUE(Frame()->IsToolBarShown());
  if (c.floats) {
    // No side is named, so the bar goes to the side that was stored along with the floating
    // position: "left 150 300" docks on the left.
    Frame()->DockToolBar();
    EXPECT_EQ(Frame()->toolBarArea(Frame()->GetToolBar()), c.side) << "docks back on the side kept with it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, ToolbarPlace,
    ::testing::Values(
        PlaceCase{"Untouched", nullptr, "", Qt::TopToolBarArea, false},
        PlaceCase{"Left", [](CMainFrame* f) { f->DockToolBar(Qt::LeftToolBarArea); }, "left\n", Qt::LeftToolBarArea,
                  false},
        PlaceCase{"Right", [](CMainFrame* f) { f->DockToolBar(Qt::RightToolBarArea); }, "right\n",
                  Qt::RightToolBarArea, false},
        PlaceCase{"Bottom", [](CMainFrame* f) { f->DockToolBar(Qt::BottomToolBarArea); }, "bottom\n",
                  Qt::BottomToolBarArea, false},
        PlaceCase{"BackOnTop",
                  [](CMainFrame* f) {
                    // The bar ends at the usual place, yet the file is expected to say "top": a
                    // place the user chose is written even when it equals the default, unlike in
                    // the untouched case.
                    f->DockToolBar(Qt::LeftToolBarArea);
                    f->DockToolBar(Qt::TopToolBarArea);
                  },
                  "top\n", Qt::TopToolBarArea, false},
        PlaceCase{"FloatingAfterTheLeft",
                  [](CMainFrame* f) {
                    // Both facts are kept in one line, the side docked last and then the screen
                    // position, so the expected text is "left 150 300".
                    f->DockToolBar(Qt::LeftToolBarArea);
                    f->FloatToolBar(QPoint(150, 300));
                  },
                  "left 150 300\n", Qt::LeftToolBarArea, true},
        PlaceCase{"Floating",
                  [](CMainFrame* f) {
                    // The bar floats at two places in turn and the last one is what is stored. It
                    // was never docked anywhere else, so the side in front stays "top".
                    f->FloatToolBar(QPoint(40, 40));
                    f->FloatToolBar(QPoint(150, 300));
                  },
                  "top 150 300\n", Qt::TopToolBarArea, true}),
    kt_test::CaseName());

TEST_F(MainFrameTest, APlaceFileThisProgramDidNotWriteGivesTheTop) {
  for (const char* text : {"sideways\n", "", "left x y\n", "\xff\xfe\n"}) {
    // The folder may not exist before the first start, and the file has to be in place before the
    // window is made, since that is when it is read.
    std::filesystem::create_directories(SettingsFolder());
    kt_test::WriteFile(CMainFrame::ToolBarPlacePath(), kt_test::Bytes(text, text + std::strlen(text)));
    StartEmpty();
    // Searching backwards from position 0 tests for a beginning. "left x y" names a good side but
    // no readable position, so the side is taken and the bar stays docked; the other texts give
    // the top.
    const bool expectLeft = std::string(text).rfind("left", 0) == 0;
    EXPECT_EQ(Frame()->toolBarArea(Frame()->GetToolBar()), expectLeft ? Qt::LeftToolBarArea : Qt::TopToolBarArea)
        << text;
    EXPECT_FALSE(Frame()->GetFloatingToolFrame() && Frame()->GetFloatingToolFrame()->isVisible()) << text;
    Stop();
  }
}

// Where the platform reports the window's frame, the limits are outer sizes.
TEST_F(MainFrameTest, SizeLimitsAreOuterSizesWhereTheFrameIsKnown) {
  StartEmpty();
  // What the window manager adds around the client area. The limits are given for the outer
  // window, so this is taken off them: with a frame of 10 by 30, a minimum of 300 by 150 leaves
  // 290 by 120 for the client.
  const QSize frame = Frame()->frameGeometry().size() - Frame()->size();
  if (frame.isEmpty()) GTEST_SKIP() << "this platform reports no window frame";
  EXPECT_EQ(Frame()->frameGeometry().size(), QSize(480, 200));
  EXPECT_EQ(Frame()->minimumSize() + frame, QSize(300, 150));
  EXPECT_EQ(Frame()->maximumHeight() + frame.height(), 200);
  EXPECT_EQ(Frame()->maximumWidth(), QWIDGETSIZE_MAX);
  // resize sets the client size, and Qt holds it to the limits. 100 by 100 is below the minimum
  // both ways, so the outer window comes out at exactly 300 by 150.
  Frame()->resize(100, 100);
  EXPECT_EQ(Frame()->frameGeometry().size(), QSize(300, 150));
  // The width has no upper limit, so 1500 is kept for the client and the frame comes on top. The
  // height of 600 is cut until the outer window is 200 high.
  Frame()->resize(1500, 600);
  EXPECT_EQ(Frame()->frameGeometry().size(), QSize(1500 + frame.width(), 200)) << "any width";
}

// Until a window manager reports the frame (never, without one), the limits hold for the client.
TEST_F(MainFrameTest, SizeLimitsWithoutAReportedFrameHoldForTheClient) {
  StartEmpty();
  // A second main window, built by hand beside the program's own and never shown, so no window
  // manager gets to report a frame for it on any platform.
  CMainFrame frameOnly;
  CKelvane_tezusdiDoc document;
  CCreateContext context;
  context.m_pCurrentDoc = &document;
  context.m_pNewView = std::make_unique<CKelvane_tezusdiView>();
  ASSERT_TRUE(frameOnly.LoadFrame(128, context));
  // The precondition of this test: with no frame known, outer and client size are the same, and
  // the limits can be compared directly.
  ASSERT_EQ(frameOnly.frameGeometry().size(), frameOnly.size()) << "not shown: no frame known";
  EXPECT_EQ(frameOnly.size(), QSize(480, 200));
  EXPECT_EQ(frameOnly.minimumSize(), QSize(300, 150));
  EXPECT_EQ(frameOnly.maximumHeight(), 200);
  EXPECT_EQ(frameOnly.maximumWidth(), QWIDGETSIZE_MAX);
  frameOnly.resize(100, 100);
  EXPECT_EQ(frameOnly.size(), QSize(300, 150));
  // The height is cut from 600 to 200 and the width stays at 1500. With no frame to add, these are
  // the very numbers expected.
  frameOnly.resize(1500, 600);
  EXPECT_EQ(frameOnly.size(), QSize(1500, 200));
}

TEST_F(MainFrameTest, WindowIconHasEveryInstalledSize) {
  StartEmpty();
  const QList<QSize> sizes = Frame()->windowIcon().availableSizes();
  // Asked for one by one, so a missing size is named in the message and extra sizes in the icon do
  // no harm.
  for (int size : kProgramIconSizes) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size << " px";
}

}  // namespace
