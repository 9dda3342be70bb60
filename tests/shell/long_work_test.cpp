// Save and Import in the window run their copy on a thread of their own: the window repaints
// meanwhile, a box with Cancel shows once the work has run for half a second, and Cancel, a close
// of the window or the end of the session stop it leaving every file as it was.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/data_source.h"
#include "framework/file.h"
#include "framework/framework_ids.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"
#include "shell/long_work_runner.h"
#include "shell/quit_signals.h"
#include "shell/view_widget.h"
#include "shell_fixture.h"
#include "support/cli_runner.h"
#include "support/work_data.h"

namespace {

using kt_test::Bytes;
using kt_test::ReadFile;
using Clock = std::chrono::steady_clock;

// About 8 MiB of frames: a save or an import of it takes several copy steps.
Bytes LongStream() { return kt_test::FrameStream(20000, 418); }

QProgressDialog* ProgressBox() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QProgressDialog*>(top)) return box;
  }
  return nullptr;
}

// Counts what a long work shows and paints while it runs.
class Watcher : public QObject {
 public:
  explicit Watcher(QWidget* view) : m_view(view) { qApp->installEventFilter(this); }
  ~Watcher() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) boxShown = Clock::now();
    if (event->type() == QEvent::Paint && watched == m_view && IsLongWorkRunning()) ++paintsDuringWork;
    return false;
  }
  std::optional<Clock::time_point> boxShown;
  int paintsDuringWork = 0;

 private:
  QWidget* m_view;
};

class LongWorkInTheWindow : public kt_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    m_windowThread = std::this_thread::get_id();
    m_source = m_files / "long.mp3";
    m_bytes = LongStream();
    kt_test::WriteFile(m_source, m_bytes);
  }
  void TearDown() override {
    m_timers.reset();  // what has not run yet goes: it refers to the test's own variables
    SetFileFaultHook(nullptr);
    SetStopWorkQuestionHookForTesting(nullptr);
    ShellTest::TearDown();
  }

  // Every copy step of the worker takes stepMs: the work runs for a while.
  void SlowWorker(int stepMs) {
    const std::thread::id windowThread = m_windowThread;
    SetFileFaultHook([windowThread, stepMs](FileOp op, const std::string&) {
      if (op == FileOp::Read && std::this_thread::get_id() != windowThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
      }
      return 0;
    });
  }

  // Runs at ms into the command that follows, on the window's thread.
  void At(int ms, std::function<void()> action) { QTimer::singleShot(ms, m_timers.get(), std::move(action)); }

  // Presses the box's Cancel once it has shown for a moment (looked for every 20 ms); pressed
  // tells when it was.
  void CancelOnceShown(bool& pressed) {
    auto* look = new QTimer(m_timers.get());
    QObject::connect(look, &QTimer::timeout, [this, look, &pressed, shownFor = 0]() mutable {
      if (!ProgressBox() || !ProgressBox()->isVisible()) return;
      if ((shownFor += 20) < 200) return;
      look->stop();
      pressed = PressCancel();
    });
    look->start(20);
  }

  // Presses the Cancel button of the progress box shown now.
  static bool PressCancel() {
    QProgressDialog* box = ProgressBox();
    if (!box || !box->isVisible()) return false;
    auto* button = box->findChild<QPushButton*>();
    if (!button) return false;
    button->click();
    return true;
  }

  void CutSomething() {
    View()->Session().SetSelectionStart(0.25);
    View()->Session().SetSelectionEnd(0.3);
    Frame()->ExecuteCommand(ID_EDIT_CUT);
  }

  kt_test::TempDir m_files;
  std::string m_source;
  Bytes m_bytes;
  std::thread::id m_windowThread;
  std::unique_ptr<QObject> m_timers = std::make_unique<QObject>();
};

