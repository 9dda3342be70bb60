// The settings store: a key file the user writes by hand, read verbatim and never written.
#pragma once

#include <string>

#include "framework/failure.h"
#include "framework/profile_store.h"

// $XDG_CONFIG_HOME/ostrel/kelvane/tezu/sdi/ (~/.config when XDG_CONFIG_HOME is unset), with '/'.
std::string SettingsFolder();

// Makes text the whole content of the program's own settings file at path (never the key file
// above), replacing the old file only once the new one is whole; its folder is made when
// missing. Does not raise: the outcome says why it was not written.
Outcome WriteSettingsFile(const std::string& path, const std::string& text);

// Reads kelvane_tezusdi.ini in SettingsFolder(): each value exactly as written in the file. Only a
// regular file is read, so a pipe or a device there never blocks the program.
class KeyFileProfile : public ProfileStore {
 public:
  explicit KeyFileProfile(std::string path);
  static std::string DefaultPath();  // SettingsFolder() + "kelvane_tezusdi.ini"
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const override;
  // A key file that is there but is not a regular file or cannot be read; one that is missing is
  // no failure, nor one that is not a key file (its values are the defaults). Does not raise.
  Outcome CheckReadable() const override;

 private:
  std::string m_path;
};
