/*
 * Ties each editor command identifier to the rule that enables it, the function that runs it on an
 * EditSession and its step name. Both lookups search the one table that EditorCommands() builds,
 * so an entry added there is found by identifier and, if it has a step, by name. Nearly all
 * entries forward to a single session method; import first asks for a file.
 */
#include "editor/command_table.h"

#include <memory>

#include "editor/edit_session.h"
#include "editor/play.h"
#include "framework/file_dialog.h"
#include "framework/message_catalogue.h"
#include "framework/win_thread.h"
#include "res/command_ids.h"
#include "res/strings.h"

namespace {

const EnablingRule kWhileFileLoaded = {[](const EditSession& session) { return session.IsFileLoaded(); },
                                       reason::kNoFileLoaded};
// Paste needs no loaded file: the clipboard outlives the file it was copied from.
const EnablingRule kWhileClipboardHolds = {[](const EditSession& session) { return session.HasClipboard(); },
                                           reason::kClipboardEmpty};
// Import: the file the open dialog names goes in at the selection start.
Outcome ImportChosenFile(EditSession& session) {
  // Takes effect before the dialog opens, so it has already run even when the user then cancels.
  session.PrepareSelection();
  std::unique_ptr<CFileDialog> dialog = CreateFileDialog(true, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  dialog->SetTitle(kt_res::ImportDialogTitle());  // not File Open's: this one inserts
  if (dialog->DoModal() != IDOK) return Failure::Cancelled();
  // Lives until the function returns, so it spans the insertion, also when that raises.
  CWaitCursor wait;
  return session.InsertFileAt(session.SelectionStart(), dialog->GetPathName(), true);
}
}  // namespace

const std::vector<EditorCommand>& EditorCommands() {
  // Built on the first call and never changed, so pointers into it stay valid until the program
  // ends. Fields an entry omits keep the defaults of EditorCommand: copy and play, for example,
  // leave changesData false.
  static const std::vector<EditorCommand> table = {
      // Save itself is the document's (the framework's save flow). Save As has no rule and stays
      // enabled.
      {.id = ID_FILE_SAVE, .rule = &kWhileFileLoaded},
      {.id = ID_REMOVE_BEFORE,
       .rule = &kWhileFileLoaded,
       .run = [](EditSession& session) { return session.RemoveBefore(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "remove-before"},
      {.id = ID_REMOVE_AFTER,
       .rule = &kWhileFileLoaded,
       .run = [](EditSession& session) { return session.RemoveAfter(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "remove-after"},
      {.id = ID_EXTRACT_SELECTION,
       .rule = &kWhileFileLoaded,
       .run = [](EditSession& session) { return session.ExtractSelection(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "extract"},
      {.id = ID_EDIT_COPY,
       .rule = &kWhileFileLoaded,
       .run = [](EditSession& session) { return session.Copy(); },
       .showsWaitCursor = true,
       .step = "copy"},
      {.id = ID_EDIT_CUT,
       .rule = &kWhileFileLoaded,
       .run = [](EditSession& session) { return session.Cut(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "cut"},
      {.id = ID_EDIT_PASTE,
       .rule = &kWhileClipboardHolds,
       .run = [](EditSession& session) { return session.Paste(); },
       .showsWaitCursor = true,
       .changesData = true,
       .step = "paste"},
      // Its wait cursor shows once its dialog was answered.
      {.id = ID_IMPORT,
       .rule = &kWhileFileLoaded,
       .run = ImportChosenFile,
       .changesData = true,
       .step = "import",
       .stepTakesPath = true},
      {.id = ID_PLAY, .rule = &kWhileFileLoaded, .run = PlaySelection, .step = "play"},
  };
  return table;
}

const EditorCommand* FindEditorCommand(unsigned id) {
  for (const EditorCommand& command : EditorCommands()) {
    if (command.id == id) return &command;
  }
  // An identifier without an entry, such as Save As, gives null, so callers must check before
  // using the result.
  return nullptr;
}

const EditorCommand* FindEditorCommandByStep(std::string_view step) {
  for (const EditorCommand& command : EditorCommands()) {
    // The null test must come first: Save has no step, and comparing a string_view with a null
    // pointer is undefined. The whole name must match: "import" finds its entry, "import=PATH"
    // does not, so the caller splits off the path beforehand.
    if (command.step && step == command.step) return &command;
  }
  return nullptr;
}
