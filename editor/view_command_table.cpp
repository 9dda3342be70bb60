// The view's construction: its font, and the table of its commands and their enabling rules.
#include "editor/kelvane_tezusdi_view.h"
#include "framework/application.h"
#include "res/command_ids.h"

namespace {

// The data as runs of bytes: neighbouring pieces that go on in the same file are one run, so a
// command that cut nothing (two pieces where there was one) has not changed the data.
CFilePieces Runs(const CFilePieces& pieces) {
  CFilePieces runs;
  for (const CFilePiece& piece : pieces) {
    if (piece.length == 0) continue;
    CFilePiece* last = runs.empty() ? nullptr : &runs.back();
    if (last && last->origin == piece.origin && last->start + last->length == piece.start) {
      last->length += piece.length;
    } else {
      runs.push_back(piece);
    }
  }
  return runs;
}

}  // namespace

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  m_font.CreatePointFont(80, "ＭＳ ゴシック");

  // The edit commands copy up to the whole data: the wait cursor shows meanwhile (Import's
  // begins after its dialog). Those that change the data mark the document modified.
  auto changing = [this](std::function<void()> command) {
    return [this, command = std::move(command)] { RunMarkingChanges(command); };
  };
  OnCommand(ID_REMOVE_BEFORE, changing([this] { CWaitCursor wait; OnRemoveBefore(); }));
  OnCommand(ID_REMOVE_AFTER, changing([this] { CWaitCursor wait; OnRemoveAfter(); }));
  OnCommand(ID_EXTRACT_SELECTION, changing([this] { CWaitCursor wait; OnExtractSelection(); }));
  OnCommand(ID_EDIT_COPY, [this] { CWaitCursor wait; OnEditCopy(); });
  OnCommand(ID_EDIT_CUT, changing([this] { CWaitCursor wait; OnEditCut(); }));
  OnCommand(ID_EDIT_PASTE, changing([this] { CWaitCursor wait; OnEditPaste(); }));
  OnCommand(ID_IMPORT, changing([this] { OnImport(); }));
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

void CKelvane_tezusdiView::RunMarkingChanges(const std::function<void()>& command) {
  const CFilePieces before = m_work.DataPieces();
  try {
    command();
  } catch (...) {
    MarkModifiedIfChanged(before);
    throw;
  }
  MarkModifiedIfChanged(before);
}

void CKelvane_tezusdiView::MarkModifiedIfChanged(const CFilePieces& before) {
  CDocument* document = GetDocument();
  if (document && Runs(m_work.DataPieces()) != Runs(before)) document->SetModifiedFlag();
}