TEST_F(LongWorkInTheWindow, ASlowSaveShowsTheBoxAfterItsDelayRepaintsAndCancelLeavesTheTargetAsItWas) {
  ASSERT_EQ(Start({m_source}), 1);
  CutSomething();
  const std::string target = m_files / "target.mp3";
  const Bytes old = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
  kt_test::WriteFile(target, old);
  const std::vector<std::string> before = kt_test::EntriesBesideProgram(m_files.path());
  Watcher watcher(Frame()->GetViewWidget());
  SlowWorker(250);

  bool pressed = false;
  bool visibleEarly = true;
  At(250, [&] {
    visibleEarly = ProgressBox() && ProgressBox()->isVisible();
    Frame()->GetViewWidget()->update();  // an expose while the work runs
  });
  CancelOnceShown(pressed);
  const auto start = Clock::now();
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  const auto ended = Clock::now();

  EXPECT_FALSE(visibleEarly) << "the box showed before its delay";
  ASSERT_TRUE(watcher.boxShown.has_value()) << "no progress box";
  EXPECT_GE(*watcher.boxShown - start, std::chrono::milliseconds(kProgressBoxDelayMs - 50));
  EXPECT_TRUE(pressed);
  EXPECT_GT(watcher.paintsDuringWork, 0) << "the window did not repaint during the work";
  EXPECT_LT(ended - start, std::chrono::milliseconds(8 * 250)) << "Cancel was not seen before the work's end";
  EXPECT_EQ(ReadFile(target), old);
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_files.path()), before) << "a stray file";
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_FALSE(IsLongWorkRunning());
  EXPECT_NE(Frame()->GetActiveView()->GetDocument()->GetPathName(), target);
}

// The same code runs, only on another thread: the target gets exactly what the working set's own
// save writes.
TEST_F(LongWorkInTheWindow, ASlowSaveLeftToRunWritesWhatTheSaveWritesInPlace) {
  ASSERT_EQ(Start({m_source}), 1);
  CutSomething();
  const std::string inPlace = m_files / "in-place.mp3";
  ASSERT_EQ(View()->Session().Work().Save(inPlace), 1);
  const std::string target = m_files / "target.mp3";
  Watcher watcher(Frame()->GetViewWidget());
  SlowWorker(120);
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);

  EXPECT_TRUE(watcher.boxShown.has_value());
  EXPECT_EQ(ReadFile(target), ReadFile(inPlace));
  EXPECT_EQ(Frame()->GetActiveView()->GetDocument()->GetPathName(), target);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(ProgressBox() && ProgressBox()->isVisible());
}

// Before the box shows, the window takes no input either: a drag over the timeline and the key of
// Cut during the work change nothing the worker reads.
TEST_F(LongWorkInTheWindow, TheWindowTakesNoInputDuringTheWork) {
  ASSERT_EQ(Start({m_source}), 1);
  CKelvane_tezusdiView* view = View();
  view->Session().SetSelectionStart(0.1);
  view->Session().SetSelectionEnd(0.2);
  const Bytes data = kt_test::DataBytesOf(view->Session().Work());
  const std::string target = m_files / "target.mp3";
  SlowWorker(150);
  bool sent = false;
  At(200, [&] {
    QWidget* widget = Frame()->GetViewWidget();
    const int w = widget->width();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(w / 4, 10), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(w, 20), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(w, 20), Qt::LeftButton, Qt::NoButton);
    QKeyEvent cut(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, QStringLiteral("x"));
    QApplication::sendEvent(Frame(), &cut);
    sent = IsLongWorkRunning();
  });
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);

  EXPECT_TRUE(sent);
  EXPECT_FALSE(view->IsDragging());
  EXPECT_DOUBLE_EQ(view->Session().SelectionStart(), 0.1);
  EXPECT_DOUBLE_EQ(view->Session().SelectionEnd(), 0.2);
  EXPECT_EQ(kt_test::DataBytesOf(view->Session().Work()), data);
  EXPECT_EQ(ReadFile(target), m_bytes);
}

TEST_F(LongWorkInTheWindow, ShortWorkShowsNoBox) {
  const std::string small = m_files / "small.mp3";
  const Bytes bytes = kt_test::FrameStream(60, 418);
  kt_test::WriteFile(small, bytes);
  ASSERT_EQ(Start({small}), 1);
  Watcher watcher(Frame()->GetViewWidget());
  const std::string target = m_files / "target.mp3";
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  EXPECT_FALSE(watcher.boxShown.has_value());
  EXPECT_EQ(ReadFile(target), bytes);
}

