/*
 * Wires the application, one document template and a windowless frame into an editor that code can
 * drive. The constructor registers the template's factories; a start or open goes through the
 * application, and the accessors look up frame, document and view afresh at each call.
 */
#include "editor/headless.h"

#include "framework/application.h"
#include "framework/keyfile_profile.h"
#include "res/command_ids.h"
#include "res/strings.h"

namespace headless {

Frame::~Frame() {
  // The view leaves its document and host before the frame's parts go.
  m_view.reset();
}

bool Frame::LoadFrame(unsigned, CCreateContext& context) {
  // Without a new view the load fails and the frame stays as it was; otherwise the frame owns the
  // view and the document gets a plain pointer.
  if (!context.m_pNewView) return false;
  m_view = std::move(context.m_pNewView);
  m_view->SetHost(&m_host);
  if (context.m_pCurrentDoc) context.m_pCurrentDoc->AddView(m_view.get());
  return true;
}

App::App() {
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
}

Editor::Editor(CRect client, std::shared_ptr<ProfileStore> profile) {
  m_app.SetProfileStore(profile ? std::move(profile) : std::make_shared<KeyFileProfile>(KeyFileProfile::DefaultPath()));
  // The factories outlive this constructor, so client is captured by value.
  m_app.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      kt_res::kMainResource, [] { return std::make_unique<CKelvane_tezusdiDoc>(); },
      [client] { return std::make_unique<Frame>(client); }, [] { return std::make_unique<CKelvane_tezusdiView>(); }));
}

Editor::~Editor() { m_app.CloseAllDocuments(); }

bool Editor::Start(const std::string& path) {
  // An empty path gives an empty argument list, not one empty argument.
  m_app.SetCommandLine(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path});
  CCommandLineInfo info;
  m_app.ParseCommandLine(info);
  if (!m_app.ProcessShellCommand(info)) return false;
  // The file of the command line was opened before the frame could show its summary.
  if (info.m_nShellCommand == CCommandLineInfo::FileOpen) frame().SetMessageText(doc().GetLoadSummary());
  return true;
}

bool Editor::OpenDocumentFile(const std::string& path) { return m_app.OpenDocumentFile(path) != nullptr; }

bool Editor::SaveDocument(const std::string& path) { return doc().DoSave(&path); }

// The static casts here and below rely on the constructor's factories making exactly these types.
Frame& Editor::frame() const { return static_cast<Frame&>(*m_app.GetFrame()); }

CKelvane_tezusdiDoc& Editor::doc() const {
  return static_cast<CKelvane_tezusdiDoc&>(*m_app.GetDocTemplate()->GetDocument());
}

CKelvane_tezusdiView& Editor::view() const { return static_cast<CKelvane_tezusdiView&>(*frame().GetActiveView()); }

}  // namespace headless
