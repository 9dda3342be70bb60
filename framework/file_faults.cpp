/*
 * Decides before a file call whether it may run, and words the error when it may not. A
 * termination signal outranks the hook, which is then not asked at all.
 */
#include "framework/file_faults.h"

#include <cerrno>

#include "framework/termination.h"

namespace {

FileFaultHook& FaultHook() {
  static FileFaultHook hook;
  return hook;
}

bool g_flushesSkipped = false;

// The reason a call fails with once a termination signal came.
const char kStoppedReason[] = "stopped by a termination signal";

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { FaultHook() = std::move(hook); }

void SetFlushesSkippedForTesting(bool skipped) { g_flushesSkipped = skipped; }

bool FlushesSkipped() { return g_flushesSkipped; }

int InjectedFault(FileOp op, const std::string& path) {
  if (TerminationSignal() != 0) return EINTR;
  const FileFaultHook& hook = FaultHook();
  return hook ? hook(op, path) : 0;
}

CFileException FileError(const std::string& path, int error) {
  // An EINTR without a termination signal, such as one the hook returns, keeps the system's text.
  if (error == EINTR && TerminationSignal() != 0) return CFileException(path, error, kStoppedReason);
  return CFileException(path, error);
}