TEST_F(LongWorkInTheWindow, CancelOfASlowImportLeavesTheDataAsItWasAndNoCopy) {
  ASSERT_EQ(Start({m_source}), 1);
  CMpegWorkFile& work = View()->Session().Work();
  const Bytes dataBefore = kt_test::DataBytesOf(work);
  const uint32_t lengthBefore = work.m_dataLength;
  const std::vector<std::string> workingBefore = m_programDir.Entries();
  const std::string imported = m_files / "imported.mp3";
  kt_test::WriteFile(imported, LongStream());
  Watcher watcher(Frame()->GetViewWidget());
  SlowWorker(250);

  bool pressed = false;
  CancelOnceShown(pressed);
  m_dialogAnswers.push_back(imported);
  View()->Session().Select(0.5, 0.5);
  Frame()->ExecuteCommand(ID_IMPORT);

  ASSERT_TRUE(watcher.boxShown.has_value());
  EXPECT_TRUE(pressed);
  EXPECT_EQ(kt_test::DataBytesOf(work), dataBefore);
  EXPECT_EQ(work.m_dataLength, lengthBefore);
  EXPECT_EQ(m_programDir.Entries(), workingBefore) << "the part-made copy stayed";
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// Closing the window during the work asks first: No lets the work end and the window stay; Yes
// stops it, and the window closes once it has stopped.
TEST_F(LongWorkInTheWindow, ClosingTheWindowDuringTheWorkAsksToStopItFirst) {
  ASSERT_EQ(Start({m_source}), 1);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "yes" : "no");
    const std::string target = m_files / (stop ? "stopped.mp3" : "saved.mp3");
    int asked = 0;
    SetStopWorkQuestionHookForTesting([&](LongWorkKind kind) {
      ++asked;
      EXPECT_EQ(kind, LongWorkKind::Save);
      return stop;
    });
    SlowWorker(250);
    At(200, [&] { Frame()->close(); });
    m_dialogAnswers.push_back(target);
    Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(kt_test::FileExists(target), !stop);
    if (!stop) {
      EXPECT_EQ(ReadFile(target), m_bytes);
    }
    QApplication::processEvents();
    EXPECT_EQ(Frame()->isVisible(), !stop);
  }
}

// A modified document: the question to stop the work comes first, the question to save its
// changes only once the work has stopped; a save left to run leaves nothing to ask.
TEST_F(LongWorkInTheWindow, ClosingAModifiedDocumentDuringTheSaveAsksToStopItThenToSave) {
  ASSERT_EQ(Start({m_source}), 1);
  CDocument* document = Frame()->GetActiveView()->GetDocument();
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "yes" : "no");
    CutSomething();
    ASSERT_TRUE(document->IsModified());
    const std::string target = m_files / (stop ? "stopped.mp3" : "saved.mp3");
    int asked = 0;
    size_t questionsBefore = 99;
    SetStopWorkQuestionHookForTesting([&](LongWorkKind) {
      ++asked;
      questionsBefore = m_questions.size();
      return stop;
    });
    m_questions.clear();
    m_questionAnswers = {IDCANCEL};  // asked to save the changes: the window stays
    SlowWorker(250);
    At(200, [&] { Frame()->close(); });
    m_dialogAnswers.push_back(target);
    Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
    SetFileFaultHook(nullptr);
    QApplication::processEvents();  // the close that waited for the work's end

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(questionsBefore, 0u) << "asked to save before being asked to stop the save";
    EXPECT_EQ(kt_test::FileExists(target), !stop);
    if (stop) {
      EXPECT_EQ(m_questions, std::vector<std::string>{"long.mp3 への変更を保存しますか?"});
      EXPECT_TRUE(document->IsModified());
    } else {
      EXPECT_TRUE(m_questions.empty()) << m_questions.front();
      EXPECT_FALSE(document->IsModified());
    }
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  }
}

// The session manager as the modified document's tests play it.
class StandInSession : public SessionEnd {
 public:
  bool AllowsInteraction() override { return true; }
  void Release() override { ++released; }
  void Cancel() override { ++cancelled; }
  int released = 0;
  int cancelled = 0;
};

