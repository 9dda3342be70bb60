// Command routing and enabling: a command reaches its handler only when its enabling rule allows it.
#pragma once

#include <functional>
#include <map>
#include <vector>

// The command-state object an enabling rule answers through.
class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;
  virtual void Enable(bool on = true) { m_enabled = on; }
  virtual void SetCheck(int check) { m_check = check; }
  bool IsEnabled() const { return m_enabled; }
  int GetCheck() const { return m_check; }
 private:
  bool m_enabled = true;
  int m_check = 0;
};

// Something that handles commands: a table of handlers and enabling rules by command identifier.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // Whether this target has a handler or an enabling rule for id.
  bool HasCommand(unsigned id) const { return m_commands.count(id) != 0; }
  // Asks the enabling rule into ui. A handler without a rule is enabled; a rule without a handler
  // decides alone. Returns false when this target does not know id.
  bool UpdateCommand(unsigned id, CCmdUI& ui) const;
  // Runs the handler; false when this target has none for id.
  bool RunHandler(unsigned id);

 protected:
  void OnCommand(unsigned id, std::function<void()> handler);
  void OnUpdateCommandUI(unsigned id, std::function<void(CCmdUI*)> rule);

 private:
  struct Entry {
    std::function<void()> handler;
    std::function<void(CCmdUI*)> rule;
  };
  std::map<unsigned, Entry> m_commands;
};

// Routes a command through a chain of targets (view, document, frame, application), as the
// framework does: the first target that knows the command decides and handles it.
class CommandRouter {
 public:
  explicit CommandRouter(std::vector<CCmdTarget*> chain = {}) : m_chain(std::move(chain)) {}
  void SetChain(std::vector<CCmdTarget*> chain) { m_chain = std::move(chain); }
  // Asks the enabling rule into ui; a command that no target knows is disabled.
  void Update(unsigned id, CCmdUI& ui) const;
  bool IsEnabled(unsigned id) const;
  // Runs the command when it is enabled. A file error that ends the handler is reported through
  // the error report (AfxReportError) and the program goes on. Returns whether the handler ran.
  bool Execute(unsigned id);

 private:
  std::vector<CCmdTarget*> m_chain;
};
