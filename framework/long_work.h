// Long work: the file copies of a Save or an Import report how far they are and can be stopped,
// and a runner decides where the work runs. The driver runs it where it is asked for; the window
// puts it on a thread of its own, so that it keeps repainting and can offer a Cancel.
#pragma once

#include <cstdint>
#include <functional>

// Told the bytes each step of a copy moved, on the thread that copies. It stops the copy by
// raising CFileException.
using CopyProgressHook = std::function<void(uint64_t bytesCopied)>;

// While it lives, the copies this thread makes report to hook, after the hooks of the scopes
// around it (the outer first).
class CopyProgressScope {
 public:
  explicit CopyProgressScope(CopyProgressHook hook);
  ~CopyProgressScope();
  CopyProgressScope(const CopyProgressScope&) = delete;
  CopyProgressScope& operator=(const CopyProgressScope&) = delete;
};

// The file layer's copies call this before their first step (0) and after each step, and its
// reads before each read (0); a hook that raises ends the copy or the read there.
void ReportCopied(uint64_t bytesCopied);

enum class LongWorkKind { Save, Import };

// Where long work runs.
class LongWorkRunner {
 public:
  virtual ~LongWorkRunner() = default;
  // Runs work, which moves about totalBytes through the file layer's copies, and returns once it
  // has ended: true when the user (or the end of the session) asked it to stop meanwhile. work
  // must touch nothing the caller's thread uses while it runs. What it raises is raised here, but
  // for the error that stopped it when it was asked to stop.
  virtual bool Run(LongWorkKind kind, uint64_t totalBytes, const std::function<void()>& work) = 0;
};

// Installs the runner (null: the work runs in the calling thread, nothing stops it). The previous.
LongWorkRunner* SetLongWorkRunner(LongWorkRunner* runner);
// Runs work through the runner installed; see LongWorkRunner::Run.
bool RunLongWork(LongWorkKind kind, uint64_t totalBytes, const std::function<void()>& work);

// Whether work runs on a thread of its own now. Asked on the window's thread: what the work reads
// must not change meanwhile, so the services that would change it wait (RunWhenLongWorkEnds).
bool IsLongWorkRunning();
// The runner's side: marks the work running, and at its end runs what waited for it (on the
// window's thread).
void BeginLongWork();
void EndLongWork();
// Runs action once the running work has ended, on the thread that waits for it; at once when
// none runs.
void RunWhenLongWorkEnds(std::function<void()> action);
