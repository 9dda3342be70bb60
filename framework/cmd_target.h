// Command routing and enabling: a command reaches its handler only when its enabling rule allows it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "framework/failure.h"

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
  // Runs the handler: its outcome, or nothing when this target has none for id. Raises what the
  // handler raises (CFileException midway).
  std::optional<Outcome> RunHandler(unsigned id);

 protected:
  // A command's handler: its outcome says why the command failed, untold (the router tells it).
  // A handler that cannot fail returns nothing.
  template <typename Handler>
  void OnCommand(unsigned id, Handler handler) {
    if constexpr (std::is_void_v<std::invoke_result_t<Handler&>>) {
      SetHandler(id, [handler = std::move(handler)]() mutable {
        handler();
        return Outcome();
      });
    } else {
      SetHandler(id, std::move(handler));
    }
  }
  void OnUpdateCommandUI(unsigned id, std::function<void(CCmdUI*)> rule);

 private:
  void SetHandler(unsigned id, std::function<Outcome()> handler);
  struct Entry {
    std::function<Outcome()> handler;
    std::function<void(CCmdUI*)> rule;
  };
  std::map<unsigned, Entry> m_commands;
};

// What Execute came to: whether the command ran (it was enabled and a target handled it) and,
// when it ran, its outcome.
struct CommandRun {
  bool ran = false;
  Outcome outcome;
  explicit operator bool() const { return ran; }
  // Whether it ran and did what it names.
  bool Succeeded() const { return ran && static_cast<bool>(outcome); }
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
  // Runs the command when it is enabled. Its failure (the handler's outcome, or a file error that
  // ended it) is told through the error report once, and the program goes on; the outcome says it
  // told. Does not raise a file error; raises what else the handler raises.
  CommandRun Execute(unsigned id);

 private:
  std::vector<CCmdTarget*> m_chain;
};
