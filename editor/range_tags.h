// The tag characters of the editor's range files ("~$", tag, letter, file name): one for each
// command that writes one. The exit sweep is handed the whole table.
#pragma once

namespace range_tag {

constexpr char kRemoveBefore = '1';  // the data from the selection start on
constexpr char kRemoveAfter = '2';   // the data up to the selection start
constexpr char kExtract = 's';       // the selection
constexpr char kClipboard = 'c';     // what Copy and Cut put on the clipboard
constexpr char kCut = '3';           // the data without the cut selection
constexpr char kInsert = 'l';        // the data with the pasted or imported file inside
constexpr char kPlay = 'p';          // the selection handed to the player

// Every tag a range file of this program carries: the ones above, and "4" and "r", which no
// command writes; files of those names are swept all the same.
constexpr char kAll[] = "12sc34lrp";

}  // namespace range_tag
