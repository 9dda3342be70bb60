// kelvane_tezusdi-cli: the editor without a window, for scripting and for tests.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/signal_route.h"
#include "res/app_info.h"

// No header declares these three, so each signature must match its definition by hand. They get
// only the arguments after the subcommand's name, and what they return becomes the exit status
// unless a termination signal came.
int RunInfo(int argc, char** argv);  // info.cpp
int RunEdit(int argc, char** argv);  // edit.cpp
int RunSplit(int argc, char** argv);  // split.cpp

namespace {
// Returns the status for wrong arguments, so that a caller can print and leave with a single
// return. The synopsis stands in Help too, and the two have to change together.
int Usage() {
  std::fputs(
      "usage: kelvane_tezusdi-cli info FILE\n"
      "       kelvane_tezusdi-cli edit FILE STEP...\n"
      "       kelvane_tezusdi-cli split FILE --at T1,T2,... | --cue CUE | --silence [OPTION...]\n",
      stderr);
  return 2;
}

int Help() {
  // fputs takes the text literally, so the pattern fields such as %n and %02n stand here with a
  // single percent sign. With printf they would be conversions and would have to be doubled.
  std::fputs(
      "usage: kelvane_tezusdi-cli info FILE\n"
      "       kelvane_tezusdi-cli edit FILE STEP...\n"
      "       kelvane_tezusdi-cli split FILE --at T1,T2,... | --cue CUE | --silence [OPTION...]\n"
      "       kelvane_tezusdi-cli --help | --version\n"
      "\n"
      "The editor of kelvane tezu sdi without a window: cuts MPEG audio (MP3) at frame boundaries.\n"
      "\n"
      "info FILE        opens FILE and prints where its audio lies, its tags, its first frame header\n"
      "                 and its summary, one key=value a line\n"
      "edit FILE STEP   opens FILE as File Open does, then runs each step in turn:\n"
      "  select=A:B       the selection, as fractions of the audio data (0 to 1)\n"
      "  time=S:T         the selection in seconds\n"
      "  adjust=L:R       the fine-adjustment bars (0 to 1, 0.5 shifts nothing)\n"
      "  remove-before    remove-after    extract    copy    cut    paste\n"
      "  import=PATH      inserts PATH at the selection start\n"
      "  play             plays the selection in the player and waits for it to end\n"
      "  open=PATH        opens another file\n"
      "  save=PATH        saves to PATH\n"
      "  state            prints the editor's state as key=value lines\n"
      "split FILE        cuts FILE into tracks at frame starts, each with FILE's tags and its number:\n"
      "  --at T1,T2,...   where the tracks meet, as [[H:]M:]S[.fff] in ascending order\n"
      "  --cue CUE        the tracks, titles and performers of a cue sheet (UTF-8)\n"
      "  --silence        in the middle of each silence, found by decoding:\n"
      "    --min-silence S  the shortest that counts, in seconds (1.0)\n"
      "    --threshold DB   the peak level of 10 ms blocks below which they are silent, in dBFS (-48)\n"
      "  --out PATTERN    the tracks' names: %n number, %t title, %a performer, %0Nn padded to N\n"
      "                   (default: NAME-%02n.mp3 beside FILE)\n"
      "  --dry-run        prints the tracks (number, start, end, bytes, name) and writes nothing\n"
      "  --force          replaces files that are there already\n"
      "\n"
      "Exit status: 0 when everything ran, 1 when opening FILE or a step failed (the reason on\n"
      "standard error), 2 for wrong arguments or a malformed step, 128+N when ended by signal N.\n"
      "See kelvane_tezusdi-cli(1) for more.\n",
      stdout);
  return 0;
}

int Version() {
  std::printf("kelvane_tezusdi-cli %s\n", kt_res::kVersion);
  return 0;
}

// A run told to stop ends through its shutdown, as the window does: whatever it was making fails
// and is abandoned, and the sweep takes its working files. The flag is set in the handler itself,
// so a long step stops at once; no restart: a wait for a player ends too.
void StopOnTerminationSignals() {
  // The handler only notes the signal. The edit steps and the track saves look at
  // TerminationSignal between one piece of work and the next, and main looks at it once more at
  // the end.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    RouteSignal(signalNumber, nullptr, NoteTerminationSignal, false);
  }
}
}  // namespace

// Help, version and wrong usage return before any setup, so they neither begin a run nor sweep.
// Past that point the order is signals, BeginRun, the subcommand, the sweep, and last the choice
// of the exit status.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--help") == 0) return Help();
  if (std::strcmp(argv[1], "--version") == 0) return Version();
  // The whole word must match; any other leaves run null, and the usage is shown.
  int (*const run)(int, char**) = std::strcmp(argv[1], "info") == 0    ? RunInfo
                                  : std::strcmp(argv[1], "edit") == 0  ? RunEdit
                                  : std::strcmp(argv[1], "split") == 0 ? RunSplit
                                                                       : nullptr;
  if (!run) return Usage();
  // Routed before BeginRun, so that a signal from here on is noted instead of ending the process
  // at once, which would skip the sweep.
  StopOnTerminationSignals();
  // std::rand has one sequence for the whole process, so it is seeded once, before the run begins.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // When the run cannot begin, main leaves at once: no subcommand runs and the sweep is not
  // reached.
  if (Outcome begun = CMpegWorkFile::BeginRun(range_tag::kAll); !begun) {
    std::fprintf(stderr, "kelvane_tezusdi-cli: %s\n", begun.Why().Reason().c_str());
    return 1;
  }
  // argc is at least 2 here, so the count cannot go below 0. For "edit a.mp3 state" argc is 4, and
  // RunEdit gets 2 arguments, the first of them a.mp3.
  const int status = run(argc - 2, argv + 2);
  // Runs whatever status the subcommand returned, after its local objects are gone.
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  // Read after the sweep, so a signal that came during it counts too. It overrides the
  // subcommand's status: SIGINT, number 2, gives 130 and SIGTERM, number 15, gives 143.
  if (const int signalNumber = TerminationSignal()) return 128 + signalNumber;
  return status;
}
