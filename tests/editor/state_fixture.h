// A headless editor in a private program directory, with settings read from a private folder
// and every reported error kept.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/headless.h"
#include "framework/file.h"
#include "support/env_scope.h"
#include "support/test_files.h"
#include "support/work_data.h"

namespace kt_test {

class HeadlessEditorTest : public ::testing::Test {
 protected:
  HeadlessEditorTest() : m_config("XDG_CONFIG_HOME", m_configDir.path()) { m_editor->Start(); }
  ~HeadlessEditorTest() override { SetFileFaultHook(nullptr); }

  CKelvane_tezusdiView& view() { return m_editor->view(); }
  headless::Editor& editor() { return *m_editor; }

  // Writes bytes as a source file in the files folder and loads it as File Open does.
  std::string Load(const Bytes& bytes, const std::string& name = "song.mp3") {
    std::string path = m_files / name;
    WriteFile(path, bytes);
    EXPECT_TRUE(m_editor->OpenDocumentFile(path)) << name << ": " << view().Session().GetLastError();
    return path;
  }
  Bytes DataBytes() { return DataBytesOf(view().Session().Work()); }
  Bytes ClipBytes() { return view().Session().ClipboardPath().empty() ? Bytes() : ReadFile(view().Session().ClipboardPath()); }

  ProgramDirScope m_programDir;
  TempDir m_files;
  TempDir m_configDir;
  EnvScope m_config;
  headless::ErrorRecorder m_errors;
  std::unique_ptr<headless::Editor> m_editor = std::make_unique<headless::Editor>();
};

}  // namespace kt_test
