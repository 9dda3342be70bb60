#include "framework/long_work.h"

#include <atomic>
#include <utility>
#include <vector>

namespace {

thread_local std::vector<CopyProgressHook> t_progressHooks;

LongWorkRunner* g_runner = nullptr;
std::atomic<bool> g_workRunning{false};

// Only the window's thread adds to it (while the work runs) and runs it (once the work ended).
std::vector<std::function<void()>>& WaitingActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

}  // namespace

CopyProgressScope::CopyProgressScope(CopyProgressHook hook) { t_progressHooks.push_back(std::move(hook)); }

CopyProgressScope::~CopyProgressScope() { t_progressHooks.pop_back(); }

void ReportCopied(uint64_t bytesCopied) {
  for (const CopyProgressHook& hook : t_progressHooks) hook(bytesCopied);
}

LongWorkRunner* SetLongWorkRunner(LongWorkRunner* runner) {
  LongWorkRunner* previous = g_runner;
  g_runner = runner;
  return previous;
}

bool RunLongWork(LongWorkKind kind, uint64_t totalBytes, const std::function<void()>& work) {
  if (g_runner) return g_runner->Run(kind, totalBytes, work);
  work();
  return false;
}

bool IsLongWorkRunning() { return g_workRunning.load(); }

void BeginLongWork() { g_workRunning.store(true); }

void EndLongWork() {
  g_workRunning.store(false);
  // An action may wait for work it starts itself: take the list first.
  std::vector<std::function<void()>> actions;
  actions.swap(WaitingActions());
  for (const auto& action : actions) action();
}

void RunWhenLongWorkEnds(std::function<void()> action) {
  if (!IsLongWorkRunning()) {
    action();
    return;
  }
  WaitingActions().push_back(std::move(action));
}
