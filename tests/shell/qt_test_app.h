// The one QApplication of the shell tests, created on first use.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace kt_test {

// Every shell test that needs widgets calls this instead of making its own application
// object: Qt allows only one per process. Runs offscreen unless told otherwise.
inline QApplication& EnsureQtApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return *existing;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may already be gone.
  static QApplication* const app = new QApplication(argc, argv);
  return *app;
}

}  // namespace kt_test
