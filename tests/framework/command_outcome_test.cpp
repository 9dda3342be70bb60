// A command's failure reaches the router as its outcome and is told once, whichever way it came.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/error_report.h"
#include "framework/file_exception.h"
#include "framework/message_catalogue.h"
#include "support/case_names.h"

namespace {

// Any id does, as long as the handler, its update handler and the router's Execute use the same
// one.
constexpr unsigned kCommand = 100;

// One target whose handler is what a case gives; enabled unless told otherwise.
class Target : public CCmdTarget {
 public:
  // Takes a handler that returns an Outcome as well as one that returns nothing: the cases pass
  // the first kind, the run-counting test the second.
  template <typename Handler>
  explicit Target(Handler handler, bool enabled = true) {
    OnCommand(kCommand, std::move(handler));
    // Captured by value because this update handler is called later, from Execute, when the
    // constructor's parameter is gone.
    OnUpdateCommandUI(kCommand, [enabled](CCmdUI* ui) { ui->Enable(enabled); });
  }
};

// One way for a command to end. A case with failed set and told empty is a cancel: it did not
// succeed, yet no message is expected.
struct Case {
  const char* name;
  std::function<Outcome()> handler;
  bool failed;
  // The whole list of expected messages, so a second telling of the same failure breaks the
  // comparison as surely as a missing one.
  std::vector<std::string> told;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandOutcome : public ::testing::TestWithParam<Case> {};

TEST_P(CommandOutcome, ReachesTheRouterAndIsToldOnce) {
  const Case& c = GetParam();
  // Has to exist before Execute, as it collects the messages told while the command runs.
  ErrorRecorder recorder;
  Target target(c.handler);
  CommandRouter router({&target});
  const CommandRun run = router.Execute(kCommand);
  // Stops here if the handler was not reached, since the outcome would then say nothing about the
  // case.
  ASSERT_TRUE(run.ran) << c.name;
  EXPECT_EQ(!run.outcome, c.failed) << c.name;
  EXPECT_EQ(run.Succeeded(), !c.failed) << c.name;
  EXPECT_EQ(recorder.Messages(), c.told) << c.name;
  // A cancelled case has an empty told list, so this condition also keeps front() from being
  // called on an empty vector.
  if (!run.outcome && !run.outcome.Why().IsCancelled()) {
    EXPECT_TRUE(run.outcome.Why().IsTold()) << c.name;
    EXPECT_EQ(run.outcome.Why().Reason(), c.told.front()) << c.name << ": the outcome says what was told";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CommandOutcome,
    ::testing::Values(
        Case{"Done", [] { return Outcome(); }, false, {}},
        Case{"Failed", [] { return Outcome(Failure("the selection holds no whole frame")); }, true,
             {"the selection holds no whole frame"}},
        // Told already by what it called (the document's open): not told again.
        Case{"ToldAlready",
             [] {
               // Tell() sends the message to the recorder and the returned outcome carries the
               // failure as told. The router must see that and stay silent: one message is
               // expected, not two.
               Failure failure("x.mp3: cannot open");
               return Outcome(failure.Tell());
             },
             true, {"x.mp3: cannot open"}},
        // The user stopped it: nothing is told, and it did not do what it names.
        Case{"Cancelled", [] { return Outcome(Failure::Cancelled()); }, true, {}},
        // A file error midway is the framework's own exception: told as a file error.
        Case{"FileErrorMidway",
             []() -> Outcome { throw CFileException("/data/song.mp3", EIO); },
             true, {FileErrorMessage("/data/song.mp3", std::strerror(EIO))}}),
    kt_test::CaseName());

TEST(CommandOutcome, ACommandThatCannotFailIsDoneAndADisabledOneDoesNotRun) {
  ErrorRecorder recorder;
  int runs = 0;
  Target plain([&runs] { ++runs; });
  CommandRouter router({&plain});
  EXPECT_TRUE(router.Execute(kCommand).Succeeded());
  EXPECT_EQ(runs, 1);

  Target disabled([&runs] { ++runs; }, false);
  // The chain now holds the disabled target alone. With the first one still in it, the command
  // could run there and raise runs to 2.
  router.SetChain({&disabled});
  const CommandRun run = router.Execute(kCommand);
  EXPECT_FALSE(run.ran);
  // Not having run is no success either, even though there is no failure to tell.
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST(FailureWording, AMessageNamesTheSubjectAndKeepsTheReason) {
  const Failure low("No space left on device", "/work/~$cAsong.mp3");
  // Without a second argument the wording function gets the failure's own path as its subject, and
  // the old reason as the cause.
  const Failure said = low.SaidAs(CannotCreateMessage);
  EXPECT_EQ(said.Reason(), CannotCreateMessage("/work/~$cAsong.mp3", "No space left on device"));
  EXPECT_EQ(said.Path(), low.Path());
  // A subject given here takes the place of the path in the message, so a failure on a working
  // file can be told under the name of the song.
  EXPECT_EQ(low.SaidAs(CannotOpenMessage, "/music/song.mp3").Reason(),
            CannotOpenMessage("/music/song.mp3", "No space left on device"));
  const Failure fromFile(CFileException("/music/song.mp3", EACCES));
  EXPECT_EQ(fromFile.Path(), "/music/song.mp3");
  EXPECT_EQ(fromFile.Reason(), std::strerror(EACCES));
  EXPECT_FALSE(fromFile.IsCancelled());
  const Failure stopped = Failure::Cancelled().SaidAs(CannotSaveMessage, "/music/song.mp3");
  EXPECT_TRUE(stopped.IsCancelled());
  EXPECT_EQ(stopped.Reason(), Failure::Cancelled().Reason()) << "nobody is told a cancel: it is not worded";
}

TEST(FailureWording, AFixedResultGivesItsReasonToTheFailureHandedIn) {
  Failure given;
  // The 0 is the caller's result and the reason travels through the pointer, which may be null.
  EXPECT_EQ(FailWith(&given, Failure("4 GiB or more", "/music/huge.mp3")), 0);
  EXPECT_EQ(given.Reason(), "4 GiB or more");
  EXPECT_EQ(FailWith(nullptr, Failure("not asked for")), 0) << "a caller may not want the reason";
}

}  // namespace
