// The audio frames of data made of pieces, counted from what earlier walks kept of the pieces'
// files: on random edit scripts (seeded) over real encoder output, every count is the one a walk
// of all the data's frames gives.
#include "engine/piece_frames.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "engine/mpeg_work_file.h"
#include "engine/piece_list.h"
#include "framework/file.h"
#include "framework/process.h"
#include "framework/signal_route.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

namespace {

struct EncoderCase {
  const char* name;
  std::vector<std::string> lameArgs;
  int sampleRate;
};

const EncoderCase kEncoders[] = {
    {"lame_V2_noise_bursts", {"-V", "2"}, 44100},
    {"lame_ABR_128", {"--abr", "128"}, 44100},
    {"lame_MPEG2_V4", {"-V", "4"}, 22050},
};

std::string NameOf(const testing::TestParamInfo<EncoderCase>& info) { return info.param.name; }

// A position of the data for an edit: a byte anywhere, or the frame start a cut moves it to.
uint64_t EditPoint(std::mt19937& random, CFile& view, const StreamKind& kind) {
  const uint64_t length = view.GetLength();
  uint32_t at = static_cast<uint32_t>(std::uniform_int_distribution<uint64_t>(0, length)(random));
  if (random() % 2) SnapToCutPoint(view, at, kind);
  return std::min<uint64_t>(at, length);
}

class PieceFrameCountsTest : public testing::TestWithParam<EncoderCase> {
 protected:
  void SetUp() override {
    if (!IsStartableProgram("lame")) GTEST_SKIP() << "lame missing";
  }
};

// Forty random edits of source's data (cuts, pastes, imports of parts of source and other, keep-
// only) for each of six seeds, each count compared with a walk of all the data. A small index
// step, so that short clips hold many and every edit meets them; every other seed walks pieces of
// more than 20000 bytes in parts side by side.
void ExpectRandomEditsCountWhatAWalkCounts(const std::string& source, const std::string& other) {
  CFile a, b;
  ASSERT_TRUE(a.Open(source, CFile::modeRead));
  ASSERT_TRUE(b.Open(other, CFile::modeRead));
  const PieceList files[] = {PieceList(a.PiecesOf(0, a.GetLength())), PieceList(b.PiecesOf(0, b.GetLength()))};

  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    PieceFrameCounts counts(8, seed % 2 ? 20000 : PieceFrameCounts::kSplitWalkBytes);
    PieceList data = files[0];
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      CFile view;
      ASSERT_TRUE(view.OpenPieces(data.Table(), "data"));
      const uint64_t first = FindFirstFrameStart(view, view.GetLength());
      if (first != kNoPosition) {
        uint8_t header[4] = {};
        view.Seek(static_cast<int64_t>(first), CFile::begin);
        ASSERT_EQ(view.Read(header, sizeof header), sizeof header);
        const StreamKind kind = StreamKindOf(header);
        const AudioFrameTotals walked = CountAudioFrames(view, first, view.GetLength(), kind);
        const AudioFrameTotals counted = counts.Count(view, data.Table(), first, kind);
        ASSERT_EQ(counted.frames, walked.frames);
        ASSERT_EQ(counted.bytes, walked.bytes);
      }
      if (data.Length() < 20000) data.Join(files[random() % 2]);
      CFile edited;
      ASSERT_TRUE(edited.OpenPieces(data.Table(), "data"));
      const StreamKind kind;
      const uint64_t from = EditPoint(random, edited, kind), to = EditPoint(random, edited, kind);
      switch (random() % 4) {
        case 0:  // cut
          data.Remove(std::min(from, to), std::max(from, to));
          break;
        case 1:  // paste of a part of the data
          data.Insert(EditPoint(random, edited, kind), data.Slice(std::min(from, to), std::max(from, to)));
          break;
        case 2: {  // import of a part of a file, itself cut at a frame start or not
          const PieceList& file = files[random() % 2];
          const uint64_t start = std::uniform_int_distribution<uint64_t>(0, file.Length() / 2)(random);
          data.Insert(from, file.Slice(start, start + file.Length() / 3));
          break;
        }
        default:  // keep only a part
          data = data.Slice(std::min(from, to), std::max(from, to));
          break;
      }
    }
  }
}

