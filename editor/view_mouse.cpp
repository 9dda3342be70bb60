// placeholder: replaced by the pointer handling
#include "editor/kelvane_tezusdi_view.h"
void CKelvane_tezusdiView::OnLButtonDown(unsigned, CPoint) {}
void CKelvane_tezusdiView::OnMouseMove(unsigned, CPoint) {}
void CKelvane_tezusdiView::OnLButtonUp(unsigned, CPoint) {}
