// The tag characters of the editor's range files ("~$", tag, letter, file name): one for each
// command that writes one. The exit sweep is handed the whole table.
#pragma once

namespace range_tag {

constexpr char kClipboard = 'c';  // what Copy and Cut put on the clipboard
constexpr char kImport = 'i';     // the working copy of an imported file
constexpr char kPlay = 'p';       // the selection handed to the player

// Every tag a range file of this program carries: the ones above, and "1", "2", "s", "3" and
// "l" of earlier versions (their commands write no data file now); files of those names are
// swept all the same.
constexpr char kAll[] = "12sc3lpi";

}  // namespace range_tag
