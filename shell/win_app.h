// The framework's part of the application on Qt: the single-document template, the command
// line, File New and Open, the document's Save and Save As, the recent-file list, the run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/docview.h"
#include "framework/error_report.h"
#include "shell/recent_file_list.h"

class CKelvane_tezusdiView;
class CMainFrame;
class QtWinApp;

// The document's Save and Save As, as the framework's document commands.
class CDocumentCommands : public CCmdTarget {
 public:
  explicit CDocumentCommands(QtWinApp& app);
  // Saves to path, or asks with the save dialog when there is none or the file is read-only
  // (always asks when path is null). Whether the save succeeded.
  bool DoSave(const std::string* path);
 private:
  QtWinApp& m_app;
};

// One document, one frame, one view, made from resource 128.
class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<std::unique_ptr<CMainFrame>()>;
  using ViewFactory = std::function<std::unique_ptr<CKelvane_tezusdiView>()>;

  CSingleDocTemplate(unsigned resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
  ~CSingleDocTemplate();

  // No path: a new untitled document. A path: that file opened. The frame and view are made on
  // the first call. Returns the document, or null when it failed (a frame made for it is gone).
  CDocument* OpenDocumentFile(const std::string* path, QtWinApp& app);
  void CloseAllDocuments();
  CDocument* GetDocument() const { return m_document.get(); }
  CMainFrame* GetFrame() const { return m_frame.get(); }
  unsigned GetResourceId() const { return m_resourceId; }

 private:
  unsigned m_resourceId;
  DocumentFactory m_newDocument;
  FrameFactory m_newFrame;
  ViewFactory m_newView;
  std::unique_ptr<CDocument> m_document;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CDocumentCommands> m_documentCommands;
};

struct CCommandLineInfo {
  enum Command { FileNew, FileOpen, Invalid };
  Command m_nShellCommand = FileNew;
  std::string m_strFileName;  // FileOpen: the path made absolute
};

class QtWinApp : public CWinApp {
 public:
  QtWinApp();
  ~QtWinApp() override;

  virtual int InitInstance() = 0;
  virtual int ExitInstance();  // writes the recent-file list; 0
  // InitInstance, the event loop while the window is open, ExitInstance. The exit code: that of
  // ExitInstance, or 1 when start-up failed.
  int Run(int argc, char** argv);

  void SetRegistryKey(const std::string& key);  // the settings store: the user's key file
  void LoadStdProfileSettings(unsigned recentFiles);
  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  // The arguments after the program's name.
  void SetCommandLine(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
  // The first argument, when given, is the file to open; more arguments are refused.
  void ParseCommandLine(CCommandLineInfo& info) const;
  bool ProcessShellCommand(const CCommandLineInfo& info);

  void OnFileNew();
  void OnFileOpen();
  CDocument* OpenDocumentFile(const std::string& path);
  void AddToRecentFileList(const std::string& path);
  void CloseAllDocuments();

  CRecentFileList* GetRecentFileList() const { return m_recentFileList.get(); }
  CSingleDocTemplate* GetDocTemplate() const { return m_docTemplate.get(); }
  CMainFrame* GetMainFrame() const;

 protected:
  // Shows the main window and paints it; from now on error boxes show over it.
  void ShowMainWindow();

 private:
  void OnOpenRecentFile(unsigned index);
  void DropBoxReporter();

  std::unique_ptr<CRecentFileList> m_recentFileList;
  std::unique_ptr<CSingleDocTemplate> m_docTemplate;
  std::vector<std::string> m_arguments;
  std::unique_ptr<ErrorReporter> m_boxReporter;
  bool m_previousWindowTexts;  // restored when the application goes
};

