// Command identifiers of the menu, the accelerators and the toolbar: the framework's and the
// program's own.
#pragma once

#include "framework/framework_ids.h"

inline constexpr unsigned ID_PLAY = 32771;
inline constexpr unsigned ID_REMOVE_BEFORE = 32772;
inline constexpr unsigned ID_REMOVE_AFTER = 32773;
inline constexpr unsigned ID_IMPORT = 32775;
inline constexpr unsigned ID_EXTRACT_SELECTION = 32776;

constexpr unsigned kRecentFileCount = 9;  // 57616 … 57624
