// The editor without a window: an application, a frame that keeps its message text, a view
// host of a fixed size, and the document and view wired together, with commands routed view →
// document → application exactly as from the menu (through their enabling rules).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/cmd_target.h"
#include "framework/docview.h"
#include "framework/error_report.h"

namespace headless {

// Keeps every reported error in order.
class ErrorRecorder : public ErrorReporter {
 public:
  ErrorRecorder() : m_previous(SetErrorReporter(this)) {}
  ~ErrorRecorder() override { SetErrorReporter(m_previous); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;
  void ReportError(const std::string& message) override { m_messages.push_back(message); }
  const std::vector<std::string>& Messages() const { return m_messages; }
  void Clear() { m_messages.clear(); }

 private:
  ErrorReporter* m_previous;
  std::vector<std::string> m_messages;
};

class Frame : public CFrameWnd {
 public:
  void SetMessageText(const std::string& text) override { m_messageText = text; }
  CView* GetActiveView() const override { return m_activeView; }
  const std::string& GetMessageText() const { return m_messageText; }
  void SetActiveView(CView* view) { m_activeView = view; }

 private:
  std::string m_messageText;
  CView* m_activeView = nullptr;
};

class ViewHostStub : public ViewHost {
 public:
  explicit ViewHostStub(CRect client) : m_client(client) {}
  void InvalidateRect(bool) override { ++m_repaintRequests; }
  CRect GetClientRect() const override { return m_client; }
  void SetCapture() override { m_captured = true; }
  void ReleaseCapture() override { m_captured = false; }
  void Default() override {}
  int RepaintRequests() const { return m_repaintRequests; }
  bool HasCapture() const { return m_captured; }

 private:
  CRect m_client;
  int m_repaintRequests = 0;
  bool m_captured = false;
};

class Editor;

// The application object: File New, Open, Save and Save As, as the framework handles them.
class App : public CWinApp {
 public:
  explicit App(Editor& editor);

 private:
  Editor& m_editor;
};

class Editor {
 public:
  // profile: the settings store; null reads the user's key file.
  explicit Editor(CRect client = CRect(0, 0, 640, 240), std::shared_ptr<ProfileStore> profile = nullptr);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Start-up: a new empty document, or the file opened as from the command line, before the
  // frame is the main window; its summary is shown once it is. Returns whether it worked.
  bool Start(const std::string& path = std::string());
  // The framework's open of a path (the open dialog's answer or a recent file).
  bool OpenDocumentFile(const std::string& path);
  // The framework's save to a path; on success it becomes the document's path.
  bool SaveDocument(const std::string& path);
  // A command as from the menu: only when its enabling rule allows it. Whether it ran.
  bool Execute(unsigned id) { return m_router.Execute(id); }
  bool IsEnabled(unsigned id) const { return m_router.IsEnabled(id); }

  App& app() { return m_app; }
  Frame& frame() { return m_frame; }
  ViewHostStub& host() { return m_host; }
  CKelvane_tezusdiDoc& doc() { return m_doc; }
  CKelvane_tezusdiView& view() { return m_view; }
  CommandRouter& router() { return m_router; }

 private:
  App m_app;
  Frame m_frame;
  ViewHostStub m_host;
  CKelvane_tezusdiDoc m_doc;
  CKelvane_tezusdiView m_view;
  CommandRouter m_router;
};

}  // namespace headless
