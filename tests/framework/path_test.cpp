/*
 * Checks making a path absolute and splitting it into folder and name. Both work on the text
 * alone, so the paths need not exist. The first suite runs a table of cases against the current
 * working folder, the second compares fixed strings.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "framework/path.h"
#include "support/case_names.h"

namespace {

struct PathCase {
  const char* label;
  std::string given;
  std::string absolute;  // "CWD" stands for the working folder
};
// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

class AbsolutePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, IsTheSameFileNamedFromTheRoot) {
  // With a null buffer getcwd allocates the string itself, hence the free after the copy.
  char* here = ::getcwd(nullptr, 0);
  std::string cwd = here;
  std::free(here);
  std::string want = GetParam().absolute;
  // With /tmp as working folder, CWD/x.mp3 becomes /tmp/x.mp3.
  if (want.rfind("CWD", 0) == 0) want = cwd + want.substr(3);
  EXPECT_EQ(AbsolutePath(GetParam().given), want) << GetParam().given;
}

// When link is a symbolic link, /a/link/.. need not be /a, so folding the two dots away could name
// another file.
INSTANTIATE_TEST_SUITE_P(Paths, AbsolutePathTest,
                         ::testing::Values(PathCase{"Empty", "", ""},
                                           PathCase{"AbsoluteAsGiven", "/a/b.mp3", "/a/b.mp3"},
                                           PathCase{"DotAndDoubleSlashGo", "/a/./b//c.mp3", "/a/b/c.mp3"},
                                           PathCase{"DotDotStaysForLinks", "/a/link/../c.mp3", "/a/link/../c.mp3"},
                                           PathCase{"RelativeName", "x.mp3", "CWD/x.mp3"},
                                           PathCase{"LeadingDashAfterDot", "./-x.mp3", "CWD/-x.mp3"},
                                           PathCase{"RelativeWithDotDot", "d/../x.mp3", "CWD/d/../x.mp3"}),
                         kt_test::CaseName());

}  // namespace

namespace {

TEST(PathPartsTest, NameAndFolderSplitAtTheLastSlash) {
  EXPECT_EQ(FileNameOf("/a/b/song.mp3"), "song.mp3");
  EXPECT_EQ(FolderOf("/a/b/song.mp3"), "/a/b/");
  EXPECT_EQ(FileNameOf("song.mp3"), "song.mp3") << "no folder: the whole path is the name";
  EXPECT_EQ(FolderOf("song.mp3"), "");
  // The folder part keeps its slash, so folder plus name gives back the path.
  EXPECT_EQ(FileNameOf("/a/"), "");
  EXPECT_EQ(FolderOf("/song.mp3"), "/");
}

}  // namespace
