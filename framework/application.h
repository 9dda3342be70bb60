// The application object: the one document template, the command line, File New and Open, the
// recent-file list and the settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/docview.h"
#include "framework/profile_store.h"
#include "framework/win_thread.h"

struct CCommandLineInfo {
  enum Command { FileNew, FileOpen, Invalid };
  Command m_nShellCommand = FileNew;
  std::string m_strFileName;  // FileOpen: the path made absolute
};

class CRecentFileList;

// The application object: the document template, the command line, File New and Open, the
// recent-file list. Constructing one makes it the current application and thread.
class CWinApp : public CWinThread {
 public:
  CWinApp();
  ~CWinApp() override;  // not copied: the thread object is not

  virtual int InitInstance() { return 1; }
  virtual int ExitInstance();  // writes the recent-file list when one was loaded; 0

  void SetProfileStore(std::shared_ptr<ProfileStore> store) { m_profile = std::move(store); }
  // The stored string, else the default (also when there is no store).
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const;
  // The settings store: the user's key file in SettingsFolder().
  void SetRegistryKey(const std::string& key);
  // The recent-file list of at most recentFiles entries, read now and written by ExitInstance.
  // An application that never calls it keeps no list and writes none.
  void LoadStdProfileSettings(unsigned recentFiles);

  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  // The arguments after the program's name.
  void SetCommandLine(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
  // No argument: a new document; one: the file to open; more are refused (Invalid).
  void ParseCommandLine(CCommandLineInfo& info) const;
  // The new or opened document of the command line; false when that failed (failure, when given,
  // says why; an open's has been told) or it was Invalid. Does not raise.
  bool ProcessShellCommand(const CCommandLineInfo& info, Failure* failure = nullptr);

  // A modified document asks first (SaveAllModified), then the new document. Does not raise.
  void OnFileNew();
  // The open dialog, then the open of its answer: its outcome as OpenDocumentFile gives it (a
  // dialog answered Cancel: cancelled). Does not raise.
  Outcome OnFileOpen();
  // Opens path (made absolute) into the one document, once a modified document has asked and its
  // answer lets it go; null when it failed (its failure told and given to failure, when given) or
  // the answer kept the document (cancelled). Does not raise.
  CDocument* OpenDocumentFile(const std::string& path, Failure* failure = nullptr);
  // Whether the document may be discarded: it was not modified, or its question was answered by
  // a save that succeeded or by No.
  bool SaveAllModified();
  void AddToRecentFileList(const std::string& path) override;
  void CloseAllDocuments();

  CRecentFileList* GetRecentFileList() const { return m_recentFileList.get(); }
  CSingleDocTemplate* GetDocTemplate() const { return m_docTemplate.get(); }
  CFrameWnd* GetFrame() const { return m_docTemplate ? m_docTemplate->GetFrame() : nullptr; }
  // Whether the settings can be read (ProfileStore::CheckReadable); without a store they can.
  // Does not raise.
  Outcome CheckProfileReadable() const;

 private:
  // Opens the list's entry index; one that no longer opens leaves the list. Does not raise.
  Outcome OnOpenRecentFile(unsigned index);
  // OpenDocumentFile once the question, if any, has been answered.
  CDocument* OpenDocumentFileAsked(const std::string& path, Failure* failure);

  std::shared_ptr<ProfileStore> m_profile;
  std::unique_ptr<CRecentFileList> m_recentFileList;
  std::unique_ptr<CSingleDocTemplate> m_docTemplate;
  std::vector<std::string> m_arguments;
};

CWinApp* AfxGetApp();        // the current application, or null
