/*
 * Keeps the last signal number noted, in a type signal handlers may write.
 */
#include "framework/termination.h"

#include <csignal>

namespace {
volatile sig_atomic_t g_terminationSignal = 0;
}  // namespace

void NoteTerminationSignal(int signalNumber) { g_terminationSignal = signalNumber; }

int TerminationSignal() { return g_terminationSignal; }
