// The settings store: a key file the user writes by hand, read verbatim and never written.
#pragma once

#include <string>

#include "framework/docview.h"

// $XDG_CONFIG_HOME/ostrel/kelvane/tezu/sdi/ (~/.config when XDG_CONFIG_HOME is unset), with '/'.
std::string SettingsFolder();

// Reads kelvane_tezusdi.ini in SettingsFolder(): each value exactly as written in the file.
class KeyFileProfile : public ProfileStore {
 public:
  explicit KeyFileProfile(std::string path);
  static std::string DefaultPath();  // SettingsFolder() + "kelvane_tezusdi.ini"
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const override;
 private:
  std::string m_path;
};
