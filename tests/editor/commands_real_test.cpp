// Real encoder output through every command: after each one the saved file opens again, and the
// standard decoders read it cleanly with the length of audio the command leaves.
#include <gtest/gtest.h>

#include "editor/state_fixture.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "res/command_ids.h"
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
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

// Both encoders mark their delay and padding, so decoders give exactly these lengths back.
constexpr double kSourceSeconds = 3.0;
constexpr double kImportedSeconds = 1.0;

class RealFileTest : public HeadlessEditorTest, public ::testing::WithParamInterface<RealCase> {
 protected:
  ~RealFileTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(RealFileTest, TheResultOpensAgainAndDecodersReadItsAudio) {
  if (!IsStartableProgram("ffprobe") || !IsStartableProgram("ffmpeg") || !IsStartableProgram("mpg123")) {
    GTEST_SKIP() << "ffprobe, ffmpeg or mpg123 missing";
  }
  const RealCase& c = GetParam();
  // Each source with a file of its own format to import.
  const std::string imported = kt_test::LameMp3({"-b", "128"}, 44100, kImportedSeconds);
  const std::vector<std::pair<std::string, std::string>> sources = {
      {kt_test::LameMp3({"-b", "128"}, 44100, kSourceSeconds), imported},
      {kt_test::LameMp3({"-V", "2"}, 44100, kSourceSeconds), imported},
      {kt_test::FfmpegMp3(kSourceSeconds), imported},
      {kt_test::LameMp3({"-b", "32"}, 8000, kSourceSeconds), kt_test::LameMp3({"-b", "32"}, 8000, kImportedSeconds)}};
  int ran = 0;
  for (const auto& [source, importedHere] : sources) {
    if (source.empty()) continue;
    ++ran;
    const std::string context = std::string(c.name) + " from " + source;
    const std::string answer = importedHere;
    SetFileDialogFactory([answer](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(answer); });
    ASSERT_TRUE(editor().OpenDocumentFile(source)) << source << ": " << view().Session().GetLastError();
    // The time one search window of 1024 bytes holds at the source's bit rate.
    const double windowSeconds = 1024.0 * 8.0 / (1000.0 * view().Session().Work().m_bitrate);
    view().Session().SetSelectionStart(c.selStart);
    view().Session().SetSelectionEnd(c.selEnd);
    for (unsigned id : c.commands) EXPECT_TRUE(editor().Execute(id)) << context << ": command " << id;
    std::string out = m_files / (std::string(c.name) + ".mp3");
    ASSERT_TRUE(editor().SaveDocument(out)) << view().Session().GetLastError();
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();

    // Shares are of bytes, not of time (a VBR stream's frames carry unequal times), and cut
    // points move by up to a window: a fifth of a second and a window are allowed.
    const double expected = c.sourceShare * kSourceSeconds + c.importedShare * kImportedSeconds;
    EXPECT_NEAR(kt_test::DecodedSeconds(out), expected, 0.2 + windowSeconds) << context;
    // Every cut lands on a frame start: no join leaves a broken frame.
    EXPECT_EQ(kt_test::DecoderErrors(out), "") << context;
    EXPECT_EQ(kt_test::RunCommand({"mpg123", "-q", "-t", out}), 0) << context;
    headless::Editor again;
    ASSERT_TRUE(again.OpenDocumentFile(out)) << out;
    EXPECT_TRUE(again.view().Session().IsFileLoaded()) << context;
    EXPECT_EQ(again.view().Session().Work().m_sampleRate, view().Session().Work().m_sampleRate) << context;
  }
  if (ran == 0) GTEST_SKIP() << "no encoder";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RealFileTest,
    ::testing::Values(RealCase{"remove_before", 0.3, 1.0, {ID_REMOVE_BEFORE}, 0.7, 0.0},
                      RealCase{"remove_after", 0.6, 1.0, {ID_REMOVE_AFTER}, 0.6, 0.0},
                      RealCase{"extract", 0.3, 0.6, {ID_EXTRACT_SELECTION}, 0.3, 0.0},
                      RealCase{"cut", 0.3, 0.6, {ID_EDIT_CUT}, 0.7, 0.0},
                      RealCase{"copy_paste", 0.3, 0.6, {ID_EDIT_COPY, ID_EDIT_PASTE}, 1.3, 0.0},
                      RealCase{"cut_paste", 0.2, 0.5, {ID_EDIT_CUT, ID_EDIT_PASTE}, 1.0, 0.0},
                      RealCase{"import", 0.5, 0.5, {ID_IMPORT}, 1.0, 1.0}),
    kt_test::CaseName());

}  // namespace
