// kelvane_tezusdi-cli edit FILE STEP...: the editor on the headless host, one step at a time.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/command_table.h"
#include "editor/headless.h"
#include "engine/mpeg_work_file.h"
#include "engine/source_lease.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/message_catalogue.h"
#include "framework/path.h"
#include "framework/process.h"
#include "res/command_ids.h"

namespace {

int Usage() {
  // The editor's commands follow the driver's own steps.
  std::string commands = "     ";
  for (const EditorCommand& command : EditorCommands()) {
    if (!command.step) continue;
    commands += "  ";
    commands += command.step;
    if (command.stepTakesPath) commands += "=PATH";
  }
  std::fprintf(stderr,
               "usage: kelvane_tezusdi-cli edit FILE STEP...\n"
               "steps: select=A:B  time=S:T  adjust=L:R  open=PATH  save=PATH  state\n"
               "%s\n",
               commands.c_str());
  return 2;
}

enum class Kind { Select, Time, Adjust, Open, Save, State, Command };

// kind decides which other fields count: a and b for Select, Time and Adjust, path for Open, Save
// and Import, command for Command. text keeps the argument as typed, to name the step in an error.
struct Step {
  std::string text;
  Kind kind = Kind::State;
  double a = 0.0, b = 0.0;
  std::string path;
  unsigned command = 0;
};

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && !std::isnan(value);  // not-a-number is no place in the data
}

// Splits at the first colon, and both halves must be numbers. "1:2:3" is refused because the
// second half, "2:3", is not read to its end; "1:" is refused for its empty half.
bool ParsePair(const std::string& text, double& a, double& b) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  return ParseNumber(text.substr(0, colon), a) && ParseNumber(text.substr(colon + 1), b);
}


std::optional<Step> ParseStep(const std::string& text) {
  Step step;
  step.text = text;
  size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  const bool hasValue = equals != std::string::npos;
  if (const EditorCommand* command = FindEditorCommandByStep(name)) {
    // A command's step takes a path (its dialog's answer) exactly when it names one.
    if (hasValue != command->stepTakesPath || (hasValue && value.empty())) return std::nullopt;
    step.kind = Kind::Command;
    step.command = command->id;
    if (hasValue) step.path = AbsolutePath(value);
    return step;
  }
  if (name == "state" && !hasValue) {
    step.kind = Kind::State;
    return step;
  }
  if (!hasValue) return std::nullopt;
  if (name == "select" || name == "time" || name == "adjust") {
    step.kind = name == "select" ? Kind::Select : name == "time" ? Kind::Time : Kind::Adjust;
    if (!ParsePair(value, step.a, step.b)) return std::nullopt;
    // The bars run from 0 to 1: further would shift an end by more than their 50 bytes.
    auto onTheBars = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (step.kind == Kind::Adjust && !(onTheBars(step.a) && onTheBars(step.b))) return std::nullopt;
    return step;
  }
  if (name == "open" || name == "save") {
    if (value.empty()) return std::nullopt;
    step.kind = name == "open" ? Kind::Open : Kind::Save;
    step.path = AbsolutePath(value);
    return step;
  }
  return std::nullopt;
}

void PrintState(EditSession& session) {
  const SessionState state = session.State();
  std::printf("sel_start=%.17g\nsel_end=%.17g\nadjust_left=%.17g\nadjust_right=%.17g\n", state.selStart,
              state.selEnd, state.adjustLeft, state.adjustRight);
  std::printf("status=%s\nclipboard=%s\ndata_bytes=%llu\n", state.status.c_str(), state.clipboard ? "set" : "empty",
              static_cast<unsigned long long>(state.dataBytes));
  std::printf("bitrate=%u\nsample_rate=%u\nduration=%u\n", state.bitrate, state.sampleRate, state.duration);
}

int Fail(const std::string& step, const std::string& reason) {
  std::fprintf(stderr, "kelvane_tezusdi-cli: %s: %s\n", step.c_str(), reason.c_str());
  return 1;
}

// Why a command's enabling rule refused it: the step cannot do what it names.
std::string RefusalOf(const EditSession& session, unsigned id) {
  if (!session.IsFileLoaded()) return reason::kNoFileLoaded;
  const EditorCommand* command = FindEditorCommand(id);
  if (command && !command->rule->holds(session)) return command->rule->refusal;
  return "not available now";
}

