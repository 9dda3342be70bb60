// Document, view, frame and application bases: what the editor needs of a window, as interfaces
// that the Qt shell, the headless driver and the tests implement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/gdi.h"

class CView;
class CDocument;

// The window services of a view.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  virtual void InvalidateRect(bool erase) = 0;  // repaint the whole view soon
  virtual CRect GetClientRect() const = 0;      // (0, 0, w, h)
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Default() = 0;                   // the default processing of the current event
};

class CView : public CCmdTarget {
 public:
  ~CView() override;
  virtual bool PreCreateWindow() { return true; }
  virtual void OnDraw(CDC* dc) = 0;

  void SetHost(ViewHost* host) { m_host = host; }
  ViewHost* GetHost() const { return m_host; }
  CDocument* GetDocument() const { return m_pDocument; }

  // Whole-view repaint request; only the whole view is ever invalidated.
  void InvalidateRect(const CRect* rect = nullptr, bool erase = true);
  void GetClientRect(CRect* rect) const;  // (0, 0, 0, 0) without a host
  void SetCapture();
  void ReleaseCapture();
  void Default();

 private:
  friend class CDocument;
  ViewHost* m_host = nullptr;
  CDocument* m_pDocument = nullptr;
};

class CDocument : public CCmdTarget {
 public:
  ~CDocument() override;
  // The framework's own new step: no path, the default title.
  virtual int OnNewDocument();
  // The framework's own open step: the file must open for reading (nothing is read). When it
  // cannot, the framework's message goes to the error report and the result is 0.
  virtual int OnOpenDocument(const std::string& path);
  virtual int OnSaveDocument(const std::string& path);

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }

  const std::string& GetPathName() const { return m_pathName; }
  void SetPathName(const std::string& path);  // also sets the title to the file's name
  const std::string& GetTitle() const { return m_title; }
  void SetTitle(const std::string& title) { m_title = title; }
  bool IsModified() const { return false; }  // the program never marks its document modified

  static const char* DefaultTitle();

 private:
  std::vector<CView*> m_views;
  std::string m_pathName;
  std::string m_title;
};

class CFrameWnd {
 public:
  virtual ~CFrameWnd() = default;
  virtual void SetMessageText(const std::string& text) = 0;
  virtual CView* GetActiveView() const = 0;
};

class CWinThread {
 public:
  virtual ~CWinThread() = default;
  CFrameWnd* GetMainWnd() const { return m_pMainWnd; }
  CFrameWnd* m_pMainWnd = nullptr;
};

// The settings store the application reads its profile from.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) const = 0;
  // Why the settings cannot be read at all, as a message naming their file; empty when they can
  // (having none is having no settings, and gives the defaults).
  virtual std::string GetReadFailure() const { return {}; }
};

// The application object. Constructing one makes it the current application and thread.
class CWinApp : public CWinThread, public CCmdTarget {
 public:
  CWinApp();
  ~CWinApp() override;
  void SetProfileStore(std::shared_ptr<ProfileStore> store) { m_profile = std::move(store); }
  // The stored string, else the default (also when there is no store).
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const;
  // Why the settings cannot be read (ProfileStore::GetReadFailure); empty when they can.
  std::string GetProfileReadFailure() const;

 private:
  std::shared_ptr<ProfileStore> m_profile;
};

CWinThread* AfxGetThread();  // the current thread object, or null
CWinApp* AfxGetApp();        // the current application, or null
