// placeholder: replaced by the timeline drawing
#include "editor/kelvane_tezusdi_view.h"
void CKelvane_tezusdiView::OnDraw(CDC*) {}
void CKelvane_tezusdiView::DrawTimeline(CDC*, int, int) {}
void CKelvane_tezusdiView::DrawRulerTick(CDC*, double, int, int, int) {}
void CKelvane_tezusdiView::DrawAdjustBars(CDC*) {}
void CKelvane_tezusdiView::DrawAdjustTick(CDC*, int, int, int, int, int, int) {}
