/*
 * Checks where the settings file is looked for and how a value is read from it. The folder tests
 * set environment variables and compare the resulting paths. The lookup tests write a key file
 * into a temporary folder, build a KeyFileProfile on its path and ask for a value by section, key
 * and default. A lookup must leave the disk as it was and see the file as it stands at that
 * moment.
 */
#include "framework/keyfile_profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/env_scope.h"
#include "support/test_files.h"

namespace {

// The section name holds single backslashes, doubled here for C++, and has to match the text
// between the brackets exactly. SettingsFolder turns the same four parts into nested folders.
const char kSection[] = "ostrel\\kelvane\\tezu\\sdi";

kt_test::Bytes Text(const std::string& text) { return kt_test::Bytes(text.begin(), text.end()); }

TEST(SettingsFolder, FollowsXdgConfigHome) {
  kt_test::EnvScope config("XDG_CONFIG_HOME", std::string("/tmp/kt-config"));
  EXPECT_EQ(SettingsFolder(), "/tmp/kt-config/ostrel/kelvane/tezu/sdi/");
  EXPECT_EQ(KeyFileProfile::DefaultPath(), "/tmp/kt-config/ostrel/kelvane/tezu/sdi/kelvane_tezusdi.ini");
}

TEST(SettingsFolder, FallsBackToDotConfigInHome) {
  // HOME is fixed for the whole loop, so the expected result is known: /tmp/kt-home, then
  // /.config, then the four folders.
  kt_test::EnvScope home("HOME", std::string("/tmp/kt-home"));
  for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>("relative/dir")}) {
    // An unset, empty or relative value is to be ignored, as the base-directory rules say.
    kt_test::EnvScope config("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(SettingsFolder(), "/tmp/kt-home/.config/ostrel/kelvane/tezu/sdi/")
        << "XDG_CONFIG_HOME=" << unusable.value_or("(unset)");
  }
}

TEST(KeyFileProfile, ReadsAHandWrittenFileExactlyAsWritten) {
  kt_test::TempDir dir;
  std::string ini = dir / "kelvane_tezusdi.ini";
  // The same key comes first in another section, so a search that ignores sections finds the wrong
  // value. The other values hold an equals sign, semicolons, quotes and \s, which a reader that
  // unescapes would turn into a space.
  const std::string content =
      "# written by hand\n"
      "[other]\n"
      "player_app=wrong section\n"
      "\n"
      "[ostrel\\kelvane\\tezu\\sdi]\n"
      "player_app=/opt/My Player/play --gain=1,5;mono\n"
      "player_format=\"%s\"\n"
      "quoted_list=\"a\",\"b\";c\\s\n";
  kt_test::WriteFile(ini, Text(content));
  KeyFileProfile profile(ini);

  EXPECT_EQ(profile.GetProfileString(kSection, "player_app", "-"), "/opt/My Player/play --gain=1,5;mono");
  EXPECT_EQ(profile.GetProfileString(kSection, "player_format", "-"), "\"%s\"");
  EXPECT_EQ(profile.GetProfileString(kSection, "quoted_list", "-"), "\"a\",\"b\";c\\s") << "no unescaping";
  EXPECT_EQ(profile.GetProfileString("other", "player_app", "-"), "wrong section");
  EXPECT_EQ(kt_test::ReadFile(ini), Text(content)) << "the file was changed";
  // The one entry is the ini file itself, so a lock or backup file left by reading would show
  // here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "something was written";
}

TEST(KeyFileProfile, MissingFileSectionOrKeyGivesTheDefault) {
  kt_test::TempDir dir;
  std::string ini = dir / "kelvane_tezusdi.ini";
  KeyFileProfile missing(ini);
  EXPECT_EQ(missing.GetProfileString(kSection, "player_format", "\"%s\""), "\"%s\"");
  EXPECT_FALSE(kt_test::FileExists(ini)) << "reading created the file";

  kt_test::WriteFile(ini, Text("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=\n"));
  KeyFileProfile present(ini);
  EXPECT_EQ(present.GetProfileString(kSection, "player_format", "\"%s\""), "\"%s\"");
  EXPECT_EQ(present.GetProfileString(kSection, "player_app", "default"), "") << "an empty value is a value";
  // Section names are compared literally: slashes in place of the backslashes name a different
  // section.
  EXPECT_EQ(present.GetProfileString("ostrel/kelvane/tezu/sdi", "player_app", "default"), "default");
}

TEST(KeyFileProfile, AFileThatIsNotAKeyFileGivesTheDefault) {
  kt_test::TempDir dir;
  std::string ini = dir / "kelvane_tezusdi.ini";
  // The key stands before any section and the header lacks its closing bracket, so the lookup has
  // to end in the default rather than in an exception.
  kt_test::WriteFile(ini, Text("player_app=before any section\n[ostrel\\kelvane\\tezu\\sdi\n"));
  EXPECT_EQ(KeyFileProfile(ini).GetProfileString(kSection, "player_app", "default"), "default");
}

TEST(KeyFileProfile, SeesEditsWithoutARestart) {
  kt_test::TempDir dir;
  std::string ini = dir / "kelvane_tezusdi.ini";
  // The profile is built before the file exists and is used across both writes. Content kept from
  // the constructor or from the first lookup would fail one of the two expectations.
  KeyFileProfile profile(ini);
  kt_test::WriteFile(ini, Text("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=first\n"));
  EXPECT_EQ(profile.GetProfileString(kSection, "player_app", ""), "first");
  kt_test::WriteFile(ini, Text("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=second\n"));
  EXPECT_EQ(profile.GetProfileString(kSection, "player_app", ""), "second");
}

}  // namespace
