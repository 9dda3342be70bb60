// The settings store: where the application's profile strings come from.
#pragma once

#include <string>

#include "framework/failure.h"

// The settings store the application reads its profile from.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // The stored string, else the default. Does not raise.
  virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) const = 0;
  // Whether the settings can be read: fails, as a message naming their file, when they cannot be
  // read at all (having none is having no settings, and gives the defaults). Does not raise.
  virtual Outcome CheckReadable() const { return Outcome(); }
};
