// kelvane_tezusdi: the desktop editor.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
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
  // Qt's own dialogs (open, save, message boxes) speak the user's language where Qt has it.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale::system(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(&qtTexts);
  }
  QuitOnTerminationSignals();
  return theApp.Run(argc, argv);
}
