// Every I/O call of Open and of Save, made to fail in turn as the system would: the operation
// ends with its files closed and says why, never reports a failure as success, leaves the
// source and the working files as they were, and the next call without the fault works.
#include <gtest/gtest.h>

#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "support/io_faults.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::DataBytesOf;
using kt_test::ReadFile;

namespace {

const Bytes kHead = kt_test::Id3v2Tag(40);
const Bytes kData = kt_test::FrameStream(6, 200);
const Bytes kTail = kt_test::Id3v1Tag("title", "artist", "album", "2001", "comment", 9);
const Bytes kSource = Concat({kHead, kData, kTail});

class EngineFaults : public testing::Test {
 protected:
  void SetUp() override { kt_test::WriteFile(m_sourcePath, kSource); }
  void TearDown() override { SetFileFaultHook(nullptr); }
  // The count of I/O calls of a clean run of operation.
  template <typename Operation>
  int CleanCalls(Operation operation) {
    kt_test::IoFaultScope counter;
    operation();
    return counter.Calls();
  }
  kt_test::TempDir m_files;
  kt_test::ProgramDirScope m_program;
  std::string m_sourcePath = m_files / "source.mp3";
};

TEST_F(EngineFaults, OpenFailsWholeOrSucceedsWhole) {
  const int calls = CleanCalls([&] {
    CMpegWorkFile work;
    ASSERT_EQ(work.Open(m_sourcePath), 1);
  });
  ASSERT_GT(calls, 0);
  std::printf("[ io points ] open: %d\n", calls);
  for (int n = 1; n <= calls; ++n) {
    CMpegWorkFile work;
    const int descriptors = kt_test::OpenDescriptorCount();
    int result = -1;
    Failure failure;
    std::string fault;
    {
      kt_test::IoFaultScope injector(n);
      EXPECT_NO_THROW(result = work.Open(m_sourcePath, &failure));
      fault = injector.Describe();
    }
    SCOPED_TRACE(fault);
    EXPECT_EQ(kt_test::OpenDescriptorCount(), descriptors) << "a file stayed open";
    EXPECT_EQ(ReadFile(m_sourcePath), kSource) << "the source changed";
    if (result == 1) {
      EXPECT_EQ(ReadFile(work.m_headPath), kHead);
      EXPECT_EQ(DataBytesOf(work), kData);
      EXPECT_EQ(ReadFile(work.m_tailPath), kTail);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(work.m_displayName.empty()) << "a failed open left a file loaded";
      EXPECT_FALSE(failure.Reason().empty()) << "a failed open gave no reason";
    }
    // The next open, without the fault, works.
    ASSERT_TRUE(kt_test::Done(kt_test::Opened(work, m_sourcePath)));
    EXPECT_EQ(DataBytesOf(work), kData);
  }
}

TEST_F(EngineFaults, SaveNeverReportsAnIncompleteTargetAsSaved) {
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(m_sourcePath), 1);
  const std::string target = m_files / "target.mp3";
  const int calls = CleanCalls([&] { ASSERT_EQ(work.Save(target), 1); });
  ASSERT_GT(calls, 0);
  std::printf("[ io points ] save: %d\n", calls);
  for (int n = 1; n <= calls; ++n) {
    kt_test::WriteFile(target, Bytes(300, 0x33));
    const int descriptors = kt_test::OpenDescriptorCount();
    int result = -1;
    bool raised = false;
    Failure failure;
    std::string fault;
    {
      kt_test::IoFaultScope injector(n);
      try {
        result = work.Save(target, nullptr, &failure);
      } catch (const CFileException&) {
        raised = true;
      }
      fault = injector.Describe();
    }
    SCOPED_TRACE(fault);
    EXPECT_EQ(kt_test::OpenDescriptorCount(), descriptors) << "a file stayed open";
    EXPECT_TRUE(raised || result == 0 || result == 1);
    if (result == 1) {
      EXPECT_EQ(ReadFile(target), kSource) << "Save said it saved an incomplete target";
    } else if (!raised) {
      EXPECT_FALSE(failure.Reason().empty()) << "a failed save gave no reason";
    }
    EXPECT_EQ(ReadFile(work.m_headPath), kHead);
    EXPECT_EQ(DataBytesOf(work), kData);
    EXPECT_EQ(ReadFile(work.m_tailPath), kTail);
    ASSERT_TRUE(kt_test::Done(kt_test::Saved(work, target)));
    EXPECT_EQ(ReadFile(target), kSource);
  }
}

// A head or tail file that cannot be opened fails the save instead of leaving its bytes out.
TEST_F(EngineFaults, SaveFailsOnAHeadOrTailThatDoesNotOpen) {
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(m_sourcePath), 1);
  const std::string target = m_files / "target.mp3";
  for (const std::string* piece : {&work.m_headPath, &work.m_tailPath}) {
    SCOPED_TRACE(*piece);
    const std::string path = *piece;
    SetFileFaultHook([path](FileOp op, const std::string& p) { return op == FileOp::Open && p == path ? EACCES : 0; });
    Failure failure;
    EXPECT_EQ(work.Save(target, nullptr, &failure), 0);
    EXPECT_EQ(failure.Reason(), "working file " + path + ": Permission denied");
    SetFileFaultHook(nullptr);
  }
}

}  // namespace
