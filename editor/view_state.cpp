// The editor's state: construction, command registration, loading, saving, the time text,
// the selection reset and the enabling rules.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/command_ids.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/path.h"

namespace {

CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

// The file a save must replace: path itself, or the file its chain of symbolic links names
// (which need not exist yet).
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return path;
    target.resize(static_cast<size_t>(n));
    path = (!target.empty() && target[0] == '/') ? target : FolderOf(path) + target;
  }
  return path;
}

// The hidden file a save to folder + name writes first. The same target always gets the same
// name, so the next save replaces what an interrupted one left. A name too long to take the
// marks keeps what fits of it beside a digest of the whole, so it still names this target.
std::string HiddenSaveName(const std::string& folder, const std::string& name) {
  const std::string hidden = "." + name + ".kt-save";
  const size_t limit = CFile::GetNameLimit(folder);
  if (hidden.size() <= limit) return hidden;
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) digest = (digest ^ c) * 1099511628211ull;
  char digestText[17];
  std::snprintf(digestText, sizeof digestText, "%016llx", static_cast<unsigned long long>(digest));
  const std::string suffix = std::string("~") + digestText + ".kt-save";
  const size_t room = limit > suffix.size() + 1 ? limit - suffix.size() - 1 : 0;
  return "." + name.substr(0, room) + suffix;
}

}  // namespace

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  m_font.CreatePointFont(80, "ＭＳ ゴシック");

  // The edit commands copy up to the whole data: the wait cursor shows meanwhile (Import's
  // begins after its dialog).
  OnCommand(ID_REMOVE_BEFORE, [this] { CWaitCursor wait; OnRemoveBefore(); });
  OnCommand(ID_REMOVE_AFTER, [this] { CWaitCursor wait; OnRemoveAfter(); });
  OnCommand(ID_EXTRACT_SELECTION, [this] { CWaitCursor wait; OnExtractSelection(); });
  OnCommand(ID_EDIT_COPY, [this] { CWaitCursor wait; OnEditCopy(); });
  OnCommand(ID_EDIT_CUT, [this] { CWaitCursor wait; OnEditCut(); });
  OnCommand(ID_EDIT_PASTE, [this] { CWaitCursor wait; OnEditPaste(); });
  OnCommand(ID_IMPORT, [this] { OnImport(); });
  OnCommand(ID_PLAY, [this] { OnPlay(); });

  // Save itself is the document's (the framework's save flow); the view only decides whether
  // it is enabled. Save As has no rule and stays enabled.
  OnUpdateCommandUI(ID_FILE_SAVE, [this](CCmdUI* ui) { OnUpdateFileSave(ui); });
  OnUpdateCommandUI(ID_EDIT_CUT, [this](CCmdUI* ui) { OnUpdateEditCut(ui); });
  OnUpdateCommandUI(ID_EDIT_COPY, [this](CCmdUI* ui) { OnUpdateEditCopy(ui); });
  OnUpdateCommandUI(ID_EDIT_PASTE, [this](CCmdUI* ui) { OnUpdateEditPaste(ui); });
  OnUpdateCommandUI(ID_PLAY, [this](CCmdUI* ui) { OnUpdatePlay(ui); });
  OnUpdateCommandUI(ID_REMOVE_BEFORE, [this](CCmdUI* ui) { OnUpdateRemoveBefore(ui); });
  OnUpdateCommandUI(ID_REMOVE_AFTER, [this](CCmdUI* ui) { OnUpdateRemoveAfter(ui); });
  OnUpdateCommandUI(ID_EXTRACT_SELECTION, [this](CCmdUI* ui) { OnUpdateExtractSelection(ui); });
  OnUpdateCommandUI(ID_IMPORT, [this](CCmdUI* ui) { OnUpdateImport(ui); });
}

CKelvane_tezusdiView::~CKelvane_tezusdiView() = default;

bool CKelvane_tezusdiView::PreCreateWindow() { return CView::PreCreateWindow(); }

