// kelvane_tezusdi: the desktop editor.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "res/app_info.h"
#include "shell/kelvane_tezusdi_app.h"
#include "shell/quit_signals.h"

// Answers the information switches, refuses to start without a display, then passes the arguments
// to this global object, whose result is the exit status. It is constructed before main and
// destroyed after main's QApplication, so neither its constructor nor its destructor can count on
// one.
CKelvane_tezusdiApp theApp;

namespace {
// --help and --version answer without a display.
bool AnswerInformationSwitch(int argc, char** argv) {
  // Exactly one argument: "--help x" is no switch here and goes on to the normal start.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "usage: kelvane_tezusdi [FILE]\n"
        "       kelvane_tezusdi --help | --version\n"
        "\n"
        "The window of kelvane tezu sdi, the editor that cuts, copies, pastes, extracts and imports\n"
        "MPEG audio (MP3) at frame boundaries without decoding it. Opens FILE, or an empty document\n"
        "without one; a FILE that cannot be opened ends the program with the reason and exit status 1.\n"
        "kelvane_tezusdi-cli runs the same editor without a window.\n"
        "See kelvane_tezusdi(1) for more.\n",
        stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("kelvane_tezusdi %s\n", kt_res::kVersion);
    return true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (AnswerInformationSwitch(argc, argv)) return 0;
  // Checked before QApplication, which aborts the process when it finds no display.
  // QT_QPA_PLATFORM=offscreen passes, as it needs none.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs("kelvane_tezusdi: no display to open a window on; use kelvane_tezusdi-cli instead\n", stderr);
    return 1;
  }
  // Takes Qt's own options, such as -platform, out of argc and argv, so Run sees only the rest.
  QApplication application(argc, argv);
  QuitOnTerminationSignals();
  return theApp.Run(argc, argv);
}
