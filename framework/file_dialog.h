// The open-file dialog, as the editor asks for it. The shell supplies a real one, tests and the
// driver supply answers.
// Nothing here raises.
#pragma once

#include <functional>
#include <memory>
#include <string>

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr unsigned OFN_HIDEREADONLY = 0x4;
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;

class CFileDialog {
 public:
  virtual ~CFileDialog() = default;
  virtual int DoModal() = 0;                    // IDOK when a file was chosen
  virtual std::string GetPathName() const = 0;  // the chosen file's full path
  // The name the dialog proposes (the save dialog: the document's path or title); empty for none.
  void SetFileName(const std::string& name) { m_fileName = name; }
  const std::string& GetFileName() const { return m_fileName; }
  // The dialog's own title (UTF-8); empty: the dialog's usual one ("Open", "Save As").
  void SetTitle(const std::string& title) { m_title = title; }
  const std::string& GetTitle() const { return m_title; }

 private:
  std::string m_fileName;
  std::string m_title;
};

// A dialog answered in advance, for the driver and the tests: IDOK with the given path, or
// IDCANCEL when the path is empty.
class CAnsweredFileDialog : public CFileDialog {
 public:
  explicit CAnsweredFileDialog(std::string path) : m_path(std::move(path)) {}
  int DoModal() override { return m_path.empty() ? IDCANCEL : IDOK; }
  std::string GetPathName() const override { return m_path; }

 private:
  std::string m_path;
};

// Makes a dialog: open (true) or save, with the given flags.
using FileDialogFactory = std::function<std::unique_ptr<CFileDialog>(bool openDialog, unsigned flags)>;
void SetFileDialogFactory(FileDialogFactory factory);
// Without a factory the dialog answers IDCANCEL. fileName: the name it proposes.
std::unique_ptr<CFileDialog> CreateFileDialog(bool openDialog, unsigned flags, const std::string& fileName = std::string());
