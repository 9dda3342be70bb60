// Long sessions: many imports of distinct files and pastes in one session hold a few descriptors,
// not one a file, and a file nothing reads any more is closed and goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/state_fixture.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"
#include "support/io_faults.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::FrameStream;

namespace {

// Runs the work as the user would stop it after its first copy step.
class StopAfterFirstStep : public LongWorkRunner {
 public:
  bool Run(LongWorkKind, uint64_t, const std::function<void()>& work) override {
    CopyProgressScope stop([](uint64_t copied) {
      if (copied > 0) throw CFileException(std::string(), ECANCELED, reason::kCancelled);
    });
    try {
      work();
    } catch (const CFileException&) {
      return true;
    }
    return false;
  }
};

class LongSessionTest : public kt_test::HeadlessEditorTest {
 protected:
  ~LongSessionTest() override {
    SetFileDialogFactory(nullptr);
    SetRangeLetterSourceForTesting(nullptr);
  }
  // Imports the file at path at fraction at.
  void ImportAt(double at, const std::string& path) {
    SetFileDialogFactory([path](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(path); });
    view().Session().Select(at, at);
    ASSERT_TRUE(editor().Execute(ID_IMPORT));
    ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  }
  void PasteAt(double at) {
    view().Session().Select(at, at);
    ASSERT_TRUE(editor().Execute(ID_EDIT_PASTE));
    ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  }
  size_t WorkingFilesTagged(char tag) {
    const std::vector<std::string> entries = m_programDir.Entries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [tag](const std::string& name) {
      return name.size() > 3 && name.compare(0, 3, std::string("~$") + tag) == 0;
    }));
  }
};

TEST_F(LongSessionTest, ThousandsOfDistinctImportsHoldAFewDescriptors) {
  constexpr int kImports = 2000;
  const Bytes source = FrameStream(10, 100);
  Load(source);
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(0.3);
  ASSERT_TRUE(editor().Execute(ID_EDIT_COPY));
  const size_t clipBytes = ClipBytes().size();
  ASSERT_GT(clipBytes, 0u);
  const int descriptorsBefore = kt_test::OpenDescriptorCount();
  const size_t holdsBefore = HeldFileCount();

  const Bytes imported = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0x64});
  int mostDescriptors = descriptorsBefore;
  size_t mostHolds = holdsBefore;
  for (int i = 0; i < kImports; ++i) {
    // Each a file of its own, removed once imported: the data keeps what it read.
    const std::string path = m_files / ("in" + std::to_string(i) + ".mp3");
    kt_test::WriteFile(path, imported);
    ImportAt(0.5, path);
    ::unlink(path.c_str());
    PasteAt(0.25);
    mostDescriptors = std::max(mostDescriptors, kt_test::OpenDescriptorCount());
    mostHolds = std::max(mostHolds, HeldFileCount());
  }
  // The source (its range or its working copy), the clipboard and the store of the imports.
  EXPECT_LE(view().Session().Work().DataFileCount(), 3u);
  EXPECT_LE(mostDescriptors, descriptorsBefore + 3);
  EXPECT_LE(mostHolds, holdsBefore + 1);
  EXPECT_EQ(WorkingFilesTagged('i'), 1u) << "the imports go into one store file";
  EXPECT_EQ(view().Session().Work().CurrentDataBytes(), source.size() + kImports * (imported.size() + clipBytes));

  const std::string saved = m_files / "saved.mp3";
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(saved)));
  auto syncBytes = [](const Bytes& bytes) { return std::count(bytes.begin(), bytes.end(), 0xFF); };
  EXPECT_EQ(syncBytes(DataBytes()), syncBytes(source) + kImports * (syncBytes(imported) + syncBytes(ClipBytes())))
      << "every frame of the source, the imports and the pastes, each once";
}

