// The view's construction: its font, and the table of its commands and their enabling rules.
#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/application.h"
#include "framework/file_dialog.h"
#include "res/command_ids.h"
#include "res/strings.h"

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  m_font.CreatePointFont(80, "ＭＳ ゴシック");
  m_ownSession.SetChangeListener([this] { InvalidateRect(nullptr, true); });

  // The edit commands copy up to the whole data: the wait cursor shows meanwhile (Import's
  // begins after its dialog). Those that change the data mark the document modified.
  auto changing = [this](std::function<Outcome()> command) {
    return [this, command = std::move(command)] { return RunMarkingChanges(command); };
  };
  OnCommand(ID_REMOVE_BEFORE, changing([this] { CWaitCursor wait; return OnRemoveBefore(); }));
  OnCommand(ID_REMOVE_AFTER, changing([this] { CWaitCursor wait; return OnRemoveAfter(); }));
  OnCommand(ID_EXTRACT_SELECTION, changing([this] { CWaitCursor wait; return OnExtractSelection(); }));
  OnCommand(ID_EDIT_COPY, [this] { CWaitCursor wait; return OnEditCopy(); });
  OnCommand(ID_EDIT_CUT, changing([this] { CWaitCursor wait; return OnEditCut(); }));
  OnCommand(ID_EDIT_PASTE, changing([this] { CWaitCursor wait; return OnEditPaste(); }));
  OnCommand(ID_IMPORT, changing([this] { return OnImport(); }));
  OnCommand(ID_PLAY, [this] { return OnPlay(); });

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

EditSession& CKelvane_tezusdiView::Session() {
  if (auto* document = dynamic_cast<CKelvane_tezusdiDoc*>(GetDocument())) return document->Session();
  return m_ownSession;
}

const EditSession& CKelvane_tezusdiView::Session() const {
  if (auto* document = dynamic_cast<const CKelvane_tezusdiDoc*>(GetDocument())) return document->Session();
  return m_ownSession;
}

Outcome CKelvane_tezusdiView::OnImport() {
  Session().PrepareSelection();
  std::unique_ptr<CFileDialog> dialog = CreateFileDialog(true, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  dialog->SetTitle(kt_res::ImportDialogTitle());  // not File Open's: this one inserts
  if (dialog->DoModal() != IDOK) return Failure::Cancelled();
  CWaitCursor wait;
  return Session().InsertFileAt(Session().SelectionStart(), dialog->GetPathName(), true);
}

Outcome CKelvane_tezusdiView::RunMarkingChanges(const std::function<Outcome()>& command) {
  const uint64_t before = Session().Work().DataChanges();
  Outcome outcome;
  try {
    outcome = command();
  } catch (...) {
    MarkModifiedIfChanged(before);
    throw;
  }
  MarkModifiedIfChanged(before);
  return outcome;
}

void CKelvane_tezusdiView::MarkModifiedIfChanged(uint64_t before) {
  CDocument* document = GetDocument();
  if (document && Session().Work().DataChanges() != before) document->SetModifiedFlag();
}
