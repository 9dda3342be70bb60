// Every command and Save give the same bytes whether the data is still the source's range under
// a lease or was copied at Open (where no lease can be taken).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "editor/state_fixture.h"
#include "engine/mpeg_work_file.h"
#include "framework/file_dialog.h"
#include "res/command_ids.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

// Holds a function and not the bytes, so that the encoder runs inside a test and not while the
// list of tests is built.
struct ParitySource {
  const char* name;
  std::function<Bytes()> bytes;  // empty when the encoder is missing
};

const ParitySource kParitySources[] = {
    {"tagged_frames",
     [] {
       return Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(30, 150),
                      kt_test::Id3v1Tag("title", "artist", "album", "1999", "comment", 3)});
     }},
    {"lame_cbr", [] { return kt_test::LameMp3Bytes({"-b", "128"}); }},
    {"lame_vbr", [] { return kt_test::LameMp3Bytes({"-V", "2"}); }},
};

struct ParityCommand {
  const char* name;
  std::vector<unsigned> ids;  // run in turn on the selection 0.3 … 0.6
};

const ParityCommand kParityCommands[] = {
    {"save_only", {}},
    {"remove_before", {ID_REMOVE_BEFORE}},
    {"remove_after", {ID_REMOVE_AFTER}},
    {"extract", {ID_EXTRACT_SELECTION}},
    {"cut", {ID_EDIT_CUT}},
    {"copy_and_paste", {ID_EDIT_COPY, ID_EDIT_PASTE}},
    {"import", {ID_IMPORT}},
};

class LeaseParity : public kt_test::HeadlessEditorTest,
                    public testing::WithParamInterface<std::tuple<ParitySource, ParityCommand>> {
 protected:
  // Drops the dialog factory that Run sets, so that it does not answer later tests. In the
  // destructor this also happens after an early return from the test body.
  ~LeaseParity() override { SetFileDialogFactory(nullptr); }
  struct Result {
    Bytes saved, clip;
  };
  // Opens source under name, runs the parameter's commands and saves to a second file. The name
  // keeps the two runs apart on disk: leased.mp3 and leased.out.mp3, copied.mp3 and
  // copied.out.mp3.
  Result Run(const Bytes& source, const std::string& name) {
    const std::string importPath = m_files / "imported.bin";
    kt_test::WriteFile(importPath, kt_test::FrameStream(3, 150));
    const std::string target = m_files / (name + ".out.mp3");
    Load(source, name + ".mp3");
    // Asked before the commands run, because an edit that takes out the last of the source's bytes
    // ends this state.
    const bool leased = view().Session().Work().IsDataSourceRange();
    for (unsigned id : std::get<1>(GetParam()).ids) {
      // Set again for every id, as a command may move the selection; Paste in copy_and_paste thus
      // runs on 0.3 to 0.6 too.
      view().Session().SetSelectionStart(0.3);
      view().Session().SetSelectionEnd(0.6);
      SetFileDialogFactory([importPath](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(importPath); });
      EXPECT_TRUE(editor().Execute(id)) << id;
    }
    // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
    // function that returns a Result.
    EXPECT_TRUE(kt_test::Done(editor().SaveDocument(target)));
    // front() is reached only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
    m_leased = leased;
    return {kt_test::ReadFile(target), ClipBytes()};
  }
  bool m_leased = false;
};

TEST_P(LeaseParity, GivesTheSameBytesWithAndWithoutALease) {
  const Bytes source = std::get<0>(GetParam()).bytes();
  if (source.empty()) GTEST_SKIP() << "lame missing";
  const Result leased = Run(source, "leased");
  // Without this, two copied runs could agree with each other and the comparison would prove
  // nothing.
  ASSERT_TRUE(m_leased) << "the first run holds the data in the source";
  Result copied;
  {
    // Has to be alive when Run opens the file, since the choice between lease and copy is made at
    // Open.
    kt_test::NoLeaseScope noLease;
    copied = Run(source, "copied");
    EXPECT_FALSE(m_leased);
  }
  EXPECT_EQ(leased.saved, copied.saved);
  EXPECT_EQ(leased.clip, copied.clip);
  if (std::get<1>(GetParam()).ids.empty()) {
    EXPECT_EQ(leased.saved, source);
  } else {
    EXPECT_NE(leased.saved, source) << "every other command changes the data";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, LeaseParity,
                         testing::Combine(testing::ValuesIn(kParitySources), testing::ValuesIn(kParityCommands)),
                         [](const testing::TestParamInfo<std::tuple<ParitySource, ParityCommand>>& run) {
                           return std::string(std::get<0>(run.param).name) + "_" + std::get<1>(run.param).name;
                         });

// Whether the system lists a read lease of this process on the file at path (/proc/locks).
bool SystemListsOurLeaseOn(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, state, mode, pid, file;
    // A line reads like 1: LEASE ACTIVE READ 1234 08:01:5678 0 EOF. The sixth field is
    // major:minor:inode, so the inode follows its last colon, here 5678. The state is read just to
    // step over it.
    fields >> number >> kind >> state >> mode >> pid >> file;
    const size_t inodeAt = file.rfind(':');
    // A line with fewer fields leaves file empty and rfind gives npos. That is tested before the
    // substr, as npos + 1 wraps to 0.
    if (kind == "LEASE" && mode == "READ" && pid == std::to_string(::getpid()) && inodeAt != std::string::npos &&
        file.substr(inodeAt + 1) == std::to_string(st.st_ino)) {
      return true;
    }
  }
  return false;
}

