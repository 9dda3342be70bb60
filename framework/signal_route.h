// One way for signals to reach the program: a routed signal's handler only writes a record (the
// signal and the descriptor it names, if any) to a pipe, and the program's loop (a socket
// notifier in the window; the driver between its steps and in its waits) reads the pipe and runs
// the signal's action there, where anything may be done. Nothing here raises; an action that
// does is the action's own contract.
#pragma once

#include <functional>

// descriptor: the file a lease-break signal is about (its si_fd), or -1.
using SignalAction = std::function<void(int signalNumber, int descriptor)>;
using ImmediateSignalAction = void (*)(int signalNumber);  // async-signal-safe only

// Routes signalNumber through the pipe to action (replacing an earlier action for it). immediate,
// when given, runs in the handler itself. restart: whether interrupted system calls resume (a
// stop signal should rather end a wait). false when the pipe or the handler cannot be set up.
bool RouteSignal(int signalNumber, SignalAction action, ImmediateSignalAction immediate = nullptr,
                 bool restart = true);
// The pipe's read end, for a loop to watch; -1 before the first route.
int SignalPipeDescriptor();
// Runs the actions of the signals that came since the last call; how many ran. Not again from
// inside an action (the signals that come meanwhile are run by the dispatch already running).
// Only the thread that routed the first signal serves them: on any other this and the poll point
// below run nothing.
int DispatchPendingSignals();
// Dispatches only when a routed signal came (a flag's look, no system call): what long work asks
// between its steps, so that a signal is served inside a long command too.
int PollRoutedSignals();
// Whether a routed signal came that no dispatch has run yet: safe to ask on any thread (work that
// cannot be served in stops, so that the serving thread gets to it).
bool RoutedSignalPending();
// Test seam: a routed signal about descriptor, as the kernel's would come.
void PostRoutedSignalForTesting(int signalNumber, int descriptor);
// Waits up to timeoutMs (−1: no limit) for a routed signal, then dispatches. The count run.
int WaitForRoutedSignals(int timeoutMs);
