/*
 * Checks how a desktop entry's Exec line becomes an argument list, first on its own and then
 * through a file lookup. The table feeds ExpandDesktopExec literal Exec lines with entry fields
 * and file arguments, and compares the whole resulting list. The later tests call
 * FindAssociatedCommand on paths inside one shared fake desktop, whose player and entry supply the
 * expected command. In both, an empty list means that there is no command to run.
 */
#include <gtest/gtest.h>

#include "framework/association.h"
#include "support/case_names.h"
#include "support/env_scope.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"

namespace {

using Args = std::vector<std::string>;

// The files member holds what a file code stands for, which may include options besides paths, as
// in {"--start", "5", "/p"}.
struct ExecCase {
  const char* label;
  const char* exec;
  DesktopEntryFields fields;
  Args files;
  Args expected;
};

// gtest finds this by argument-dependent lookup and prints the label where it would otherwise dump
// the struct's raw bytes.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.label; }

class DesktopExecExpansion : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecExpansion, SplitsAndExpandsAsTheDesktopEntryRulesSay) {
  const ExecCase& c = GetParam();
  EXPECT_EQ(ExpandDesktopExec(c.exec, c.fields, c.files), c.expected) << "Exec=" << c.exec;
}

// Field order matters in this aggregate: icon, name, then the entry's own location, as the %i %c
// %k case shows.
const DesktopEntryFields kFull{"kt-icon", "Fake Player", "/apps/fake.desktop"};
// The blank, ~ and $ must come through untouched: splitting happens on the Exec line, not on text
// substituted into it.
const Args kFile{"/tmp/~$pAa b.mp3"};

// The first file code takes the whole files list and later ones vanish; with no code the list goes
// at the end. So "play %F --end" with three arguments gives five words, while "play --loop" gains
// the path as its third. Inside quotes %f stays literal, and therefore the file is appended after
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopExecExpansion,
    ::testing::Values(
        ExecCase{"FileCodeReplaced", "play %f", kFull, kFile, {"play", "/tmp/~$pAa b.mp3"}},
        ExecCase{"UrlCodeGetsThePathAsGiven", "play --x %u", kFull, kFile, {"play", "--x", "/tmp/~$pAa b.mp3"}},
        ExecCase{"ListCodeTakesEveryFileArgument", "play %F --end", kFull, {"--start", "5", "/p"},
                 {"play", "--start", "5", "/p", "--end"}},
        ExecCase{"AppendedWithoutFileCode", "play --loop", kFull, kFile, {"play", "--loop", "/tmp/~$pAa b.mp3"}},
        ExecCase{"OnlyTheFirstFileCodeCounts", "play %U %f", kFull, {"/p"}, {"play", "/p"}},
        ExecCase{"NoFileArgumentsLeaveTheCodeEmpty", "play %U --end", kFull, {}, {"play", "--end"}},
        ExecCase{"FileCodeInsideAWord", "play --file=%f", kFull, {"/p q"}, {"play", "--file=/p q"}},
        ExecCase{"IconNameLocation", "play %i %c %k", kFull, {"/p"},
                 {"play", "--icon", "kt-icon", "Fake Player", "/apps/fake.desktop", "/p"}},
        ExecCase{"IconDroppedWithoutIcon", "play %i %f", DesktopEntryFields{"", "N", "/l"}, {"/p"}, {"play", "/p"}},
        ExecCase{"NameInsideAWord", "play --title=%c", kFull, {"/p"}, {"play", "--title=Fake Player", "/p"}},
        ExecCase{"DeprecatedCodesDropped", "play %d %D %n %N %v %m -x%d %f", kFull, {"/p"}, {"play", "-x", "/p"}},
        ExecCase{"PercentEscape", "play 100%% %f", kFull, {"/p"}, {"play", "100%", "/p"}},
        ExecCase{"UnknownCodeLeftAsWritten", "play %z %f", kFull, {"/p"}, {"play", "%z", "/p"}},
        ExecCase{"QuotedArgumentsWithEscapes", R"("/opt/My Player/play" "a \"b\" \$c \`d\` \\e" %f)", kFull,
                 {"/p"}, {"/opt/My Player/play", "a \"b\" $c `d` \\e", "/p"}},
        ExecCase{"EmptyQuotedArgumentKept", "play \"\" %f", kFull, {"/p"}, {"play", "", "/p"}},
        ExecCase{"NoCodesInsideQuotes", "play \"%f\"", kFull, {"/p"}, {"play", "%f", "/p"}},
        ExecCase{"RunsOfBlanks", "  play   -a\t%f  ", kFull, {"/p"}, {"play", "-a", "/p"}},
        ExecCase{"UnterminatedQuote", "play \"oops %f", kFull, {"/p"}, {}},
        ExecCase{"NothingButBlanks", "   ", kFull, {"/p"}, {}}),
    kt_test::CaseName());

using kt_test::FakeDesktop;

const FakeDesktop& Desktop() { return kt_test::SharedFakeDesktop(); }

TEST(FindAssociatedCommand, ExpandsTheDefaultApplicationsExecLine) {
  const FakeDesktop& desktop = Desktop();
  // Entry names can be translated, so the fixed title expected below depends on the language
  // setting.
  kt_test::EnvScope language("LANGUAGE", std::nullopt);
  std::string song = desktop.root / "~$pQa \"b\" $(x);-c.mp3";
  kt_test::WriteFile(song, kt_test::FrameStream(4, 417));

  // The song stands before --tail, so it was put in at a file code rather than appended. Its
  // quotes, $(x) and semicolon stay within one argument.
  Args expected = {desktop.player, "--title", "Fake Player", "--from", desktop.desktopFile,
                   "--icon", "kt-fake-icon", song, "--tail"};
  EXPECT_EQ(FindAssociatedCommand(song), expected);

  // Given arguments take the place of the bare path, so three words now stand where the song stood
  // alone.
  Args formatted = {"--start", "5", song};
  expected = {desktop.player, "--title", "Fake Player", "--from", desktop.desktopFile,
              "--icon", "kt-fake-icon", "--start", "5", song, "--tail"};
  EXPECT_EQ(FindAssociatedCommand(song, formatted), expected);
}

TEST(FindAssociatedCommand, AMissingFileIsJudgedByItsName) {
  const FakeDesktop& desktop = Desktop();
  std::string missing = desktop.root / "not there.mp3";
  Args command = FindAssociatedCommand(missing);
  // Stops here on an empty result, since front() on an empty vector is undefined.
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(command.front(), desktop.player);
  // The last element is --tail, which puts the file at size() - 2.
  EXPECT_EQ(command[command.size() - 2], missing);
}

TEST(FindAssociatedCommand, NothingForAnEmptyPathOrATypeWithoutProgram) {
  const FakeDesktop& desktop = Desktop();
  EXPECT_EQ(FindAssociatedCommand(""), Args{});
  // The file really exists, so the empty list comes from its type having no program.
  std::string odd = desktop.root / "data.kt-unknown-type";
  kt_test::WriteFile(odd, {0x00, 0x01, 0x02, 0xFE});
  EXPECT_EQ(FindAssociatedCommand(odd), Args{});
}

}  // namespace
