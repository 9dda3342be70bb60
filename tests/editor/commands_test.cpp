#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include "editor/state_fixture.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"
#include "support/case_names.h"
#include "support/io_faults.h"

using kt_test::Bytes;
using kt_test::FrameStream;
using kt_test::HeadlessEditorTest;

namespace {

// Ten frames of 100 bytes: syncs at 0, 100, … 900.
Bytes Short() { return FrameStream(10, 100); }
// Three frames of 3000 bytes: syncs at 0, 3000, 6000, so no sync follows most points within 1024.
Bytes Long() { return FrameStream(3, 3000); }
// Four frames of 2048 bytes: syncs at 0, 2048, 4096, 6144.
Bytes Window() { return FrameStream(4, 2048); }
// Ten bytes that hold no sync, then Short(): syncs at 10, 110, … 910.
Bytes Junk() { return kt_test::Concat({Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, FrameStream(10, 100)}); }

// One step of a script. The meaning of a and b depends on kind: selection start and end for
// Select, left and right bar for Adjust, where 0.5 is neutral. Run uses only id.
struct Op {
  enum Kind { Select, Adjust, Run } kind;
  double a = 0.0, b = 0.0;
  unsigned id = 0;
};
// Selection points are fractions of the current data length, not of the source's. After a cut from
// 1000 to 700 bytes, the same fraction names another byte. Values outside 0 to 1 and NaN are
// passed on as they are, since some cases test them.
Op Sel(double a, double b) { return {Op::Select, a, b, 0}; }
Op Adj(double left, double right) { return {Op::Adjust, left, right, 0}; }
Op Cmd(unsigned id) { return {Op::Run, 0.0, 0.0, id}; }

// Half-open: end is the first byte not taken, so {0, 300} and {300, 600} join without overlap.
struct Piece {
  size_t start, end;  // bytes of the source
};

struct EditCase {
  const char* name;
  Bytes (*source)();
  std::vector<Op> ops;
  std::vector<Piece> data;
  std::optional<std::vector<Piece>> clip;  // none: the clipboard stays empty
  bool refused = false;  // the command says why it cannot run, and changes nothing
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Joins the pieces in the order given, and a range may come up more than once. For the paste at a
// quarter, {0,300}, {0,100}, {300,1000} gives 1100 bytes with the first frame repeated at offset
// 300.
Bytes Pieces(const Bytes& source, const std::vector<Piece>& pieces) {
  Bytes out;
  for (const Piece& p : pieces) {
    Bytes part = kt_test::Slice(source, p.start, p.end);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

void RunOps(headless::Editor& editor, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::Select:
        editor.view().Session().SetSelectionStart(op.a);
        editor.view().Session().SetSelectionEnd(op.b);
        break;
      case Op::Adjust:
        editor.view().Session().SetAdjustLeft(op.a);
        editor.view().Session().SetAdjustRight(op.b);
        break;
      case Op::Run:
        EXPECT_TRUE(editor.Execute(op.id)) << "command " << op.id << " was disabled";
        break;
    }
  }
}

class ScriptedEditTest : public HeadlessEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ScriptedEditTest, LeavesTheExpectedDataAndClipboard) {
  const EditCase& c = GetParam();
  const Bytes source = c.source();
  Load(source);
  RunOps(editor(), c.ops);
  EXPECT_EQ(DataBytes(), Pieces(source, c.data)) << c.name;
  if (c.clip) {
    EXPECT_EQ(ClipBytes(), Pieces(source, *c.clip)) << c.name;
  } else {
    EXPECT_TRUE(view().Session().ClipboardPath().empty()) << c.name;
  }
  if (c.refused) {
    EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{reason::kNoWholeFrame}) << c.name;
  } else {
    EXPECT_TRUE(m_errors.Messages().empty()) << c.name << ": " << m_errors.Messages().front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedEditTest,
    ::testing::Values(
        // Remove before here: from the start moved to its sync, to the end.
        EditCase{"remove_before_quarter", Short, {Sel(0.25, 1.0), Cmd(ID_REMOVE_BEFORE)}, {{300, 1000}}, {}},
        EditCase{"remove_before_at_zero_keeps_all", Short, {Sel(0.0, 1.0), Cmd(ID_REMOVE_BEFORE)}, {{0, 1000}}, {}},
        EditCase{"remove_before_at_end_adopts_nothing", Short, {Sel(1.0, 1.0), Cmd(ID_REMOVE_BEFORE)}, {{0, 1000}}, {}},
        EditCase{"remove_before_with_left_bar", Short,
                 {Adj(0.75, 0.5), Sel(0.5, 0.8), Cmd(ID_REMOVE_BEFORE)}, {{500, 1000}}, {}},
        // Remove after here: from 0 to the start's end sync.
        EditCase{"remove_after_quarter", Short, {Sel(0.25, 1.0), Cmd(ID_REMOVE_AFTER)}, {{0, 300}}, {}},
        EditCase{"remove_after_at_zero_adopts_nothing", Short, {Sel(0.0, 1.0), Cmd(ID_REMOVE_AFTER)}, {{0, 1000}}, {}},
        EditCase{"remove_after_without_sync_keeps_all", Long, {Sel(0.5, 1.0), Cmd(ID_REMOVE_AFTER)}, {{0, 9000}}, {}},
        // Extract.
        EditCase{"extract_middle", Short, {Sel(0.25, 0.55), Cmd(ID_EXTRACT_SELECTION)}, {{300, 600}}, {}},
        EditCase{"extract_reversed", Short, {Sel(0.55, 0.25), Cmd(ID_EXTRACT_SELECTION)}, {{300, 600}}, {}},
        // A selection that holds no frame would leave no audio: refused.
        EditCase{"extract_same_sync_is_refused", Short, {Sel(0.31, 0.35), Cmd(ID_EXTRACT_SELECTION)}, {{0, 1000}}, {},
                 true},
        EditCase{"extract_negative_start_is_zero", Short, {Sel(-0.5, 0.55), Cmd(ID_EXTRACT_SELECTION)}, {{0, 600}}, {}},
        EditCase{"extract_nan_start_is_zero", Short,
                 {Sel(std::numeric_limits<double>::quiet_NaN(), 0.55), Cmd(ID_EXTRACT_SELECTION)}, {{0, 600}}, {}},
        EditCase{"extract_huge_end_is_the_end", Short, {Sel(0.25, 1e10), Cmd(ID_EXTRACT_SELECTION)}, {{300, 1000}}, {}},
        EditCase{"extract_past_four_gib_product_is_the_end", Short,
                 {Sel(0.25, 4294967.297), Cmd(ID_EXTRACT_SELECTION)}, {{300, 1000}}, {}},
        // Copy: the end without a sync still goes to the end.
        EditCase{"copy_middle", Short, {Sel(0.25, 0.55), Cmd(ID_EDIT_COPY)}, {{0, 1000}}, {{{300, 600}}}},
        EditCase{"copy_end_without_sync", Long, {Sel(0.1, 0.2), Cmd(ID_EDIT_COPY)}, {{0, 9000}}, {{{900, 9000}}}},
        // Cut: the three pieces tile the data.
        EditCase{"cut_middle", Short, {Sel(0.25, 0.55), Cmd(ID_EDIT_CUT)}, {{0, 300}, {600, 1000}}, {{{300, 600}}}},
        EditCase{"cut_to_the_end", Short, {Sel(0.25, 1.0), Cmd(ID_EDIT_CUT)}, {{0, 300}}, {{{300, 1000}}}},
        EditCase{"cut_from_zero", Short, {Sel(0.0, 0.25), Cmd(ID_EDIT_CUT)}, {{300, 1000}}, {{{0, 300}}}},
        // Both points inside one frame: cutting it apart would break it.
        EditCase{"cut_inside_one_frame_is_refused", Long, {Sel(0.1, 0.2), Cmd(ID_EDIT_CUT)}, {{0, 9000}}, {}, true},
        EditCase{"cut_at_one_sync_is_refused", Short, {Sel(0.31, 0.35), Cmd(ID_EDIT_CUT)}, {{0, 1000}}, {}, true},
        EditCase{"cut_ending_inside_the_last_frame_takes_it_whole", Short, {Sel(0.25, 0.95), Cmd(ID_EDIT_CUT)},
                 {{0, 300}}, {{{300, 1000}}}},
        EditCase{"cut_from_zero_before_the_first_sync", Junk, {Sel(0.0, 0.05), Cmd(ID_EDIT_CUT)}, {{110, 1010}},
                 {{{0, 110}}}},
        // Paste: [0, p*) + clipboard + [p*, L).
        EditCase{"paste_at_quarter", Short, {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY), Sel(0.25, 0.25), Cmd(ID_EDIT_PASTE)},
                 {{0, 300}, {0, 100}, {300, 1000}}, {{{0, 100}}}},
        EditCase{"paste_at_the_end_appends", Short,
                 {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY), Sel(1.0, 1.0), Cmd(ID_EDIT_PASTE)}, {{0, 1000}, {0, 100}},
                 {{{0, 100}}}},
        EditCase{"paste_inside_the_last_frame_appends", Short,
                 {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY), Sel(0.95, 0.95), Cmd(ID_EDIT_PASTE)}, {{0, 1000}, {0, 100}},
                 {{{0, 100}}}},
        EditCase{"paste_at_zero_before_the_first_sync", Junk,
                 {Sel(0.5, 0.6), Cmd(ID_EDIT_COPY), Sel(0.0, 0.0), Cmd(ID_EDIT_PASTE)}, {{510, 610}, {0, 1010}},
                 {{{510, 610}}}},
        EditCase{"paste_where_no_sync_follows", Long,
                 {Sel(0.0, 0.3), Cmd(ID_EDIT_COPY), Sel(0.5, 0.5), Cmd(ID_EDIT_PASTE)},
                 {{0, 4500}, {0, 3000}, {4500, 9000}}, {{{0, 3000}}}},
        // Cut then Paste at the same point gives the data back.
        EditCase{"cut_then_paste_back", Short,
                 {Sel(0.25, 0.55), Cmd(ID_EDIT_CUT), Sel(300.5 / 700, 300.5 / 700), Cmd(ID_EDIT_PASTE)},
                 {{0, 1000}}, {{{300, 600}}}},
        EditCase{"cut_then_paste_back_without_syncs", Window,
                 {Sel(0.125, 0.375), Cmd(ID_EDIT_CUT), Sel(1024.5 / 6144, 1024.5 / 6144), Cmd(ID_EDIT_PASTE)},
                 {{0, 8192}}, {{{1024, 3072}}}},
        EditCase{"paste_with_empty_clipboard_is_disabled", Short, {Sel(0.25, 0.25)}, {{0, 1000}}, {}}),
    kt_test::CaseName());

