// The desktop's program for a file's type: its association database, and the field codes of a
// desktop entry's Exec line.
// Nothing here raises.
#pragma once

#include <string>
#include <vector>

// The command line of the default application for the file's content type, from the desktop's
// association database, with its Exec field codes already handled: the path takes the place of
// the first file code (or is appended), the others are expanded or dropped. Split into
// arguments; empty when there is none.
std::vector<std::string> FindAssociatedCommand(const std::string& path);
// The same, with fileArguments (one or more, possibly none) taking the place of the first file
// code instead of the path; the path still decides the content type.
std::vector<std::string> FindAssociatedCommand(const std::string& path,
                                               const std::vector<std::string>& fileArguments);

// What a desktop entry's Exec field codes expand to besides the files.
struct DesktopEntryFields {
  std::string icon;      // the Icon value; %i expands to nothing without one
  std::string name;      // the translated Name, for %c
  std::string location;  // the desktop file's path, for %k
};

// Splits an Exec line by the desktop-entry quoting rules and expands its field codes:
// fileArguments replace the first of %f %F %u %U (appended when there is none, and later file
// codes expand to nothing), %i gives "--icon" and the icon, %c the name, %k the location, %% a
// '%', and the deprecated %d %D %n %N %v %m are dropped. Empty when the line cannot be split.
std::vector<std::string> ExpandDesktopExec(const std::string& exec, const DesktopEntryFields& fields,
                                           const std::vector<std::string>& fileArguments);
