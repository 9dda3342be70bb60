// Commands that cannot do what was asked say why in the window's error box, in Japanese like the
// rest of the window (the system's own reasons stay as the system gives them).
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "res/command_ids.h"
#include "shell_fixture.h"

namespace {

// Gives the running window commands that meet an obstacle, such as a pipe, a missing file or a
// folder in the way, and checks the text of the error box, mostly word for word. A test sets up
// its settings first, starts on a small stream, queues the dialog's answer where one is needed,
// gives one command and reads m_boxes. The last test differs: its file does open, with empty data
// and a message.
class FailureBoxTest : public kt_test::ShellTest {
 protected:
  // Starts on a small stream with the whole data selected.
  void StartOnAStream() {
    const std::string source = m_files / "song.mp3";
    kt_test::WriteFile(source, kt_test::FrameStream(10, 100));
    ASSERT_EQ(Start({source}), 1);
    ASSERT_TRUE(View() && View()->Session().IsFileLoaded());
    // Drops whatever the start reported, so the tests can compare the whole list with their own
    // command's box.
    m_boxes.clear();
  }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(m_config / "ostrel/kelvane/tezu/sdi");
    kt_test::WriteFile(m_config / "ostrel/kelvane/tezu/sdi/kelvane_tezusdi.ini",
                       kt_test::Bytes(text.begin(), text.end()));
  }
  kt_test::TempDir m_files;
};

TEST_F(FailureBoxTest, ImportOfAPipeIsRefusedInJapanese) {
  StartOnAStream();
  const std::string pipe = m_files / "pipe";
  // Opening a pipe for reading normally waits for a writer, and there is none here, so the refusal
  // has to come without such a wait.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  m_dialogAnswers.push_back(pipe);
  Frame()->ExecuteCommand(ID_IMPORT);
  EXPECT_EQ(m_boxes, std::vector<std::string>{pipe + " を開けません: 通常のファイルではありません"});
}

TEST_F(FailureBoxTest, ImportOfAMissingFileGivesTheSystemsReason) {
  StartOnAStream();
  const std::string missing = m_files / "gone.bin";
  m_dialogAnswers.push_back(missing);
  Frame()->ExecuteCommand(ID_IMPORT);
  EXPECT_EQ(m_boxes, std::vector<std::string>{missing + " を開けません: " + std::strerror(ENOENT)});
}

TEST_F(FailureBoxTest, ImportReachingFourGiBIsRefusedInJapanese) {
  StartOnAStream();
  const std::string huge = m_files / "huge.bin";
  // The file alone stays 1000 bytes below 4 GiB; only together with the open stream does it reach
  // the limit. Being sparse, it takes hardly any disk space.
  if (!kt_test::MakeSparseFile(huge, 4294967296ull - 1000)) GTEST_SKIP() << "no sparse files here";
  m_dialogAnswers.push_back(huge);
  Frame()->ExecuteCommand(ID_IMPORT);
  EXPECT_EQ(m_boxes, std::vector<std::string>{huge + " を挿入できません: 結果が 4 GiB 以上になります"});
}

TEST_F(FailureBoxTest, PlayWithAPlayerThatCannotBeStarted) {
  WriteSettings("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=kt-no-such-player\n");
  StartOnAStream();
  Frame()->ExecuteCommand(ID_PLAY);
  EXPECT_EQ(m_boxes, std::vector<std::string>{"kt-no-such-player を起動できません: " + std::string(std::strerror(ENOENT))});
}

TEST_F(FailureBoxTest, PlayWithSettingsThatAreAPipe) {
  // Makes the folder itself, because WriteSettings() would put an ordinary file where the pipe
  // must go.
  std::filesystem::create_directories(m_config / "ostrel/kelvane/tezu/sdi");
  const std::string ini = m_config / "ostrel/kelvane/tezu/sdi/kelvane_tezusdi.ini";
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  StartOnAStream();
  Frame()->ExecuteCommand(ID_PLAY);
  EXPECT_EQ(m_boxes, std::vector<std::string>{ini + " を読み込めません: 通常のファイルではありません"});
}

TEST_F(FailureBoxTest, ARangeFileThatCannotBeMadeIsNamed) {
  StartOnAStream();
  // A to Y gives the 25 names counted in the message; a folder on each one keeps a range file from
  // being made there.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    std::filesystem::create_directory(m_programDir / (std::string("~$c") + letter + "song.mp3"));
  }
  Frame()->ExecuteCommand(ID_EDIT_COPY);
  ASSERT_EQ(m_boxes.size(), 1u);
  // The letter after the prefix is left open, so the test does not fix which of the names is
  // reported.
  EXPECT_EQ(m_boxes[0].rfind(m_programDir / "~$c", 0), 0u) << m_boxes[0];
  EXPECT_NE(m_boxes[0].find("song.mp3 を作成できません: " + m_programDir.path() +
                            "/ の song.mp3 の範囲ファイル名 25 個はすべてほかの実行かほかのファイルが使用中です"),
            std::string::npos)
      << m_boxes[0];
}

}  // namespace

namespace {

// A file with no MPEG audio opens with empty data, and the window says why once, in Japanese.
TEST_F(FailureBoxTest, AWaveFileOfAnotherFormatOpensEmptyAndSaysWhy) {
  StartOnAStream();
  // A PCM WAVE file: "fmt " of format 1, then samples that happen to look like frames.
  kt_test::Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
  // Completes the 16 bytes announced for the "fmt " chunk: four are in the list above, twelve are
  // added here.
  wave.resize(wave.size() + 12, 0x01);
  const kt_test::Bytes samples = kt_test::FrameStream(4, 418);
  for (const char c : {'d', 'a', 't', 'a'}) wave.push_back(static_cast<uint8_t>(c));
  // Writes the size with its lowest byte first, as WAVE requires: 1672 would become 88 06 00 00 in
  // hexadecimal.
  for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(samples.size() >> (8 * i)));
  wave.insert(wave.end(), samples.begin(), samples.end());
  const std::string path = m_files / "pcm.wav";
  kt_test::WriteFile(path, wave);
  m_dialogAnswers.push_back(path);
  Frame()->ExecuteCommand(ID_FILE_OPEN);
  EXPECT_EQ(m_boxes, std::vector<std::string>{path + ": MPEG オーディオ以外の形式の WAVE ファイルです。音声データなしで開きます"});
  ASSERT_TRUE(View() && View()->Session().IsFileLoaded());
  // Stays zero although the samples look like frames: the declared format decides, not the
  // content.
  EXPECT_EQ(View()->Session().Work().CurrentDataBytes(), 0u);
}

}  // namespace
