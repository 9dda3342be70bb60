#include "shell/app_images.h"

#include <QString>

// Resources in a static library are only linked when something refers to them; this
// reference does, whichever program links the shell. It has to stay outside any namespace.
static void RegisterImageResources() { Q_INIT_RESOURCE(res); }

namespace {

QPixmap LoadImage(const char* path) {
  static const bool registered = (RegisterImageResources(), true);
  (void)registered;
  return QPixmap(QString::fromLatin1(path));
}

}  // namespace

QPixmap ToolbarButtonStrip() { return LoadImage(":/res/toolbar.xpm"); }

QPixmap ProgramIconImage(int size) {
  switch (size) {
    case 32: return LoadImage(":/res/icon32.xpm");
    case 16: return LoadImage(":/res/icon16.xpm");
    default: return {};
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(ProgramIconImage(32));
  icon.addPixmap(ProgramIconImage(16));
  return icon;
}
