// What every command leaves, on crafted streams and real encoder output, for a range of
// selections: the new data, the clipboard and the saved file are exactly the pieces of the old
// data (and the clipboard or imported file) that the commands' cut points name. The cut points
// come from the engine's own sync search on the data file, so this table checks how the pieces
// are put together, whatever the search accepts as a frame start:
//   Remove before here   [s, L)                 s: the start moved to a sync (0 stays 0)
//   Remove after here    [0, e)                 e: the start moved to a sync, or L without one
//   Extract, Copy        [s, e) of the selection, the end by the same rule
//   Cut                  [0, a) + [b, L), clipboard [a, b)   a, b: moved to a sync or kept
//   Paste, Import        [0, a) + inserted + [a, L), a after the data's header frame when it
//                        begins with one; an import inserts the file's audio frames only, and is
//                        refused when they are not of the data's version, layer and rate
// A remove whose result holds no sync in its first window keeps the old data; an extract or cut
// whose range holds no audio frame is refused and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "editor/state_fixture.h"
#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "res/command_ids.h"
#include "support/case_names.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::Slice;

namespace {

struct SourceCase {
  const char* name;
  // The source's bytes; empty when the encoder is missing.
  std::function<Bytes()> bytes;
};

const SourceCase kSources[] = {
    // Syncs every 100 bytes.
    {"frames", [] { return kt_test::FrameStream(40, 100); }},
    // Bytes without a sync before the first frame.
    {"junk_before_the_first_frame", [] { return Concat({Bytes(37, 0x11), kt_test::FrameStream(40, 100)}); }},
    // Frames longer than the search window: most points find no sync after them.
    {"frames_longer_than_the_window", [] { return kt_test::FrameStream(4, 3000); }},
    // Head and tail files around the data.
    {"id3v2_and_id3v1_tags",
     [] {
       return Concat({kt_test::Id3v2Tag(60), kt_test::FrameStream(30, 150),
                      kt_test::Id3v1Tag("title", "artist", "album", "1999", "comment", 3)});
     }},
    {"lame_cbr", [] { return kt_test::LameMp3Bytes({"-b", "128"}, 44100); }},
    {"lame_vbr", [] { return kt_test::LameMp3Bytes({"-V", "2"}, 44100); }},
    {"lame_abr", [] { return kt_test::LameMp3Bytes({"--abr", "96"}, 44100); }},
    {"lame_mpeg2", [] { return kt_test::LameMp3Bytes({"-b", "64"}, 22050); }},
    {"lame_mpeg25", [] { return kt_test::LameMp3Bytes({"-b", "32"}, 8000); }},
};

struct Selection {
  const char* name;
  double start, end;
};

const Selection kSelections[] = {
    {"first_quarter", 0.0, 0.25}, {"middle", 0.3, 0.6},  {"middle_dragged_backwards", 0.6, 0.3},
    {"second_half", 0.5, 1.0},    {"a_point", 0.77, 0.77}, {"nearly_all", 0.001, 0.999},
    {"at_the_end", 1.0, 1.0},
};

enum class Command { RemoveBefore, RemoveAfter, Extract, Copy, Cut, Paste, Import };

struct CommandCase {
  const char* name;
  Command command;
  unsigned id;
};

const CommandCase kCommands[] = {
    {"remove_before", Command::RemoveBefore, ID_REMOVE_BEFORE},
    {"remove_after", Command::RemoveAfter, ID_REMOVE_AFTER},
    {"extract", Command::Extract, ID_EXTRACT_SELECTION},
    {"copy", Command::Copy, ID_EDIT_COPY},
    {"cut", Command::Cut, ID_EDIT_CUT},
    {"paste", Command::Paste, ID_EDIT_PASTE},
    {"import", Command::Import, ID_IMPORT},
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Selection& c, std::ostream* os) { *os << c.name; }

// What Paste inserts: the clipboard made by Copy of this selection first.
constexpr double kClipStart = 0.1, kClipEnd = 0.2;

// What Import is given: bytes that are no MPEG audio, then frames, of which it inserts the frames.
const Bytes kImportedHeader = {0xFF, 0xFB, 0x90, 0x64};
Bytes ImportedFrames() { return kt_test::FrameStream(3, 120, kImportedHeader); }
Bytes Imported() { return Concat({Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}, ImportedFrames()}); }

// The data file's cut points, found by the engine's own search on it.
class CutPoints {
 public:
  explicit CutPoints(CMpegWorkFile& work) {
    EXPECT_TRUE(work.OpenDataFile(m_data));
    m_length = static_cast<uint32_t>(m_data.GetLength());
  }
  uint32_t Length() const { return m_length; }
  uint32_t At(double fraction) const { return static_cast<uint32_t>(fraction * static_cast<double>(m_length)); }
  // A start: 0 stays, any other point moves to the first sync at or after it; one in the last
  // frame is the end; any other stays.
  uint32_t Start(uint32_t position) {
    if (position != 0) SnapToCutPoint(m_data, position);
    return position;
  }
  // A range's end: the first sync at or after it, or the end of the data.
  uint32_t End(uint32_t position) {
    if (position >= m_length) return m_length;
    return FindSync(m_data, position) ? position : m_length;
  }
  bool HoldsAFrame(uint32_t a, uint32_t b) { return HoldsAudioFrame(m_data, std::min(a, b), std::max(a, b)); }
  // Where an insertion at position goes: after the data's header frame, when it has one.
  uint32_t InsertionPoint(uint32_t position) {
    uint32_t start = 0, end = 0;
    return CMpegWorkFile::FindLeadingHeaderFrame(m_data, start, end) && position < end ? end : position;
  }
  // Whether frames with header may join the data: of its version, layer and sampling rate.
  bool Joins(const Bytes& header) {
    uint32_t first = 0;
    MpegFrameHeader ours;
    if (!CMpegWorkFile::FindFirstFrame(m_data, first) || !ParseHeader(m_data, first, ours)) return true;
    const MpegFrameHeader theirs = DecodeHeaderBytes(header.data());
    return ours.ID == theirs.ID && ours.mpeg25 == theirs.mpeg25 && ours.layer == theirs.layer &&
           ours.sampling_frequency == theirs.sampling_frequency;
  }

