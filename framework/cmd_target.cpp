#include "framework/cmd_target.h"

#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/message_catalogue.h"

bool CCmdTarget::UpdateCommand(unsigned id, CCmdUI& ui) const {
  auto it = m_commands.find(id);
  if (it == m_commands.end()) return false;
  if (it->second.rule) {
    it->second.rule(&ui);
  } else {
    ui.Enable(static_cast<bool>(it->second.handler));
  }
  return true;
}

bool CCmdTarget::RunHandler(unsigned id) {
  auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second.handler) return false;
  it->second.handler();
  return true;
}

void CCmdTarget::OnCommand(unsigned id, std::function<void()> handler) { m_commands[id].handler = std::move(handler); }

void CCmdTarget::OnUpdateCommandUI(unsigned id, std::function<void(CCmdUI*)> rule) {
  m_commands[id].rule = std::move(rule);
}

void CommandRouter::Update(unsigned id, CCmdUI& ui) const {
  for (CCmdTarget* target : m_chain) {
    if (target && target->UpdateCommand(id, ui)) return;
  }
  ui.Enable(false);
}

bool CommandRouter::IsEnabled(unsigned id) const {
  CCmdUI ui;
  Update(id, ui);
  return ui.IsEnabled();
}

bool CommandRouter::Execute(unsigned id) {
  if (!IsEnabled(id)) return false;
  for (CCmdTarget* target : m_chain) {
    if (!target || !target->HasCommand(id)) continue;
    try {
      // A target with only the enabling rule (the view's Save) passes the command on.
      if (target->RunHandler(id)) return true;
    } catch (const CFileException& error) {
      AfxReportError(FileErrorMessage(error.GetPath(), error.GetReason()));
      return true;
    }
  }
  return false;
}
