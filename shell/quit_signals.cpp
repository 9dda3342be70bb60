#include "shell/quit_signals.h"

#include <signal.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "framework/signal_route.h"

void QuitOnTerminationSignals() {
  static bool watching = false;
  if (watching) return;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    // Queued: a signal served before the event loop runs (at a poll point of the start-up open)
    // still ends the loop once it starts. exit(), not quit(): quit() closes the windows first, and
    // a modified document would ask a question nobody is there to answer.
    RouteSignal(signalNumber, [](int, int) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
  }
  if (SignalPipeDescriptor() < 0) return;
  watching = true;
  // Every routed signal (a lease break too) is served by the event loop.
  auto* notifier = new QSocketNotifier(SignalPipeDescriptor(), QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { DispatchPendingSignals(); });
}