// The selection preparation on its own.
struct PrepareCase {
  // The fields follow the order of the rows: four inputs, the two expected selection points, then
  // the whole status text.
  const char* name;
  Bytes (*source)();
  double selStart, selEnd, adjustLeft, adjustRight;
  double expectStart, expectEnd;
  // The left word carries a trailing space and comes before the right one; an empty text means
  // that neither bar had an effect.
  const char* status;
};
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PrepareSelectionTest : public HeadlessEditorTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareSelectionTest, OrdersShiftsAndSnaps) {
  const PrepareCase& c = GetParam();
  Load(c.source());
  view().Session().SetSelectionStart(c.selStart);
  view().Session().SetSelectionEnd(c.selEnd);
  view().Session().SetAdjustLeft(c.adjustLeft);
  view().Session().SetAdjustRight(c.adjustRight);
  view().Session().PrepareSelection();
  EXPECT_EQ(view().Session().SelectionStart(), c.expectStart) << c.name;
  EXPECT_EQ(view().Session().SelectionEnd(), c.expectEnd) << c.name;
  EXPECT_EQ(view().Session().StatusText(), c.status) << c.name;
  EXPECT_EQ(view().Session().AdjustLeft(), c.adjustLeft) << c.name << ": the bars are left as they are";
}

// A shared constant for the table below; NaN must not be looked for with ==, since it compares
// unequal to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows fit a shift of (0.5 - left) * 100 bytes for the start and (right - 0.5) * 100 for the
// end, whatever the data length. With right at 0.75, end byte 500 becomes 525 and snaps to 600.
// With left at 0.75, start byte 500 becomes 475 and snaps back to 500. Where no sync follows, the
// two points differ: the start takes the shifted byte, 4510 of 9000, while the end keeps its
// unshifted 0.5.
INSTANTIATE_TEST_SUITE_P(
    Table, PrepareSelectionTest,
    ::testing::Values(
        PrepareCase{"neutral_only_orders", Short, 0.8, 0.2, 0.5, 0.5, 0.2, 0.8, ""},
        PrepareCase{"half_byte_shift_has_no_effect", Short, 0.2, 0.5, 0.5, 0.495, 0.2, 0.5, ""},
        PrepareCase{"right_bar_moves_end_to_next_sync", Short, 0.2, 0.5, 0.5, 0.75, 0.2, 0.6, "Right微調整"},
        PrepareCase{"left_bar_moves_start_back_then_to_sync", Short, 0.5, 0.8, 0.75, 0.5, 0.5, 0.8, "Left微調整 "},
        PrepareCase{"one_byte_left_shift_from_zero_searches", Short, 0.0, 0.5, 0.49, 0.5, 0.1, 0.5, "Left微調整 "},
        PrepareCase{"end_at_one_with_right_bar_is_one", Short, 0.2, 1.0, 0.5, 0.51, 0.2, 1.0, "Right微調整"},
        PrepareCase{"both_words", Short, 0.2, 0.5, 0.6, 0.6, 0.2, 0.6, "Left微調整 Right微調整"},
        PrepareCase{"start_between_minus_one_and_one_is_zero", Short, 0.005, 0.5, 0.553, 0.5, 0.0, 0.5, "Left微調整 "},
        PrepareCase{"start_before_the_data_is_zero", Short, 0.01, 0.5, 0.9, 0.5, 0.0, 0.5, "Left微調整 "},
        PrepareCase{"end_before_the_data_is_searched_from_zero", Short, 0.0, 0.01, 0.5, 0.1, 0.0, 0.0, "Right微調整"},
        PrepareCase{"end_without_sync_keeps_unshifted", Long, 0.1, 0.5, 0.5, 0.6, 0.1, 0.5, "Right微調整"},
        PrepareCase{"start_without_sync_takes_shifted", Long, 0.5, 0.9, 0.4, 0.5, 4510.0 / 9000.0, 0.9, "Left微調整 "},
        PrepareCase{"start_at_one_goes_beyond_one", Short, 1.0, 1.0, 0.1, 0.5, 1.04, 1.0, "Left微調整 "},
        PrepareCase{"huge_end_is_the_end", Short, 0.2, 1e10, 0.5, 0.9, 0.2, 1.0, "Right微調整"},
        PrepareCase{"huge_start_is_the_end", Short, 1e10, 1e10, 0.1, 0.5, 1.0, 1e10, "Left微調整 "},
        PrepareCase{"nan_start_is_zero_unsearched", Short, kNaN, 0.5, 0.1, 0.5, 0.0, 0.5, "Left微調整 "}),
    kt_test::CaseName());

