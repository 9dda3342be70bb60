/*
 * Checks the way from lock key states to status bar text. The states come from
 * SetLockKeyStatesForTesting or, when that is cleared, from the keyboard; ReadLockKeyStates hands
 * them out and LockKeyPaneText turns one key and those states into a label or an empty string.
 * Forced states stay in force until std::nullopt clears them, so a test sets them first and reads
 * them back afterwards.
 */
#include "shell/lock_keys.h"

#include <gtest/gtest.h>

#include "shell/qt_test_app.h"
#include "support/case_names.h"

namespace {

// Restores the keyboard as the source after each test.
class LockKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { kt_test::EnsureQtApplication(); }
  void TearDown() override { SetLockKeyStatesForTesting(std::nullopt); }
};

struct PaneCase {
  // Initialized in the order kana, caps, num, scroll, which the four labels follow; an empty label
  // stands for a blank pane.
  LockKeyStates states;
  const char* kana;
  const char* caps;
  const char* num;
  const char* scroll;
};
// The locks that are on, by name.
void PrintTo(const PaneCase& c, std::ostream* os) {
  const LockKeyStates& s = c.states;
  if (!s.kana && !s.caps && !s.num && !s.scroll) *os << "all off";
  if (s.kana) *os << " kana";
  if (s.caps) *os << " caps";
  if (s.num) *os << " num";
  if (s.scroll) *os << " scroll";
}

class LockKeyPaneTextTest : public LockKeysTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(LockKeyPaneTextTest, ShowsTheLabelOfEachLockThatIsOn) {
  const PaneCase& c = GetParam();
  SetLockKeyStatesForTesting(c.states);
  // Reading the states back first separates the two stages: once this holds, a wrong label below
  // comes from LockKeyPaneText and not from its input.
  const LockKeyStates read = ReadLockKeyStates();
  EXPECT_EQ(read, c.states);
  const auto context = ::testing::Message() << "kana " << c.states.kana << " caps " << c.states.caps << " num "
                                            << c.states.num << " scroll " << c.states.scroll;
  EXPECT_EQ(LockKeyPaneText(LockKey::Kana, read).toStdString(), c.kana) << context;
  EXPECT_EQ(LockKeyPaneText(LockKey::Caps, read).toStdString(), c.caps) << context;
  EXPECT_EQ(LockKeyPaneText(LockKey::Num, read).toStdString(), c.num) << context;
  EXPECT_EQ(LockKeyPaneText(LockKey::Scroll, read).toStdString(), c.scroll) << context;
}

// Each lock also comes on alone, so labels swapped between two keys fail: with caps only, just the
// second text may be filled.
INSTANTIATE_TEST_SUITE_P(States, LockKeyPaneTextTest,
                         ::testing::Values(PaneCase{{false, false, false, false}, "", "", "", ""},
                                           PaneCase{{true, true, true, true}, "ｶﾅ", "CAP", "NUM", "SCRL"},
                                           PaneCase{{true, false, false, false}, "ｶﾅ", "", "", ""},
                                           PaneCase{{false, true, false, false}, "", "CAP", "", ""},
                                           PaneCase{{false, false, true, false}, "", "", "NUM", ""},
                                           PaneCase{{false, false, false, true}, "", "", "", "SCRL"},
                                           PaneCase{{false, true, true, false}, "", "CAP", "NUM", ""}),
                         kt_test::CaseName());

TEST_F(LockKeysTest, LabelsAreThePaneTextsOfALitLock) {
  EXPECT_EQ(LockKeyLabel(LockKey::Kana).toStdString(), "ｶﾅ");
  EXPECT_EQ(LockKeyLabel(LockKey::Caps).toStdString(), "CAP");
  EXPECT_EQ(LockKeyLabel(LockKey::Num).toStdString(), "NUM");
  EXPECT_EQ(LockKeyLabel(LockKey::Scroll).toStdString(), "SCRL");
}

TEST_F(LockKeysTest, OffX11EveryLockReadsOffAndEveryPaneIsBlank) {
  // Under xcb the locks of a real keyboard could decide the result, so the test insists on another
  // platform.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the shell tests run offscreen";
  // All locks are forced on before the override is dropped, so states left over from it would
  // light the panes and fail the checks.
  SetLockKeyStatesForTesting(LockKeyStates{true, true, true, true});
  SetLockKeyStatesForTesting(std::nullopt);  // back to the keyboard, which offscreen has none of
  const LockKeyStates read = ReadLockKeyStates();
  EXPECT_EQ(read, (LockKeyStates{false, false, false, false}));
  for (LockKey key : {LockKey::Kana, LockKey::Caps, LockKey::Num, LockKey::Scroll}) {
    EXPECT_TRUE(LockKeyPaneText(key, read).isEmpty()) << "pane " << static_cast<int>(key);
  }
}

}  // namespace
