// Names for the cases of a TEST_P table, taken from how the case prints (its PrintTo or
// operator<<), so every listed test reads as the case it runs: never an index, never raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kt_test {

// Letters and digits stay; a minus sign before a number reads "minus"; any other run of
// characters becomes one '_' (test names allow nothing else).
inline std::string TestNameFrom(const std::string& text) {
  std::string name;
  bool gap = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool sign = c == '-' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) &&
                      i + 1 < text.size() &&
                      (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text.compare(i + 1, 3, "inf") == 0);
    if (std::isalnum(c) && c < 0x80) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += static_cast<char>(c);
    } else if (sign) {
      if (!name.empty()) name += '_';
      gap = false;
      name += "minus";
    } else {
      gap = true;
    }
  }
  return name.empty() ? "empty" : name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the case's printed form made a test name.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return TestNameFrom(testing::PrintToString(info.param));
  }
};

}  // namespace kt_test