using CommandTest = HeadlessEditorTest;

TEST_F(CommandTest, AnEmptyDataFileNeverGivesInfinityOrNaN) {
  Load(Short());
  RunOps(editor(), {Sel(0.0, 1.0), Cmd(ID_EDIT_CUT)});
  ASSERT_EQ(DataBytes(), Bytes());
  EXPECT_EQ(view().Session().Work().m_bitrate, 0u) << "no frame, no bit rate";
  EXPECT_EQ(view().Session().Work().m_duration, 0u);
  EXPECT_EQ(view().Session().Work().m_sampleRate, 44100u) << "the sampling rate stays";
  for (double left : {0.1, 0.9}) {
    view().Session().SetSelectionStart(0.0);
    view().Session().SetSelectionEnd(1.0);
    view().Session().SetAdjustLeft(left);
    view().Session().SetAdjustRight(0.9);
    view().Session().PrepareSelection();
    EXPECT_EQ(view().Session().SelectionStart(), 0.0) << "left bar " << left;
    EXPECT_EQ(view().Session().SelectionEnd(), 1.0) << "left bar " << left;
  }
  view().Session().SetAdjust(0.5, 0.5);
  RunOps(editor(), {Cmd(ID_EDIT_COPY), Cmd(ID_REMOVE_AFTER), Cmd(ID_REMOVE_BEFORE)});
  EXPECT_EQ(DataBytes(), Bytes());
  EXPECT_TRUE(m_errors.Messages().empty());
  // Nothing to cut or extract: said, and the data stays empty.
  RunOps(editor(), {Cmd(ID_EDIT_CUT), Cmd(ID_EXTRACT_SELECTION)});
  EXPECT_EQ(DataBytes(), Bytes());
  EXPECT_EQ(m_errors.Messages(), (std::vector<std::string>{reason::kNoWholeFrame, reason::kNoWholeFrame}));
}

