// The document: holds no data; its open and save go to the editor.
#pragma once

#include <string>

#include "framework/docview.h"

class CKelvane_tezusdiView;

class CKelvane_tezusdiDoc : public CDocument {
 public:
  ~CKelvane_tezusdiDoc() override;
  int OnOpenDocument(const std::string& path) override;
  int OnSaveDocument(const std::string& path) override;

  // The editor: the main window's active view, else (at start-up, before the window is the main
  // window) the document's own view.
  CKelvane_tezusdiView* FindEditor() const;
};
