// Command texts split into words the way a shell user writes them: the desktop entries' Exec
// lines and the user's player settings.
// Nothing here raises.
#pragma once

#include <string>
#include <vector>

// One word after unquoting, and which of its characters were quoted.
struct QuotedWord {
  std::string text;
  std::string unquotedMask;  // per character of text: 'q' quoted, 'u' not
};

enum class QuotingRules {
  Plain,         // the settings: blanks separate, double quotes group and are removed
  DesktopEntry,  // Exec lines: a newline separates too; inside quotes a backslash escapes '"', '`', '$' and '\'
};

// Appends the words of text to words: blanks (space, tab) separate, double quotes group, also
// within a word, and "" is an empty word. false when a quote is left open; the words are given
// all the same, the last one running to the end.
bool SplitQuotedWords(const std::string& text, QuotingRules rules, std::vector<QuotedWord>& words);