class LeaseHeldAfterCommands : public kt_test::HeadlessEditorTest, public testing::WithParamInterface<ParityCommand> {
 protected:
  ~LeaseHeldAfterCommands() override { SetFileDialogFactory(nullptr); }
};

// Commands rearrange pieces: the data goes on reading the source's bytes, and the lease stays for
// as long as it does.
TEST_P(LeaseHeldAfterCommands, AsLongAsTheDataReadsTheSource) {
  const std::string importPath = m_files / "imported.bin";
  kt_test::WriteFile(importPath, kt_test::FrameStream(3, 150));
  const std::string path = Load(Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(30, 150)}));
  ASSERT_TRUE(SystemListsOurLeaseOn(path)) << "no lease on a file of our own";
  for (unsigned id : GetParam().ids) {
    view().Session().Select(0.3, 0.6);
    SetFileDialogFactory([importPath](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(importPath); });
    ASSERT_TRUE(editor().Execute(id)) << id;
  }
  // Session and kernel are asked separately: one tells what the data reads from, the other whether
  // the lease is held. For save_only the loop above does nothing, and this checks the state right
  // after Load.
  EXPECT_TRUE(view().Session().Work().IsDataSourceRange());
  EXPECT_TRUE(SystemListsOurLeaseOn(path));
  // Every byte of the source's gone from the data: the lease goes with it.
  view().Session().Select(0.0, 1.0);
  // The cut bytes are on the clipboard by then, so the two checks below also show that the
  // clipboard does not keep the lease.
  ASSERT_TRUE(editor().Execute(ID_EDIT_CUT));
  EXPECT_FALSE(view().Session().Work().IsDataSourceRange());
  EXPECT_FALSE(SystemListsOurLeaseOn(path));
}

INSTANTIATE_TEST_SUITE_P(Commands, LeaseHeldAfterCommands, testing::ValuesIn(kParityCommands),
                         [](const testing::TestParamInfo<ParityCommand>& run) { return std::string(run.param.name); });

class SaveOverTheSource : public kt_test::HeadlessEditorTest {};

// The save replaces the source by rename: the data still reads from the file as opened, and the
// next edit and save work from it.
TEST_F(SaveOverTheSource, KeepsTheDataAndTheNextEditWorks) {
  const Bytes source = Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(30, 150)});
  const std::string path = Load(source);
  ASSERT_TRUE(view().Session().Work().IsDataSourceRange());
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(path)));
  EXPECT_EQ(kt_test::ReadFile(path), source);
  // Half of the 30 frames is 15. The ID3v2 tag does not count towards the selection and is
  // expected back whole.
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(0.5);
  editor().Execute(ID_EXTRACT_SELECTION);
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(path)));
  EXPECT_EQ(kt_test::ReadFile(path), Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(15, 150)}));
  EXPECT_TRUE(m_errors.Messages().empty());
}

// A writer of the source that comes while a command runs is let go inside the command; the
// command ends with the bytes it would have had.
struct BreakingWriterCase {
  const char* name;
  unsigned id;
  int atRead;
};

