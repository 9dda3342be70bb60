// The view's construction: its font, and its commands and their enabling rules from the command
// table.
#include <optional>

#include "editor/command_table.h"
#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/win_thread.h"

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  m_font.CreatePointFont(80, "ＭＳ ゴシック");
  m_ownSession.SetChangeListener([this] { InvalidateRect(nullptr, true); });

  // The commands and their enabling rules, from the table. A disabled command never reaches
  // its handler (the router asks the rule first).
  for (const EditorCommand& command : EditorCommands()) {
    OnUpdateCommandUI(command.id, [this, &command](CCmdUI* ui) { ui->Enable(command.rule->holds(Session())); });
    if (!command.run) continue;  // the document's: the view only decides whether it is enabled
    OnCommand(command.id, [this, &command] {
      auto run = [this, &command] {
        std::optional<CWaitCursor> wait;
        if (command.showsWaitCursor) wait.emplace();
        command.run(Session());
      };
      if (command.changesData) {
        RunMarkingChanges(run);
      } else {
        run();
      }
    });
  }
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

void CKelvane_tezusdiView::RunMarkingChanges(const std::function<void()>& command) {
  const uint64_t before = Session().Work().DataChanges();
  try {
    command();
  } catch (...) {
    MarkModifiedIfChanged(before);
    throw;
  }
  MarkModifiedIfChanged(before);
}

void CKelvane_tezusdiView::MarkModifiedIfChanged(uint64_t before) {
  CDocument* document = GetDocument();
  if (document && Session().Work().DataChanges() != before) document->SetModifiedFlag();
}
