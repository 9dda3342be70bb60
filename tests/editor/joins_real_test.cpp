// Joins of real encoder output: Import and Paste put audio frames only into the stream, one header
// frame heads it, and the saved delay and padding are those of the files its end frames came from,
// so that decoders give back exactly the audio the joined pieces hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "res/command_ids.h"
#include "editor/state_fixture.h"
#include "engine/frame_walk.h"
#include "engine/mpeg_frame_header.h"
#include "engine/stream_layout.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "support/case_names.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/length_headers.h"

using kt_test::Bytes;
using kt_test::HeaderOf;
using kt_test::HeadlessEditorTest;

namespace {

bool DecodersPresent() {
  return IsStartableProgram("lame") && IsStartableProgram("ffmpeg") && IsStartableProgram("ffprobe") &&
         IsStartableProgram("mpg123");
}

// A copy of an encoder's file, tagged by a tagger (argv, the file's path last).
std::string Tagged(const std::string& folder, const std::string& encoded, const std::string& name,
                   std::vector<std::string> argv) {
  if (encoded.empty()) return std::string();
  const std::string path = folder + "/" + name;
  kt_test::WriteFile(path, kt_test::ReadFile(encoded));
  argv.push_back(path);
  return kt_test::RunCommand(argv) == 0 ? path : std::string();
}

// ffmpeg as a tagger: the frames copied, its own header frame, ID3v2 and ID3v1 tags.
std::string FfmpegTagged(const std::string& folder, const std::string& encoded) {
  if (encoded.empty()) return std::string();
  const std::string path = folder + "/ffmpeg-tagged.mp3";
  return kt_test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", encoded, "-c", "copy", "-metadata",
                              "title=Tagged", "-metadata", "artist=Someone", "-write_id3v1", "1", "-y", path}) == 0
             ? path
             : std::string();
}

struct SourceCase {
  const char* name;
  std::function<std::string(const std::string& folder)> make;
  // What an import brings: a second of another encoding, with its header frame and tags; of the
  // source's channel count, as mpg123 calls a change of it a "Frankenstein stream".
  std::function<std::string()> imported = [] {
    return kt_test::LameMp3({"-b", "160", "--tt", "Imported", "--add-id3v2"}, 44100, 1.0);
  };
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

constexpr double kSourceSeconds = 3.0;

const SourceCase kSources[] = {
    {"lame_CBR", [](const std::string&) { return kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds); }},
    {"lame_VBR", [](const std::string&) { return kt_test::LameMp3({"-V", "2"}, 44100, kSourceSeconds); }},
    {"lame_ABR", [](const std::string&) { return kt_test::LameMp3({"--abr", "96"}, 44100, kSourceSeconds); }},
    // lame's own ID3v2 and ID3v1 tags.
    {"lame_tagged",
     [](const std::string&) {
       return kt_test::LameMp3({"-V", "5", "--tt", "Title", "--ta", "Artist", "--add-id3v2"}, 44100, kSourceSeconds);
     }},
    {"ffmpeg", [](const std::string&) { return kt_test::FfmpegMp3(kSourceSeconds, {"-q:a", "4"}, 2); },
     [] { return kt_test::FfmpegMp3(1.0, {"-b:a", "160k"}, 2); }},
    {"tagged_by_mutagen",
     [](const std::string& folder) {
       if (!IsStartableProgram("mid3v2")) return std::string();
       return Tagged(folder, kt_test::LameMp3({"-V", "2"}, 44100, kSourceSeconds), "mutagen-tagged.mp3",
                     {"mid3v2", "-t", "Tagged", "-a", "Someone", "-A", "Album"});
     }},
    {"tagged_by_ffmpeg",
     [](const std::string& folder) { return FfmpegTagged(folder, kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds)); }},
};

// The file whose delay or padding the saved stream's end must carry.
enum class Owner { Source, Imported, None };