TEST_F(CommandTest, CommandsThatAdoptResetTheSelectionAndRepaint) {
  for (unsigned id : {ID_REMOVE_BEFORE, ID_REMOVE_AFTER, ID_EXTRACT_SELECTION, ID_EDIT_CUT}) {
    // A file of its own each time: the data still reads the last one, under its lease.
    Load(Short(), "song" + std::to_string(id) + ".mp3");
    view().Session().SetSelectionStart(0.25);
    view().Session().SetSelectionEnd(0.55);
    const int before = editor().host().RepaintRequests();
    ASSERT_TRUE(editor().Execute(id));
    EXPECT_EQ(view().Session().SelectionStart(), 0.0) << id;
    EXPECT_EQ(view().Session().SelectionEnd(), 1.0) << id;
    EXPECT_GT(editor().host().RepaintRequests(), before) << id;
  }
}

TEST_F(CommandTest, CopyChangesNeitherDataNorSelection) {
  const int atStart = editor().host().RepaintRequests();
  Load(Short());
  RunOps(editor(), {Sel(0.55, 0.25), Cmd(ID_EDIT_COPY)});
  EXPECT_EQ(view().Session().SelectionStart(), 0.25);
  EXPECT_EQ(view().Session().SelectionEnd(), 0.55);
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(editor().host().RepaintRequests(), atStart + 1) << "only the open's repaint";
}

TEST_F(CommandTest, PasteRereadsTheStreamInformationAndKeepsTheSelection) {
  Load(FrameStream(160, 100));  // 16000 bytes: one second at 128 kbit/s
  ASSERT_EQ(view().Session().Work().m_duration, 1u);
  const std::string dataPath = view().Session().Work().m_dataPath;
  RunOps(editor(), {Sel(0.0, 1.0), Cmd(ID_EDIT_COPY), Sel(1.0, 1.0)});
  const int before = editor().host().RepaintRequests();
  ASSERT_TRUE(editor().Execute(ID_EDIT_PASTE));
  EXPECT_EQ(DataBytes(), kt_test::Concat({FrameStream(160, 100), FrameStream(160, 100)}));
  EXPECT_EQ(view().Session().Work().m_dataLength, 32000u);
  EXPECT_EQ(view().Session().Work().m_duration, 2u);
  EXPECT_EQ(view().Session().Work().m_dataPath, dataPath) << "the data file keeps its path";
  EXPECT_EQ(view().Session().SelectionStart(), 1.0);
  EXPECT_EQ(view().Session().SelectionEnd(), 1.0);
  EXPECT_GT(editor().host().RepaintRequests(), before);
}

// However often one clipboard is pasted, the data reads it through one open file: a long
// session of pastes does not run out of descriptors.
TEST_F(CommandTest, PastingOneClipboardAgainHoldsOneFileForIt) {
  Load(FrameStream(40, 100));
  RunOps(editor(), {Sel(0.0, 0.25), Cmd(ID_EDIT_COPY)});
  const size_t filesBefore = view().Session().Work().DataFileCount();
  const int descriptorsBefore = kt_test::OpenDescriptorCount();
  Bytes expected = FrameStream(40, 100);
  for (int i = 0; i < 40; ++i) {
    RunOps(editor(), {Sel(1.0, 1.0), Cmd(ID_EDIT_PASTE)});
    expected = kt_test::Concat({expected, FrameStream(10, 100)});
  }
  EXPECT_EQ(DataBytes(), expected);
  EXPECT_EQ(view().Session().Work().DataFileCount(), filesBefore + 1) << "the source and the clipboard";
  EXPECT_LE(kt_test::OpenDescriptorCount(), descriptorsBefore + 1);
}

// The open dialog answers with a fixed path, or is cancelled.
class ImportTest : public HeadlessEditorTest {
 protected:
  // The factory holds a pointer to this fixture and is global, so it must be gone before the
  // fixture is.
  ~ImportTest() override { SetFileDialogFactory(nullptr); }
  // Sets what the next dialogs return and records how they were asked for. An empty path acts as a
  // cancelled dialog. The path is copied into the factory, so the caller's string need not outlive
  // the call.
  void Answer(const std::string& path) {
    SetFileDialogFactory([this, path](bool open, unsigned flags) {
      m_askedOpen = open;
      m_askedFlags = flags;
      return std::make_unique<CAnsweredFileDialog>(path);
    });
  }
  // Starts as false, so the check for true also proves that a dialog was asked for at all.
  bool m_askedOpen = false;
  unsigned m_askedFlags = 0;
};

struct ImportCase {
  const char* name;
  Bytes file;
  Bytes inserted;        // what goes into the data
  const char* refusal;   // or why nothing does
};
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

Bytes ImportedFrames(Bytes header = {0xFF, 0xFB, 0x90, 0x64}) { return FrameStream(3, 120, std::move(header)); }

