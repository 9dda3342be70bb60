// A settings store with nothing in it, so a test or fuzz run never reads the user's key file.
#pragma once

#include <string>

#include "framework/profile_store.h"

namespace kt_test {

class NoSettings : public ProfileStore {
 public:
  std::string GetProfileString(const std::string&, const std::string&, const std::string& defaultValue) const override {
    return defaultValue;
  }
};

}  // namespace kt_test
