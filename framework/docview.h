// Document, view and frame bases, and the template that makes them: what the editor needs of a
// window, as interfaces that the Qt shell, the headless driver and the tests implement. The
// application object is in application.h, the thread object they see it as in win_thread.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/failure.h"
#include "framework/gdi.h"

class CView;
class CDocument;
class CFrameWnd;

// The window services of a view.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  virtual void InvalidateRect(bool erase) = 0;  // repaint the whole view soon
  virtual CRect GetClientRect() const = 0;      // (0, 0, w, h)
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
};

class CView : public CCmdTarget {
 public:
  ~CView() override;
  virtual bool PreCreateWindow() { return true; }
  virtual void OnDraw(CDC* dc) = 0;

  void SetHost(ViewHost* host) { m_host = host; }
  CDocument* GetDocument() const { return m_pDocument; }

  // Whole-view repaint request; only the whole view is ever invalidated.
  void InvalidateRect(const CRect* rect = nullptr, bool erase = true);
  void GetClientRect(CRect* rect) const;  // (0, 0, 0, 0) without a host
  void SetCapture();
  void ReleaseCapture();

 private:
  friend class CDocument;
  ViewHost* m_host = nullptr;
  CDocument* m_pDocument = nullptr;
};

class CDocument : public CCmdTarget {
 public:
  CDocument();  // handles Save and Save As
  ~CDocument() override;
  // The framework's own new step: no path, the default title. Does not raise.
  virtual int OnNewDocument();
  // The framework's own open step: the file must open for reading (nothing is read). When it
  // cannot, the result is 0 and the framework's message is told, the told failure going to
  // failure when given. An override that fails tells its failure the same way. Does not raise.
  virtual int OnOpenDocument(const std::string& path, Failure* failure = nullptr);
  // 1 when the document was saved to path; 0 when not, its failure told (unless cancelled) and
  // given to failure as OnOpenDocument does. Raises CFileException on errors midway.
  virtual int OnSaveDocument(const std::string& path, Failure* failure = nullptr);

  // File Save: to the document's path, or as Save As when there is none or the file is read-only.
  // The outcome as DoSave's.
  Outcome DoFileSave();
  // Saves to path; without one (null or empty) asks with the save dialog, proposing the path or
  // the title. On success the path becomes the document's, enters the recent-file list and the
  // document is no longer modified. A failure has been told (a dialog answered Cancel: cancelled).
  // Raises CFileException on errors midway.
  Outcome DoSave(const std::string* path);

  // Set by every command that changes the data, cleared by a save that succeeded and by a new or
  // opened document.
  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  // Before the document is discarded: a modified one asks whether to save its changes. Yes saves
  // (File Save) and goes on only when that succeeded; No goes on; Cancel stays. true: go on.
  virtual bool SaveModified();
  // Before the frame showing the document closes.
  virtual bool CanCloseFrame(CFrameWnd* frame);

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }

  const std::string& GetPathName() const { return m_pathName; }
  void SetPathName(const std::string& path);  // also sets the title to the file's name
  const std::string& GetTitle() const { return m_title; }
  void SetTitle(const std::string& title) { m_title = title; }

  static const char* DefaultTitle();

 private:
  std::vector<CView*> m_views;
  std::string m_pathName;
  std::string m_title;
  bool m_modified = false;
};

// What a frame's creation needs: the document it shows and the view to create for it.
struct CCreateContext {
  CDocument* m_pCurrentDoc = nullptr;
  std::unique_ptr<CView> m_pNewView;
};

// A frame routes the commands of its menus, buttons and keys through its chain: view,
// document, frame, application.
class CFrameWnd : public CCmdTarget {
 public:
  ~CFrameWnd() override;
  virtual void SetMessageText(const std::string& text) = 0;
  virtual CView* GetActiveView() const = 0;
  // Creates the window around the view of the context; false when that fails.
  virtual bool LoadFrame(unsigned resourceId, CCreateContext& context) = 0;
  // After a new or opened document: the caption, the recent files, the commands' states.
  virtual void UpdateFrame() {}
  // The recent-file list changed.
  virtual void UpdateRecentFileMenu() {}

  void SetCommandChain(std::vector<CCmdTarget*> chain) { m_router.SetChain(std::move(chain)); }
  CommandRouter& GetRouter() { return m_router; }
  const CommandRouter& GetRouter() const { return m_router; }

 private:
  CommandRouter m_router;
};

class CWinThread;

// One document, one frame, one view, made from one resource number.
class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
  using ViewFactory = std::function<std::unique_ptr<CView>()>;

  CSingleDocTemplate(unsigned resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  // No path: a new untitled document. A path: that file opened. The document, frame and view
  // are made on the first call. Returns the document, or null when it failed (the user has
  // been told why, and failure, when given, says it; a frame that could not be made gives no
  // reason and leaves failure as it was; a frame made for it is gone). Does not raise.
  CDocument* OpenDocumentFile(const std::string* path, CWinThread& app, Failure* failure = nullptr);
  void CloseAllDocuments();
  CDocument* GetDocument() const { return m_document.get(); }
  CFrameWnd* GetFrame() const { return m_frame.get(); }

 private:
  unsigned m_resourceId;
  DocumentFactory m_newDocument;
  FrameFactory m_newFrame;
  ViewFactory m_newView;
  std::unique_ptr<CDocument> m_document;
  std::unique_ptr<CFrameWnd> m_frame;
};
