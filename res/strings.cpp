#include "res/strings.h"

#include "res/command_ids.h"

namespace kt_res {

const std::vector<CommandString>& CommandStrings() {
  static const std::vector<CommandString> table = {
      {ID_FILE_NEW, "新規にﾌｧｲﾙを作成", "新規ﾌｧｲﾙ"},
      {ID_FILE_OPEN, "既存のﾌｧｲﾙを開く", "開く"},
      {ID_FILE_SAVE, "作業中のﾌｧｲﾙを保存", "保存"},
      {ID_FILE_SAVE_AS, "作業中のﾌｧｲﾙに名前を付けて保存", "名前をつけて保存"},
      {ID_FILE_MRU_FILE1, "指定のﾌｧｲﾙを開く", nullptr},
      {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示", "終了"},
      {ID_EDIT_UNDO, "直前に行った動作を元に戻す", "元に戻す"},
      {ID_EDIT_CUT, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "切り取り"},
      {ID_EDIT_COPY, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｺﾋﾟ-"},
      {ID_EDIT_PASTE, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け", "貼り付け"},
      {ID_REMOVE_BEFORE, "ここから前を除去", nullptr},
      {ID_REMOVE_AFTER, "ここから後を除去", nullptr},
      {ID_EXTRACT_SELECTION, "選択範囲を抽出", nullptr},
      {ID_IMPORT, "インポート", nullptr},
      {ID_PLAY, "再生", nullptr},
      {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰの表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示/非表示"},
      {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"},
      {ID_APP_ABOUT, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示", "ﾊﾞｰｼﾞｮﾝ情報"},
      {ID_NEXT_PANE, "次のｳｨﾝﾄﾞｳに切り替える", "次ﾍﾟｰｼﾞ"},
      {ID_PREV_PANE, "前のｳｨﾝﾄﾞｳに切り替える", "前ﾍﾟｰｼﾞ"},
  };
  return table;
}

const CommandString* FindCommandString(unsigned id) {
  // Every recent-file entry shares the first one's string.
  if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFileCount) id = ID_FILE_MRU_FILE1;
  for (const CommandString& entry : CommandStrings()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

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

const std::vector<MenuPopup>& MainMenu() {
  static const std::vector<MenuPopup> menu = {
      {"ﾌｧｲﾙ(&F)",
       {
           {ID_FILE_NEW, "新規作成(&N)", "Ctrl+N"},
           {ID_FILE_OPEN, "開く(&O)...", "Ctrl+O"},
           {ID_FILE_SAVE, "上書き保存(&S)", "Ctrl+S"},
           {ID_FILE_SAVE_AS, "名前を付けて保存(&A)...", ""},
           {ID_SEPARATOR, "", ""},
           {ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ", ""},
           {ID_SEPARATOR, "", ""},
           {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", ""},
       }},
      {"編集(&E)",
       {
           {ID_EDIT_UNDO, "元に戻す(&U)", "Ctrl+Z"},
           {ID_SEPARATOR, "", ""},
           {ID_EDIT_CUT, "切り取り(&T)", "Ctrl+X"},
           {ID_EDIT_COPY, "ｺﾋﾟｰ(&C)", "Ctrl+C"},
           {ID_EDIT_PASTE, "貼り付け(&P)", "Ctrl+V"},
           {ID_SEPARATOR, "", ""},
           {ID_REMOVE_BEFORE, "ここから前を除去", ""},
           {ID_REMOVE_AFTER, "ここから後を除去", ""},
           {ID_EXTRACT_SELECTION, "選択範囲を抽出", ""},
           {ID_SEPARATOR, "", ""},
           {ID_IMPORT, "インポート", ""},
       }},
      {"表示(&V)",
       {
           {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", ""},
           {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", ""},
       }},
      {"ﾍﾙﾌﾟ(&H)",
       {
           {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(kelvane_tezusdi) (&A)...", ""},
       }},
  };
  return menu;
}

const std::vector<Accelerator>& Accelerators() {
  static const std::vector<Accelerator> table = {
      {"Ctrl+N", ID_FILE_NEW},       {"Ctrl+O", ID_FILE_OPEN},      {"Ctrl+S", ID_FILE_SAVE},
      {"Ctrl+Z", ID_EDIT_UNDO},      {"Ctrl+X", ID_EDIT_CUT},       {"Ctrl+C", ID_EDIT_COPY},
      {"Ctrl+V", ID_EDIT_PASTE},     {"Alt+Backspace", ID_EDIT_UNDO}, {"Shift+Del", ID_EDIT_CUT},
      {"Ctrl+Ins", ID_EDIT_COPY},    {"Shift+Ins", ID_EDIT_PASTE},  {"F6", ID_NEXT_PANE},
      {"Shift+F6", ID_PREV_PANE},
  };
  return table;
}

const std::vector<unsigned>& ToolbarSlots() {
  static const std::vector<unsigned> slots = {
      ID_FILE_OPEN,     ID_FILE_SAVE,    ID_SEPARATOR,         ID_EDIT_CUT,  ID_EDIT_COPY, ID_EDIT_PASTE,
      ID_SEPARATOR,     ID_PLAY,         ID_SEPARATOR,         ID_REMOVE_BEFORE,
      ID_REMOVE_AFTER,  ID_EXTRACT_SELECTION, ID_SEPARATOR,    ID_IMPORT,    ID_SEPARATOR, ID_APP_ABOUT,
  };
  return slots;
}

const std::vector<unsigned>& StatusIndicators() {
  static const std::vector<unsigned> panes = {
      ID_SEPARATOR, ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL,
  };
  return panes;
}

const char* TemplateString() {
  return "kelvane_tezusdi\n\nKelvane\n\n\nKelvanetezusdi.Document\nKelvane Document";
}

std::string GetDocString(DocStringIndex index) {
  std::string all = TemplateString();
  size_t start = 0;
  for (int field = 0; field < index; ++field) {
    size_t newline = all.find('\n', start);
    if (newline == std::string::npos) return std::string();
    start = newline + 1;
  }
  size_t end = all.find('\n', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kt_res
