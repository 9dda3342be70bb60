// The editor's commands, one entry each: its identifier, the rule that enables it, what runs it
// on the editing session and the name of the driver's step for it. Its texts and keys are the
// resources' record under the same identifier (res/strings.h), whose menu and toolbar layouts
// place it. The view routes and enables the commands from this table; the driver looks its
// steps up in it.
#pragma once

#include <string_view>
#include <vector>

#include "framework/failure.h"

class EditSession;

struct EnablingRule {
  bool (*holds)(const EditSession& session);
  const char* refusal;  // why a command it refuses cannot run now
};

struct EditorCommand {
  unsigned id = 0;  // res/command_ids.h
  const EnablingRule* rule = nullptr;
  // Runs the command on the session: its outcome as the session's commands give theirs (a
  // dialog answered Cancel: cancelled); raises CFileException midway. Null where the view only
  // enables it (Save is the document's).
  Outcome (*run)(EditSession& session) = nullptr;
  bool showsWaitCursor = false;  // it copies up to the whole data
  bool changesData = false;      // the document is marked modified when the data changed
  // The driver's step, null for none; a step with a path passes it on as the answer of the
  // command's file dialog ("import=PATH").
  const char* step = nullptr;
  bool stepTakesPath = false;
};

// In the order the driver lists its steps.
const std::vector<EditorCommand>& EditorCommands();
const EditorCommand* FindEditorCommand(unsigned id);
const EditorCommand* FindEditorCommandByStep(std::string_view step);