class ImportedFileTest : public ImportTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportedFileTest, InsertsItsAudioFramesOnlyOrSaysWhyNot) {
  const ImportCase& c = GetParam();
  Load(Short());
  std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, c.file);
  Answer(other);
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  EXPECT_TRUE(m_askedOpen);
  EXPECT_EQ(m_askedFlags, 6u);
  if (c.refusal) {
    EXPECT_EQ(DataBytes(), Short());
    EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotInsertMessage(other, c.refusal)});
    return;
  }
  EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  EXPECT_EQ(DataBytes(), kt_test::Concat({kt_test::Slice(Short(), 0, 500), c.inserted, kt_test::Slice(Short(), 500, 1000)}));
  EXPECT_EQ(view().Session().Work().m_dataLength, 1000u + c.inserted.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportedFileTest,
    ::testing::Values(
        ImportCase{"bare_frames", ImportedFrames(), ImportedFrames(), nullptr},
        ImportCase{"tags_and_bytes_before_the_first_frame_left_out",
                   kt_test::Concat({kt_test::Id3v2Tag(50), Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'},
                                    ImportedFrames(), kt_test::Id3v1Tag("t", "a", "b", "1999", "c", 1)}),
                   ImportedFrames(), nullptr},
        // Decoders follow a change between mono and stereo.
        ImportCase{"mono_into_stereo", ImportedFrames({0xFF, 0xFB, 0x90, 0xC4}), ImportedFrames({0xFF, 0xFB, 0x90, 0xC4}),
                   nullptr},
        ImportCase{"no_frame_at_all", Bytes{1, 2, 3}, {}, reason::kNoAudioFrame},
        ImportCase{"an_empty_file", Bytes{}, {}, reason::kNoAudioFrame},
        ImportCase{"MPEG_2", ImportedFrames({0xFF, 0xF3, 0x90, 0x64}), {}, reason::kFramesDiffer},
        ImportCase{"another_sampling_rate", ImportedFrames({0xFF, 0xFB, 0x94, 0x64}), {}, reason::kFramesDiffer},
        ImportCase{"Layer_II", ImportedFrames({0xFF, 0xFD, 0x90, 0x64}), {}, reason::kFramesDiffer}),
    kt_test::CaseName());

TEST_F(ImportTest, DataWithoutFramesTakesAnyAndItsStreamFromIt) {
  // A file without frames opens with empty data (its bytes stay in the head) and says so.
  Load(Bytes(500, 0x11));
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  m_errors.Clear();
  const std::string other = m_files / "mpeg2.mp3";
  const Bytes frames = ImportedFrames({0xFF, 0xF3, 0x90, 0x64});
  kt_test::WriteFile(other, frames);
  Answer(other);
  RunOps(editor(), {Sel(0.0, 0.0), Cmd(ID_IMPORT)});
  EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  EXPECT_EQ(DataBytes(), frames);
  EXPECT_EQ(view().Session().Work().m_sampleRate, 22050u);
}

// RunOps still expects Execute to return true: a cancelled dialog is not a disabled command.
TEST_F(ImportTest, CancelledDoesNothing) {
  Load(Short());
  Answer("");
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  EXPECT_EQ(DataBytes(), Short());
}

TEST_F(ImportTest, TheCurrentDataFileItselfIsRefused) {
  kt_test::NoLeaseScope copiedData;  // the data in a file of its own
  Load(Short());
  const std::string dataPath = view().Session().Work().m_dataPath;
  Answer(dataPath);
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotOpenMessage(dataPath, std::strerror(EBUSY))})
      << "held by the command itself";
}

// A file that cannot be inserted is said, with its reason, and nothing is written.
struct UnimportableCase {
  const char* name;
  // Puts the path into the state under test before the command runs. A plain function pointer, so
  // the lambdas in the table cannot capture and get the path as their argument.
  void (*make)(const std::string& path);
  // The reason as it must appear in the message, either the system's text for an error number or
  // one of the program's own.
  std::string reason;
};
void PrintTo(const UnimportableCase& c, std::ostream* os) { *os << c.name; }

// Builds on ImportTest for its answered dialog and for the destructor that removes it.
class UnimportableFile : public ImportTest, public ::testing::WithParamInterface<UnimportableCase> {};

TEST_P(UnimportableFile, IsSaidAndChangesNothing) {
  const UnimportableCase& c = GetParam();
  Load(Short());
  const std::string path = m_files / "other.bin";
  c.make(path);
  // Where modes do not keep this user out (root), the open fails as the system would fail it.
  if (c.reason == std::strerror(EACCES) && ::access(path.c_str(), R_OK) == 0) {
    // Fails only an open of exactly this path, so the editor's own files are opened as usual and
    // the message must name the imported file.
    SetFileFaultHook([path](FileOp op, const std::string& opened) { return op == FileOp::Open && opened == path ? EACCES : 0; });
  }
  Answer(path);
  // Listed after Load and before the command, so the working files of the open are part of the
  // baseline and only a file left by the import makes a difference.
  const auto before = m_programDir.Entries();
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  // Removed before the checks, so that reading the data back runs without the fault. Clearing it
  // is harmless in the cases that set none.
  SetFileFaultHook(nullptr);
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotOpenMessage(path, c.reason)});
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(m_programDir.Entries(), before) << "no piece is written";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnimportableFile,
    ::testing::Values(UnimportableCase{"Missing", [](const std::string&) {}, std::strerror(ENOENT)},
                      UnimportableCase{"Folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); },
                                       std::strerror(EISDIR)},
                      // A pipe is refused at once rather than waited on for a writer.
                      UnimportableCase{"Pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
                                       reason::kNotARegularFile},
                      UnimportableCase{"Unreadable",
                                       [](const std::string& path) {
                                         // Written first and locked afterwards; the other order
                                         // would stop the test itself from filling the file.
                                         kt_test::WriteFile(path, Bytes{1, 2, 3});
                                         ::chmod(path.c_str(), 0);
                                       },
                                       std::strerror(EACCES)}),
    kt_test::CaseName());

