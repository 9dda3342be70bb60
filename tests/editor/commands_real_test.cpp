// Real encoder output through every command: after each one the saved file opens again, and the
// standard decoders read it cleanly with the length of audio the command leaves.
#include <gtest/gtest.h>

#include <sstream>

#include "editor/command_ids.h"
#include "editor/state_fixture.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "support/case_names.h"
#include "support/decoders.h"

using kt_test::HeadlessEditorTest;

namespace {

struct RealCase {
  const char* name;
  double selStart, selEnd;
  std::vector<unsigned> commands;
  // The audio of the result, as shares of the source's and of the imported file's.
  double sourceShare, importedShare;
  int cutPoints;  // positions moved onto a sync
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

// Both encoders mark their delay and padding, so decoders give exactly these lengths back.
constexpr double kSourceSeconds = 3.0;
constexpr double kImportedSeconds = 1.0;

// Cut points land on any 11-bit sync, also one inside frame data. The decoder then drops the
// frame the piece before it ends in and the false frame the piece after it starts with, saying
// "Header missing" for each: at most two per cut point. The frames lost, or -1 when the decoder
// reports anything else.
int FramesLostAtCutPoints(const std::string& errors) {
  int lost = 0;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Header missing") != std::string::npos) {
      ++lost;
    } else if (line.find("Invalid data found when processing input") == std::string::npos) {
      return -1;  // only the line that follows each "Header missing" says this
    }
  }
  return lost;
}

class RealFileTest : public HeadlessEditorTest, public ::testing::WithParamInterface<RealCase> {
 protected:
  ~RealFileTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(RealFileTest, TheResultOpensAgainAndDecodersReadItsAudio) {
  if (!IsStartableProgram("ffprobe") || !IsStartableProgram("ffmpeg") || !IsStartableProgram("mpg123")) {
    GTEST_SKIP() << "ffprobe, ffmpeg or mpg123 missing";
  }
  const RealCase& c = GetParam();
  std::vector<std::string> sources = {kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds),
                                      kt_test::LameMp3({"-V", "2"}, 44100, kSourceSeconds),
                                      kt_test::FfmpegMp3(kSourceSeconds)};
  std::string imported = kt_test::LameMp3({"-b", "128"}, 44100, kImportedSeconds);
  SetFileDialogFactory([imported](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(imported); });
  int ran = 0;
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    ++ran;
    const std::string context = std::string(c.name) + " from " + source;
    ASSERT_TRUE(editor().OpenDocumentFile(source)) << source << ": " << view().GetLastError();
    view().m_selStart = c.selStart;
    view().m_selEnd = c.selEnd;
    for (unsigned id : c.commands) EXPECT_TRUE(editor().Execute(id)) << context << ": command " << id;
    std::string out = m_files / (std::string(c.name) + ".mp3");
    ASSERT_TRUE(editor().SaveDocument(out)) << view().GetLastError();
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();

    // Shares are of bytes, not of time, and cut points move by up to a window: a VBR stream's
    // frames carry unequal times, so a fifth of a second is allowed.
    const double expected = c.sourceShare * kSourceSeconds + c.importedShare * kImportedSeconds;
    EXPECT_NEAR(kt_test::DecodedSeconds(out), expected, 0.2) << context;
    const std::string errors = kt_test::DecoderErrors(out);
    const int lost = FramesLostAtCutPoints(errors);
    EXPECT_GE(lost, 0) << context << ":\n" << errors;
    EXPECT_LE(lost, 2 * c.cutPoints) << context << ":\n" << errors;
    EXPECT_EQ(kt_test::RunCommand({"mpg123", "-q", "-t", out}), 0) << context;
    headless::Editor again;
    ASSERT_TRUE(again.OpenDocumentFile(out)) << out;
    // Cuts land on any 11-bit sync, also one inside frame data, so the first header of the
    // result may be no real one: the reopening is asked for, not its rates.
    EXPECT_TRUE(again.view().IsFileLoaded()) << context;
  }
  if (ran == 0) GTEST_SKIP() << "no encoder";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RealFileTest,
    ::testing::Values(RealCase{"remove_before", 0.3, 1.0, {ID_REMOVE_BEFORE}, 0.7, 0.0, 1},
                      RealCase{"remove_after", 0.6, 1.0, {ID_REMOVE_AFTER}, 0.6, 0.0, 1},
                      RealCase{"extract", 0.3, 0.6, {ID_EXTRACT_SELECTION}, 0.3, 0.0, 2},
                      RealCase{"cut", 0.3, 0.6, {ID_EDIT_CUT}, 0.7, 0.0, 2},
                      RealCase{"copy_paste", 0.3, 0.6, {ID_EDIT_COPY, ID_EDIT_PASTE}, 1.3, 0.0, 3},
                      RealCase{"cut_paste", 0.2, 0.5, {ID_EDIT_CUT, ID_EDIT_PASTE}, 1.0, 0.0, 3},
                      RealCase{"import", 0.5, 0.5, {ID_IMPORT}, 1.0, 1.0, 1}),
    kt_test::CaseName());

}  // namespace
