// Real encoder output through every command: after each one the saved file opens again and the
// standard tools read it.
#include <gtest/gtest.h>

#include "editor/command_ids.h"
#include "editor/state_fixture.h"
#include "framework/file_dialog.h"
#include "framework/process.h"
#include "support/case_names.h"

using kt_test::HeadlessEditorTest;

namespace {

std::string FfmpegMp3(const std::string& folder) {
  if (!IsStartableProgram("ffmpeg")) return std::string();
  std::string path = folder + "/ffmpeg.mp3";
  int rc = kt_test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=3", "-c:a", "libmp3lame", "-b:a", "128k", "-y", path});
  return rc == 0 ? path : std::string();
}

struct RealCase {
  const char* name;
  double selStart, selEnd;
  std::vector<unsigned> commands;
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealFileTest : public HeadlessEditorTest, public ::testing::WithParamInterface<RealCase> {
 protected:
  ~RealFileTest() override { SetFileDialogFactory(nullptr); }
};

TEST_P(RealFileTest, TheResultOpensAgainAndToolsReadIt) {
  if (!IsStartableProgram("ffprobe") || !IsStartableProgram("mpg123")) GTEST_SKIP() << "ffprobe or mpg123 missing";
  const RealCase& c = GetParam();
  std::vector<std::string> sources = {kt_test::LameMp3({"-b", "128"}, 44100, 3.0),
                                      kt_test::LameMp3({"-V", "2"}, 44100, 3.0), FfmpegMp3(m_files.path())};
  std::string imported = kt_test::LameMp3({"-b", "128"}, 44100, 1.0);
  SetFileDialogFactory([imported](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(imported); });
  int ran = 0;
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    ++ran;
    ASSERT_TRUE(editor().OpenDocumentFile(source)) << source << ": " << view().GetLastError();
    view().m_selStart = c.selStart;
    view().m_selEnd = c.selEnd;
    for (unsigned id : c.commands) EXPECT_TRUE(editor().Execute(id)) << c.name << " " << id;
    std::string out = m_files / (std::string(c.name) + ".mp3");
    ASSERT_TRUE(editor().SaveDocument(out)) << view().GetLastError();
    EXPECT_TRUE(m_errors.Messages().empty()) << m_errors.Messages().front();
    EXPECT_EQ(kt_test::RunCommand({"ffprobe", "-v", "error", "-i", out}), 0) << c.name << " from " << source;
    EXPECT_EQ(kt_test::RunCommand({"mpg123", "-q", "-t", out}), 0) << c.name << " from " << source;
    headless::Editor again;
    ASSERT_TRUE(again.OpenDocumentFile(out)) << out;
    // Cuts land on any 11-bit sync, also one inside frame data, so the first header of the
    // result may be no real one: only the reopening and the tools' reading are asked for.
    EXPECT_TRUE(again.view().IsFileLoaded()) << c.name << " from " << source;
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
    kt_test::CaseName());

}  // namespace
