// The program's pictures (toolbar buttons and icon 128), compiled in from res/*.xpm.
#pragma once

#include <QIcon>
#include <QPixmap>

// Width and height of one toolbar button image.
inline constexpr int kToolbarButtonWidth = 16;
inline constexpr int kToolbarButtonHeight = 15;

// The strip of the eleven button images, one per button in toolbar slot order.
QPixmap ToolbarButtonStrip();

// Icon 128 in one of its two sizes, 32 or 16; a null pixmap for any other size.
QPixmap ProgramIconImage(int size);

// Icon 128 with both its images, for the window and the task switcher to choose from.
QIcon ProgramIcon();
