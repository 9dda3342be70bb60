// Real encoder output through every edit command: the saved file's header frame tells the truth,
// as ffprobe reads it, and what was not edited comes back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "editor/state_fixture.h"
#include "engine/frame_walk.h"
#include "engine/length_header.h"
#include "engine/mpeg_frame_header.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "res/command_ids.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/length_headers.h"

using kt_test::Bytes;
using kt_test::HeaderOf;
using kt_test::HeadlessEditorTest;

namespace {

// The values come alone on their lines, without keys or section marks, such as 4.05 for a
// duration. Gives an empty string when ffprobe fails.
std::string Probe(const std::string& path, const std::string& entries) {
  const kt_test::CommandOutput probe =
      kt_test::RunCaptured({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path});
  return probe.status == 0 ? probe.out : std::string();
}

// The duration ffprobe gives the file, or -1.
double ProbedSeconds(const std::string& path) {
  std::istringstream in(Probe(path, "format=duration"));
  // Stays -1 on empty output: with nothing to read, the extraction fails before it writes to
  // seconds.
  double seconds = -1;
  in >> seconds;
  return seconds;
}

std::string EncoderTag(const std::string& path) {
  std::string tag = Probe(path, "stream_tags=encoder");
  tag.erase(std::remove(tag.begin(), tag.end(), '\n'), tag.end());
  return tag;
}

// Fraunhofer's header frame in place of lame's: "VBRI" version 1 after 32 bytes, with the true
// bytes and frames and an empty seek table.
std::string VbriMp3(const std::string& folder) {
  const std::string lame = kt_test::LameMp3({"-V", "5"}, 44100, 4.0);
  if (lame.empty()) return std::string();
  Bytes file = kt_test::ReadFile(lame);
  // Read before the fill below, which wipes the frame count together with the rest of lame's
  // header.
  const uint32_t frames = ReadLengthHeader(file.data(), file.size()).frames;
  const uint32_t length = FrameStartLength(file.data(), 4);
  // Clears the first frame behind its four header bytes but keeps its length, so the frames after
  // it stay where they are. Fields not put below stay zero.
  std::fill(file.begin() + 4, file.begin() + length, 0);
  // Writes the highest byte first: 80 in two bytes becomes 0x00 0x50.
  auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  };
  // 36 is the four bytes of the frame header plus the 32 bytes after it; the offsets added to it
  // below count from the V.
  std::memcpy(file.data() + 36, "VBRI", 4);
  put(36 + 4, 1, 2);
  put(36 + 8, 80, 2);
  put(36 + 10, static_cast<uint32_t>(file.size()), 4);
  put(36 + 14, frames, 4);
  put(36 + 22, 2, 2);
  const std::string path = folder + "/vbri.mp3";
  kt_test::WriteFile(path, file);
  return path;
}

struct SourceCase {
  const char* name;
  // Makes the file when the test runs and returns its path. An empty path means it could not be
  // made, and the test fails on it.
  std::function<std::string(const std::string& folder)> make;
};

struct EditCase {
  const char* name;
  double selStart, selEnd;
  std::vector<unsigned> commands;
  double pasteAt;  // where the selection start goes before the last command
};

const SourceCase kSources[] = {
    {"lame_CBR", [](const std::string&) { return kt_test::LameMp3({"-b", "128"}, 44100, 4.0); }},
    {"lame_VBR", [](const std::string&) { return kt_test::LameMp3({"-V", "5"}, 44100, 4.0); }},
    {"lame_ABR", [](const std::string&) { return kt_test::LameMp3({"--abr", "96"}, 44100, 4.0); }},
    {"ffmpeg", [](const std::string&) { return kt_test::FfmpegMp3(4.0, {"-q:a", "4"}, 2); }},
    {"VBRI", VbriMp3},
};

// cut_the_start, remove_before and extract take away the source's header frame, and
// paste_at_the_start puts data in front of it; the saved file must start with one all the same.
// The import is given the source itself.
const EditCase kEdits[] = {
    {"cut", 0.25, 0.5, {ID_EDIT_CUT}, -1},
    {"cut_the_start", 0.0, 0.2, {ID_EDIT_CUT}, -1},
    {"remove_before", 0.5, 1.0, {ID_REMOVE_BEFORE}, -1},
    {"remove_after", 0.5, 1.0, {ID_REMOVE_AFTER}, -1},
    {"extract", 0.25, 0.75, {ID_EXTRACT_SELECTION}, -1},
    {"paste", 0.25, 0.5, {ID_EDIT_COPY, ID_EDIT_PASTE}, 0.9},
    {"paste_at_the_start", 0.25, 0.5, {ID_EDIT_COPY, ID_EDIT_PASTE}, 0.0},
    {"import", 0.5, 0.5, {ID_IMPORT}, -1},
};

// Failures name the case, not its bytes.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. The tuple parameter is printed element by element and gets here too.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

using RealCase = std::tuple<SourceCase, EditCase>;

