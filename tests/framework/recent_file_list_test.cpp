// The recent-file list and its own file.
#include "framework/recent_file_list.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/test_files.h"

namespace {

using Paths = std::vector<std::string>;

// Adding an entry that is already present moves it to the front instead of repeating it, so the
// first three calls leave /a, /b. With /c the list is full at three, and /d then pushes out /b,
// the entry added longest ago.
TEST(RecentFileList, NewestFirstWithoutTwinsAndAtMostItsSize) {
  CRecentFileList list("unused", 3);
  list.Add("/a");
  list.Add("/b");
  list.Add("/a");
  EXPECT_EQ(list.Entries(), (Paths{"/a", "/b"}));
  list.Add("/c");
  list.Add("/d");
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/c", "/a"})) << "the oldest went";
  list.Remove(1);
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/a"}));
  // An index past the end, here 7 in a list of two, must change nothing.
  list.Remove(7);
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/a"}));
}

TEST(RecentFileList, AnyFileNameSurvivesTheFile) {
  kt_test::TempDir dir;
  // The test does not create the folder "sub", so a successful WriteList also shows that the list
  // makes its own folder.
  const std::string store = dir.path() + "/sub/recent_files";
  // The names hold a real line break, a backslash followed by the letter n, which a careless
  // unescape would turn into a line break, and bytes that are not valid UTF-8.
  const Paths odd = {"/x/line\nbreak.mp3", "/x/back\\slash\\n.mp3", "/x/\xff\xfe bytes.mp3", "/x/plain.mp3"};
  CRecentFileList written(store, 9);
  // Add puts each path in front, so adding in reverse leaves the entries in the order of odd.
  for (auto it = odd.rbegin(); it != odd.rend(); ++it) written.Add(*it);
  ASSERT_TRUE(written.WriteList());
  CRecentFileList read(store, 9);
  read.ReadList();
  EXPECT_EQ(read.Entries(), odd);
  EXPECT_EQ(kt_test::ReadFile(store).size() > 0, true);
}

TEST(RecentFileList, AMissingFileIsAnEmptyListAndAShortListReadsOnlyItsSize) {
  kt_test::TempDir dir;
  CRecentFileList missing(dir / "none", 9);
  missing.ReadList();
  EXPECT_TRUE(missing.Entries().empty());

  const std::string store = dir / "recent_files";
  // The first line is the newest entry. A repeated /1 neither moves nor counts twice, and /3 finds
  // the list full; calling Add for each line in turn would end with /3, /1 instead.
  kt_test::WriteFile(store, {'/', '1', '\n', '/', '2', '\n', '/', '1', '\n', '/', '3', '\n'});
  CRecentFileList two(store, 2);
  two.ReadList();
  EXPECT_EQ(two.Entries(), (Paths{"/1", "/2"}));
}

TEST(RecentFileList, AFailedWriteLeavesTheOldFile) {
  kt_test::TempDir dir;
  const std::string store = dir / "recent_files";
  kt_test::WriteFile(store, {'/', 'o', 'l', 'd', '\n'});
  // The folder is a file: nothing can be written beside it.
  CRecentFileList blocked(store + "/inner", 9);
  blocked.Add("/new");
  EXPECT_FALSE(blocked.WriteList());
  EXPECT_EQ(kt_test::ReadFile(store), (kt_test::Bytes{'/', 'o', 'l', 'd', '\n'}));
}

// Menu texts: at most 30 characters, the first folder, "…" for the middle ones, the file name whole.
struct DisplayCase {
  const char* label;
  const char* path;
  const char* shown;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.label; }

class RecentFileDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(RecentFileDisplay, ShortensTheMiddleFoldersAndKeepsTheFileName) {
  const DisplayCase& c = GetParam();
  CRecentFileList list("unused", 9);
  list.Add(c.path);
  EXPECT_EQ(list.GetDisplayName(0), c.shown);
  EXPECT_EQ(list.Entries(), Paths{c.path}) << "the list keeps the full path";
  EXPECT_EQ(list.GetDisplayName(1), "") << "no such entry";
}

// Middle folders are dropped from the left until the text fits. ThirtyOne has 31 characters and
// loses only "user", giving 28. In LastFolderKept, Band and Hits make 24, while Artists would add
// 8 and pass 30. A 25-character name after "/home/…/" would make 33, so the name stands alone,
// without a slash.
INSTANTIATE_TEST_SUITE_P(
    Paths, RecentFileDisplay,
    ::testing::Values(
        DisplayCase{"Short", "/home/u/song.mp3", "/home/u/song.mp3"},
        DisplayCase{"ExactlyThirty", "/home/user/music/abcd/song.mp3", "/home/user/music/abcd/song.mp3"},
        DisplayCase{"ThirtyOne", "/home/user/music/abcde/song.mp3", "/home/\u2026/music/abcde/song.mp3"},
        DisplayCase{"Deep", "/home/someone/Music/Artists/The Long Band Name/Greatest Hits/01 Song.mp3",
                    "/home/\u2026/01 Song.mp3"},
        DisplayCase{"LastFolderKept", "/home/someone/Music/Artists/Band/Hits/01.mp3", "/home/\u2026/Band/Hits/01.mp3"},
        DisplayCase{"NameLongerThanThirty", "/home/u/a file name far longer than thirty.mp3",
                    "a file name far longer than thirty.mp3"},
        DisplayCase{"NameFitsButNotWithTheFirstFolder", "/home/u/twenty-five characters.mp", "twenty-five characters.mp"},
        DisplayCase{"OneLongFolder", "/a-very-long-folder-name-indeed/x.mp3", "x.mp3"},
        DisplayCase{"AtTheRoot", "/a file right at the root that is long.mp3", "a file right at the root that is long.mp3"},
        DisplayCase{"CountsCharactersNotBytes", "/home/ユーザー/音楽/第一楽章.mp3", "/home/ユーザー/音楽/第一楽章.mp3"},
        DisplayCase{"JapaneseShortened", "/home/ユーザー/音楽/クラシックの全集/第一楽章.mp3",
                    "/home/\u2026/音楽/クラシックの全集/第一楽章.mp3"},
        DisplayCase{"AmpersandsAsTheyAre", "/home/me/Simon & Garfunkel/Greatest/Mrs Robinson.mp3",
                    "/home/\u2026/Mrs Robinson.mp3"}),
    kt_test::CaseName());

}  // namespace
