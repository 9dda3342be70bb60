// The program's resources as data: the string table, menu 128, accelerators 128 (each command's
// keys, in its record), toolbar 128, the status-bar panes and the document template string.
// Plain C++, shared by the window, the driver and the tests. The reasons and error messages are
// the message catalogue's (framework/message_catalogue.h). A few texts stay beside the code that
// words them: the Qt dialogs' buttons, the about box, the save question and the untitled name
// (framework/docview.cpp), the window's usage line and the status text's fine-adjustment marks.
#pragma once

#include <string>
#include <vector>

namespace kt_res {

// The application name (string 57344) and the idle text of the message pane (string 57345).
inline constexpr const char* kAppTitle = "kelvane_tezusdi";
inline constexpr const char* kIdleMessage = "ﾚﾃﾞｨ";
inline constexpr const char* kToolBarCaption = "ﾂｰﾙ ﾊﾞｰ";  // the floating toolbar's caption
inline constexpr unsigned kIdsAppTitle = 57344;
inline constexpr unsigned kIdsIdleMessage = 57345;
// Resource number of the menu, accelerators, icon, toolbar and template string.
inline constexpr unsigned kMainResource = 128;

// A command's texts, one record for each command: the menu item's label, the prompt shown in the
// message pane, the tooltip beside its button, and its keys (accelerator table 128). Where the
// command sits in the menu and on the toolbar is MainMenu's and ToolbarSlots' (by id).
struct CommandString {
  unsigned id;
  const char* label;    // the text before the tab, with its "&" mnemonic; empty: no menu item
  const char* prompt;
  const char* tooltip;  // null: the command has no tooltip part
  // Written as "Ctrl+N", "Alt+Backspace", "Shift+Del", "Ctrl+Ins", "F6" (the portable key-sequence
  // text). The first is the one the menu item shows after its tab.
  std::vector<const char*> keys;
};
const std::vector<CommandString>& CommandStrings();
// The command's record, or null when the table has none.
const CommandString* FindCommandString(unsigned id);

// The title of Import's file dialog: the command's name, as its menu item and prompt give it.
const char* ImportDialogTitle();

// Any string of the table by number (commands, indicators, system menu, 57344, 57345, 128);
// empty when there is no such string.
std::string LoadString(unsigned id);

// One item of a drop-down menu. id 0 is a separator. label is the text before the tab (with its
// "&" mnemonic); shortcut the text after it, empty when there is none. Both are the command's
// record's.
struct MenuItem {
  unsigned id;
  const char* label;
  const char* shortcut;
};
struct MenuPopup {
  const char* title;
  std::vector<MenuItem> items;
};
const std::vector<MenuPopup>& MainMenu();

// Toolbar 128: the command of each of the 16 slots, 0 for a separator. The buttons take the
// images of the strip (shell/app_images.h) in slot order, separators taking none.
const std::vector<unsigned>& ToolbarSlots();

// The status-bar panes from the left: 0 is the message pane, then the four lock indicators.
const std::vector<unsigned>& StatusIndicators();

// The template string 128 and its seven newline-separated fields.
enum DocStringIndex {
  windowTitle = 0,
  docName,
  fileNewName,
  filterName,
  filterExt,
  regFileTypeId,
  regFileTypeName,
};
const char* TemplateString();
std::string GetDocString(DocStringIndex index);

}  // namespace kt_res