class SavedHeaderTest : public HeadlessEditorTest, public testing::WithParamInterface<RealCase> {
 protected:
  ~SavedHeaderTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(SavedHeaderTest, DurationAgreesWithWhatDecodesAndTheTagCrcHolds) {
  if (!IsStartableProgram("lame") || !IsStartableProgram("ffmpeg") || !IsStartableProgram("ffprobe")) {
    GTEST_SKIP() << "lame, ffmpeg or ffprobe missing";
  }
  const auto& [source, edit] = GetParam();
  const std::string path = source.make(m_files.path());
  ASSERT_FALSE(path.empty());
  SetFileDialogFactory([path](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(path); });
  ASSERT_TRUE(editor().OpenDocumentFile(path)) << view().Session().GetLastError();
  view().Session().SetSelectionStart(edit.selStart);
  view().Session().SetSelectionEnd(edit.selEnd);
  for (size_t i = 0; i < edit.commands.size(); ++i) {
    // For paste, Copy takes 0.25 to 0.5 and then Paste goes in at 0.9. Zero is a real position, so
    // a negative pasteAt is what leaves the selection alone.
    if (i + 1 == edit.commands.size() && edit.pasteAt >= 0) view().Session().Select(edit.pasteAt, edit.pasteAt);
    EXPECT_TRUE(editor().Execute(edit.commands[i])) << edit.commands[i];
  }
  const std::string saved = m_files / "saved.mp3";
  ASSERT_TRUE(editor().SaveDocument(saved)) << view().Session().GetLastError();

  const double probed = ProbedSeconds(saved);
  const double decoded = kt_test::DecodedSeconds(saved);
  EXPECT_GT(decoded, 0.5);
  // Probing goes by the header frame, decoding by the audio itself. After the cut of 0.25 to 0.5,
  // a header left as it was would claim about a third more than decodes.
  EXPECT_NEAR(probed, decoded, 0.1);
  EXPECT_EQ(EncoderTag(saved), EncoderTag(path)) << "readers show the encoder only while the tag CRC holds";
  const Bytes bytes = kt_test::ReadFile(saved);
  // Shows that the edit reached the file; a source saved unchanged would pass the checks above.
  EXPECT_NE(bytes, kt_test::ReadFile(path));
  EXPECT_EQ(HeaderOf(bytes).kind, HeaderOf(kt_test::ReadFile(path)).kind) << "the saved file starts with one";
}

INSTANTIATE_TEST_SUITE_P(Commands, SavedHeaderTest, testing::Combine(testing::ValuesIn(kSources), testing::ValuesIn(kEdits)),
                         [](const testing::TestParamInfo<RealCase>& case_info) {
                           return std::string(std::get<0>(case_info.param).name) + "_" +
                                  std::get<1>(case_info.param).name;
                         });

class LengthHeaderEditTest : public HeadlessEditorTest {
 protected:
  // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can rely on
  // m_source and m_original.
  void SetUp() override {
    if (!IsStartableProgram("lame")) GTEST_SKIP() << "lame missing";
    m_source = kt_test::LameMp3({"-V", "5"}, 44100, 4.0);
    ASSERT_FALSE(m_source.empty());
    m_original = HeaderOf(kt_test::ReadFile(m_source));
    ASSERT_TRUE(m_original.hasLame);
    // Both must be above zero, as the tests tell a kept value from a dropped one by comparing with
    // 0.
    ASSERT_GT(m_original.encoderDelay, 0u);
    ASSERT_GT(m_original.encoderPadding, 0u);
  }
  // Opens the source afresh, runs one command and saves. The edited document stays open, so a test
  // can compare the returned file with DataBytes(). A second call overwrites saved.mp3.
  Bytes EditAndSave(double selStart, double selEnd, unsigned command) {
    EXPECT_TRUE(editor().OpenDocumentFile(m_source)) << view().Session().GetLastError();
    view().Session().SetSelectionStart(selStart);
    view().Session().SetSelectionEnd(selEnd);
    EXPECT_TRUE(editor().Execute(command));
    EXPECT_TRUE(editor().SaveDocument(m_files / "saved.mp3")) << view().Session().GetLastError();
    return kt_test::ReadFile(m_files / "saved.mp3");
  }
  std::string m_source;
  LengthHeader m_original;
};

struct DelayPaddingCase {
  const char* name;
  double selStart, selEnd;
  unsigned command;
  bool keepsDelay, keepsPadding;
};

void PrintTo(const DelayPaddingCase& c, std::ostream* out) { *out << c.name; }

class EncoderDelayTest : public LengthHeaderEditTest, public testing::WithParamInterface<DelayPaddingCase> {};

TEST_P(EncoderDelayTest, StaysOnlyWhereTheSourcesEndFrameStays) {
  const DelayPaddingCase& c = GetParam();
  const LengthHeader saved = HeaderOf(EditAndSave(c.selStart, c.selEnd, c.command));
  ASSERT_TRUE(saved.hasLame);
  // The delay describes samples at the start of the encoded stream and the padding those at its
  // end, so each holds only while that end of the source is there. After remove_before at 0.5 the
  // delay must be 0 and the padding stays.
  EXPECT_EQ(saved.encoderDelay, c.keepsDelay ? m_original.encoderDelay : 0u);
  EXPECT_EQ(saved.encoderPadding, c.keepsPadding ? m_original.encoderPadding : 0u);
}

// The four cases cover the four combinations of the two flags.
INSTANTIATE_TEST_SUITE_P(
    Commands, EncoderDelayTest,
    testing::Values(DelayPaddingCase{"cut_in_the_middle", 0.3, 0.6, ID_EDIT_CUT, true, true},
                    DelayPaddingCase{"remove_before", 0.5, 1.0, ID_REMOVE_BEFORE, false, true},
                    DelayPaddingCase{"remove_after", 0.5, 1.0, ID_REMOVE_AFTER, true, false},
                    DelayPaddingCase{"extract_the_middle", 0.3, 0.6, ID_EXTRACT_SELECTION, false, false}),
    [](const testing::TestParamInfo<DelayPaddingCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(LengthHeaderEditTest, HeaderFrameCutAwayComesBackAsACopyThatCountsTheFrames) {
  const Bytes saved = EditAndSave(0.5, 1.0, ID_REMOVE_BEFORE);
  const Bytes header = kt_test::ReadFile(m_source);
  const uint32_t length = FrameStartLength(header.data(), 4);
  const Bytes data = DataBytes();
  // The document's data no longer contains the header frame. Save puts one in front, so the file
  // is longer by just that frame.
  ASSERT_EQ(saved.size(), length + data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.begin() + length)) << "the data follows as it is";
  const LengthHeader copy = HeaderOf(saved);
  EXPECT_EQ(copy.bytes, saved.size());
  EXPECT_EQ(copy.musicLength, saved.size());
  // The two sizes above take in the header frame; the CRC covers only the bytes after it.
  EXPECT_EQ(copy.musicCrc, Crc16Arc(data.data(), data.size()));
  kt_test::WriteFile(m_files / "walked", saved);
  CFile walked;
  ASSERT_TRUE(walked.Open(m_files / "walked", CFile::modeRead));
  // Counted by walking the frames of the saved bytes, so the expected number does not come from
  // the header under test.
  EXPECT_EQ(copy.frames, CountAudioFrames(walked, 0, saved.size()).frames);
}

TEST_F(LengthHeaderEditTest, UneditedSaveGivesBackASourceWhoseHeaderLies) {
  // A file cut short: its header frame still counts the frames it had.
  Bytes truncated = kt_test::ReadFile(m_source);
  // Multiplied before dividing, so rounding costs less than a byte: 50001 becomes 30000.
  truncated.resize(truncated.size() * 3 / 5);
  Load(truncated, "truncated.mp3");
  view().Session().SetSelectionStart(0.2);
  view().Session().SetSelectionEnd(0.4);
  EXPECT_TRUE(editor().Execute(ID_EDIT_COPY)) << "a copy changes no data";
  ASSERT_TRUE(editor().SaveDocument(m_files / "saved.mp3")) << view().Session().GetLastError();
  EXPECT_EQ(kt_test::ReadFile(m_files / "saved.mp3"), truncated);
  // Once edited, it tells the truth.
  view().Session().SetSelectionStart(0.9);
  view().Session().SetSelectionEnd(1.0);
  EXPECT_TRUE(editor().Execute(ID_EDIT_CUT));
  ASSERT_TRUE(editor().SaveDocument(m_files / "edited.mp3")) << view().Session().GetLastError();
  const Bytes edited = kt_test::ReadFile(m_files / "edited.mp3");
  EXPECT_EQ(HeaderOf(edited).bytes, edited.size());
}

TEST_F(LengthHeaderEditTest, PlayRangeFilesAndTheClipboardStayRaw) {
  EXPECT_TRUE(editor().OpenDocumentFile(m_source)) << view().Session().GetLastError();
  view().Session().SetSelectionStart(0.5);
  view().Session().SetSelectionEnd(1.0);
  // Takes the header frame out of the data, so that a range from 0.0 starts with plain audio and a
  // header added on writing would show.
  EXPECT_TRUE(editor().Execute(ID_REMOVE_BEFORE));
  const Bytes data = DataBytes();
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(0.5);
  std::string playPath;
  view().Session().WriteSelectionToTemp('p', playPath);
  EXPECT_TRUE(editor().Execute(ID_EDIT_COPY));
  for (const Bytes& range : {kt_test::ReadFile(playPath), ClipBytes()}) {
    // An empty range would pass std::equal without comparing anything.
    ASSERT_FALSE(range.empty());
    EXPECT_TRUE(std::equal(range.begin(), range.end(), data.begin())) << "the data's own first bytes, no header frame";
  }
}

}  // namespace
