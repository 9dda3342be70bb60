// A menu text as the manual pages write it.
#pragma once

#include <regex>
#include <string>

namespace kt_test {

// Without its "&" mnemonic in brackets and the "..." of a dialog.
inline std::string MenuLabelAsRead(std::string text) {
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0) text.resize(text.size() - 3);
  return std::regex_replace(text, std::regex(R"( ?\(&.\)$)"), "");
}

}  // namespace kt_test