// The session manager's request to save before the session ends, during a save of a modified
// document: nothing is asked (a Yes could not save now) and the end waits for another request;
// the save goes on, whole.
TEST_F(LongWorkInTheWindow, TheSessionsEndDuringTheWorkIsCancelledAndTheWorkGoesOn) {
  ASSERT_EQ(Start({m_source}), 1);
  CutSomething();
  CDocument* document = Frame()->GetActiveView()->GetDocument();
  ASSERT_TRUE(document->IsModified());
  int asked = 0;
  SetStopWorkQuestionHookForTesting([&](LongWorkKind) { return ++asked, true; });
  StandInSession session;
  bool during = false;
  SlowWorker(150);
  At(200, [&] {
    during = IsLongWorkRunning();
    m_app->OnCommitDataRequest(session);
  });
  const std::string target = m_files / "target.mp3";
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  SetFileFaultHook(nullptr);

  EXPECT_TRUE(during);
  EXPECT_EQ(session.cancelled, 1);
  EXPECT_EQ(session.released, 1);
  EXPECT_TRUE(m_questions.empty()) << m_questions.front();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(kt_test::FileExists(target));
  EXPECT_FALSE(document->IsModified());
  // Asked again once the work is done: an unmodified document lets it end.
  StandInSession again;
  m_app->OnCommitDataRequest(again);
  EXPECT_EQ(again.cancelled, 0);
}

// The end of the session during the work: a termination signal, or the application told to quit
// (as the session manager's end of the session does). The work stops, is waited for, and the run
// ends; the sweep then leaves no working file and the target is as it was.
struct EndOfSession {
  const char* name;
  void (*end)();
};

class SessionEndDuringTheWork : public LongWorkInTheWindow, public testing::WithParamInterface<EndOfSession> {};

TEST_P(SessionEndDuringTheWork, StopsTheWorkWaitsForItAndTheRunEnds) {
  QuitOnTerminationSignals();
  ASSERT_EQ(Start({m_source}), 1);
  CutSomething();
  const std::string target = m_files / "target.mp3";
  const Bytes old = {'k', 'e', 'e', 'p'};
  kt_test::WriteFile(target, old);
  const std::vector<std::string> before = kt_test::EntriesBesideProgram(m_files.path());
  SlowWorker(150);
  bool workRan = false;
  At(0, [&] {
    m_dialogAnswers.push_back(target);
    Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  });
  At(400, [&] {
    workRan = IsLongWorkRunning();
    GetParam().end();
  });
  EXPECT_EQ(RunEventLoop(20000), 0) << "the run did not end";
  EXPECT_TRUE(workRan);
  EXPECT_FALSE(IsLongWorkRunning());
  Stop();
  EXPECT_EQ(ReadFile(target), old);
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_files.path()), before);
  EXPECT_TRUE(m_programDir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndDuringTheWork,
                         testing::Values(EndOfSession{"termination_signal", [] { ::raise(SIGTERM); }},
                                         EndOfSession{"application_quit", [] { QCoreApplication::quit(); }}),
                         [](const testing::TestParamInfo<EndOfSession>& end) { return std::string(end.param.name); });

// A lease break served during the save: the worker learns of it and the save refuses with the
// reason; the break's copy is made once the work has ended, and the data stays whole.
TEST_F(LongWorkInTheWindow, ALeaseBreakDuringTheSaveRefusesItAndIsServedAfterwards) {
  QuitOnTerminationSignals();  // the loop serves routed signals
  ASSERT_EQ(Start({m_source}), 1);
  CMpegWorkFile& work = View()->Session().Work();
  if (!work.IsDataSourceRange()) GTEST_SKIP() << "no lease on this file system";
  const std::string target = m_files / "target.mp3";
  const Bytes old = {'o', 'l', 'd'};
  kt_test::WriteFile(target, old);
  SlowWorker(100);
  bool postedDuringWork = false;
  bool servedDuringWork = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (IsLongWorkRunning() && !work.IsDataSourceRange()) servedDuringWork = true;
  });
  look.start(5);
  At(300, [&] { postedDuringWork = IsLongWorkRunning() && SourceLease::PostLeaseBreaksForTesting() == 1; });
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  look.stop();

  EXPECT_TRUE(postedDuringWork);
  EXPECT_FALSE(servedDuringWork) << "the break was served while the worker read the source";
  EXPECT_EQ(ReadFile(target), old);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes.front().find(ReasonText(reason::kSourceWantedDuringSave)), std::string::npos) << m_boxes.front();
  EXPECT_FALSE(work.IsDataSourceRange());
  EXPECT_FALSE(work.DataMayBeDamaged());
  EXPECT_EQ(kt_test::DataBytesOf(work), m_bytes);
}

}  // namespace
