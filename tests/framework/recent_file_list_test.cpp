// The recent-file list and its own file.
#include "framework/recent_file_list.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

using Paths = std::vector<std::string>;

TEST(RecentFileList, NewestFirstWithoutTwinsAndAtMostItsSize) {
  CRecentFileList list("unused", 3);
  list.Add("/a");
  list.Add("/b");
  // Adding a known path moves it to the front instead of storing it twice: /b, /a becomes /a, /b.
  list.Add("/a");
  EXPECT_EQ(list.Entries(), (Paths{"/a", "/b"}));
  list.Add("/c");
  // The list is full with /c, /a, /b, so /d pushes out /b at the end.
  list.Add("/d");
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/c", "/a"})) << "the oldest went";
  list.Remove(1);
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/a"}));
  // An index past the end changes nothing.
  list.Remove(7);
  EXPECT_EQ(list.Entries(), (Paths{"/d", "/a"}));
}

TEST(RecentFileList, AnyFileNameSurvivesTheFile) {
  kt_test::TempDir dir;
  // The folder sub does not exist yet, so WriteList has to create it.
  const std::string store = dir.path() + "/sub/recent_files";
  // A raw line break would split an entry in two, a backslash followed by n must not come back as
  // a line break, and the bytes ff fe are not valid UTF-8.
  const Paths odd = {"/x/line\nbreak.mp3", "/x/back\\slash\\n.mp3", "/x/\xff\xfe bytes.mp3", "/x/plain.mp3"};
  CRecentFileList written(store, 9);
  // Add puts each path in front, so adding from last to first leaves the list in the order of odd.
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
  kt_test::WriteFile(store, {'/', '1', '\n', '/', '2', '\n', '/', '1', '\n', '/', '3', '\n'});
  // The second /1 is a twin and /3 no longer fits into two places.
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

}  // namespace
