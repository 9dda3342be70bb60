#include "shell/long_work_runner.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "framework/file.h"
#include "framework/message_catalogue.h"
#include "res/progress_texts.h"
#include "res/strings.h"
#include "shell/window_manager_close.h"

namespace {

std::function<bool(LongWorkKind)>& StopWorkQuestionHook() {
  static std::function<bool(LongWorkKind)> hook;
  return hook;
}

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The progress box counts KiB: its values are ints, the bytes may pass 2 GiB.
int KiB(uint64_t bytes) { return static_cast<int>(bytes / 1024); }

// What the window's thread and the worker share.
struct WorkState {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> copied{0};
};

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      return true;
    default:
      return false;
  }
}

// The widget an event is for: the widget itself, or the window widget of a window.
QWidget* WidgetOf(QObject* object) {
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget;
  if (auto* window = qobject_cast<QWindow*>(object)) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() == window) return top;
    }
  }
  return nullptr;
}

QMainWindow* MainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<QMainWindow*>(top); window && window->isVisible()) return window;
  }
  return nullptr;
}

bool AskToStop(LongWorkKind kind, QWidget* parent) {
  if (StopWorkQuestionHook()) return StopWorkQuestionHook()(kind);
  QMessageBox box(QMessageBox::Question, Text(kt_res::kAppTitle),
                  Text(kind == LongWorkKind::Save ? kt_res::kCancelSaveQuestion : kt_res::kCancelImportQuestion),
                  QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(Text(kt_res::kYes), QMessageBox::YesRole);
  box.setDefaultButton(box.addButton(Text(kt_res::kNo), QMessageBox::NoRole));
  box.exec();
  return box.clickedButton() == yes;
}

// While the work runs: the window takes no input (the progress box and the question take
// theirs), a close of the window asks to stop the work first, and the end of the session stops
// it at once.
class WorkGuard : public QObject {
 public:
  WorkGuard(LongWorkKind kind, WorkState& state, QProgressDialog& box) : m_kind(kind), m_state(state), m_box(box) {
    qApp->installEventFilter(this);
  }
  ~WorkGuard() override {
    qApp->removeEventFilter(this);
    if (m_arrow) QApplication::restoreOverrideCursor();
  }
  // The window whose close waited for the work's end.
  QWidget* CloseAfterWork() const { return m_closeAfterWork; }

  // A close of window asked for during the work: stop the work first?
  void AskBeforeClose(QWidget* window) {
    if (m_asking || m_quitting) return;
    m_asking = true;
    if (AskToStop(m_kind, window)) {
      m_state.stop = true;
      m_closeAfterWork = window;
    }
    m_asking = false;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Quit) {
      // The session ends (a termination signal, the session manager): the work stops, unasked.
      m_quitting = true;
      m_state.stop = true;
      return false;
    }
    if (type == QEvent::Show && watched == &m_box && !m_arrow) {
      // The box asks for a click: the pointer over it is the arrow, not the wait cursor.
      QApplication::setOverrideCursor(Qt::ArrowCursor);
      m_arrow = true;
      return false;
    }
    if (type == QEvent::Close && qobject_cast<QMainWindow*>(watched) && !m_quitting) {
      event->ignore();
      AskBeforeClose(static_cast<QWidget*>(watched));
      return true;
    }
    if (IsUserInput(type)) {
      // Only the boxes take input: the rest, the menus' and buttons' actions (a key's shortcut
      // goes to its action, no widget) included, would run a command now.
      QWidget* widget = WidgetOf(watched);
      if (!widget || !qobject_cast<QDialog*>(widget->window())) return true;
    }
    return false;
  }

 private:
  LongWorkKind m_kind;
  WorkState& m_state;
  QProgressDialog& m_box;
  bool m_quitting = false;
  bool m_asking = false;
  bool m_arrow = false;
  QPointer<QWidget> m_closeAfterWork;
};

// The window manager's close of the main window (WM_DELETE_WINDOW), which Qt drops while the
// modal progress box shows: it asks all the same.
class WindowManagerCloses : public QAbstractNativeEventFilter {
 public:
  explicit WindowManagerCloses(WorkGuard& guard) : m_guard(guard) { qApp->installNativeEventFilter(this); }
  ~WindowManagerCloses() override { qApp->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    unsigned long closed = 0;
    if (!IsWindowManagerClose(eventType, message, closed)) return false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!qobject_cast<QMainWindow*>(top) || !top->windowHandle() || top->winId() != closed) continue;
      // Not from inside the platform's event handling: the question runs a loop of its own. Work
      // that ended meanwhile lets the close go on.
      QPointer<QWidget> window = top;
      QPointer<WorkGuard> guard = &m_guard;
      QTimer::singleShot(0, top, [window, guard] {
        if (guard) {
          guard->AskBeforeClose(window);
        } else {
          window->close();
        }
      });
      return true;
    }
    return false;
  }

 private:
  WorkGuard& m_guard;
};

}  // namespace

void SetStopWorkQuestionHookForTesting(std::function<bool(LongWorkKind)> hook) {
  StopWorkQuestionHook() = std::move(hook);
}

bool QtLongWorkRunner::Run(LongWorkKind kind, uint64_t totalBytes, const std::function<void()>& work) {
  // One at a time: work asked for while one runs (from a box's loop) is refused as stopped.
  if (IsLongWorkRunning()) return true;
  WorkState state;
  QProgressDialog box(Text(kind == LongWorkKind::Save ? kt_res::kSavingLabel : kt_res::kImportingLabel),
                      Text(kt_res::kProgressCancel), 0, std::max(1, KiB(totalBytes)), MainWindow());
  box.setWindowTitle(Text(kt_res::kAppTitle));
  box.setWindowModality(Qt::ApplicationModal);
  box.setAutoReset(false);
  box.setAutoClose(false);
  box.setMinimumDuration(kProgressBoxDelayMs);
  QObject::connect(&box, &QProgressDialog::canceled, [&state] { state.stop = true; });
  box.setValue(0);  // the delay starts here
  QPointer<QWidget> closeAfterWork;
  std::exception_ptr failure;
  {
    WorkGuard guard(kind, state, box);
    WindowManagerCloses windowManagerCloses(guard);
    QEventLoop loop;
    BeginLongWork();
    std::thread worker([&] {
      try {
        auto posted = std::chrono::steady_clock::now();
        CopyProgressScope progress([&](uint64_t bytesCopied) {
          if (state.stop) throw CFileException(std::string(), ECANCELED, reason::kCancelled);
          state.copied += bytesCopied;
          const auto now = std::chrono::steady_clock::now();
          if (now - posted < std::chrono::milliseconds(kProgressUpdateMs)) return;
          posted = now;
          const int value = KiB(state.copied);
          // Not before the box shows: its own estimate would show it before the delay.
          QMetaObject::invokeMethod(&box, [&box, value] {
            if (box.isVisible()) box.setValue(value);
          }, Qt::QueuedConnection);
        });
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      state.done = true;
      QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop ended before the work (the application quits): the work stops and is waited for.
    if (!state.done) state.stop = true;
    worker.join();
    box.hide();
    EndLongWork();
    closeAfterWork = guard.CloseAfterWork();
  }
  // The close the user asked for goes on once the work has stopped.
  if (closeAfterWork) QTimer::singleShot(0, closeAfterWork, [closeAfterWork] { closeAfterWork->close(); });
  const bool stopped = state.stop;
  if (failure && !stopped) std::rethrow_exception(failure);
  return stopped;
}
