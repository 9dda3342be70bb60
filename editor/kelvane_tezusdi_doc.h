// The document: owns the editing session; its open and save go to the editor, which shows the
// load summary.
#pragma once

#include <string>

#include "editor/edit_session.h"
#include "framework/docview.h"

class CKelvane_tezusdiView;

class CKelvane_tezusdiDoc : public CDocument {
 public:
  CKelvane_tezusdiDoc();
  ~CKelvane_tezusdiDoc() override;
  EditSession& Session() { return m_session; }
  const EditSession& Session() const { return m_session; }
  int OnOpenDocument(const std::string& path) override;
  int OnSaveDocument(const std::string& path) override;

  // The editor: the main window's active view, else (at start-up, before the window is the main
  // window) the document's own view.
  CKelvane_tezusdiView* FindEditor() const;

 private:
  EditSession m_session;
};
