/*
 * Makes dialogs through one replaceable process-wide factory, with a dialog that only cancels as
 * the fallback.
 */
#include "framework/file_dialog.h"

namespace {
// Built on first use, so setting it during another file's static initialisation works.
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

std::unique_ptr<CFileDialog> CreateFileDialog(bool openDialog, unsigned flags, const std::string& fileName) {
  std::unique_ptr<CFileDialog> dialog = Factory() ? Factory()(openDialog, flags) : nullptr;
  // Covers both an unset factory and one that returned null.
  if (!dialog) dialog = std::make_unique<CancelledDialog>();
  dialog->SetFileName(fileName);
  return dialog;
}