// The total lands exactly on the limit, so a check that refused only sizes above 4 GiB would fail
// here. The refusal must also come before any piece is written, or the list of files would differ.
TEST_F(ImportTest, DataOfFourGibOrMoreChangesNothing) {
  Load(Short());
  std::string huge = m_files / "huge.bin";
  // 1000 + (2^32 − 1000) bytes is 4 GiB exactly.
  if (!kt_test::MakeSparseFile(huge, 4294967296ull - 1000)) GTEST_SKIP() << "no sparse files here";
  Answer(huge);
  const auto before = m_programDir.Entries();
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(m_programDir.Entries(), before) << "no piece is written";
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotInsertMessage(huge, reason::kResultFourGiBOrMore)});
}

TEST_F(ImportTest, PasteOfAClipboardReachingFourGibIsSaid) {
  Load(Short());
  std::string huge = m_files / "huge clipboard";
  if (!kt_test::MakeSparseFile(huge, 4294967296ull - 1000)) GTEST_SKIP() << "no sparse files here";
  // A clipboard file of that size, inserted as Paste inserts the clipboard.
  RunOps(editor(), {Sel(0.5, 0.7)});
  view().Session().PrepareSelection();
  view().Session().InsertFileAt(view().Session().SelectionStart(), huge, false);
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotInsertMessage(huge, reason::kResultFourGiBOrMore)});
}

TEST_F(ImportTest, TheWindowSaysItInJapanese) {
  Load(Short());
  const std::string path = m_files / "pipe";
  // Checked before the texts are switched, so that leaving the test here cannot leave the setting
  // changed.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Answer(path);
  // Returns the previous setting, which is put back before the expectation so that later tests see
  // the language they started with. RunOps does not end the test on failure, so the restoring line
  // is reached.
  const bool previous = SetWindowTexts(true);
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT)});
  SetWindowTexts(previous);
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{path + " を開けません: 通常のファイルではありません"});
}

TEST_F(ImportTest, TheWindowSaysARefusedJoinInJapanese) {
  Load(Short());
  const std::string other = m_files / "mpeg2.mp3";
  kt_test::WriteFile(other, ImportedFrames({0xFF, 0xF3, 0x90, 0x64}));
  Answer(other);
  const bool previous = SetWindowTexts(true);
  RunOps(editor(), {Sel(0.5, 0.7), Cmd(ID_IMPORT), Sel(0.31, 0.35), Cmd(ID_EXTRACT_SELECTION)});
  SetWindowTexts(previous);
  EXPECT_EQ(m_errors.Messages(),
            (std::vector<std::string>{other + " を挿入できません: フレームの MPEG バージョン、レイヤー、サンプリング周波数がデータと異なります",
                                      "選択範囲に完全なフレームがありません"}));
  EXPECT_EQ(DataBytes(), Short());
}

// After a long session of copies, imports, pastes, cuts and a save, opening a file with tags
// leaves open only what the run keeps on purpose: the holds on its working files (the old set and
// range files stay until the run ends), the clipboard's among them, and the new file's own
// descriptors (its data, head and tail). Nothing of the old data is read any more.
TEST_F(ImportTest, OpeningAnotherFileAfterALongSessionKeepsOnlyTheNewFilesOpen) {
  Load(Short());  // no tags: no head or tail to read
  const int besidesTheLoadedFile = kt_test::OpenDescriptorCount() - static_cast<int>(view().Session().Work().KeptDescriptorCount());
  const std::string insert = m_files / "insert.mp3";
  kt_test::WriteFile(insert, FrameStream(3, 100));
  const std::string saved = m_files / "saved.mp3";
  for (int round = 0; round < 3; ++round) {
    Answer(insert);
    RunOps(editor(), {Sel(0.1, 0.3), Cmd(ID_EDIT_COPY), Cmd(ID_EDIT_COPY), Cmd(ID_IMPORT), Sel(0.5, 0.5),
                      Cmd(ID_EDIT_PASTE), Sel(0.9, 0.9), Cmd(ID_REMOVE_AFTER), Sel(0.2, 0.6), Cmd(ID_EDIT_COPY)});
    Answer(saved);
    RunOps(editor(), {Cmd(ID_FILE_SAVE_AS), Sel(0.1, 0.8), Cmd(ID_EXTRACT_SELECTION), Sel(0.0, 0.4),
                      Cmd(ID_EDIT_COPY), Cmd(ID_EDIT_PASTE), Sel(0.3, 0.5), Cmd(ID_EDIT_CUT)});
  }
  ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  const std::string clipPath = view().Session().ClipboardPath();
  ASSERT_FALSE(clipPath.empty());
  const Bytes clip = ClipBytes();

  const Bytes tagged = kt_test::Concat({kt_test::Id3v2Tag(40), FrameStream(6, 200), kt_test::Id3v1Tag("t", "a", "b", "2001", "c", 7)});
  const std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, tagged);
  Answer(other);
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  ASSERT_EQ(view().Session().Work().m_displayName, "other.mp3");
  EXPECT_EQ(DataBytes(), FrameStream(6, 200));
  EXPECT_EQ(view().Session().ClipboardPath(), clipPath) << "the clipboard stays across an open";
  EXPECT_EQ(ClipBytes(), clip);

  // The head and tail are read through descriptors of their own: the loaded file's, not left over.
  EXPECT_EQ(kt_test::OpenDescriptorCount() - static_cast<int>(view().Session().Work().KeptDescriptorCount()), besidesTheLoadedFile);
  // Each working file is open once for its hold; the new set's head, tail and data once more; a
  // range file also where what the clipboard's frames came from still names it.
  const std::string folder = view().Session().Work().m_headPath.substr(0, view().Session().Work().m_headPath.rfind('/') + 1);
  std::map<std::string, int> opens;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // A removed file still read by a piece is no hold: its name may be a new file's by now.
    const bool removed = target.ends_with(" (deleted)");
    if (!error && !removed && target.rfind(folder, 0) == 0) ++opens[target];
  }
  ASSERT_FALSE(opens.empty());
  size_t held = 0;
  for (const auto& [path, count] : opens) {
    const bool newSet = path == view().Session().Work().m_headPath || path == view().Session().Work().m_tailPath || path == view().Session().Work().m_dataPath;
    const bool rangeFile = path.find("~$") != std::string::npos;
    if (rangeFile) {
      EXPECT_GE(count, 1) << path;
    } else {
      EXPECT_EQ(count, newSet ? 2 : 1) << path;
    }
    held += 1;
  }
  EXPECT_EQ(held, HeldFileCount());
}

