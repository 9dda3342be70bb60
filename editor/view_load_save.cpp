// Loading a file into the editor and saving it: the document's open and save.
#include <sys/stat.h>

#include "editor/kelvane_tezusdi_view.h"
#include "editor/load_summary.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/long_work.h"

namespace {

// The size of a working file, for the progress of a save; 0 when it cannot be known.
uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

}  // namespace

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!m_work.Open(path)) {
    m_lastError = m_work.GetLastError();
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  const std::string summary = LoadSummaryText(m_work);
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  m_lastError.clear();
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) {
  if (!IsFileLoaded()) {
    m_lastError = reason::kNoFileLoaded;
    return 0;
  }
  uint64_t bytes = 0;
  {
    CFile data;
    CFileException error;
    if (!m_work.OpenDataFile(data, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
    bytes = data.GetLength() + FileBytes(m_work.m_headPath) + FileBytes(m_work.m_tailPath);
  }
  // What the writing reads is taken here: it touches nothing of the view, wherever it runs.
  CMpegWorkFile::SaveParts parts;
  if (!m_work.TakeSaveParts(parts)) {
    m_lastError = m_work.GetLastError();
    return 0;
  }

  // Head, data and tail go into a new file that replaces the target only once it is whole.
  std::string reason;
  bool saved = false;
  CMpegWorkFile::SaveResult result = CMpegWorkFile::SaveResult::Failed;
  const bool cancelled = RunLongWork(LongWorkKind::Save, bytes, [&] {
    saved = ReplaceFile(path, [&](const std::string& newPath, std::string& why) {
      result = CMpegWorkFile::WriteSaveParts(parts, newPath, why);
      return result == CMpegWorkFile::SaveResult::Written;
    }, reason);
  });
  if (saved) {
    m_lastError.clear();
    return 1;
  }
  // Stopped, or refused: the new file is gone and the target is as it was.
  m_work.EndSave(result == CMpegWorkFile::SaveResult::Damaged ? result : CMpegWorkFile::SaveResult::Failed, reason);
  m_lastError = cancelled ? reason::kCancelled : reason;
  return 0;
}
