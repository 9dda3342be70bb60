// The editing session on its own, without a view or a document: what the driver and a window
// both drive.
#include "editor/edit_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/error_report.h"
#include "framework/message_catalogue.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::FrameStream;

namespace {

// Drives an EditSession through load, select, copy, paste, cut and save, and compares the bytes it
// holds and writes with slices of a generated stream. The fixture gives each test a fresh session
// and folders. Steps within a test build on one another: the paste needs the copy's clipboard, and
// the cut works on the pasted data.
class EditSessionTest : public ::testing::Test {
 protected:
  Bytes Data() { return kt_test::DataBytesOf(m_session.Work()); }
  kt_test::ProgramDirScope m_programDir;
  kt_test::TempDir m_files;
  // Declared after the folders, so it is destroyed first, while they still exist.
  EditSession m_session;
  int m_changes = 0;
};

TEST_F(EditSessionTest, RunsTheCommandsAndTellsItsStateWithoutAWindow) {
  const Bytes source = FrameStream(10, 100);
  const std::string path = m_files / "song.mp3";
  kt_test::WriteFile(path, source);
  m_session.SetChangeListener([this] { ++m_changes; });
  EXPECT_FALSE(m_session.IsFileLoaded());
  Failure failure;
  ASSERT_EQ(m_session.Load(path, &failure), 1) << failure.Reason();
  ASSERT_TRUE(m_session.IsFileLoaded());

  // Ten frames of 100 bytes make 1000 bytes, so 0.2 to 0.4 is bytes 200 to 400, exactly two
  // frames.
  m_session.Select(0.2, 0.4);
  m_session.SetAdjust(0.5, 0.5);
  EXPECT_TRUE(kt_test::Done(m_session.Copy()));
  EXPECT_TRUE(m_session.HasClipboard());
  EXPECT_EQ(kt_test::ReadFile(m_session.ClipboardPath()), kt_test::Slice(source, 200, 400));
  m_session.Select(1.0, 1.0);
  EXPECT_TRUE(kt_test::Done(m_session.Paste()));
  EXPECT_EQ(Data(), kt_test::Concat({source, kt_test::Slice(source, 200, 400)}));
  EXPECT_EQ(m_changes, 1) << "the paste repaints; setting the selection is the caller's to show";

  // Of 1200 bytes these are offsets 1080 and 120, both inside a frame, so the checks below compare
  // sizes instead of naming exact cut points.
  m_session.Select(0.9, 0.1);  // either order
  EXPECT_TRUE(kt_test::Done(m_session.Cut()));
  const SessionState state = m_session.State();
  EXPECT_EQ(state.selStart, 0.0) << "a cut resets the selection";
  EXPECT_EQ(state.selEnd, 1.0);
  EXPECT_EQ(state.adjustLeft, 0.5);
  EXPECT_TRUE(state.clipboard);
  EXPECT_EQ(state.dataBytes, Data().size());
  EXPECT_EQ(state.bitrate, m_session.Work().m_bitrate);
  // The clipboard holds exactly what the data lost.
  const Bytes clip = kt_test::ReadFile(m_session.ClipboardPath());
  ASSERT_GT(clip.size(), 0u);
  EXPECT_EQ(Data().size() + clip.size(), 1200u);

  const std::string saved = m_files / "saved.mp3";
  ASSERT_EQ(m_session.Save(saved, &failure), 1) << failure.Reason();
  EXPECT_TRUE(kt_test::IsSavedWithHeaderFrame(kt_test::ReadFile(saved), {}, Data(), {}));
}

TEST_F(EditSessionTest, ALoadThatFailsLeavesNoFileAndSaysWhy) {
  Failure failure;
  EXPECT_EQ(m_session.Load(m_files / "missing.mp3", &failure), 0);
  EXPECT_FALSE(m_session.IsFileLoaded());
  EXPECT_EQ(failure.Reason(), std::strerror(ENOENT));
  // The same Failure is passed again, so the reason checked next must have replaced the one from
  // the load.
  EXPECT_EQ(m_session.Save(m_files / "out.mp3", &failure), 0);
  EXPECT_EQ(failure.Reason(), reason::kNoFileLoaded);
}

}  // namespace