class WriterDuringACommand : public kt_test::HeadlessEditorTest, public testing::WithParamInterface<BreakingWriterCase> {
 protected:
  struct Result {
    Bytes saved, clip;
    bool released = false;
  };
  Result Run(const std::string& name, bool withWriter) {
    // 9000 frames where other tests take 30, so that a command needs enough reads to reach the
    // fourth one, where cut_in_its_copy lets the writer in.
    const Bytes source = Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(9000, 418)});
    const std::string path = Load(source, name + ".mp3");
    EXPECT_TRUE(view().Session().Work().IsDataSourceRange());
    view().Session().SetSelectionStart(0.2);
    view().Session().SetSelectionEnd(0.7);
    Result result;
    {
      std::unique_ptr<kt_test::WriterAtRead> writer;
      if (withWriter) writer = std::make_unique<kt_test::WriterAtRead>(view().Session().Work(), path, GetParam().atRead);
      EXPECT_TRUE(editor().Execute(GetParam().id));
      if (writer) {
        // If the command made fewer reads than atRead, no writer came and released would say
        // nothing. Both are asked before the save, so that a later release does not count.
        EXPECT_TRUE(writer->started());
        result.released = writer->released();
      }
    }
    const std::string target = m_files / (name + ".out.mp3");
    EXPECT_TRUE(kt_test::Done(editor().SaveDocument(target)));
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
    result.saved = kt_test::ReadFile(target);
    result.clip = ClipBytes();
    return result;
  }
};

TEST_P(WriterDuringACommand, IsLetGoInsideItAndTheResultIsTheSame) {
  const Result unbroken = Run("unbroken", false);
  // Has to run last: the DataMayBeDamaged check below looks at the document open at that point,
  // which is this one.
  const Result broken = Run("broken", true);
  EXPECT_TRUE(broken.released) << "the writer waited for the whole command";
  // A lease given back in order leaves no mark on the data; the mark belongs to a lease that was
  // lost, as in DamagedClipboard.
  EXPECT_FALSE(view().Session().Work().DataMayBeDamaged());
  EXPECT_EQ(broken.saved, unbroken.saved);
  EXPECT_EQ(broken.clip, unbroken.clip);
}

INSTANTIATE_TEST_SUITE_P(Commands, WriterDuringACommand,
                         testing::Values(BreakingWriterCase{"cut_at_its_first_read", ID_EDIT_CUT, 1},
                                         BreakingWriterCase{"cut_in_its_copy", ID_EDIT_CUT, 4},
                                         BreakingWriterCase{"extract_in_its_copy", ID_EXTRACT_SELECTION, 3},
                                         BreakingWriterCase{"copy_in_its_copy", ID_EDIT_COPY, 3}),
                         [](const testing::TestParamInfo<BreakingWriterCase>& run) { return std::string(run.param.name); });

// A clipboard copied from data whose lease was lost keeps its mark when another file is opened:
// Paste refuses it with the reason, and that file's data and save stay sound.
class DamagedClipboard : public kt_test::HeadlessEditorTest {
 protected:
  // The flag is static and outlives the fixture, so it is cleared here in case an ASSERT ends the
  // body while it is set.
  ~DamagedClipboard() override { SourceLease::SetLeaseLostForTesting(false); }
};

TEST_F(DamagedClipboard, IsNeverPastedIntoTheNextFile) {
  Load(kt_test::FrameStream(30, 150), "first.mp3");
  // On only around the break: the lease of first.mp3 is lost, while second.mp3 is later opened
  // with the flag off. The 1 says that exactly one lease was there to break.
  SourceLease::SetLeaseLostForTesting(true);
  ASSERT_EQ(SourceLease::BreakLeasesForTesting(), 1);
  SourceLease::SetLeaseLostForTesting(false);
  view().Session().SetSelectionStart(0.3);
  view().Session().SetSelectionEnd(0.6);
  EXPECT_TRUE(editor().Execute(ID_EDIT_COPY));
  ASSERT_FALSE(view().Session().ClipboardPath().empty());
  // Drops what was reported up to here, so that the one message counted below is Paste's.
  m_errors.Clear();

  const Bytes second = kt_test::FrameStream(5, 209, {0xFF, 0xFB, 0x50, 0x64});
  Load(second, "second.mp3");
  EXPECT_FALSE(view().Session().Work().DataMayBeDamaged());
  view().Session().Select(0.0, 0.0);
  editor().Execute(ID_EDIT_PASTE);
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  EXPECT_NE(m_errors.Messages()[0].find(view().Session().ClipboardPath()), std::string::npos) << m_errors.Messages()[0];
  EXPECT_NE(m_errors.Messages()[0].find("the data may be damaged"), std::string::npos) << m_errors.Messages()[0];
  const std::string target = m_files / "out.mp3";
  EXPECT_TRUE(kt_test::Done(editor().SaveDocument(target)));
  EXPECT_EQ(kt_test::ReadFile(target), second) << "nothing of the clipboard went in";
}

}  // namespace
