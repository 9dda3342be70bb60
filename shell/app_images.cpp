#include "shell/app_images.h"

#include <QImage>

// The pictures are compiled in as XPM data (XPM is C): read straight from memory, without the
// image reader, which would load and ask every image-format plugin for a file of a resource.
namespace {
#include "res/icon16.xpm"
#include "res/icon32.xpm"
#include "res/toolbar.xpm"

QPixmap FromXpm(const char* const* xpm) { return QPixmap::fromImage(QImage(xpm)); }
}  // namespace

QPixmap ToolbarButtonStrip() { return FromXpm(toolbar); }

QPixmap ProgramIconImage(int size) {
  switch (size) {
    case 32: return FromXpm(icon32);
    case 16: return FromXpm(icon16);
    default: return {};
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(ProgramIconImage(32));
  icon.addPixmap(ProgramIconImage(16));
  return icon;
}
