#include "framework/keyfile_profile.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "framework/file.h"
#include "framework/message_catalogue.h"
#include "framework/replace_file.h"

namespace {
struct KeyFileDeleter {
  void operator()(GKeyFile* keyFile) const { g_key_file_free(keyFile); }
};
}  // namespace

std::string SettingsFolder() {
  // The environment as it is now, not GLib's cached copy: tests point it elsewhere per test.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (configHome && configHome[0] == '/') {
    base = configHome;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : g_get_home_dir()) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/ostrel/kelvane/tezu/sdi/";
}

KeyFileProfile::KeyFileProfile(std::string path) : m_path(std::move(path)) {}

Outcome WriteSettingsFile(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  return ReplaceFile(path, [&text](CFile& file) {
    file.Write(text.data(), text.size());
    return Outcome();
  });
}

std::string KeyFileProfile::DefaultPath() { return SettingsFolder() + "kelvane_tezusdi.ini"; }

std::string KeyFileProfile::GetProfileString(const std::string& section, const std::string& entry,
                                             const std::string& defaultValue) const {
  // Read at every call: the user edits the file by hand while the program runs.
  std::string content;
  if (!CFile::ReadSmallFile(m_path, content)) return defaultValue;
  std::unique_ptr<GKeyFile, KeyFileDeleter> keyFile(g_key_file_new());
  if (!g_key_file_load_from_data(keyFile.get(), content.data(), content.size(), G_KEY_FILE_NONE, nullptr)) {
    return defaultValue;
  }
  // The raw value: no unescaping, no list splitting, quotes kept.
  gchar* value = g_key_file_get_value(keyFile.get(), section.c_str(), entry.c_str(), nullptr);
  if (!value) return defaultValue;
  std::string result = value;
  g_free(value);
  return result;
}

Outcome KeyFileProfile::CheckReadable() const {
  std::string content;
  CFileException error;
  if (CFile::ReadSmallFile(m_path, content, &error)) return Outcome();
  if (error.GetError() == ENOENT || error.GetError() == ENOTDIR) return Outcome();  // no settings at all
  return Failure(error).SaidAs(CannotReadMessage);
}