std::string LoadSummaryText(const CMpegWorkFile& work) {
  std::string summary = work.m_displayName;
  summary += " | ";
  summary += FormatTime(static_cast<int>(work.m_duration));
  summary += " | ";
  summary += std::to_string(static_cast<int32_t>(work.m_bitrate));
  summary += "bps | ";
  summary += std::to_string(static_cast<int32_t>(work.m_sampleRate));
  summary += "bit | #";
  return summary;
}

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!m_work.Open(path)) {
    m_lastError = m_work.GetLastError();
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  CFile data;
  CFileException error;
  if (!m_work.OpenDataFile(data, &error)) {
    m_lastError = error.GetReason();
    m_work.Reset();
    return 0;
  }
  const std::string summary = LoadSummaryText(m_work);
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  data.Close();
  m_lastError.clear();
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) {
  if (!IsFileLoaded()) {
    m_lastError = reason::kNoFileLoaded;
    return 0;
  }
  {
    CFile data;
    CFileException error;
    if (!m_work.OpenDataFile(data, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
  }

  // The new content goes into a hidden file beside the file that is replaced (through a
  // symbolic link: the file it names), and only a complete file is renamed over it.
  const std::string target = FollowLinks(path);
  const std::string folder = FolderOf(target);
  const std::string name = FileNameOf(target);
  const std::string temporary = folder + HiddenSaveName(folder, name);

  struct stat old {};
  const bool targetExists = ::stat(target.c_str(), &old) == 0;
  auto discard = [&](const std::string& reason) {
    ::unlink(temporary.c_str());
    m_lastError = reason;
    return 0;
  };
  try {
    if (!m_work.Save(temporary)) return discard(m_work.GetLastError());
  } catch (const CFileException& error) {
    return discard(error.GetReason());
  }
  if (targetExists && S_ISREG(old.st_mode) && ::chmod(temporary.c_str(), old.st_mode & 07777) != 0) {
    return discard(std::strerror(errno));
  }

  // The backup steps, each on its own; with a full path the backup name names no usable file.
  const std::string backup = "#" + path + "#";
  try {
    CFile::Remove(backup);
  } catch (const CFileException&) {
  }
  bool backedUp = false;
  struct stat pathInfo {};
  // A link is not moved aside: it keeps naming the file that is replaced below.
  if (::lstat(path.c_str(), &pathInfo) == 0 && !S_ISLNK(pathInfo.st_mode)) {
    try {
      CFile::Rename(path, backup);
      backedUp = true;
    } catch (const CFileException&) {
    }
  }

  try {
    CFile::Rename(temporary, target);
  } catch (const CFileException& error) {
    if (backedUp) {
      try {
        CFile::Rename(backup, path);
      } catch (const CFileException&) {
      }
    }
    return discard(error.GetReason());
  }
  m_lastError.clear();
  return 1;
}

const std::string& FormatTime(int seconds) {
  static std::string buffer;
  const int days = seconds / 86400;
  const int hours = (seconds / 3600) % 24;
  const int minutes = (seconds / 60) % 60;
  const int rest = seconds % 60;
  char dayPart[16], hourPart[16], minuteSecondPart[32];
  std::snprintf(dayPart, sizeof dayPart, "%d ", days);
  std::snprintf(hourPart, sizeof hourPart, "%02d:", hours);
  std::snprintf(minuteSecondPart, sizeof minuteSecondPart, "%02d:%02d", minutes, rest);
  buffer.clear();
  if (std::strcmp(dayPart, "0 ") != 0) {
    buffer += dayPart;
    buffer += hourPart;
  } else if (std::strcmp(hourPart, "00:") != 0) {
    buffer += hourPart;
  }
  buffer += minuteSecondPart;
  return buffer;
}

void CKelvane_tezusdiView::ResetSelection() {
  m_selStart = 0.0;
  m_selEnd = 1.0;
  InvalidateRect(nullptr, true);
}

void CKelvane_tezusdiView::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCut(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditPaste(CCmdUI* ui) { ui->Enable(!m_clipPath.empty()); }
void CKelvane_tezusdiView::OnUpdatePlay(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveBefore(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveAfter(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateExtractSelection(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateImport(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
