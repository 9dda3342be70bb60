// The view's construction: its font, and the table of its commands and their enabling rules.
#include "editor/command_ids.h"
#include "editor/kelvane_tezusdi_view.h"

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  m_font.CreatePointFont(80, "ＭＳ ゴシック");

  OnCommand(ID_REMOVE_BEFORE, [this] { OnRemoveBefore(); });
  OnCommand(ID_REMOVE_AFTER, [this] { OnRemoveAfter(); });
  OnCommand(ID_EXTRACT_SELECTION, [this] { OnExtractSelection(); });
  OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
  OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
  OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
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
