// Long sessions: many imports of distinct files and pastes in one session hold a few descriptors,
// not one a file, and a file nothing reads any more is closed and goes. A large import that can be
// leased is read where it lies, and copied only once another process wants to write it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/state_fixture.h"
#include "engine/mpeg_work_file.h"
#include "engine/source_lease.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/signal_route.h"
#include "res/command_ids.h"
#include "support/io_faults.h"
#include "support/outcomes.h"
#include "support/work_data.h"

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

// Where no lease can be taken on it, a large import is copied into a file of its own.
TEST_F(LongSessionTest, ALargeImportGetsAFileOfItsOwn) {
  const kt_test::NoLeaseScope noLease;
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

// Large imports read in place: nothing is copied while the lease holds; a writer makes the copy
// first, and what is saved is what a copy at the import would have given.
class LeasedImportTest : public LongSessionTest {
 protected:
  LeasedImportTest() {
    kt_test::WriteFile(m_largePath, m_large);
    // Letters one after another: a name drawn again would be taken over by the newer file.
    SetRangeLetterSourceForTesting([next = 0]() mutable { return next++; });
  }
  Bytes Expected() const {
    return kt_test::Concat({kt_test::Slice(m_source, 0, 500), m_large, kt_test::Slice(m_source, 500, 1000)});
  }
  // Loads the source anew (under another name: the loaded one may be leased), imports the large
  // file into its middle and saves the result as name.
  Bytes ImportAndSave(const std::string& name) {
    Load(m_source, "again.mp3");
    ImportAt(0.5, m_largePath);
    const std::string saved = m_files / name;
    EXPECT_TRUE(kt_test::Done(editor().SaveDocument(saved)));
    return kt_test::ReadFile(saved);
  }
  bool WriterOpensAtOnce() {
    CFile writer;
    return writer.Open(m_largePath, CFile::modeWrite);
  }
  CMpegWorkFile& Work() { return view().Session().Work(); }

  const Bytes m_source = FrameStream(10, 100);
  const Bytes m_large = FrameStream(23000, 418);  // beyond the store's 8 MiB
  const std::string m_largePath = m_files / "large.mp3";
};

struct ImportChangeCase {
  const char* name;
  const char* command;  // run by /bin/sh, SRC standing for the imported file's path
  bool breaksTheLease;
};

class ImportedFileChangedByAnotherProcess : public LeasedImportTest,
                                            public testing::WithParamInterface<ImportChangeCase> {};

TEST_P(ImportedFileChangedByAnotherProcess, KeepsTheOldContentAndSavesWhatACopyGives) {
  Load(m_source);
  ImportAt(0.5, m_largePath);
  ASSERT_EQ(Work().LeasedImportCount(), 1u) << "no lease on a file of our own";
  EXPECT_EQ(WorkingFilesTagged('i'), 0u) << "nothing copied";
  EXPECT_EQ(DataBytes(), Expected());

  std::string command = GetParam().command;
  for (size_t at; (at = command.find("SRC")) != std::string::npos;) command.replace(at, 3, "'" + m_largePath + "'");
  ASSERT_EQ(kt_test::RunOtherProcessServing(command, [] { WaitForRoutedSignals(10); }), 0) << command;
  EXPECT_NE(kt_test::ReadFile(m_largePath), m_large) << "the other process changed the file";
  EXPECT_EQ(Work().LeasedImportCount(), GetParam().breaksTheLease ? 0u : 1u);
  EXPECT_EQ(WorkingFilesTagged('i'), GetParam().breaksTheLease ? 1u : 0u) << "the break's copy";
  EXPECT_FALSE(Work().DataMayBeDamaged());
  EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  EXPECT_EQ(DataBytes(), Expected());
  const std::string saved = m_files / "leased.mp3";
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(saved)));

  // The same steps where the import cannot be leased: it is copied at once.
  kt_test::WriteFile(m_largePath, m_large);
  const kt_test::NoLeaseScope noLease;
  const Bytes copied = ImportAndSave("copied.mp3");
  EXPECT_EQ(Work().LeasedImportCount(), 0u);
  EXPECT_EQ(kt_test::ReadFile(saved), copied);
  EXPECT_EQ(copied, Expected());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImportedFileChangedByAnotherProcess,
    testing::Values(ImportChangeCase{"truncating", ": > SRC", true},
                    ImportChangeCase{"overwriting_in_place",
                                     "printf 'XXXXXXXX' | dd of=SRC bs=1 seek=600000 conv=notrunc 2>/dev/null", true},
                    ImportChangeCase{"appending", "printf 'more' >> SRC", true},
                    ImportChangeCase{"replacing_by_rename", "printf 'new' > SRC.new && mv SRC.new SRC", false}),
    [](const testing::TestParamInfo<ImportChangeCase>& change) { return std::string(change.param.name); });

TEST_F(LeasedImportTest, ABreakServedInsideASaveWritesTheSameBytes) {
  Load(m_source);
  ImportAt(0.5, m_largePath);
  ASSERT_EQ(Work().LeasedImportCount(), 1u);
  // The break comes as the save reads the imported file: served there, the save reads the copy.
  bool posted = false;
  SetFileFaultHook([&](FileOp op, const std::string& path) {
    if (op == FileOp::Read && path == Work().m_dataPath && !posted) posted = SourceLease::PostLeaseBreaksForTesting() > 0;
    return 0;
  });
  const std::string saved = m_files / "saved.mp3";
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(saved)));
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(posted);
  EXPECT_EQ(kt_test::ReadFile(saved), Expected());
  EXPECT_EQ(Work().LeasedImportCount(), 0u) << "served before the save returned";
  EXPECT_TRUE(WriterOpensAtOnce()) << "let go";
}

