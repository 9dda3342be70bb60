// Long copies report each step to the copying thread's progress hooks, which can stop them; work
// runs where the runner puts it; a worker thread's poll points leave signals to the main thread.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/signal_route.h"
#include "support/test_files.h"

using kt_test::Bytes;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

class CopyProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    m_bytes.resize(5 * kMiB + 123);
    for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    kt_test::WriteFile(m_dir / "source", m_bytes);
  }
  // Copies the whole source into a new file; its bytes after the copy, or after it was stopped.
  Bytes Copy() {
    CFile source, target;
    EXPECT_TRUE(source.Open(m_dir / "source", CFile::modeRead));
    EXPECT_TRUE(target.Open(m_dir / "target", CFile::modeCreate | CFile::modeWrite));
    try {
      EXPECT_EQ(target.CopyFrom(source, m_bytes.size()), m_bytes.size());
    } catch (const CFileException& stopped) {
      m_stopReason = stopped.GetReason();
    }
    target.Close();
    return kt_test::ReadFile(m_dir / "target");
  }
  kt_test::TempDir m_dir;
  Bytes m_bytes;
  std::string m_stopReason;
};

TEST_F(CopyProgressTest, EveryStepIsReportedAndTheyAddUpToTheCopy) {
  std::vector<uint64_t> steps;
  {
    CopyProgressScope progress([&](uint64_t bytes) { steps.push_back(bytes); });
    EXPECT_EQ(Copy(), m_bytes);
  }
  ASSERT_GE(steps.size(), 7u);  // the start, then at most 1 MiB a step
  EXPECT_EQ(steps.front(), 0u);
  uint64_t total = 0;
  for (uint64_t step : steps) {
    EXPECT_LE(step, kMiB);
    total += step;
  }
  EXPECT_EQ(total, m_bytes.size());
  // Its scope ended: copies report to nobody.
  const size_t reported = steps.size();
  Copy();
  EXPECT_EQ(steps.size(), reported);
}

TEST_F(CopyProgressTest, AHookThatRaisesStopsTheCopyAtThatStep) {
  uint64_t copied = 0;
  CopyProgressScope progress([&](uint64_t bytes) {
    copied += bytes;
    if (copied >= 2 * kMiB) throw CFileException(std::string(), ECANCELED, "stopped here");
  });
  const Bytes written = Copy();
  EXPECT_EQ(m_stopReason, "stopped here");
  EXPECT_EQ(written.size(), copied);
  EXPECT_LT(written.size(), m_bytes.size());
  EXPECT_EQ(written, kt_test::Slice(m_bytes, 0, written.size()));
}

TEST_F(CopyProgressTest, ScopesNestOuterFirstAndBelongToTheirThread) {
  std::vector<char> order;
  CopyProgressScope outer([&](uint64_t) { order.push_back('o'); });
  {
    CopyProgressScope inner([&](uint64_t) { order.push_back('i'); });
    CFile source, target;
    ASSERT_TRUE(source.Open(m_dir / "source", CFile::modeRead));
    ASSERT_TRUE(target.Open(m_dir / "target", CFile::modeCreate | CFile::modeWrite));
    target.CopyFrom(source, 10);
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 'o');
  EXPECT_EQ(order[1], 'i');
  // A copy on another thread reports to that thread's hooks only.
  order.clear();
  std::thread other([&] { Copy(); });
  other.join();
  EXPECT_TRUE(order.empty());
}

TEST(LongWork, WithoutARunnerWorkRunsInPlaceAndWhatWaitsRunsAtItsEnd) {
  bool ran = false;
  EXPECT_FALSE(RunLongWork(LongWorkKind::Save, 10, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_THROW(RunLongWork(LongWorkKind::Import, 10, [] { throw CFileException("x", EIO); }), CFileException);

  int served = 0;
  RunWhenLongWorkEnds([&] { ++served; });
  EXPECT_EQ(served, 1) << "nothing ran: at once";
  BeginLongWork();
  EXPECT_TRUE(IsLongWorkRunning());
  RunWhenLongWorkEnds([&] { ++served; });
  EXPECT_EQ(served, 1);
  EndLongWork();
  EXPECT_FALSE(IsLongWorkRunning());
  EXPECT_EQ(served, 2);
}

// The poll point of a copy on a worker thread serves nothing: the signal stays for the thread
// that serves them, which runs its action.
TEST(SignalRoute, AWorkerThreadsPollPointLeavesTheSignalToTheServingThread) {
  int served = 0;
  std::thread::id servedOn;
  ASSERT_TRUE(RouteSignal(SIGUSR2, [&](int, int) {
    ++served;
    servedOn = std::this_thread::get_id();
  }));
  PostRoutedSignalForTesting(SIGUSR2, -1);
  int ranOnWorker = -1;
  std::thread worker([&] { ranOnWorker = PollRoutedSignals() + DispatchPendingSignals(); });
  worker.join();
  EXPECT_EQ(ranOnWorker, 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(PollRoutedSignals(), 1);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(servedOn, std::this_thread::get_id());
}

}  // namespace