struct JoinCase {
  const char* name;
  bool import;                 // else Copy of clipStart … clipEnd, then Paste
  double clipStart, clipEnd;
  double at;                   // where it goes
  Owner delayOf, paddingOf;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

const JoinCase kJoins[] = {
    {"import_at_the_start", true, 0, 0, 0.0, Owner::Imported, Owner::Source},
    {"import_in_the_middle", true, 0, 0, 0.5, Owner::Source, Owner::Source},
    {"import_at_the_end", true, 0, 0, 1.0, Owner::Source, Owner::Imported},
    // The clipboard's header frame stays out of the middle.
    {"paste_the_start_in_the_middle", false, 0.0, 0.3, 0.6, Owner::Source, Owner::Source},
    {"paste_the_start_at_the_end", false, 0.0, 0.3, 1.0, Owner::Source, Owner::None},
    // After the data's header frame; the clipboard's first frame is not the source's first.
    {"paste_the_middle_at_the_start", false, 0.3, 0.6, 0.0, Owner::None, Owner::Source},
    // The clipboard's last frame is the source's own last one.
    {"paste_the_end_at_the_end", false, 0.7, 1.0, 1.0, Owner::Source, Owner::Source},
};

// The frames of a file's audio data, as the engine walks them.
struct WalkedFrames {
  uint32_t audio = 0, header = 0;
  uint32_t samplesPerFrame = 0;
  bool headerFirst = false;  // a header frame is the data's first frame
};

WalkedFrames Walk(const std::string& path) {
  WalkedFrames walked;
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return walked;
  const StreamLayout layout = DetectLayout(file);
  FrameWalk walk(file, layout.dataOffset, uint64_t{layout.dataOffset} + layout.dataLength);
  WalkedFrame frame;
  for (bool first = true; walk.Next(frame); first = false) {
    if (frame.kind == HeaderFrameKind::Audio) {
      if (walked.audio++ == 0) walked.samplesPerFrame = SamplesPerFrameOf(frame.Header());
    } else {
      ++walked.header;
      if (first) walked.headerFirst = true;
    }
  }
  return walked;
}

// The samples ffmpeg decodes from a stream with a LAME extension: its frames' samples but the
// delay and the padding. The padding counts the decoder's own delay of 529 samples, which no
// value undoes: a stream that ends in no file's own last frame (padding 0) loses those at its end.
size_t ExpectedSamples(const WalkedFrames& frames, const LengthHeader& header) {
  constexpr uint32_t kDecoderDelay = 529;
  return size_t{frames.audio} * frames.samplesPerFrame - header.encoderDelay -
         std::max(header.encoderPadding, kDecoderDelay);
}

// A frame after a join may take bits of the frame before it (the bit reservoir), which are now
// another file's: decoders then find its data garbled. That glitch of a few milliseconds is what
// every join of encoded frames has (ffmpeg's concat too); nothing else may be new.
bool IsReservoirGlitch(const std::string& complaint) {
  return complaint.find("dequantization failed") != std::string::npos ||
         complaint.find("invalid new backstep") != std::string::npos ||
         complaint.find("overread") != std::string::npos;
}

// The complaints of the decoders about saved that they have about none of the files it was made of.
std::vector<std::string> NewComplaints(const std::string& saved, const std::vector<std::string>& madeOf) {
  std::vector<std::string> known;
  for (const std::string& path : madeOf) {
    const auto own = kt_test::DecoderComplaints(path);
    known.insert(known.end(), own.begin(), own.end());
  }
  std::vector<std::string> added;
  for (const std::string& line : kt_test::DecoderComplaints(saved)) {
    if (std::find(known.begin(), known.end(), line) == known.end() && !IsReservoirGlitch(line)) added.push_back(line);
  }
  return added;
}

class JoinEditorTest : public HeadlessEditorTest {
 protected:
  ~JoinEditorTest() override { SetFileDialogFactory(nullptr); }
  void Answer(const std::string& path) {
    SetFileDialogFactory([path](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(path); });
  }
  void Run(unsigned id, double start, double end) {
    view().Session().SetSelectionStart(start);
    view().Session().SetSelectionEnd(end);
    EXPECT_TRUE(editor().Execute(id)) << id;
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
  }
  std::string Save(const std::string& name) {
    const std::string path = m_files / name;
    EXPECT_TRUE(editor().SaveDocument(path)) << view().Session().GetLastError();
    return path;
  }
};

using JoinParam = std::tuple<SourceCase, JoinCase>;
class RealJoinTest : public JoinEditorTest, public ::testing::WithParamInterface<JoinParam> {};

TEST_P(RealJoinTest, DecodesCleanlyToExactlyTheAudioItsFramesHold) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const auto& [sourceCase, join] = GetParam();
  const std::string source = sourceCase.make(m_files.path());
  const std::string imported = sourceCase.imported();
  if (source.empty()) GTEST_SKIP() << "the encoder or tagger of " << sourceCase.name << " is missing";
  ASSERT_FALSE(imported.empty());
  const LengthHeader ofSource = HeaderOf(kt_test::ReadFile(source));
  const LengthHeader ofImported = HeaderOf(kt_test::ReadFile(imported));
  ASSERT_TRUE(ofSource.hasLame && ofImported.hasLame) << "both files tell their delay and padding";

