// The thread object as the documents, their template and their frames see the application: the
// last link of a frame's command chain, the main window, the recent-file list and the wait cursor.
// Nothing here raises.
#pragma once

#include <string>

#include "framework/cmd_target.h"

class CFrameWnd;

class CWinThread : public CCmdTarget {
 public:
  // Constructing one makes it the current thread object until it goes.
  CWinThread();
  ~CWinThread() override;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  CFrameWnd* GetMainWnd() const { return m_pMainWnd; }
  CFrameWnd* m_pMainWnd = nullptr;

  // A file opened or saved: the application puts it at the top of its recent-file list.
  virtual void AddToRecentFileList(const std::string&) {}
  // The wait cursor over the program's windows: 1 begins one, -1 ends one. Nothing here; the
  // window's application shows it.
  virtual void DoWaitCursor(int) {}
};

CWinThread* AfxGetThread();  // the current thread object, or null

// The wait cursor while the object lives, for work that keeps the program busy (a file open,
// save or edit), begun after any dialog of the command.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  CWinThread* m_thread;
};
