#include "framework/signal_route.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

namespace {

struct SignalRecord {
  int signalNumber;
  int descriptor;
};

int g_pipe[2] = {-1, -1};
// Set by the handler after its record is in the pipe; cleared before the pipe is read.
std::atomic<bool> g_signalPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
bool g_dispatching = false;
// The thread that routed the first signal (the program's main thread) serves them all: a worker
// thread's poll points leave them to it.
std::thread::id g_servingThread;
// Indexed by signal number; read in the handler, so plain pointers set before the handler.
constexpr int kMaxSignal = 65;
ImmediateSignalAction g_immediate[kMaxSignal] = {};

std::map<int, SignalAction>& Actions() {
  static std::map<int, SignalAction> actions;
  return actions;
}

void OnRoutedSignal(int signalNumber, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (signalNumber > 0 && signalNumber < kMaxSignal && g_immediate[signalNumber]) g_immediate[signalNumber](signalNumber);
  // Only the kernel's own signals (a lease break's POLL_MSG) name a descriptor; kill() fills the
  // same bytes with its sender. A record is far below PIPE_BUF: written whole or not at all.
  const SignalRecord record{signalNumber, info && info->si_code > 0 ? info->si_fd : -1};
  ssize_t written = ::write(g_pipe[1], &record, sizeof record);
  (void)written;
  g_signalPending = true;
  errno = savedErrno;
}

bool MakePipe() {
  if (g_pipe[0] >= 0) return true;
  g_servingThread = std::this_thread::get_id();
  return ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

}  // namespace

bool RouteSignal(int signalNumber, SignalAction action, ImmediateSignalAction immediate, bool restart) {
  if (signalNumber <= 0 || signalNumber >= kMaxSignal || !MakePipe()) return false;
  Actions()[signalNumber] = std::move(action);
  g_immediate[signalNumber] = immediate;
  struct sigaction handler {};
  handler.sa_sigaction = OnRoutedSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_SIGINFO | (restart ? SA_RESTART : 0);
  return ::sigaction(signalNumber, &handler, nullptr) == 0;
}

int SignalPipeDescriptor() { return g_pipe[0]; }

int DispatchPendingSignals() {
  if (g_pipe[0] < 0 || g_dispatching || std::this_thread::get_id() != g_servingThread) return 0;
  struct Dispatching {
    Dispatching() { g_dispatching = true; }
    ~Dispatching() { g_dispatching = false; }
  } dispatching;
  g_signalPending = false;
  int ran = 0;
  SignalRecord record{};
  while (::read(g_pipe[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
    const auto found = Actions().find(record.signalNumber);
    if (found == Actions().end() || !found->second) continue;
    // A copy: the action may route signals anew.
    const SignalAction action = found->second;
    action(record.signalNumber, record.descriptor);
    ++ran;
  }
  return ran;
}

bool RoutedSignalPending() { return g_signalPending.load(std::memory_order_relaxed); }

int PollRoutedSignals() {
  if (std::this_thread::get_id() != g_servingThread) return 0;
  return g_signalPending ? DispatchPendingSignals() : 0;
}

void PostRoutedSignalForTesting(int signalNumber, int descriptor) {
  if (!MakePipe()) return;
  const SignalRecord record{signalNumber, descriptor};
  ssize_t written = ::write(g_pipe[1], &record, sizeof record);
  (void)written;
  g_signalPending = true;
}

int WaitForRoutedSignals(int timeoutMs) {
  if (g_pipe[0] < 0) return 0;
  pollfd watched{g_pipe[0], POLLIN, 0};
  if (::poll(&watched, 1, timeoutMs) <= 0) return 0;
  return DispatchPendingSignals();
}