  Answer(imported);
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  if (!join.import) Run(ID_EDIT_COPY, join.clipStart, join.clipEnd);
  Run(join.import ? ID_IMPORT : ID_EDIT_PASTE, join.at, join.at);
  const std::string saved = Save("joined.mp3");

  const LengthHeader header = HeaderOf(kt_test::ReadFile(saved));
  ASSERT_TRUE(header.hasLame) << "the saved stream begins with its header frame";
  auto valueOf = [&](Owner owner, uint32_t LengthHeader::*field) {
    return owner == Owner::Source ? ofSource.*field : owner == Owner::Imported ? ofImported.*field : 0u;
  };
  EXPECT_EQ(header.encoderDelay, valueOf(join.delayOf, &LengthHeader::encoderDelay));
  EXPECT_EQ(header.encoderPadding, valueOf(join.paddingOf, &LengthHeader::encoderPadding));

  const WalkedFrames frames = Walk(saved);
  EXPECT_EQ(frames.header, 1u) << "one header frame";
  EXPECT_TRUE(frames.headerFirst) << "at the stream's start";
  EXPECT_EQ(header.frames, frames.audio);
  const kt_test::DecodedAudio decoded = kt_test::DecodePcm(saved);
  EXPECT_EQ(decoded.Samples(), ExpectedSamples(frames, header));
  if (join.import && join.at > 0.0 && join.at < 1.0) {
    // Inside the stream the imported file's delay and padding are audio too.
    EXPECT_EQ(decoded.Samples(), kt_test::DecodePcm(source).Samples() + kt_test::DecodePcm(imported).Samples() +
                                     ofImported.encoderDelay + ofImported.encoderPadding);
  }
  EXPECT_EQ(NewComplaints(saved, {source, imported}), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Joins, RealJoinTest, ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kJoins)),
                         kt_test::CaseName());

// Where a cut began in the data it left: before is after with clip put there. The first bytes
// that differ may lie a little after it (the next frame's header may repeat the cut one's).
uint32_t CutPoint(const Bytes& before, const Bytes& after, const Bytes& clip) {
  size_t at = static_cast<size_t>(std::mismatch(after.begin(), after.end(), before.begin()).first - after.begin());
  for (;; --at) {
    if (kt_test::Concat({kt_test::Slice(after, 0, at), clip, kt_test::Slice(after, at, after.size())}) == before) break;
    if (at == 0) return static_cast<uint32_t>(after.size() + 1);  // none: the test fails on it
  }
  return static_cast<uint32_t>(at);
}

