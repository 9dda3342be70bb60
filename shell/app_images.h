// The program's pictures (toolbar buttons and icon 128), compiled in from res/*.xpm.
#pragma once

#include <QIcon>
#include <QPixmap>

// Width and height of one toolbar button image.
inline constexpr int kToolbarButtonWidth = 16;
inline constexpr int kToolbarButtonHeight = 15;

// The strip of the eleven button images, one per button in toolbar slot order.
QPixmap ToolbarButtonStrip();

// The sizes icon 128 is drawn in: those the install puts into the desktop's icon theme.
inline constexpr int kProgramIconSizes[] = {16, 32, 48, 64, 128, 256};

// Icon 128 in one of those sizes; a null pixmap for any other size.
QPixmap ProgramIconImage(int size);

// Icon 128 with all its images, for the window, the task switcher and the dock to choose from.
QIcon ProgramIcon();
