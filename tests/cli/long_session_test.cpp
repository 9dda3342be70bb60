// A long session in one driver run: 2000 imports of distinct files, each followed by a paste,
// under a hard limit of 64 open descriptors that the driver cannot raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/env_scope.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::FrameStream;

namespace {

TEST(LongDriverSession, TwoThousandDistinctImportsRunUnderSixtyFourDescriptors) {
  constexpr int kImports = 2000;
  kt_test::TempDir bin, work, config;
  kt_test::EnvScope configHome("XDG_CONFIG_HOME", config.path());
  const std::string cli = kt_test::CopyCliInto(bin.path());
  const Bytes source = FrameStream(10, 100);
  const Bytes imported = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0x64});
  kt_test::WriteFile(work / "source.mp3", source);
  // The hard limit too: the driver raises its soft limit to the hard one.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", cli, "edit",
                                   work / "source.mp3", "select=0:0.3", "copy"};
  for (int i = 0; i < kImports; ++i) {
    const std::string path = work / ("in" + std::to_string(i) + ".mp3");
    kt_test::WriteFile(path, imported);
    argv.insert(argv.end(), {"select=0.5:0.5", "import=" + path, "select=0.25:0.25", "paste"});
  }
  argv.push_back("state");
  const kt_test::CommandOutput run = kt_test::RunCaptured(argv);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("data_bytes=" + std::to_string(source.size() + kImports * (imported.size() + 300))),
            std::string::npos)
      << run.out;
}

}  // namespace
