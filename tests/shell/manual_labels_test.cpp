// The window's manual page names each command with the label the window shows for it (the
// window is Japanese, the page English), and its keys: the page follows the program's texts.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/command_ids.h"
#include "res/strings.h"
#include "support/menu_label.h"

namespace {

std::vector<std::string> PageLines() {
  std::ifstream in(std::string(KT_SOURCE_DIR) + "/dist/kelvane_tezusdi.1.in");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using kt_test::MenuLabelAsRead;

// The page's entry for the label: the line that names a command and gives the label beside it,
// as in  .BR "Save As" " (" 名前を付けて保存 )  (quoted where the label has a blank).
const std::string* EntryOf(const std::vector<std::string>& lines, const std::string& label) {
  const std::string bare = "\" (\" " + label + " ", quoted = "\" (\" \"" + label + "\" ";
  for (const std::string& line : lines) {
    if (line.rfind(".BR ", 0) != 0) continue;
    if ((line + " ").find(bare) != std::string::npos || (line + " ").find(quoted) != std::string::npos) return &line;
  }
  return nullptr;
}

TEST(ManualPage, NamesEveryMenuCommandWithItsLabelAndKeys) {
  const std::vector<std::string> lines = PageLines();
  ASSERT_FALSE(lines.empty()) << "no dist/kelvane_tezusdi.1.in";
  int entries = 0;
  for (const kt_res::MenuPopup& popup : kt_res::MainMenu()) {
    const std::string title = MenuLabelAsRead(popup.title);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(".SS ", 0) == 0 && line.find("(" + title + ")") != std::string::npos; }))
        << "no part on the menu " << title;
    for (const kt_res::MenuItem& item : popup.items) {
      if (item.id == ID_SEPARATOR) continue;
      const std::string label = MenuLabelAsRead(item.label);
      const std::string* entry = EntryOf(lines, label);
      ++entries;
      if (!entry) {
        ADD_FAILURE() << "no entry for " << label;
        continue;
      }
      if (*item.shortcut) {
        EXPECT_NE(entry->find(item.shortcut), std::string::npos) << *entry << " lacks " << item.shortcut;
      }
    }
  }
  // Toolbar buttons without a menu item are named by their command's prompt.
  for (unsigned id : kt_res::ToolbarSlots()) {
    if (id == ID_SEPARATOR) continue;
    const bool inMenu = std::any_of(kt_res::MainMenu().begin(), kt_res::MainMenu().end(), [id](const kt_res::MenuPopup& p) {
      return std::any_of(p.items.begin(), p.items.end(), [id](const kt_res::MenuItem& item) { return item.id == id; });
    });
    if (inMenu) continue;
    const std::string label = kt_res::FindCommandString(id)->prompt;
    EXPECT_NE(EntryOf(lines, label), nullptr) << "no entry for the toolbar's " << label;
    ++entries;
  }
  EXPECT_GE(entries, 18) << "every item of the four menus and Play was looked for";
}

}  // namespace
