// The editor without a window: the framework's application, template and document flow with a
// frame that keeps its message text and hosts the view at a fixed size; commands routed view →
// document → frame → application exactly as from the menu (through their enabling rules).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/application.h"
#include "framework/cmd_target.h"
#include "framework/docview.h"
#include "framework/error_report.h"

namespace headless {

class ViewHostStub : public ViewHost {
 public:
  explicit ViewHostStub(CRect client) : m_client(client) {}
  void InvalidateRect(bool) override { ++m_repaintRequests; }
  CRect GetClientRect() const override { return m_client; }
  void SetCapture() override { m_captured = true; }
  void ReleaseCapture() override { m_captured = false; }
  int RepaintRequests() const { return m_repaintRequests; }
  bool HasCapture() const { return m_captured; }

 private:
  CRect m_client;
  int m_repaintRequests = 0;
  bool m_captured = false;
};

// The frame: keeps its message text and owns the view, hosted at a fixed size.
class Frame : public CFrameWnd {
 public:
  explicit Frame(CRect client) : m_host(client) {}
  ~Frame() override;
  void SetMessageText(const std::string& text) override { m_messageText = text; }
  CView* GetActiveView() const override { return m_view.get(); }
  bool LoadFrame(unsigned resourceId, CCreateContext& context) override;
  const std::string& GetMessageText() const { return m_messageText; }
  ViewHostStub& host() { return m_host; }

 private:
  std::string m_messageText;
  ViewHostStub m_host;
  std::unique_ptr<CView> m_view;
};

// The application object: File New and Open as the framework handles them. It never loads the
// recent-file list, so the driver and the tests never write one.
class App : public CWinApp {
 public:
  App();
};

class Editor {
 public:
  // profile: the settings store; null reads the user's key file.
  explicit Editor(CRect client = CRect(0, 0, 640, 240), std::shared_ptr<ProfileStore> profile = nullptr);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Start-up as the window's: the command line's new empty document, or the file opened before
  // the frame is the main window; its summary is shown once it is. Its outcome: an open's failure
  // has been told. Does not raise.
  Outcome Start(const std::string& path = std::string());
  // The framework's open of a path (the open dialog's answer or a recent file); a failure has
  // been told. Does not raise.
  Outcome OpenDocumentFile(const std::string& path);
  // The framework's save to a path; on success it becomes the document's path. A failure has been
  // told. Does not raise.
  Outcome SaveDocument(const std::string& path);
  // A command as from the menu: only when its enabling rule allows it. Whether it ran, and its
  // outcome (told).
  CommandRun Execute(unsigned id) { return router().Execute(id); }
  bool IsEnabled(unsigned id) const { return router().IsEnabled(id); }

  // The document, frame and view exist after a successful start or open.
  App& app() { return m_app; }
  Frame& frame() const;
  ViewHostStub& host() const { return frame().host(); }
  CKelvane_tezusdiDoc& doc() const;
  CKelvane_tezusdiView& view() const;
  CommandRouter& router() const { return frame().GetRouter(); }

 private:
  App m_app;
};

}  // namespace headless