struct CutCase {
  const char* name;
  double start, end;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

using CutParam = std::tuple<SourceCase, CutCase>;
class CutAndPasteBackTest : public JoinEditorTest, public ::testing::WithParamInterface<CutParam> {};

TEST_P(CutAndPasteBackTest, GivesTheSourcesAudioSampleForSample) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const auto& [sourceCase, cut] = GetParam();
  const std::string source = sourceCase.make(m_files.path());
  if (source.empty()) GTEST_SKIP() << "the encoder or tagger of " << sourceCase.name << " is missing";
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  const Bytes before = DataBytes();
  Run(ID_EDIT_CUT, cut.start, cut.end);
  const Bytes after = DataBytes();
  ASSERT_LT(after.size(), before.size());
  const uint32_t at = CutPoint(before, after, ClipBytes());
  ASSERT_LE(at, after.size()) << "the cut took the clipboard's bytes";
  const double back = static_cast<double>(at) / static_cast<double>(after.size());
  Run(ID_EDIT_PASTE, back, back);
  EXPECT_EQ(DataBytes(), before) << "the data as it was, its header frame where it was";
  const std::string saved = Save("back.mp3");
  const kt_test::DecodedAudio original = kt_test::DecodePcm(source);
  ASSERT_GT(original.Samples(), 0u);
  EXPECT_EQ(kt_test::DecodePcm(saved).pcm, original.pcm);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutAndPasteBackTest,
                         ::testing::Combine(::testing::ValuesIn(kSources),
                                            ::testing::Values(CutCase{"the_middle", 0.3, 0.6}, CutCase{"the_start", 0.0, 0.3},
                                                              CutCase{"the_end", 0.7, 1.0})),
                         kt_test::CaseName());

class SplitAndJoinAgainTest : public JoinEditorTest, public ::testing::WithParamInterface<SourceCase> {};

// Three runs, as a user splits a file and joins it again later.
TEST_P(SplitAndJoinAgainTest, GivesTheSourcesAudioSampleForSample) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const std::string source = GetParam().make(m_files.path());
  if (source.empty()) GTEST_SKIP() << "the encoder or tagger of " << GetParam().name << " is missing";
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  Run(ID_EXTRACT_SELECTION, 0.0, 0.4);
  const std::string head = Save("head.mp3");
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  Run(ID_EXTRACT_SELECTION, 0.4, 1.0);
  const std::string rest = Save("rest.mp3");

  ASSERT_TRUE(editor().OpenDocumentFile(head)) << view().Session().GetLastError();
  Answer(rest);
  Run(ID_IMPORT, 1.0, 1.0);
  const std::string joined = Save("joined.mp3");
  const kt_test::DecodedAudio original = kt_test::DecodePcm(source);
  ASSERT_GT(original.Samples(), 0u);
  EXPECT_EQ(kt_test::DecodePcm(joined).pcm, original.pcm);
  EXPECT_EQ(NewComplaints(joined, {source}), std::vector<std::string>());
}

// The same in one run: the rest copied, the head extracted, the rest pasted after it.
TEST_P(SplitAndJoinAgainTest, InOneRunGivesTheSourcesAudioSampleForSample) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const std::string source = GetParam().make(m_files.path());
  if (source.empty()) GTEST_SKIP() << "the encoder or tagger of " << GetParam().name << " is missing";
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  Run(ID_EDIT_COPY, 0.4, 1.0);
  Run(ID_EXTRACT_SELECTION, 0.0, 0.4);
  Run(ID_EDIT_PASTE, 1.0, 1.0);
  const std::string joined = Save("joined.mp3");
  EXPECT_EQ(HeaderOf(kt_test::ReadFile(joined)).encoderPadding, HeaderOf(kt_test::ReadFile(source)).encoderPadding)
      << "the clipboard's last frame is the source's own last one";
  const kt_test::DecodedAudio original = kt_test::DecodePcm(source);
  ASSERT_GT(original.Samples(), 0u);
  EXPECT_EQ(kt_test::DecodePcm(joined).pcm, original.pcm);
}

INSTANTIATE_TEST_SUITE_P(Sources, SplitAndJoinAgainTest, ::testing::ValuesIn(kSources), kt_test::CaseName());

TEST_F(JoinEditorTest, AClipboardFromAnotherFileBringsThatFilesPadding) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const std::string first = kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds);
  const std::string second = kt_test::LameMp3({"-V", "2"}, 44100, 2.0);
  const LengthHeader ofFirst = HeaderOf(kt_test::ReadFile(first));
  ASSERT_NE(ofFirst.encoderPadding, HeaderOf(kt_test::ReadFile(second)).encoderPadding) << "paddings to tell apart";
  ASSERT_TRUE(editor().OpenDocumentFile(first)) << view().Session().GetLastError();
  Run(ID_EDIT_COPY, 0.8, 1.0);
  ASSERT_TRUE(editor().OpenDocumentFile(second)) << view().Session().GetLastError();
  Run(ID_EDIT_PASTE, 1.0, 1.0);
  const std::string saved = Save("joined.mp3");
  const LengthHeader header = HeaderOf(kt_test::ReadFile(saved));
  EXPECT_EQ(header.encoderPadding, ofFirst.encoderPadding) << "its last frame is the first file's own last one";
  EXPECT_EQ(kt_test::DecodePcm(saved).Samples(), ExpectedSamples(Walk(saved), header));
  EXPECT_EQ(NewComplaints(saved, {first, second}), std::vector<std::string>());
}

