// --help and --version of both programs, run as whole processes: they print to standard output
// and exit 0 without a display, a file or a working file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "res/app_info.h"
#include "support/cli_runner.h"

namespace {

// Runs both programs with each information switch and checks that the answer arrives on standard
// output with status 0 and nothing on standard error. The table at the end pairs program and
// option, and the single test body picks its expectations by the option.
struct SwitchCase {
  const char* program;
  const char* option;
};

class InformationSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(InformationSwitchTest, PrintsAndExitsZero) {
  const SwitchCase& c = GetParam();
  const std::string binary = std::string(KT_BIN_DIR) + "/" + c.program;
  // A build may leave out one of the programs; its cases are then skipped instead of failing.
  if (::access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << c.program << " is not built";
  // env removes the display variables and then becomes the program, so the captured status is the
  // program's own. A switch handled after the window system is set up would fail here.
  const kt_test::CommandOutput run = kt_test::RunCaptured({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                                           "QT_QPA_PLATFORM", binary, c.option});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (std::string(c.option) == "--version") {
    EXPECT_EQ(run.out, std::string(c.program) + " " + kt_res::kVersion + "\n");
  } else {
    EXPECT_EQ(run.out.rfind(std::string("usage: ") + c.program + " ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(std::string("See ") + c.program + "(1)"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, InformationSwitchTest,
    ::testing::Values(SwitchCase{"kelvane_tezusdi-cli", "--help"}, SwitchCase{"kelvane_tezusdi-cli", "--version"},
                      SwitchCase{"kelvane_tezusdi", "--help"}, SwitchCase{"kelvane_tezusdi", "--version"}),
    [](const auto& param_info) {
      // Test names may hold letters, digits and underscores. Skipping the two leading dashes and
      // replacing the rest turns "kelvane_tezusdi-cli" with "--help" into
      // "kelvane_tezusdi_cli_help".
      std::string name = std::string(param_info.param.program) + "_" + (param_info.param.option + 2);
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

}  // namespace
