// A lease break reaches the window through its event loop: another process truncating the open
// file waits until the window has copied the data, and what the window holds stays whole. A
// termination served before the loop runs still ends it.
#include <QApplication>
#include <QTimer>

#include <csignal>

#include "engine/mpeg_work_file.h"
#include "framework/signal_route.h"
#include "shell/quit_signals.h"
#include "shell_fixture.h"
#include "support/work_data.h"

namespace {

using kt_test::Bytes;
using kt_test::ReadFile;

class LeaseBreakInTheWindow : public kt_test::ShellTest {
 protected:
  kt_test::TempDir m_files;
};

TEST_F(LeaseBreakInTheWindow, ATruncatingWriterWaitsForTheCopyAndTheWindowKeepsTheData) {
  const std::string sample = Sample();
  if (sample.empty()) GTEST_SKIP() << "lame is missing";
  const std::string file = m_files / "tone.mp3";
  const Bytes bytes = ReadFile(sample);
  kt_test::WriteFile(file, bytes);
  QuitOnTerminationSignals();  // as the program's main does: the loop serves routed signals
  ASSERT_EQ(Start({file}), 1);
  CMpegWorkFile& work = View()->Session().Work();
  ASSERT_TRUE(work.IsDataSourceRange());

  const int status = kt_test::RunOtherProcessServing(": > '" + file + "'", [] {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  });
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(file).empty()) << "the writer went on";
  EXPECT_FALSE(work.IsDataSourceRange());
  EXPECT_FALSE(work.DataMayBeDamaged());
  EXPECT_EQ(kt_test::Concat({ReadFile(work.m_headPath), kt_test::DataBytesOf(work), ReadFile(work.m_tailPath)}), bytes);
  EXPECT_TRUE(m_boxes.empty());
}

// A long read of the start-up open polls for signals before the event loop runs: a SIGTERM
// served there must still end the loop when it starts, or the program would run on untold.
TEST_F(LeaseBreakInTheWindow, ATerminationServedBeforeTheLoopRunsEndsItOnceItStarts) {
  QuitOnTerminationSignals();
  PostRoutedSignalForTesting(SIGTERM, -1);
  ASSERT_EQ(PollRoutedSignals(), 1);
  bool timedOut = false;
  // Dropped with the test: left pending, it would end a later test's loop.
  QObject timeoutOwner;
  QTimer::singleShot(5000, &timeoutOwner, [&] {
    timedOut = true;
    QCoreApplication::exit(2);
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
}

}  // namespace
