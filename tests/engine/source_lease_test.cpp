// The lease owner on its own: a break is served where the readers ask for it (on the thread that
// routes signals, never another), every view then reads the copy, and a lease that goes forgets
// itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/source_lease.h"
#include "framework/file.h"
#include "framework/signal_route.h"
#include "support/outcomes.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::ReadFile;

namespace {

class SourceLeaseTest : public testing::Test {
 protected:
  SourceLeaseTest() { kt_test::WriteFile(m_path, m_bytes); }
  ~SourceLeaseTest() override { WaitForRoutedSignals(0); }  // nothing left for the next test
  // A break's copy made as copy.bin in the folder.
  SourceLease::CopyFileMaker CopyIntoFolder() {
    return [this](CFile& copy) {
      CFileException why;
      return CreateHeldFile(m_folder / "copy.bin", copy, &why) ? Outcome() : Outcome(Failure(why));
    };
  }
  // Opens the file under a lease whose range is bytes 100 … 100 + 1000 − 1, copied into copy.bin.
  void UseRange(SourceLease& lease) {
    ASSERT_TRUE(kt_test::Done(lease.Open(m_path)));
    ASSERT_TRUE(lease.IsLeased()) << "no lease on a file of our own";
    lease.Use(100, 1000, CopyIntoFolder());
  }
  Bytes ReadAll(const CFilePieces& pieces) {
    CFile view;
    EXPECT_TRUE(view.OpenPieces(pieces, m_path));
    Bytes bytes(static_cast<size_t>(view.GetLength()));
    bytes.resize(view.Read(bytes.data(), bytes.size()));
    return bytes;
  }

  kt_test::TempDir m_folder;
  const std::string m_path = m_folder / "leased.mp3";
  const Bytes m_bytes = kt_test::FrameStream(10, 418);
  const Bytes m_range = kt_test::Slice(m_bytes, 100, 1100);
};

TEST_F(SourceLeaseTest, ABreakAskedForOnAnotherThreadWaitsForTheServingThread) {
  SourceLease lease;
  UseRange(lease);
  const CFilePieces pieces = lease.Pieces();
  ASSERT_EQ(SourceLease::PostLeaseBreaksForTesting(), 1);
  std::thread worker([] { SourceLease::ServePendingBreaks(); });
  worker.join();
  EXPECT_TRUE(lease.IsInUse()) << "served on a thread that may be reading the file";
  SourceLease::ServePendingBreaks();
  EXPECT_FALSE(lease.IsInUse());
  EXPECT_FALSE(lease.MayBeDamaged());
  EXPECT_EQ(ReadFile(m_folder / "copy.bin"), m_range);
  // The views read the copy at the same positions, whatever the file holds now.
  kt_test::WriteFile(m_path, Bytes(m_bytes.size(), 0x11));
  EXPECT_EQ(ReadAll(pieces), m_range);
  CFile writer;
  EXPECT_TRUE(writer.Open(m_path, CFile::modeWrite)) << "let go";
}

TEST_F(SourceLeaseTest, AReadServesABreakOnlyUnderAWatch) {
  SourceLease lease;
  UseRange(lease);
  const CFilePieces pieces = lease.Pieces();
  ASSERT_EQ(SourceLease::PostLeaseBreaksForTesting(), 1);
  EXPECT_EQ(ReadAll(pieces), m_range);
  EXPECT_TRUE(lease.IsInUse()) << "the file object served a break by itself";
  {
    const LeaseWatch watch;
    EXPECT_EQ(ReadAll(pieces), m_range);
  }
  EXPECT_FALSE(lease.IsInUse());
  EXPECT_EQ(ReadFile(m_folder / "copy.bin"), m_range);
}

TEST_F(SourceLeaseTest, ABreakBeforeTheRangeIsKnownIsServedWithIt) {
  SourceLease lease;
  ASSERT_TRUE(kt_test::Done(lease.Open(m_path)));
  ASSERT_TRUE(lease.IsLeased());
  ASSERT_EQ(SourceLease::BreakLeasesForTesting(), 1);
  EXPECT_TRUE(lease.IsLeased()) << "nothing to copy yet: the writer waits";
  lease.Use(100, 1000, CopyIntoFolder());
  EXPECT_FALSE(lease.IsInUse());
  EXPECT_EQ(ReadFile(m_folder / "copy.bin"), m_range);
}

TEST_F(SourceLeaseTest, ALeaseThatGoesForgetsItself) {
  {
    SourceLease lease;
    UseRange(lease);
    EXPECT_EQ(SourceLease::PostLeaseBreaksForTesting(), 1);
    WaitForRoutedSignals(0);  // the break goes with the lease: nothing served later
  }
  EXPECT_EQ(SourceLease::PostLeaseBreaksForTesting(), 0);
}

// An import's lease is taken through an open of its own of the very file open, not of its name.
TEST_F(SourceLeaseTest, ALeaseOnAnOpenFileIsTakenOnThatFileOnly) {
  CFile imported;
  ASSERT_TRUE(imported.Open(m_path, CFile::modeRead));
  {
    SourceLease lease;
    ASSERT_TRUE(lease.TakeOn(imported));
    EXPECT_TRUE(lease.IsLeased());
    imported.Close();
    CFile writer;
    EXPECT_FALSE(writer.Open(m_path, CFile::modeWrite)) << "a writer waits for the lease";
  }
  CFile writer;
  EXPECT_TRUE(writer.Open(m_path, CFile::modeWrite)) << "let go with the lease";
  writer.Close();
  ASSERT_TRUE(imported.Open(m_path, CFile::modeRead));
  // Another file at the name since the open: the lease is on the file the import read, and the
  // new file at the name is not held up.
  kt_test::WriteFile(m_folder / "other.mp3", m_bytes);
  ASSERT_EQ(std::rename((m_folder / "other.mp3").c_str(), m_path.c_str()), 0);
  SourceLease lease;
  ASSERT_TRUE(lease.TakeOn(imported));
  EXPECT_TRUE(lease.IsLeased());
  EXPECT_TRUE(writer.Open(m_path, CFile::modeWrite)) << "the file now at the name is another";
  writer.Close();
}

}  // namespace