TEST_F(LeasedImportTest, ImportedTwiceItIsReadThroughOneLease) {
  Load(m_source);
  ImportAt(0.5, m_largePath);
  ImportAt(0.0, m_largePath);
  EXPECT_EQ(Work().LeasedImportCount(), 1u);
  EXPECT_EQ(Work().DataFileCount(), 2u) << "the source and the import";
  EXPECT_EQ(DataBytes(), kt_test::Concat({m_large, Expected()}));
}

// The opened file imported into itself reads through the source's lease: no second lease, no
// descriptor nothing reads.
TEST_F(LeasedImportTest, TheOpenedFileImportedIntoItselfTakesNoSecondLease) {
  Load(m_large, "large.mp3");
  const int descriptorsBefore = kt_test::OpenDescriptorCount();
  ImportAt(0.0, m_largePath);
  EXPECT_EQ(Work().LeasedImportCount(), 0u);
  EXPECT_EQ(Work().DataFileCount(), 1u) << "the source alone";
  EXPECT_EQ(kt_test::OpenDescriptorCount(), descriptorsBefore);
  EXPECT_EQ(DataBytes(), kt_test::Concat({m_large, m_large}));
}

TEST_F(LeasedImportTest, NothingReadingItAnyMoreLetsItGo) {
  Load(m_source);
  const int descriptorsBefore = kt_test::OpenDescriptorCount();
  ImportAt(0.5, m_largePath);
  EXPECT_EQ(kt_test::OpenDescriptorCount(), descriptorsBefore + 1) << "one descriptor for the file read in place";
  ASSERT_EQ(Work().LeasedImportCount(), 1u);
  EXPECT_FALSE(WriterOpensAtOnce()) << "held under its lease";
  // Keep only what follows the import: the source's second half.
  const double after = (500.0 + static_cast<double>(m_large.size())) / static_cast<double>(Expected().size());
  view().Session().Select(after, after);
  ASSERT_TRUE(editor().Execute(ID_REMOVE_BEFORE));
  EXPECT_EQ(DataBytes(), kt_test::Slice(m_source, 500, 1000));
  EXPECT_EQ(Work().LeasedImportCount(), 0u);
  EXPECT_LE(kt_test::OpenDescriptorCount(), descriptorsBefore) << "closed";
  EXPECT_TRUE(WriterOpensAtOnce()) << "let go";
}

TEST_F(LeasedImportTest, SavedOverTheImportedFileItselfTheDataMovesToACopyFirst) {
  Load(m_source);
  ImportAt(0.5, m_largePath);
  ASSERT_EQ(Work().LeasedImportCount(), 1u);
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(m_largePath)));
  EXPECT_EQ(kt_test::ReadFile(m_largePath), Expected());
  EXPECT_EQ(Work().LeasedImportCount(), 0u);
  EXPECT_EQ(DataBytes(), Expected());
}

// Where no lease can be taken or trusted, the import is copied at once, and a later change of the
// file never reaches the data.
struct UnleasedCase {
  const char* name;
  enum { NoLeases, Fuse, WriterPresent } kind;
};

class UnleasedImportTest : public LeasedImportTest, public testing::WithParamInterface<UnleasedCase> {
 protected:
  ~UnleasedImportTest() override {
    SourceLease::SetLeasesEnabledForTesting(true);
    SourceLease::SetFileSystemTypeForTesting(0);
  }
};

TEST_P(UnleasedImportTest, IsCopiedAndKeepsItsContent) {
  Load(m_source);
  std::unique_ptr<kt_test::BackgroundCommand> writer;
  switch (GetParam().kind) {
    case UnleasedCase::NoLeases:
      SourceLease::SetLeasesEnabledForTesting(false);
      break;
    case UnleasedCase::Fuse:
      SourceLease::SetFileSystemTypeForTesting(0x65735546);
      break;
    case UnleasedCase::WriterPresent: {
      const std::string ready = m_files / "ready";
      writer = std::make_unique<kt_test::BackgroundCommand>("exec 3>>'" + m_largePath + "'; : > '" + ready +
                                                            "'; exec sleep 30");
      ASSERT_TRUE(writer->Started());
      for (int i = 0; i < 3000 && !kt_test::FileExists(ready); ++i) ::usleep(1000);
      ASSERT_TRUE(kt_test::FileExists(ready));
      break;
    }
  }
  ImportAt(0.5, m_largePath);
  EXPECT_EQ(Work().LeasedImportCount(), 0u);
  EXPECT_EQ(WorkingFilesTagged('i'), 1u) << "a copy of its own";
  writer.reset();
  kt_test::WriteFile(m_largePath, FrameStream(5, 418));
  EXPECT_EQ(DataBytes(), Expected());
  const std::string saved = m_files / "saved.mp3";
  ASSERT_TRUE(kt_test::Done(editor().SaveDocument(saved)));
  EXPECT_EQ(kt_test::ReadFile(saved), Expected());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnleasedImportTest,
                         testing::Values(UnleasedCase{"no_leases", UnleasedCase::NoLeases},
                                         UnleasedCase{"fuse", UnleasedCase::Fuse},
                                         UnleasedCase{"writer_present", UnleasedCase::WriterPresent}),
                         [](const testing::TestParamInfo<UnleasedCase>& run) { return std::string(run.param.name); });

}  // namespace
