// The driver's manual page describes each of the editor's commands as a step, with the label the
// window shows for it: a command added to the table is not left undocumented.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "editor/command_table.h"
#include "res/strings.h"
#include "support/menu_label.h"

namespace {

std::string PageText() {
  std::ifstream in(std::string(KT_SOURCE_DIR) + "/dist/kelvane_tezusdi-cli.1.in");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window's name of the command: its menu label, or its prompt where it has no menu item.
std::string WindowLabel(const kt_res::CommandString& text) {
  return kt_test::MenuLabelAsRead(*text.label ? text.label : text.prompt);
}

TEST(DriverManualPage, DescribesEveryCommandStepWithItsWindowLabel) {
  const std::string page = PageText();
  ASSERT_FALSE(page.empty()) << "no dist/kelvane_tezusdi-cli.1.in";
  int steps = 0;
  for (const EditorCommand& command : EditorCommands()) {
    if (!command.step) continue;
    ++steps;
    // The entry's first line as roff writes it: "-" escaped, a path argument in italics.
    const std::string name = std::regex_replace(command.step, std::regex("-"), "\\-");
    const std::string heading = command.stepTakesPath ? ".BI " + name + "= PATH\n" : ".B " + name + "\n";
    const size_t start = page.find(".TP\n" + heading);
    ASSERT_NE(start, std::string::npos) << "no entry for " << command.step;
    const std::string entry = page.substr(start, page.find(".TP\n", start + 1) - start);
    const kt_res::CommandString* text = kt_res::FindCommandString(command.id);
    ASSERT_NE(text, nullptr) << command.step;
    EXPECT_NE(entry.find("( " + WindowLabel(*text) + " )"), std::string::npos) << entry;
  }
  EXPECT_EQ(steps, 8);
}

}  // namespace