TEST_P(PieceFrameCountsTest, RandomEditsCountWhatAWalkOfAllTheDataCounts) {
  const EncoderCase& c = GetParam();
  const std::string source = kt_test::LameMp3(c.lameArgs, c.sampleRate, 20.0, kt_test::Signal::ToneWithNoiseBursts);
  const std::string other = kt_test::LameMp3({"-V", "6"}, c.sampleRate, 7.0, kt_test::Signal::ToneWithNoiseBursts);
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(other.empty());
  ExpectRandomEditsCountWhatAWalkCounts(source, other);
}

// Files as users have them after joining others: whole lame files one after the other, each with
// its own header frame, with junk between them (random bytes, some opening with a frame header
// that leads nowhere) and a tag in the middle, so that walks lose the frames and find them again
// inside pieces and across their junctions.
TEST_P(PieceFrameCountsTest, RandomEditsOfJoinedFilesWithJunkCountWhatAWalkCounts) {
  const EncoderCase& c = GetParam();
  const std::string first = kt_test::LameMp3(c.lameArgs, c.sampleRate, 6.0, kt_test::Signal::ToneWithNoiseBursts);
  const std::string second = kt_test::LameMp3({"-V", "6"}, c.sampleRate, 4.0, kt_test::Signal::ToneWithNoiseBursts);
  const std::string third = kt_test::LameMp3({"-b", "96"}, c.sampleRate, 3.0, kt_test::Signal::ToneWithNoiseBursts);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(third.empty());
  std::mt19937 random(11);
  auto junk = [&](size_t bytes, bool falseHeader) {
    kt_test::Bytes out(bytes);
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(random());
    if (falseHeader) out[0] = 0xFF, out[1] = 0xFB, out[2] = 0x90, out[3] = 0x00;
    return out;
  };
  const kt_test::Bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // a 128-byte tag of zeros
  kt_test::Bytes joined;
  auto add = [&joined](const kt_test::Bytes& bytes) { joined.insert(joined.end(), bytes.begin(), bytes.end()); };
  add(kt_test::ReadFile(first));
  add(junk(1500, true));
  add(kt_test::ReadFile(second));
  add(tag);
  add(kt_test::Bytes(128, 0));
  add(kt_test::ReadFile(third));
  add(junk(700, false));
  add(kt_test::ReadFile(first));
  add(junk(333, true));
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "joined.mp3", joined);
  ExpectRandomEditsCountWhatAWalkCounts(dir / "joined.mp3", second);
}

INSTANTIATE_TEST_SUITE_P(Encoders, PieceFrameCountsTest, testing::ValuesIn(kEncoders), NameOf);

