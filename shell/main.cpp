// kelvane_tezusdi: the desktop editor.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "shell/kelvane_tezusdi_app.h"
#include "shell/quit_signals.h"

CKelvane_tezusdiApp theApp;

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs("kelvane_tezusdi: no display to open a window on; use kelvane_tezusdi-cli instead\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QuitOnTerminationSignals();
  return theApp.Run(argc, argv);
}
