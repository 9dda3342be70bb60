// Every I/O call of each edit command and of Save, made to fail in turn as the system would (a
// full disk for writes, a permission error for opens, an I/O error for reads): the command ends
// with its files closed, a file error is reported while a failed open ends it silently, the
// source stays as it was, the save target holds its whole old or whole new content, the editor
// goes on working, and what the user had is still there for the next Save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/headless.h"
#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "res/command_ids.h"
#include "support/case_names.h"
#include "support/env_scope.h"
#include "support/io_faults.h"
#include "support/no_settings.h"
#include "support/test_files.h"
#include "support/work_data.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::DataBytesOf;
using kt_test::ReadFile;

namespace {

// ID3v2 head, twelve frames of 150 bytes (syncs every 150 bytes), ID3v1 tail.
Bytes Source() {
  return Concat({kt_test::Id3v2Tag(30), kt_test::FrameStream(12, 150),
                 kt_test::Id3v1Tag("title", "artist", "album", "1999", "comment", 3)});
}
// Mono frames of the source's version, layer and rate: an import joins them.
Bytes Inserted() { return kt_test::FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0xC4}); }
Bytes OldTarget() { return Bytes(700, 0x5A); }

struct CommandCase {
  const char* name;
  unsigned id;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// One editor with the source loaded, a clipboard filled and the selection set, in its own
// folders; the dialogs answer with the import file (open) and the save target (save).
struct Session {
  kt_test::ProgramDirScope programDir;
  kt_test::TempDir files;
  kt_test::EnvScope config{"XDG_CONFIG_HOME", files.path()};
  std::string sourcePath = files / "source.mp3";
  std::string importPath = files / "import.mp3";
  std::string targetPath = files / "target.mp3";
  headless::ErrorRecorder errors;
  std::unique_ptr<headless::Editor> editor;
  int letters = 0;

  Session() {
    kt_test::WriteFile(sourcePath, Source());
    kt_test::WriteFile(importPath, Inserted());
    kt_test::WriteFile(targetPath, OldTarget());
    // Range-file letters in a fixed order, so every run makes the same calls.
    SetRangeLetterSourceForTesting([this] { return letters++; });
    SetFileDialogFactory([this](bool open, unsigned) {
      return std::make_unique<CAnsweredFileDialog>(open ? importPath : targetPath);
    });
    editor = std::make_unique<headless::Editor>(CRect(0, 0, 640, 240), std::make_shared<kt_test::NoSettings>());
    EXPECT_TRUE(editor->Start(sourcePath)) << (errors.Messages().empty() ? "" : errors.Messages().front());
    view().Session().SetSelectionStart(0.05);
    view().Session().SetSelectionEnd(0.2);
    editor->Execute(ID_EDIT_COPY);
    view().Session().SetSelectionStart(0.6);
    view().Session().SetSelectionEnd(0.3);
    EXPECT_TRUE(errors.Messages().empty());
  }
  ~Session() {
    SetFileFaultHook(nullptr);
    SetFileDialogFactory(nullptr);
    SetRangeLetterSourceForTesting(nullptr);
    editor.reset();
    CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  }
  CKelvane_tezusdiView& view() { return editor->view(); }
  Bytes Data() { return DataBytesOf(view().Session().Work()); }
  Bytes Clip() { return view().Session().ClipboardPath().empty() ? Bytes() : ReadFile(view().Session().ClipboardPath()); }
  Bytes Head() { return ReadFile(view().Session().Work().m_headPath); }
  Bytes Tail() { return ReadFile(view().Session().Work().m_tailPath); }
  bool DataFileOpens() {
    CFile data;
    return view().Session().Work().OpenDataFile(data) == 1;
  }
  // File Save As to a new path, without faults: what the user would get now.
  Bytes SavedNow() {
    const std::string path = files / "after.mp3";
    errors.Clear();
    EXPECT_TRUE(editor->SaveDocument(path)) << view().Session().GetLastError();
    EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
    return ReadFile(path);
  }
};

// The command runs through the router as from the menu; Save is File Save As to the target.
void RunCommand(Session& s, unsigned id) { s.editor->Execute(id); }

struct Outcome {
  Bytes data, clip, target;
  double selStart = 0.0, selEnd = 0.0;
};

Outcome Observe(Session& s) { return {s.Data(), s.Clip(), ReadFile(s.targetPath), s.view().Session().SelectionStart(), s.view().Session().SelectionEnd()}; }

class CommandFaults : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandFaults, EveryIoCallFailingLeavesTheUsersDataWhole) {
  const unsigned id = GetParam().id;
  const bool isSave = id == ID_FILE_SAVE_AS;
  // A clean run: how many I/O calls it makes and what it gives.
  Outcome pre, post;
  int calls = 0;
  {
    Session s;
    pre = Observe(s);
    kt_test::IoFaultScope counter;
    RunCommand(s, id);
    calls = counter.Calls();
    SetFileFaultHook(nullptr);
    ASSERT_TRUE(s.errors.Messages().empty()) << s.errors.Messages().front();
    post = Observe(s);
  }
  ASSERT_GT(calls, 0);
  if (isSave) {
    ASSERT_NE(post.target, pre.target);
  } else if (id != ID_EDIT_COPY) {
    ASSERT_NE(post.data, pre.data) << "the clean run must change the data, or the walk proves little";
  }
  std::printf("[ io points ] %s: %d\n", GetParam().name, calls);
  RecordProperty("io_points", calls);