 private:
  CFile m_data;
  uint32_t m_length = 0;
};

// Whether bytes hold a sync in their first window, as the engine decides when it adopts a file.
bool WouldBeAdopted(const Bytes& bytes, const kt_test::TempDir& folder) {
  const std::string path = folder / "adoption_probe";
  kt_test::WriteFile(path, bytes);
  CFile probe;
  EXPECT_TRUE(probe.Open(path, CFile::modeRead));
  uint32_t position = 0;
  return FindSync(probe, position) == 1;
}

struct Expected {
  Bytes data, clip;
  bool refused = false;
};

using PiecesParam = std::tuple<SourceCase, CommandCase, Selection>;

class CommandPiecesTest : public kt_test::HeadlessEditorTest, public ::testing::WithParamInterface<PiecesParam> {
 protected:
  ~CommandPiecesTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(CommandPiecesTest, GiveThePiecesTheCutPointsName) {
  const auto& [source, command, selection] = GetParam();
  const Bytes bytes = source.bytes();
  if (bytes.empty()) GTEST_SKIP() << "lame missing";
  const std::string importPath = m_files / "imported.bin";
  kt_test::WriteFile(importPath, Imported());
  SetFileDialogFactory([importPath](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(importPath); });
  Load(bytes);
  const Bytes head = kt_test::ReadFile(view().Session().Work().m_headPath);
  const Bytes tail = kt_test::ReadFile(view().Session().Work().m_tailPath);
  const Bytes old = DataBytes();

  Expected expected{old, {}};
  {
    CutPoints points(view().Session().Work());
    const uint32_t length = points.Length();
    const double low = std::min(selection.start, selection.end);
    const double high = std::max(selection.start, selection.end);
    auto rangeOf = [&](double from, double to) {
      const uint32_t a = points.Start(points.At(from)), b = points.End(points.At(to));
      return Slice(old, std::min(a, b), std::max(a, b));
    };
    if (command.command == Command::Paste) expected.clip = rangeOf(kClipStart, kClipEnd);
    switch (command.command) {
      case Command::RemoveBefore:
      case Command::RemoveAfter: {
        const Bytes kept = command.command == Command::RemoveBefore
                               ? Slice(old, points.Start(points.At(low)), length)
                               : Slice(old, 0, points.End(points.At(low)));
        if (WouldBeAdopted(kept, m_files)) expected.data = kept;
        break;
      }
      case Command::Extract: {
        const uint32_t a = points.Start(points.At(low)), b = points.End(points.At(high));
        if (points.HoldsAFrame(a, b)) {
          expected.data = rangeOf(low, high);
        } else {
          expected.refused = true;
        }
        break;
      }
      case Command::Copy:
        expected.clip = rangeOf(low, high);
        break;
      case Command::Cut: {
        const uint32_t a = points.Start(points.At(low)), b = points.Start(points.At(high));
        if (!points.HoldsAFrame(a, b)) {
          expected.refused = true;
          break;
        }
        expected.data = Concat({Slice(old, 0, std::min(a, b)), Slice(old, std::max(a, b), length)});
        expected.clip = Slice(old, std::min(a, b), std::max(a, b));
        break;
      }
      case Command::Paste:
      case Command::Import: {
        const uint32_t a = points.InsertionPoint(points.Start(points.At(low)));
        if (command.command == Command::Import && !points.Joins(kImportedHeader)) {
          expected.refused = true;
          break;
        }
        const Bytes inserted = command.command == Command::Paste ? expected.clip : ImportedFrames();
        expected.data = Concat({Slice(old, 0, a), inserted, Slice(old, a, length)});
        break;
      }
    }
  }

  if (command.command == Command::Paste) {
    view().Session().SetSelectionStart(kClipStart);
    view().Session().SetSelectionEnd(kClipEnd);
    ASSERT_TRUE(editor().Execute(ID_EDIT_COPY));
  }
  view().Session().SetSelectionStart(selection.start);
  view().Session().SetSelectionEnd(selection.end);
  ASSERT_TRUE(editor().Execute(command.id));
  if (expected.refused) {
    EXPECT_EQ(m_errors.Messages().size(), 1u);
    m_errors.Clear();
  }
  ASSERT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();

  EXPECT_EQ(DataBytes(), expected.data);
  EXPECT_EQ(ClipBytes(), expected.clip);
  const std::string saved = m_files / "saved.mp3";
  ASSERT_TRUE(editor().SaveDocument(saved)) << view().Session().GetLastError();
  EXPECT_TRUE(kt_test::IsSavedWithHeaderFrame(kt_test::ReadFile(saved), head, expected.data, tail));
}

INSTANTIATE_TEST_SUITE_P(Table, CommandPiecesTest,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(kSelections)),
                         kt_test::CaseName());

}  // namespace