// A file without frames opens empty; the source it was opened from stays in use all the same: its
// descriptors are among those the loaded file keeps, and nothing else is left open.
TEST_F(ImportTest, OpeningAFileWithoutFramesKeepsOnlyItsOwnFilesOpen) {
  Load(Short());
  RunOps(editor(), {Sel(0.1, 0.6), Cmd(ID_EDIT_COPY)});
  const int besidesTheLoadedFile = kt_test::OpenDescriptorCount() - static_cast<int>(view().Session().Work().KeptDescriptorCount());
  const std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, Bytes(500, 0x11));
  Answer(other);
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  ASSERT_EQ(view().Session().Work().m_displayName, "other.mp3");
  EXPECT_FALSE(view().Session().Work().GetOpenNotice().empty());
  EXPECT_EQ(DataBytes(), Bytes());
  EXPECT_EQ(kt_test::OpenDescriptorCount() - static_cast<int>(view().Session().Work().KeptDescriptorCount()),
            besidesTheLoadedFile);
}

// Every command whose new file cannot be created says which file and why, and changes nothing.
struct RangeFileCase {
  const char* name;
  unsigned id;
  // Becomes the character after ~$ in the working file's name, by which the fault below picks its
  // file.
  char tag;  // the tag of the first file the command makes
};
void PrintTo(const RangeFileCase& c, std::ostream* os) { *os << c.name; }

// Derived from ImportTest because one of the commands asks for a file; the others never use the
// answer.
class UncreatableRangeFile : public ImportTest, public ::testing::WithParamInterface<RangeFileCase> {};

TEST_P(UncreatableRangeFile, IsSaidAndChangesNothing) {
  const RangeFileCase& c = GetParam();
  Load(Short());
  RunOps(editor(), {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY)});
  const Bytes clip = ClipBytes();
  std::string other = m_files / "other.bin";
  kt_test::WriteFile(other, ImportedFrames());
  Answer(other);
  const std::string prefix = m_programDir.path() + "/~$" + c.tag;
  SetFileFaultHook([prefix](FileOp op, const std::string& path) {
    return op == FileOp::Open && path.rfind(prefix, 0) == 0 ? EACCES : 0;
  });
  RunOps(editor(), {Sel(0.25, 0.55), Cmd(c.id)});
  SetFileFaultHook(nullptr);
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  const std::string& message = m_errors.Messages()[0];
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  EXPECT_NE(message.find("song.mp3 を作成できません: " + std::string(std::strerror(EACCES))), std::string::npos)
      << message;
  EXPECT_EQ(DataBytes(), Short());
  EXPECT_EQ(ClipBytes(), clip);
}

INSTANTIATE_TEST_SUITE_P(Commands, UncreatableRangeFile,
                         ::testing::Values(RangeFileCase{"Copy", ID_EDIT_COPY, 'c'},
                                           RangeFileCase{"Cut", ID_EDIT_CUT, 'c'},
                                           RangeFileCase{"ImportsCopy", ID_IMPORT, 'i'}),
                         kt_test::CaseName());

// The commands that only rearrange the data make no file: they work where none can be made.
class NoRangeFileNeeded : public ImportTest, public ::testing::WithParamInterface<RangeFileCase> {};

// The copy is made before the fault, so Paste has a clipboard; the other commands do not need it.
TEST_P(NoRangeFileNeeded, WhereNoneCanBeMade) {
  const RangeFileCase& c = GetParam();
  Load(Short());
  RunOps(editor(), {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY)});
  const std::string clipboard = m_programDir.path() + "/~$c";
  const std::string anyRange = m_programDir.path() + "/~$";
  // Refuses each working file except those of the clipboard, which Paste must still be able to
  // read. The locals are captured by reference, so the hook must be removed before the test
  // returns.
  SetFileFaultHook([&](FileOp op, const std::string& path) {
    return op == FileOp::Open && path.rfind(anyRange, 0) == 0 && path.rfind(clipboard, 0) != 0 ? EACCES : 0;
  });
  RunOps(editor(), {Sel(0.25, 0.55), Cmd(c.id)});
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  // Shows only that the command took effect; the exact bytes for these commands are covered by the
  // table of scripts.
  EXPECT_NE(DataBytes(), Short());
}