TEST_F(LongSessionTest, TheStoreOfImportsGoesOnceNothingReadsIt) {
  const Bytes source = FrameStream(10, 100);
  Load(source);
  const int descriptorsBefore = kt_test::OpenDescriptorCount();
  const Bytes imported = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0x64});
  for (int i = 0; i < 3; ++i) {
    const std::string path = m_files / ("in" + std::to_string(i) + ".mp3");
    kt_test::WriteFile(path, imported);
    ImportAt(0.5, path);
  }
  ASSERT_EQ(WorkingFilesTagged('i'), 1u);
  ASSERT_EQ(view().Session().Work().CurrentDataBytes(), 1000u + 3 * imported.size());
  // Keep only what follows the imports: the source's second half.
  const double importedBytes = static_cast<double>(3 * imported.size());
  const double afterImports = (500.0 + importedBytes) / (1000.0 + importedBytes);
  view().Session().Select(afterImports, afterImports);
  ASSERT_TRUE(editor().Execute(ID_REMOVE_BEFORE));
  ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  EXPECT_EQ(DataBytes(), kt_test::Slice(source, 500, 1000));
  EXPECT_EQ(WorkingFilesTagged('i'), 0u) << "the store nothing reads is removed";
  EXPECT_LE(kt_test::OpenDescriptorCount(), descriptorsBefore);

  // The next import starts a new store.
  const std::string path = m_files / "again.mp3";
  kt_test::WriteFile(path, imported);
  ImportAt(0.0, path);
  EXPECT_EQ(WorkingFilesTagged('i'), 1u);
  EXPECT_EQ(DataBytes(), kt_test::Concat({imported, kt_test::Slice(source, 500, 1000)}));
}

TEST_F(LongSessionTest, ALargeImportGetsAFileOfItsOwn) {
  const Bytes source = FrameStream(10, 100);
  Load(source);
  const Bytes large = FrameStream(23000, 418);  // beyond 8 MiB
  const Bytes small = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0x64});
  // Letters one after another: a name drawn again would be taken over by the newer file (the data
  // still reads the older one through its descriptor).
  SetRangeLetterSourceForTesting([next = 0]() mutable { return next++; });
  const std::string largePath = m_files / "large.mp3", smallPath = m_files / "small.mp3";
  kt_test::WriteFile(largePath, large);
  kt_test::WriteFile(smallPath, small);
  ImportAt(0.5, largePath);
  EXPECT_EQ(WorkingFilesTagged('i'), 1u);
  ImportAt(0.0, smallPath);
  ImportAt(1.0, smallPath);
  EXPECT_EQ(WorkingFilesTagged('i'), 2u) << "the large import's copy and the store of the small ones";
  EXPECT_EQ(view().Session().Work().DataFileCount(), 3u);
  EXPECT_EQ(DataBytes(), kt_test::Concat({small, kt_test::Slice(source, 0, 500), large, kt_test::Slice(source, 500, 1000), small}));
}

// A small import stopped during its copy onto the store's end says nothing and leaves the data and
// the store as they were: the imports before and after it read what they copied.
TEST_F(LongSessionTest, AStoppedImportLeavesTheDataAndTheStoreOfImportsAsTheyWere) {
  const Bytes source = FrameStream(10, 100);
  Load(source);
  const Bytes first = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0x64});
  const Bytes stopped = FrameStream(4, 120, {0xFF, 0xFB, 0x90, 0x44});
  const Bytes last = FrameStream(2, 120, {0xFF, 0xFB, 0x90, 0x24});
  const std::string firstPath = m_files / "first.mp3", stoppedPath = m_files / "stopped.mp3",
                    lastPath = m_files / "last.mp3";
  kt_test::WriteFile(firstPath, first);
  kt_test::WriteFile(stoppedPath, stopped);
  kt_test::WriteFile(lastPath, last);
  StopAfterFirstStep stopper;

  // The first import of the run: no store stays behind.
  LongWorkRunner* previous = SetLongWorkRunner(&stopper);
  ImportAt(0.5, stoppedPath);
  SetLongWorkRunner(previous);
  EXPECT_EQ(DataBytes(), source);
  EXPECT_EQ(WorkingFilesTagged('i'), 0u);

  ImportAt(0.5, firstPath);
  const Bytes withFirst = kt_test::Concat({kt_test::Slice(source, 0, 500), first, kt_test::Slice(source, 500, 1000)});
  ASSERT_EQ(DataBytes(), withFirst);
  previous = SetLongWorkRunner(&stopper);
  ImportAt(0.0, stoppedPath);
  SetLongWorkRunner(previous);
  EXPECT_EQ(DataBytes(), withFirst);
  EXPECT_EQ(WorkingFilesTagged('i'), 1u);

  ImportAt(1.0, lastPath);
  EXPECT_EQ(DataBytes(), kt_test::Concat({withFirst, last}));
}

}  // namespace
