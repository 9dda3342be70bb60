// A save's writing may run on another thread: it reads only the parts taken from the working set,
// and a lease break that comes meanwhile is marked for it (it stops the save) and served once the
// work has ended.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/replace_file.h"
#include "framework/signal_route.h"
#include "support/length_headers.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::ReadFile;

namespace {

class SavePartsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_bytes = kt_test::Concat({kt_test::Id3v2Tag(40), kt_test::FrameStream(3000, 418),
                               kt_test::Id3v1Tag("Title", "Artist", "Album", "2001", "Comment", 8)});
    m_source = m_dir / "song.mp3";
    kt_test::WriteFile(m_source, m_bytes);
  }
  // WriteSaveParts on a thread of its own, as the window runs it, into a new file that replaces path.
  Outcome WriteOnAnotherThread(const CMpegWorkFile::SaveParts& parts, const std::string& path) {
    Outcome written = Failure("not run");
    std::thread worker([&] {
      written = ReplaceFile(path, [&](CFile& target) { return CMpegWorkFile::WriteSaveParts(parts, target); });
    });
    worker.join();
    return written;
  }
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
  Bytes m_bytes;
  std::string m_source;
  CMpegWorkFile m_work;
};

TEST_F(SavePartsTest, WrittenOnAnotherThreadTheyAreWhatSaveWrites) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  CMpegWorkFile::SaveParts parts;
  ASSERT_TRUE(kt_test::Done(m_work.TakeSaveParts(parts)));
  const Outcome written = WriteOnAnotherThread(parts, m_dir / "out.mp3");
  EXPECT_TRUE(kt_test::Done(written));
  EXPECT_TRUE(kt_test::Done(m_work.EndSave(written)));
  EXPECT_EQ(ReadFile(m_dir / "out.mp3"), m_bytes);
}

TEST_F(SavePartsTest, ABreakDuringLongWorkStopsTheSaveAndIsServedOnceTheWorkEnded) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  if (!m_work.IsDataSourceRange()) GTEST_SKIP() << "no lease on this file system";
  CMpegWorkFile::SaveParts parts;
  ASSERT_TRUE(kt_test::Done(m_work.TakeSaveParts(parts)));

  BeginLongWork();
  EXPECT_EQ(SourceLease::PostLeaseBreaksForTesting(), 1);
  EXPECT_EQ(DispatchPendingSignals(), 1);
  EXPECT_TRUE(m_work.IsDataSourceRange()) << "copied while the work may read the source";
  const Outcome written = WriteOnAnotherThread(parts, m_dir / "out.mp3");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.Why().Reason(), reason::kSourceWantedDuringSave);
  EndLongWork();

  EXPECT_FALSE(m_work.IsDataSourceRange());
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(kt_test::DataBytesOf(m_work), kt_test::Slice(m_bytes, 50, 50 + 3000 * 418));
  ASSERT_TRUE(kt_test::Done(kt_test::Saved(m_work, m_dir / "again.mp3")));
  EXPECT_EQ(ReadFile(m_dir / "again.mp3"), m_bytes);
  // Let go: a writer opens at once.
  CFile writer;
  EXPECT_TRUE(writer.Open(m_source, CFile::modeWrite));
}

// A small import lies in the store of imports, which knows its frames: the parts carry what the
// header frame's padding is looked up in, so the writing tells the imported file's padding even
// once the store is gone from the working set.
TEST_F(SavePartsTest, ThePartsOfDataEndingInASmallImportKeepItsPaddingAfterTheStoreWent) {
  const std::string source = kt_test::LameMp3({"-b", "128"}, 44100, 2.0);
  const std::string imported = kt_test::LameMp3({"-b", "128"}, 44100, 1.3);
  if (source.empty() || imported.empty()) GTEST_SKIP() << "lame missing";
  const uint32_t importedPadding = kt_test::HeaderOf(ReadFile(imported)).encoderPadding;
  ASSERT_NE(kt_test::HeaderOf(ReadFile(source)).encoderPadding, importedPadding) << "paddings to tell apart";
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, source)));
  const uint32_t sourceLength = m_work.m_dataLength;
  ASSERT_TRUE(kt_test::Done(kt_test::ImportFramesAt(m_work, imported, sourceLength)));

  CMpegWorkFile::SaveParts whileStored, afterwards;
  ASSERT_TRUE(kt_test::Done(m_work.TakeSaveParts(whileStored)));
  ASSERT_TRUE(kt_test::Done(m_work.TakeSaveParts(afterwards)));
  ASSERT_TRUE(kt_test::Done(WriteOnAnotherThread(whileStored, m_dir / "stored.mp3")));
  EXPECT_EQ(kt_test::HeaderOf(ReadFile(m_dir / "stored.mp3")).encoderPadding, importedPadding);

  // Taking the import out again lets go of the store nothing reads any more.
  m_work.RemoveData(sourceLength, m_work.m_dataLength);
  ASSERT_EQ(m_work.DataFileCount(), 1u);
  ASSERT_TRUE(kt_test::Done(WriteOnAnotherThread(afterwards, m_dir / "after.mp3")));
  EXPECT_EQ(ReadFile(m_dir / "after.mp3"), ReadFile(m_dir / "stored.mp3"));
}

}  // namespace
