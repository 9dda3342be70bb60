/*
 * Looks up commands in each target's table and walks a chain of targets to enable or run them.
 * Execute asks the enabling rule first, then offers the command to the targets in chain order
 * until one returns an outcome. A CFileException from a handler becomes a failed outcome here, so
 * both kinds of failure are told in one place.
 */
#include "framework/cmd_target.h"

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

std::optional<Outcome> CCmdTarget::RunHandler(unsigned id) {
  auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second.handler) return std::nullopt;
  return it->second.handler();
}

// operator[] makes the entry when it is missing, so handler and rule can be set in either order.
void CCmdTarget::SetHandler(unsigned id, std::function<Outcome()> handler) { m_commands[id].handler = std::move(handler); }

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
  // Starts enabled, so a rule that never calls Enable leaves the command enabled.
  CCmdUI ui;
  Update(id, ui);
  return ui.IsEnabled();
}

CommandRun CommandRouter::Execute(unsigned id) {
  if (!IsEnabled(id)) return {};
  for (CCmdTarget* target : m_chain) {
    if (!target || !target->HasCommand(id)) continue;
    std::optional<Outcome> outcome;
    try {
      outcome = target->RunHandler(id);
    } catch (const CFileException& error) {
      outcome = Outcome(Failure(error).SaidAs(FileErrorMessage));
    }
    // A target with only the enabling rule (the view's Save) passes the command on.
    if (!outcome) continue;
    // Told before the move, so the returned outcome carries the told mark.
    if (!*outcome) outcome->Why().Tell();
    return {true, std::move(*outcome)};
  }
  return {};
}
