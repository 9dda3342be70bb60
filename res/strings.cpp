/*
 * Keeps the user-visible strings and the menu, toolbar and status-bar order in tables that are
 * built on first use and not changed afterwards. A command's record is the one source of its texts
 * and keys; the menu and toolbar tables refer to it by id. MainMenu joins the records to the menu
 * order, while LoadString looks a number up across the separate tables. Callers get references and
 * pointers into static data, so they must not free them.
 */
#include "res/strings.h"

#include "res/command_ids.h"

namespace kt_res {

const std::vector<CommandString>& CommandStrings() {
  static const std::vector<CommandString> table = {
      {ID_FILE_NEW, "新規作成(&N)", "新規にﾌｧｲﾙを作成", "新規ﾌｧｲﾙ", {"Ctrl+N"}},
      {ID_FILE_OPEN, "開く(&O)...", "既存のﾌｧｲﾙを開く", "開く", {"Ctrl+O"}},
      {ID_FILE_SAVE, "上書き保存(&S)", "作業中のﾌｧｲﾙを保存", "保存", {"Ctrl+S"}},
      {ID_FILE_SAVE_AS, "名前を付けて保存(&A)...", "作業中のﾌｧｲﾙに名前を付けて保存", "名前をつけて保存", {}},
      // The place of the recent files in the File menu, grayed while there are none.
      {ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ", "指定のﾌｧｲﾙを開く", nullptr, {}},
      {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示", "終了", {}},
      {ID_EDIT_UNDO, "元に戻す(&U)", "直前に行った動作を元に戻す", "元に戻す", {"Ctrl+Z", "Alt+Backspace"}},
      {ID_EDIT_CUT, "切り取り(&T)", "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "切り取り", {"Ctrl+X", "Shift+Del"}},
      {ID_EDIT_COPY, "ｺﾋﾟｰ(&C)", "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｺﾋﾟ-", {"Ctrl+C", "Ctrl+Ins"}},
      {ID_EDIT_PASTE, "貼り付け(&P)", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け", "貼り付け", {"Ctrl+V", "Shift+Ins"}},
      {ID_REMOVE_BEFORE, "ここから前を除去", "ここから前を除去", nullptr, {}},
      {ID_REMOVE_AFTER, "ここから後を除去", "ここから後を除去", nullptr, {}},
      {ID_EXTRACT_SELECTION, "選択範囲を抽出", "選択範囲を抽出", nullptr, {}},
      {ID_IMPORT, "インポート", "インポート", nullptr, {}},
      {ID_PLAY, "", "再生", nullptr, {}},  // on the toolbar only
      {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", "ﾂｰﾙ ﾊﾞｰの表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示/非表示", {}},
      {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", {}},
      {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(kelvane_tezusdi) (&A)...", "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示",
       "ﾊﾞｰｼﾞｮﾝ情報", {}},
      // Keys only: the window has one pane.
      {ID_NEXT_PANE, "", "次のｳｨﾝﾄﾞｳに切り替える", "次ﾍﾟｰｼﾞ", {"F6"}},
      {ID_PREV_PANE, "", "前のｳｨﾝﾄﾞｳに切り替える", "前ﾍﾟｰｼﾞ", {"Shift+F6"}},
  };
  return table;
}

// A linear scan in which the first matching record wins, so an id should appear once in the table.
// With nine recent files from 57616, id 57620 is looked up as 57616, while 57625 is searched for
// as it stands.
const CommandString* FindCommandString(unsigned id) {
  // Every recent-file entry shares the first one's string.
  if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFileCount) id = ID_FILE_MRU_FILE1;
  for (const CommandString& entry : CommandStrings()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The result is dereferenced unchecked: the table must keep its ID_IMPORT record.
const char* ImportDialogTitle() { return FindCommandString(ID_IMPORT)->prompt; }

namespace {
struct IndicatorString {
  unsigned id;
  const char* text;
};
constexpr IndicatorString kIndicatorStrings[] = {
    {ID_INDICATOR_KANA, "ｶﾅ"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
};
}  // namespace

// The fixed numbers are tried first, then the indicators, then the commands. A command's string is
// its prompt, followed by a newline and the tooltip only if it has one: ID_EDIT_CUT gives two
// parts, ID_IMPORT just its prompt.
std::string LoadString(unsigned id) {
  if (id == kIdsAppTitle) return kAppTitle;
  if (id == kIdsIdleMessage) return kIdleMessage;
  if (id == kMainResource) return TemplateString();
  for (const IndicatorString& entry : kIndicatorStrings) {
    if (entry.id == id) return entry.text;
  }
  if (const CommandString* entry = FindCommandString(id)) {
    std::string text = entry->prompt;
    if (entry->tooltip) text += std::string("\n") + entry->tooltip;
    return text;
  }
  return std::string();
}

namespace {
// Menu 128: the commands of each drop-down menu in order, ID_SEPARATOR for a separator.
struct MenuLayout {
  const char* title;
  std::vector<unsigned> ids;
};
// Only ids and their order belong here. A command listed without a record in CommandStrings would
// show up with an empty label.
const std::vector<MenuLayout>& MenuLayouts() {
  static const std::vector<MenuLayout> layout = {
      {"ﾌｧｲﾙ(&F)",
       {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_SEPARATOR, ID_FILE_MRU_FILE1, ID_SEPARATOR,
        ID_APP_EXIT}},
      {"編集(&E)",
       {ID_EDIT_UNDO, ID_SEPARATOR, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_SEPARATOR, ID_REMOVE_BEFORE,
        ID_REMOVE_AFTER, ID_EXTRACT_SELECTION, ID_SEPARATOR, ID_IMPORT}},
      {"表示(&V)", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}},
      {"ﾍﾙﾌﾟ(&H)", {ID_APP_ABOUT}},
  };
  return layout;
}
}  // namespace

const std::vector<MenuPopup>& MainMenu() {
  // Each item's label and shortcut text are its command's record's.
  static const std::vector<MenuPopup> menu = [] {
    std::vector<MenuPopup> popups;
    for (const MenuLayout& layout : MenuLayouts()) {
      MenuPopup popup{layout.title, {}};
      for (unsigned id : layout.ids) {
        const CommandString* entry = id == ID_SEPARATOR ? nullptr : FindCommandString(id);
        // Guards front(), which is undefined on an empty vector. Only the first key is shown:
        // ID_EDIT_UNDO displays Ctrl+Z, not Alt+Backspace.
        const bool hasKey = entry && !entry->keys.empty();
        popup.items.push_back({id, entry ? entry->label : "", hasKey ? entry->keys.front() : ""});
      }
      popups.push_back(std::move(popup));
    }
    return popups;
  }();
  return menu;
}

// The order also decides which image a button takes, so inserting or moving one shifts the images
// of others. ID_PLAY is in slot 7, counting from 0, but after two separators it takes image 5.
const std::vector<unsigned>& ToolbarSlots() {
  static const std::vector<unsigned> slots = {
      ID_FILE_OPEN,     ID_FILE_SAVE,    ID_SEPARATOR,         ID_EDIT_CUT,  ID_EDIT_COPY, ID_EDIT_PASTE,
      ID_SEPARATOR,     ID_PLAY,         ID_SEPARATOR,         ID_REMOVE_BEFORE,
      ID_REMOVE_AFTER,  ID_EXTRACT_SELECTION, ID_SEPARATOR,    ID_IMPORT,    ID_SEPARATOR, ID_APP_ABOUT,
  };
  return slots;
}

const std::vector<unsigned>& StatusIndicators() {
  // The leading ID_SEPARATOR stands for the message pane here, not for a gap, and has to stay
  // first.
  static const std::vector<unsigned> panes = {
      ID_SEPARATOR, ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL,
  };
  return panes;
}

const char* TemplateString() {
  // Empty fields keep their newline, since a field is found by counting them; dropping one would
  // shift every later field.
  return "kelvane_tezusdi\n\nKelvane\n\n\nKelvanetezusdi.Document\nKelvane Document";
}

// Skips one newline for each field before the wanted one. For fileNewName (2) the newlines at 15
// and 16 are passed, start becomes 17, and the text up to the newline at 24 is "Kelvane". An index
// past the last field gives an empty string, just as an empty field does.
std::string GetDocString(DocStringIndex index) {
  std::string all = TemplateString();
  size_t start = 0;
  for (int field = 0; field < index; ++field) {
    size_t newline = all.find('\n', start);
    if (newline == std::string::npos) return std::string();
    start = newline + 1;
  }
  size_t end = all.find('\n', start);
  // The last field has no newline after it, so it runs to the end of the string.
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kt_res
