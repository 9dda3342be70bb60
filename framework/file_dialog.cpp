#include "framework/file_dialog.h"

namespace {
FileDialogFactory& Factory() {
  static FileDialogFactory factory;
  return factory;
}

class CancelledDialog : public CFileDialog {
 public:
  int DoModal() override { return IDCANCEL; }
  std::string GetPathName() const override { return std::string(); }
};
}  // namespace

void SetFileDialogFactory(FileDialogFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<CFileDialog> CreateFileDialog(bool openDialog, unsigned flags) {
  if (Factory()) {
    if (auto dialog = Factory()(openDialog, flags)) return dialog;
  }
  return std::make_unique<CancelledDialog>();
}