// What was told beside a step's outcome (a file loaded with no audio data says why, as the
// window's error box does): printed, and the run goes on. failed: the failure that ends the run,
// told last and printed by Fail, not here.
void PrintNotices(ErrorRecorder& errors, const Failure* failed = nullptr) {
  std::vector<std::string> notices = errors.Messages();
  if (failed && !notices.empty() && notices.back() == failed->Reason()) notices.pop_back();
  for (const std::string& message : notices) std::fprintf(stderr, "kelvane_tezusdi-cli: %s\n", message.c_str());
  errors.Clear();
}

// Runs the steps; the exit status. A step fails by its outcome; one the user stopped (cancelled)
// changed nothing and the run goes on.
int RunSteps(const std::string& file, const std::vector<Step>& steps, std::string& dialogAnswer) {
  ErrorRecorder errors;
  headless::Editor editor;

  if (Outcome started = editor.Start(file); !started) {
    PrintNotices(errors, &started.Why());
    return Fail(file, started.Why().Reason());
  }
  if (!editor.doc().Session().IsFileLoaded()) return Fail(file, "cannot open");
  PrintNotices(errors);
  EditSession& session = editor.doc().Session();

  for (const Step& step : steps) {
    if (TerminationSignal()) return 1;  // the caller ends the run
    // A lease break that came during the last step is served before the next one.
    SourceLease::ServePendingBreaks();
    CommandRun run;
    switch (step.kind) {
      case Kind::Select:
        session.Select(step.a, step.b);
        break;
      case Kind::Adjust:
        session.SetAdjust(step.a, step.b);
        break;
      case Kind::Time: {
        const double bitrate = static_cast<double>(session.Work().m_bitrate);
        const double length = static_cast<double>(session.Work().CurrentDataBytes());
        if (bitrate == 0.0 || length == 0.0) {
          std::fprintf(stderr, "kelvane_tezusdi-cli: %s: no bit rate or no data to place times in\n",
                       step.text.c_str());
          return 2;
        }
        session.Select(step.a * bitrate * 125.0 / length, step.b * bitrate * 125.0 / length);
        break;
      }
      case Kind::State:
        PrintState(session);
        break;
      case Kind::Open:
        dialogAnswer = step.path;
        run = editor.Execute(ID_FILE_OPEN);
        break;
      case Kind::Save:
        dialogAnswer = step.path;
        run = editor.Execute(ID_FILE_SAVE_AS);
        break;
      case Kind::Command:
        dialogAnswer = step.path;  // empty for a step without one
        run = editor.Execute(step.command);
        if (!run) return Fail(step.text, RefusalOf(session, step.command));
        break;
    }
    dialogAnswer.clear();
    std::fflush(stdout);
    if (run && !run.outcome && !run.outcome.Why().IsCancelled()) {
      PrintNotices(errors, &run.outcome.Why());
      return Fail(step.text, run.outcome.Why().Reason());
    }
    PrintNotices(errors);
  }
  return 0;
}

}  // namespace

// Takes FILE and the steps, without the program and command names. All steps are parsed before the
// file is opened, so a malformed last step stops the run before the first one has changed
// anything.
int RunEdit(int argc, char** argv) {
  if (argc < 1 || argv[0][0] == '\0') return Usage();
  const std::string file = AbsolutePath(argv[0]);
  std::vector<Step> steps;
  for (int i = 1; i < argc; ++i) {
    std::optional<Step> step = ParseStep(argv[i]);
    if (!step) {
      std::fprintf(stderr, "kelvane_tezusdi-cli: %s: not a step\n", argv[i]);
      return Usage();
    }
    steps.push_back(*step);
  }

  SetWaitForStartedProcesses(true);  // a play step ends when the player does
  // The dialogs answer with the path of the step that runs.
  std::string dialogAnswer;
  // The factory holds a reference to dialogAnswer, not a copy, so each dialog sees the path
  // RunSteps has just put there.
  SetFileDialogFactory([&dialogAnswer](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(dialogAnswer); });

  int status = RunSteps(file, steps, dialogAnswer);
  // Withdrawn before dialogAnswer goes out of scope, since the factory would otherwise refer to a
  // dead string.
  SetFileDialogFactory(nullptr);
  return status;
}
