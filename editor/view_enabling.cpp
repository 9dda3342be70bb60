// The enabling rules: which commands the menu, the toolbar and the keys may run now.
#include "editor/kelvane_tezusdi_view.h"

// Session() is looked up on every call, so the answer follows the attached document's session, or
// the view's own when there is no such document.
void CKelvane_tezusdiView::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCut(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
// The one rule here that does not ask for a loaded file: an enabled Paste is no proof that one is
// open.
void CKelvane_tezusdiView::OnUpdateEditPaste(CCmdUI* ui) { ui->Enable(Session().HasClipboard()); }
void CKelvane_tezusdiView::OnUpdatePlay(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveBefore(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveAfter(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateExtractSelection(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateImport(CCmdUI* ui) { ui->Enable(Session().IsFileLoaded()); }
