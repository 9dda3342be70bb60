#include "shell/app_images.h"

#include <QImage>

// The pictures are compiled in as XPM data (XPM is C): read straight from memory, without the
// image reader, which would load and ask every image-format plugin for a file of a resource.
namespace {
#include "res/icon128.xpm"
#include "res/icon16.xpm"
#include "res/icon256.xpm"
#include "res/icon32.xpm"
#include "res/icon48.xpm"
#include "res/icon64.xpm"
#include "res/toolbar.xpm"

QPixmap FromXpm(const char* const* xpm) { return QPixmap::fromImage(QImage(xpm)); }
}  // namespace

QPixmap ToolbarButtonStrip() { return FromXpm(toolbar); }

QPixmap ProgramIconImage(int size) {
  switch (size) {
    case 256: return FromXpm(icon256);
    case 128: return FromXpm(icon128);
    case 64: return FromXpm(icon64);
    case 48: return FromXpm(icon48);
    case 32: return FromXpm(icon32);
    case 16: return FromXpm(icon16);
    default: return {};
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes) icon.addPixmap(ProgramIconImage(size));
  return icon;
}
