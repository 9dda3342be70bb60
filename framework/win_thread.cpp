/*
 * Registers the latest constructed thread object and sends it paired wait-cursor calls.
 */
#include "framework/win_thread.h"

namespace {
CWinThread*& CurrentThread() {
  static CWinThread* thread = nullptr;
  return thread;
}
}  // namespace

CWinThread::CWinThread() { CurrentThread() = this; }

CWinThread::~CWinThread() {
  // A newer object may hold the slot; leave it.
  if (CurrentThread() == this) CurrentThread() = nullptr;
}

CWinThread* AfxGetThread() { return CurrentThread(); }

CWaitCursor::CWaitCursor() : m_thread(AfxGetThread()) {
  if (m_thread) m_thread->DoWaitCursor(1);
}

// Uses the stored pointer, so the thread object must outlive the cursor.
CWaitCursor::~CWaitCursor() {
  if (m_thread) m_thread->DoWaitCursor(-1);
}
