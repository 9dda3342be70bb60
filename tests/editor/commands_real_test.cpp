// Real encoder output through every command: after each one the saved file opens again and the
// standard tools read it.
#include <gtest/gtest.h>

#include "editor/command_ids.h"
#include "editor/state_fixture.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "support/cli_runner.h"

using kt_test::HeadlessEditorTest;

namespace {

std::string FfmpegMp3(const std::string& folder) {
  if (!IsStartableProgram("ffmpeg")) return std::string();
  std::string path = folder + "/ffmpeg.mp3";
  int rc = kt_test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=3", "-c:a", "libmp3lame", "-b:a", "128k", "-y", path});
  return rc == 0 ? path : std::string();
}

// The lines ffmpeg writes at level error while decoding the whole file.
size_t DecodeErrors(const std::string& path) {
  const kt_test::CommandOutput run =
      kt_test::RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  size_t lines = 0;
  for (char c : run.err) lines += c == '\n' ? 1 : 0;
  return run.status == 0 ? lines : lines + 1;
}

struct RealCase {
  const char* name;
  double selStart, selEnd;
  std::vector<unsigned> commands;
};

class RealFileTest : public HeadlessEditorTest, public ::testing::WithParamInterface<RealCase> {
 protected:
  ~RealFileTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(RealFileTest, TheResultOpensAgainAndToolsReadIt) {
  if (!IsStartableProgram("ffprobe") || !IsStartableProgram("mpg123")) GTEST_SKIP() << "ffprobe or mpg123 missing";
  const RealCase& c = GetParam();
  // Each source with a file of its own format to import.
  const std::string imported = kt_test::LameMp3({"-b", "128"}, 44100, 1.0);
  const std::vector<std::pair<std::string, std::string>> sources = {
      {kt_test::LameMp3({"-b", "128"}, 44100, 3.0), imported},
      {kt_test::LameMp3({"-V", "2"}, 44100, 3.0), imported},
      {FfmpegMp3(m_files.path()), imported},
      {kt_test::LameMp3({"-b", "32"}, 8000, 3.0), kt_test::LameMp3({"-b", "32"}, 8000, 1.0)}};
  int ran = 0;
  for (const auto& [source, importedHere] : sources) {
    if (source.empty()) continue;
    ++ran;
    const std::string answer = importedHere;
    SetFileDialogFactory([answer](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(answer); });
    ASSERT_TRUE(editor().OpenDocumentFile(source)) << source << ": " << view().GetLastError();
    view().m_selStart = c.selStart;
    view().m_selEnd = c.selEnd;
    for (unsigned id : c.commands) EXPECT_TRUE(editor().Execute(id)) << c.name << " " << id;
    std::string out = m_files / (std::string(c.name) + ".mp3");
    ASSERT_TRUE(editor().SaveDocument(out)) << view().GetLastError();
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
    EXPECT_EQ(kt_test::RunCommand({"ffprobe", "-v", "error", "-i", out}), 0) << c.name << " from " << source;
    EXPECT_EQ(kt_test::RunCommand({"mpg123", "-q", "-t", out}), 0) << c.name << " from " << source;
    // Every cut lands on a frame start: no join leaves a broken frame.
    EXPECT_LE(DecodeErrors(out), DecodeErrors(source)) << c.name << " from " << source;
    headless::Editor again;
    ASSERT_TRUE(again.OpenDocumentFile(out)) << out;
    EXPECT_TRUE(again.view().IsFileLoaded()) << c.name << " from " << source;
    EXPECT_EQ(again.view().m_work.m_sampleRate, view().m_work.m_sampleRate) << c.name << " from " << source;
  }
  if (ran == 0) GTEST_SKIP() << "no encoder";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RealFileTest,
    ::testing::Values(RealCase{"remove_before", 0.3, 1.0, {ID_REMOVE_BEFORE}},
                      RealCase{"remove_after", 0.6, 1.0, {ID_REMOVE_AFTER}},
                      RealCase{"extract", 0.3, 0.6, {ID_EXTRACT_SELECTION}},
                      RealCase{"cut", 0.3, 0.6, {ID_EDIT_CUT}},
                      RealCase{"copy_paste", 0.3, 0.6, {ID_EDIT_COPY, ID_EDIT_PASTE}},
                      RealCase{"cut_paste", 0.2, 0.5, {ID_EDIT_CUT, ID_EDIT_PASTE}},
                      RealCase{"import", 0.5, 0.5, {ID_IMPORT}}),
    [](const ::testing::TestParamInfo<RealCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
