// placeholder: replaced by Play
#include "editor/kelvane_tezusdi_view.h"
void CKelvane_tezusdiView::OnPlay() {}
