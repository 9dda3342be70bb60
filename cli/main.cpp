// kelvane_tezusdi-cli: the editor without a window, for scripting and for tests.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"

int RunInfo(int argc, char** argv);  // info.cpp
int RunEdit(int argc, char** argv);  // edit.cpp

namespace {
int Usage() {
  std::fputs(
      "usage: kelvane_tezusdi-cli info FILE\n"
      "       kelvane_tezusdi-cli edit FILE STEP...\n",
      stderr);
  return 2;
}

void OnTerminationSignal(int signalNumber) { NoteTerminationSignal(signalNumber); }

// A run told to stop ends through its shutdown, as the window does: whatever it was making fails
// and is abandoned, and the sweep takes its working files. No SA_RESTART: a wait for a player
// ends too.
void StopOnTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const bool info = std::strcmp(argv[1], "info") == 0;
  if (!info && std::strcmp(argv[1], "edit") != 0) return Usage();
  StopOnTerminationSignals();
  std::string reason;
  if (!CMpegWorkFile::BeginRun(&reason)) {
    std::fprintf(stderr, "kelvane_tezusdi-cli: %s\n", reason.c_str());
    return 1;
  }
  const int status = info ? RunInfo(argc - 2, argv + 2) : RunEdit(argc - 2, argv + 2);
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  if (const int signalNumber = TerminationSignal()) return 128 + signalNumber;
  return status;
}
