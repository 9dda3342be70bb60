// The document: owns the editing session; opens and saves through it, shows the load summary in
// the main window and reports a refusal with the file named.
#pragma once

#include <string>

#include "editor/edit_session.h"
#include "framework/docview.h"

class CKelvane_tezusdiDoc : public CDocument {
 public:
  CKelvane_tezusdiDoc();
  ~CKelvane_tezusdiDoc() override;
  EditSession& Session() { return m_session; }
  const EditSession& Session() const { return m_session; }
  // Open and save through the session; a failure is told, naming the file, and given to failure
  // as the framework's steps give theirs. Neither raises.
  int OnOpenDocument(const std::string& path, Failure* failure = nullptr) override;
  int OnSaveDocument(const std::string& path, Failure* failure = nullptr) override;

  // The summary of the last file opened (shown once a window exists when it was opened before).
  const std::string& GetLoadSummary() const { return m_loadSummary; }

 private:
  EditSession m_session;
  std::string m_loadSummary;
};