INSTANTIATE_TEST_SUITE_P(Commands, NoRangeFileNeeded,
                         ::testing::Values(RangeFileCase{"RemoveBefore", ID_REMOVE_BEFORE, '1'},
                                           RangeFileCase{"RemoveAfter", ID_REMOVE_AFTER, '2'},
                                           RangeFileCase{"Extract", ID_EXTRACT_SELECTION, 's'},
                                           RangeFileCase{"Paste", ID_EDIT_PASTE, 'l'}),
                         kt_test::CaseName());

// Nothing is lost when a piece cannot be made or a file fails.
using NoLossTest = HeadlessEditorTest;

// Gives the error for the fault hook: EACCES for an open whose path contains the fragment
// anywhere, 0 for all else. Reads, writes and renames of the same file are not affected.
int FailOpensOf(const std::string& fragment, FileOp op, const std::string& path) {
  return op == FileOp::Open && path.find(fragment) != std::string::npos ? EACCES : 0;
}

// A piece the command needs cannot be made (its working file's opens fail): the data and the
// clipboard stay as they were.
struct UnmadePieceCase {
  // A case runs in two phases: before prepares the clipboard without faults, ops then runs while
  // opens of the piece fail.
  const char* name;
  const char* piece;       // the part of the working file's name whose opens fail
  std::vector<Op> before;  // run before the fault
  std::vector<Op> ops;     // run under the fault
};
void PrintTo(const UnmadePieceCase& c, std::ostream* os) { *os << c.name; }

class UnmadePieceTest : public HeadlessEditorTest, public ::testing::WithParamInterface<UnmadePieceCase> {};

TEST_P(UnmadePieceTest, KeepsTheDataAndTheClipboard) {
  const UnmadePieceCase& c = GetParam();
  Load(Short());
  RunOps(editor(), c.before);
  const std::string clipPath = view().Session().ClipboardPath();
  const Bytes clip = clipPath.empty() ? Bytes{} : ClipBytes();
  const std::string piece = c.piece;
  SetFileFaultHook([piece](FileOp op, const std::string& path) { return FailOpensOf(piece, op, path); });
  RunOps(editor(), c.ops);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(DataBytes(), Short()) << c.name;
  EXPECT_EQ(view().Session().ClipboardPath(), clipPath) << c.name;
  if (!clipPath.empty()) {
    EXPECT_EQ(ClipBytes(), clip) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnmadePieceTest,
    ::testing::Values(
        UnmadePieceCase{"cut_without_its_clipboard_file", "~$c", {}, {Sel(0.25, 0.55), Cmd(ID_EDIT_CUT)}},
        UnmadePieceCase{"copy_without_its_file", "~$c", {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY)},
                        {Sel(0.25, 0.55), Cmd(ID_EDIT_COPY)}},
        UnmadePieceCase{"paste_without_its_clipboard_file", "~$c", {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY)},
                        {Sel(0.5, 0.5), Cmd(ID_EDIT_PASTE)}}),
    kt_test::CaseName());

TEST_F(NoLossTest, AFileErrorEndsTheCommandWithItsFilesClosedAndIsReported) {
  kt_test::NoLeaseScope copiedData;  // reads of the data file of its own fail
  Load(Short());
  const std::string dataPath = view().Session().Work().m_dataPath;
  for (unsigned id : {ID_EXTRACT_SELECTION, ID_EDIT_CUT, ID_EDIT_PASTE, ID_REMOVE_BEFORE}) {
    if (id == ID_EDIT_PASTE) RunOps(editor(), {Sel(0.0, 0.1), Cmd(ID_EDIT_COPY)});
    m_errors.Clear();
    // Reading the data file fails in the middle of the command, after its first read.
    int reads = 0;
    SetFileFaultHook([&reads, dataPath](FileOp op, const std::string& path) {
      return op == FileOp::Read && path == dataPath && ++reads > 1 ? EIO : 0;
    });
    RunOps(editor(), {Sel(0.25, 0.55), Cmd(id)});
    SetFileFaultHook(nullptr);
    ASSERT_EQ(m_errors.Messages().size(), 1u) << id;
    EXPECT_EQ(m_errors.Messages()[0], dataPath + ": " + std::strerror(EIO)) << id;
    EXPECT_EQ(DataBytes(), Short()) << id;
    CFile again;
    EXPECT_TRUE(again.Open(dataPath, CFile::modeReadWrite)) << id << ": the data file was left open";
  }
  // The editor goes on.
  m_errors.Clear();
  RunOps(editor(), {Sel(0.25, 0.55), Cmd(ID_EXTRACT_SELECTION)});
  EXPECT_EQ(DataBytes(), kt_test::Slice(Short(), 300, 600));
  EXPECT_TRUE(m_errors.Messages().empty());
}

// The commands rename nothing: where renames fail they work all the same.
TEST_F(NoLossTest, FailingRenamesStopNoCommand) {
  Load(Short());
  // EXDEV is what the system reports for a rename across file systems, the usual case in which a
  // rename fails while ordinary writes work.
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Rename ? EXDEV : 0; });
  // The extraction leaves 300 bytes and resets the selection to 0 to 1, so the cut that follows
  // works on all that is left.
  RunOps(editor(), {Sel(0.25, 0.55), Cmd(ID_EXTRACT_SELECTION), Cmd(ID_EDIT_CUT)});
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(m_errors.Messages().empty());
  EXPECT_NE(DataBytes(), Short());
}

}  // namespace
