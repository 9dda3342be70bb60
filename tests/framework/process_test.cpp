/*
 * Starts real programs, mostly small shell scripts that write their arguments to a record file,
 * and judges StartProcess by what those records say. A process-wide switch chooses between waiting
 * for the program and detaching it, and each test sets it through a scope object before starting
 * anything. In waiting mode the record can be read straight after the start, while a detached
 * program's record has to be polled for. The tests also cover inherited descriptors, children left
 * behind and programs that cannot start.
 */
#include "framework/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/argument_recorder.h"
#include "support/case_names.h"
#include "support/env_scope.h"
#include "support/test_files.h"

namespace {

// Restores the detached mode whatever a test switched on.
class WaitModeScope {
 public:
  explicit WaitModeScope(bool wait) { SetWaitForStartedProcesses(wait); }
  // Sets the mode to detached rather than to what it was before, so an inner scope would also end
  // the waiting of an outer one.
  ~WaitModeScope() { SetWaitForStartedProcesses(false); }
};

// Waits for a detached program's record, giving up after a generous limit.
std::optional<std::vector<std::string>> AwaitRecord(const std::string& recordPath) {
  // 1000 rounds of 20 ms give about 20 seconds. Polling is needed because a detached program is
  // not our child and cannot be waited for.
  for (int i = 0; i < 1000; ++i) {
    if (auto args = kt_test::ReadRecordedArguments(recordPath)) return args;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

TEST(StartProcess, HandsEveryArgumentOverUntouchedWithoutAShell) {
  kt_test::TempDir dir;
  std::string script = dir / "recorder";
  std::string record = dir / "record";
  kt_test::WriteArgumentRecorder(script, record);
  WaitModeScope wait(true);

  std::string injected = dir / "injected";
  // Each entry would change under a shell: the empty one would vanish, the star would expand, the
  // semicolon would split the command, and the touch would create the file looked for below.
  std::vector<std::string> argv = {script,  "two words", "",      "$(touch " + injected + ")",
                                   "a;b",   "-n",        "\"q\"", "*",
                                   "`id`",  "back\\slash"};
  ASSERT_TRUE(StartProcess(argv));
  auto recorded = kt_test::ReadRecordedArguments(record);
  ASSERT_TRUE(recorded) << "the program did not run, or waiting did not wait";
  // The record holds the arguments without the program's own name, so the comparison starts at the
  // second entry.
  EXPECT_EQ(*recorded, std::vector<std::string>(argv.begin() + 1, argv.end()));
  EXPECT_FALSE(kt_test::FileExists(injected)) << "something interpreted an argument";
}

TEST(StartProcess, LooksAProgramWithoutSlashUpOnPath) {
  kt_test::TempDir dir;
  kt_test::WriteArgumentRecorder(dir / "kt-recorder", dir / "record");
  // The test's folder comes first on the path, so the bare name can be resolved to the script
  // written above.
  kt_test::EnvScope path("PATH", dir.path() + ":/usr/bin:/bin");
  WaitModeScope wait(true);
  ASSERT_TRUE(StartProcess({"kt-recorder", "x"}));
  // An optional without a value never equals a vector, so a missing record fails here too.
  EXPECT_EQ(kt_test::ReadRecordedArguments(dir / "record"), std::vector<std::string>{"x"});
  EXPECT_TRUE(IsStartableProgram("kt-recorder"));
  EXPECT_TRUE(IsStartableProgram(dir / "kt-recorder"));
}

TEST(StartProcess, DetachedLeavesNoChildBehindAndTheProgramStillRuns) {
  kt_test::TempDir dir;
  std::string record = dir / "record";
  // The program records its parent: not us once it is detached.
  kt_test::WriteArgumentRecorder(dir / "recorder", record, "set -- \"$PPID\" \"$@\"\n");
  WaitModeScope wait(false);

  ASSERT_TRUE(StartProcess({dir / "recorder", "played"}));
  int status = 0;
  errno = 0;
  // With WNOHANG the call returns 0 for a child still running and its pid for one that has ended.
  // Only -1 with ECHILD means there is no child at all, running or zombie.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child of ours is left to reap";
  EXPECT_EQ(errno, ECHILD);

  auto recorded = AwaitRecord(record);
  ASSERT_TRUE(recorded) << "the detached program never ran";
  // Two entries: the parent's pid, put in front by the script's extra line, and the argument
  // itself.
  ASSERT_EQ(recorded->size(), 2u);
  EXPECT_NE((*recorded)[0], std::to_string(::getpid())) << "the program is still our child";
  EXPECT_EQ((*recorded)[1], "played");
}

// The program's standard streams are /dev/null in both modes, and only the descriptor handed on
// reaches it, as its descriptor 3, on the very file (the editor's own descriptors stay its own).
class StartProcessStreams : public ::testing::TestWithParam<bool> {};

TEST_P(StartProcessStreams, AreDevNullAndOnlyTheHandedOnDescriptorIsInherited) {
  kt_test::TempDir dir;
  const std::string record = dir / "record";
  const std::string held = dir / "held file";
  kt_test::WriteFile(held, {1, 2, 3});
  // The extra lines put five findings before the argument: where descriptors 0 to 3 lead and how
  // many descriptors lead to the held file. Inside a command substitution $$ is still the script's
  // shell, so its descriptors are listed and not those of the subshell.
  kt_test::WriteArgumentRecorder(
      dir / "recorder", record,
      "set -- \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" "
      "\"$(readlink /proc/$$/fd/3)\" \"$(for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep -c 'held file')\" "
      "\"$@\"\n"
      "echo 'player noise' ; echo 'player noise' >&2\n");
  WaitModeScope wait(GetParam());
  // Marked close-on-exec, yet it must reach the program: handing it on cannot rely on plain
  // inheritance.
  const int heldFd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(heldFd, 0);
  // The counterpart: plain inheritance would let this one through, and the script would then count
  // 2 instead of 1.
  const int otherFd = ::open(held.c_str(), O_RDONLY);  // inheritable, yet not handed on
  ASSERT_TRUE(StartProcess({dir / "recorder", "x"}, heldFd));
  // Polls in both modes. When the start has waited, the first try already finds the record.
  auto recorded = AwaitRecord(record);
  ::close(otherFd);
  ::close(heldFd);
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 6u) << ::testing::PrintToString(*recorded);
  EXPECT_EQ((*recorded)[0], "/dev/null");
  EXPECT_EQ((*recorded)[1], "/dev/null");
  EXPECT_EQ((*recorded)[2], "/dev/null");
  EXPECT_EQ((*recorded)[3], held);
  EXPECT_EQ((*recorded)[4], "1") << "a descriptor of the editor's besides the one handed on";
  EXPECT_EQ((*recorded)[5], "x");
}

INSTANTIATE_TEST_SUITE_P(BothModes, StartProcessStreams, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Waiting" : "Detached"; });

struct UnstartableCase {
  const char* label;
  bool wait;
};

void PrintTo(const UnstartableCase& c, std::ostream* os) { *os << c.label; }

class StartProcessUnstartable : public ::testing::TestWithParam<UnstartableCase> {};

TEST_P(StartProcessUnstartable, ReturnsFalseForWhatCannotRun) {
  kt_test::TempDir dir;
  // The content is a valid script, so the missing execute permission set below is the only thing
  // that stops it.
  kt_test::WriteFile(dir / "not-executable", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  ::chmod((dir / "not-executable").c_str(), 0644);
  // With the test's folder on the path, the bare name "not-executable" is looked up where the file
  // really is.
  kt_test::EnvScope path("PATH", dir.path() + ":/usr/bin:/bin");
  WaitModeScope wait(GetParam().wait);

  // From no program name at all to names that exist but cannot run. The folder is the subtle one:
  // it usually has its execute bit set, so testing that bit alone would accept it.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {dir / "missing"},
      {"kt-no-such-program"},
      {dir / "not-executable"},
      {"not-executable"},
      {dir.path()},
  };
  for (const auto& argv : cases) {
    // The list with no arguments has no first entry to show, and the check of IsStartableProgram
    // below skips it for the same reason.
    std::string shown = argv.empty() ? "(no arguments)" : "\"" + argv[0] + "\"";
    const Outcome started = StartProcess(argv);
    // The failure must reach the caller in detached mode as well, where the program's own end is
    // not waited for.
    EXPECT_FALSE(started) << shown;
    if (!started) {
      EXPECT_FALSE(started.Why().Reason().empty()) << shown << ": the system's reason is given";
    }
    if (!argv.empty()) {
      EXPECT_FALSE(IsStartableProgram(argv[0])) << shown;
    }
  }
  // Asked once after all the failed starts, so a child left by any of them would make this 0 or a
  // pid.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a failed start left a child";
}

INSTANTIATE_TEST_SUITE_P(BothModes, StartProcessUnstartable,
                         ::testing::Values(UnstartableCase{"Detached", false}, UnstartableCase{"Waiting", true}),
                         kt_test::CaseName());

}  // namespace
