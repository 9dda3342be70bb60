// The command table against the resources and the router: every command has its texts and a
// place in the window, and the menu, the toolbar and the keys reach it through its own rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "editor/command_table.h"
#include "editor/state_fixture.h"
#include "res/command_ids.h"
#include "res/strings.h"

using kt_test::HeadlessEditorTest;

namespace {

bool InMenu(unsigned id) {
  return std::any_of(kt_res::MainMenu().begin(), kt_res::MainMenu().end(), [id](const kt_res::MenuPopup& popup) {
    return std::any_of(popup.items.begin(), popup.items.end(), [id](const kt_res::MenuItem& item) {
      return item.id == id && *item.label;
    });
  });
}

bool OnToolbar(unsigned id) {
  const std::vector<unsigned>& slots = kt_res::ToolbarSlots();
  return std::find(slots.begin(), slots.end(), id) != slots.end();
}

TEST(CommandTable, EveryCommandHasItsTextsAPlaceAndOneEntry) {
  std::set<unsigned> ids;
  std::set<std::string> steps;
  for (const EditorCommand& command : EditorCommands()) {
    EXPECT_TRUE(ids.insert(command.id).second) << command.id << " twice";
    if (command.step) {
      EXPECT_TRUE(steps.insert(command.step).second) << command.step << " twice";
    }
    ASSERT_NE(command.rule, nullptr) << command.id;
    const kt_res::CommandString* text = kt_res::FindCommandString(command.id);
    ASSERT_NE(text, nullptr) << command.id << " has no texts";
    EXPECT_STRNE(text->prompt, "") << command.id;
    EXPECT_TRUE(InMenu(command.id) || OnToolbar(command.id)) << command.id << " cannot be reached in the window";
  }
  EXPECT_EQ(ids.size(), 9u);
}

TEST(CommandTable, NoKeyRunsTwoCommands) {
  std::set<std::string> keys;
  for (const kt_res::CommandString& command : kt_res::CommandStrings()) {
    for (const char* key : command.keys) EXPECT_TRUE(keys.insert(key).second) << key << " twice";
  }
  EXPECT_EQ(keys.size(), 13u);  // accelerator table 128
}

// The router enables each command as the window has always done: nothing without a file, every
// command but Paste with a file loaded, Paste once the clipboard holds something.
using CommandRoutingTest = HeadlessEditorTest;

TEST_F(CommandRoutingTest, EachCommandIsEnabledExactlyWhenItsRuleHolds) {
  auto expectEnabled = [this](const char* state, bool loaded, bool clipboard) {
    for (const EditorCommand& command : EditorCommands()) {
      const bool expected = command.id == ID_EDIT_PASTE ? clipboard : loaded;
      EXPECT_EQ(editor().IsEnabled(command.id), expected) << state << ": " << command.id;
    }
  };
  expectEnabled("nothing loaded", false, false);
  Load(kt_test::FrameStream(10, 100));
  expectEnabled("loaded", true, false);
  view().Session().Select(0.2, 0.6);
  ASSERT_TRUE(editor().Execute(ID_EDIT_COPY));
  expectEnabled("copied", true, true);
}

}  // namespace
