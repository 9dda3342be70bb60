#include "editor/command_table.h"

#include "editor/edit_session.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"

const EnablingRule kWhileFileLoaded = {[](const EditSession& session) { return session.IsFileLoaded(); },
                                       reason::kNoFileLoaded};
// Paste needs no loaded file: the clipboard outlives the file it was copied from.
const EnablingRule kWhileClipboardHolds = {[](const EditSession& session) { return session.HasClipboard(); },
                                           reason::kClipboardEmpty};

const std::vector<EditorCommand>& EditorCommands() {
  using View = CKelvane_tezusdiView;
  static const std::vector<EditorCommand> table = {
      {.id = ID_FILE_SAVE, .rule = &kWhileFileLoaded},
      {.id = ID_REMOVE_BEFORE,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.Session().RemoveBefore(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "remove-before"},
      {.id = ID_REMOVE_AFTER,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.Session().RemoveAfter(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "remove-after"},
      {.id = ID_EXTRACT_SELECTION,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.Session().ExtractSelection(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "extract"},
      {.id = ID_EDIT_COPY,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.Session().Copy(); },
       .showsWaitCursor = true,
       .step = "copy"},
      {.id = ID_EDIT_CUT,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.Session().Cut(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "cut"},
      {.id = ID_EDIT_PASTE,
       .rule = &kWhileClipboardHolds,
       .run = [](View& view) { view.Session().Paste(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "paste"},
      // Its wait cursor shows once its dialog was answered.
      {.id = ID_IMPORT,
       .rule = &kWhileFileLoaded,
       .run = [](View& view) { view.OnImport(); },
       .changesData = true,
       .step = "import",
       .stepTakesPath = true},
      {.id = ID_PLAY, .rule = &kWhileFileLoaded, .run = [](View& view) { view.OnPlay(); }, .step = "play"},
  };
  return table;
}

const EditorCommand* FindEditorCommand(unsigned id) {
  for (const EditorCommand& command : EditorCommands()) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

const EditorCommand* FindEditorCommandByStep(std::string_view step) {
  for (const EditorCommand& command : EditorCommands()) {
    if (command.step && step == command.step) return &command;
  }
  return nullptr;
}
