#include "editor/headless.h"

#include "editor/command_ids.h"
#include "framework/file_dialog.h"
#include "framework/keyfile_profile.h"

namespace headless {

App::App(Editor& editor) : m_editor(editor) {
  OnCommand(ID_FILE_NEW, [this] { m_editor.doc().OnNewDocument(); });
  OnCommand(ID_FILE_OPEN, [this] {
    auto dialog = CreateFileDialog(true, OFN_HIDEREADONLY);
    if (dialog->DoModal() == IDOK) m_editor.OpenDocumentFile(dialog->GetPathName());
  });
  auto saveAs = [this] {
    auto dialog = CreateFileDialog(false, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    if (dialog->DoModal() == IDOK) m_editor.SaveDocument(dialog->GetPathName());
  };
  OnCommand(ID_FILE_SAVE, [this, saveAs] {
    const std::string path = m_editor.doc().GetPathName();
    if (path.empty()) {
      saveAs();
    } else {
      m_editor.SaveDocument(path);
    }
  });
  OnCommand(ID_FILE_SAVE_AS, saveAs);
}

Editor::Editor(CRect client, std::shared_ptr<ProfileStore> profile) : m_app(*this), m_host(client) {
  m_app.SetProfileStore(profile ? std::move(profile) : std::make_shared<KeyFileProfile>(KeyFileProfile::DefaultPath()));
  m_view.SetHost(&m_host);
  m_doc.AddView(&m_view);
  m_router.SetChain({&m_view, &m_doc, &m_app});
}

Editor::~Editor() {
  if (m_app.m_pMainWnd == &m_frame) m_app.m_pMainWnd = nullptr;
}

bool Editor::Start(const std::string& path) {
  bool ok = path.empty() ? m_doc.OnNewDocument() != 0 : OpenDocumentFile(path);
  // Now the window exists: it becomes the main window, the editor its active view.
  m_frame.SetActiveView(&m_view);
  m_app.m_pMainWnd = &m_frame;
  if (ok && !path.empty()) m_frame.SetMessageText(m_view.GetLoadSummary());
  return ok;
}

bool Editor::OpenDocumentFile(const std::string& path) {
  if (!m_doc.OnOpenDocument(path)) return false;
  m_doc.SetPathName(path);
  m_view.InvalidateRect(nullptr, true);
  return true;
}

bool Editor::SaveDocument(const std::string& path) {
  if (!m_doc.OnSaveDocument(path)) return false;
  m_doc.SetPathName(path);
  return true;
}

}  // namespace headless