// The clipboard file is a file like any other to Import: its frames are the data's, and its header
// frame (copied from the data's start) tells the whole source's padding, not that of its last frame.
TEST_F(JoinEditorTest, ImportingTheClipboardFileBringsThePaddingOfWhereItsFramesCameFrom) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const std::string source = kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds);
  const LengthHeader ofSource = HeaderOf(kt_test::ReadFile(source));
  ASSERT_GT(ofSource.encoderPadding, 0u);
  struct Case {
    double clipStart, clipEnd;
    uint32_t padding;
  };
  for (const Case c : {Case{0.0, 0.5, 0u}, Case{0.5, 1.0, ofSource.encoderPadding}}) {
    ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
    Run(ID_EDIT_COPY, c.clipStart, c.clipEnd);
    Answer(view().Session().ClipboardPath());
    Run(ID_IMPORT, 1.0, 1.0);
    const std::string saved = Save("joined.mp3");
    const LengthHeader header = HeaderOf(kt_test::ReadFile(saved));
    EXPECT_EQ(header.encoderPadding, c.padding) << c.clipStart << " … " << c.clipEnd;
    EXPECT_EQ(kt_test::DecodePcm(saved).Samples(), ExpectedSamples(Walk(saved), header));
  }
}

// A file whose end was lost (a download cut short) ends in a frame cut short: inside the stream
// decoders would read on into the next file's frame as its rest.
TEST_F(JoinEditorTest, AFileCutShortIsImportedWithoutItsBrokenLastFrame) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const std::string source = kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds);
  const Bytes whole = kt_test::LameMp3Bytes({"-b", "160"}, 44100, 1.0);
  const std::string full = m_files / "whole.mp3";
  kt_test::WriteFile(full, whole);
  std::vector<WalkedFrame> frames;
  {
    CFile file;
    ASSERT_TRUE(file.Open(full, CFile::modeRead));
    FrameWalk walk(file, 0, whole.size());
    for (WalkedFrame frame; walk.Next(frame);) frames.push_back(frame);
  }
  ASSERT_GT(frames.size(), 21u);
  const WalkedFrame& cut = frames[20];
  const std::string cutShort = m_files / "cut-short.mp3";
  kt_test::WriteFile(cutShort, kt_test::Slice(whole, 0, cut.offset + cut.length / 2));
  const auto wholeAudio = static_cast<uint32_t>(std::count_if(frames.begin(), frames.begin() + 20, [](const WalkedFrame& f) {
    return f.kind == HeaderFrameKind::Audio;
  }));
  Answer(cutShort);

  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  Run(ID_IMPORT, 0.5, 0.5);
  const std::string inside = Save("inside.mp3");
  const WalkedFrames walked = Walk(inside);
  EXPECT_EQ(walked.audio, Walk(source).audio + wholeAudio) << "its whole frames only";
  EXPECT_EQ(HeaderOf(kt_test::ReadFile(inside)).frames, walked.audio);
  EXPECT_EQ(NewComplaints(inside, {source, cutShort}), std::vector<std::string>());

  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  Run(ID_IMPORT, 1.0, 1.0);
  const std::string atTheEnd = Save("at-the-end.mp3");
  const LengthHeader header = HeaderOf(kt_test::ReadFile(atTheEnd));
  EXPECT_EQ(header.encoderPadding, 0u) << "its padding went with its end";
  EXPECT_EQ(kt_test::DecodePcm(atTheEnd).Samples(), ExpectedSamples(Walk(atTheEnd), header));
}