// Where a part begins inside a frame whose bytes hold a header that a walk from there takes for a
// frame start (a frame of 208 bytes, ending where the true frame ends), the part's walk counts that
// false frame before it meets the true walk: the join leaves it out.
TEST(PieceFrameCounts, PartsJoinWhereTheirWalksMeetAfterAFalseFrameStart) {
  constexpr size_t kFrame = 417, kFrames = 41;  // 128 kbit/s at 44100 Hz; the middle is byte 208 of frame 20
  kt_test::Bytes data;
  for (size_t f = 0; f < kFrames; ++f) {
    kt_test::Bytes frame(kFrame, 0x00);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x64;
    if (f == 20) frame[209] = 0xFF, frame[210] = 0xFB, frame[211] = 0x50, frame[212] = 0x64;  // 64 kbit/s: 208 bytes
    data.insert(data.end(), frame.begin(), frame.end());
  }
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "data", data);
  CFile file;
  ASSERT_TRUE(file.Open(dir / "data", CFile::modeRead));
  const PieceList pieces(file.PiecesOf(0, file.GetLength()));
  CFile view;
  ASSERT_TRUE(view.OpenPieces(pieces.Table(), "data"));
  const StreamKind kind = StreamKindOf(data.data());
  const AudioFrameTotals walked = CountAudioFrames(view, 0, data.size(), kind);
  ASSERT_EQ(walked.frames, kFrames);
  PieceFrameCounts counts(4, 1000, 2);
  const AudioFrameTotals counted = counts.Count(view, pieces.Table(), 0, kind);
  EXPECT_EQ(counted.frames, walked.frames);
  EXPECT_EQ(counted.bytes, walked.bytes);
  EXPECT_EQ(counts.PartWalks(), 1u) << "the piece walked in parts";

  // A signal waiting for the serving thread (a lease break) stops the parts: the piece is walked
  // in one, which serves it at its first read, and counts the same.
  PostRoutedSignalForTesting(SIGUSR2, -1);
  PieceFrameCounts waiting(4, 1000, 2);
  const AudioFrameTotals inOne = waiting.Count(view, pieces.Table(), 0, kind);
  DispatchPendingSignals();
  EXPECT_EQ(inOne.frames, walked.frames);
  EXPECT_EQ(inOne.bytes, walked.bytes);
  EXPECT_EQ(waiting.PartWalks(), 0u);
}

// The work file's commands: after each random cut, paste and import the duration and bit rate
// are those of a walk over all the data's frames, with the index step the program uses (clips
// long enough to hold several).
class WorkFileFrameCountsTest : public testing::TestWithParam<EncoderCase> {
 protected:
  void SetUp() override {
    if (!IsStartableProgram("lame")) GTEST_SKIP() << "lame missing";
  }
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

TEST_P(WorkFileFrameCountsTest, EveryCommandsStreamInformationIsThatOfTheWholeWalk) {
  const EncoderCase& c = GetParam();
  const std::string source = kt_test::LameMp3(c.lameArgs, c.sampleRate, 70.0, kt_test::Signal::ToneWithNoiseBursts);
  const std::string imported = kt_test::LameMp3({"-V", "6"}, c.sampleRate, 5.0, kt_test::Signal::ToneWithNoiseBursts);
  ASSERT_FALSE(source.empty());
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, source)));
  ASSERT_TRUE(m_work.m_vbr);
  std::mt19937 random(7);
  for (int step = 0; step < 30; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    CFile view;
    ASSERT_EQ(m_work.OpenDataFile(view), 1);
    const uint64_t length = view.GetLength();
    if (m_work.FirstFrameOffset() != kNoPosition) {
      const AudioFrameTotals walked =
          CountAudioFrames(view, m_work.FirstFrameOffset(), length, m_work.DataStreamKind());
      uint32_t duration = 0, bitrate = 0;
      VbrStreamInfo(walked, SamplesPerFrameOf(m_work.m_header), SampleRateOf(m_work.m_header), duration, bitrate);
      ASSERT_EQ(m_work.m_duration, duration);
      ASSERT_EQ(m_work.m_bitrate, bitrate);
    }
    const uint64_t from = EditPoint(random, view, m_work.DataStreamKind());
    const uint64_t to = EditPoint(random, view, m_work.DataStreamKind());
    switch (random() % 3) {
      case 0:
        if (length > 400000) m_work.RemoveData(std::min(from, to), std::max(from, to));
        break;
      case 1:
        if (length < 3000000) m_work.InsertData(from, PieceList(view.PiecesOf(std::min(from, to), std::max(from, to))));
        break;
      default:
        view.Close();
        ASSERT_TRUE(kt_test::Done(kt_test::ImportFramesAt(m_work, imported, from)));
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, WorkFileFrameCountsTest, testing::ValuesIn(kEncoders), NameOf);

}  // namespace