  for (int n = 1; n <= calls; ++n) {
    Session s;
    const Bytes source = ReadFile(s.sourcePath);
    const Bytes head = s.Head(), tail = s.Tail();
    // The files the loaded file reads are held open: the head and tail, a paste's clipboard, an import's copy.
    auto descriptorsBesidesTheData = [&] {
      return kt_test::OpenDescriptorCount() - static_cast<int>(s.view().Session().Work().KeptDescriptorCount());
    };
    const int descriptors = descriptorsBesidesTheData();
    std::string fault;
    FileOp op;
    {
      kt_test::IoFaultScope injector(n);
      RunCommand(s, id);
      ASSERT_TRUE(injector.Fired()) << n;
      fault = injector.Describe();
      op = injector.FiredOp();
    }
    const Outcome now = Observe(s);
    const bool reported = !s.errors.Messages().empty();
    const bool asClean = now.data == post.data && now.clip == post.clip && now.target == post.target;
    const bool asBefore = now.data == pre.data && now.clip == pre.clip && now.target == pre.target;
    SCOPED_TRACE(fault + (reported ? ", reported: " + s.errors.Messages().front() : ", not reported"));

    // Fewer once a command has let go of the source.
    EXPECT_LE(descriptorsBesidesTheData(), descriptors) << "a file stayed open";
    EXPECT_TRUE(s.DataFileOpens()) << "the data file is still held";
    EXPECT_EQ(ReadFile(s.sourcePath), source) << "the source changed";
    EXPECT_TRUE(now.data == pre.data || now.data == post.data) << "the data is neither the old nor the new";
    EXPECT_TRUE(now.clip == pre.clip || now.clip == post.clip) << "the clipboard is neither the old nor the new";
    EXPECT_TRUE(now.target == pre.target || now.target == post.target) << "the save target is incomplete";
    if (isSave) {
      // A failed save is said; a save that is not said has written the whole new file.
      EXPECT_TRUE(reported || now.target == post.target) << "a failed save was not reported";
      EXPECT_TRUE(!reported || now.target == pre.target) << "a save reported as failed replaced the target";
      EXPECT_FALSE(kt_test::FileExists(s.files / (".target.mp3." + std::to_string(::getpid()) + ".kt-save")))
          << "the save's new file stayed";
    } else {
      // Any failed call is said (an open that stopped the command, a read, write, seek, remove
      // or rename error), unless it changed nothing.
      EXPECT_TRUE(reported || asClean) << (op == FileOp::Open ? "a failed open" : "a file error") << " was swallowed";
    }
    if (!reported && !asClean) {
      EXPECT_TRUE(asBefore) << "a silent end must change nothing";
    }

    // The editor goes on: the same command again without a fault, then the user's Save.
    const bool selectionKept = now.selStart == pre.selStart && now.selEnd == pre.selEnd;
    s.errors.Clear();
    RunCommand(s, id);
    EXPECT_TRUE(s.errors.Messages().empty()) << "the next command failed: " << s.errors.Messages().front();
    EXPECT_LE(descriptorsBesidesTheData(), descriptors) << "a file stayed open after the next command";
    if (asBefore && selectionKept && !isSave) {
      EXPECT_EQ(s.Data(), post.data) << "the next command went wrong";
    }
    const Bytes data = s.Data();
    EXPECT_EQ(s.SavedNow(), Concat({head, data, tail})) << "a Save after the fault does not write what the editor holds";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandFaults,
                         ::testing::Values(CommandCase{"remove_before", ID_REMOVE_BEFORE},
                                           CommandCase{"remove_after", ID_REMOVE_AFTER},
                                           CommandCase{"extract", ID_EXTRACT_SELECTION},
                                           CommandCase{"copy", ID_EDIT_COPY}, CommandCase{"cut", ID_EDIT_CUT},
                                           CommandCase{"paste", ID_EDIT_PASTE}, CommandCase{"import", ID_IMPORT},
                                           CommandCase{"save_over_existing", ID_FILE_SAVE_AS}),
                         kt_test::CaseName());

// A Copy or Cut whose new clipboard file fails keeps the clipboard it was to replace, also when it
// drew that file's own letter.
TEST(ClipboardFaults, AFailedCopyOrCutKeepsTheClipboardItWasToReplace) {
  for (const unsigned id : {ID_EDIT_COPY, ID_EDIT_CUT}) {
    for (const FileOp op : {FileOp::Open, FileOp::Write}) {
      const std::string what = std::string(id == ID_EDIT_COPY ? "copy, " : "cut, ") + kt_test::FileOpName(op);
      Session s;  // one Copy made the clipboard, with the letter "A"
      const std::string clipPath = s.view().Session().ClipboardPath();
      const Bytes clip = s.Clip();
      ASSERT_FALSE(clip.empty());
      s.letters = 0;  // the next clipboard file draws "A" again
      s.view().Session().SetSelectionStart(0.4);
      s.view().Session().SetSelectionEnd(0.9);
      // The failing call is the new file's creation or its first write (the data's own open,
      // which comes first, is let through).
      kt_test::IoFaultScope injector(op == FileOp::Open ? 2 : 1, op);
      RunCommand(s, id);
      SetFileFaultHook(nullptr);
      ASSERT_TRUE(injector.Fired()) << what;
      EXPECT_FALSE(s.errors.Messages().empty()) << what << ": the failure is said";
      EXPECT_EQ(s.view().Session().ClipboardPath(), clipPath) << what;
      EXPECT_EQ(s.Clip(), clip) << what << ": the clipboard is whole";
    }
  }
}

}  // namespace