// Two encoder files joined byte for byte (cat): the second's header frame sits inside the stream.
class InnerHeaderFrameTest : public JoinEditorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InnerHeaderFrameTest, IsLeftOutOfAnEditedSave) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  const bool imported = GetParam();
  const std::string joined = m_files / "cat.mp3";
  kt_test::WriteFile(joined, kt_test::Concat({kt_test::LameMp3Bytes({"-b", "128"}, 44100, 2.0),
                                              kt_test::LameMp3Bytes({"-V", "2"}, 44100, 1.0)}));
  ASSERT_EQ(Walk(joined).header, 2u);
  ASSERT_FALSE(kt_test::DecoderComplaints(joined).empty()) << "mpg123 calls it a Frankenstein stream";
  const std::string source = kt_test::LameMp3({"-V", "5"}, 44100, kSourceSeconds);
  Answer(joined);
  ASSERT_TRUE(editor().OpenDocumentFile(imported ? source : joined)) << view().Session().GetLastError();
  if (imported) {
    Run(ID_IMPORT, 0.5, 0.5);
  } else {
    Run(ID_EDIT_CUT, 0.1, 0.2);
  }
  const std::string saved = Save("saved.mp3");
  const WalkedFrames frames = Walk(saved);
  EXPECT_EQ(frames.header, 1u);
  EXPECT_TRUE(frames.headerFirst);
  const LengthHeader header = HeaderOf(kt_test::ReadFile(saved));
  EXPECT_EQ(header.frames, frames.audio);
  EXPECT_EQ(kt_test::DecodePcm(saved).Samples(), ExpectedSamples(frames, header));
  EXPECT_EQ(NewComplaints(saved, {}), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Saves, InnerHeaderFrameTest, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool>& case_info) {
                           return std::string(case_info.param ? "imported" : "opened_and_cut");
                         });

// A file that ends in digital silence: lame's last frames repeat byte for byte.
class RepeatedEndFramesTest : public JoinEditorTest {};

TEST_F(RepeatedEndFramesTest, RemovingTheLastFramesKeepsNoPaddingAndTrimsNoAudio) {
  if (!DecodersPresent()) GTEST_SKIP() << "lame, ffmpeg, ffprobe or mpg123 missing";
  // Without the bit reservoir the silent frames are alike to the last.
  const std::string source = kt_test::LameMp3({"-b", "128", "--nores"}, 48000, 1.0, kt_test::Signal::Tone, 1.0);
  ASSERT_FALSE(source.empty());
  ASSERT_TRUE(editor().OpenDocumentFile(source)) << view().Session().GetLastError();
  const LengthHeader original = HeaderOf(kt_test::ReadFile(source));
  ASSERT_GT(original.encoderPadding, 0u);

  // The data offsets of its last three audio frames, which must be alike.
  std::vector<WalkedFrame> frames;
  {
    CFile data;
    ASSERT_TRUE(view().Session().Work().OpenDataFile(data));
    FrameWalk walk(data, 0, data.GetLength());
    for (WalkedFrame frame; walk.Next(frame);) {
      if (frame.kind == HeaderFrameKind::Audio) frames.push_back(frame);
    }
  }
  ASSERT_GE(frames.size(), 3u);
  const Bytes data = DataBytes();
  auto bytesOf = [&](const WalkedFrame& f) { return kt_test::Slice(data, f.offset, f.offset + f.bytes); };
  const WalkedFrame& kept = frames[frames.size() - 3];
  ASSERT_EQ(bytesOf(kept), bytesOf(frames.back())) << "silent frames that repeat byte for byte";

  // Remove after the frame that is now the last: two frames go.
  Run(ID_REMOVE_AFTER, static_cast<double>(kept.offset + kept.bytes) / static_cast<double>(data.size()), 1.0);
  ASSERT_EQ(DataBytes().size(), kept.offset + kept.bytes);
  const std::string saved = Save("shorter.mp3");
  const LengthHeader header = HeaderOf(kt_test::ReadFile(saved));
  EXPECT_EQ(header.encoderDelay, original.encoderDelay);
  EXPECT_EQ(header.encoderPadding, 0u) << "its last frame is not the source's last, however alike";
  EXPECT_EQ(kt_test::DecodePcm(saved).Samples(), ExpectedSamples(Walk(saved), header));
}

}  // namespace
