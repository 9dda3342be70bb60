// The settings store: where the application's profile strings come from.
#pragma once

#include <string>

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
